// How the program rounds and writes numbers. The output never depends on the
// process locale: the decimal separator is always a point.
#pragma once

#include <string>

#include <wx/string.h>

// Rounds to four decimals, halves towards positive infinity.
double RoundTo4(double x);

// Two decimals with thousands separators ("1,234.50"); width does not change the result.
wxString FormatAmount(double x, int width);

// A unit price as an amount is written, but with the third and fourth decimals a price
// may keep ("0.2877", "1.859", "12.50"), so that quantity × price is the amount shown.
wxString FormatPrice(double x);

// The shortest fixed-point text with at most the given decimals ("2.5", "0"), or the
// exponent form below 0.001 and above 10 000 000.
wxString FormatCompact(double x, int decimals);

// Fixed-point with at most the given decimals and trailing zeros trimmed, never in
// exponent form (for values written to files that must keep every digit).
wxString FormatFixedTrimmed(double x, int decimals);

// Fixed-point with exactly the given decimals and no grouping ("%.2f" in the C locale).
wxString FormatFixed(double x, int decimals);

// Parses a number written in the C locale; false when the text is not wholly a number.
bool ParseCDouble(const wxString& text, double& value);

// A number typed by the user, read from the front of the text (0 when there is none).
// A comma is a thousands separator and is dropped ("1,234.50" is 1234.5), except where
// the current locale's decimal mark is a comma and the text holds one comma and no
// point: that comma is the decimal mark ("1,5" is 1.5 under de_DE). Infinities and
// not-a-number read as 0.
double ReadTypedNumber(const wxString& text);
// The typed text as ReadTypedNumber reads it: blanks trimmed and commas settled by that
// rule, in C-locale form ("" for blank text).
std::string TypedNumberText(const wxString& text);
