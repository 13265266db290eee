#include "Common/Numbers.h"

#include <algorithm>
#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <string>

namespace {

locale_t CNumericLocale() {
    static locale_t c = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return c;
}

std::string ToChars(double x, std::chars_format format, int precision) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, x, format, precision);
    return std::string(buf, r.ptr);
}

// The text of to_chars, which is ASCII: widened as it stands, without a conversion.
wxString Widened(const std::string& s) {
    wchar_t wide[64];
    if (s.size() > sizeof wide / sizeof wide[0]) return wxString(std::wstring(s.begin(), s.end()));
    std::copy(s.begin(), s.end(), wide);
    return wxString(wide, s.size());
}

void TrimFraction(std::string& s) {
    if (s.find('.') == std::string::npos) return;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
}

}  // namespace

double RoundTo4(double x) {
    const double scale = 10.0 * 10.0 * 10.0 * 10.0;
    const double y = x * scale;
    double f = std::floor(y);
    if (y - f >= 0.5) f += 1.0;
    return f / scale;
}

namespace {

// |x| × 10^decimals rounded to an integer as to_chars rounds it (the exact product, a
// half to even), for |x| below 2^52 / 10^decimals; false beyond. The product's rounding
// error is exact (fma), so the fraction is compared with a half without error.
bool ScaledUnits(double x, int decimals, uint64_t& units) {
    const double scale = decimals == 2 ? 100.0 : 10000.0;
    const double a = std::fabs(x);
    if (!(a < 4503599627370496.0 / scale)) return false;  // also NaN
    const double high = a * scale;
    const double low = std::fma(a, scale, -high);  // a × scale = high + low, exactly
    const double whole = std::floor(high);
    // Both multiples of high's last place, so their difference beats low's size
    // whenever it is not zero.
    const double past = (high - whole) - 0.5;
    units = static_cast<uint64_t>(whole);
    if (past > 0 || (past == 0 && (low > 0 || (low == 0 && (units & 1) != 0)))) ++units;
    return true;
}

// x with the given decimals and thousands separators, trailing zeros beyond the first
// two dropped.
wxString Grouped(double x, int decimals) {
    if (uint64_t units = 0; (decimals == 2 || decimals == 4) && ScaledUnits(x, decimals, units)) {
        // Written backwards from the last digit, without a string between.
        wchar_t text[48];
        wchar_t* const end = text + sizeof text / sizeof text[0];
        wchar_t* t = end;
        int shown = decimals;
        for (; shown > 2 && units % 10 == 0; --shown) units /= 10;
        for (int k = 0; k < shown; ++k, units /= 10) *--t = static_cast<wchar_t>('0' + units % 10);
        *--t = '.';
        for (int k = 0;; ++k, units /= 10) {
            if (k > 0 && k % 3 == 0) *--t = ',';
            *--t = static_cast<wchar_t>('0' + units % 10);
            if (units < 10) break;
        }
        if (x < 0) *--t = '-';
        return wxString(t, static_cast<size_t>(end - t));
    }
    std::string s = ToChars(std::fabs(x), std::chars_format::fixed, decimals);
    size_t n = s.rfind('.');
    if (n == std::string::npos) n = s.length();
    while (s.length() > n + 3 && s.back() == '0') s.pop_back();
    while (n > 3) {
        s.insert(n - 3, ",");
        n -= 3;
    }
    if (x < 0 && !s.empty()) s.insert(0, "-");
    return Widened(s);
}

}  // namespace

wxString FormatAmount(double x, int /*width*/) { return Grouped(x, 2); }

wxString FormatPrice(double x) { return Grouped(x, 4); }

wxString FormatCompact(double x, int decimals) {
    if (x == 0) return "0";
    const double a = std::fabs(x);
    std::string s;
    if (a < 0.001 || a > 10000000.0) {
        s = ToChars(x, std::chars_format::scientific, decimals);
    } else {
        s = ToChars(x, std::chars_format::fixed, decimals);
        TrimFraction(s);
    }
    return Widened(s);
}

wxString FormatFixedTrimmed(double x, int decimals) {
    if (x == 0) return "0";
    std::string s = ToChars(x, std::chars_format::fixed, decimals);
    TrimFraction(s);
    if (s == "-0") s = "0";
    return Widened(s);
}

wxString FormatFixed(double x, int decimals) {
    return Widened(ToChars(x, std::chars_format::fixed, decimals));
}

bool ParseCDouble(const wxString& text, double& value) {
    const std::string s(text.utf8_str());
    if (s.empty()) return false;
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, CNumericLocale());
    if (end == s.c_str() || *end != '\0') return false;
    value = v;
    return true;
}

std::string TypedNumberText(const wxString& text) {
    std::string s(text.utf8_str());
    const size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos) return std::string();
    s = s.substr(start, s.find_last_not_of(" \t") - start + 1);
    const char* mark = std::localeconv()->decimal_point;
    const bool commaDecimal = mark && std::strcmp(mark, ",") == 0;
    const size_t comma = s.find(',');
    if (commaDecimal && comma != std::string::npos && s.find(',', comma + 1) == std::string::npos &&
        s.find('.') == std::string::npos) {
        s[comma] = '.';
    } else {
        s.erase(std::remove(s.begin(), s.end(), ','), s.end());
    }
    return s;
}

double ReadTypedNumber(const wxString& text) {
    const std::string s = TypedNumberText(text);
    if (s.empty()) return 0;
    char* end = nullptr;
    const double v = strtod_l(s.c_str(), &end, CNumericLocale());
    return std::isfinite(v) ? v : 0;
}
