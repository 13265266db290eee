#include "Common/ui/PasswordDlg.h"

#include "Common/ui/DialogHelp.h"
#include "Common/ui/PasswordFields.h"

namespace {
const wxWindowID ID_PASSWORD_UNHIDE = wxNewId();
}  // namespace

wxBEGIN_EVENT_TABLE(PasswordDlg, wxDialog)
    EVT_BUTTON(wxID_APPLY, PasswordDlg::OnNewPassword)
    EVT_BUTTON(wxID_OK, PasswordDlg::OnOK)
    EVT_CHECKBOX(ID_PASSWORD_UNHIDE, PasswordDlg::OnUnhide)
wxEND_EVENT_TABLE()

PasswordDlg::PasswordDlg(wxWindow* parent, const wxString& message, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      newPasswordRequested(false),
      unhidePassword(false) {
    Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);

    auto* inner = new wxBoxSizer(wxVERTICAL);
    messageText = AddPasswordText(this, inner, message);
    AddPasswordEntry(this, inner, &maskedText, &plainText, maskedField, plainField);
    unhideCheck = AddUnhideCheck(this, inner, ID_PASSWORD_UNHIDE, &unhidePassword);
    line = AddSeparatorLine(this, inner);

    buttonRow = new wxStdDialogButtonSizer;
    okButton = CreateRowButton(this, wxID_OK);
    okButton->SetDefault();
    newPasswordButton = CreateRowButton(this, wxID_APPLY, "NEW PASSWORD");
    cancelButton = CreateRowButton(this, wxID_CANCEL);
    buttonRow->AddButton(okButton);
    buttonRow->AddButton(newPasswordButton);
    buttonRow->AddButton(cancelButton);
    buttonRow->Realize();
    inner->Add(buttonRow, 1, wxEXPAND | wxALL, 5);

    FinishPasswordDialog(this, inner);
}

PasswordDlg::~PasswordDlg() {
    WipeString(password);
    WipeString(maskedText);
    WipeString(plainText);
}

void PasswordDlg::OnUnhide(wxCommandEvent& event) {
    event.Skip();
    TransferDataFromWindow();
    wxTextCtrl* shown =
        SwitchPasswordEntry(unhidePassword, password, maskedText, plainText, maskedField, plainField);
    ShowSwitchedEntry(this, shown);
}

void PasswordDlg::OnOK(wxCommandEvent& event) {
    TransferDataFromWindow();
    password = unhidePassword ? plainText : maskedText;
    WipeString(maskedText);
    WipeString(plainText);
    // The standard handling validates, transfers again and ends the modal run.
    event.Skip();
}

void PasswordDlg::OnNewPassword(wxCommandEvent& event) {
    newPasswordRequested = true;
    Close();
}
