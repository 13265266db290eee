// Answers a file or folder dialog through wx/testing.h with a path (or cancels it),
// noting how it was opened.
#pragma once

#include "tests/support/GuiWait.h"

#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/testing.h>

#include <dlfcn.h>

// What the file dialog was opened with.
struct Seen {
    wxString title, folder, name, wildcard;
    long style = 0;
    int filter = -1;
};

class FileAnswer : public wxExpectModalBase<wxFileDialog, FileAnswer> {
public:
    FileAnswer(Seen& seen, const wxString& path, int id = wxID_OK) : seen_(&seen), path_(path), id_(id) {}

protected:
    int OnInvoked(wxFileDialog* dlg) const override {
        *seen_ = {dlg->GetMessage(), dlg->GetDirectory(), dlg->GetFilename(), dlg->GetWildcard(),
                  dlg->GetWindowStyle(), dlg->GetFilterIndex()};
        if (id_ == wxID_OK) dlg->SetPath(path_);
        return id_;
    }

private:
    Seen* seen_;
    wxString path_;
    int id_;
};

// wxGTK's directory dialog neither reports its start folder nor takes an answer
// through SetPath without its widget: read the folder from GTK (looked up at run time,
// the tests do not build against GTK), answer through the base class.
inline wxString ChooserFolder(wxDirDialog* dlg) {
    using GetFolder = char* (*)(void*);
    using Free = void (*)(void*);
    auto get = reinterpret_cast<GetFolder>(::dlsym(RTLD_DEFAULT, "gtk_file_chooser_get_current_folder"));
    auto release = reinterpret_cast<Free>(::dlsym(RTLD_DEFAULT, "g_free"));
    if (!get || !release) return "?";
    // GTK sets the folder once it has loaded it, from its main loop.
    wxString result;
    WaitForGui(
        [&] {
            char* folder = get(dlg->m_widget);
            if (!folder) return false;
            result = wxString::FromUTF8(folder);
            release(folder);
            return true;
        },
        "the folder dialog to report its start folder");
    return result;
}

class FolderAnswer : public wxExpectModalBase<wxDirDialog, FolderAnswer> {
public:
    FolderAnswer(wxString& start, const wxString& path, int id = wxID_OK) : start_(&start), path_(path), id_(id) {}

protected:
    int OnInvoked(wxDirDialog* dlg) const override {
        *start_ = ChooserFolder(dlg);
        if (id_ == wxID_OK) dlg->wxDirDialogBase::SetPath(path_);
        return id_;
    }

private:
    wxString* start_;
    wxString path_;
    int id_;
};
