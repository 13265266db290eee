// The access file's writers with a failure at every step of the safe save.
#include "QBCommon/AccessFile.h"
#include "tests/support/SaveFaults.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

namespace {

// Every helper loads with this same suffix, so the preparation, the company write and the password
// write all act on one access file.
const char* const kSuffix = "ABclientIdXYZ";

// The folder comes from the path a default AccessFile reports, and the save-fault harness checks
// the files kept there.
wxString AccessFolder() { return wxFileName(AccessFile().FilePath()).GetPath(); }

// A file with a password and one company.
void PrepareAccessFile(const wxString&) {
    AccessFile file;
    file.CreateWithPassword("old password");
    file.Load(kSuffix);
    file.CheckPassword("old password");
    wxString name = "Acme";
    file.SaveCompany(name, "9130", "access-a", "refresh-a", wxDateTime::Now() + wxTimeSpan::Days(60));
    // A backup with known content sits beside the file, so a failed save can be checked against
    // the backup as well as the main file.
    WriteBytes(file.FilePath() + ".bak", "older");
}

bool SaveCompany(const wxString&) {
    AccessFile file;
    // A failed load or password check returns false before any write is attempted.
    if (!file.Load(kSuffix) || !file.CheckPassword("old password")) return false;
    wxString name = "Beta";
    return file.SaveCompany(name, "9131", "access-b", "refresh-b", wxDateTime::Now() + wxTimeSpan::Days(60));
}

bool NewPassword(const wxString&) {
    AccessFile file;
    // The return value of CreateWithPassword is not used. Success is judged by reloading into a
    // second object and checking the new password.
    file.CreateWithPassword("new password");
    AccessFile again;
    return again.Load(kSuffix) && again.CheckPassword("new password");
}

}  // namespace

TEST(SaveFaults, AccessFileWriters) {
    // Each entry gives a name, the file name, a flag, the preparation, the write to fail at every
    // step, and the folder to inspect.
    ExpectFailedSavesLeaveTheFiles({
        {"company entry", "setup.dat", false, PrepareAccessFile, SaveCompany, AccessFolder},
        {"new password", "setup.dat", false, PrepareAccessFile, NewPassword, AccessFolder},
    });
}
