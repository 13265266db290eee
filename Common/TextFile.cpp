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
    const wchar_t* wide = text.wc_str();
    std::vector<wxString> lines;
    for (const LineSpan& span : FileLineSpans(wide, text.length(), trailingEmptyLine))
        lines.emplace_back(wide + span.start, span.length);
    return lines;
}
