#include "Quendry/ParseISODateTime.h"

#include "Common/TextHelpers.h"

#include <cstdint>

namespace {

// Reads 1 to maxDigits decimal digits at pos.
bool ReadNumber(const wxString& text, size_t& pos, size_t maxDigits, int& value) {
    value = 0;
    size_t n = 0;
    while (pos < text.length() && n < maxDigits && text[pos] >= '0' && text[pos] <= '9') {
        value = value * 10 + static_cast<int>(text[pos].GetValue() - '0');
        ++pos;
        ++n;
    }
    return n > 0;
}

bool Expect(const wxString& text, size_t& pos, char c) {
    if (pos >= text.length() || text[pos] != c) return false;
    ++pos;
    return true;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysInMonth(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && IsLeap(y) ? 29 : days[m - 1];
}

// Days since 1970-01-01 of a proleptic Gregorian date.
int64_t DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

}  // namespace

bool ParseISODateTime(const wxString& text, wxDateTime& date) {
    size_t pos = 0;
    int year, month, day, hour, minute, second;
    if (!ReadNumber(text, pos, 4, year) || !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, month) ||
        !Expect(text, pos, '-') || !ReadNumber(text, pos, 2, day) || !Expect(text, pos, 'T') ||
        !ReadNumber(text, pos, 2, hour) || !Expect(text, pos, ':') || !ReadNumber(text, pos, 2, minute) ||
        !Expect(text, pos, ':') || !ReadNumber(text, pos, 2, second))
        return false;
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59)
        return false;

    wxString rest = text.Mid(pos);
    int milliseconds = 0;
    if (rest.StartsWith(".")) {
        TrimLeftChars(rest, ".");
        // Every digit of the fraction belongs to it; the first three give the
        // milliseconds, so ".5" is 500 ms and the offset after it stays intact.
        size_t digits = 0;
        int scale = 100;
        while (digits < rest.length() && rest[digits] >= '0' && rest[digits] <= '9') {
            if (scale > 0) {
                milliseconds += static_cast<int>(rest[digits].GetValue() - '0') * scale;
                scale /= 10;
            }
            ++digits;
        }
        rest.erase(0, digits);
    }

    // The offset: "Z", or a sign, two digits of hours and two of minutes, with or
    // without a colon between them ("-07:00", "-0700", "+10").
    int64_t offset = 0;
    if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
        const bool negative = rest[0] == '-';
        size_t at = 1;
        int hours = 0, minutes = 0;
        if (ReadNumber(rest, at, 2, hours)) {
            Expect(rest, at, ':');
            ReadNumber(rest, at, 2, minutes);
        }
        offset = (static_cast<int64_t>(hours) * 60 + minutes) * 60;
        if (negative) offset = -offset;
    }

    // Through the epoch: the instant is fixed before any local rule applies, so a
    // time that falls in a local daylight-saving gap or overlap is still right.
    const int64_t utcSeconds =
        DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second - offset;
    date = wxDateTime(wxLongLong(utcSeconds * 1000 + milliseconds));
    return true;
}
