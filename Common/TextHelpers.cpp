#include "Common/TextHelpers.h"

#include <wx/filename.h>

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

// After a number was read from the front of text (consumed characters), drop the
// separator after it, or everything when less than two characters remain.
void DropNumberAndSeparator(wxString& text, size_t consumed) {
    if (text.length() - consumed < 2)
        text.clear();
    else
        text.erase(0, consumed + 1);
}

}  // namespace

wxString GetCsvField(wxString& text, wxUniChar delimiter, bool escapes) {
    wxString field;
    bool inside = false;
    wxUniChar previous = ' ';
    const size_t n = text.length();
    size_t i = 0;
    while (i < n) {
        const wxUniChar c = text[i++];
        if (c == '"') {
            const bool wasInside = inside;
            inside = !inside;
            if (!wasInside && previous == '"') field += '"';
            previous = '"';
            if (delimiter == '"' && wasInside) break;
        } else if (escapes && inside && c == '\\') {
            if (i >= n) break;  // a lone backslash at the very end adds nothing
            const wxUniChar e = text[i++];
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
            break;
        } else {
            field += c;
            previous = c;
        }
    }
    text.erase(0, i);
    return field;
}

wxString CsvQuote(wxString text, bool escapeNewlines, bool escapeBackslashes) {
    text.Replace("\r\n", "\n");
    if (escapeBackslashes) {
        text.Replace("\\", "\\\\");
        text.Replace("\r", "\\r");
    }
    if (escapeNewlines) text.Replace("\n", "\\n");
    text.Replace("\"", "\"\"");
    return "\"" + text + "\"";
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
    TrimLeftChars(text, " \t");
    const wchar_t* start = text.wc_str();
    wchar_t* end = nullptr;
    errno = 0;
    long long v = std::wcstoll(start, &end, 10);
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    DropNumberAndSeparator(text, static_cast<size_t>(end - start));
    return static_cast<int32_t>(v);
}

double ReadDoubleField(wxString& text) {
    TrimLeftChars(text, " \t");
    const wchar_t* start = text.wc_str();
    wchar_t* end = nullptr;
    // Files always use a point, whatever locale the dialogs have set.
    const double v = wcstod_l(start, &end, CLocale());
    DropNumberAndSeparator(text, static_cast<size_t>(end - start));
    return v;
}

void DropFirstCsvFields(wxString& text) {
    for (int taken = 0; !text.empty() && taken < 12; ++taken) GetCsvField(text, ',', false);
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

// UTF-8 into out. Strict (replace false): false at the first invalid sequence. With
// replace, each maximal invalid subpart becomes one U+FFFD, as the WHATWG decoder
// does, and the bytes after it are read again as UTF-8.
bool DecodeUtf8(const unsigned char* p, size_t n, std::wstring& out, bool replace) {
    out.clear();
    out.reserve(n);
    size_t i = 0;
    while (i < n) {
        const unsigned b = p[i];
        if (b < 0x80) {
            out.push_back(static_cast<wchar_t>(b));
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
            out.push_back(kReplacement);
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
            out.push_back(kReplacement);
        } else {
            out.push_back(static_cast<wchar_t>(cp));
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

wxString DecodeText(const char* data, size_t size) {
    const auto* p = reinterpret_cast<const unsigned char*>(data);
    std::wstring out;
    if (StartsWith(p, size, "\xEF\xBB\xBF", 3))
        DecodeUtf8(p + 3, size - 3, out, true);
    else if (StartsWith(p, size, "\xFF\xFE\0\0", 4))
        DecodeUtf32(p + 4, size - 4, false, out);
    else if (StartsWith(p, size, "\0\0\xFE\xFF", 4))
        DecodeUtf32(p + 4, size - 4, true, out);
    else if (StartsWith(p, size, "\xFF\xFE", 2))
        DecodeUtf16(p + 2, size - 2, false, out);
    else if (StartsWith(p, size, "\xFE\xFF", 2))
        DecodeUtf16(p + 2, size - 2, true, out);
    else if (!DecodeUtf8(p, size, out, false))
        DecodeCp1252(p, size, out);
    return wxString(out);
}

wxString FromUtf8Replacing(const std::string& bytes) {
    std::wstring out;
    DecodeUtf8(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out, true);
    return wxString(out);
}
