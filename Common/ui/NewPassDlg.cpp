/*
 * Builds two entries, each made of a masked field and a hidden plain field, with each field bound
 * through its validator to its own string. The Unhide check swaps which field of each pair is
 * shown and carries the text across. OK reads the shown pair into password and passwordAgain. It
 * returns without passing the event on, which keeps the dialog open, while either entry is empty
 * or they differ. Otherwise it wipes every string except password and lets the standard OK
 * handling end the dialog.
 */
#include "Common/ui/NewPassDlg.h"

#include "Common/ui/DialogHelp.h"
#include "Common/ui/PasswordFields.h"
#include "Common/ui/Resources.h"

#include <wx/valgen.h>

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
    // Bound dynamically, so F1 handling works next to the event table's handlers.
    Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);

    messageText = new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, wxDefaultSize, 0,
                                   "staticText");
    inner->Add(messageText, 0, wxALL, 5);

    // Masked and plain fields write to separate strings, so the text must be copied whenever the
    // shown field changes.
    maskedField = CreatePasswordField(this, &maskedText, true);
    inner->Add(maskedField, 0, wxEXPAND | wxALL, 5);
    plainField = CreatePasswordField(this, &plainText, false);
    inner->Add(plainField, 0, wxEXPAND | wxALL, 5);
    // Hidden so the masked field shows first, which matches unhidePassword starting false.
    plainField->Hide();

    againText = new wxStaticText(this, wxID_ANY, "Please re-enter the new password:",
                                 wxDefaultPosition, wxDefaultSize, 0, "staticText");
    inner->Add(againText, 0, wxALL, 5);

    maskedFieldAgain = CreatePasswordField(this, &maskedTextAgain, true);
    inner->Add(maskedFieldAgain, 0, wxEXPAND | wxALL, 5);
    plainFieldAgain = CreatePasswordField(this, &plainTextAgain, false);
    inner->Add(plainFieldAgain, 0, wxEXPAND | wxALL, 5);
    plainFieldAgain->Hide();

    unhideCheck = new wxCheckBox(this, ID_NEWPASS_UNHIDE, "Unhide password", wxDefaultPosition,
                                 wxDefaultSize, 0, wxGenericValidator(&unhidePassword), "check");
    inner->Add(unhideCheck, 0, wxALL, 5);

    line = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                            "staticLine");
    inner->Add(line, 0, wxEXPAND | wxALL, 5);

    buttonRow = new wxStdDialogButtonSizer;
    okButton = new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    okButton->SetDefault();
    cancelButton = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                0, wxDefaultValidator, "button");
    buttonRow->AddButton(okButton);
    buttonRow->AddButton(cancelButton);
    buttonRow->Realize();
    inner->Add(buttonRow, 0, wxEXPAND | wxALL, 5);

    outer->Add(inner, 0, wxEXPAND | wxALL, 5);
    SetSizer(outer);
    Layout();
    outer->Fit(this);
    CentreOnParent(wxBOTH);
    SetIcon(GetProgramIcon());
}

// Wipes every string that held entered text, password included.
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
    // Pulls the check's new state into unhidePassword and the current field texts into their
    // strings before the swap reads them.
    TransferDataFromWindow();
    wxTextCtrl* shown;
    if (unhidePassword) {
        // For example, with "abc" typed in the masked field, checking the box sets plainText to
        // "abc"; TransferDataToWindow below then puts it into the plain field.
        password = maskedText;
        maskedField->Hide();
        plainField->Show();
        plainText = password;
        passwordAgain = maskedTextAgain;
        maskedFieldAgain->Hide();
        plainFieldAgain->Show();
        plainTextAgain = passwordAgain;
        shown = plainField;
    } else {
        password = plainText;
        plainField->Hide();
        maskedField->Show();
        maskedText = password;
        passwordAgain = plainTextAgain;
        plainFieldAgain->Hide();
        maskedFieldAgain->Show();
        maskedTextAgain = passwordAgain;
        shown = maskedField;
    }
    // Focus comes first and the caret moves to the end after the transfer, so typing continues
    // after the carried-over text.
    shown->SetFocus();
    TransferDataToWindow();
    shown->SetInsertionPointEnd();
    // Showing and hiding fields changes which sizer items take space, so the layout is redone.
    Layout();
    Refresh(true);
}

void NewPassDlg::OnOK(wxCommandEvent& event) {
    TransferDataFromWindow();
    // Reads from the fields currently shown, as chosen by the check.
    password = unhidePassword ? plainText : maskedText;
    passwordAgain = unhidePassword ? plainTextAgain : maskedTextAgain;
    // Exact comparison: letter case counts.
    if (password.empty() || passwordAgain.empty() || password != passwordAgain) return;
    // Only password goes back to the caller, so the other copies are wiped once the entries match.
    WipeString(passwordAgain);
    WipeString(maskedText);
    WipeString(plainText);
    WipeString(maskedTextAgain);
    WipeString(plainTextAgain);
    // Passing the event on lets the standard OK handling end the modal run.
    event.Skip();
}
