// The text rules of a new customer's fields: the display names offered for its name
// fields, and the checks of its display name, e-mail and web address before it is stored.
#pragma once

#include "Quendry/CustomerRecord.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstddef>

// What the online service refuses of a customer at the upload (its API reference),
// after which the customer and its invoices would stay local: a display name holding
// ":", which the service reads as the separator of a sub-customer from its parent, and
// an e-mail text longer than it keeps.
inline constexpr size_t kMaxEmailLength = 100;
inline constexpr const char* kDisplayNameColonMessage = "The Customer Display Name can not contain a colon (:)!";
inline constexpr const char* kEmailTooLongMessage =
    "Invalid email address.\nThe email address can have at most 100 characters.";

bool DisplayNameAllowed(const wxString& name);
bool EmailLengthAllowed(const wxString& text);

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
