/*
 * Tests for the invoice record: what a new record holds, what Clear keeps, how line edits
 * renumber, sort and validate, how list rows are formatted under several locales, and whether
 * moves keep every member. The helpers build lines and records to compare; ForEachMember walks
 * both records' members with ExpectExactMember, so each member is compared by name. ScopedLcAll
 * changes the environment for one scope, and nested scopes undo in reverse order. CountAssert and
 * LogCapture show any wx assert or log message that a list row raises.
 */
#include "Quendry/invoice/InvoiceMembers.h"
#include "Quendry/invoice/InvoiceRecord.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>
#include <wx/debug.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace {

// Sets LC_ALL in the environment for the scope (what the user's locale is read from).
class ScopedLcAll {
public:
    // The old value is copied into a std::string because the pointer getenv returns may be
    // overwritten by the setenv that follows.
    explicit ScopedLcAll(const char* value) {
        const char* old = std::getenv("LC_ALL");
        had_ = old != nullptr;
        if (had_) old_ = old;
        ::setenv("LC_ALL", value, 1);
    }
    // Restores the value saved at construction, or removes LC_ALL if it had none. In
    // ListFillLooksTheLocaleUpOnce the inner en_AU scope ends first and puts de_DE back.
    ~ScopedLcAll() {
        if (had_)
            ::setenv("LC_ALL", old_.c_str(), 1);
        else
            ::unsetenv("LC_ALL");
    }

private:
    std::string old_;
    bool had_ = false;
};

// Counts wx asserts while CountAssert is the installed handler; the test resets it to zero before
// the calls it checks.
int assertsSeen = 0;
void CountAssert(const wxString&, int, const wxString&, const wxString&, const wxString&) { ++assertsSeen; }

// Members not passed in keep their defaults.
InvoiceLine Line(LineDetailTypeEnum type, const char* item, const char* taxCode, const char* description, double qty,
                 double amount) {
    InvoiceLine l;
    l.LineType = type;
    l.ItemID = item;
    l.TaxCodeID = taxCode;
    l.Description = description;
    l.Qty = qty;
    l.Amount = amount;
    return l;
}

// LineNum of each line in list order, so a test sees both numbering and order.
std::vector<int> Numbers(const InvoiceRecord& r) {
    std::vector<int> n;
    for (const InvoiceLine& l : r.lines) n.push_back(l.LineNum);
    return n;
}

InvoiceRecord WithNumbers(std::vector<int> numbers) {
    InvoiceRecord r;
    for (size_t i = 0; i < numbers.size(); ++i) {
        InvoiceLine l;
        l.LineNum = numbers[i];
        // The tag records each line's starting index, so after a sort or delete the test can tell
        // which line ended up where.
        l.ItemID = wxString::Format("tag%zu", i);  // identifies the line after sorting
        r.lines.push_back(l);
    }
    return r;
}

// Every member holds a value of its own, none the default, so that a member a move
// leaves behind shows. seed tells records apart.
InvoiceLine FilledLine(int seed) {
    InvoiceLine l;
    l.LineNum = 10 + seed;
    l.ItemID = wxString::Format("item-%d", seed);
    l.ItemName = wxString::Format("Item name %d", seed);
    l.Description = wxString::Format("Description %d", seed);
    l.Qty = 1.5 + seed;
    l.UnitPrice = 2.25 + seed;
    l.Amount = 3.75 + seed;
    l.percentGST = 10.5 + seed;
    l.TaxCodeID = wxString::Format("tax-%d", seed);
    // DiscountLine differs from the default EmptyLine, so a type lost in a move shows.
    l.LineType = DiscountLine;
    l.PercentBased = true;
    l.DiscountPercent = 4.5 + seed;
    return l;
}

InvoiceRecord FilledRecord(int seed) {
    InvoiceRecord r;
    // Times are not midnight and years shift with seed, so both the date and the time parts must
    // survive a move.
    r.InvoiceDate = wxDateTime(1, wxDateTime::Feb, 2024 + seed, 9, 10, 11);
    r.DueDate = wxDateTime(2, wxDateTime::Mar, 2024 + seed, 12, 13, 14);
    r.ModifiedDate = wxDateTime(3, wxDateTime::Apr, 2024 + seed, 15, 16, 17);
    r.PaidDate = wxDateTime(4, wxDateTime::May, 2024 + seed, 18, 19, 20);
    r.InvoiceNum = wxString::Format("INV-%d", seed);
    r.CustomerID = wxString::Format("customer-%d", seed);
    r.CustomerName = wxString::Format("Customer name %d", seed);
    r.TermID = wxString::Format("term-%d", seed);
    r.TermName = wxString::Format("Term name %d", seed);
    r.TotalExGST = 100.5 + seed;
    r.GST = 10.25 + seed;
    r.TotalAmount = 110.75 + seed;
    r.PaidAmount = 50.125 + seed;
    r.taxCalcType = TaxInclusive;
    r.Message = wxString::Format("Message %d", seed);
    r.BillAddress = wxString::Format("Bill address %d", seed);
    r.BillAddrID = wxString::Format("addr-%d", seed);
    r.CustomField1 = wxString::Format("Custom %d", seed);
    // Seeds 11 and 12 for record 1 and 21 and 22 for record 2, so no two records share a line.
    r.lines = {FilledLine(seed * 10 + 1), FilledLine(seed * 10 + 2)};
    r.WasUploaded = true;
    r.valid = true;
    return r;
}

// Declared early because the vector overload below calls it before its definition.
void ExpectSameLine(const InvoiceLine& got, const InvoiceLine& want);

// Every member of the one list of members, compared exactly.
struct ExpectExactMember {
    // Dates are compared with == inside EXPECT_TRUE, so a mismatch is reported by member name
    // only.
    void operator()(const char* name, const wxDateTime& got, const wxDateTime& want) const {
        EXPECT_TRUE(got == want) << name;
    }
    // ASSERT_EQ returns only from this operator on a size mismatch; the other members of the
    // record are still compared.
    void operator()(const char* name, const std::vector<InvoiceLine>& got, const std::vector<InvoiceLine>& want) const {
        ASSERT_EQ(got.size(), want.size()) << name;
        for (size_t i = 0; i < got.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "line " << i);
            ExpectSameLine(got[i], want[i]);
        }
    }
    // Any other member type. The non-template overloads above are exact matches, so they win for
    // dates and line lists.
    template <class T>
    void operator()(const char* name, const T& got, const T& want) const {
        EXPECT_EQ(got, want) << name;
    }
};

void ExpectSameLine(const InvoiceLine& got, const InvoiceLine& want) { ForEachMember(got, want, ExpectExactMember{}); }

void ExpectSameRecord(const InvoiceRecord& got, const InvoiceRecord& want) {
    ForEachMember(got, want, ExpectExactMember{});
}

}  // namespace

// Construction dates all three dates now; Clear empties every other member but keeps PaidAmount
// and WasUploaded.
TEST(InvoiceRecord, NewRecordIsDatedNowAndClearKeepsPaymentState) {
    const wxDateTime before = wxDateTime::Now();
    InvoiceRecord r;
    const wxDateTime after = wxDateTime::Now();
    for (const wxDateTime* d : {&r.InvoiceDate, &r.DueDate, &r.ModifiedDate}) {
        ASSERT_TRUE(d->IsValid());
        EXPECT_TRUE(*d >= before && *d <= after);
    }
    EXPECT_FALSE(r.PaidDate.IsValid());
    EXPECT_TRUE(r.lines.empty());
    EXPECT_FALSE(r.valid);
    EXPECT_FALSE(r.WasUploaded);
    EXPECT_EQ(r.PaidAmount, 0);
    EXPECT_EQ(r.taxCalcType, TaxExcluded);
    EXPECT_EQ(InvoiceLine().LineNum, -1);
    EXPECT_EQ(InvoiceLine().LineType, EmptyLine);

    r.InvoiceNum = "INV-1";
    r.CustomerID = "5";
    r.CustomerName = "Acme";
    r.TermID = "3";
    r.TermName = "Net 30";
    r.Message = "thanks";
    r.BillAddress = "1 Road";
    r.BillAddrID = "XXX";
    r.CustomField1 = "PO 7";
    r.TotalExGST = 10;
    r.GST = 1;
    r.TotalAmount = 11;
    r.taxCalcType = TaxInclusive;
    r.PaidDate = wxDateTime(1, wxDateTime::Jan, 2020);
    r.InvoiceDate = wxDateTime(1, wxDateTime::Jan, 2000);
    r.lines.resize(2);
    r.valid = true;
    r.PaidAmount = 12.5;
    r.WasUploaded = true;
    r.Clear();
    EXPECT_EQ(r.PaidAmount, 12.5);
    EXPECT_TRUE(r.WasUploaded);
    for (const wxString* t : {&r.InvoiceNum, &r.CustomerID, &r.CustomerName, &r.TermID, &r.TermName, &r.Message,
                              &r.BillAddress, &r.BillAddrID, &r.CustomField1})
        EXPECT_TRUE(t->empty());
    EXPECT_EQ(r.TotalExGST + r.GST + r.TotalAmount, 0);
    EXPECT_EQ(r.taxCalcType, TaxExcluded);
    EXPECT_FALSE(r.PaidDate.IsValid());
    // Clear dates the record again, so its date is no earlier than the moment after construction.
    EXPECT_TRUE(r.InvoiceDate >= after);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_FALSE(r.valid);
}

// AddLines(0) adds nothing but still renumbers, turning 5, 9 into 0, 1; a negative count adds
// nothing.
TEST(InvoiceRecord, LineOperationsRenumberInListOrder) {
    InvoiceRecord r = WithNumbers({5, 9});
    r.AddLines(0);
    EXPECT_EQ(Numbers(r), (std::vector<int>{0, 1}));

    InvoiceRecord empty;
    empty.AddLines(3);
    EXPECT_EQ(Numbers(empty), (std::vector<int>{0, 1, 2}));
    for (const InvoiceLine& l : empty.lines) EXPECT_EQ(l.LineType, EmptyLine);
    empty.AddLines(-2);
    EXPECT_EQ(empty.lines.size(), 3u);

    // An index outside the list removes nothing, but the lines are still renumbered from zero.
    for (int outside : {-1, 2}) {
        InvoiceRecord d = WithNumbers({7, 8});
        d.DeleteLine(outside);
        EXPECT_EQ(Numbers(d), (std::vector<int>{0, 1})) << outside;
    }
    // The line is chosen by index, not number: all three are numbered 4, index 1 (tag1) goes, and
    // tag2 moves to index 1.
    InvoiceRecord d = WithNumbers({4, 4, 4});
    d.DeleteLine(1);
    ASSERT_EQ(Numbers(d), (std::vector<int>{0, 1}));
    EXPECT_EQ(d.lines[1].ItemID, "tag2");

    InvoiceRecord e;
    for (LineDetailTypeEnum t : {SalesItemLine, EmptyLine, DescriptionLine, EmptyLine}) {
        InvoiceLine l;
        l.LineType = t;
        l.LineNum = 9;
        e.lines.push_back(l);
    }
    // Only EmptyLine entries go; the remaining sales and description lines keep their order and
    // become 0, 1.
    e.RemoveEmptyLines();
    ASSERT_EQ(Numbers(e), (std::vector<int>{0, 1}));
    EXPECT_EQ(e.lines[0].LineType, SalesItemLine);
    EXPECT_EQ(e.lines[1].LineType, DescriptionLine);
}

TEST(InvoiceRecord, SortLinesPutsNumberedLinesFirstAndIsStable) {
    struct Case {
        std::vector<int> in;
        std::vector<int> out;
        std::vector<const char*> tags;
    };
    // Numbers 0 and above come first in ascending order, then negatives from -1 downward, e.g. -1
    // before -5. The two lines numbered 3 keep their input order (tag1, then tag3), which shows
    // the sort is stable.
    const Case cases[] = {
        {{2, -1, 0, 1}, {0, 1, 2, -1}, {"tag2", "tag3", "tag0", "tag1"}},
        {{-2, 3, -1, 3}, {3, 3, -1, -2}, {"tag1", "tag3", "tag2", "tag0"}},
        {{3, 2, 1, 0, -5, -1}, {0, 1, 2, 3, -1, -5}, {"tag3", "tag2", "tag1", "tag0", "tag5", "tag4"}},
        {{7}, {7}, {"tag0"}},
    };
    for (const Case& c : cases) {
        InvoiceRecord r = WithNumbers(c.in);
        r.SortLines();
        EXPECT_EQ(Numbers(r), c.out);
        for (size_t i = 0; i < c.tags.size(); ++i) EXPECT_EQ(r.lines[i].ItemID, c.tags[i]) << i;
    }
}

TEST(InvoiceRecord, IsValidCodesAndSalesLineConversion) {
    auto base = [] {
        InvoiceRecord r;
        r.InvoiceNum = "INV-1";
        r.CustomerID = "7";
        r.CustomerName = "Acme";
        return r;
    };
    const InvoiceLine good = Line(SalesItemLine, "1", "TAX", "Widget", 1, 10);
    struct Case {
        const char* name;
        InvoiceRecord r;
        // 1000 marks a case that passes and leaves the code untouched; any other value is the code
        // expected with a false result.
        int code;  // 1 = passes
    };
    std::vector<Case> cases;
    {
        // The number, customer and lines are all missing, yet the result is -1, so the number is
        // checked first.
        InvoiceRecord r;  // nothing at all: the number decides first
        cases.push_back({"no number", r, -1});
    }
    {
        InvoiceRecord r = base();
        r.CustomerName.clear();
        r.lines.push_back(good);
        cases.push_back({"no customer name", r, -2});
    }
    {
        InvoiceRecord r = base();
        r.CustomerID.clear();
        cases.push_back({"no customer id", r, -2});
    }
    cases.push_back({"no lines", base(), -3});
    {
        InvoiceRecord r = base();
        // Neither line counts: one has a negative amount, the other a zero quantity, giving -4.
        r.lines = {Line(SalesItemLine, "1", "TAX", "Widget", 1, -5), Line(SalesItemLine, "1", "TAX", "W", 0, 5)};
        cases.push_back({"negative amount, no qty", r, -4});
    }
    {
        InvoiceRecord r = base();
        r.lines = {Line(DescriptionLine, "", "", "just words", 0, 0)};
        cases.push_back({"text only", r, -4});
    }
    {
        InvoiceRecord r = base();
        r.lines = {good, Line(SalesItemLine, "2", "", "no tax code", 1, 1)};
        cases.push_back({"later sales line without tax code", r, 1});
    }
    {
        InvoiceRecord r = base();
        r.lines = {Line(SalesItemLine, "", "TAX", "no item", 1, 1), good};
        // A sales line without an item fails with 0 even though a complete line follows; a later
        // line missing only its tax code fails with 1.
        cases.push_back({"earlier sales line without item", r, 0});
    }
    {
        InvoiceRecord r = base();
        r.lines = {Line(DescriptionLine, "1", "TAX", "Widget", 2, 10)};
        cases.push_back({"description line carrying a sale", r, 1000});
    }
    {
        InvoiceRecord r = base();
        r.lines = {good, Line(DescriptionLine, "", "", "note", 0, 99)};
        cases.push_back({"description after the complete line", r, 1000});
    }
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        // 12345 is a sentinel: success must leave the code as it was.
        int code = 12345;
        // The flag is set first so that a failure can be seen clearing it.
        c.r.valid = true;
        const bool ok = c.r.IsValid(&code);
        if (c.code == 1000) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(code, 12345);
            EXPECT_TRUE(c.r.valid);
        } else {
            EXPECT_FALSE(ok);
            EXPECT_EQ(code, c.code);
            EXPECT_FALSE(c.r.valid);
        }
    }
    // The conversions that the check makes.
    EXPECT_EQ(cases[8].r.lines[0].LineType, SalesItemLine);
    // A description line after a complete sales line stays a description line despite its amount
    // of 99; case 8's only line, which carries item, tax code and quantity, becomes a sales line.
    EXPECT_EQ(cases[9].r.lines[1].LineType, DescriptionLine);

    // Success leaves a cleared flag cleared; no code pointer is fine.
    InvoiceRecord r = base();
    r.lines = {good};
    r.valid = false;
    // With no pointer given, IsValid still returns its result, and success does not set valid.
    EXPECT_TRUE(r.IsValid());
    EXPECT_FALSE(r.valid);
    InvoiceRecord bad;
    EXPECT_FALSE(bad.IsValid());
}

TEST(InvoiceRecord, FirstSalesLineNeedsItemAndTaxCode) {
    InvoiceRecord r;
    EXPECT_EQ(r.GetFirstSalesItemId(), "");
    EXPECT_EQ(r.GetFirstSalesTaxCodeId(), "");
    // The description line is skipped even though it has an item and tax code. The first sales
    // line lacks a tax code, so the second (item 2, T2) is the first with both.
    r.lines = {Line(DescriptionLine, "9", "T9", "", 0, 0), Line(SalesItemLine, "1", "", "x", 1, 1),
               Line(SalesItemLine, "2", "T2", "y", 1, 1), Line(SalesItemLine, "3", "T3", "z", 1, 1)};
    EXPECT_EQ(r.GetFirstSalesItemId(), "2");
    EXPECT_EQ(r.GetFirstSalesTaxCodeId(), "T2");
}

// Under en_AU the row gets 11 columns, replacing the stale entry. Column 5 is total less paid, and
// column 6 is total less GST (1,234.50 − 112.23 = 1,122.27) because TotalExGST is 0. Columns 9 and
// 10 are ISO dates.
TEST(InvoiceRecord, ListRowAmountsAndIsoDates) {
    ScopedLcAll au("en_AU.UTF-8");
    InvoiceRecord r;
    r.InvoiceNum = "INV-7";
    r.CustomerName = "Acme";
    r.TotalAmount = 1234.5;
    r.GST = 112.23;
    r.PaidAmount = 0;
    r.TotalExGST = 0;
    r.InvoiceDate = wxDateTime(5, wxDateTime::Mar, 2024);
    r.DueDate = wxDateTime(4, wxDateTime::Apr, 2024);
    wxArrayString row;
    row.Add("stale");
    r.MakeListRow(row, "New");
    ASSERT_EQ(row.size(), 11u);
    const char* expected[] = {"New",      "05/03/24", "INV-7",    "Acme",       "04/04/24",  "1,234.50",
                              "1,122.27", "112.23",   "1,234.50", "2024-03-05", "2024-04-04"};
    for (size_t i = 0; i < 11; ++i) EXPECT_EQ(row[i], expected[i]) << i;

    // Balance 1,234.50 − 1,000 = 234.50.
    r.PaidAmount = 1000;
    r.MakeListRow(row, "Legacy");
    EXPECT_EQ(row[5], "234.50");
}

// An unknown locale still formats the date, putting the month first (03/05/24). A due date holding
// no date leaves columns 4 and 10 empty, and neither case logs or asserts.
TEST(InvoiceRecord, ListRowDatesFollowTheUserLocaleQuietlyAndNeverGarbleAmounts) {
    InvoiceRecord r;
    r.TotalAmount = 1234.5;
    r.InvoiceDate = wxDateTime(5, wxDateTime::Mar, 2024);
    r.DueDate = wxDateTime();  // holds no date
    wxArrayString row;

    wxAssertHandler_t oldHandler = wxSetAssertHandler(CountAssert);
    assertsSeen = 0;
    LogCapture log;
    struct Case {
        const char* locale;
        const char* date;
    };
    for (const Case& c : {Case{"en_AU.UTF-8", "05/03/24"}, Case{"de_DE.UTF-8", "05.03.2024"},
                          Case{"xx_NOTHERE.UTF-8", "03/05/24"}}) {
        SCOPED_TRACE(c.locale);
        ScopedLcAll lc(c.locale);
        r.MakeListRow(row, "New");
        EXPECT_EQ(row[1], c.date);
        EXPECT_EQ(row[4], "");
        EXPECT_EQ(row[10], "");
        EXPECT_EQ(row[8], "1,234.50");
    }
    // A comma-decimal process locale set by the dialogs changes no amount.
    const std::string oldNumeric = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr);
    r.MakeListRow(row, "New");
    EXPECT_EQ(row[8], "1,234.50");
    std::setlocale(LC_NUMERIC, oldNumeric.c_str());

    // The streamed log.All()[0] is only evaluated when the check fails, so it never indexes an
    // empty list.
    EXPECT_TRUE(log.All().empty()) << log.All()[0];
    EXPECT_EQ(assertsSeen, 0);
    wxSetAssertHandler(oldHandler);
}

// While a ListDateLocale exists the locale is fixed at its construction: the en_AU set inside it
// is ignored. After it ends, de_DE is still the environment, so the date stays German; an invalid
// date gives an empty string.
TEST(InvoiceRecord, ListFillLooksTheLocaleUpOnce) {
    InvoiceRecord r;
    r.InvoiceDate = wxDateTime(5, wxDateTime::Mar, 2024);
    wxArrayString row;
    ScopedLcAll de("de_DE.UTF-8");
    {
        ListDateLocale fill;
        ScopedLcAll au("en_AU.UTF-8");  // a later change is not looked up again mid-fill
        r.MakeListRow(row, "New");
        EXPECT_EQ(row[1], "05.03.2024");
        EXPECT_EQ(ListDateLocale::ShortDate(r.InvoiceDate), "05.03.2024");
    }
    r.MakeListRow(row, "New");
    EXPECT_EQ(row[1], "05.03.2024");
    EXPECT_EQ(ListDateLocale::ShortDate(wxDateTime()), "");
}

// Moves a filled value every way a program does and compares each result with a fresh
// one, member by member: copies kept in a list would have been moved too.
template <class T>
void ExpectMovesKeepEveryMember(T (*filled)(int), void (*expectSame)(const T&, const T&)) {
    const T original = filled(1);
    {
        SCOPED_TRACE("move construction");
        // Each source is a copy of original, so original itself is never moved from.
        T from = original;
        const T moved(std::move(from));
        expectSame(moved, original);
    }
    {
        SCOPED_TRACE("move assignment");
        T from = original;
        // The target starts with seed 2 values, so any member the assignment skips still shows
        // seed 2.
        T to = filled(2);
        to = std::move(from);
        expectSame(to, original);
    }
    {
        SCOPED_TRACE("a growing list");
        std::vector<T> list;
        // Nine push_backs reallocate the vector several times, relocating the earlier elements;
        // each is then compared with a freshly built value of the same seed.
        for (int seed = 1; seed <= 9; ++seed) list.push_back(filled(seed));
        for (int seed = 1; seed <= 9; ++seed) expectSame(list[seed - 1], filled(seed));
    }
}

// The moves are written by hand (member by member): a member left out of them is lost
// whenever a list of invoices or lines grows.
TEST(InvoiceRecord, MovesKeepEveryMember) {
    {
        SCOPED_TRACE("invoice");
        ExpectMovesKeepEveryMember<InvoiceRecord>(FilledRecord, ExpectSameRecord);
    }
    {
        SCOPED_TRACE("line");
        ExpectMovesKeepEveryMember<InvoiceLine>(FilledLine, ExpectSameLine);
    }
}
