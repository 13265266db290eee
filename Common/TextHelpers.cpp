#include "Common/TextHelpers.h"

#include <wx/convauto.h>
#include <wx/filename.h>

#include <cerrno>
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
    wxString out = EscapeAmpersands(text);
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

wxString DecodeText(const char* data, size_t size) {
    if (size == 0) return wxString();
    wxConvAuto conv(wxFONTENCODING_CP1252);
    return wxString(data, conv, size);
}
