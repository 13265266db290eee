/*
 * Shows a modal dialog in which the user enters the company identifier and authorisation code
 * after signing in through the browser, optionally showing the sign-in address so it can be
 * copied. Text validators bind the two entry fields to companyId and authCode. OK trims blanks
 * from both before the dialog closes, and F1 is passed to the parent as a context-help command.
 * InstallAuthCodePrompt puts this dialog behind the enterAuthCode prompt, which hands the trimmed
 * values back to its caller.
 */
#include "QBCommon/ui/AuthCodeEntryDlg.h"

#include "Common/Prompts.h"
#include "Common/SecureWipe.h"
#include "Common/TextHelpers.h"
#include "Common/ui/Resources.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/valtext.h>

// Sent as the help command's integer, so the parent can tell this dialog's help request apart from
// others.
const int ID_AUTH_CODE_HELP = wxNewId();

wxBEGIN_EVENT_TABLE(AuthCodeEntryDlg, wxDialog)
    EVT_CHAR_HOOK(AuthCodeEntryDlg::OnCharHook)
    EVT_BUTTON(wxID_OK, AuthCodeEntryDlg::OnOK)
wxEND_EVENT_TABLE()

AuthCodeEntryDlg::AuthCodeEntryDlg(wxWindow* parent, wxWindowID id, const wxString& title,
                                   const wxString& signInAddress)
    : wxDialog(parent, id, title, wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE, "dialog") {
    // A width of -1 leaves the height free, so the fitted height still applies.
    SetMinSize(wxSize(600, -1));
    // Commands this dialog does not handle go on to the parent. Only the blocking goes:
    // the toolkit's dialog flag lets the close box work while the dialog is modal.
    SetExtraStyle(GetExtraStyle() & ~wxWS_EX_BLOCK_EVENTS);

    auto* outer = new wxBoxSizer(wxVERTICAL);
    auto* inner = new wxBoxSizer(wxVERTICAL);
    auto* explanation = new wxStaticText(
        this, wxID_ANY,
        "After your browser starts, log into QuickBooks Online and Authorise the program to access your "
        "account.  Then, please copy and paste the authorisation codes from your web browser into the boxes "
        "below and click OK.",
        wxDefaultPosition, wxDefaultSize, 0, "staticText");
    explanation->Wrap(500);
    inner->Add(explanation, 0, wxALIGN_CENTER_HORIZONTAL | wxALL, 5);

    // Zero rows lets rows be added freely in two columns, and the growable column 1 lets the
    // fields stretch with the dialog.
    auto* grid = new wxFlexGridSizer(0, 2, 0, 0);
    grid->AddGrowableCol(1);
    grid->SetFlexibleDirection(wxBOTH);
    grid->SetNonFlexibleGrowMode(wxFLEX_GROWMODE_SPECIFIED);
    if (!signInAddress.empty()) {
        // Selectable, so that it can be copied into a browser when none opened by itself.
        // One line: wrapped, the toolkit would draw hyphens into the address.
        grid->Add(new wxStaticText(this, wxID_ANY, "Sign-in address :"), 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM,
                  10);
        addressField = new wxTextCtrl(this, wxID_ANY, signInAddress, wxDefaultPosition, wxDefaultSize, wxTE_READONLY,
                                      wxDefaultValidator, "text");
        grid->Add(addressField, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);
    }
    grid->Add(new wxStaticText(this, wxID_ANY, "Company ID :"), 0, wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 10);
    companyField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize, 0,
                                  wxTextValidator(wxFILTER_NONE, &companyId), "text");
    grid->Add(companyField, 0, wxEXPAND | wxTOP | wxBOTTOM, 10);
    grid->Add(new wxStaticText(this, wxID_ANY, "Authorisation Code :  "), 0, wxTOP | wxBOTTOM, 10);
    codeField = new wxTextCtrl(this, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                               wxTE_MULTILINE | wxTE_CHARWRAP, wxTextValidator(wxFILTER_NONE, &authCode), "text");
    // About 60 characters wide and 10 lines tall in the dialog's own font, so the size follows the
    // font rather than fixed pixels.
    codeField->SetMinSize(wxSize(60 * GetTextExtent("K").GetWidth(), 10 * GetTextExtent("Xyg").GetHeight()));
    codeField->Bind(wxEVT_TEXT, &AuthCodeEntryDlg::OnCodeText, this);
    grid->Add(codeField, 0, wxEXPAND | wxALIGN_CENTER_VERTICAL | wxTOP | wxBOTTOM, 10);
    inner->Add(grid, 0, wxEXPAND | wxALL, 5);
    outer->Add(inner, 1, wxEXPAND | wxALL, 10);

    auto* buttons = new wxStdDialogButtonSizer();
    auto* ok = new wxButton(this, wxID_OK);
    ok->SetDefault();
    buttons->AddButton(ok);
    buttons->AddButton(new wxButton(this, wxID_CANCEL));
    buttons->Realize();
    outer->Add(buttons, 0, wxEXPAND | wxBOTTOM | wxLEFT | wxRIGHT, 5);

    SetSizer(outer);
    Layout();
    outer->Fit(this);
    Centre(wxBOTH);
    SetIcon(GetProgramIcon());
    // The user types here first; without this the read-only address, which comes
    // before it, would take the focus.
    companyField->SetFocus();
}

AuthCodeEntryDlg::~AuthCodeEntryDlg() { WipeString(authCode); }

// Caps the code at maxCodeLength, also for a paste; a paste five characters too long keeps its
// first maxCodeLength characters, with the caret at the end.
void AuthCodeEntryDlg::OnCodeText(wxCommandEvent& event) {
    const wxString text = codeField->GetValue();
    if (text.length() > maxCodeLength) {
        // ChangeValue sends no text event, so this does not recurse.
        codeField->ChangeValue(text.Left(maxCodeLength));
        codeField->SetInsertionPointEnd();
    }
    event.Skip();
}

// Trims the code, then writes it back to the fields before event.Skip. The default OK handling
// reads the fields again through the validators, and without TransferDataToWindow it would read
// back the untrimmed text.
void AuthCodeEntryDlg::OnOK(wxCommandEvent& event) {
    TransferDataFromWindow();
    // A pasted CR LF leaves a CR behind, which would break the code exchange.
    const wxString blanks = " \t\r\n";
    TrimLeftChars(companyId, blanks);
    TrimRightChars(companyId, blanks);
    TrimLeftChars(authCode, blanks);
    TrimRightChars(authCode, blanks);
    TransferDataToWindow();
    event.Skip();
}

// Only F1 is kept from normal key handling. With no parent it does nothing.
void AuthCodeEntryDlg::OnCharHook(wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_F1) {
        event.Skip();
        return;
    }
    if (wxWindow* parent = GetParent()) {
        // Queued, not processed at once, so the parent handles it after this key handler returns;
        // QueueEvent takes ownership of the heap event.
        auto* help = new wxCommandEvent(wxEVT_MENU, wxID_HELP_CONTEXT);
        help->SetInt(ID_AUTH_CODE_HELP);
        parent->GetEventHandler()->QueueEvent(help);
    }
}

void InstallAuthCodePrompt() {
    // Cancel returns false and leaves id and code as they were. The dialog lives only inside this
    // call, so its destructor wipes its copy of the code, and the caller owns the copy in code.
    GetPrompts().enterAuthCode = [](const wxString& signInAddress, wxString& id, wxString& code) {
        AuthCodeEntryDlg dlg(wxTheApp ? wxTheApp->GetTopWindow() : nullptr, wxID_ANY,
                             "Enter QuickBooks Authorisation Codes", signInAddress);
        if (dlg.ShowModal() != wxID_OK) return false;
        id = dlg.companyId;
        code = dlg.authCode;
        return true;
    };
}
