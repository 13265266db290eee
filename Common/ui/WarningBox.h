// The box in which the program's dialogs refuse an entry: captioned "Warning", with the
// exclamation icon, an OK button and the program icon, the busy cursor giving way while
// it waits.
#pragma once

#include <wx/string.h>

class wxWindow;

void ShowWarning(wxWindow* parent, const wxString& message);
