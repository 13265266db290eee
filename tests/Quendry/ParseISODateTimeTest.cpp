/*
 * Checks that ParseISODateTime turns a stamp with date, time, an optional fraction and an optional
 * offset into one instant, whatever the local zone. It also checks that the local fields of that
 * instant follow the zone's daylight rules, and that text which is not a full date and time is
 * refused without touching the output. Instants are compared as milliseconds since the epoch, so
 * each expected number can be checked by hand against the UTC case.
 */
#include "Quendry/ParseISODateTime.h"

#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

namespace {

// wxDateTime's GetValue gives milliseconds since 1970 UTC as a wxLongLong, and the second GetValue
// unwraps it to a plain integer.
long long EpochMs(const wxDateTime& date) { return date.GetValue().GetValue(); }

TEST(ParseISODateTime, GivesTheInstantOfTheStampWhateverTheLocalZone) {
    ScopedTimeZone sydney("Australia/Sydney");
    struct Case {
        const char* text;
        long long epochMs;
    };
    // A stamp without an offset is read as UTC, not as Sydney time: "2020-09-05T10:15:30" gives
    // the same 1599300930000 as "Z". An offset of -07:00 adds 25200000 ms to that, giving
    // 1599326130000 plus the 123 ms. A fraction longer than three digits is cut to milliseconds,
    // so .123456 gives 123.
    const Case cases[] = {
        {"2020-09-05T10:15:30.123-07:00", 1599326130123LL},
        {"2020-09-05T10:15:30Z", 1599300930000LL},
        {"2020-09-05T10:15:30", 1599300930000LL},
        {"2020-09-05T10:15:30+05:30", 1599281130000LL},
        // An offset without a colon is hours and minutes too.
        {"2020-09-05T10:15:30-0700", 1599326130000LL},
        {"2020-09-05T10:15:30.123+0530", 1599281130123LL},
        {"2020-09-05T10:15:30+10", 1599264930000LL},
        {"2020-09-05T10:15:30.123456+10:00", 1599264930123LL},
        // A short fraction is still a fraction, and the offset after it is kept.
        {"2020-09-05T10:15:30.5-07:00", 1599326130500LL},
        {"2020-09-05T10:15:30.05Z", 1599300930050LL},
        // Written fields that fall in Sydney's spring-forward gap (02:00-03:00 local).
        {"2020-10-04T02:30:00", 1601778600000LL},
        {"2020-10-04T02:30:00.000+00:00", 1601778600000LL},
    };
    for (const Case& c : cases) {
        wxDateTime date;
        ASSERT_TRUE(ParseISODateTime(c.text, date)) << c.text;
        EXPECT_EQ(EpochMs(date), c.epochMs) << c.text;
    }
}

TEST(ParseISODateTime, LocalFieldsFollowTheLocalRules) {
    ScopedTimeZone sydney("Australia/Sydney");
    wxDateTime date;
    ASSERT_TRUE(ParseISODateTime("2020-10-03T16:30:00Z", date));  // just after the change
    // 16:30Z plus Sydney's daylight offset of 11 h gives 03:30 on the 4th, where the standard +10
    // would give 02:30, an hour the clocks skip that night.
    const wxDateTime::Tm tm = date.GetTm();
    EXPECT_EQ(tm.year, 2020);
    EXPECT_EQ(tm.mon, wxDateTime::Oct);
    EXPECT_EQ(tm.mday, 4);
    EXPECT_EQ(tm.hour, 3);
    EXPECT_EQ(tm.min, 30);

    ASSERT_TRUE(ParseISODateTime("2020-09-05T10:15:30.123-07:00", date));
    EXPECT_EQ(date.Format("%Y-%m-%d %H:%M:%S"), "2020-09-06 03:15:30");  // AEST, +10
    EXPECT_EQ(date.GetMillisecond(), 123);
}

// The date is preset so each case can show that a refused parse leaves it as it was. "2021-02-29"
// is refused only because 2021 is no leap year, and a space in place of T is refused.
TEST(ParseISODateTime, RefusesTextWithoutDateAndTimeAndLeavesTheDate) {
    const wxDateTime before(1, wxDateTime::Jan, 2001, 12, 0, 0);
    for (const char* text : {"2020-09-05", "", "garbage", "2020-13-05T10:15:30", "2021-02-29T10:15:30",
                             "2020-09-05 10:15:30", "2020-09-05T25:00:00"}) {
        wxDateTime date = before;
        EXPECT_FALSE(ParseISODateTime(text, date)) << text;
        EXPECT_EQ(date, before) << text;
    }
}

}  // namespace
