#include "Quendry/InvoiceListSort.h"

#include "Common/TextHelpers.h"

#include <wx/wxcrt.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

namespace {

const wxString& RowString(const std::vector<wxArrayString>& rows, size_t dataIndex, size_t column) {
    static const wxString empty;
    const wxArrayString& row = rows[dataIndex];
    return column < row.size() ? row[column] : empty;
}

// Keys are compared as UTF-8 bytes, so the order does not depend on the C library's
// locale (which would turn every non-ASCII name into an empty string).
void AppendUtf8(const wxString& text, std::string& bytes) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    bytes.append(utf8.data(), utf8.length());
}

// wxTolower of each ASCII character, taken once per sort: it follows the C library's
// locale, which cannot change during one sort but may between two.
class AsciiLower {
public:
    AsciiLower() {
        for (wxUint32 c = 0; c < 0x80; ++c) lower_[c] = wxTolower(wxUniChar(c)).GetValue();
    }
    // False when c or its lower case is not ASCII.
    bool Lower(wchar_t c, char& out) const {
        const wxUint32 v = static_cast<wxUint32>(c);
        if (v >= 0x80 || lower_[v] >= 0x80) return false;
        out = static_cast<char>(lower_[v]);
        return true;
    }

private:
    wxUint32 lower_[0x80];
};

// The bytes of text (lowered as wxString::Lower does, when lower is given) appended to
// bytes if every character stays ASCII, the usual case; false otherwise, with bytes as
// they were.
bool AppendAscii(const wxString& text, const AsciiLower* lower, std::string& bytes) {
    const size_t start = bytes.size();
    const wchar_t* p = text.wc_str();
    const size_t n = text.length();
    bytes.resize(start + n);
    char* out = &bytes[start];
    for (size_t i = 0; i < n; ++i) {
        const wchar_t c = p[i];
        if (lower) {
            if (!lower->Lower(c, out[i])) {
                bytes.resize(start);
                return false;
            }
        } else {
            if (static_cast<wxUint32>(c) >= 0x80) {
                bytes.resize(start);
                return false;
            }
            out[i] = static_cast<char>(c);
        }
    }
    return true;
}

// The UTF-8 bytes of text, lowered when lower is given.
void AppendTextKey(const wxString& text, const AsciiLower* lower, std::string& bytes) {
    if (!AppendAscii(text, lower, bytes)) AppendUtf8(lower ? text.Lower() : text, bytes);
}

// The bytes of InvoiceListNumberKey(number) in UTF-8.
void AppendNumberKey(const wxString& number, const AsciiLower& lower, std::string& bytes) {
    const size_t start = bytes.size();
    if (!AppendAscii(number, &lower, bytes)) {
        AppendUtf8(InvoiceListNumberKey(number), bytes);
        return;
    }
    size_t cut = bytes.size();
    while (cut > start && static_cast<unsigned char>(bytes[cut - 1]) > 0x39) --cut;
    if (cut > start) bytes.resize(cut);
    const size_t length = bytes.size() - start;
    if (length < 21) bytes.insert(start, 21 - length, ' ');
}

// A byte string key whose first Words * 8 bytes are held as big-endian words (zeros past
// its end), so that nearly every comparison is decided by a few integer compares; the
// whole key stays in an arena for the rest.
template <size_t Words>
struct PackedKey {
    uint64_t head[Words];
    uint32_t offset;
    uint32_t length;
};

uint64_t BigEndianWord(const unsigned char* p) {
    uint64_t w = 0;
    for (int i = 0; i < 8; ++i) w = (w << 8) | p[i];
    return w;
}

// Compares as the bytes of the two keys compare (unsigned, a prefix first). Equal heads
// mean equal bytes up to the shorter length when that is within the head (the other
// key holds zeros up to the head's end, as the padding does), so the length decides.
template <size_t Words>
int Compare(const PackedKey<Words>& a, const PackedKey<Words>& b, const char* arena) {
    for (size_t i = 0; i < Words; ++i) {
        if (a.head[i] != b.head[i]) return a.head[i] < b.head[i] ? -1 : 1;
    }
    constexpr uint32_t headBytes = Words * 8;
    if (a.length > headBytes && b.length > headBytes) {
        const int c = std::memcmp(arena + a.offset + headBytes, arena + b.offset + headBytes,
                                  std::min(a.length, b.length) - headBytes);
        if (c != 0) return c;
    }
    return a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
}

// Packs the key that has just been appended to the arena, from start to its end; a
// key that fits the head is taken back off it.
template <size_t Words>
PackedKey<Words> Pack(std::string& arena, size_t start) {
    PackedKey<Words> key;
    key.offset = static_cast<uint32_t>(start);
    key.length = static_cast<uint32_t>(arena.size() - start);
    unsigned char head[Words * 8] = {};
    std::memcpy(head, arena.data() + start, std::min<size_t>(key.length, sizeof head));
    for (size_t i = 0; i < Words; ++i) key.head[i] = BigEndianWord(head + 8 * i);
    if (key.length <= sizeof head) arena.resize(start);
    return key;
}

// The date keys fit two words; numbers are 21 bytes and customer names a little
// longer.
using DateKey = PackedKey<2>;
using TextKey = PackedKey<3>;

struct DateNumberKey {
    DateKey date;
    TextKey number;
};

// FilterDigits(text, true, true) read by ReadDoubleField, without either: the filtered
// text is only digits, signs and points, so the number reader takes an optional sign
// then digits with at most one point. Up to 16 digits and 22 decimals whose value
// needs no more than 53 bits, the quotient of two exact doubles is the correctly
// rounded value that the reader gives; anything else goes through the reader itself.
double AmountKey(const wxString& text, std::wstring& digits) {
    const wchar_t* p = text.wc_str();
    const wchar_t* const end = p + text.length();
    auto kept = [](wchar_t c) { return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; };
    auto next = [&] {
        while (p < end && !kept(*p)) ++p;
        return p < end ? *p : wchar_t(0);
    };
    bool negative = false;
    wchar_t c = next();
    if (c == '+' || c == '-') {
        negative = c == '-';
        ++p;
        c = next();
    }
    uint64_t mantissa = 0;
    int significant = 0, decimals = 0, seen = 0;
    bool point = false;
    for (;; ++p, c = next()) {
        if (c >= '0' && c <= '9') {
            ++seen;
            if (point) ++decimals;
            if (mantissa == 0 && c == '0') continue;
            if (++significant > 16) break;  // past what 53 bits hold
            mantissa = mantissa * 10 + static_cast<uint64_t>(c - '0');
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                    1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (significant <= 16 && decimals <= 22 && mantissa <= (uint64_t(1) << 53)) {
        if (seen == 0) return 0;  // no number at all
        const double value = static_cast<double>(mantissa) / powers[decimals];
        return negative ? -value : value;
    }
    digits.clear();
    for (const wchar_t* q = text.wc_str(); q < end; ++q) {
        if (kept(*q)) digits += *q;
    }
    CsvCursor row{digits.data(), digits.data() + digits.size()};
    return ReadDoubleField(row);
}

// The rows' cells lie apart on the heap, so building the keys waits on memory more
// than it computes: each cell's string is fetched a few rows ahead, and its characters
// once the string is there.
class CellPrefetch {
public:
    CellPrefetch(const std::vector<wxArrayString>& rows, const std::vector<int>& order,
                 std::initializer_list<size_t> columns)
        : rows_(rows), order_(order), columns_(columns) {}

    // Called before the key of order[position] is built.
    void Ahead(size_t position) const {
        if (position + 2 * kDistance < order_.size()) {
            const wxArrayString& row = rows_[static_cast<size_t>(order_[position + 2 * kDistance])];
            for (const size_t column : columns_) {
                if (column < row.size()) __builtin_prefetch(&row[column]);
            }
        }
        if (position + kDistance < order_.size()) {
            const wxArrayString& row = rows_[static_cast<size_t>(order_[position + kDistance])];
            for (const size_t column : columns_) {
                if (column < row.size()) __builtin_prefetch(row[column].wc_str());
            }
        }
    }

private:
    static constexpr size_t kDistance = 8;
    const std::vector<wxArrayString>& rows_;
    const std::vector<int>& order_;
    std::initializer_list<size_t> columns_;
};

// Sorts indexMap by the rows' keys with less(keyA, keyB), the keys made from the given
// columns. Each position is sorted with its key beside it, which std::sort moves with
// it: the comparisons give the same answers as comparing the rows' keys afresh, so
// std::sort walks the same steps and ties come out as they always did.
template <typename Key, typename Make, typename Less>
void SortByKeys(const std::vector<wxArrayString>& rows, std::initializer_list<size_t> columns,
                std::vector<int>& indexMap, bool ascending, Make make, Less less) {
    struct Entry {
        Key key;
        int index;
    };
    std::vector<Entry> entries;
    entries.reserve(indexMap.size());
    const CellPrefetch prefetch(rows, indexMap, columns);
    for (size_t p = 0; p < indexMap.size(); ++p) {
        prefetch.Ahead(p);
        const int i = indexMap[p];
        entries.push_back({make(static_cast<size_t>(i)), i});
    }
    if (ascending) {
        std::sort(entries.begin(), entries.end(), [&less](const Entry& a, const Entry& b) { return less(a.key, b.key); });
    } else {
        std::sort(entries.begin(), entries.end(), [&less](const Entry& a, const Entry& b) { return less(b.key, a.key); });
    }
    for (size_t i = 0; i < entries.size(); ++i) indexMap[i] = entries[i].index;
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
    // The bytes of the keys that outgrow their heads.
    std::string arena;
    const AsciiLower lower;
    auto textKey = [&](const wxString& text, const AsciiLower* lowered) {
        const size_t start = arena.size();
        AppendTextKey(text, lowered, arena);
        return Pack<3>(arena, start);
    };
    auto numberKey = [&](size_t i) {
        const size_t start = arena.size();
        AppendNumberKey(RowString(rows, i, 2), lower, arena);
        return Pack<3>(arena, start);
    };
    switch (magnitude) {
        case 2:
        case 5: {
            // The date, then the number when the dates are equal.
            const size_t column = magnitude == 2 ? 9 : 10;
            SortByKeys<DateNumberKey>(
                rows, {column, 2}, indexMap, ascending,
                [&](size_t i) {
                    const size_t start = arena.size();
                    AppendTextKey(RowString(rows, i, column), nullptr, arena);
                    const DateKey date = Pack<2>(arena, start);
                    return DateNumberKey{date, numberKey(i)};
                },
                [&arena](const DateNumberKey& a, const DateNumberKey& b) {
                    const int c = Compare(a.date, b.date, arena.data());
                    return c != 0 ? c < 0 : Compare(a.number, b.number, arena.data()) < 0;
                });
            break;
        }
        case 3:
            SortByKeys<TextKey>(rows, {2}, indexMap, ascending, numberKey, [&arena](const TextKey& a, const TextKey& b) {
                return Compare(a, b, arena.data()) < 0;
            });
            break;
        case 4:
            SortByKeys<TextKey>(
                rows, {3}, indexMap, ascending, [&](size_t i) { return textKey(RowString(rows, i, 3), &lower); },
                [&arena](const TextKey& a, const TextKey& b) { return Compare(a, b, arena.data()) < 0; });
            break;
        case 6: case 7: case 8: case 9: {
            const size_t column = static_cast<size_t>(magnitude - 1);
            std::wstring digits;
            SortByKeys<double>(
                rows, {column}, indexMap, ascending, [&](size_t i) { return AmountKey(RowString(rows, i, column), digits); },
                [](double a, double b) { return a < b; });
            break;
        }
        default:
            indexMap.resize(n);
            for (int i = 0; i < n; ++i) indexMap[i] = sortKey == -1 ? n - 1 - i : i;
            break;
    }
}
