// Time stamps as the online service writes them ("2020-09-05T10:15:30.123-07:00").
#pragma once

#include <wx/datetime.h>
#include <wx/string.h>

// Reads the time stamp and stores it in date as the same instant in local time.
// The fraction of a second (any number of digits) and the offset are optional; no
// offset, or "Z", means UTC. Returns false, leaving date alone, when the text does
// not start with a date and time.
bool ParseISODateTime(const wxString& text, wxDateTime& date);
