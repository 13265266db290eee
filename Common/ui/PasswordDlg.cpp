/*
 * Builds one masked field and a hidden plain field for the same entry, each bound to its own
 * string, along with an Unhide check and an OK, NEW PASSWORD and Cancel row. Unhide swaps which
 * field is shown and carries the text across. OK copies the shown field's text into password,
 * wipes both field strings and passes the event on to the standard OK handling. NEW PASSWORD sets
 * newPasswordRequested and closes the dialog.
 */
#include "Common/ui/PasswordDlg.h"

#include "Common/ui/DialogHelp.h"
#include "Common/ui/PasswordFields.h"
#include "Common/ui/Resources.h"

#include <wx/valgen.h>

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
    // Adds F1 handling through a dynamic binding next to the event table.
    Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);

    messageText = new wxStaticText(this, wxID_ANY, message, wxDefaultPosition, wxDefaultSize, 0,
                                   "staticText");
    inner->Add(messageText, 0, wxALL, 5);

    maskedField = CreatePasswordField(this, &maskedText, true);
    inner->Add(maskedField, 0, wxEXPAND | wxALL, 5);
    plainField = CreatePasswordField(this, &plainText, false);
    inner->Add(plainField, 0, wxEXPAND | wxALL, 5);
    // The masked field shows first, which matches unhidePassword starting false.
    plainField->Hide();

    unhideCheck = new wxCheckBox(this, ID_PASSWORD_UNHIDE, "Unhide password", wxDefaultPosition,
                                 wxDefaultSize, 0, wxGenericValidator(&unhidePassword), "check");
    inner->Add(unhideCheck, 0, wxALL, 5);

    line = new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                            "staticLine");
    inner->Add(line, 0, wxEXPAND | wxALL, 5);

    buttonRow = new wxStdDialogButtonSizer;
    okButton = new wxButton(this, wxID_OK, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                            wxDefaultValidator, "button");
    // Enter presses OK.
    okButton->SetDefault();
    newPasswordButton = new wxButton(this, wxID_APPLY, "NEW PASSWORD", wxDefaultPosition,
                                     wxDefaultSize, 0, wxDefaultValidator, "button");
    cancelButton = new wxButton(this, wxID_CANCEL, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                0, wxDefaultValidator, "button");
    buttonRow->AddButton(okButton);
    buttonRow->AddButton(newPasswordButton);
    buttonRow->AddButton(cancelButton);
    buttonRow->Realize();
    inner->Add(buttonRow, 1, wxEXPAND | wxALL, 5);

    outer->Add(inner, 0, wxEXPAND | wxALL, 5);
    SetSizer(outer);
    Layout();
    outer->Fit(this);
    CentreOnParent(wxBOTH);
    SetIcon(GetProgramIcon());
}

PasswordDlg::~PasswordDlg() {
    // Wipes the entered text in all three strings.
    WipeString(password);
    WipeString(maskedText);
    WipeString(plainText);
}

void PasswordDlg::OnUnhide(wxCommandEvent& event) {
    event.Skip();
    // Loads unhidePassword and both field strings from the controls before the swap reads them.
    TransferDataFromWindow();
    wxTextCtrl* shown;
    if (unhidePassword) {
        // Carries the text of the field that was shown over to the one about to be shown.
        password = maskedText;
        maskedField->Hide();
        plainField->Show();
        plainText = password;
        shown = plainField;
    } else {
        password = plainText;
        plainField->Hide();
        maskedField->Show();
        maskedText = password;
        shown = maskedField;
    }
    // Focus first, the transfer next and the caret at the end last, so typing goes on after the
    // carried-over text.
    shown->SetFocus();
    TransferDataToWindow();
    shown->SetInsertionPointEnd();
    // The layout is redone because the shown field has changed.
    Layout();
    Refresh(true);
}

void PasswordDlg::OnOK(wxCommandEvent& event) {
    TransferDataFromWindow();
    // No emptiness check is made, so an empty entry is accepted.
    password = unhidePassword ? plainText : maskedText;
    // The field strings are wiped as soon as password holds the text.
    WipeString(maskedText);
    WipeString(plainText);
    // The standard handling validates, transfers again and ends the modal run.
    event.Skip();
}

void PasswordDlg::OnNewPassword(wxCommandEvent& event) {
    newPasswordRequested = true;
    // Close goes through the dialog's close handling, which ends it as Cancel would; the flag is
    // what tells this case apart from a plain Cancel.
    Close();
}
