// What the two password dialogs share: their fields, their layout pieces, the
// hide/unhide switch and the wiping of entries.
#pragma once

#include "Common/SecureWipe.h"

#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/statline.h>
#include <wx/stattext.h>
#include <wx/string.h>
#include <wx/textctrl.h>

// A password field: ASCII only, no blank, at least 300 pixels wide, bound to value.
wxTextCtrl* CreatePasswordField(wxWindow* parent, wxString* value, bool masked);

// One entry as a masked field and a plain one, both added to sizer; the plain one
// starts hidden.
void AddPasswordEntry(wxWindow* parent, wxSizer* sizer, wxString* maskedText, wxString* plainText,
                      wxTextCtrl*& maskedField, wxTextCtrl*& plainField);

// The pieces around the fields, added to sizer in the dialogs' order.
wxStaticText* AddPasswordText(wxWindow* parent, wxSizer* sizer, const wxString& text);
wxCheckBox* AddUnhideCheck(wxWindow* parent, wxSizer* sizer, wxWindowID id, bool* unhide);
wxStaticLine* AddSeparatorLine(wxWindow* parent, wxSizer* sizer);
// A button for the dialog's button row; an empty label takes the stock one.
wxButton* CreateRowButton(wxWindow* parent, wxWindowID id, const wxString& label = wxEmptyString);
// Wraps inner in the dialog's border, fits and centres the dialog and gives it the icon.
void FinishPasswordDialog(wxDialog* dialog, wxSizer* inner);

// Switches one entry to the plain field (unhide) or back to the masked one; the entry
// goes through value into the field shown. Returns the field shown.
wxTextCtrl* SwitchPasswordEntry(bool unhide, wxString& value, wxString& maskedText, wxString& plainText,
                                wxTextCtrl* maskedField, wxTextCtrl* plainField);
// After the switch: focus and caret at the end of the entry shown, layout redone.
void ShowSwitchedEntry(wxDialog* dialog, wxTextCtrl* shown);
