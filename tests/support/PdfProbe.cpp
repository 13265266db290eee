/*
 * Runs the poppler command-line tools through popen and parses their text output. Words scans the
 * bounding-box HTML of pdftotext with one regex and counts page tags to number pages from 1. Pages
 * pulls the count out of pdfinfo. Shell merges standard error into the captured text, so a failing
 * tool yields its message rather than nothing.
 */
#include "tests/support/PdfProbe.h"

#include <cstdio>
#include <regex>
#include <sstream>

std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    // When popen fails the result is an empty string.
    if (!p) return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

std::string Quote(const wxString& path) { return "'" + std::string(path.utf8_str()) + "'"; }

std::vector<Word> Words(const wxString& pdf) {
    const std::string html = Shell("pdftotext -bbox " + Quote(pdf) + " -");
    std::vector<Word> words;
    int page = 0;
    // The alternation matches either a page opening tag or a whole word element; a page match
    // leaves the groups empty, so it is told apart by the whole match.
    static const std::regex token(
        R"re(<page |<word xMin="([0-9.]+)" yMin="([0-9.]+)" xMax="([0-9.]+)" yMax="([0-9.]+)">([^<]*)</word>)re");
    for (auto it = std::sregex_iterator(html.begin(), html.end(), token); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        if (m.str(0) == "<page ") {
            ++page;
            continue;
        }
        words.push_back({m.str(5), page, std::stod(m.str(1)), std::stod(m.str(2)), std::stod(m.str(3)),
                         std::stod(m.str(4))});
    }
    return words;
}

const Word* FindWord(const std::vector<Word>& words, const std::string& text, int nth) {
    for (const Word& w : words)
        if (w.text == text && nth-- == 0) return &w;
    return nullptr;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string PdfInfo(const wxString& pdf) { return Shell("pdfinfo " + Quote(pdf)); }

int Pages(const wxString& pdf) {
    std::smatch m;
    const std::string info = PdfInfo(pdf);
    // Gives -1 when no "Pages:" line is found, as when pdfinfo fails on the file.
    return std::regex_search(info, m, std::regex(R"(Pages:\s+(\d+))")) ? std::stoi(m.str(1)) : -1;
}
