// A private folder whose name belongs to one run, for the files that run keeps only
// while it lasts: two runs, in one program or in two, never share a name. Removed
// with everything in it when the object goes.
#pragma once

#include <wx/string.h>

class RunFolder {
public:
    // Makes prefix + six random characters inside parent (created 0700 when missing),
    // 0700. On failure Path() is empty and the failure has been reported.
    RunFolder(const wxString& parent, const wxString& prefix);
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // The prefixes of the program's run folders: a service client's replies, and a
    // worker run's downloads.
    static constexpr const char* ClientPrefix = "Run-";
    static constexpr const char* DownloadPrefix = "Download-";
    // Removes the run folders in parent that runs killed before their end left
    // behind; only for the one copy that holds the data folder.
    static void RemoveLeftBehind(const wxString& parent);

    const wxString& Path() const { return path; }
    // The full path of a file in the folder.
    wxString File(const wxString& name) const;

private:
    wxString path;
};
