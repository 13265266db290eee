// The viewer's opening display lives in the document catalog, which cairo writes
// without it. A standard incremental update appends a new revision of the catalog
// object, a cross-reference section for it and a trailer pointing back to cairo's.
#include "Pdf/PdfLayout.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <map>
#include <utility>

namespace pdfdoc {

namespace {

// Sentinel for "no end found", returned by SkipValue and checked by its callers.
constexpr size_t npos = std::string::npos;

bool IsWhite(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }
// The c != '\0' test is needed because strchr also matches the string's own terminator, so NUL,
// which IsWhite already counts as white space, would otherwise be a delimiter too.
bool IsDelimiter(char c) { return c != '\0' && std::strchr("()<>[]{}/%", c) != nullptr; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A '%' comment runs to the end of its line and is skipped like white space; the result is
// s.size() when only white space and comments remain.
size_t SkipWhite(const std::string& s, size_t i) {
    while (i < s.size()) {
        if (IsWhite(s[i])) {
            ++i;
        } else if (s[i] == '%') {
            while (i < s.size() && s[i] != '\n' && s[i] != '\r') ++i;
        } else {
            break;
        }
    }
    return i;
}

// Reads only an unsigned run of digits, with no sign or point; more than 15 digits fails, which
// keeps std::stoll from overflowing. i has moved past leading white space even when this fails.
bool ReadNumber(const std::string& s, size_t& i, long long& value) {
    i = SkipWhite(s, i);
    size_t j = i;
    while (j < s.size() && IsDigit(s[j])) ++j;
    if (j == i || j - i > 15) return false;
    value = std::stoll(s.substr(i, j - i));
    i = j;
    return true;
}

// The word must end at white space, a delimiter or the end of s, so "R" does not match the start
// of "Root". As with ReadNumber, i moves past white space even on a mismatch, which is why callers
// that only probe pass a copy.
bool ReadKeyword(const std::string& s, size_t& i, const char* word) {
    i = SkipWhite(s, i);
    const size_t n = std::strlen(word);
    if (s.compare(i, n, word) != 0) return false;
    if (i + n < s.size() && !IsWhite(s[i + n]) && !IsDelimiter(s[i + n])) return false;
    i += n;
    return true;
}

// The end of the object that starts at i, or npos.
size_t SkipValue(const std::string& s, size_t i) {
    i = SkipWhite(s, i);
    if (i >= s.size()) return npos;
    const char c = s[i];
    // A backslash skips the next byte, so an escaped parenthesis neither opens nor closes a level;
    // "(a(b)c)" ends after the last ')'.
    if (c == '(') {
        int depth = 0;
        for (; i < s.size(); ++i) {
            if (s[i] == '\\') {
                ++i;
            } else if (s[i] == '(') {
                ++depth;
            } else if (s[i] == ')' && --depth == 0) {
                return i + 1;
            }
        }
        return npos;
    }
    // A dictionary's keys and values are skipped alike, one value at a time, until ">>".
    if (c == '<' && i + 1 < s.size() && s[i + 1] == '<') {
        for (i += 2;;) {
            i = SkipWhite(s, i);
            if (s.compare(i, 2, ">>") == 0) return i + 2;
            if ((i = SkipValue(s, i)) == npos) return npos;
        }
    }
    // A hex string ends at its first '>'.
    if (c == '<') {
        const size_t e = s.find('>', i);
        return e == npos ? npos : e + 1;
    }
    if (c == '[') {
        for (++i;;) {
            i = SkipWhite(s, i);
            if (i < s.size() && s[i] == ']') return i + 1;
            if ((i = SkipValue(s, i)) == npos) return npos;
        }
    }
    if (c == '/') {
        for (++i; i < s.size() && !IsWhite(s[i]) && !IsDelimiter(s[i]);) ++i;
        return i;
    }
    // Any other token (a number, true, false, null, a keyword) is a run of regular characters.
    size_t e = i;
    while (e < s.size() && !IsWhite(s[e]) && !IsDelimiter(s[e])) ++e;
    if (e == i) return npos;
    // "n g R" is one object.
    if (IsDigit(c)) {
        size_t j = e;
        long long gen = 0;
        if (ReadNumber(s, j, gen) && ReadKeyword(s, j, "R")) return j;
    }
    return e;
}

using Entries = std::vector<std::pair<std::string, std::string>>;  // key without the slash, raw value

// Entries are appended in file order, and a repeated key is kept twice. Because SkipWhite and
// SkipValue hand npos back unchanged, checking keyEnd and valueEnd after both calls is enough.
bool ReadDictionary(const std::string& s, size_t i, Entries& entries) {
    i = SkipWhite(s, i);
    if (s.compare(i, 2, "<<") != 0) return false;
    for (i += 2;;) {
        i = SkipWhite(s, i);
        if (s.compare(i, 2, ">>") == 0) return true;
        if (i >= s.size() || s[i] != '/') return false;
        const size_t keyEnd = SkipValue(s, i);
        const size_t valueStart = SkipWhite(s, keyEnd);
        const size_t valueEnd = SkipValue(s, valueStart);
        if (keyEnd == npos || valueEnd == npos) return false;
        entries.emplace_back(s.substr(i + 1, keyEnd - i - 1), s.substr(valueStart, valueEnd - valueStart));
        i = valueEnd;
    }
}

// The first entry with the key wins when a key repeats.
const std::string* Find(const Entries& entries, const char* key) {
    for (const auto& e : entries)
        if (e.first == key) return &e.second;
    return nullptr;
}

struct Ref {
    long long number = 0, generation = 0;
};

// Accepts the null result of Find, so lookups can be passed straight in. Text after "R" is
// ignored, which lets a reference be read from the start of an array.
bool ParseRef(const std::string* text, Ref& ref) {
    if (!text) return false;
    size_t i = 0;
    return ReadNumber(*text, i, ref.number) && ReadNumber(*text, i, ref.generation) && ReadKeyword(*text, i, "R");
}

struct Xref {
    std::map<long long, long long> offsets;  // object number → file offset
    Entries trailer;
};

// Reads the cross-reference sections from the last one back through /Prev; a newer
// entry wins.
bool ReadXref(const std::string& pdf, long long start, Xref& xref) {
    // The cap of 64 sections ends a /Prev chain that loops back on itself with a failure instead
    // of running forever.
    for (int sections = 0; sections < 64; ++sections) {
        size_t i = static_cast<size_t>(start);
        if (start < 0 || i >= pdf.size() || !ReadKeyword(pdf, i, "xref")) return false;
        for (;;) {
            // "trailer" is tried on a copy so that a failed match leaves i at the next subsection
            // header.
            size_t at = i;
            if (ReadKeyword(pdf, at, "trailer")) {
                i = at;
                break;
            }
            long long first = 0, count = 0;
            if (!ReadNumber(pdf, i, first) || !ReadNumber(pdf, i, count)) return false;
            for (long long k = 0; k < count; ++k) {
                long long offset = 0, gen = 0;
                if (!ReadNumber(pdf, i, offset) || !ReadNumber(pdf, i, gen)) return false;
                i = SkipWhite(pdf, i);
                if (i >= pdf.size()) return false;
                const char type = pdf[i++];
                // emplace keeps an offset already present, and sections are read from newest to
                // oldest, so the newest entry for an object stands; only in-use 'n' entries are
                // recorded.
                if (type == 'n') xref.offsets.emplace(first + k, offset);
            }
        }
        Entries trailer;
        if (!ReadDictionary(pdf, i, trailer)) return false;
        // Only the newest trailer is kept; its Root, Size, Info and ID are the current ones.
        if (xref.trailer.empty()) xref.trailer = trailer;
        const std::string* prev = Find(trailer, "Prev");
        if (!prev) return true;
        size_t p = 0;
        if (!ReadNumber(*prev, p, start)) return false;
    }
    return false;
}

// The offset must lead to "number generation obj" with both numbers matching ref, followed by a
// dictionary; an object of any other kind fails.
bool ReadObject(const std::string& pdf, const Xref& xref, const Ref& ref, Entries& entries) {
    const auto it = xref.offsets.find(ref.number);
    if (it == xref.offsets.end()) return false;
    size_t i = static_cast<size_t>(it->second);
    long long number = 0, gen = 0;
    return i < pdf.size() && ReadNumber(pdf, i, number) && number == ref.number && ReadNumber(pdf, i, gen) &&
           gen == ref.generation && ReadKeyword(pdf, i, "obj") && ReadDictionary(pdf, i, entries);
}

std::string RefText(const Ref& ref) {
    return std::to_string(ref.number) + " " + std::to_string(ref.generation) + " R";
}

}  // namespace

// Finds the last startxref, reads every cross-reference section and the catalog, then appends the
// new catalog revision, a one-entry section and a trailer. On any failure pdf is left unchanged.
bool AppendCatalogUpdate(std::string& pdf, const std::string& openDestination, const std::string& pageLayout) {
    const size_t sx = pdf.rfind("startxref");
    if (sx == npos) return false;
    // 9 is the length of "startxref"; the offset of the newest section follows it.
    size_t i = sx + 9;
    long long xrefStart = 0;
    Xref xref;
    if (!ReadNumber(pdf, i, xrefStart) || !ReadXref(pdf, xrefStart, xref)) return false;

    Ref root;
    Entries catalog;
    if (!ParseRef(Find(xref.trailer, "Root"), root) || !ReadObject(pdf, xref, root, catalog)) return false;

    std::string additions;
    if (!openDestination.empty()) {
        // The first page: descend the page tree through the first kid of each node.
        Ref node;
        if (!ParseRef(Find(catalog, "Pages"), node)) return false;
        for (int depth = 0;; ++depth) {
            Entries entries;
            // The depth limit ends a page tree that is cyclic or more than 32 levels deep.
            if (depth > 32 || !ReadObject(pdf, xref, node, entries)) return false;
            const std::string* type = Find(entries, "Type");
            if (type && *type == "/Page") break;
            const std::string* kids = Find(entries, "Kids");
            if (!kids || kids->empty() || (*kids)[0] != '[') return false;
            // Dropping the '[' leaves the first kid's reference at the start, where ParseRef reads
            // it.
            const std::string first = kids->substr(1);
            if (!ParseRef(&first, node)) return false;
        }
        // For page 3 0 and "/Fit" this adds " /OpenAction [3 0 R /Fit]".
        additions += " /OpenAction [" + RefText(node) + " " + openDestination + "]";
    }
    if (!pageLayout.empty()) additions += " /PageLayout " + pageLayout;

    // A newline is added when needed so that the object header starts on a line of its own.
    std::string update = pdf.empty() || pdf.back() == '\n' ? "" : "\n";
    const size_t objectAt = pdf.size() + update.size();
    update += std::to_string(root.number) + " " + std::to_string(root.generation) + " obj\n<<";
    // Entries being replaced are left out, so the new catalog holds each of them once.
    for (const auto& [key, value] : catalog)
        if (!(key == "OpenAction" && !openDestination.empty()) && !(key == "PageLayout" && !pageLayout.empty()))
            update += " /" + key + " " + value;
    update += additions + " >>\nendobj\n";

    const size_t xrefAt = pdf.size() + update.size();
    char entry[64];
    // Each cross-reference entry is exactly 20 bytes: offset 1234 with generation 0 gives
    // "0000001234 00000 n " and a newline.
    std::snprintf(entry, sizeof entry, "%010zu %05lld n \n", objectAt, root.generation);
    update += "xref\n" + std::to_string(root.number) + " 1\n" + entry;
    update += "trailer\n<<";
    for (const char* key : {"Size", "Root", "Info", "ID"})
        if (const std::string* value = Find(xref.trailer, key)) update += std::string(" /") + key + " " + *value;
    // /Prev chains back to the previous section so that all other objects are still found;
    // startxref points at the new section.
    update += " /Prev " + std::to_string(xrefStart) + " >>\nstartxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
    pdf += update;
    return true;
}

}  // namespace pdfdoc
