#include "Quendry/invoice/InvoiceChecks.h"


#include "Common/Numbers.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/InvoiceLineEdit.h"
#include "Quendry/invoice/LineTax.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

wxString Chars(size_t n) { return wxString(std::string(n, 'x')); }

}  // namespace

// The longest number, message and description the online service keeps pass; one
// character more is refused with the field, the line and the message to show.
TEST(ServiceLengths, RefuseTheFirstTextTheServiceWouldNotKeep) {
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
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceRecord inv;
        inv.InvoiceNum = Chars(c.number);
        inv.Message = Chars(c.message);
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
    for (int i = 0; i < 21; ++i) inv.InvoiceNum += wxString::FromUTF8("\xc3\xa9");
    EXPECT_EQ(LengthRefusal::None, CheckServiceLengths(inv).field);
    inv.InvoiceNum += "1";
    EXPECT_EQ(LengthRefusal::Number, CheckServiceLengths(inv).field);
}

namespace {

// A line typed as the dialog's cells take it (the price first), at the GST rate of 10 %
// or GST free, and settled as the dialog's redisplay leaves it.
InvoiceRecord TypedInvoice(GlobalTaxCalculationEnum mode, std::vector<std::pair<const char*, const char*>> lines,
                           double rate = 10) {
    InvoiceRecord inv;
    inv.taxCalcType = mode;
    for (const auto& [qty, price] : lines) {
        InvoiceLine line;
        line.LineType = SalesItemLine;
        line.ItemID = "1";
        line.TaxCodeID = "10";
        line.percentGST = rate;
        wxString refusal;
        EXPECT_EQ(CellTake::Taken, TakeRate(line, price, 0, mode, nullptr, refusal)) << price;
        EXPECT_EQ(CellTake::Taken, TakeQuantity(line, qty, 0, nullptr, refusal)) << qty;
        inv.lines.push_back(line);
    }
    SettleLines(inv, nullptr);
    const InvoiceTotals t = FiguresUnder(inv, FigureRule::Today).totals;
    inv.TotalAmount = t.total;
    inv.GST = t.tax;
    inv.TotalExGST = t.exTax;
    return inv;
}

std::string Cents(double x) { return wxString::Format("%.2f", x).utf8_string(); }

}  // namespace

// The service takes at most ten integer digits. Up to that, the figures are the exact
// ones worked by hand (GST a tenth of the net, or a eleventh of the gross, to the cent,
// a half cent up); the first amount beyond it, in a line or in the totals, is refused.
TEST(ServiceAmounts, TheLimitIsTakenExactlyAndTheFirstAmountBeyondItRefused) {
    const auto E = TaxExcluded;
    const auto I = TaxInclusive;
    struct Case {
        GlobalTaxCalculationEnum mode;
        std::vector<std::pair<const char*, const char*>> lines;  // QTY, RATE as typed
        double rate;
        AmountRefusal::Field field;
        int line;
        const char *total, *gst, *exTax;  // null: not looked at
    };
    const Case cases[] = {
        {E, {{"1", "9090909090.90"}}, 10, AmountRefusal::None, -1, "9999999999.99", "909090909.09", "9090909090.90"},
        {E, {{"2.5", "3636363636.36"}}, 10, AmountRefusal::None, -1, "9999999999.99", "909090909.09", "9090909090.90"},
        {E, {{"-1", "9090909090.90"}}, 10, AmountRefusal::None, -1, "-9999999999.99", "-909090909.09", "-9090909090.90"},
        {E, {{"1", "9999999999.99"}}, 0, AmountRefusal::None, -1, "9999999999.99", "0.00", "9999999999.99"},
        {E, {{"99999.9999", "99999.9999"}}, 0, AmountRefusal::None, -1, "9999999980.00", "0.00", "9999999980.00"},
        {I, {{"1", "9999999999.99"}}, 10, AmountRefusal::None, -1, "9999999999.99", "909090909.09", "9090909090.90"},
        {I, {{"3", "3333333333.33"}}, 10, AmountRefusal::None, -1, "9999999999.99", "909090909.09", "9090909090.90"},
        {I, {{"7", "1428571428.5699"}}, 10, AmountRefusal::None, -1, "9999999999.99", "909090909.09", "9090909090.90"},
        {I, {{"99999.9999", "99999.9999"}}, 10, AmountRefusal::None, -1, "9999999980.00", "909090907.27",
         "9090909072.73"},
        // Prices of ten integer digits, whose net of seven decimals a double holds only to a
        // unit or two of the last decimal.
        {I, {{"5", "1140208612.5006"}}, 10, AmountRefusal::None, -1, "5701043062.50", "518276642.05", "5182766420.45"},
        {I, {{"0.0001", "3096837535.0684"}}, 10, AmountRefusal::None, -1, "309683.75", "28153.07", "281530.68"},
        {I, {{"4.5187", "1080283218.2103"}}, 10, AmountRefusal::None, -1, "4881475778.13", "443770525.28",
         "4437705252.85"},
        // A cent more in the total.
        {E, {{"1", "9090909090.91"}}, 10, AmountRefusal::Totals, -1, "10000000000.00", "909090909.09", nullptr},
        {E, {{"1", "5000000000"}, {"1", "4090909090.91"}}, 10, AmountRefusal::Totals, -1, nullptr, nullptr, nullptr},
        {E, {{"1", "9999999999.99"}}, 10, AmountRefusal::Totals, -1, "10999999999.99", "1000000000.00", nullptr},
        {I, {{"1", "9999999999.9951"}}, 10, AmountRefusal::Line, 0, nullptr, nullptr, nullptr},
        // A line beyond it: its price, its quantity or its amount.
        {E, {{"1", "1"}, {"1", "10000000000"}}, 10, AmountRefusal::Line, 1, nullptr, nullptr, nullptr},
        {I, {{"0.5", "19999999999.98"}}, 10, AmountRefusal::Line, 0, nullptr, nullptr, nullptr},
        {E, {{"0.0001", "99999999999999"}}, 10, AmountRefusal::Line, 0, nullptr, nullptr, nullptr},
        {E, {{"12345678901234567890", "0"}}, 10, AmountRefusal::Line, 0, nullptr, nullptr, nullptr},
        {E, {{"1", "99999999999999"}}, 10, AmountRefusal::Line, 0, nullptr, nullptr, nullptr},
        {E, {{"100000", "100000"}}, 10, AmountRefusal::Line, 0, nullptr, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.mode == TaxInclusive ? "inclusive " : "exclusive ") << c.lines.back().first
                                        << " x " << c.lines.back().second << " at " << c.rate << " %");
        const InvoiceRecord inv = TypedInvoice(c.mode, c.lines, c.rate);
        if (c.total) EXPECT_EQ(c.total, Cents(inv.TotalAmount));
        if (c.gst) EXPECT_EQ(c.gst, Cents(inv.GST));
        if (c.exTax) EXPECT_EQ(c.exTax, Cents(inv.TotalExGST));
        if (c.field == AmountRefusal::None && c.mode == TaxInclusive) {
            // The rate shows as typed, and the line's net is its price times its quantity.
            const InvoiceLine& line = inv.lines[0];
            EXPECT_EQ(wxString::Format("%.4f", std::stod(c.lines[0].second)).utf8_string(),
                      wxString::Format("%.4f", ComputeLineAmounts(line, 10, TaxInclusive).unitShown).utf8_string());
            EXPECT_TRUE(PostedUnitPriceFits(line, TaxInclusive));
        }
        const AmountRefusal refusal = CheckServiceAmounts(inv, nullptr);
        EXPECT_EQ(c.field, refusal.field);
        EXPECT_EQ(c.line, refusal.line);
    }
}

// The refusals name the line and the range the service takes.
TEST(ServiceAmounts, RefusalsNameTheLineAndTheRange) {
    InvoiceRecord inv = TypedInvoice(TaxExcluded, {{"1", "10"}, {"2", "5000000000"}});
    EXPECT_EQ(wxString::FromUTF8("Invalid Invoice:\n\nLine 2 has a quantity, rate or amount that QuickBooks cannot "
                                 "take: it takes at most \u00b19,999,999,999.99.\nPlease change the line before "
                                 "saving."),
              CheckServiceAmounts(inv, nullptr).message);
    inv = TypedInvoice(TaxExcluded, {{"1", "5000000000"}, {"1", "5000000000"}});
    EXPECT_EQ(wxString::FromUTF8("Invalid Invoice:\n\nThe totals of the invoice are more than QuickBooks can take: "
                                 "it takes at most \u00b19,999,999,999.99.\nPlease change the quantities or rates "
                                 "before saving."),
              CheckServiceAmounts(inv, nullptr).message);
    // Stored totals beyond it are refused though the lines' own are not.
    inv = TypedInvoice(TaxExcluded, {{"1", "10"}});
    inv.TotalAmount = 1e10;
    EXPECT_EQ(AmountRefusal::Totals, CheckServiceAmounts(inv, nullptr).field);
    EXPECT_EQ(wxString::FromUTF8("Invalid Quantity:\n\nWith 1e11 the invoice would hold an amount that QuickBooks "
                                 "cannot take: it takes at most \u00b19,999,999,999.99.\nThe quantity stays as it "
                                 "was."),
              CellBeyondServiceLimit(true, " 1e11 "));
}

// An inclusive line of 250,000.5 at a gross 0.2877 shows 71,925.14 with GST 6,538.65, so
// its net is 65,386.49; 0.2615454 gives 65,386.48 and 0.2615455 gives 65,386.51: no price
// of seven decimals gives it, and SAVE warns of that line. Smaller quantities, and
// exclusive lines, whose price times quantity is their amount, always have one.
TEST(ServiceAmounts, ALineNoSevenDecimalPriceGivesIsNamed) {
    const InvoiceRecord large = TypedInvoice(TaxInclusive, {{"2", "10"}, {"250000.5", "0.2877"}});
    EXPECT_EQ("71925.14", Cents(ComputeLineAmounts(large.lines[1], 10, TaxInclusive).shown));
    EXPECT_EQ("65386.49", Cents(large.lines[1].Amount));
    EXPECT_FALSE(PostedUnitPriceFits(large.lines[1], TaxInclusive));
    ASSERT_EQ(1, FirstLineWithoutExactPrice(large));
    EXPECT_EQ("Line 2: no unit price of up to seven decimals, times the quantity 250000.5, gives the line's amount "
              "excluding GST (65386.49).\nQuickBooks may refuse the invoice when it is uploaded. A smaller quantity "
              "on each of several lines avoids it.\n\nThe invoice is saved.",
              ExactPriceWarning(large, 1));

    EXPECT_EQ(-1, FirstLineWithoutExactPrice(TypedInvoice(TaxInclusive, {{"1000", "0.2877"}, {"40", "1.859"}})));
    EXPECT_EQ(-1, FirstLineWithoutExactPrice(TypedInvoice(TaxExcluded, {{"250000.5", "0.2877"}})));
}
