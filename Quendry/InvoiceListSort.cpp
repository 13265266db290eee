#include "Quendry/InvoiceListSort.h"

#include "Common/TextHelpers.h"

#include <wx/wxcrt.h>

#include <algorithm>
#include <string>
#include <utility>

namespace {

// Keys are compared as UTF-8 bytes, so the order does not depend on the C library's
// locale (which would turn every non-ASCII name into an empty string).
std::string Utf8Key(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// The bytes of text (lowered as wxString::Lower does, when lower is set) if every
// character stays ASCII, the usual case; false otherwise, for the general way.
bool AsciiBytes(const wxString& text, bool lower, std::string& key) {
    key.clear();
    key.reserve(text.length());
    for (const wxUniChar c : text) {
        const wxUniChar v = lower ? wxTolower(c) : c;
        if (c.GetValue() >= 0x80 || v.GetValue() >= 0x80) return false;
        key += static_cast<char>(v.GetValue());
    }
    return true;
}

// Utf8Key(text), or Utf8Key(text.Lower()) when lower is set, without the passing
// strings when it can.
std::string TextKey(const wxString& text, bool lower) {
    std::string key;
    if (!AsciiBytes(text, lower, key)) key = Utf8Key(lower ? text.Lower() : text);
    return key;
}

const wxString& RowString(const std::vector<wxArrayString>& rows, size_t dataIndex, size_t column) {
    static const wxString empty;
    const wxArrayString& row = rows[dataIndex];
    return column < row.size() ? row[column] : empty;
}

// Utf8Key(InvoiceListNumberKey(number)) without the passing strings.
std::string NumberSortKey(const std::vector<wxArrayString>& rows, size_t i) {
    const wxString& number = RowString(rows, i, 2);
    std::string key;
    if (!AsciiBytes(number, true, key)) return Utf8Key(InvoiceListNumberKey(number));
    size_t cut = key.size();
    while (cut > 0 && static_cast<unsigned char>(key[cut - 1]) > 0x39) --cut;
    if (cut > 0) key.resize(cut);
    if (key.size() < 21) key.insert(0, 21 - key.size(), ' ');
    return key;
}

// The comparisons give the same answers as comparing the rows' keys afresh, so
// std::sort walks the same steps and ties come out as they always did.
template <typename Key>
void SortByKeys(std::vector<int>& indexMap, const std::vector<Key>& keys, bool ascending) {
    if (ascending) {
        std::sort(indexMap.begin(), indexMap.end(), [&keys](int a, int b) { return keys[a] < keys[b]; });
    } else {
        std::sort(indexMap.begin(), indexMap.end(), [&keys](int a, int b) { return keys[b] < keys[a]; });
    }
}

template <typename Key, typename Make>
void SortBy(const std::vector<wxArrayString>& rows, std::vector<int>& indexMap, bool ascending, Make make) {
    std::vector<Key> keys;
    keys.reserve(rows.size());
    for (size_t i = 0; i < rows.size(); ++i) keys.push_back(make(i));
    SortByKeys(indexMap, keys, ascending);
}

}  // namespace

wxString InvoiceListNumberKey(const wxString& number) {
    wxString key = number.Lower();
    wxString cut = key;
    while (!cut.empty() && cut.Last().GetValue() > 0x39) cut.RemoveLast();
    if (!cut.empty()) key = cut;
    if (key.length() < 21) key.Pad(21 - key.length(), ' ', false);
    return key;
}

void SortInvoiceRows(const std::vector<wxArrayString>& rows, int sortKey, std::vector<int>& indexMap) {
    const int n = static_cast<int>(rows.size());
    const int magnitude = sortKey < 0 ? -sortKey : sortKey;
    const bool ascending = sortKey > 0;
    switch (magnitude) {
        case 2:
        case 5: {
            // The date, then the number when the dates are equal.
            const size_t column = magnitude == 2 ? 9 : 10;
            SortBy<std::pair<std::string, std::string>>(rows, indexMap, ascending, [&](size_t i) {
                return std::make_pair(TextKey(RowString(rows, i, column), false), NumberSortKey(rows, i));
            });
            break;
        }
        case 3:
            SortBy<std::string>(rows, indexMap, ascending, [&](size_t i) { return NumberSortKey(rows, i); });
            break;
        case 4:
            SortBy<std::string>(rows, indexMap, ascending,
                                [&](size_t i) { return TextKey(RowString(rows, i, 3), true); });
            break;
        case 6: case 7: case 8: case 9: {
            const size_t column = static_cast<size_t>(magnitude - 1);
            // FilterDigits(text, true, true) read by ReadDoubleField, in one reused buffer.
            std::wstring digits;
            SortBy<double>(rows, indexMap, ascending, [&](size_t i) {
                digits.clear();
                for (const wxUniChar c : RowString(rows, i, column)) {
                    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') digits += static_cast<wchar_t>(c.GetValue());
                }
                CsvCursor row{digits.data(), digits.data() + digits.size()};
                return ReadDoubleField(row);
            });
            break;
        }
        default:
            indexMap.resize(n);
            for (int i = 0; i < n; ++i) indexMap[i] = sortKey == -1 ? n - 1 - i : i;
            break;
    }
}
