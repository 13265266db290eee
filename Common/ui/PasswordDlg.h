// Asks for the password of the stored authorisations. ShowModal gives wxID_OK with the
// entry in password (possibly empty), or wxID_CANCEL after Cancel, Esc, the close box
// or "NEW PASSWORD" (then newPasswordRequested is set). Copy password before the dialog
// is destroyed: the destructor wipes it.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class PasswordDlg : public wxDialog {
public:
    PasswordDlg(wxWindow* parent, const wxString& message, const wxString& title);
    ~PasswordDlg() override;

    wxString password;
    bool newPasswordRequested;

    wxStaticText* messageText;
    wxTextCtrl* maskedField;
    wxCheckBox* unhideCheck;
    wxStaticLine* line;
    wxStdDialogButtonSizer* buttonRow;
    wxButton* okButton;
    wxButton* newPasswordButton;
    wxButton* cancelButton;
    wxTextCtrl* plainField;

    bool unhidePassword;
    wxString maskedText;
    wxString plainText;

private:
    void OnNewPassword(wxCommandEvent& event);
    void OnOK(wxCommandEvent& event);
    void OnUnhide(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
