/*
 * Creates password fields whose validator accepts only ASCII text without blanks and whose error
 * message leaves the text out. Small helpers add the label, the Unhide check, the separator, the
 * buttons and the final sizing in the layout the password dialogs share. SwitchPasswordEntry and
 * ShowSwitchedEntry split the unhide toggle in two: the first copies the text from the leaving
 * field's string to the arriving one's and swaps their visibility, and the second moves that text
 * into the controls and redraws.
 */
#include "Common/ui/PasswordFields.h"

#include "Common/ui/Resources.h"

#include <wx/valgen.h>
#include <wx/valtext.h>

namespace {

// The library's validation message quotes the field's text, which here is the
// password: say what is wrong without it.
class PasswordValidator : public wxTextValidator {
public:
    // The style flags together allow only ASCII and reject the characters in the exclude list.
    PasswordValidator(long style, wxString* value) : wxTextValidator(style, value) {}
    // The window stores a clone of the validator it is given, so without this override the stored
    // copy would lose the custom message.
    wxObject* Clone() const override { return new PasswordValidator(*this); }
    wxString IsValid(const wxString& text) const override {
        // An empty result from the base class means the text is valid.
        if (wxTextValidator::IsValid(text).empty()) return wxString();
        return "The password may contain only ASCII characters and no blanks.";
    }
};

}  // namespace

wxTextCtrl* CreatePasswordField(wxWindow* parent, wxString* value, bool masked) {
    PasswordValidator validator(wxFILTER_ASCII | wxFILTER_EXCLUDE_CHAR_LIST, value);
    // A blank is the only excluded character.
    validator.SetCharExcludes(" ");
    auto* field = new wxTextCtrl(parent, wxID_ANY, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                 masked ? wxTE_PASSWORD : 0, validator, "text");
    // A minimum width of 300 pixels, with the height left to the default.
    field->SetMinSize(wxSize(300, wxDefaultCoord));
    return field;
}

void AddPasswordEntry(wxWindow* parent, wxSizer* sizer, wxString* maskedText, wxString* plainText,
                      wxTextCtrl*& maskedField, wxTextCtrl*& plainField) {
    maskedField = CreatePasswordField(parent, maskedText, true);
    sizer->Add(maskedField, 0, wxEXPAND | wxALL, 5);
    plainField = CreatePasswordField(parent, plainText, false);
    sizer->Add(plainField, 0, wxEXPAND | wxALL, 5);
    // The plain field starts hidden, so the masked one is shown first.
    plainField->Hide();
}

wxStaticText* AddPasswordText(wxWindow* parent, wxSizer* sizer, const wxString& text) {
    auto* label = new wxStaticText(parent, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0, "staticText");
    sizer->Add(label, 0, wxALL, 5);
    return label;
}

// The generic validator binds the check's state to *unhide through the dialog's transfer calls.
wxCheckBox* AddUnhideCheck(wxWindow* parent, wxSizer* sizer, wxWindowID id, bool* unhide) {
    auto* check = new wxCheckBox(parent, id, "Unhide password", wxDefaultPosition, wxDefaultSize, 0,
                                 wxGenericValidator(unhide), "check");
    sizer->Add(check, 0, wxALL, 5);
    return check;
}

wxStaticLine* AddSeparatorLine(wxWindow* parent, wxSizer* sizer) {
    auto* line = new wxStaticLine(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxLI_HORIZONTAL,
                                  "staticLine");
    sizer->Add(line, 0, wxEXPAND | wxALL, 5);
    return line;
}

wxButton* CreateRowButton(wxWindow* parent, wxWindowID id, const wxString& label) {
    return new wxButton(parent, id, label, wxDefaultPosition, wxDefaultSize, 0, wxDefaultValidator, "button");
}

// Wraps inner in an outer sizer with a 5-pixel border, then fits the dialog to it, centres it on
// the parent and sets the program icon.
void FinishPasswordDialog(wxDialog* dialog, wxSizer* inner) {
    auto* outer = new wxBoxSizer(wxVERTICAL);
    outer->Add(inner, 0, wxEXPAND | wxALL, 5);
    dialog->SetSizer(outer);
    dialog->Layout();
    outer->Fit(dialog);
    dialog->CentreOnParent(wxBOTH);
    dialog->SetIcon(GetProgramIcon());
}

// When unhide is true, text is copied from masked to plain; for example, with maskedText "abc",
// both value and plainText become "abc". The controls change only once ShowSwitchedEntry transfers
// the strings, and the caller must transfer from the window first.
wxTextCtrl* SwitchPasswordEntry(bool unhide, wxString& value, wxString& maskedText, wxString& plainText,
                                wxTextCtrl* maskedField, wxTextCtrl* plainField) {
    wxString& from = unhide ? maskedText : plainText;
    wxString& to = unhide ? plainText : maskedText;
    wxTextCtrl* hidden = unhide ? maskedField : plainField;
    wxTextCtrl* shown = unhide ? plainField : maskedField;
    value = from;
    hidden->Hide();
    shown->Show();
    to = value;
    return shown;
}

void ShowSwitchedEntry(wxDialog* dialog, wxTextCtrl* shown) {
    // Focus first, the transfer next and the caret at the end last, so typing continues after the
    // text.
    shown->SetFocus();
    dialog->TransferDataToWindow();
    shown->SetInsertionPointEnd();
    // Visibility has changed, so the layout is redone and the dialog redrawn.
    dialog->Layout();
    dialog->Refresh(true);
}
