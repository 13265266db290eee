// What the two password dialogs share: their fields and the wiping of entries.
#pragma once

#include "Common/SecureWipe.h"

#include <wx/string.h>
#include <wx/textctrl.h>

// A password field: ASCII only, no blank, at least 300 pixels wide, bound to value.
wxTextCtrl* CreatePasswordField(wxWindow* parent, wxString* value, bool masked);
