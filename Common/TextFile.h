// Whole-file reading and line splitting for the program's small text files.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

// Replaces bytes with the file's content; false when the file cannot be opened or a
// read fails (bytes then hold what was read before the failure). opened, when given,
// tells the two failures apart.
bool ReadFileBytes(const wxString& path, std::string& bytes, bool* opened = nullptr);

// The lines of text, split at LF, CR LF or a lone CR. With trailingEmptyLine, a text
// that ends with a line end gives a last empty line and an empty text one empty line
// (as a line reader meets them); without it neither yields a line.
std::vector<wxString> SplitFileLines(const wxString& text, bool trailingEmptyLine);
