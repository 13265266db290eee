// What poppler-utils read back out of a PDF file, for the tests of printed output.
#pragma once

#include <wx/string.h>

#include <string>
#include <vector>

// Runs a command through the shell and gives its standard output and error.
std::string Shell(const std::string& command);
// A path quoted for the shell.
std::string Quote(const wxString& path);

struct Word {
    std::string text;
    int page;
    double xMin, yMin, xMax, yMax;  // points from the top left
};

// Every word of the file with its page (from 1) and box (pdftotext -bbox).
std::vector<Word> Words(const wxString& pdf);
// The nth word (from 0) with this text, or null.
const Word* FindWord(const std::vector<Word>& words, const std::string& text, int nth = 0);
std::vector<std::string> Lines(const std::string& text);
std::string PdfInfo(const wxString& pdf);
// The page count that pdfinfo reads, or -1.
int Pages(const wxString& pdf);

constexpr double kPtPerMm = 72.0 / 25.4;
