#include "Common/TextFile.h"

#include <cstdio>

#include <sys/stat.h>

bool ReadFileBytes(const wxString& path, std::string& bytes, bool* opened) {
    bytes.clear();
    FILE* f = std::fopen(path.utf8_str(), "rb");
    if (opened) *opened = f != nullptr;
    if (!f) return false;
    // Room for the whole file at once: growing by doubling would hold two copies of a
    // large file for a moment.
    struct stat info;
    if (::fstat(::fileno(f), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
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
