#include "Quendry/invoice/InvoiceLineEdit.h"

#include "Common/Numbers.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/LineTax.h"
#include "tests/Quendry/RefListsTestHelpers.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <cmath>

// The cell rules the dialog tests do not reach: prices without lists, an item priced 0,
// an unknown item, and typing into lines that are not sales lines.
TEST(InvoiceLineEdit, RulesAtTheEdges) {
    TempDir dir;
    CopyCompany(dir);
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    ItemRecord glue;
    glue.Id = "3";
    glue.Name = "Glue";
    glue.Active = true;
    lists.items["3"] = glue;

    InvoiceLine line;
    line.UnitPrice = 7;
    line.Qty = 2;
    TakeItem(line, "glue", 4, lists, TaxExcluded);
    EXPECT_EQ("3", line.ItemID);
    EXPECT_EQ(4, line.LineNum);
    EXPECT_DOUBLE_EQ(7, line.UnitPrice);  // an item priced 0 keeps the line's price
    EXPECT_DOUBLE_EQ(2, line.Qty);
    EXPECT_EQ("10", line.TaxCodeID);      // no code of its own: the one named "GST"
    EXPECT_DOUBLE_EQ(14, line.Amount);

    InvoiceLine unknown;
    TakeItem(unknown, "Nothing", 0, lists, TaxExcluded);
    EXPECT_EQ("", unknown.ItemID);
    EXPECT_EQ("Nothing", unknown.ItemName);
    EXPECT_DOUBLE_EQ(1, unknown.Qty);

    // Without lists an inclusive price comes off at the rate the line was saved with.
    InvoiceLine saved;
    saved.LineType = SalesItemLine;
    saved.TaxCodeID = "10";
    saved.percentGST = 10;
    saved.Qty = 1;
    wxString refusal;
    EXPECT_EQ(CellTake::Taken, TakeRate(saved, "55", 0, TaxInclusive, nullptr, refusal));
    EXPECT_DOUBLE_EQ(50, saved.UnitPrice);

    // An empty text changes nothing on a line that is not a sales line.
    InvoiceLine group;
    group.LineType = GroupLine;
    group.Amount = 9;
    EXPECT_EQ(CellTake::Unchanged, TakeQuantity(group, "", 1, &lists, refusal));
    EXPECT_EQ(CellTake::Unchanged, TakeRate(group, "", 1, TaxExcluded, &lists, refusal));
    EXPECT_EQ(GroupLine, group.LineType);
    EXPECT_EQ(CellTake::Taken, TakeQuantity(group, "3", 1, &lists, refusal));
    EXPECT_EQ(SalesItemLine, group.LineType);
}

namespace {

class InvoiceLineEditTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopyCompany(dir);
        ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    }
    int Position(const char* label) const { return lists.GetTaxCodeLabels().Index(label, true); }

    TempDir dir;
    QBRefLists lists;
};

InvoiceLine Sales(double qty, double unit) {
    InvoiceLine l;
    l.LineType = SalesItemLine;
    l.LineNum = 0;
    l.Qty = qty;
    l.UnitPrice = unit;
    l.Amount = RoundAmount(qty * unit);
    return l;
}

}  // namespace

// A typed quantity or price is one number, kept with the four decimals the invoice file
// keeps; anything else is refused and the line stays as it was.
TEST_F(InvoiceLineEditTest, TypedNumbersAreWholeNumbersKeptAsSaved) {
    struct Case {
        const char* text;
        bool number;
        double value;
    };
    const Case cases[] = {
        {"2", true, 2},          {" 2.5 ", true, 2.5},        {"1,234.50", true, 1234.5}, {"-3", true, -3},
        {"+4", true, 4},         {".5", true, 0.5},           {"5.", true, 5},            {"1e3", true, 1000},
        {"", true, 0},           {"0.123456", true, 0.1235},  {"2.00004", true, 2},       {"1e300", true, 1e300},
        {"abc", false, 0},       {"2O", false, 0},            {"3 pcs", false, 0},        {"1.2.3", false, 0},
        {"--1", false, 0},       {"0x10", false, 0},          {"inf", false, 0},          {"nan", false, 0},
        {"1e", false, 0},        {"$5", false, 0},            {",", false, 0},            {"1e400", false, 0},
    };
    for (const Case& c : cases) {
        double value = -7;
        EXPECT_EQ(c.number, ReadLineNumber(c.text, value)) << c.text;
        if (!c.number) continue;
        EXPECT_DOUBLE_EQ(c.value, value) << c.text;
        // What the file writes of it reads back as the same number.
        double saved = 0;
        EXPECT_TRUE(ParseCDouble(FormatFixedTrimmed(value, 4), saved)) << c.text;
        EXPECT_EQ(value, saved) << c.text;
    }
    {
        CommaLocale german;
        ASSERT_TRUE(german.Active()) << "de_DE.UTF-8 missing: run scripts/setup";
        double value = 0;
        EXPECT_TRUE(ReadLineNumber("1,5", value));
        EXPECT_DOUBLE_EQ(1.5, value);
        EXPECT_TRUE(ReadLineNumber("1,234.5", value));
        EXPECT_DOUBLE_EQ(1234.5, value);
        EXPECT_FALSE(ReadLineNumber("1,5x", value));
    }

    // Refusals leave the line, even an empty one, as it was.
    InvoiceLine line = Sales(2, 10);
    wxString refusal;
    EXPECT_EQ(CellTake::Refused, TakeQuantity(line, "abc", 0, &lists, refusal));
    EXPECT_EQ("Invalid Quantity:\n\n\"abc\" is not a number.\nThe quantity stays as it was.", refusal);
    EXPECT_EQ(CellTake::Refused, TakeRate(line, "2O", 0, TaxExcluded, &lists, refusal));
    EXPECT_EQ("Invalid Rate:\n\n\"2O\" is not a number.\nThe rate stays as it was.", refusal);
    EXPECT_DOUBLE_EQ(2, line.Qty);
    EXPECT_DOUBLE_EQ(10, line.UnitPrice);
    EXPECT_DOUBLE_EQ(20, line.Amount);
    InvoiceLine empty;
    EXPECT_EQ(CellTake::Refused, TakeQuantity(empty, "x", 3, &lists, refusal));
    EXPECT_EQ(EmptyLine, empty.LineType);

    // A number whose amount cannot be computed is refused the same way.
    InvoiceLine huge = Sales(0, 0);
    EXPECT_EQ(CellTake::Taken, TakeQuantity(huge, "1e300", 0, &lists, refusal));
    EXPECT_EQ(CellTake::Refused, TakeRate(huge, "1e300", 0, TaxExcluded, &lists, refusal));
    EXPECT_EQ("Invalid Rate:\n\n1e300 is too large: the amount of the line cannot be computed.\n"
              "The rate stays as it was.",
              refusal);
    EXPECT_DOUBLE_EQ(0, huge.UnitPrice);
    EXPECT_TRUE(std::isfinite(huge.Amount));
}

// The invoice reopened from its file is the invoice that was saved, to the cent.
TEST_F(InvoiceLineEditTest, ATypedLineReopensAsSaved) {
    InvoiceRecord inv;
    inv.InvoiceNum = "1042";
    inv.CustomerName = "Ridgeway Cafe";
    inv.CustomerID = "58";
    inv.InvoiceDate = wxDateTime(4, wxDateTime::Mar, 2024);
    inv.DueDate = inv.InvoiceDate;
    InvoiceLine line;
    TakeItem(line, "Hours", 0, lists, TaxExcluded);
    wxString refusal;
    ASSERT_EQ(CellTake::Taken, TakeQuantity(line, "1200", 0, &lists, refusal));
    ASSERT_EQ(CellTake::Taken, TakeRate(line, "0.28765", 0, TaxExcluded, &lists, refusal));
    inv.lines.push_back(line);
    // 1200 x 0.2877 is 345.24, its GST 34.52.
    inv.TotalExGST = 345.24;
    inv.GST = 34.52;
    inv.TotalAmount = 379.76;

    InvoiceFile file;
    file.invoices.push_back(inv);
    ASSERT_TRUE(file.Save(dir.File(kNewInvoicesFileName)));
    InvoiceFile reopened;
    reopened.Load(dir.File(kNewInvoicesFileName));
    ASSERT_EQ(1u, reopened.invoices.size());
    const InvoiceRecord& back = reopened.invoices[0];
    ASSERT_EQ(1u, back.lines.size());
    EXPECT_EQ(line.Qty, back.lines[0].Qty);
    EXPECT_EQ(line.UnitPrice, back.lines[0].UnitPrice);
    EXPECT_EQ(line.Amount, back.lines[0].Amount);
    EXPECT_DOUBLE_EQ(345.24, back.lines[0].Amount);
    const InvoiceFigures again = FiguresOf(back, &lists);
    EXPECT_EQ(FigureRule::Today, again.rule);
    EXPECT_DOUBLE_EQ(379.76, again.totals.total);
    EXPECT_DOUBLE_EQ(379.76, back.TotalAmount);
    EXPECT_NEAR(0.28765, line.UnitPrice, 0.00005);
}

// In inclusive mode the user types gross prices: a tax code chosen or changed later
// keeps the gross and moves the price exclusive of tax.
TEST_F(InvoiceLineEditTest, AGrossPriceStaysWhenTheTaxCodeFollows) {
    const int gst = Position("GST (10%)");
    const int free = Position("FRE (0%)");
    ASSERT_GE(gst, 0);
    ASSERT_GE(free, 0);
    auto shownGross = [&](const InvoiceLine& l, GlobalTaxCalculationEnum mode) {
        return ComputeLineAmounts(l, LineTaxRate(l, &lists), mode).shown;
    };

    InvoiceLine line;
    wxString refusal;
    ASSERT_EQ(CellTake::Taken, TakeQuantity(line, "1", 0, &lists, refusal));
    ASSERT_EQ(CellTake::Taken, TakeRate(line, "110", 0, TaxInclusive, &lists, refusal));
    EXPECT_DOUBLE_EQ(110, shownGross(line, TaxInclusive));
    TakeTaxCodeAt(line, gst, 0, lists, TaxInclusive);
    EXPECT_DOUBLE_EQ(100, line.UnitPrice);
    EXPECT_DOUBLE_EQ(100, line.Amount);
    EXPECT_DOUBLE_EQ(110, shownGross(line, TaxInclusive));
    TakeTaxCodeAt(line, free, 0, lists, TaxInclusive);
    EXPECT_DOUBLE_EQ(110, line.UnitPrice);
    EXPECT_DOUBLE_EQ(110, shownGross(line, TaxInclusive));
    TakeTaxCodeAt(line, gst, 0, lists, TaxInclusive);
    EXPECT_DOUBLE_EQ(110, shownGross(line, TaxInclusive));

    // A gross price with cents survives a change of rate.
    ASSERT_EQ(CellTake::Taken, TakeRate(line, "0.05", 0, TaxInclusive, &lists, refusal));
    TakeTaxCodeAt(line, free, 0, lists, TaxInclusive);
    EXPECT_DOUBLE_EQ(0.05, line.UnitPrice);

    // An item without a price of its own brings its tax code and keeps the gross.
    ItemRecord glue;
    glue.Id = "3";
    glue.Name = "Glue";
    glue.Active = true;
    lists.items["3"] = glue;
    InvoiceLine item;
    ASSERT_EQ(CellTake::Taken, TakeRate(item, "55", 0, TaxInclusive, &lists, refusal));
    TakeItem(item, "Glue", 0, lists, TaxInclusive);
    EXPECT_EQ("10", item.TaxCodeID);
    EXPECT_DOUBLE_EQ(50, item.UnitPrice);
    EXPECT_DOUBLE_EQ(55, shownGross(item, TaxInclusive));

    // Exclusive prices are net: the code changes the tax, not the price.
    InvoiceLine net;
    ASSERT_EQ(CellTake::Taken, TakeRate(net, "110", 0, TaxExcluded, &lists, refusal));
    TakeTaxCodeAt(net, gst, 0, lists, TaxExcluded);
    EXPECT_DOUBLE_EQ(110, net.UnitPrice);
}

// Typed lines take their GST as the GST Act rounds it, half a cent upwards, and their
// amounts as a check by hand does, in both tax modes; a credit mirrors its charge. An
// inclusive price keeps the decimals it was typed with (fuel by the litre) and the line
// bills quantity × that price, its net price giving its net amount.
TEST_F(InvoiceLineEditTest, TypedLinesRoundHalfCentsUpAsTheGstActHasIt) {
    struct Case {
        GlobalTaxCalculationEnum mode;
        const char* qty;
        const char* price;
        double shown, gst;
    };
    const Case cases[] = {
        {TaxExcluded, "1", "0.15", 0.15, 0.02},
        {TaxExcluded, "1", "0.55", 0.55, 0.06},
        {TaxExcluded, "3", "10.05", 30.15, 3.02},
        {TaxExcluded, "-1", "0.15", -0.15, -0.02},
        {TaxExcluded, "1", "99.95", 99.95, 10.00},
        {TaxExcluded, "2.5", "33.33", 83.33, 8.33},
        {TaxExcluded, "-2.5", "33.33", -83.33, -8.33},
        {TaxExcluded, "1", "12.25", 12.25, 1.23},
        {TaxExcluded, "1", "0.25", 0.25, 0.03},
        {TaxExcluded, "1200", "0.2877", 345.24, 34.52},
        {TaxInclusive, "1", "0.165", 0.17, 0.02},
        {TaxInclusive, "1", "0.605", 0.61, 0.06},
        {TaxInclusive, "3", "11.055", 33.17, 3.02},
        {TaxInclusive, "-1", "0.165", -0.17, -0.02},
        {TaxInclusive, "1", "109.945", 109.95, 10.00},
        {TaxInclusive, "2.5", "33.33", 83.33, 7.58},
        {TaxInclusive, "1", "13.475", 13.48, 1.23},
        {TaxInclusive, "1", "0.275", 0.28, 0.03},
        {TaxInclusive, "1000", "0.2877", 287.70, 26.15},
        {TaxInclusive, "40", "1.859", 74.36, 6.76},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.mode == TaxInclusive ? "inclusive " : "exclusive ") << c.qty << " x "
                                        << c.price);
        InvoiceRecord inv;
        inv.taxCalcType = c.mode;
        InvoiceLine line;
        TakeItem(line, "Hours", 0, lists, c.mode);
        wxString refusal;
        // The price first: a later quantity keeps the price as typed.
        ASSERT_EQ(CellTake::Taken, TakeRate(line, c.price, 0, c.mode, &lists, refusal));
        ASSERT_EQ(CellTake::Taken, TakeQuantity(line, c.qty, 0, &lists, refusal));
        inv.lines.push_back(line);
        SettleLines(inv, &lists);  // as the dialog's redisplay leaves it
        const InvoiceLine& settled = inv.lines[0];
        const LineAmounts a = ComputeLineAmounts(settled, LineTaxRate(settled, &lists), c.mode);
        double typed = 0;
        ASSERT_TRUE(ParseCDouble(c.price, typed));
        EXPECT_DOUBLE_EQ(a.unitShown, typed) << "RATE shows the price as typed";
        EXPECT_NEAR(a.shown, c.shown, 1e-9);
        EXPECT_NEAR(a.tax, c.gst, 1e-9);
        const InvoiceTotals t = FiguresUnder(inv, FigureRule::Today).totals;
        EXPECT_NEAR(t.tax, c.gst, 1e-9);
        EXPECT_NEAR(t.total, c.mode == TaxInclusive ? c.shown : c.shown + c.gst, 1e-9);
        EXPECT_NEAR(t.exTax, settled.Amount, 1e-9);
        // The net price times the quantity is the net amount, to the cent.
        EXPECT_LE(std::fabs(settled.UnitPrice * settled.Qty - settled.Amount), 0.005 + 1e-9);
    }
}
