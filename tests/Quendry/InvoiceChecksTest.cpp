/*
 * Checks CheckServiceLengths against the service's length limits. Each case builds an
 * InvoiceRecord from text lengths. The refusal it returns must name the field, the zero-based line
 * index and, where the case gives one, the exact message. The cases also fix the order of the
 * checks: the number first, then the message, then the descriptions in line order. A last test
 * shows that lengths count characters, not UTF-8 bytes.
 */
#include "Quendry/InvoiceChecks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Builds a text of n ASCII characters, so its length in characters and in bytes agree; n of 0
// gives the empty text.
wxString Chars(size_t n) { return wxString(std::string(n, 'x')); }

}  // namespace

// The longest number, message and description the online service keeps pass; one
// character more is refused with the field, the line and the message to show.
TEST(ServiceLengths, RefuseTheFirstTextTheServiceWouldNotKeep) {
    // One row of the table: the lengths to fill in, then the field, the line index (-1 where no
    // line is named) and the message the refusal must carry.
    struct Case {
        const char* what;
        size_t number;
        size_t message;
        std::vector<size_t> descriptions;
        LengthRefusal::Field field;
        int line;
        const char* text;  // null: not looked at
    };
    const Case cases[] = {
        {"all at their limits", 21, 1000, {4000, 0, 4000}, LengthRefusal::None, -1, ""},
        {"number", 22, 0, {}, LengthRefusal::Number, -1,
         "Invalid Invoice:\n\nThe Invoice Number can have at most 21 characters.\nPlease shorten it before saving."},
        {"message", 21, 1001, {}, LengthRefusal::Message, -1,
         "Invalid Invoice:\n\nThe message can have at most 1000 characters.\nPlease shorten it before saving."},
        {"the first long description", 4, 0, {10, 4001, 5000}, LengthRefusal::Description, 1,
         "Invalid Invoice:\n\nThe description of line 2 can have at most 4000 characters.\n"
         "Please shorten it before saving."},
        {"the number comes first", 30, 2000, {5000}, LengthRefusal::Number, -1, nullptr},
        {"then the message", 3, 2000, {5000}, LengthRefusal::Message, -1, nullptr},
    };
    // Each case starts from a fresh InvoiceRecord, so no text or line of one case reaches the
    // next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceRecord inv;
        inv.InvoiceNum = Chars(c.number);
        inv.Message = Chars(c.message);
        // One line is added per listed length, a 0 included. In the fourth case, index 1 is the
        // second line: its 4001 is the first length over 4000, and the 5000 after it is never
        // reported.
        for (size_t length : c.descriptions) {
            InvoiceLine line;
            line.Description = Chars(length);
            inv.lines.push_back(line);
        }
        const LengthRefusal refusal = CheckServiceLengths(inv);
        EXPECT_EQ(c.field, refusal.field);
        EXPECT_EQ(c.line, refusal.line);
        if (c.text) {
            EXPECT_EQ(c.text, refusal.message);
        }
    }
}

// Characters, not bytes: a number of 21 non-ASCII letters is still short enough.
TEST(ServiceLengths, CountCharacters) {
    InvoiceRecord inv;
    // Each appended piece is one character of two UTF-8 bytes, so 21 of them make 42 bytes; a byte
    // count would already refuse the number here.
    for (int i = 0; i < 21; ++i) inv.InvoiceNum += wxString::FromUTF8("\xc3\xa9");
    EXPECT_EQ(LengthRefusal::None, CheckServiceLengths(inv).field);
    inv.InvoiceNum += "1";
    EXPECT_EQ(LengthRefusal::Number, CheckServiceLengths(inv).field);
}
