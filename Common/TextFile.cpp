#include "Common/TextFile.h"

#include <cstdio>

bool ReadFileBytes(const wxString& path, std::string& bytes, bool* opened) {
    bytes.clear();
    FILE* f = std::fopen(path.utf8_str(), "rb");
    if (opened) *opened = f != nullptr;
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::vector<wxString> SplitFileLines(const wxString& text, bool trailingEmptyLine) {
    std::vector<wxString> lines;
    const size_t n = text.length();
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        const wxUniChar c = text[i];
        if (c != '\n' && c != '\r') continue;
        lines.push_back(text.substr(start, i - start));
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (trailingEmptyLine || start < n) lines.push_back(text.substr(start));
    return lines;
}
