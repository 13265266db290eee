// CSV fields and small text edits that every text file of the program goes through.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <string>

// Takes one field off the front of text; the field and the delimiter that ended it are
// removed. Double quotes group; with escapes, a backslash inside quotes takes the next
// character (n, r and t give LF, CR and tab).
wxString GetCsvField(wxString& text, wxUniChar delimiter, bool escapes);

// Quotes a text field: CR LF becomes LF, quotes are doubled, the whole is wrapped in
// quotes. escapeNewlines writes LF as backslash-n. escapeBackslashes also writes a
// backslash as two and a lone CR as backslash-r, for fields read back with escapes.
wxString CsvQuote(wxString text, bool escapeNewlines, bool escapeBackslashes = false);

void TrimLeftChars(wxString& text, const wxString& chars);
void TrimRightChars(wxString& text, const wxString& chars);

// Read a number off the front of text (C locale), then drop the one separator after it.
int32_t ReadIntField(wxString& text);
double ReadDoubleField(wxString& text);

// Removes the first twelve comma-separated fields.
void DropFirstCsvFields(wxString& text);

// "&" becomes "&amp;", keeping an existing "&amp;".
wxString EscapeAmpersands(const wxString& text);
// For data texts that go into layout markup: "&", "<" and ">" escaped for layout markup (an existing "&amp;" kept); control
// characters that markup cannot carry are dropped.
wxString EscapeMarkup(const wxString& text);

wxString FilterDigits(const wxString& text, bool keepSigns, bool keepPoint);

// A name safe as a file or folder name; empty when nothing usable is left (callers
// refuse it), including names made only of dots.
wxString CleanFileName(const wxString& name);

// The lines of text, split at LF; quotes group as in GetCsvField.
wxArrayString SplitLines(const wxString& text);

// Decodes file bytes; never fails, and only an empty text or a lone byte-order mark
// gives an empty result. A mark decides (UTF-8, UTF-16, UTF-32; invalid sequences
// become U+FFFD); without one the text is UTF-8 when all of it is valid UTF-8, else
// Windows-1252 as the WHATWG encoding standard maps it.
wxString DecodeText(const char* data, size_t size);
// UTF-8 bytes whose invalid sequences become U+FFFD.
wxString FromUtf8Replacing(const std::string& bytes);
