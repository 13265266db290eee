// The dialog half of twFileCommon: it needs the GUI library.
#include "Common/twxFileCommon.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/stdpaths.h>

namespace {

// wxGTK leaves GetPath() empty when the answer was set without the widget (as the
// test hooks do), while folder and name are right in every case: build the path
// from those two.
wxString ChosenPath(const wxFileDialog& dlg) {
    const wxString name = dlg.GetFilename();
    if (name.empty()) return wxString();
    return wxFileName(dlg.GetDirectory(), name).GetFullPath();
}

}  // namespace

int twFileCommon::SelectInputFile(wxWindow* parent, wxString wildcard, wxString& folder, wxString& path,
                                  wxString& extension, wxString title) {
    if (title.empty()) title = "Select Input File...";
    const wxString start = NearestExistingFolder(folder);
    // wxGTK takes the default file as a bare name beside the start folder.
    wxFileDialog dlg(parent, title, start, wxFileName(path).GetFullName(), wildcard, wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition,
                     wxDefaultSize, "filedlg");
    dlg.SetFilterIndex(0);
    int result = dlg.ShowModal();
    if (result == wxID_OK) {
        path = ChosenPath(dlg);
        extension = GetExtensionOf(path).Lower();
        folder = dlg.GetDirectory();
        if (path.empty()) result = wxID_CANCEL;
    } else {
        path.clear();
        extension.clear();
    }
    return result;
}

int twFileCommon::SelectOutputFile(wxWindow* parent, wxString wildcard, wxString& folder, wxString& path,
                                   wxString& extension, wxString title) {
    const wxString defaultName = path.empty() ? wxString() : GetFullNameOf(path);
    if (title.empty()) title = "Select Output File Name...";
    const wxString start = NearestExistingFolder(folder);
    wxFileDialog dlg(parent, title, start, defaultName, wildcard, wxFD_SAVE | wxFD_OVERWRITE_PROMPT,
                     wxDefaultPosition, wxDefaultSize, "filedlg");
    dlg.SetFilterIndex(0);
    int result = dlg.ShowModal();
    if (result == wxID_OK) {
        path = ChosenPath(dlg);
        extension = GetExtensionOf(path).Lower();
        folder = dlg.GetDirectory();
        if (path.empty() || !CanWriteFile(wxFileName(path))) result = wxID_CANCEL;
    }
    return result;
}

int twFileCommon::SelectFolder(wxWindow* parent, wxString& folder, wxString message) {
    const wxString start =
        wxFileName::DirExists(folder) ? folder : wxStandardPaths::Get().GetAppDocumentsDir();
    wxDirDialog dlg(parent, message, start, wxDD_DEFAULT_STYLE, wxDefaultPosition, wxDefaultSize, "wxDirCtrl");
    const int result = dlg.ShowModal();
    if (result == wxID_OK) folder = dlg.GetPath();
    return result;
}
