#include "Common/TextHelpers.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <climits>
#include <string>

namespace {

wxString U(const char* utf8) { return wxString::FromUTF8(utf8); }

}  // namespace

TEST(GetCsvField, Table) {
    const struct {
        wxString text;
        wxUniChar delimiter;
        bool escapes;
        wxString field, rest;
    } cases[] = {
        {"abc,def", ',', false, "abc", "def"},
        {"\"a,b\",c", ',', false, "a,b", "c"},
        {"\"say \"\"hi\"\"\",x", ',', false, "say \"hi\"", "x"},
        {"\"\",x", ',', false, "", "x"},
        {"", ',', false, "", ""},
        {"ab\"c,d\"e,f", ',', false, "abc,de", "f"},  // quotes only group
        {"\"a\"\"", ',', false, "a\"", ""},            // the last quote reopens, the text ends
        {"\"\"\"\"", ',', false, "\"", ""},
        {"a\"\"b", ',', false, "ab", ""},
        {"\"open,\nstill\"", ',', false, "open,\nstill", ""},
        {"last,", ',', false, "last", ""},  // a trailing delimiter goes with the field
        {"\"a\\nb\\\\c\\\"d\\te\\rf\",g", ',', true, "a\nb\\c\"d\te\rf", "g"},
        {"\"a\\nb\",g", ',', false, "a\\nb", "g"},  // no escapes asked
        {"a\\nb,g", ',', true, "a\\nb", "g"},       // escapes only inside quotes
        {"\"ends\\", ',', true, "ends", ""},         // a lone last backslash adds nothing
        {"abc\"def\"ghi", '"', false, "abcdef", "ghi"},
        {"one\ntwo", '\n', false, "one", "two"},
    };
    for (const auto& c : cases) {
        wxString text = c.text;
        EXPECT_EQ(GetCsvField(text, c.delimiter, c.escapes), c.field) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(CsvQuote, Table) {
    const struct {
        wxString text;
        bool escapeNewlines, escapeBackslashes;
        wxString quoted;
    } cases[] = {
        {"", false, false, "\"\""},
        {"say \"hi\"", false, false, "\"say \"\"hi\"\"\""},
        {"a\r\nb\nc\rd", true, false, "\"a\\nb\\nc\rd\""},
        {"a\r\nb", false, false, "\"a\nb\""},
        {"C:\\new", true, false, "\"C:\\new\""},  // unchanged by default
        {"C:\\new\r", true, true, "\"C:\\\\new\\r\""},
        {"\r\r\n\"\n\\", true, true, "\"\\r\\n\"\"\\n\\\\\""},  // a lone CR before a pair
        {"\r\r\n\"\n\\", false, false, "\"\r\n\"\"\n\\\""},
        {"\\\r\n", false, true, "\"\\\\\n\""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CsvQuote(c.text, c.escapeNewlines, c.escapeBackslashes), c.quoted) << c.text;
}

// What CsvQuote writes with backslashes escaped, GetCsvField with escapes reads back
// (CR LF comes back as LF, as the files keep it).
TEST(CsvQuote, RoundTripThroughGetCsvField) {
    const struct {
        wxString text, readBack;
    } cases[] = {
        {"C:\\new", "C:\\new"},
        {"trailing\\", "trailing\\"},
        {"back\\\"quote", "back\\\"quote"},
        {"lone\rCR", "lone\rCR"},
        {"line\nfeed", "line\nfeed"},
        {"cr\r\nlf", "cr\nlf"},
        {"\"quoted\", with commas,", "\"quoted\", with commas,"},
        {"typed \\n literally", "typed \\n literally"},
        {U("caf\xC3\xA9 \\\\ \\t"), U("caf\xC3\xA9 \\\\ \\t")},
        {"", ""},
    };
    for (const auto& c : cases) {
        for (bool escapeNewlines : {true, false}) {
            wxString line = CsvQuote(c.text, escapeNewlines, true) + ",next";
            EXPECT_EQ(GetCsvField(line, ',', true), c.readBack) << c.text;
            EXPECT_EQ(line, "next") << c.text;
        }
    }
    // Without the backslash escape a path loses its backslashes on the way back.
    wxString plain = CsvQuote("C:\\new", true);
    EXPECT_EQ(GetCsvField(plain, ',', true), "C:\new");
}

TEST(TextHelpers, TrimChars) {
    wxString text = "_-a-b_-";
    TrimLeftChars(text, "_-");
    EXPECT_EQ(text, "a-b_-");
    TrimRightChars(text, "-_");
    EXPECT_EQ(text, "a-b");
    TrimLeftChars(text, "");
    EXPECT_EQ(text, "a-b");
    text = "xxx";
    TrimRightChars(text, "x");
    EXPECT_EQ(text, "");
}

TEST(TextHelpers, ReadNumberFields) {
    const struct {
        wxString text;
        int32_t value;
        wxString rest;
    } ints[] = {
        {"12,34", 12, "34"},
        {"12,", 12, ""},
        {"12", 12, ""},
        {" \t-7;next", -7, "next"},
        {"x12,3", 0, "12,3"},  // no number: the first character goes
        {"99999999999,1", INT32_MAX, "1"},
        {"-99999999999,1", INT32_MIN, "1"},
    };
    for (const auto& c : ints) {
        wxString text = c.text;
        EXPECT_EQ(ReadIntField(text), c.value) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
    const struct {
        wxString text;
        double value;
        wxString rest;
    } doubles[] = {
        {"1.2340e-05,x", 1.234e-05, "x"},
        {" 2.5,3.5", 2.5, "3.5"},
        {"-0.125", -0.125, ""},
        {"abc", 0, "bc"},
    };
    for (const auto& c : doubles) {
        wxString text = c.text;
        EXPECT_DOUBLE_EQ(ReadDoubleField(text), c.value) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

// Every field reads to the double the C library's reader gives, to the last bit: the
// plain decimals the files hold and every other form a hand-edited file may have.
TEST(TextHelpers, ReadDoubleFieldRoundsAsTheCLibrary) {
    const struct {
        wxString text;
        double value;
        wxString rest;
    } cases[] = {
        {"2411.01,x", 2411.01, "x"},
        {"45283.67", 45283.67, ""},
        {"0.1,", 0.1, ""},
        {"0.30000000000000004,1", 0.30000000000000004, "1"},
        {"9007199254740993,1", 9007199254740992.0, "1"},  // halfway: to even
        {"123456789012345678901234567890", 123456789012345678901234567890.0, ""},
        {"0.000000000000000000000000000000000000000000000000000000000001", 1e-60, ""},
        {"0012.500,2", 12.5, "2"},
        {"-0.00,1", -0.0, "1"},
        {"1.,2", 1.0, "2"},
        {"+1.5,2", 1.5, "2"},
        {".5,2", 0.5, "2"},
        {"-.5,2", -0.5, "2"},
        {"1e3,2", 1000.0, "2"},
        {"1.5 ,2", 1.5, ",2"},
        {"1.2.3", 1.2, "3"},
        {"--1,2", 0.0, "-1,2"},
        {"-,2", 0.0, ",2"},
        {",2", 0.0, "2"},
    };
    for (const auto& c : cases) {
        wxString text = c.text;
        const double value = ReadDoubleField(text);
        EXPECT_EQ(value, c.value) << c.text;
        EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c.text;
        EXPECT_EQ(text, c.rest) << c.text;
    }
}

TEST(TextHelpers, ReadDoubleFieldIgnoresTheProcessLocale) {
    CommaLocale locale;
    ASSERT_TRUE(locale.Active()) << "de_DE.UTF-8 missing: run scripts/setup";
    wxString text = "1.5,2";
    EXPECT_EQ(ReadDoubleField(text), 1.5);
    EXPECT_EQ(text, "2");
}

TEST(TextHelpers, DropFirstCsvFields) {
    wxString five = "a,\"b,c\",d,e,f";
    DropFirstCsvFields(five);
    EXPECT_EQ(five, "");
    wxString fourteen = "1,2,3,4,5,6,7,\"8,8\",9,10,11,12,thirteen,14";
    DropFirstCsvFields(fourteen);
    EXPECT_EQ(fourteen, "thirteen,14");
}

TEST(TextHelpers, EscapeAmpersandsAndMarkup) {
    const struct {
        wxString text, ampersands, markup;
    } cases[] = {
        {"Smith & Sons", "Smith &amp; Sons", "Smith &amp; Sons"},
        {"Smith &amp; Sons", "Smith &amp; Sons", "Smith &amp; Sons"},
        {"a&&b", "a&amp;&amp;b", "a&amp;&amp;b"},
        {"&lt;", "&amp;lt;", "&amp;lt;"},
        {"<b>1 > 0</b>", "<b>1 > 0</b>", "&lt;b&gt;1 &gt; 0&lt;/b&gt;"},
        // Control characters cannot appear in markup at all; line breaks and tabs stay.
        {wxString("a\x01" "b\x1f\tc\nd"), wxString("a\x01" "b\x1f\tc\nd"), "ab\tc\nd"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EscapeAmpersands(c.text), c.ampersands) << c.text;
        EXPECT_EQ(EscapeMarkup(c.text), c.markup) << c.text;
    }
}

TEST(TextHelpers, FilterDigits) {
    EXPECT_EQ(FilterDigits("+61 (2) 9-876.5", false, false), "61298765");
    EXPECT_EQ(FilterDigits("+61 (2) 9-876.5", true, false), "+6129-8765");
    EXPECT_EQ(FilterDigits("+61 (2) 9-876.5", true, true), "+6129-876.5");
    EXPECT_EQ(FilterDigits("abc", true, true), "");
}

TEST(TextHelpers, CleanFileName) {
    const struct {
        wxString name, clean;
    } cases[] = {
        {" Smith & Co: a/b ", "Smith_&_Co-_a-b"},
        {"/\\:*?\"<>|", ""},
        {U("Caf\xC3\xA9"), "Caf"},          // the accent became "_", then trimmed
        {U("\xC3\xA9t\xC3\xA9"), "t"},
        {"tab\there\x7f", "tabhere"},       // control characters dropped
        {"Invoice#12", "Invoice#12"},
        {"..", ""},                          // would name the parent folder
        {".", ""},
        {" .. ", ""},                         // "_.._" trimmed to "..", then refused
        {" . . ", "._."},
        {"...", ""},
        {"a..b", "a..b"},
        {"-_-", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(CleanFileName(c.name), c.clean) << c.name;

    EXPECT_EQ(CleanFileName(wxString('x', 250)), wxString('x', 200));
    // The cut comes after the trimming, so a cut name may end in "-".
    EXPECT_EQ(CleanFileName(wxString('x', 199) + "-yyy"), wxString('x', 199) + "-");
}

TEST(TextHelpers, SplitLines) {
    const wxArrayString lines = SplitLines("a\n\nb\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "a");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "b");

    const wxArrayString quoted = SplitLines("x\r\n\"two\nlines\"\ny");
    ASSERT_EQ(quoted.size(), 3u);
    EXPECT_EQ(quoted[0], "x\r");
    EXPECT_EQ(quoted[1], "two\nlines");
    EXPECT_EQ(quoted[2], "y");
    EXPECT_TRUE(SplitLines("").empty());
}

// Where SplitLines would group quoted text, the line splitter keeps every quote and
// breaks at every line feed.
TEST(TextHelpers, SplitAtLineFeeds) {
    const wxArrayString lines = SplitAtLineFeeds("its customer (Ridgeway \"Cafe) is gone\n\nnext \"line\"\r\nlast\n");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "its customer (Ridgeway \"Cafe) is gone");
    EXPECT_EQ(lines[1], "");
    EXPECT_EQ(lines[2], "next \"line\"\r");
    EXPECT_EQ(lines[3], "last");
    EXPECT_EQ(SplitAtLineFeeds("no end").size(), 1u);
    EXPECT_TRUE(SplitAtLineFeeds("").empty());
}

TEST(TextHelpers, DecodeText) {
    const struct {
        std::string bytes;
        wxString text;
    } cases[] = {
        {"caf\xC3\xA9", U("caf\xC3\xA9")},
        {"\xEF\xBB\xBF" "caf\xC3\xA9", U("caf\xC3\xA9")},
        {std::string("\xFF\xFE" "a\0\xE9\0", 6), U("a\xC3\xA9")},
        {std::string("\xFE\xFF" "\xD8\x3D\xDE\x00" "\xDC\x00" "x", 9), U("\xF0\x9F\x98\x80\xEF\xBF\xBD\xEF\xBF\xBD")},
        {std::string("\xFF\xFE\0\0" "A\0\0\0", 8), "A"},
        {"caf\xE9 \x80 \x93x\x94", U("caf\xC3\xA9 \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D")},  // Windows-1252
        // The five bytes Windows-1252 leaves undefined are the C1 controls of that value.
        {"a\x81" "b\x8D\x8F\x90\x9D", U("a\xC2\x81" "b\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D")},
        {"\x8A\x9F\xFF", U("\xC5\xA0\xC5\xB8\xC3\xBF")},
        // One invalid byte makes the whole text Windows-1252 ...
        {"caf\xC3\xA9\x81", U("caf\xC3\x83\xC2\xA9\xC2\x81")},
        {"\xED\xA0\x80", U("\xC3\xAD\xC2\xA0\xE2\x82\xAC")},  // an encoded surrogate is not UTF-8
        {"\xC0\xAF", U("\xC3\x80\xC2\xAF")},                     // nor is an overlong form
        // ... but after a UTF-8 mark the text stays UTF-8, each bad sequence one U+FFFD.
        {"\xEF\xBB\xBF" "caf\xC3\xA9\x81\xC3\xA9", U("caf\xC3\xA9\xEF\xBF\xBD\xC3\xA9")},
        {"\xEF\xBB\xBF" "\xE2\x82x\xF0\x9F\x98", U("\xEF\xBF\xBDx\xEF\xBF\xBD")},
        {"\xEF\xBB\xBF", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeText(c.bytes.data(), c.bytes.size()), c.text) << c.bytes;

    // No byte on its own decodes to nothing.
    for (int b = 0; b < 256; ++b) {
        const char byte = static_cast<char>(b);
        EXPECT_EQ(DecodeText(&byte, 1).length(), 1u) << b;
    }
    EXPECT_EQ(FromUtf8Replacing("bad \xFF here"), U("bad \xEF\xBF\xBD here"));
}
