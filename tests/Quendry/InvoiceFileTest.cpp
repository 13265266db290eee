/*
 * Tests the invoice CSV format and InvoiceFile. ToCsvRows writes one row per invoice line and
 * ParseCsvRow reads rows back one at a time, returning how many rows the invoice still needs, or
 * -1 for a row it refuses. Save writes the rows behind a byte-order mark and a header, keeping the
 * file it replaces as .bak. Load drops damaged invoices, logs the line where each failed and
 * copies the damaged bytes aside under a .damaged name. ExpectSame compares two records through
 * ForEachMember, so every member it visits is checked.
 */
#include "Quendry/InvoiceFile.h"

#include "Common/ComLog.h"
#include "Common/SafeSave.h"
#include "Common/TextHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/invoice/InvoiceMembers.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <clocale>
#include <string>
#include <vector>

namespace {

// The byte-order mark Save writes before the header; tests compare it or strip it by its size, 3
// bytes.
const std::string kBom = "\xEF\xBB\xBF";

// The header row as the file holds it after the mark: CsvHeader in UTF-8 and one line feed.
std::string Header() { return std::string(InvoiceRecord::CsvHeader().utf8_str()) + "\n"; }

// A sales line whose Amount is qty times price. With Sample's 2 x 27.5 that is 55, the same figure
// the hand-written rows further down carry as 55.00.
InvoiceLine SalesLine(const wxString& item, const wxString& description, double qty, double price) {
    InvoiceLine l;
    l.LineType = SalesItemLine;
    l.ItemID = item;
    l.ItemName = "Item " + item;
    l.Description = description;
    l.Qty = qty;
    l.UnitPrice = price;
    l.Amount = qty * price;
    l.percentGST = 10;
    l.TaxCodeID = "TAX";
    return l;
}

// A fixed invoice whose text holds quotes, a comma and line breaks, so each round trip exercises
// the CSV quoting. The lineCount sales lines are followed by AddLines(0), and the tests make the
// same call on each parsed record, so both sides of a comparison have been through it.
InvoiceRecord Sample(const wxString& number, int lineCount) {
    InvoiceRecord r;
    r.InvoiceDate = wxDateTime(5, wxDateTime::Mar, 2024);
    r.DueDate = wxDateTime(4, wxDateTime::Apr, 2024);
    r.ModifiedDate = wxDateTime(6, wxDateTime::Mar, 2024);
    r.InvoiceNum = number;
    r.CustomerID = "new";
    r.CustomerName = "Acme \"Tools\", Pty";
    r.TermID = "3";
    r.TermName = "Net 30";
    r.BillAddrID = "new";
    r.BillAddress = "Acme\n1 Long Road\nTown";
    r.CustomField1 = "PO-17";
    r.Message = "Thank you";
    r.TotalExGST = 110;
    r.GST = 11;
    r.TotalAmount = 121;
    r.taxCalcType = TaxInclusive;
    for (int i = 0; i < lineCount; ++i) r.lines.push_back(SalesLine(wxString::Format("%d", i + 1), "Widget", 2, 27.5));
    r.AddLines(0);
    return r;
}

// Every member the file keeps, as it keeps it: dates as their day, numbers as doubles.
struct ExpectKeptMember {
    // Dates are compared as their IsoDate text, so only the day counts, and two invalid dates must
    // give the same text.
    void operator()(const char* name, const wxDateTime& a, const wxDateTime& b) const {
        EXPECT_EQ(IsoDate(a), IsoDate(b)) << name;
    }
    // Doubles pass through decimal text, so they are compared within a few units in the last
    // place, not exactly.
    void operator()(const char* name, double a, double b) const { EXPECT_DOUBLE_EQ(a, b) << name; }
    // Lines are compared one by one with this same visitor. On a size mismatch ASSERT_EQ returns
    // from this operator, so no index past the shorter vector is read.
    void operator()(const char* name, const std::vector<InvoiceLine>& a, const std::vector<InvoiceLine>& b) const {
        ASSERT_EQ(a.size(), b.size()) << name;
        for (size_t i = 0; i < a.size(); ++i) {
            SCOPED_TRACE(i);
            ForEachMember(a[i], b[i], *this);
        }
    }
    // Every other member type is compared with ==, so the record's text, enum and flag members
    // must all support it.
    template <class T>
    void operator()(const char* name, const T& a, const T& b) const {
        if (std::string(name) == "valid") return;  // in memory only
        EXPECT_EQ(a, b) << name;
    }
};

// Compares every member ForEachMember visits in a and b, line vectors included.
void ExpectSame(const InvoiceRecord& a, const InvoiceRecord& b) { ForEachMember(a, b, ExpectKeptMember{}); }

// Fields of one written row, split the way the reader splits them.
std::vector<wxString> Fields(wxString row) {
    // GetCsvField takes one field off the front of row, so the loop ends when the row is used up;
    // the test splits with the reader's own quoting rules.
    std::vector<wxString> f;
    while (!row.empty()) f.push_back(GetCsvField(row, ',', false));
    return f;
}

// Splits on line feeds only. Text without a final line feed still yields its last row, and a
// trailing line feed yields an empty last row.
std::vector<wxString> Rows(const wxString& text) {
    std::vector<wxString> rows;
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != wxString::npos; start = end + 1)
        rows.push_back(text.substr(start, end - start));
    rows.push_back(text.substr(start));
    return rows;
}

// Counts commas outside quoted text, each quote toggling the state. A doubled quote toggles twice,
// so escaped quotes leave the count right; 31 commas mean 32 fields.
int CommaCount(const wxString& row) {
    int n = 0;
    bool inside = false;
    for (wxUniChar c : row) {
        if (c == '"') inside = !inside;
        if (c == ',' && !inside) ++n;
    }
    return n;
}

// The whole program log as written to disk, for tests that look for a logged line rather than a
// reported error.
std::string LogFileText() { return ReadBytes(ComLog().logPath); }

}  // namespace

TEST(InvoiceCsv, RowsOfAnInvoiceWithThreeLines) {
    InvoiceRecord r = Sample("INV-3", 3);
    // The break inside this description must be written escaped within quotes, so the invoice
    // still takes exactly one physical row per line.
    r.lines[1].Description = "two\nlines";
    const wxString text = r.ToCsvRows();
    EXPECT_FALSE(text.EndsWith("\n"));
    const std::vector<wxString> rows = Rows(text);
    ASSERT_EQ(rows.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(CommaCount(rows[k]), 31);  // 32 fields
        const std::vector<wxString> f = Fields(rows[k]);
        // Field 2 is the invoice's row count, and field 3 the row's 1-based number.
        EXPECT_EQ(f[2], "3");
        EXPECT_EQ(f[3], wxString::Format("%zu", k + 1));
        // Field 11 is written with three decimals on the first row and with two on later rows.
        EXPECT_EQ(f[11], k == 0 ? "10.000" : "10.00");
        if (k > 0) {
            // Later rows stop after the line's fields: the 17 invoice fields that would follow are
            // left empty.
            EXPECT_TRUE(rows[k].EndsWith(",0.00" + wxString(',', 17))) << rows[k];
        }
    }
    EXPECT_NE(rows[1].Find("\"two\\nlines\""), wxNOT_FOUND);

    InvoiceRecord back;
    std::vector<int> results;
    for (const wxString& row : rows) results.push_back(back.ParseCsvRow(row));
    // ParseCsvRow returns the rows still to come: 2 after the first of three, 1 after the second,
    // 0 once the invoice is whole.
    EXPECT_EQ(results, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(back.valid);
    // The parsed record goes through AddLines(0) as Sample's did, so the two compare alike.
    back.AddLines(0);
    ExpectSame(back, r);
}

TEST(InvoiceCsv, InvoiceWithoutLinesTakesOneRow) {
    for (int emptyLines : {0, 2}) {
        InvoiceRecord r = Sample("INV-0", 0);
        r.AddLines(emptyLines);
        const wxString row = r.ToCsvRows();
        EXPECT_TRUE(r.lines.empty()) << "writing drops the empty lines of the invoice it is called on";
        // With no lines, the single row announces 0 lines and row 1, the line fields stay empty,
        // and TotalExGST (110.00) follows them.
        EXPECT_TRUE(row.StartsWith("\"2024-03-05\",\"INV-0\",0,1,,,,,,,,,,,,110.00,")) << row;
        EXPECT_EQ(CommaCount(row), 31);
        InvoiceRecord back;
        // A row that announces no lines completes its invoice at once, so ParseCsvRow returns 0
        // and no line is created.
        EXPECT_EQ(back.ParseCsvRow(row), 0);
        EXPECT_TRUE(back.lines.empty());
        ExpectSame(back, r);
    }
}

TEST(InvoiceCsv, TextAndNumbersRoundTripUnchanged) {
    struct Case {
        const char* name;
        void (*edit)(InvoiceRecord&);
    };
    const Case cases[] = {
        {"backslashes", [](InvoiceRecord& r) {
             r.lines[0].Description = "C:\\new\\table";
             r.BillAddress = "C:\\new";
             r.lines[0].ItemName = "ends with \\";
         }},
        {"lone CR and CR LF", [](InvoiceRecord& r) {
             r.lines[0].Description = "a\rb";
             r.Message = "line one\r\nline two";
         }},
        {"quotes, commas, tabs, unicode", [](InvoiceRecord& r) {
             r.lines[0].Description = wxString::FromUTF8("\"quoted\", tab\there, caf\xC3\xA9 \xE2\x82\xAC");
             r.CustomerName = wxString::FromUTF8("Stra\xC3\x9F" "e & Co");
         }},
        {"large and fine numbers", [](InvoiceRecord& r) {
             r.lines[0].Qty = 12345678.1234;
             r.lines[0].UnitPrice = 0.0005;
             r.lines[0].Amount = 98765432.1;
             r.TotalAmount = 123456789.12;
         }},
        {"payment state", [](InvoiceRecord& r) {
             r.WasUploaded = true;
             r.PaidDate = wxDateTime(9, wxDateTime::May, 2024);
             r.PaidAmount = 60.5;
             r.lines[0].PercentBased = true;
             r.lines[0].DiscountPercent = 12.5;
             r.lines[0].LineType = DiscountLine;
         }},
        {"no dates", [](InvoiceRecord& r) {
             r.InvoiceDate = wxDateTime();
             r.DueDate = wxDateTime();
             r.ModifiedDate = wxDateTime();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceRecord r = Sample("INV-9", 2);
        c.edit(r);
        // The rows are written from a copy because ToCsvRows changes the record it is called on,
        // and r must stay as the expected value.
        InvoiceRecord copy(r);
        const wxString text = copy.ToCsvRows();
        const std::vector<wxString> rows = Rows(text);
        // Two lines must give exactly two rows and no raw CR, so every line break in the text has
        // to be escaped.
        ASSERT_EQ(rows.size(), 2u) << "a raw line break inside a row";
        EXPECT_EQ(text.Find('\r'), wxNOT_FOUND);
        InvoiceRecord back;
        EXPECT_EQ(back.ParseCsvRow(rows[0]), 1);
        EXPECT_EQ(back.ParseCsvRow(rows[1]), 0);
        back.AddLines(0);
        r.Message.Replace("\r\n", "\n");  // the format keeps CR LF as LF
        ExpectSame(back, r);
    }
}

// Quantities keep four decimals; unit prices seven, which an inclusive line's net price needs.
TEST(InvoiceCsv, NumbersAreFixedPointWithUpToFourOrSevenDecimals) {
    InvoiceRecord r = Sample("INV-N", 1);
    r.lines[0].Qty = 12345678.1234;
    r.lines[0].UnitPrice = 2.5;
    const std::vector<wxString> f = Fields(r.ToCsvRows());
    // Field 8 is the quantity and field 9 the unit price; trailing zeros are dropped, so 2.5 is
    // written as 2.5.
    EXPECT_EQ(f[8], "12345678.1234");
    EXPECT_EQ(f[9], "2.5");
    r.lines[0].Qty = 3.00001;  // below four decimals
    r.lines[0].UnitPrice = 1.11818;
    const std::vector<wxString> g = Fields(r.ToCsvRows());
    // 3.00001 rounds to 3.0000 at four decimals and then loses its zeros.
    EXPECT_EQ(g[8], "3");
    EXPECT_EQ(g[9], "1.11818");
    r.lines[0].UnitPrice = 0.00000001;  // below seven decimals
    // 0.00000001 rounds to zero at seven decimals and is written as the single digit 0.
    EXPECT_EQ(Fields(r.ToCsvRows())[9], "0");
}

// A quantity in exponent form, as other writers put very small and very large ones,
// is read as the number it is.
TEST(InvoiceCsv, QuantitiesInExponentFormAreRead) {
    const struct {
        const char* field;
        double qty;
    } cases[] = {{"1.0000e-04", 0.0001}, {"2.0000e+10", 2e10}, {"-5E-4", -0.0005}};
    InvoiceRecord r = Sample("INV-E", 1);
    r.lines[0].Qty = 7.25;
    const wxString row = r.ToCsvRows();
    ASSERT_EQ(Fields(row)[8], "7.25");
    for (const auto& c : cases) {
        wxString changed = row;
        // The row is edited as text: only the field ",7.25," is swapped for the exponent form, so
        // every other field stays as written, and exactly one replacement must happen.
        ASSERT_EQ(1u, changed.Replace(",7.25,", wxString(",") + c.field + ",", false));
        InvoiceRecord back;
        EXPECT_EQ(back.ParseCsvRow(changed), 0) << c.field;  // the invoice whole
        ASSERT_EQ(back.lines.size(), 1u);
        EXPECT_DOUBLE_EQ(c.qty, back.lines[0].Qty) << c.field;
    }
}

TEST(InvoiceCsv, RowsThatAreNotAcceptable) {
    // The invoice fields that follow the line fields, from the three totals to CustomField1, with
    // none of the optional fields after it.
    const wxString tail = ",110.00,11.00,121.00,1,\"2024-04-04\",\"2024-03-06\",\"7\",\"Acme\",\"3\",\"Net 30\",\"new\",\"A\",\"PO\"";
    // The eleven line fields of one sales line, 2 x 27.5 giving 55.00.
    const wxString line = "0,\"1\",\"Item\",\"Widget\",2,27.5,55.00,10.000,\"TAX\",0,0.00";
    struct Case {
        const char* name;
        std::vector<wxString> rows;
        std::vector<int> results;
    };
    // Each case feeds its rows to one record in order, and the returned values are compared as a
    // whole, -1 being a refusal. Row numbers must run from 1 to the announced count, the count may
    // not be negative and the number may not be empty. A later row must carry the same number
    // (compared without case), and a row cut before CustomField1 is refused.
    const Case cases[] = {
        {"empty row", {""}, {-1}},
        {"empty number", {"\"2024-03-05\",\"\",0,1,,,,,,,,,,,," + tail}, {-1}},
        {"negative count", {"\"2024-03-05\",\"I\",-1,1,,,,,,,,,,,," + tail}, {-1}},
        {"first row numbered 2", {"\"2024-03-05\",\"I\",2,2," + line + tail}, {-1}},
        {"row past the count", {"\"2024-03-05\",\"I\",2,1," + line + tail, "\"2024-03-05\",\"I\",2,3," + line}, {1, -1}},
        {"later row twice",
         {"\"2024-03-05\",\"I\",3,1," + line + tail, "\"2024-03-05\",\"I\",3,2," + line,
          "\"2024-03-05\",\"I\",3,2," + line},
         {2, 1, -1}},
        {"cut inside the line", {"\"2024-03-05\",\"I\",1,1,0,\"1\",\"Item\""}, {-1}},
        {"cut before the custom field", {"\"2024-03-05\",\"I\",0,1,,,,,,,,,,,,110.00,11.00,121.00,1,\"2024-04-04\""}, {-1}},
        {"row ending after the custom field", {"\"2024-03-05\",\"I\",1,1," + line + tail}, {0}},
        {"later row of another invoice",
         {"\"2024-03-05\",\"I\",2,1," + line + tail, "\"2024-03-05\",\"J\",2,2," + line}, {1, -1}},
        {"later row in another case", {"\"2024-03-05\",\"i-1\",2,1," + line + tail, "\"2024-03-05\",\"I-1\",2,2," + line},
         {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceRecord r;
        std::vector<int> results;
        for (const wxString& row : c.rows) results.push_back(r.ParseCsvRow(row));
        EXPECT_EQ(results, c.results);
    }

    // An older row without the optional fields keeps the constructor's values.
    InvoiceRecord r;
    ASSERT_EQ(r.ParseCsvRow("\"2024-03-05\",\"I\",1,1," + line + tail), 0);
    EXPECT_TRUE(r.valid);
    EXPECT_EQ(r.Message, "");
    EXPECT_FALSE(r.WasUploaded);
    EXPECT_EQ(r.PaidAmount, 0);
    EXPECT_FALSE(r.PaidDate.IsValid());
    EXPECT_EQ(r.CustomField1, "PO");
    EXPECT_EQ(r.taxCalcType, TaxInclusive);

    // An unreadable invoice date is accepted as no date; a negative kind reads as its size.
    InvoiceRecord d;
    // Mid(1) drops the leading 0 of the line's kind field, so the row carries -2 there and an
    // invoice date in day/month/year form.
    EXPECT_EQ(d.ParseCsvRow("\"05/03/2024\",\"I\",1,1,-2" + line.Mid(1) + tail), 0);
    EXPECT_FALSE(d.InvoiceDate.IsValid());
    EXPECT_EQ(d.lines[0].LineType, DescriptionLine);
}

TEST(InvoiceFile, SaveAndLoadRoundTripWithBackup) {
    TempDir dir;
    const wxString path = dir.File(kNewInvoicesFileName);
    InvoiceFile file;
    file.invoices = {Sample("INV-1", 3), Sample("INV-2", 0), Sample("INV-3", 1)};
    file.invoices[2].AddLines(2);  // empty grid lines stay in memory, never in the file
    ASSERT_TRUE(file.Save(path));
    // Save leaves the caller's invoices as they were: the one line plus the two empty ones are
    // still in memory after writing.
    EXPECT_EQ(file.invoices[2].lines.size(), 3u);
    const std::string first = ReadBytes(path);
    EXPECT_EQ(first.substr(0, 3), kBom);
    EXPECT_EQ(first.substr(3, Header().size()), Header());
    // A first save has no previous file, so no backup is made.
    EXPECT_FALSE(Exists(path + ".bak"));

    InvoiceFile loaded;
    LogCapture log;
    ASSERT_TRUE(loaded.Load(path));
    EXPECT_TRUE(log.Errors().empty());
    ASSERT_EQ(loaded.invoices.size(), 3u);
    // The loaded copy has no empty lines, so they are removed from the expected one before
    // comparing.
    file.invoices[2].RemoveEmptyLines();
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        ExpectSame(loaded.invoices[i], file.invoices[i]);
    }
    EXPECT_TRUE(loaded.invoices[0].valid);
    EXPECT_FALSE(loaded.invoices[1].valid) << "an invoice without lines fails the check";
    EXPECT_FALSE(Exists(path + ".damaged"));
    EXPECT_NE(LogFileText().find("Load Invoice File: " + std::string(path.utf8_str())), std::string::npos);

    // Each later save moves the file it replaces to .bak. The first of these keeps the original
    // bytes, and the second keeps what the first wrote, which equals the current file because
    // nothing changed in between.
    loaded.invoices.pop_back();
    ASSERT_TRUE(loaded.Save(path));
    EXPECT_EQ(ReadBytes(path + ".bak"), first);
    ASSERT_TRUE(loaded.Save(path));
    EXPECT_NE(ReadBytes(path + ".bak"), first);
    EXPECT_EQ(ReadBytes(path + ".bak"), ReadBytes(path));
}

TEST(InvoiceFile, SavingIsTheSameUnderACommaDecimalLocale) {
    TempDir dir;
    InvoiceFile file;
    file.invoices = {Sample("INV-1", 2)};
    file.invoices[0].lines[0].Qty = 1.25;
    ASSERT_TRUE(file.Save(dir.File("c.dat")));

    // The current locale name is copied into a string before switching, since the pointer
    // setlocale returns may be overwritten by its next call.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    const bool saved = file.Save(dir.File("de.dat"));
    InvoiceFile loaded;
    const bool read = loaded.Load(dir.File("c.dat"));
    // The locale is restored before any assertion, so a failing ASSERT cannot leave the rest of
    // the run under the comma locale.
    std::setlocale(LC_ALL, old.c_str());

    ASSERT_TRUE(saved);
    // Byte for byte the same files show that numbers are written with a dot whatever the locale;
    // the load under that locale must also read them.
    EXPECT_EQ(ReadBytes(dir.File("de.dat")), ReadBytes(dir.File("c.dat")));
    ASSERT_TRUE(read);
    ExpectSame(loaded.invoices[0], file.invoices[0]);
}

TEST(InvoiceFile, FailedSavesLeaveTheFileAndItsBackupAsTheyWere) {
    using SafeSave::Step;
    InvoiceFile file;
    file.invoices = {Sample("INV-1", 1)};
    // Each SafeSave step is made to fail once in turn. Whichever step fails, the old file and its
    // backup keep their bytes and exactly one error is logged.
    for (Step step : {Step::Open, Step::Write, Step::Flush, Step::Fsync, Step::Close, Step::Link, Step::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        TempDir dir;
        const wxString path = dir.File(kNewInvoicesFileName);
        // Short marker contents, so that any change to either file shows.
        WriteBytes(path, "old");
        WriteBytes(path + ".bak", "older");
        LogCapture log;
        SafeSave::FailNextSaveAt(step);
        EXPECT_FALSE(file.Save(path));
        EXPECT_EQ(ReadBytes(path), "old");
        EXPECT_EQ(ReadBytes(path + ".bak"), "older");
        EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error saving CSV Invoice file.\n" + path});
    }

    TempDir dir;
    const wxString busy = dir.File(kNewInvoicesFileName);
    // A directory at the file's path makes the save fail without an injected step, with the same
    // single error.
    ASSERT_EQ(::mkdir(busy.utf8_str(), 0700), 0);
    LogCapture log;
    EXPECT_FALSE(file.Save(busy));
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error saving CSV Invoice file.\n" + busy});

    log.Clear();
    EXPECT_FALSE(file.Save(""));  // not a usable name: nothing written or said
    EXPECT_TRUE(log.All().empty());
}

TEST(InvoiceFile, LoadWithoutInvoicesIsQuiet) {
    TempDir dir;
    LogCapture log;
    InvoiceFile file;
    file.invoices = {Sample("stale", 1)};
    // A missing file loads nothing and clears the list left from before, so stale invoices never
    // look loaded.
    EXPECT_FALSE(file.Load(dir.File("missing.dat")));
    EXPECT_TRUE(file.invoices.empty());
    WriteBytes(dir.File("header.dat"), kBom + Header());
    // A file with the mark and header but no rows is also no load, and the folder case below is
    // the same.
    EXPECT_FALSE(file.Load(dir.File("header.dat")));
    EXPECT_FALSE(file.Load(dir.Path()));  // a folder is no file
    EXPECT_TRUE(log.Errors().empty());
    // No invoices means nothing is damaged, so no copy is made.
    EXPECT_FALSE(Exists(dir.File("header.dat.damaged")));
}

TEST(InvoiceFile, LegacyFileInWindowsCodePageWithCrLf) {
    // An older file: no byte-order mark, Windows-1252 text, CR LF line ends, a lone CR
    // line end, rows that end after CustomField1, a blank line between invoices.
    InvoiceFile file;
    LogCapture log;
    ASSERT_TRUE(file.Load(DataFile("invoices/legacy-cp1252.dat")));
    EXPECT_TRUE(log.Errors().empty()) << log.Errors()[0];
    ASSERT_EQ(file.invoices.size(), 2u);
    const InvoiceRecord& a = file.invoices[0];
    EXPECT_EQ(a.InvoiceNum, "L-100");
    EXPECT_EQ(a.CustomerName, wxString::FromUTF8("Caf\xC3\xA9 M\xC3\xBCller"));
    ASSERT_EQ(a.lines.size(), 2u);
    // LineNum is 0-based: the second line reads as 1.
    EXPECT_EQ(a.lines[1].LineNum, 1);
    EXPECT_DOUBLE_EQ(a.lines[0].Qty, 1.5);
    EXPECT_DOUBLE_EQ(a.lines[1].percentGST, 10);
    EXPECT_EQ(a.lines[0].LineType, SalesItemLine) << "a description line with sales data becomes a sales line";
    EXPECT_TRUE(a.valid);
    EXPECT_FALSE(a.WasUploaded);
    EXPECT_EQ(file.invoices[1].InvoiceNum, "L-101");
    EXPECT_EQ(file.invoices[1].lines.size(), 1u);
    EXPECT_EQ(IsoDate(file.invoices[1].DueDate), "2019-08-31");
}

TEST(InvoiceFile, DamagedInvoicesAreDroppedAndTheFileKept) {
    // Fixture: INV-A (3 rows) lacks its last row, and INV-B starts right after it;
    // INV-C is intact; INV-D has a bad first row; INV-E lacks its last row at the end.
    const wxString fixture = DataFile("invoices/damaged.dat");
    TempDir dir;
    const wxString path = dir.File(kNewInvoicesFileName);
    const std::string bytes = ReadBytes(fixture);
    ASSERT_FALSE(bytes.empty());
    WriteBytes(path, bytes);
    WriteBytes(path + ".damaged", "an older copy");

    InvoiceFile file;
    LogCapture log;
    ASSERT_TRUE(file.Load(path));
    std::vector<wxString> numbers;
    for (const InvoiceRecord& r : file.invoices) numbers.push_back(r.InvoiceNum);
    EXPECT_EQ(numbers, (std::vector<wxString>{"INV-B", "INV-C"}));
    const wxString msg = "Error loading CSV Invoice file.\nName: " + path + "\nLine: ";
    // Three errors, one for each dropped invoice (INV-A, INV-D and INV-E), each giving a line of
    // the file.
    EXPECT_EQ(log.Errors(), (std::vector<wxString>{msg + "4", msg + "7", msg + "9"}));

    // An earlier copy of other bytes is never overwritten: this one takes the next name.
    EXPECT_EQ(ReadBytes(path + ".damaged"), "an older copy");
    EXPECT_EQ(ReadBytes(path + ".damaged-2"), bytes);
    EXPECT_NE(LogFileText().find(std::string((path + ".damaged-2").utf8_str())), std::string::npos);
    // The same bytes loaded again make no further copy.
    InvoiceFile same;
    ASSERT_TRUE(same.Load(path));
    EXPECT_FALSE(Exists(path + ".damaged-3"));

    // A copy that cannot be written is reported; the invoices still load.
    ASSERT_TRUE(wxRemoveFile(path + ".damaged-2"));
    log.Clear();
    // The next damaged copy fails at its write step. The load still returns its two invoices, and
    // the write error comes after the three about lines.
    SafeSave::FailNextSaveAt(SafeSave::Step::Write);
    InvoiceFile again;
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(again.invoices.size(), 2u);
    ASSERT_EQ(log.Errors().size(), 4u);
    EXPECT_EQ(log.Errors().back(), "Error Writing to File:\n" + path + ".damaged-2");
    EXPECT_FALSE(Exists(path + ".damaged-2"));
    // Loading again with no injected failure writes the copy under the name the failed attempt
    // left free.
    ASSERT_TRUE(again.Load(path));
    EXPECT_EQ(ReadBytes(path + ".damaged-2"), bytes);

    // A later save rewrites the file without the dropped invoices; the copies stay.
    ASSERT_TRUE(file.Save(path));
    EXPECT_EQ(ReadBytes(path + ".damaged"), "an older copy");
    EXPECT_EQ(ReadBytes(path + ".damaged-2"), bytes);
    // The save keeps the damaged file it replaces as .bak.
    EXPECT_EQ(ReadBytes(path + ".bak"), bytes);
}

TEST(InvoiceFile, EveryInvoiceIsReadWhateverBytesItsTextHolds) {
    // Two invoices, the first one's customer holding the bytes of the case.
    InvoiceFile written;
    written.invoices = {Sample("INV-1", 2), Sample("INV-2", 1)};
    // A marker easy to find in the saved bytes, replaced below with each case's bytes.
    written.invoices[0].CustomerName = "@@";
    TempDir dir;
    const wxString path = dir.File(kNewInvoicesFileName);
    ASSERT_TRUE(written.Save(path));
    const std::string saved = ReadBytes(path);
    const size_t at = saved.find("@@");
    ASSERT_NE(at, std::string::npos);

    const struct {
        bool mark;
        std::string bytes;
        wxString name;
    } cases[] = {
        {false, "M\x81ller", wxString::FromUTF8("M\xC2\x81ller")},  // undefined in Windows-1252
        {false, "Caf\xE9", wxString::FromUTF8("Caf\xC3\xA9")},
        {true, "M\x81ller", wxString::FromUTF8("M\xEF\xBF\xBDller")},
        {true, "Caf\xC3\xA9 \x8F", wxString::FromUTF8("Caf\xC3\xA9 \xEF\xBF\xBD")},  // the valid text stays UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes);
        std::string bytes = saved;
        bytes.replace(at, 2, c.bytes);
        // With the mark removed, the reader must choose the encoding from the bytes alone. Either
        // way both invoices load, none is reported damaged and loadState is Loaded.
        if (!c.mark) bytes.erase(0, kBom.size());
        WriteBytes(path, bytes);
        LogCapture log;
        InvoiceFile file;
        ASSERT_TRUE(file.Load(path));
        EXPECT_EQ(file.loadState, FileLoadState::Loaded);
        ASSERT_EQ(file.invoices.size(), 2u);
        EXPECT_EQ(file.invoices[0].CustomerName, c.name);
        EXPECT_EQ(file.invoices[0].lines.size(), 2u);
        EXPECT_EQ(file.invoices[1].InvoiceNum, "INV-2");
        EXPECT_TRUE(log.Errors().empty());
    }
}

TEST(InvoiceFile, TwoDamagedInvoicesNeverMerge) {
    // INV-F lacks its third row; INV-G has lost its first two: its third row must not
    // complete INV-F.
    InvoiceFile written;
    written.invoices = {Sample("INV-F", 3), Sample("INV-G", 3), Sample("INV-H", 1)};
    TempDir dir;
    const wxString path = dir.File(kNewInvoicesFileName);
    ASSERT_TRUE(written.Save(path));
    std::vector<wxString> rows = Rows(wxString::FromUTF8(ReadBytes(path).substr(kBom.size())));
    // Rows counts the header as 0, INV-F as 1 to 3, INV-G as 4 to 6 and INV-H as 7, so erasing 3
    // to 5 leaves F's first two rows followed by G's last.
    rows.erase(rows.begin() + 3, rows.begin() + 6);  // F3, G1, G2
    wxString text;
    for (const wxString& row : rows) text += row + "\n";
    // Rewritten without the mark, a form the loader also accepts.
    WriteBytes(path, std::string(text.utf8_str()));

    LogCapture log;
    InvoiceFile file;
    ASSERT_TRUE(file.Load(path));
    ASSERT_EQ(file.invoices.size(), 1u);
    EXPECT_EQ(file.invoices[0].InvoiceNum, "INV-H");
    const wxString msg = "Error loading CSV Invoice file.\nName: " + path + "\nLine: ";
    EXPECT_EQ(log.Errors(), (std::vector<wxString>{msg + "4"}));
}

// A file cut short, as a copy or a disk can leave it: the line where the damage is is
// reported once, the intact invoices load and the file is kept as it was.
TEST(InvoiceFile, ACutFileReportsTheCutLineOnce) {
    InvoiceFile written;
    written.invoices = {Sample("INV-1", 1), Sample("INV-2", 3)};
    TempDir dir;
    const wxString path = dir.File(kNewInvoicesFileName);
    ASSERT_TRUE(written.Save(path));
    const std::string saved = ReadBytes(path);
    // Where each line ends: ends[i] is the end of line i + 1, INV-2 on lines 3 to 5.
    std::vector<size_t> ends;
    for (size_t at = saved.find('\n'); at != std::string::npos; at = saved.find('\n', at + 1)) ends.push_back(at);
    ASSERT_GE(ends.size(), 5u);
    const struct {
        size_t cut;
        int line;
    } cases[] = {
        {ends[1] + 20, 3},                // inside INV-2's first row
        {(ends[2] + ends[3]) / 2, 4},     // inside its second
        {(ends[3] + ends[4]) / 2, 5},     // inside its third
        {ends[3], 4},                     // after its second row: the third is missing
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::string cut = saved.substr(0, c.cut);
        WriteBytes(path, cut);
        ::unlink((path + ".damaged").utf8_str());
        LogCapture log;
        InvoiceFile file;
        ASSERT_TRUE(file.Load(path));
        ASSERT_EQ(file.invoices.size(), 1u);
        EXPECT_EQ(file.invoices[0].InvoiceNum, "INV-1");
        EXPECT_EQ(log.Errors(), std::vector<wxString>{wxString::Format(
                                    "Error loading CSV Invoice file.\nName: %s\nLine: %i", path, c.line)});
        // The load never rewrites the cut file itself; its bytes stay exactly as cut.
        EXPECT_EQ(ReadBytes(path), cut);
        EXPECT_EQ(ReadBytes(path + ".damaged"), cut);
    }
}

TEST(InvoiceFile, AFileThatCannotBeReadIsNeverSavedOver) {
    TempDir dir;
    const wxString path = dir.File(kNewInvoicesFileName);
    InvoiceFile file;
    EXPECT_EQ(file.loadState, FileLoadState::NotLoaded);
    // Load records in loadState why it got no invoices, and Save reads that state: Missing still
    // lets a new file be written.
    EXPECT_FALSE(file.Load(path));
    EXPECT_EQ(file.loadState, FileLoadState::Missing);
    file.invoices = {Sample("INV-1", 1)};
    ASSERT_TRUE(file.Save(path));  // a missing file may be written
    ASSERT_TRUE(file.Load(path));
    EXPECT_EQ(file.loadState, FileLoadState::Loaded);
    const std::string before = ReadBytes(path);

    // Root opens anything: the load runs as nobody on a file that root keeps to itself.
    ::chmod(dir.Path().utf8_str(), 0755);
    ::chmod(path.utf8_str(), 0600);
    // The denied load runs in a child that drops to nobody, so the parent keeps its rights; the
    // child's exit code tells which check failed, 10, 11 or 12.
    const int rc = RunInChild([&] {
        if (!DropToNobody()) return 10;
        LogCapture log;
        InvoiceFile denied;
        if (denied.Load(path) || denied.loadState != FileLoadState::Unreadable) return 11;
        // (The log file, root's too, adds its own complaints.)
        const std::vector<wxString> errors = log.Errors();
        const wxString expected = "Error opening CSV Invoice file.\n" + path;
        return std::find(errors.begin(), errors.end(), expected) != errors.end() ? 0 : 12;
    });
    EXPECT_EQ(rc, 0);

    // The same state as root: the list the load left is refused, the files stay.
    ASSERT_TRUE(file.Save(path));
    // The state a denied load leaves, forced here as root. An empty list with loadState Unreadable
    // must be refused, so the file that was never read is not replaced by nothing.
    file.loadState = FileLoadState::Unreadable;
    file.invoices.clear();
    LogCapture log;
    EXPECT_FALSE(file.Save(path));
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error saving CSV Invoice file.\n" + path});
    EXPECT_EQ(ReadBytes(path), before);
    // The save just before made the backup from the same bytes, and the refused save moved neither
    // file.
    EXPECT_EQ(ReadBytes(path + ".bak"), before);
}

TEST(InvoiceFile, InvoiceFailingTheCheckStaysInTheList) {
    TempDir dir;
    InvoiceFile file;
    file.invoices = {Sample("INV-1", 1), Sample("INV-2", 1)};
    file.invoices[0].CustomerName.clear();
    ASSERT_TRUE(file.Save(dir.File("a.dat")));
    InvoiceFile loaded;
    ASSERT_TRUE(loaded.Load(dir.File("a.dat")));
    ASSERT_EQ(loaded.invoices.size(), 2u);
    // An empty customer name is enough to fail the check that sets valid, yet the invoice is
    // listed and no damaged copy is made.
    EXPECT_FALSE(loaded.invoices[0].valid);
    EXPECT_TRUE(loaded.invoices[1].valid);
    EXPECT_FALSE(Exists(dir.File("a.dat.damaged")));
}

TEST(InvoiceFile, FindDeleteAndCustomerUpkeep) {
    InvoiceFile file;
    file.invoices = {Sample("INV-7", 1), Sample("INV-8", 1), Sample("inv-7", 1)};
    // Numbers are compared without case and the first match wins: inv-7 finds INV-7 at 0, not its
    // own entry at 2.
    EXPECT_EQ(file.FindByNumber("inv-7"), 0);
    EXPECT_EQ(file.FindByNumber("INV-9"), -1);

    // Indexes outside the list, below 0 or at the size, are ignored.
    file.DeleteAt(-1);
    file.DeleteAt(3);
    EXPECT_EQ(file.invoices.size(), 3u);
    file.DeleteAt(0);
    ASSERT_EQ(file.invoices.size(), 2u);
    EXPECT_EQ(file.invoices[0].InvoiceNum, "INV-8");

    CustomerRecord customer;
    customer.Id = "42";
    customer.DisplayName = "Acme Pty";
    file.invoices = {Sample("A", 1), Sample("B", 1), Sample("C", 1), Sample("D", 1)};
    file.invoices[1].BillAddrID = "XXX";
    file.invoices[2].BillAddrID = "NEW";
    file.invoices[3].CustomerName = "Someone Else";
    // Invoices are matched on customer name without case, the lower-case text matching Sample's
    // name, and each match takes the new name and id.
    file.UpdateCustomer(wxString::FromUTF8("acme \"tools\", pty"), customer, "Acme Pty\nNew Road");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(file.invoices[i].CustomerName, "Acme Pty");
        EXPECT_EQ(file.invoices[i].CustomerID, "42");
    }
    // Only invoice 0, whose BillAddrID is still Sample's new, takes the address; XXX and NEW keep
    // the old one.
    EXPECT_EQ(file.invoices[0].BillAddress, "Acme Pty\nNew Road");
    EXPECT_EQ(file.invoices[1].BillAddress, "Acme\n1 Long Road\nTown");
    EXPECT_EQ(file.invoices[2].BillAddress, "Acme\n1 Long Road\nTown");
    EXPECT_EQ(file.invoices[3].CustomerID, "new");
    EXPECT_NE(LogFileText().find("Update customer data for invoice: C"), std::string::npos);

    for (InvoiceRecord& r : file.invoices) r.valid = true;
    // WipeCustomer matches the name without case, clears the name, id and address of the three
    // matches and marks them not valid; the fourth, another customer, stays valid.
    file.WipeCustomer("ACME PTY");
    for (int i = 0; i < 3; ++i) {
        const InvoiceRecord& r = file.invoices[i];
        EXPECT_TRUE(r.CustomerName.empty() && r.CustomerID.empty() && r.BillAddress.empty() && r.BillAddrID.empty());
        EXPECT_FALSE(r.valid);
        EXPECT_EQ(r.InvoiceNum, wxString(wxUniChar('A' + i)));
    }
    EXPECT_TRUE(file.invoices[3].valid);
    EXPECT_NE(LogFileText().find("Wipe customer data from invoice: B"), std::string::npos);
}
