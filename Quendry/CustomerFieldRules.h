// The text rules of a new customer's fields: the display names offered for its name
// fields, and the checks of its e-mail and web address before it is stored.
#pragma once

#include "Quendry/CustomerRecord.h"

#include <wx/arrstr.h>
#include <wx/string.h>

// At most six display names built from the record's name fields and company, in the
// order they are offered; duplicates are kept.
wxArrayString BuildNameSuggestions(const CustomerRecord& record);

// True for an empty text, or comma-separated addresses of which at least one is good
// and none has a domain without a full stop. "-", "_" and "+" may stand before the
// "@", "-" after it; other punctuation (and blanks) anywhere refuse the text.
bool ValidateEmailAddress(wxString text);

// True for an empty text, or an address with the scheme http, https, ftp or file (any
// case) that names a host (file needs none); a text without "://" is tried again with
// "http://" in front. On success the text becomes the address rebuilt from its parts;
// otherwise it is left as it was.
bool ValidateWebAddress(wxString& text);
