#include "Common/Numbers.h"
#include "tests/support/CommaLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <random>
#include <string>
#include <vector>

namespace {

}  // namespace

TEST(Numbers, RoundTo4) {
    const struct {
        double x, rounded;
    } cases[] = {
        {0.12345, 0.1235}, {2.5, 2.5},           {-0.00005, 0},
        {300000.12345, 300000.1235},             {1.00005, 1.0001},  // the product lands above the half
        {-1.23455, -1.2345},                     // halves go up, for negatives too
        {-1.23456, -1.2346}, {1e300, 1e300},     // no integer overflow
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(RoundTo4(c.x), c.rounded) << c.x;
}

TEST(Numbers, FormatAmount) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {1234567.891, "1,234,567.89"}, {-1234.5, "-1,234.50"}, {999.999, "1,000.00"}, {100, "100.00"},
        {0, "0.00"},                   {-0.001, "-0.00"},      {-0.0, "0.00"},        {123456, "123,456.00"},
        {0.005, "0.01"},               {0.015, "0.01"},  // 0.015 is held just below the half
        {-1e50, "-100,000,000,000,000,007,629,769,841,091,887,003,294,964,970,946,560.00"},
    };
    for (const auto& c : cases)
        for (int width : {0, 4, 5, 7, 20}) EXPECT_EQ(FormatAmount(c.x, width), c.text) << c.x << " width " << width;
}

TEST(Numbers, FormatPrice) {
    const struct {
        double x;
        const char* text;
    } cases[] = {
        {0.2877, "0.2877"}, {1.859, "1.859"},   {12.5, "12.50"},         {100, "100.00"},  {0, "0.00"},
        {-0.15, "-0.15"},   {10.9091, "10.9091"}, {1234.56789, "1,234.5679"}, {2.00001, "2.00"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatPrice(c.x), c.text) << c.x;
}

namespace {
// What the C library prints for x with the decimals, grouped in thousands, zeros past
// the first two decimals dropped.
std::string PrintedGrouped(double x, int decimals) {
    char printed[400];
    std::snprintf(printed, sizeof printed, "%.*f", decimals, std::fabs(x));
    std::string s = printed;
    size_t point = s.find('.');
    while (s.size() > point + 3 && s.back() == '0') s.pop_back();
    for (size_t k = point; k > 3; k -= 3) s.insert(k - 3, ",");
    return (x < 0 ? "-" : "") + s;
}
}  // namespace

// Amounts and prices of every size, exact halves among them, print as the C library
// rounds the value held: to the nearest, a half to the even digit.
TEST(Numbers, AmountsAndPricesPrintTheValueHeldRounded) {
    std::mt19937_64 random(5);
    std::vector<double> values = {0.125, 0.375, -0.625, 2.675, 1.005, 0.03125, 0.09375, 1e13 + 0.125, 45035996273.70495,
                                  45035996273.70496, 450359962737.0496, 4503599627370.496, 4.5e15, 1e300, -1e-300};
    for (int i = 0; i < 200000; ++i) {
        const double cents = static_cast<double>(random() % 100000000000);
        switch (i % 4) {
        case 0: values.push_back(cents / 100); break;                                         // typed amounts
        case 1: values.push_back(cents / 100 * 1.1); break;                                   // with tax
        case 2: values.push_back(static_cast<double>(random() % 1000000) / 1024); break;      // binary halves
        default: values.push_back(std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 60)));
        }
        if (random() % 3 == 0) values.back() = -values.back();
    }
    for (const double x : values) {
        ASSERT_EQ(std::string(FormatAmount(x, 0).utf8_str()), PrintedGrouped(x, 2)) << std::setprecision(17) << x;
        ASSERT_EQ(std::string(FormatPrice(x).utf8_str()), PrintedGrouped(x, 4)) << std::setprecision(17) << x;
    }
}

TEST(Numbers, FormatCompact) {
    const struct {
        double x;
        int decimals;
        const char* text;
    } cases[] = {
        {123.456, 4, "123.456"},     {0.001, 4, "0.001"},      {10000000, 4, "10000000"},
        {0.00001234, 4, "1.2340e-05"}, {0, 4, "0"},            {-0.0, 4, "0"},
        {2.5, 2, "2.5"},             {-5, 2, "-5"},            {1234.5678, 2, "1234.57"},
        {0.001, 2, "0"},             {0.0009, 2, "9.00e-04"},  {10000000.5, 2, "1.00e+07"},
        {-0.00001234, 4, "-1.2340e-05"}, {12345678901.0, 4, "1.2346e+10"}, {1e-100, 2, "1.00e-100"},
        {0.1, 4, "0.1"},             {100, 4, "100"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatCompact(c.x, c.decimals), c.text) << c.x << " / " << c.decimals;
}

TEST(Numbers, FixedTrimmedAndParse) {
    EXPECT_EQ(FormatFixedTrimmed(12345678.5, 4), "12345678.5");
    EXPECT_EQ(FormatFixedTrimmed(-0.00001, 4), "0");
    EXPECT_EQ(FormatFixedTrimmed(2.0, 2), "2");
    EXPECT_EQ(FormatFixed(2.0, 2), "2.00");
    EXPECT_EQ(FormatFixed(-1234.565, 2), "-1234.57");

    double v = 0;
    EXPECT_TRUE(ParseCDouble("-1.25e2", v));
    EXPECT_EQ(v, -125);
    for (const char* bad : {"", "1,5", "1.5x", "abc"}) {
        v = 7;
        EXPECT_FALSE(ParseCDouble(bad, v)) << bad;
        EXPECT_EQ(v, 7) << bad;
    }
}

// The dialogs may run in a comma-decimal locale; numbers written and read never do.
TEST(Numbers, IndependentOfTheProcessLocale) {
    CommaLocale locale;
    ASSERT_TRUE(locale.Active()) << "de_DE.UTF-8 missing: run scripts/setup";
    EXPECT_EQ(FormatAmount(-1234567.891, 7), "-1,234,567.89");
    EXPECT_EQ(FormatCompact(2.5, 4), "2.5");
    EXPECT_EQ(FormatCompact(0.00001234, 4), "1.2340e-05");
    EXPECT_EQ(FormatFixedTrimmed(0.125, 4), "0.125");
    EXPECT_EQ(FormatFixed(12.5, 2), "12.50");
    double v = 0;
    EXPECT_TRUE(ParseCDouble("2.5", v));
    EXPECT_EQ(v, 2.5);
    EXPECT_FALSE(ParseCDouble("2,5", v));
}

// Numbers typed into the invoice grid: a comma groups thousands, except that a lone
// comma is the decimal mark where the locale writes decimals with one.
TEST(Numbers, ReadTypedNumberInEitherLocale) {
    struct Case {
        const char* text;
        double inC;
        double inGerman;
    };
    const Case cases[] = {
        {"1,234.50", 1234.5, 1234.5}, {"1,5", 15, 1.5},         {"12.5", 12.5, 12.5},
        {"  3 pcs", 3, 3},            {"-2,5", -25, -2.5},       {"1,234,567", 1234567, 1234567},
        {"abc", 0, 0},                {"", 0, 0},                {"nan", 0, 0},
        {"inf", 0, 0},                {"1e400", 0, 0},           {"0,5,", 5, 5},
    };
    for (const Case& c : cases) EXPECT_EQ(ReadTypedNumber(c.text), c.inC) << "C: " << c.text;
    CommaLocale locale;
    ASSERT_TRUE(locale.Active()) << "de_DE.UTF-8 missing: run scripts/setup";
    for (const Case& c : cases) EXPECT_EQ(ReadTypedNumber(c.text), c.inGerman) << "de_DE: " << c.text;
}
