/*
 * Checks the cent arithmetic of invoice lines: GrossAtRate and RoundCents round half to even,
 * ComputeLineAmounts turns one InvoiceLine into its shown amount, tax and shown unit price under a
 * tax mode, and ComputeInvoiceTotals sums those per-line results. The worked cases cover ties,
 * negative and zero quantities, lines typed as an amount, group and discount lines, and all three
 * modes. A change to where rounding happens shows up here as a difference of one cent.
 */
#include "Quendry/LineTax.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Builds a sales line; with qty and unit both 0 the Amount argument alone carries the value.
InvoiceLine Sales(double qty, double unit, double rate, double amount = 0) {
    InvoiceLine l;
    l.LineType = SalesItemLine;
    l.Qty = qty;
    l.UnitPrice = unit;
    l.Amount = amount;
    l.percentGST = rate;
    return l;
}

}  // namespace

TEST(LineTax, CentRoundingGoesHalfToEven) {
    struct Case { double rate, value, gross; };
    // Ties at the half cent go even: 0.05 at 10% is 0.055 and becomes 0.06, 0.15 gives 0.165 and
    // 0.16, 0.25 gives 0.275 and 0.28; 2.225 gives 2.4475, which is no tie and rounds up to 2.45.
    const Case cases[] = {
        {10, 0.05, 0.06}, {10, 0.15, 0.16}, {10, 0.25, 0.28}, {10, -0.15, -0.16}, {10, 2.225, 2.45},
        {0, 1.23456, 1.23}, {10, 100, 110},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GrossAtRate(c.rate, c.value), c.gross) << c.value;
    // RoundCents rounds to a whole number with ties going to the even neighbour, negatives
    // included.
    EXPECT_DOUBLE_EQ(RoundCents(2.5), 2);
    EXPECT_DOUBLE_EQ(RoundCents(3.5), 4);
    EXPECT_DOUBLE_EQ(RoundCents(-2.5), -2);
}

TEST(LineTax, TaxIsRoundedOncePerLine) {
    struct Case {
        const char* what;
        InvoiceLine line;
        GlobalTaxCalculationEnum mode;
        double shown, tax, unitShown;
    };
    InvoiceLine group;
    group.LineType = GroupLine;
    group.Amount = 100;
    InvoiceLine discount;
    discount.LineType = DiscountLine;
    discount.Amount = 10;  // stored positive; a discount always reduces
    // "tie goes even": tax on 0.25 at 10% is 0.025, a tie, kept as 0.02. "amount taken over": qty
    // and unit are 0, so the Amount 12.5 is used, inclusive shown is 12.5 + 1.25 = 13.75 and
    // unitShown stays 0. "inclusive from a typed gross": the ex-tax unit 100 is shown as 110.
    // "large amount": 123456.789 rounds to 123456.79.
    const Case cases[] = {
        {"many small units", Sales(1000, 0.05, 10), TaxExcluded, 50, 5, 0.05},
        {"fractional cents", Sales(10000, 0.0125, 10), TaxExcluded, 125, 12.5, 0.0125},
        {"plain", Sales(2, 10, 10), TaxExcluded, 20, 2, 10},
        {"tie goes even", Sales(1, 0.25, 10), TaxExcluded, 0.25, 0.02, 0.25},
        {"negative quantity", Sales(-3, 10, 10), TaxExcluded, -30, -3, 10},
        {"zero quantity", Sales(0, 10, 10), TaxExcluded, 0, 0, 10},
        {"amount taken over", Sales(0, 0, 10, 12.5), TaxExcluded, 12.5, 1.25, 0},
        {"amount taken over, inclusive", Sales(0, 0, 10, 12.5), TaxInclusive, 13.75, 1.25, 0},
        {"out of scope", Sales(2, 10, 10), NotApplicable, 20, 0, 10},
        {"rate zero", Sales(3, 1.23456, 0), TaxExcluded, 3.70, 0, 1.23456},
        {"inclusive from a typed gross", Sales(1, 100, 10), TaxInclusive, 110, 10, 110},
        {"inclusive many units", Sales(1000, 0.0455, 10), TaxInclusive, 50, 4.55, 0.05},
        {"large amount", Sales(1, 1234567.89, 10), TaxExcluded, 1234567.89, 123456.79, 1234567.89},
        {"group line", group, TaxExcluded, 100, 10, 0},
        {"group line inclusive", group, TaxInclusive, 110, 10, 0},
        {"discount", discount, TaxExcluded, -10, -1, 0},
        {"discount inclusive", discount, TaxInclusive, -11, -1, 0},
    };
    for (const Case& c : cases) {
        // Group and discount lines carry no rate of their own here, so they are given 10%; a
        // discount stored as 10 then shows -10 with tax -1.
        const LineAmounts a = ComputeLineAmounts(c.line, c.line.LineType == SalesItemLine ? c.line.percentGST : 10, c.mode);
        EXPECT_TRUE(a.counted) << c.what;
        EXPECT_NEAR(a.shown, c.shown, 1e-9) << c.what;
        EXPECT_NEAR(a.tax, c.tax, 1e-9) << c.what;
        EXPECT_NEAR(a.unitShown, c.unitShown, 1e-9) << c.what;
    }
}

TEST(LineTax, TextLinesCarryNothingAndTotalsFollowTheMode) {
    InvoiceLine text;
    text.LineType = DescriptionLine;
    text.Amount = 99;
    // A description line is not counted, whatever its Amount.
    EXPECT_FALSE(ComputeLineAmounts(text, 10, TaxExcluded).counted);

    InvoiceRecord inv;
    inv.lines = {Sales(1, 10, 10), Sales(1, 10, 10), text};
    inv.taxCalcType = TaxInclusive;
    // Under TaxInclusive each line shows 11, so shown is 22; total stays 22 in both modes while
    // shown drops to the ex-tax 20 under TaxExcluded.
    InvoiceTotals t = ComputeInvoiceTotals(inv, nullptr);  // no lists: the stored rates hold
    EXPECT_DOUBLE_EQ(t.shown, 22);
    EXPECT_DOUBLE_EQ(t.tax, 2);
    EXPECT_DOUBLE_EQ(t.total, 22);
    EXPECT_DOUBLE_EQ(t.exTax, 20);
    inv.taxCalcType = TaxExcluded;
    t = ComputeInvoiceTotals(inv, nullptr);
    EXPECT_DOUBLE_EQ(t.shown, 20);
    EXPECT_DOUBLE_EQ(t.tax, 2);
    EXPECT_DOUBLE_EQ(t.total, 22);
    EXPECT_DOUBLE_EQ(t.exTax, 20);
}

// Each line's amount is rounded to the cent once and every total is the sum of the
// rounded lines, so the screen, the file and the service agree to the cent.
TEST(LineTax, TotalsAreTheSumsOfTheLinesAsShown) {
    struct Case {
        const char* what;
        GlobalTaxCalculationEnum mode;
        std::vector<InvoiceLine> lines;
        std::vector<double> shown;  // per line
        double subtotal, tax, exTax, total;
    };
    // Half-even per line: 2.5 × 33.33 = 83.325 shows 83.32 and 1.5 × 33.33 = 49.995 shows 50.00,
    // with tax 8.33 + 5.00 = 13.33. In "three half cents" each 0.125 shows 0.12 with tax 0.01, so
    // tax sums to 0.03 where 10% of the 0.36 subtotal would round to 0.04. In "gross with a half
    // cent" the nets are 75.75 and 45.45, so exTax is 121.20 and the rounded grosses 83.32 and
    // 50.00 leave tax 12.12.
    const Case cases[] = {
        {"a quantity with a half cent", TaxExcluded, {Sales(2.5, 33.33, 10), Sales(1.5, 33.33, 10)},
         {83.32, 50.00}, 133.32, 13.33, 133.32, 146.65},
        {"three half cents", TaxExcluded, {Sales(1, 0.125, 10), Sales(1, 0.125, 10), Sales(1, 0.125, 10)},
         {0.12, 0.12, 0.12}, 0.36, 0.03, 0.36, 0.39},
        {"gross with a half cent", TaxInclusive, {Sales(2.5, 30.3, 10), Sales(1.5, 30.3, 10)},
         {83.32, 50.00}, 133.32, 12.12, 121.20, 133.32},
        {"gross half cents", TaxInclusive, {Sales(0.125, 1, 0), Sales(0.125, 1, 0), Sales(0.125, 1, 0)},
         {0.12, 0.12, 0.12}, 0.36, 0, 0.36, 0.36},
        {"out of scope", NotApplicable, {Sales(2.5, 33.33, 10), Sales(1.5, 33.33, 10)},
         {83.32, 50.00}, 133.32, 0, 133.32, 133.32},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceRecord inv;
        inv.taxCalcType = c.mode;
        inv.lines = c.lines;
        for (size_t k = 0; k < c.lines.size(); ++k)
            EXPECT_NEAR(ComputeLineAmounts(c.lines[k], c.lines[k].percentGST, c.mode).shown, c.shown[k], 1e-9) << k;
        const InvoiceTotals t = ComputeInvoiceTotals(inv, nullptr);
        EXPECT_NEAR(t.shown, c.subtotal, 1e-9);
        EXPECT_NEAR(t.tax, c.tax, 1e-9);
        EXPECT_NEAR(t.exTax, c.exTax, 1e-9);
        EXPECT_NEAR(t.total, c.total, 1e-9);
    }
    // RoundAmount rounds to the cent with ties to even, as the expected lines in the table assume.
    EXPECT_DOUBLE_EQ(RoundAmount(2.5 * 33.33), 83.32);
    EXPECT_DOUBLE_EQ(RoundAmount(1.5 * 33.33), 50);
    EXPECT_DOUBLE_EQ(RoundAmount(-0.125), -0.12);
}
