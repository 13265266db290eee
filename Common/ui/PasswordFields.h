// What the two password dialogs share: their fields and the wiping of entries.
#pragma once

#include <wx/string.h>
#include <wx/textctrl.h>

// Overwrites every character with a blank, then empties the string. Best effort: the
// library may hold other copies (converted buffers, the native control).
void WipeString(wxString& text);

// A password field: ASCII only, no blank, at least 300 pixels wide, bound to value.
wxTextCtrl* CreatePasswordField(wxWindow* parent, wxString* value, bool masked);
