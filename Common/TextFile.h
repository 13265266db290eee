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

// Where each of those lines lies in text (its start and length), for a caller that reads
// a large text in place. Char is a byte or a wide character: LF and CR are one unit in
// UTF-8 and Windows-1252 as in the decoded text.
struct LineSpan {
    size_t start;
    size_t length;
};
template <class Char>
std::vector<LineSpan> FileLineSpans(const Char* text, size_t n, bool trailingEmptyLine) {
    std::vector<LineSpan> lines;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        const Char c = text[i];
        if (c != '\n' && c != '\r') continue;
        lines.push_back({start, i - start});
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (trailingEmptyLine || start < n) lines.push_back({start, n - start});
    return lines;
}
