#include "Common/TextHelpers.h"

#include <wx/filename.h>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <climits>
#include <clocale>
#include <cwchar>
#include <locale.h>

namespace {

locale_t CLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

bool IsBlank(wchar_t c) { return c == ' ' || c == '\t'; }

// Runs read over a cursor on text, then removes from text what read took.
template <class Read>
auto OnText(wxString& text, Read read) {
    const wchar_t* begin = text.wc_str();
    CsvCursor row{begin, begin + text.length()};
    auto value = read(row);
    text.erase(0, static_cast<size_t>(row.pos - begin));
    return value;
}

// Reads a number off the front of row with parse (a C library reader), then drops the
// separator after it, or everything when less than two characters remain. The reader
// gets the text up to the next comma, terminated: no number reader takes a comma, so
// it consumes what it would have taken from the whole row.
template <class Parse>
auto ReadNumber(CsvCursor& row, Parse parse) {
    while (!row.AtEnd() && IsBlank(*row.pos)) ++row.pos;
    const wchar_t* stop = std::find(row.pos, row.end, L',');
    const size_t length = static_cast<size_t>(stop - row.pos);
    wchar_t small[64];
    std::wstring large;
    wchar_t* text = small;
    if (length < sizeof small / sizeof small[0]) {
        std::copy(row.pos, stop, small);
        small[length] = 0;
    } else {
        large.assign(row.pos, length);
        text = large.data();
    }
    wchar_t* after = nullptr;
    const auto value = parse(text, &after);
    const size_t consumed = static_cast<size_t>(after - text);
    if (static_cast<size_t>(row.end - row.pos) - consumed < 2)
        row.pos = row.end;
    else
        row.pos += consumed + 1;
    return value;
}

}  // namespace

wxString GetCsvField(wxString& text, wxUniChar delimiter, bool escapes) {
    return OnText(text, [&](CsvCursor& row) { return GetCsvField(row, static_cast<wchar_t>(delimiter.GetValue()), escapes); });
}

wxString GetCsvField(CsvCursor& row, wchar_t delimiter, bool escapes) {
    wxString field;
    bool inside = false;
    wchar_t previous = ' ';
    const wchar_t* p = row.pos;
    const wchar_t* const end = row.end;
    // Plain characters are appended a run at a time, when something else interrupts
    // them or the field ends.
    const wchar_t* run = p;
    auto flush = [&] {
        if (p > run) field.append(run, static_cast<size_t>(p - run));
    };
    while (p < end) {
        const wchar_t c = *p;
        if (c == '"') {
            flush();
            run = ++p;
            const bool wasInside = inside;
            inside = !inside;
            if (!wasInside && previous == '"') field += '"';
            previous = '"';
            if (delimiter == '"' && wasInside) break;
        } else if (escapes && inside && c == '\\') {
            flush();
            run = ++p;
            if (p >= end) break;  // a lone backslash at the very end adds nothing
            const wchar_t e = *p;
            run = ++p;
            if (e == 'n')
                field += '\n';
            else if (e == 'r')
                field += '\r';
            else if (e == 't')
                field += '\t';
            else
                field += e;
            previous = e;
        } else if (c == delimiter && !inside) {
            flush();
            run = ++p;
            break;
        } else {
            previous = c;
            ++p;
        }
    }
    flush();
    row.pos = p;
    return field;
}

wxString CsvQuote(wxString text, bool escapeNewlines, bool escapeBackslashes) {
    // One pass, giving what replacing in turn CR LF by LF, then (with escapeBackslashes)
    // each backslash by two and each CR by a backslash and r, then (with escapeNewlines)
    // each LF by a backslash and n, and each double quote by two would give.
    const wchar_t* p = text.wc_str();
    const size_t n = text.length();
    std::wstring out;
    out.reserve(n + 2);
    out += L'"';
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = p[i];
        if (c == '"') {
            out += L"\"\"";
        } else if (c == '\r' && i + 1 < n && p[i + 1] == '\n') {
            continue;  // the LF after it stands for the pair
        } else if (c == '\n' && escapeNewlines) {
            out += L"\\n";
        } else if (c == '\r' && escapeBackslashes) {
            out += L"\\r";
        } else if (c == '\\' && escapeBackslashes) {
            out += L"\\\\";
        } else {
            out += c;
        }
    }
    out += L'"';
    return wxString(out);
}

void TrimLeftChars(wxString& text, const wxString& chars) {
    size_t i = 0;
    while (i < text.length() && chars.find(text[i]) != wxString::npos) ++i;
    text.erase(0, i);
}

void TrimRightChars(wxString& text, const wxString& chars) {
    size_t n = text.length();
    while (n > 0 && chars.find(text[n - 1]) != wxString::npos) --n;
    text.erase(n);
}

int32_t ReadIntField(wxString& text) {
    return OnText(text, [](CsvCursor& row) { return ReadIntField(row); });
}

double ReadDoubleField(wxString& text) {
    return OnText(text, [](CsvCursor& row) { return ReadDoubleField(row); });
}

int32_t ReadIntField(CsvCursor& row) {
    return ReadNumber(row, [](const wchar_t* text, wchar_t** end) {
        errno = 0;
        const long long v = std::wcstoll(text, end, 10);
        return static_cast<int32_t>(std::clamp<long long>(v, INT32_MIN, INT32_MAX));
    });
}

namespace {

// A field of the form the files write, an optional minus, digits and an optional point
// with digits after it, read by from_chars, which rounds as the C library's reader does
// at a fraction of its cost; false for any other text, which that reader takes.
bool ReadPlainDecimal(const wchar_t* text, double& value, size_t& length) {
    char narrow[64];
    size_t n = 0, digits = 0;
    bool point = false;
    for (const wchar_t* p = text; *p; ++p, ++n) {
        const wchar_t c = *p;
        if (n + 1 >= sizeof narrow) return false;
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && !point && digits > 0) {
            point = true;
        } else if (!(c == '-' && n == 0)) {
            return false;
        }
        narrow[n] = static_cast<char>(c);
    }
    if (digits == 0) return false;
    const auto r = std::from_chars(narrow, narrow + n, value);
    if (r.ec != std::errc() || r.ptr != narrow + n) return false;
    length = n;
    return true;
}

}  // namespace

double ReadDoubleField(CsvCursor& row) {
    // Files always use a point, whatever locale the dialogs have set.
    return ReadNumber(row, [](const wchar_t* text, wchar_t** end) {
        double value = 0;
        size_t length = 0;
        if (ReadPlainDecimal(text, value, length)) {
            *end = const_cast<wchar_t*>(text) + length;
            return value;
        }
        return wcstod_l(text, end, CLocale());
    });
}

void DropFirstCsvFields(wxString& text) {
    OnText(text, [](CsvCursor& row) {
        DropFirstCsvFields(row);
        return 0;
    });
}

void DropFirstCsvFields(CsvCursor& row) {
    for (int taken = 0; !row.AtEnd() && taken < 12; ++taken) GetCsvField(row, ',', false);
}

wxString EscapeAmpersands(const wxString& text) {
    wxString out(text);
    out.Replace("&", "&amp;");
    out.Replace("&amp;amp;", "&amp;");
    return out;
}

wxString EscapeMarkup(const wxString& text) {
    // Characters that XML cannot carry at all would make the whole page refuse to print;
    // outside text (a description from the service) may hold them, so they are dropped.
    wxString kept;
    kept.reserve(text.length());
    for (const wxUniChar c : text) {
        const wxUint32 v = c.GetValue();
        if ((v < 0x20 && v != '\t' && v != '\n' && v != '\r') || v == 0xFFFE || v == 0xFFFF)
            continue;
        kept += c;
    }
    wxString out = EscapeAmpersands(kept);
    out.Replace("<", "&lt;");
    out.Replace(">", "&gt;");
    return out;
}

wxString FilterDigits(const wxString& text, bool keepSigns, bool keepPoint) {
    wxString out;
    for (const wxUniChar c : text) {
        if ((c >= '0' && c <= '9') || (keepSigns && (c == '+' || c == '-')) || (keepPoint && c == '.'))
            out += c;
    }
    return out;
}

wxString CleanFileName(const wxString& name) {
    const wxString forbidden = wxFileName::GetForbiddenChars();
    wxString out;
    for (wxUniChar c : name) {
        if (c.GetValue() >= 128)
            c = '_';
        else if (wxString("/\\:*?\"<>|").find(c) != wxString::npos)
            c = '-';
        else if (c == ' ')
            c = '_';
        if (forbidden.find(c) != wxString::npos) c = '-';
        if (c.GetValue() >= 33 && c.GetValue() <= 126) out += c;
    }
    TrimLeftChars(out, "_-");
    TrimRightChars(out, "_-");
    if (out.length() > 200) out.Truncate(200);
    // "." or ".." would name the folder itself or its parent.
    if (out.find_first_not_of('.') == wxString::npos) out.clear();
    return out;
}

wxArrayString SplitLines(const wxString& text) {
    wxArrayString lines;
    wxString copy(text);
    while (!copy.empty()) lines.Add(GetCsvField(copy, '\n', false));
    return lines;
}

wxArrayString SplitAtLineFeeds(const wxString& text) {
    wxArrayString lines;
    size_t start = 0;
    while (start < text.length()) {
        const size_t end = text.find('\n', start);
        if (end == wxString::npos) {
            lines.Add(text.substr(start));
            break;
        }
        lines.Add(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

namespace {

constexpr wchar_t kReplacement = 0xFFFD;

// Windows-1252 at 0x80-0x9F, mapped as the WHATWG encoding standard does: the five
// bytes the code page leaves undefined become the C1 controls of the same value, so
// every byte decodes to a character.
constexpr wchar_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void DecodeCp1252(const unsigned char* p, size_t n, std::wstring& out) {
    out.clear();
    out.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        const unsigned char b = p[i];
        out.push_back(b >= 0x80 && b <= 0x9F ? kCp1252High[b - 0x80] : static_cast<wchar_t>(b));
    }
}

// UTF-8 into out, or only checked when out is null. Strict (replace false): false at
// the first invalid sequence. With replace, each maximal invalid subpart becomes one
// U+FFFD, as the WHATWG decoder does, and the bytes after it are read again as UTF-8.
bool DecodeUtf8(const unsigned char* p, size_t n, std::wstring* out, bool replace) {
    // Every byte gives at most one character: the room is made once and cut at the end.
    wchar_t* to = nullptr;
    size_t k = 0;
    if (out) {
        out->resize(n);
        to = out->data();
    }
    auto put = [&](wchar_t c) {
        if (to) to[k++] = c;
    };
    struct Cut {
        std::wstring* out;
        const size_t& k;
        ~Cut() {
            if (out) out->resize(k);
        }
    } cut{out, k};
    size_t i = 0;
    while (i < n) {
        const unsigned b = p[i];
        if (b < 0x80) {
            put(static_cast<wchar_t>(b));
            ++i;
            continue;
        }
        int need = 0;
        unsigned cp = 0, lo = 0x80, hi = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            need = 1;
            cp = b & 0x1F;
        } else if (b >= 0xE0 && b <= 0xEF) {
            need = 2;
            cp = b & 0x0F;
            if (b == 0xE0) lo = 0xA0;  // no overlong forms
            if (b == 0xED) hi = 0x9F;  // no surrogates
        } else if (b >= 0xF0 && b <= 0xF4) {
            need = 3;
            cp = b & 0x07;
            if (b == 0xF0) lo = 0x90;
            if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
        } else {
            if (!replace) return false;
            put(kReplacement);
            ++i;
            continue;
        }
        size_t j = i + 1;
        for (; need > 0; --need, ++j) {
            if (j >= n || p[j] < lo || p[j] > hi) break;
            cp = (cp << 6) | (p[j] & 0x3F);
            lo = 0x80;
            hi = 0xBF;
        }
        if (need > 0) {
            if (!replace) return false;
            put(kReplacement);
        } else {
            put(static_cast<wchar_t>(cp));
        }
        i = j;
    }
    return true;
}

bool IsScalar(uint32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

void DecodeUtf16(const unsigned char* p, size_t n, bool bigEndian, std::wstring& out) {
    out.clear();
    out.reserve(n / 2 + 1);
    auto unit = [&](size_t at) -> uint32_t {
        return bigEndian ? (p[at] << 8 | p[at + 1]) : (p[at + 1] << 8 | p[at]);
    };
    size_t i = 0;
    for (; i + 1 < n; i += 2) {
        const uint32_t u = unit(i);
        if (u >= 0xD800 && u <= 0xDBFF && i + 3 < n) {
            const uint32_t low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                out.push_back(static_cast<wchar_t>(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00)));
                i += 2;
                continue;
            }
        }
        out.push_back(u >= 0xD800 && u <= 0xDFFF ? kReplacement : static_cast<wchar_t>(u));
    }
    if (i < n) out.push_back(kReplacement);  // an odd byte at the end
}

void DecodeUtf32(const unsigned char* p, size_t n, bool bigEndian, std::wstring& out) {
    out.clear();
    out.reserve(n / 4 + 1);
    size_t i = 0;
    for (; i + 3 < n; i += 4) {
        const uint32_t cp = bigEndian ? (uint32_t(p[i]) << 24 | p[i + 1] << 16 | p[i + 2] << 8 | p[i + 3])
                                      : (uint32_t(p[i + 3]) << 24 | p[i + 2] << 16 | p[i + 1] << 8 | p[i]);
        out.push_back(IsScalar(cp) ? static_cast<wchar_t>(cp) : kReplacement);
    }
    if (i < n) out.push_back(kReplacement);
}

bool StartsWith(const unsigned char* p, size_t n, const char* mark, size_t length) {
    return n >= length && std::memcmp(p, mark, length) == 0;
}

}  // namespace

bool MarkedTextEncoding(const char* data, size_t size, TextEncoding& encoding, size_t& markLength) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    struct Mark {
        const char* bytes;
        size_t length;
        TextEncoding encoding;
    };
    // UTF-32 LE before UTF-16 LE: its mark starts with the other's.
    static const Mark marks[] = {{"\xEF\xBB\xBF", 3, TextEncoding::Utf8Replacing},
                                 {"\xFF\xFE\0\0", 4, TextEncoding::Utf32LE},
                                 {"\0\0\xFE\xFF", 4, TextEncoding::Utf32BE},
                                 {"\xFF\xFE", 2, TextEncoding::Utf16LE},
                                 {"\xFE\xFF", 2, TextEncoding::Utf16BE}};
    for (const Mark& mark : marks) {
        if (StartsWith(p, size, mark.bytes, mark.length)) {
            markLength = mark.length;
            encoding = mark.encoding;
            return true;
        }
    }
    markLength = 0;
    return false;
}

size_t Utf8SequenceLength(const char* data, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    size_t length = 0;
    unsigned lo = 0x80, hi = 0xBF;
    if (size == 0) return 0;
    if (p[0] >= 0xC2 && p[0] <= 0xDF) {
        length = 2;
    } else if (p[0] >= 0xE0 && p[0] <= 0xEF) {
        length = 3;
        if (p[0] == 0xE0) lo = 0xA0;  // no overlong forms
        if (p[0] == 0xED) hi = 0x9F;  // no surrogates
    } else if (p[0] >= 0xF0 && p[0] <= 0xF4) {
        length = 4;
        if (p[0] == 0xF0) lo = 0x90;
        if (p[0] == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
    }
    if (length == 0 || length > size) return 0;
    for (size_t k = 1; k < length; ++k, lo = 0x80, hi = 0xBF)
        if (p[k] < lo || p[k] > hi) return 0;
    return length;
}

bool IsValidUtf8(const char* data, size_t size) {
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    for (size_t i = 0; i < size;) {
        // ASCII, the usual text, eight bytes at a time.
        uint64_t eight = 0;
        while (i + 8 <= size && (std::memcpy(&eight, data + i, 8), (eight & kHighBits) == 0)) i += 8;
        if (i == size) break;
        if (static_cast<unsigned char>(data[i]) < 0x80) {
            ++i;
            continue;
        }
        const size_t length = Utf8SequenceLength(data + i, size - i);
        if (length == 0) return false;
        i += length;
    }
    return true;
}

TextEncoding DetectTextEncoding(const char* data, size_t size, size_t& markLength) {
    TextEncoding encoding;
    if (MarkedTextEncoding(data, size, encoding, markLength)) return encoding;
    return IsValidUtf8(data, size) ? TextEncoding::Utf8 : TextEncoding::Cp1252;
}

void DecodeTextAs(TextEncoding encoding, const char* data, size_t size, std::wstring& out) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    switch (encoding) {
        case TextEncoding::Utf8:
        case TextEncoding::Utf8Replacing: DecodeUtf8(p, size, &out, true); break;
        case TextEncoding::Utf16LE: DecodeUtf16(p, size, false, out); break;
        case TextEncoding::Utf16BE: DecodeUtf16(p, size, true, out); break;
        case TextEncoding::Utf32LE: DecodeUtf32(p, size, false, out); break;
        case TextEncoding::Utf32BE: DecodeUtf32(p, size, true, out); break;
        case TextEncoding::Cp1252: DecodeCp1252(p, size, out); break;
    }
}

wxString DecodeText(const char* data, size_t size) {
    size_t mark = 0;
    const TextEncoding encoding = DetectTextEncoding(data, size, mark);
    std::wstring out;
    DecodeTextAs(encoding, data + mark, size - mark, out);
    return wxString(out);
}

wxString FromValidUtf8(std::string_view text) {
    constexpr size_t kShort = 128;
    if (text.size() <= kShort) {
        wchar_t wide[kShort];
        size_t n = 0;
        for (; n < text.size() && static_cast<unsigned char>(text[n]) < 0x80; ++n) wide[n] = text[n];
        if (n == text.size()) return wxString(wide, n);
    }
    return wxString::FromUTF8(text.data(), text.size());
}

wxString FromUtf8Replacing(const std::string& bytes) {
    std::wstring out;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &out, true);
    return wxString(out);
}
