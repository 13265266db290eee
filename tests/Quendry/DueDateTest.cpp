/*
 * Exercises QBRefLists::CalcDueDate against a terms map keyed by term id, with the time zone fixed
 * for each test so that daylight-saving changes are known. A standard term adds its DueDays to the
 * invoice date. A date-driven term gives its DayOfMonthDue in some month; the table's cases show
 * the first such date at least DueNextMonthDays days after the invoice being chosen. Unknown
 * terms, extreme day counts and invalid invoice dates are tested separately.
 */
#include "Quendry/QBRefLists.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

TermRecord Standard(int32_t days) {
    TermRecord t;
    t.Id = "1";
    t.Active = true;
    t.IsStandard = true;
    t.DueDays = days;
    return t;
}

TermRecord DateDriven(int32_t dayOfMonth, int32_t nextMonthDays) {
    TermRecord t;
    t.Id = "1";
    t.Active = true;
    t.IsStandard = false;
    t.DayOfMonthDue = dayOfMonth;
    t.DueNextMonthDays = nextMonthDays;
    return t;
}

wxDateTime Date(int day, wxDateTime::Month month, int year, int hour = 0, int minute = 0) {
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(day), month, year, hour, minute);
}

class DueDate : public ::testing::Test {
protected:
    // Replaces the whole map with the one term under id "1", so no earlier case's term can be
    // looked up.
    wxDateTime Due(const TermRecord& term, const wxDateTime& invoiceDate) {
        lists.terms.clear();
        lists.terms["1"] = term;
        return lists.CalcDueDate("1", invoiceDate);
    }
    // Declared before lists, so the zone is set before lists is built and is restored only after
    // lists is destroyed.
    ScopedTimeZone tz{"Australia/Sydney"};
    QBRefLists lists;
};

}  // namespace

TEST_F(DueDate, Table) {
    using M = wxDateTime::Month;
    struct Case {
        const char* what;
        TermRecord term;
        wxDateTime invoice;
        wxDateTime due;
    } cases[] = {
        {"net 30", Standard(30), Date(15, M::Jan, 2020), Date(14, M::Feb, 2020)},
        {"negative days go back", Standard(-5), Date(10, M::Mar, 2020), Date(5, M::Mar, 2020)},
        {"net 30 keeps the time of day across a DST change", Standard(30), Date(1, M::Oct, 2019, 10, 30),
         Date(31, M::Oct, 2019, 10, 30)},
        {"due day still ahead", DateDriven(15, 10), Date(3, M::Jan, 2020), Date(15, M::Jan, 2020)},
        {"too close to the due day", DateDriven(15, 10), Date(20, M::Jan, 2020), Date(15, M::Feb, 2020)},
        {"31st in a 30-day month", DateDriven(31, 0), Date(10, M::Apr, 2020), Date(30, M::Apr, 2020)},
        {"31st into a leap February", DateDriven(31, 5), Date(31, M::Jan, 2020), Date(29, M::Feb, 2020)},
        {"several month steps", DateDriven(10, 45), Date(1, M::Mar, 2021), Date(10, M::May, 2021)},
        // A short month must not pull the following months to its length.
        {"31st past February returns to the 31st", DateDriven(31, 35), Date(31, M::Jan, 2020),
         Date(31, M::Mar, 2020)},
        {"day 0 counts as the 1st", DateDriven(0, 0), Date(10, M::Apr, 2020), Date(1, M::May, 2020)},
        {"negative day counts as the 1st", DateDriven(-7, 0), Date(1, M::Apr, 2020), Date(1, M::Apr, 2020)},
        {"day beyond any month is the month's last", DateDriven(45, 0), Date(2, M::Feb, 2021),
         Date(28, M::Feb, 2021)},
        {"date-driven keeps the time of day", DateDriven(15, 0), Date(3, M::Jan, 2020, 9, 15),
         Date(15, M::Jan, 2020, 9, 15)},
    };
    // Worked examples from the table: net 30 from 15 Jan is 16 days to 31 Jan plus 14, reaching 14
    // Feb. DateDriven(10, 45) from 1 Mar 2021 skips 10 Mar (9 days) and 10 Apr (40 days) and lands
    // on 10 May (70 days).
    for (const Case& c : cases) {
        const wxDateTime due = Due(c.term, c.invoice);
        EXPECT_TRUE(due.IsEqualTo(c.due)) << c.what << ": " << due.Format("%Y-%m-%d %H:%M") << " instead of "
                                          << c.due.Format("%Y-%m-%d %H:%M");
    }
}

// The extremes of both day counts must still give a valid date between the years 1900 and 2200, so
// the counts can neither overflow the date nor keep stepping through months without end.
TEST_F(DueDate, HugeDayCountsGiveAValidDateWithoutRunningAway) {
    const wxDateTime invoice = Date(15, wxDateTime::Jan, 2020);
    for (const TermRecord& term : {Standard(INT32_MAX), Standard(INT32_MIN), DateDriven(INT32_MAX, INT32_MAX),
                                   DateDriven(INT32_MIN, INT32_MIN)}) {
        const wxDateTime due = Due(term, invoice);
        ASSERT_TRUE(due.IsValid());
        EXPECT_GT(due.GetYear(), 1900);
        EXPECT_LT(due.GetYear(), 2200);
    }
}

// An empty id, an id not in the map and an empty map all give back the invoice date, time of day
// included.
TEST_F(DueDate, UnknownTermGivesTheInvoiceDateAndAnInvalidDateGivesNow) {
    const wxDateTime invoice = Date(15, wxDateTime::Jan, 2020, 8, 0);
    lists.terms["1"] = Standard(30);
    EXPECT_TRUE(lists.CalcDueDate("", invoice).IsEqualTo(invoice));
    EXPECT_TRUE(lists.CalcDueDate("2", invoice).IsEqualTo(invoice));
    lists.terms.clear();
    EXPECT_TRUE(lists.CalcDueDate("1", invoice).IsEqualTo(invoice));

    lists.terms["1"] = Standard(30);
    // The default wxDateTime is invalid; the result must fall between a time taken before the call
    // and one taken after it, with a second of slack either way.
    const wxDateTime before = wxDateTime::Now();
    const wxDateTime now = lists.CalcDueDate("1", wxDateTime());
    EXPECT_TRUE(now.IsBetween(before - wxTimeSpan::Seconds(1), wxDateTime::Now() + wxTimeSpan::Seconds(1)));
}
