// Invoices saved by earlier versions of the program, as they wrote them: each shows,
// prints and goes up with the figures its saving version showed, and its file stays as
// it was.
#include "Quendry/invoice/InvoiceFigures.h"

#include "Common/Numbers.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/InvoiceRenderer.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/InvoiceLineEdit.h"
#include "Quendry/invoice/InvoiceUploadBody.h"
#include "tests/Quendry/RefListsTestHelpers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SampleInvoice.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

// What the saving version's dialog showed of a line.
struct Shown {
    double rate = 0;
    std::string amount, gst;
};
using ShownLines = std::map<std::pair<std::string, size_t>, Shown>;

// "InvoiceNum,Line,RATE,AMOUNT,GST" rows.
ShownLines ReadShown(const wxString& path) {
    ShownLines shown;
    std::ifstream in(path.utf8_str().data());
    std::string row;
    std::getline(in, row);
    while (std::getline(in, row)) {
        std::vector<std::string> f;
        std::stringstream cells(row);
        for (std::string cell; std::getline(cells, cell, ',');) f.push_back(cell);
        if (f.size() != 5) continue;
        shown[{f[0], std::stoul(f[1])}] = Shown{std::stod(f[2]), f[3], f[4]};
    }
    return shown;
}

std::string Cents(double x) { return FormatFixed(x, 2).ToStdString(); }

// The printed item rows, each as "QTY|RATE|AMOUNT|GST".
std::vector<std::string> PrintedRows(const InvoiceRecord& invoice, const QBRefLists* lists = nullptr) {
    const InvoiceRenderer renderer(lists, "/nonexistent/logo.png", "/tmp/t.xml", "Block");
    const std::string filled(renderer.FillTemplate("[<tr>~L#~B|~C|~D|~E#~A</tr>]", invoice, "").utf8_str());
    std::vector<std::string> rows;
    static const std::regex row("<tr>[0-9]+#(.*?)#");
    for (auto it = std::sregex_iterator(filled.begin(), filled.end(), row); it != std::sregex_iterator(); ++it)
        rows.push_back(it->str(1));
    return rows;
}

// Whether a line's price times its quantity lies within half a cent of its Amount, in
// whole decimal units: the check the service makes of a line.
bool PriceGivesAmount(double price, double qty, double amount) {
    const __int128 product = static_cast<__int128>(std::llround(price * 1e7)) * std::llround(qty * 1e4);  // 10^-11
    __int128 off = product - static_cast<__int128>(std::llround(amount * 100)) * 1000000000;
    if (off < 0) off = -off;
    return 2 * off <= 1000000000;
}

struct SavedSet {
    const char* file;    // under tests/data/invoices, with "<name>-shown.csv" beside it
    const char* writer;  // the version that saved it
};

// The files of the previous release (its dialog typed and saved them) and files worked
// out from the original rule's own arithmetic, not from this program's. Each invoice, opened unchanged, shows what its
// saving version showed, prints it and uploads its stored amounts and totals.
TEST(InvoiceFigures, SavedInvoicesShowPrintAndUploadWhatTheirVersionShowed) {
    LogCapture log;
    const SavedSet sets[] = {
        {"former-release-invoices", "previous release"},
        {"former-release-typed", "previous release, typed table"},
        {"original-rule-invoices", "original rule"},
    };
    for (const SavedSet& set : sets) {
        SCOPED_TRACE(set.writer);
        const wxString base = DataFile(wxString("invoices/") + set.file);
        InvoiceFile file;
        ASSERT_TRUE(file.Load(base + ".dat"));
        const ShownLines shown = ReadShown(base + "-shown.csv");
        ASSERT_FALSE(shown.empty());
        for (InvoiceRecord& invoice : file.invoices) {
            const std::string number(invoice.InvoiceNum.utf8_str());
            SCOPED_TRACE(number);
            invoice.valid = true;
            const InvoiceFigures figures = FiguresOf(invoice, nullptr);
            const std::vector<std::string> printed = PrintedRows(invoice);
            ASSERT_EQ(printed.size(), invoice.lines.size());
            JsonDocument body;
            MakeInvoiceUploadBody(body, invoice);
            const JsonValue* sent = JsonMember(body, "Line");
            ASSERT_TRUE(sent && sent->IsArray() && sent->Size() == invoice.lines.size());
            EXPECT_DOUBLE_EQ(invoice.TotalAmount, JsonMember(body, "TotalAmt")->GetDouble());
            EXPECT_DOUBLE_EQ(invoice.GST, JsonMember(*JsonMember(body, "TxnTaxDetail"), "TotalTax")->GetDouble());
            for (size_t k = 0; k < invoice.lines.size(); ++k) {
                SCOPED_TRACE(k + 1);
                const auto it = shown.find({number, k + 1});
                ASSERT_NE(it, shown.end());
                const LineFigures& line = figures.lines[k];
                EXPECT_EQ(it->second.amount, Cents(line.shown));
                EXPECT_EQ(it->second.gst, Cents(line.tax));
                // Today's rule is taken where it fits, though its RATE may have more
                // decimals; where no rule fits, the RATE is today's reading of the price.
                const InvoiceLine& saved = invoice.lines[k];
                // The original rule's exclusive RATE was the price itself, shown here with
                // the four decimals it has.
                if (figures.rule == FigureRule::Original && invoice.taxCalcType != TaxInclusive) {
                    EXPECT_DOUBLE_EQ(saved.UnitPrice, line.unitShown);
                } else if (figures.rule == FigureRule::Today || figures.rule == FigureRule::Stored) {
                    const double today = invoice.taxCalcType == TaxInclusive
                                             ? GrossUnitPrice(saved.percentGST, saved.UnitPrice)
                                             : saved.UnitPrice;
                    EXPECT_DOUBLE_EQ(today, line.unitShown);
                } else {
                    EXPECT_NEAR(it->second.rate, line.unitShown, 1e-9);
                }
                EXPECT_EQ(FormatCompact(invoice.lines[k].Qty, 4) + "|" + FormatPrice(line.unitShown) + "|" +
                              FormatAmount(line.shown, 5) + "|" + FormatAmount(line.tax, 4),
                          wxString::FromUTF8(printed[k]));

                const JsonValue& element = (*sent)[static_cast<rapidjson::SizeType>(k)];
                const JsonValue& detail = *JsonMember(element, "SalesItemLineDetail");
                const double amount = JsonMember(element, "Amount")->GetDouble();
                EXPECT_DOUBLE_EQ(invoice.lines[k].Amount, amount) << "the stored amount";
                EXPECT_TRUE(PriceGivesAmount(JsonMember(detail, "UnitPrice")->GetDouble(),
                                             JsonMember(detail, "Qty")->GetDouble(), amount));
                if (invoice.taxCalcType == TaxInclusive)
                    EXPECT_EQ(it->second.amount, Cents(JsonMember(detail, "TaxInclusiveAmt")->GetDouble()));
            }
        }
    }
}

// Each line must give back what its rule stored and showed: the Amount it saved, and
// the price its RATE typed again gives. A rule that meets the totals without that is not
// the invoice's: today's would show the previous release's 0.5 x 0.25 (its half cent to
// even, 0.12) as 0.13, and its 0.01 x 4.4227272 (shown 4.86) as 4.865.
TEST(InvoiceFigures, AnInvoiceIsReadByTheRuleThatGivesBackEveryLine) {
    LogCapture log;
    const auto line = [](double qty, double price, double amount) {
        InvoiceLine l;
        l.LineType = SalesItemLine;
        l.ItemID = "1";
        l.TaxCodeID = "10";
        l.Description = "Work";
        l.percentGST = 10;
        l.Qty = qty;
        l.UnitPrice = price;
        l.Amount = amount;
        return l;
    };
    InvoiceRecord halves = SampleInvoice("H1", "Ridgeway Cafe", "58", "101", "1", "10", 0, 0);
    halves.taxCalcType = TaxExcluded;
    halves.lines = {line(0.5, 0.25, 0.12), line(-0.5, 0.25, -0.12), line(1, 100, 100)};
    for (size_t i = 0; i < halves.lines.size(); ++i) halves.lines[i].LineNum = static_cast<int>(i);
    halves.TotalExGST = 100;
    halves.GST = 10;
    halves.TotalAmount = 110;
    InvoiceFile typed;
    ASSERT_TRUE(typed.Load(DataFile("invoices/former-release-typed.dat")));
    const int k = typed.FindByNumber("I284");
    ASSERT_GE(k, 0);
    // The original rule's P12 (10.00 with GST 0.91, a credit of 0.16 with 0.01) as Delete
    // Line leaves it: its totals the sums of its lines as shown, GST 0.90, where the rule's
    // unrounded sum gave 0.89.
    InvoiceFile original;
    ASSERT_TRUE(original.Load(DataFile("invoices/original-rule-invoices.dat")));
    const int p12 = original.FindByNumber("P12");
    ASSERT_GE(p12, 0);
    InvoiceRecord deleted = original.invoices[p12];
    deleted.GST = 0.90;
    deleted.TotalExGST = 8.94;
    const struct {
        const char* what;
        InvoiceRecord invoice;
        FigureRule rule;
        std::vector<const char*> printed;  // QTY|RATE|AMOUNT|GST of each line
    } rows[] = {
        {"the stored Amounts", halves, FigureRule::Previous,
         {"0.5|0.25|0.12|0.01", "-0.5|0.25|-0.12|-0.01", "1|100.00|100.00|10.00"}},
        {"the stored price", typed.invoices[k], FigureRule::Previous, {"0.01|4.86|0.05|0.00"}},
        {"the original rule's lines, a line deleted", deleted, FigureRule::Mixed,
         {"1|10.00|10.00|0.91", "-1|0.16|-0.16|-0.01"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        InvoiceRecord invoice = row.invoice;
        invoice.valid = true;
        EXPECT_EQ(row.rule, FiguresOf(invoice, nullptr).rule);
        const std::vector<std::string> printed = PrintedRows(invoice);
        ASSERT_EQ(row.printed.size(), printed.size());
        for (size_t i = 0; i < printed.size(); ++i) EXPECT_EQ(row.printed[i], printed[i]);
        JsonDocument body;
        MakeInvoiceUploadBody(body, invoice);
        const JsonValue* sent = JsonMember(body, "Line");
        ASSERT_TRUE(sent && sent->IsArray() && sent->Size() == invoice.lines.size());
        for (size_t i = 0; i < invoice.lines.size(); ++i)
            EXPECT_DOUBLE_EQ(invoice.lines[i].Amount,
                             JsonMember((*sent)[static_cast<rapidjson::SizeType>(i)], "Amount")->GetDouble());
    }
}

// A saved invoice that no rule reads is shown, printed and sent at the rate its lines
// were saved with, though its code's rate in the lists has changed since: 90.91 at 10 %
// is 100.00 with GST 9.09 (at the lists' 15 % it would be 104.55 with 13.64).
TEST(InvoiceFigures, ASavedLineKeepsItsRateWhenItsCodesRateChanges) {
    LogCapture log;
    TempDir dir;
    CopyCompany(dir);
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    const wxString rateId = lists.GetTaxRateIdOfCode("10");
    ASSERT_FALSE(rateId.empty());
    lists.taxRates[rateId.utf8_string()].RateValue = 15;
    ASSERT_EQ(15, lists.GetTaxRateValue(rateId));

    InvoiceRecord invoice = SampleInvoice("R1", "Ridgeway Cafe", "58", "101", "1", "10", 0, 0);
    invoice.taxCalcType = TaxInclusive;
    InvoiceLine line;
    line.LineType = SalesItemLine;
    line.ItemID = "1";
    line.TaxCodeID = "10";
    line.Description = "Work";
    line.LineNum = 0;
    line.percentGST = 10;
    line.Qty = 1;
    line.UnitPrice = 90.91;
    line.Amount = 90.91;
    invoice.lines = {line};
    // A total a cent above its line's: no rule gives it back.
    invoice.TotalAmount = 100.01;
    invoice.GST = 9.09;
    invoice.TotalExGST = 90.92;
    invoice.valid = true;

    const InvoiceFigures figures = FiguresOf(invoice, &lists);
    EXPECT_EQ(FigureRule::Stored, figures.rule);
    EXPECT_EQ("100.00", Cents(figures.lines[0].shown));
    EXPECT_EQ("9.09", Cents(figures.lines[0].tax));
    const std::vector<std::string> printed = PrintedRows(invoice, &lists);
    ASSERT_EQ(1u, printed.size());
    EXPECT_EQ("1|100.001|100.00|9.09", printed[0]);
    JsonDocument body;
    MakeInvoiceUploadBody(body, invoice);
    const JsonValue* sent = JsonMember(body, "Line");
    ASSERT_TRUE(sent && sent->IsArray() && sent->Size() == 1);
    EXPECT_DOUBLE_EQ(100, JsonMember(*JsonMember((*sent)[0], "SalesItemLineDetail"), "TaxInclusiveAmt")->GetDouble());
    EXPECT_DOUBLE_EQ(90.91, JsonMember((*sent)[0], "Amount")->GetDouble());
}

// Opened and saved again unchanged, each file is the same bytes.
TEST(InvoiceFigures, SavedFilesAreWrittenBackAsTheyWere) {
    LogCapture log;
    TempDir dir;
    for (const char* name : {"former-release-invoices", "former-release-typed", "original-rule-invoices"}) {
        SCOPED_TRACE(name);
        InvoiceFile file;
        ASSERT_TRUE(file.Load(DataFile(wxString("invoices/") + name + ".dat")));
        const wxString copy = dir.File(wxString(name) + ".dat");
        ASSERT_TRUE(file.Save(copy));
        EXPECT_EQ(ReadBytes(DataFile(wxString("invoices/") + name + ".dat")), ReadBytes(copy));
    }
}

}  // namespace

namespace {

// Typed decimal texts multiplied to the cent, a half away from zero.
long long TypedProductCents(const std::string& qty, const std::string& price) {
    const auto units = [](std::string text) {  // in 10^-4, from at most four decimals
        const bool negative = !text.empty() && text[0] == '-';
        if (negative) text.erase(0, 1);
        const size_t dot = text.find('.');
        std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
        fraction.resize(4, '0');
        const long long v = std::stoll(text.substr(0, dot) + fraction);
        return negative ? -v : v;
    };
    const __int128 product = static_cast<__int128>(units(qty)) * units(price);  // 10^-8
    const __int128 magnitude = product < 0 ? -product : product;
    const long long cents = static_cast<long long>((2 * magnitude + 1000000) / 2000000);
    return product < 0 ? -cents : cents;
}

// The GST within a gross at 10 %, or on a net: one eleventh or one tenth, to the cent, a
// half cent up.
long long TaxCents(long long cents, bool gross) {
    const long long d = gross ? 11 : 10, magnitude = cents < 0 ? -cents : cents;
    const long long tax = (2 * magnitude + d) / (2 * d);
    return cents < 0 ? -tax : tax;
}

}  // namespace

// Every invoice of a typed table, as today's dialog takes and saves it, reads back under
// today's rule: it shows the price typed, its line amounts and GST are the GST Act's, and
// it goes up with them.
TEST(InvoiceFigures, TypedInvoicesReopenPrintAndUploadAsTyped) {
    LogCapture log;
    TempDir dir;
    const char* const quantities[] = {"1", "2.5", "3", "7", "40", "0.5", "1000", "0.01", "-1", "1.5", "12.3456"};
    const char* const prices[] = {"0.01", "0.05", "0.15", "0.16", "0.125", "0.0539", "0.2615", "1.859",
                                  "7.77", "33.33", "92.16", "4.86",  "0.045", "12.345", "81.3831", "0.2877"};
    InvoiceFile file;
    for (const GlobalTaxCalculationEnum mode : {TaxExcluded, TaxInclusive})
        for (const char* qty : quantities)
            for (const char* price : prices) {
                InvoiceRecord invoice;
                invoice.InvoiceNum = wxString::Format("%d", static_cast<int>(file.invoices.size() + 1));
                invoice.taxCalcType = mode;
                // A credit beside a charge, so that the invoice can be saved.
                InvoiceLine lines[2];
                const char* typed[2][2] = {{qty, price}, {"1", "100"}};
                for (int row = 0; row < 2; ++row) {
                    InvoiceLine& line = lines[row];
                    line.LineType = SalesItemLine;
                    line.ItemID = "1";
                    line.TaxCodeID = "10";
                    line.Description = "Work";
                    line.percentGST = 10;
                    wxString refusal;
                    ASSERT_EQ(CellTake::Taken, TakeRate(line, typed[row][1], row, mode, nullptr, refusal));
                    ASSERT_EQ(CellTake::Taken, TakeQuantity(line, typed[row][0], row, nullptr, refusal));
                }
                invoice.lines = {lines[0], lines[1]};
                SettleLines(invoice, nullptr);
                const InvoiceFigures figures = FiguresUnder(invoice, FigureRule::Today);
                invoice.TotalExGST = figures.totals.exTax;
                invoice.GST = figures.totals.tax;
                invoice.TotalAmount = figures.totals.total;
                invoice.CustomerID = "58";
                invoice.CustomerName = "Ridgeway Cafe";
                invoice.valid = true;
                file.invoices.push_back(invoice);
            }
    const wxString path = dir.File("INVOICES-New.dat");
    ASSERT_TRUE(file.Save(path));
    InvoiceFile loaded;
    ASSERT_TRUE(loaded.Load(path));
    ASSERT_EQ(file.invoices.size(), loaded.invoices.size());
    size_t k = 0;
    for (const GlobalTaxCalculationEnum mode : {TaxExcluded, TaxInclusive})
        for (const char* qty : quantities)
            for (const char* price : prices) {
                InvoiceRecord& invoice = loaded.invoices[k++];
                SCOPED_TRACE(testing::Message() << (mode == TaxInclusive ? "inclusive " : "exclusive ") << qty << " x "
                                                << price);
                invoice.valid = true;
                const InvoiceFigures figures = FiguresOf(invoice, nullptr);
                EXPECT_EQ(FigureRule::Today, figures.rule);
                const LineFigures& line = figures.lines[0];
                EXPECT_EQ(wxString(price), FormatCompact(line.unitShown, 4)) << "the price typed";
                const bool inclusive = mode == TaxInclusive;
                const long long shownCents = TypedProductCents(qty, price);
                const long long taxCents = TaxCents(shownCents, inclusive);
                EXPECT_EQ(shownCents, std::llround(line.shown * 100));
                EXPECT_EQ(taxCents, std::llround(line.tax * 100));
                const long long netCents = inclusive ? shownCents - taxCents : shownCents;
                EXPECT_EQ(netCents, std::llround(invoice.lines[0].Amount * 100));
                // The second line, 1 x 100, has the net 100 (inclusive 90.91) and GST 10 (9.09).
                EXPECT_EQ(taxCents + (inclusive ? 909 : 1000), std::llround(invoice.GST * 100));
                const std::vector<std::string> printed = PrintedRows(invoice);
                ASSERT_EQ(2u, printed.size());
                EXPECT_EQ(FormatCompact(invoice.lines[0].Qty, 4) + "|" + FormatPrice(line.unitShown) + "|" +
                              FormatAmount(line.shown, 5) + "|" + FormatAmount(line.tax, 4),
                          wxString::FromUTF8(printed[0]));
                JsonDocument body;
                MakeInvoiceUploadBody(body, invoice);
                const JsonValue* sent = JsonMember(body, "Line");
                ASSERT_TRUE(sent && sent->IsArray() && sent->Size() == 2);
                const JsonValue& detail = *JsonMember((*sent)[0], "SalesItemLineDetail");
                const double amount = JsonMember((*sent)[0], "Amount")->GetDouble();
                EXPECT_EQ(netCents, std::llround(amount * 100));
                EXPECT_TRUE(PriceGivesAmount(JsonMember(detail, "UnitPrice")->GetDouble(),
                                             JsonMember(detail, "Qty")->GetDouble(), amount));
                if (inclusive) EXPECT_EQ(shownCents, std::llround(JsonMember(detail, "TaxInclusiveAmt")->GetDouble() * 100));
                EXPECT_DOUBLE_EQ(invoice.TotalAmount, JsonMember(body, "TotalAmt")->GetDouble());
                if (HasFailure()) return;
            }
}

// A downloaded invoice whose lines carry the service's figures shows them, never
// recomputed; its line GSTs are printed only where they add up.
TEST(InvoiceFigures, TheServicesFiguresAreShownAsGiven) {
    InvoiceRecord invoice;
    invoice.taxCalcType = TaxInclusive;
    InvoiceLine line;
    line.LineType = SalesItemLine;
    line.TaxCodeID = "10";
    line.Qty = 0.5;
    line.UnitPrice = 7.067;  // its gross 7.7737; 0.5 of it bills 3.89
    line.Amount = 3.53;
    line.delivered.held = true;
    line.delivered.rate = 7.77;  // the price typed, kept by this program
    line.delivered.amount = 3.88;
    line.delivered.tax = 0.35;
    invoice.lines = {line};
    invoice.TotalAmount = 3.88;
    invoice.GST = 0.35;
    invoice.TotalExGST = 3.53;
    InvoiceFigures figures = FiguresOf(invoice, nullptr);
    EXPECT_EQ(FigureRule::Stored, figures.rule);
    EXPECT_DOUBLE_EQ(3.88, figures.lines[0].shown);
    EXPECT_DOUBLE_EQ(0.35, figures.lines[0].tax);
    EXPECT_DOUBLE_EQ(7.77, figures.lines[0].unitShown);
    EXPECT_TRUE(figures.printsLineTax);
    invoice.GST = 0.36;
    EXPECT_FALSE(FiguresOf(invoice, nullptr).printsLineTax);
}
