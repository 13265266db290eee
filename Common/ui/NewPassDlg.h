// Asks for a new password twice. ShowModal gives wxID_OK only when both entries are
// filled in and equal (then password holds it); the dialog stays open, without a
// message, while they are empty or differ. Copy password before the dialog is
// destroyed: the destructor wipes it.
#pragma once

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>

class NewPassDlg : public wxDialog {
public:
    NewPassDlg(wxWindow* parent, const wxString& message, const wxString& title);
    ~NewPassDlg() override;

    wxString password;

    wxStaticText* messageText;
    wxTextCtrl* maskedField;
    wxStaticText* againText;
    wxTextCtrl* maskedFieldAgain;
    wxCheckBox* unhideCheck;
    wxStaticLine* line;
    wxStdDialogButtonSizer* buttonRow;
    wxButton* okButton;
    wxButton* cancelButton;
    wxTextCtrl* plainField;
    wxTextCtrl* plainFieldAgain;

    wxString passwordAgain;
    bool unhidePassword;
    wxString maskedText;
    wxString maskedTextAgain;
    wxString plainText;
    wxString plainTextAgain;

private:
    void OnOK(wxCommandEvent& event);
    void OnUnhide(wxCommandEvent& event);

    wxDECLARE_EVENT_TABLE();
};
