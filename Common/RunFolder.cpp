/*
 * Creates the run's folder with mkdtemp inside a parent that is made private first, and keeps its
 * path. The destructor deletes the whole tree. RemoveLeftBehind sweeps folders left in parent
 * under either prefix.
 */
#include "Common/RunFolder.h"

#include "Common/ComLog.h"

#include <wx/dir.h>
#include <wx/filename.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

RunFolder::RunFolder(const wxString& parent, const wxString& prefix) {
    EnsurePrivateFolder(parent);
    // mkdtemp picks a name nobody holds and creates it owner-only in one step.
    const std::string pattern = std::string(wxFileName(parent, prefix + "XXXXXX").GetFullPath().utf8_str());
    // mkdtemp rewrites the trailing XXXXXX in place, so it needs a writable, null-terminated
    // buffer rather than the string's const data.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()))
        path = wxString::FromUTF8(name.data());
    else
        ComLog().LogError("Error creating folder in:\n" + parent);
}

namespace {

void RemoveTree(const wxString& path) {
    std::error_code ignored;
    // The error_code overload keeps remove_all from throwing, which matters when it is called from
    // the destructor; a tree it only partly removed stays without notice.
    std::filesystem::remove_all(std::filesystem::u8path(std::string(path.utf8_str())), ignored);
}

}  // namespace

// The path is empty when mkdtemp failed, and then there is nothing to remove.
RunFolder::~RunFolder() {
    if (!path.empty()) RemoveTree(path);
}

void RunFolder::RemoveLeftBehind(const wxString& parent) {
    std::vector<wxString> left;
    wxDir dir(parent);
    // When parent is missing or unreadable, nothing is removed.
    if (!dir.IsOpened()) return;
    for (const char* prefix : {ClientPrefix, DownloadPrefix}) {
        wxString name;
        // Exactly the names the constructor makes: the prefix and six characters.
        const wxString pattern = wxString(prefix) + "??????";
        for (bool more = dir.GetFirst(&name, pattern, wxDIR_DIRS | wxDIR_HIDDEN); more; more = dir.GetNext(&name))
            left.push_back(wxFileName(parent, name).GetFullPath());
    }
    // Removal waits until the listing is complete, so the directory is not changed while wxDir
    // walks it.
    for (const wxString& folder : left) RemoveTree(folder);
}

wxString RunFolder::File(const wxString& name) const { return wxFileName(path, name).GetFullPath(); }
