#include "Quendry/invoice/LineTax.h"

#include "Quendry/invoice/InvoiceFigures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

namespace {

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

TEST(LineTax, CentRoundingTakesAHalfAwayFromZero) {
    struct Case { double rate, value, gross; };
    const Case cases[] = {
        {10, 0.05, 0.06}, {10, 0.15, 0.17}, {10, 0.25, 0.28}, {10, -0.15, -0.17}, {10, 2.225, 2.45},
        {0, 1.23456, 1.23}, {10, 100, 110}, {10, 99.95, 109.95}, {10, 12.25, 13.48}, {12.5, 0.04, 0.05},
        {12.5, 0.12, 0.14},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(GrossAtRate(c.rate, c.value), c.gross) << c.value;
    EXPECT_DOUBLE_EQ(RoundCents(2.5), 3);
    EXPECT_DOUBLE_EQ(RoundCents(3.5), 4);
    EXPECT_DOUBLE_EQ(RoundCents(-2.5), -3);
    // Quantity x price in decimals: the binary 2.5 x 33.33 lies just below the half.
    struct Product { double qty, price, amount; };
    for (const Product& p : {Product{2.5, 33.33, 83.33}, Product{-2.5, 33.33, -83.33}, Product{0.0001, 50, 0.01},
                             Product{0.0001, 49.9999, 0}, Product{1000, 0.2877, 287.70}, Product{3, 1.0000005, 3},
                             Product{99999, 0.0000005, 0.05}})
        EXPECT_DOUBLE_EQ(LineProduct(p.qty, p.price), p.amount) << p.qty << " x " << p.price;
    // A gross unit price keeps four decimals, and a net price of up to 7 gives it back.
    struct Price { double rate, gross; };
    for (const Price& p : {Price{10, 0.2877}, Price{10, 1.859}, Price{10, 33.33}, Price{10, 0.0501}, Price{10, 0.05},
                           Price{12.5, 0.0001}, Price{0, 7.1234}, Price{10, -1.859}})
        EXPECT_DOUBLE_EQ(GrossUnitPrice(p.rate, NetUnitPrice(p.gross, p.rate)), p.gross) << p.gross;
    EXPECT_DOUBLE_EQ(GrossUnitPrice(10, 0.2615), 0.2877);  // 0.28765, a half
    // Older versions stored a typed gross as its net to four decimals: 0.0455 for 0.05,
    // though 0.0455 at 10 % is 0.05005.
    EXPECT_DOUBLE_EQ(GrossUnitPrice(10, 0.0455), 0.05);
    EXPECT_DOUBLE_EQ(GrossUnitPrice(10, 30.3), 33.33);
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
    const Case cases[] = {
        {"many small units", Sales(1000, 0.05, 10), TaxExcluded, 50, 5, 0.05},
        {"fractional cents", Sales(10000, 0.0125, 10), TaxExcluded, 125, 12.5, 0.0125},
        {"plain", Sales(2, 10, 10), TaxExcluded, 20, 2, 10},
        {"tax from the gross", Sales(1, 0.25, 10), TaxExcluded, 0.25, 0.03, 0.25},
        {"negative quantity", Sales(-3, 10, 10), TaxExcluded, -30, -3, 10},
        {"zero quantity", Sales(0, 10, 10), TaxExcluded, 0, 0, 10},
        {"amount taken over", Sales(0, 0, 10, 12.5), TaxExcluded, 12.5, 1.25, 0},
        {"amount taken over, inclusive", Sales(0, 0, 10, 12.5), TaxInclusive, 13.75, 1.25, 0},
        {"out of scope", Sales(2, 10, 10), NotApplicable, 20, 0, 10},
        {"rate zero", Sales(3, 1.23456, 0), TaxExcluded, 3.70, 0, 1.23456},
        {"inclusive from a typed gross", Sales(1, 100, 10), TaxInclusive, 110, 10, 110},
        {"inclusive many units", Sales(1000, 0.0455, 10), TaxInclusive, 50, 4.55, 0.05},
        {"inclusive four decimals", Sales(1000, 0.26155, 10), TaxInclusive, 287.70, 26.15, 0.2877},
        {"large amount", Sales(1, 1234567.89, 10), TaxExcluded, 1234567.89, 123456.79, 1234567.89},
        {"group line", group, TaxExcluded, 100, 10, 0},
        {"group line inclusive", group, TaxInclusive, 110, 10, 0},
        {"discount", discount, TaxExcluded, -10, -1, 0},
        {"discount inclusive", discount, TaxInclusive, -11, -1, 0},
    };
    for (const Case& c : cases) {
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
    EXPECT_FALSE(ComputeLineAmounts(text, 10, TaxExcluded).counted);

    InvoiceRecord inv;
    inv.lines = {Sales(1, 10, 10), Sales(1, 10, 10), text};
    inv.taxCalcType = TaxInclusive;
    InvoiceTotals t = FiguresUnder(inv, FigureRule::Today).totals;  // no lists: the stored rates hold
    EXPECT_DOUBLE_EQ(t.shown, 22);
    EXPECT_DOUBLE_EQ(t.tax, 2);
    EXPECT_DOUBLE_EQ(t.total, 22);
    EXPECT_DOUBLE_EQ(t.exTax, 20);
    inv.taxCalcType = TaxExcluded;
    t = FiguresUnder(inv, FigureRule::Today).totals;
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
    const Case cases[] = {
        {"a quantity with a half cent", TaxExcluded, {Sales(2.5, 33.33, 10), Sales(1.5, 33.33, 10)},
         {83.33, 50.00}, 133.33, 13.33, 133.33, 146.66},
        {"three half cents", TaxExcluded, {Sales(1, 0.125, 10), Sales(1, 0.125, 10), Sales(1, 0.125, 10)},
         {0.13, 0.13, 0.13}, 0.39, 0.03, 0.39, 0.42},
        {"gross with a half cent", TaxInclusive, {Sales(2.5, 30.3, 10), Sales(1.5, 30.3, 10)},
         {83.33, 50.00}, 133.33, 12.13, 121.20, 133.33},
        {"gross half cents", TaxInclusive, {Sales(0.125, 1, 0), Sales(0.125, 1, 0), Sales(0.125, 1, 0)},
         {0.13, 0.13, 0.13}, 0.39, 0, 0.39, 0.39},
        {"a credit mirrors its charge", TaxExcluded, {Sales(-2.5, 33.33, 10), Sales(1, -0.125, 10)},
         {-83.33, -0.13}, -83.46, -8.34, -83.46, -91.80},
        {"out of scope", NotApplicable, {Sales(2.5, 33.33, 10), Sales(1.5, 33.33, 10)},
         {83.33, 50.00}, 133.33, 0, 133.33, 133.33},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceRecord inv;
        inv.taxCalcType = c.mode;
        inv.lines = c.lines;
        for (size_t k = 0; k < c.lines.size(); ++k)
            EXPECT_NEAR(ComputeLineAmounts(c.lines[k], c.lines[k].percentGST, c.mode).shown, c.shown[k], 1e-9) << k;
        const InvoiceTotals t = FiguresUnder(inv, FigureRule::Today).totals;
        EXPECT_NEAR(t.shown, c.subtotal, 1e-9);
        EXPECT_NEAR(t.tax, c.tax, 1e-9);
        EXPECT_NEAR(t.exTax, c.exTax, 1e-9);
        EXPECT_NEAR(t.total, c.total, 1e-9);
    }
    EXPECT_DOUBLE_EQ(RoundAmount(2.5 * 33.33), 83.33);
    EXPECT_DOUBLE_EQ(RoundAmount(1.5 * 33.33), 50);
    EXPECT_DOUBLE_EQ(RoundAmount(-0.125), -0.13);
}

// One rule for a line's tax, in exact decimals: a net line's gross at the rate to the
// cent, a half going up as the GST Act has it, less the net; a gross line's tax to the
// cent.
TEST(LineTax, ALinesTaxIsTakenFromItsRoundedGross) {
    struct Case {
        const char* what;
        std::vector<InvoiceLine> lines;
        double tax, total;
    };
    const Case cases[] = {
        {"12.25", {Sales(1, 12.25, 10)}, 1.23, 13.48},
        {"0.05", {Sales(1, 0.05, 10)}, 0.01, 0.06},
        {"0.15: the gross 0.165 goes up to 0.17", {Sales(1, 0.15, 10)}, 0.02, 0.17},
        {"0.55", {Sales(1, 0.55, 10)}, 0.06, 0.61},
        {"3 x 10.05", {Sales(3, 10.05, 10)}, 3.02, 33.17},
        {"-0.15", {Sales(-1, 0.15, 10)}, -0.02, -0.17},
        {"3 x 4.15", {Sales(3, 4.15, 10)}, 1.25, 13.70},
        {"1.15 + 2.25", {Sales(1, 1.15, 10), Sales(1, 2.25, 10)}, 0.35, 3.75},
        {"99.95, a half in decimals", {Sales(1, 99.95, 10)}, 10.00, 109.95},
        {"0.25", {Sales(1, 0.25, 10)}, 0.03, 0.28},
        {"negative", {Sales(-1, 12.25, 10)}, -1.23, -13.48},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceRecord inv;
        inv.lines = c.lines;
        const InvoiceTotals t = FiguresUnder(inv, FigureRule::Today).totals;
        EXPECT_NEAR(t.tax, c.tax, 1e-9);
        EXPECT_NEAR(t.total, c.total, 1e-9);
    }
    struct Gross { double gross, rate, tax; };
    for (const Gross& g : {Gross{83.32, 10, 7.57}, Gross{50, 10, 4.55}, Gross{1230, 10, 111.82}, Gross{0.11, 10, 0.01},
                           Gross{150, 0, 0}, Gross{-83.32, 10, -7.57}, Gross{0.09, 12.5, 0.01},
                           Gross{0.05, 100, 0.03}, Gross{-0.05, 100, -0.03}})
        EXPECT_NEAR(TaxOfGross(g.gross, g.rate), g.tax, 1e-9) << g.gross;
    // Beyond exact decimals the tax is still a tenth of the net, to the double's precision.
    EXPECT_NEAR(TaxOfNet(1e300, 10), 1e299, 1e285);
    EXPECT_NEAR(TaxOfNet(2e14, 10), 2e13, 0.01);
    EXPECT_NEAR(TaxOfNet(-3e15, 10), -3e14, 0.1);
}

namespace {

InvoiceRecord Inclusive(std::vector<InvoiceLine> lines) {
    InvoiceRecord inv;
    inv.taxCalcType = TaxInclusive;
    inv.lines = std::move(lines);
    return inv;
}

// The line's net unit price from a typed gross, as the grid takes it (four decimals).
InvoiceLine Typed(double qty, double gross, double rate) {
    return Sales(qty, std::round(gross / (1 + rate / 100) * 10000) / 10000, rate);
}

// What an inclusive line must keep once settled.
void ExpectSettled(const InvoiceLine& line, double gross, double grossPrice) {
    const LineAmounts a = ComputeLineAmounts(line, line.percentGST, TaxInclusive);
    EXPECT_NEAR(a.shown, gross, 1e-6) << "the gross typed and shown";
    EXPECT_NEAR(a.unitShown, grossPrice, 1e-6) << "the gross price shown";
    EXPECT_NEAR(line.Amount + a.tax, a.shown, 1e-6) << "net + tax = gross";
    EXPECT_NEAR(line.Amount, std::round(line.Amount * 100) / 100, 1e-6) << "a net of whole cents";
    // The price sent gives the net; it is the price kept wherever one price can do both.
    const double posted = PostedUnitPrice(line, TaxInclusive);
    EXPECT_LE(std::fabs(posted * line.Qty - line.Amount), 0.005 + 1e-9) << "price x quantity = the net";
    for (double price : {line.UnitPrice, posted})
        EXPECT_NEAR(price, std::round(price * 1e7) / 1e7, 1e-12) << "at most 7 decimals";
}

}  // namespace

// An inclusive line keeps the gross the user typed; its net is the gross less its tax,
// and its price gives that net, so the lines add up to the totals.
TEST(LineTax, AnInclusiveLineKeepsItsGrossAndHoldsItsNet) {
    InvoiceRecord inv = Inclusive({Typed(1000, 1.23, 10)});
    EXPECT_NEAR(inv.lines[0].UnitPrice, 1.1182, 1e-12);  // as an older file holds it
    SettleLines(inv, nullptr);
    EXPECT_NEAR(inv.lines[0].Amount, 1118.18, 1e-9);
    EXPECT_NEAR(inv.lines[0].UnitPrice, 1.11818, 1e-12);
    ExpectSettled(inv.lines[0], 1230, 1.23);
    InvoiceTotals t = FiguresUnder(inv, FigureRule::Today).totals;
    EXPECT_NEAR(t.total, 1230, 1e-9);
    EXPECT_NEAR(t.tax, 111.82, 1e-9);
    EXPECT_NEAR(t.exTax, 1118.18, 1e-9);

    // The trial invoice: Timber 1.5 and Hours 2.5 at a gross 33.33, and 150.00 untaxed.
    inv = Inclusive({Typed(1.5, 33.33, 10), Typed(2.5, 33.33, 10), Typed(1, 150, 0)});
    SettleLines(inv, nullptr);
    const double gross[] = {50.00, 83.33, 150.00}, nets[] = {45.45, 75.75, 150.00};
    double sum = 0;
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        ExpectSettled(inv.lines[k], gross[k], k == 2 ? 150 : 33.33);
        EXPECT_NEAR(inv.lines[k].Amount, nets[k], 1e-9);
        sum += inv.lines[k].Amount;
    }
    t = FiguresUnder(inv, FigureRule::Today).totals;
    EXPECT_NEAR(t.total, 283.33, 1e-9);
    EXPECT_NEAR(t.tax, 12.13, 1e-9);
    EXPECT_NEAR(t.exTax, 271.20, 1e-9);
    EXPECT_NEAR(sum, t.exTax, 1e-9);

    // Settling again changes nothing; other modes and lines are left alone.
    const InvoiceRecord once = inv;
    SettleLines(inv, nullptr);
    for (size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(inv.lines[k].UnitPrice, once.lines[k].UnitPrice);
        EXPECT_EQ(inv.lines[k].Amount, once.lines[k].Amount);
    }
    InvoiceRecord excluded = inv;
    excluded.taxCalcType = TaxExcluded;
    excluded.lines[0].Amount = 1;
    SettleLines(excluded, nullptr);
    EXPECT_EQ(excluded.lines[0].Amount, 1);
    InvoiceLine takenOver = Sales(0, 0, 10, 12.5);
    SettleInclusiveLine(takenOver, 10, TaxInclusive);
    EXPECT_EQ(takenOver.Amount, 12.5);
}

TEST(LineTax, InclusiveLinesSettleOverManyAmountsAndQuantities) {
    for (double rate : {10.0, 0.0})
        for (double qty : {1.0, 1.5, 2.5, 3.0, 7.0, 0.25, 0.5, 12.3456, 33.3333, 1000.0, 99999.0})
            for (int cents = 1; cents < 3000; cents += 7) {
                const double price = cents / 100.0 + (cents % 3 == 0 ? 97 : 0);
                InvoiceLine line = Typed(qty, price, rate);
                const LineAmounts typed = ComputeLineAmounts(line, rate, TaxInclusive);
                SettleInclusiveLine(line, rate, TaxInclusive);
                SCOPED_TRACE(testing::Message() << rate << "% " << qty << " x " << price);
                ExpectSettled(line, typed.shown, typed.unitShown);
                if (HasFailure()) return;
            }
}
