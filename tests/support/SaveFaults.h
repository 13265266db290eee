// One table runner for the writers' save failures: each writer's save fails at every
// step of the safe save in turn, and must report it and leave its files as they were.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

struct SaveWriter {
    const char* what;
    wxString file;     // its name; every file whose name starts with it is compared
    bool keepsBackup;  // without a ".bak" there is no link step
    // Writes the files as they are before the save; empty: file "current", ".bak" "older".
    std::function<void(const wxString& folder)> prepare;
    // Saves; the writer's own verdict.
    std::function<bool(const wxString& folder)> save;
    // Empty: a fresh temporary folder. Writers with a fixed place name it here.
    std::function<wxString()> folder;
};

void ExpectFailedSavesLeaveTheFiles(const std::vector<SaveWriter>& writers);

// Saves bytes over path (with a ".bak" when asked) in a forked child and kills the
// child once half of them are in its temporary file, as a kill during a long save
// leaves it. Returns the temporary's path, or empty when no kill came at that point.
wxString KillSaveHalfway(const wxString& path, const std::string& bytes, bool keepBackup);
