// Small company folders for the reference-list tests.
#pragma once

#include "Common/ComLog.h"
#include "Quendry/QBRefLists.h"
#include "tests/support/Json.h"
#include "tests/support/TestFiles.h"

#include <wx/dir.h>
#include <wx/filename.h>

#include <initializer_list>
#include <string>

// The JSON text of an array of the element texts.
inline std::string JsonArray(std::initializer_list<std::string> elements) {
    std::string text = "[";
    for (const std::string& element : elements) text += (text.size() > 1 ? "," : "") + element;
    return text + "]";
}

// A downloaded query page holding elements (JSON text) under the entity's name, as the
// service writes it; a typo in the elements fails the test here.
inline std::string QueryPage(const std::string& entity, const std::string& elements) {
    return JsonText(ParseJsonText(R"({"QueryResponse":{")" + entity + R"(":)" + elements +
                                  R"(,"startPosition":1},"time":"2024-03-01"})"));
}

inline void WritePage(const TempDir& dir, const wxString& name, const std::string& entity,
                      const std::string& elements) {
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
