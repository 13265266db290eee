#include "Common/RunFolder.h"

#include "Common/ComLog.h"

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
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (::mkdtemp(name.data()))
        path = wxString::FromUTF8(name.data());
    else
        ComLog().LogError("Error creating folder in:\n" + parent);
}

RunFolder::~RunFolder() {
    if (path.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(std::filesystem::u8path(std::string(path.utf8_str())), ignored);
}

wxString RunFolder::File(const wxString& name) const { return wxFileName(path, name).GetFullPath(); }
