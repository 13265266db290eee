// The program's log file: time-stamped lines in the user data folder, one whole line
// per call under a process-wide lock. Construct a local ComLog wherever you log.
#pragma once

#include <wx/datetime.h>
#include <wx/filename.h>
#include <wx/string.h>

#include <vector>

class ComLog {
public:
    ComLog();

    bool LogMessage(wxString text);
    // The lines LogMessage would write for each text in turn, written through one
    // opening of the file under one hold of the lock; a failure is reported once.
    bool LogMessages(const std::vector<wxString>& texts);
    // Shows the text to the user through the error log, then logs it.
    bool LogError(const wxString& text);
    bool RestartLog();
    bool DeleteOlderThan(const wxDateTime& cutOff);
    bool LogFromTextFile(const wxString& path);

    wxString logPath;
    wxFileName logFileName;

private:
    void SetPath();
    bool EnsureFolder() const;
    bool AppendLines(const wxString* texts, size_t count);
};

// The product name, from the GUI library's application name.
wxString ProductName();
// The per-user data folder (created 0700 by the callers that write into it).
wxString UserDataFolder();
// Creates a folder (last level only) with owner-only permissions when it is missing.
bool EnsurePrivateFolder(const wxString& folder);
