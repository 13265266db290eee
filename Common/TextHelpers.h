// CSV fields and small text edits that every text file of the program goes through.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <cstdint>
#include <string>
#include <string_view>

// A read position in one row of text that the readers below move on, so that a long
// row is never shifted down after each field. The text stays with its owner.
struct CsvCursor {
    const wchar_t* pos = nullptr;
    const wchar_t* end = nullptr;
    bool AtEnd() const { return pos >= end; }
};

// Takes one field off the front of text; the field and the delimiter that ended it are
// removed. Double quotes group; with escapes, a backslash inside quotes takes the next
// character (n, r and t give LF, CR and tab).
wxString GetCsvField(wxString& text, wxUniChar delimiter, bool escapes);
wxString GetCsvField(CsvCursor& row, wchar_t delimiter, bool escapes);

// Quotes a text field: CR LF becomes LF, quotes are doubled, the whole is wrapped in
// quotes. escapeNewlines writes LF as backslash-n. escapeBackslashes also writes a
// backslash as two and a lone CR as backslash-r, for fields read back with escapes.
wxString CsvQuote(wxString text, bool escapeNewlines, bool escapeBackslashes = false);

void TrimLeftChars(wxString& text, const wxString& chars);
void TrimRightChars(wxString& text, const wxString& chars);

// Read a number off the front of text (C locale), then drop the one separator after it.
int32_t ReadIntField(wxString& text);
double ReadDoubleField(wxString& text);
int32_t ReadIntField(CsvCursor& row);
double ReadDoubleField(CsvCursor& row);

// Removes the first twelve comma-separated fields.
void DropFirstCsvFields(wxString& text);
void DropFirstCsvFields(CsvCursor& row);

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
// The lines of text as they are, split at LF alone: empty lines stay, a final LF gives
// no empty last line.
wxArrayString SplitAtLineFeeds(const wxString& text);

// Decodes file bytes; never fails, and only an empty text or a lone byte-order mark
// gives an empty result. A mark decides (UTF-8, UTF-16, UTF-32; invalid sequences
// become U+FFFD); without one the text is UTF-8 when all of it is valid UTF-8, else
// Windows-1252 as the WHATWG encoding standard maps it.
wxString DecodeText(const char* data, size_t size);

// The two steps of DecodeText, for a caller that decodes a large file a piece at a
// time: the encoding it settles on for the whole of data (and the length of the mark),
// then any piece of the text after the mark in that encoding. In the single-byte forms
// (UTF-8 and Windows-1252) a piece may be cut at any LF or CR byte.
enum class TextEncoding { Utf8, Utf8Replacing, Utf16LE, Utf16BE, Utf32LE, Utf32BE, Cp1252 };
TextEncoding DetectTextEncoding(const char* data, size_t size, size_t& markLength);
void DecodeTextAs(TextEncoding encoding, const char* data, size_t size, std::wstring& out);
// For a caller that reads a file piece by piece: the encoding a byte-order mark at the
// start of data names, and the mark's length; false (length 0) without a mark.
bool MarkedTextEncoding(const char* data, size_t size, TextEncoding& encoding, size_t& markLength);
// Data cut at LF or CR bytes is valid UTF-8 piece by piece exactly when it is whole.
bool IsValidUtf8(const char* data, size_t size);
// The length of the well-formed sequence of two to four bytes that data starts with, or 0.
size_t Utf8SequenceLength(const char* data, size_t size);
// UTF-8 bytes whose invalid sequences become U+FFFD.
wxString FromUtf8Replacing(const std::string& bytes);
// Valid UTF-8 as a wxString, as wxString::FromUTF8 makes it; short ASCII text, the
// usual member or cell, is widened on the stack in one allocation.
wxString FromValidUtf8(std::string_view text);
