#include "Quendry/InvoiceHeader.h"

#include "Quendry/QBRefLists.h"
#include "tests/Quendry/RefListsTestHelpers.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using M = wxDateTime::Month;

wxDateTime Day(int day, M month) { return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day), month, 2024); }

// The small company of the reference-list fixtures: term "3" is Net 30, term "4" the
// 15th of the month at least 10 days ahead; Ridgeway Cafe buys on Net 30, Ada Quill
// has no term of her own.
class InvoiceHeaderDates : public ::testing::Test {
protected:
    void SetUp() override {
        CopyCompany(dir);
        ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    }

    static InvoiceRecord Invoice(const char* termId, const wxDateTime& due) {
        InvoiceRecord inv;
        inv.InvoiceDate = Day(4, M::Mar);
        inv.TermID = termId;
        inv.DueDate = due;
        return inv;
    }

    ScopedTimeZone tz{"Australia/Sydney"};
    TempDir dir;
    QBRefLists lists;
};

}  // namespace

TEST_F(InvoiceHeaderDates, OpeningKeepsTheStoredDueDateOfAnInvoiceOpenedAgain) {
    struct Case {
        const char* what;
        const char* termId;
        wxDateTime stored;
        bool isNew;
        bool withLists;
        wxDateTime opened;
    };
    const Case cases[] = {
        {"set by hand, later than the term's", "3", Day(30, M::Apr), false, true, Day(30, M::Apr)},
        {"set by hand, earlier than the term's", "4", Day(10, M::Mar), false, true, Day(10, M::Mar)},
        {"without a term", "", Day(30, M::Apr), false, true, Day(30, M::Apr)},
        {"never had a due date", "4", wxDateTime(), false, true, Day(15, M::Mar)},
        {"a new invoice gets its term's", "3", Day(30, M::Apr), true, true, Day(3, M::Apr)},
        {"a new invoice without a term gets its date", "", Day(30, M::Apr), true, true, Day(4, M::Mar)},
        {"no lists, nothing computed", "3", Day(30, M::Apr), true, false, Day(30, M::Apr)},
    };
    for (const Case& c : cases) {
        InvoiceRecord inv = Invoice(c.termId, c.stored);
        SetOpeningDueDate(inv, c.withLists ? &lists : nullptr, c.isNew);
        EXPECT_EQ(IsoDate(c.opened), IsoDate(inv.DueDate)) << c.what;
    }
}

// Each step as the user takes it in the dialog; the due date always counts from the
// invoice date last taken, never from the one the invoice opened with.
TEST_F(InvoiceHeaderDates, DueDatesCountFromTheInvoiceDateShown) {
    InvoiceRecord inv = Invoice("3", Day(30, M::Apr));
    EXPECT_TRUE(TakeInvoiceDate(inv, Day(20, M::Mar), &lists));
    EXPECT_EQ("2024-03-20", IsoDate(inv.InvoiceDate));
    EXPECT_EQ("2024-04-19", IsoDate(inv.DueDate));

    // The 15th of March is too close to the 20th.
    EXPECT_TRUE(TakeTerm(inv, "15th next month", &lists));
    EXPECT_EQ("2024-04-15", IsoDate(inv.DueDate));

    EXPECT_TRUE(TakeInvoiceDate(inv, Day(2, M::Mar), &lists));
    EXPECT_EQ("2024-03-15", IsoDate(inv.DueDate));

    EXPECT_TRUE(TakeCustomer(inv, "Ridgeway Cafe", &lists));
    EXPECT_EQ("3", inv.TermID);
    EXPECT_EQ("2024-04-01", IsoDate(inv.DueDate));

    // A customer without a term of its own leaves term and due date alone.
    EXPECT_FALSE(TakeCustomer(inv, "Ada Quill", &lists));
    EXPECT_EQ("3", inv.TermID);
    EXPECT_EQ("2024-04-01", IsoDate(inv.DueDate));

    // Without a term the invoice is due on its date.
    inv.TermID.clear();
    EXPECT_TRUE(TakeInvoiceDate(inv, Day(9, M::May), &lists));
    EXPECT_EQ("2024-05-09", IsoDate(inv.DueDate));

    // Without lists only the date is taken.
    EXPECT_FALSE(TakeInvoiceDate(inv, Day(1, M::Jun), nullptr));
    EXPECT_EQ("2024-06-01", IsoDate(inv.InvoiceDate));
    EXPECT_EQ("2024-05-09", IsoDate(inv.DueDate));
}

// A due date set by hand survives choosing again the customer or the term the invoice
// already has; another customer with a term, or another term, still sets the date.
TEST_F(InvoiceHeaderDates, ChoosingAgainWhatTheInvoiceHasKeepsAHandSetDueDate) {
    struct Case {
        const char* what;
        const char* customer;  // the invoice's, with its identifier
        const char* customerId;
        std::function<bool(InvoiceRecord&)> choose;
        bool computed;
        const char* due;
        const char* termId;
    };
    const auto customer = [this](const char* name) { return [this, name](InvoiceRecord& inv) { return TakeCustomer(inv, name, &lists); }; };
    const auto term = [this](const char* name) { return [this, name](InvoiceRecord& inv) { return TakeTerm(inv, name, &lists); }; };
    const Case cases[] = {
        {"the same customer", "Ridgeway Cafe", "58", customer("Ridgeway Cafe"), false, "2024-06-30", "3"},
        {"the same customer, typed in other letters", "Ridgeway Cafe", "58", customer("ridgeway cafe"), false, "2024-06-30", "3"},
        {"the same term", "Ridgeway Cafe", "58", term("Net 30"), false, "2024-06-30", "3"},
        {"another customer with a term", "Ada Quill", "7", customer("Ridgeway Cafe"), true, "2024-04-03", "3"},
        {"a customer for an invoice without one", "", "", customer("Ridgeway Cafe"), true, "2024-04-03", "3"},
        {"another term", "Ridgeway Cafe", "58", term("15th next month"), true, "2024-03-15", "4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceRecord inv = Invoice("3", Day(30, M::Jun));
        inv.CustomerName = c.customer;
        inv.CustomerID = c.customerId;
        EXPECT_EQ(c.computed, c.choose(inv));
        EXPECT_EQ(c.due, IsoDate(inv.DueDate));
        EXPECT_EQ(c.termId, inv.TermID);
    }
    // Taken again, the customer's address still comes back.
    InvoiceRecord inv = Invoice("3", Day(30, M::Jun));
    inv.CustomerName = "Ridgeway Cafe";
    inv.CustomerID = "58";
    inv.BillAddress = "typed by hand";
    inv.BillAddrID = "XXX";
    TakeCustomer(inv, "Ridgeway Cafe", &lists);
    EXPECT_EQ("Ridgeway Cafe\n3 High St\nOrange NSW 2800", inv.BillAddress);
    EXPECT_EQ("101", inv.BillAddrID);
}
