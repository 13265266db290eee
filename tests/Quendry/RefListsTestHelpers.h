// Small company folders for the reference-list tests.
#pragma once

#include "Common/ComLog.h"
#include "Quendry/QBRefLists.h"
#include "tests/support/TestFiles.h"

#include <nlohmann/json.hpp>
#include <wx/dir.h>
#include <wx/filename.h>

#include <string>

// A downloaded query page holding elements under the entity's name.
inline std::string QueryPage(const std::string& entity, const nlohmann::json& elements) {
    return nlohmann::json{{"QueryResponse", {{entity, elements}, {"startPosition", 1}}}, {"time", "2024-03-01"}}.dump();
}

inline void WritePage(const TempDir& dir, const wxString& name, const std::string& entity,
                      const nlohmann::json& elements) {
    WriteBytes(dir.File(name), QueryPage(entity, elements));
}

// The complete small company of tests/data/reflists/company, copied so a test may change it.
inline void CopyCompany(const TempDir& dir) {
    const wxString from = DataFile("reflists/company");
    wxDir source(from);
    wxString name;
    for (bool more = source.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = source.GetNext(&name))
        WriteBytes(dir.File(name), ReadBytes(from + "/" + name));
}

// The log file's content, for diagnostics that go there only.
inline std::string LogFileText() {
    const wxString path = ComLog().logPath;
    return Exists(path) ? ReadBytes(path) : std::string();
}
