#include "Common/ui/NewPassDlg.h"

#include "Common/ui/DialogHelp.h"
#include "Common/ui/PasswordFields.h"

namespace {
const wxWindowID ID_NEWPASS_UNHIDE = wxNewId();
}  // namespace

wxBEGIN_EVENT_TABLE(NewPassDlg, wxDialog)
    EVT_BUTTON(wxID_OK, NewPassDlg::OnOK)
    EVT_CHECKBOX(ID_NEWPASS_UNHIDE, NewPassDlg::OnUnhide)
wxEND_EVENT_TABLE()

NewPassDlg::NewPassDlg(wxWindow* parent, const wxString& message, const wxString& title)
    : wxDialog(parent, wxID_ANY, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
      unhidePassword(false) {
    Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);

    auto* inner = new wxBoxSizer(wxVERTICAL);
    messageText = AddPasswordText(this, inner, message);
    AddPasswordEntry(this, inner, &maskedText, &plainText, maskedField, plainField);
    againText = AddPasswordText(this, inner, "Please re-enter the new password:");
    AddPasswordEntry(this, inner, &maskedTextAgain, &plainTextAgain, maskedFieldAgain, plainFieldAgain);
    unhideCheck = AddUnhideCheck(this, inner, ID_NEWPASS_UNHIDE, &unhidePassword);
    line = AddSeparatorLine(this, inner);

    buttonRow = new wxStdDialogButtonSizer;
    okButton = CreateRowButton(this, wxID_OK);
    okButton->SetDefault();
    cancelButton = CreateRowButton(this, wxID_CANCEL);
    buttonRow->AddButton(okButton);
    buttonRow->AddButton(cancelButton);
    buttonRow->Realize();
    inner->Add(buttonRow, 0, wxEXPAND | wxALL, 5);

    FinishPasswordDialog(this, inner);
}

NewPassDlg::~NewPassDlg() {
    WipeString(password);
    WipeString(passwordAgain);
    WipeString(maskedText);
    WipeString(plainText);
    WipeString(maskedTextAgain);
    WipeString(plainTextAgain);
}

void NewPassDlg::OnUnhide(wxCommandEvent& event) {
    event.Skip();
    TransferDataFromWindow();
    wxTextCtrl* shown =
        SwitchPasswordEntry(unhidePassword, password, maskedText, plainText, maskedField, plainField);
    SwitchPasswordEntry(unhidePassword, passwordAgain, maskedTextAgain, plainTextAgain, maskedFieldAgain,
                        plainFieldAgain);
    ShowSwitchedEntry(this, shown);
}

void NewPassDlg::OnOK(wxCommandEvent& event) {
    TransferDataFromWindow();
    password = unhidePassword ? plainText : maskedText;
    passwordAgain = unhidePassword ? plainTextAgain : maskedTextAgain;
    // Exact comparison: letter case counts.
    if (password.empty() || passwordAgain.empty() || password != passwordAgain) return;
    WipeString(passwordAgain);
    WipeString(maskedText);
    WipeString(plainText);
    WipeString(maskedTextAgain);
    WipeString(plainTextAgain);
    event.Skip();
}
