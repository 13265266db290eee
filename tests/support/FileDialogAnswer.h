// Answers a file dialog through wx/testing.h with a path (or cancels it), noting how it
// was opened.
#pragma once

#include <wx/filedlg.h>
#include <wx/testing.h>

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
