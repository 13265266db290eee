#include "Quendry/InvoiceListSort.h"

#include "Common/TextHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdlib>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// The list's order as the comparators define it, each key computed afresh in every
// comparison: the sort's own keys must give the same answers, so the same sort of the
// same starting map must end in the same map, ties included.
std::vector<int> ReferenceOrder(const std::vector<wxArrayString>& rows, int key, std::vector<int> map) {
    auto cell = [&](int i, size_t column) {
        return column < rows[i].size() ? rows[i][column] : wxString();
    };
    auto bytes = [](const wxString& text) {
        const wxScopedCharBuffer utf8 = text.utf8_str();
        return std::string(utf8.data(), utf8.length());
    };
    auto number = [&](int i) { return bytes(InvoiceListNumberKey(cell(i, 2))); };
    const int magnitude = std::abs(key);
    auto less = [&](int a, int b) {
        switch (magnitude) {
            case 2:
            case 5: {
                const size_t column = magnitude == 2 ? 9 : 10;
                return std::make_pair(bytes(cell(a, column)), number(a)) <
                       std::make_pair(bytes(cell(b, column)), number(b));
            }
            case 3:
                return number(a) < number(b);
            case 4:
                return bytes(cell(a, 3).Lower()) < bytes(cell(b, 3).Lower());
            default: {
                wxString x = FilterDigits(cell(a, static_cast<size_t>(magnitude - 1)), true, true);
                wxString y = FilterDigits(cell(b, static_cast<size_t>(magnitude - 1)), true, true);
                return ReadDoubleField(x) < ReadDoubleField(y);
            }
        }
    };
    if (key > 0) {
        std::sort(map.begin(), map.end(), less);
    } else {
        std::sort(map.begin(), map.end(), [&](int a, int b) { return less(b, a); });
    }
    return map;
}

wxArrayString Row(const wxString& number, const wxString& customer, const wxString& date, const wxString& amount) {
    wxArrayString row;
    for (const wxString& cell : {wxString("*"), date, number, customer, wxString(), amount, amount, amount,
                                 amount, date, date})
        row.Add(cell);
    return row;
}

const int kSortKeys[] = {2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 9, -9};

void ExpectReferenceOrder(const std::vector<wxArrayString>& rows, const std::vector<int>& start) {
    for (const int key : kSortKeys) {
        std::vector<int> map = start;
        SortInvoiceRows(rows, key, map);
        EXPECT_EQ(map, ReferenceOrder(rows, key, start)) << "key " << key;
    }
}

// Puts a UTF-8 character type in place, so that non-ASCII letters have a lower case.
class Utf8Ctype {
public:
    Utf8Ctype() : saved_(std::setlocale(LC_CTYPE, nullptr)) { std::setlocale(LC_CTYPE, "en_AU.UTF-8"); }
    ~Utf8Ctype() { std::setlocale(LC_CTYPE, saved_.c_str()); }

private:
    std::string saved_;
};

TEST(InvoiceListSortTest, KeysKeepTheDefinedOrder) {
    const Utf8Ctype ctype;
    auto u = [](const char* utf8) { return wxString::FromUTF8(utf8); };
    // Each column holds the cases its key has to get right; rows are listed so that a key
    // that differed by a hair (a rounding, a zero byte, a dropped tail) changes the map.
    const std::vector<wxString> numbers = {
        "INV-9", "inv-12", "100A", "ABC", "12/3", "99", "", "-", "7 ", "7",
        // Longer than the padding, alike for the first 24 bytes, prefixes of each other.
        "1234567890123456789012x", "123456789012345678901234", "1234567890123456789012345",
        "123456789012345678901234-5", "123456789012345678901234-4", wxString(L"1234567890123456789012\0", 23),
        "1234567890123456789012", u("Nº5"), u("inv-7é"), u("ÄB7"), u("äb7"), u("İNV3"), "INV3"};
    const std::vector<wxString> customers = {
        "zoe", u("Zoë"), "ZOE", u("Ángel"), "adam", "", "Harbour Joinery Pty Ltd Sydney",
        "Harbour Joinery Pty Ltd Sydney North", "harbour joinery pty ltd sydney", "Northside Electrical 112",
        "Northside Electrical 12", u("ñandú"), "Bob", "bob ", wxString(L"bob\0", 4), "Bob"};
    const std::vector<wxString> dates = {"2024-02-01", "", "2024-01-15", "2024-02-01", "2024-02-01T10:00:00",
                                         "2024-02-01T09:00:00", "2024-02-01x", "2024-02-01", u("2024-02-01é")};
    const std::vector<wxString> amounts = {
        "1,234.50", "-1,234.50", "-20.00", "0.00", "-0.00", "", "abc", "--5", "+-5", "1-2", "1.2.3", ".5", "-.5",
        ".", "-", "+7", "1.15", "1.1499999999999999", "0.1", "0.10000000000000001", "12345678901234567890123", "2000000000000000000",
        "9860317781472932", "9860317781472932.59",
        "9007199254740993", "9007199254740992", "9007199254740992.5", "0.0000000000000000000000001",
        "0.000000000000000000000001", "1e5", "15", u("１２"), u("€ 12.50"), "12,50", "1.234,50",
        "123456789012345678901234567890123456789012345678901234567890.12345", "-0.5", "-0.50"};

    std::vector<wxArrayString> rows;
    const size_t n = std::max({numbers.size(), customers.size(), dates.size(), amounts.size()});
    for (size_t i = 0; i < n; ++i)
        rows.push_back(Row(numbers[i % numbers.size()], customers[i % customers.size()], dates[i % dates.size()],
                           amounts[i % amounts.size()]));
    // Rows are built with every column; one that is not counts its missing cells as empty.
    rows.push_back(wxArrayString());
    rows.back().Add("*");
    rows.back().Add("");
    rows.back().Add("5");

    std::vector<int> natural(rows.size());
    std::iota(natural.begin(), natural.end(), 0);
    ExpectReferenceOrder(rows, natural);
    // A sort starts from the map the previous one left.
    std::vector<int> reversed(natural.rbegin(), natural.rend());
    ExpectReferenceOrder(rows, reversed);
}

TEST(InvoiceListSortTest, RandomTextsKeepTheDefinedOrder) {
    const Utf8Ctype ctype;
    // Few characters and short lengths, so that keys often share long beginnings, are
    // equal, or are prefixes of one another, around the lengths where keys are padded
    // and packed.
    const wxString alphabet = wxString::FromUTF8("0019aAzZ -.,/+ä") + wxString(L"\0", 1);
    std::mt19937 random(7);
    auto text = [&] {
        wxString out;
        const int length = std::uniform_int_distribution<int>(0, 30)(random);
        const bool shared = random() % 2;
        if (shared) out = "2024-02-01 Harbour ";
        for (int i = 0; i < length; ++i)
            out += alphabet[std::uniform_int_distribution<size_t>(0, alphabet.length() - 1)(random)];
        return out;
    };
    std::vector<wxArrayString> rows;
    for (int i = 0; i < 3000; ++i) rows.push_back(Row(text(), text(), text(), text()));
    std::vector<int> start(rows.size());
    std::iota(start.begin(), start.end(), 0);
    std::shuffle(start.begin(), start.end(), random);
    ExpectReferenceOrder(rows, start);
}

TEST(InvoiceListSortTest, OwnOrderKeys) {
    std::vector<wxArrayString> rows(4, Row("1", "a", "", ""));
    const struct {
        int key;
        std::vector<int> map;
    } cases[] = {{1, {0, 1, 2, 3}}, {-1, {3, 2, 1, 0}}, {10, {0, 1, 2, 3}}, {-12, {0, 1, 2, 3}}};
    for (const auto& c : cases) {
        std::vector<int> map = {2, 0, 3, 1};
        SortInvoiceRows(rows, c.key, map);
        EXPECT_EQ(map, c.map) << "key " << c.key;
    }
    std::vector<int> none;
    SortInvoiceRows({}, 3, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
