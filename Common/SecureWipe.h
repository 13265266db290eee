// Overwrites a secret with blanks before it is released, so the text does not linger
// in freed memory. Best effort: copies made by libraries are out of reach.
#pragma once

#include <wx/string.h>

#include <string>

void WipeString(std::string& text);
void WipeString(wxString& text);
