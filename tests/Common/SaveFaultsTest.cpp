// The writers of Common with a failure at every step of the safe save.
#include "Common/ComLog.h"
#include "Common/wxJSONFile.h"
#include "tests/support/SaveFaults.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

bool SaveJson(const wxString& folder, bool keepBackup) {
    JsonDocument document(rapidjson::kObjectType);
    document.AddMember("v", 2, document.GetAllocator());
    return wxJSONFile::SaveToFile(wxFileName(folder + "/doc.json"), document, keepBackup);
}

// The program's log, kept in the folder.
ComLog LogIn(const wxString& folder) {
    ComLog log;
    log.logFileName.SetPath(folder);
    return log;
}

}  // namespace

TEST(SaveFaults, CommonWriters) {
    const auto prepareLog = [](const wxString& folder) {
        // An old line for the prune to drop.
        const wxString path = LogIn(folder).logFileName.GetFullPath();
        WriteBytes(path, "2024-05-01,00:00:00,\"a\"\n2024-06-02,00:00:00,\"b\"\n");
        WriteBytes(path + ".bak", "older");
    };
    ExpectFailedSavesLeaveTheFiles({
        {"JSON file with backup", "doc.json", true, nullptr, [](const wxString& f) { return SaveJson(f, true); }, nullptr},
        {"JSON file", "doc.json", false, nullptr, [](const wxString& f) { return SaveJson(f, false); }, nullptr},
        {"log rewrite", "Marrowbill.log", false, prepareLog,
         [](const wxString& f) { return LogIn(f).DeleteOlderThan(wxDateTime(1, wxDateTime::Jun, 2024)); },
         nullptr},
    });
}
