#include "Quendry/invoice/LineTax.h"

#include "Common/Numbers.h"
#include "Quendry/invoice/InvoiceLookups.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <utility>

namespace {

using Wide = __int128;

// The largest count of units a long long holds with room for the products below. Past
// 2^53 a double holds only every second whole number or fewer: a price of ten integer
// digits and seven decimals is then read as the nearest count, within a unit or two.
constexpr double kExactLimit = 4611686018427387904.0;

Wide Power10(int n) {
    Wide p = 1;
    while (n-- > 0) p *= 10;
    return p;
}

// x as a whole number of units of 10^-places, when it is one to the double's precision.
bool Scaled(double x, int places, long long& units) {
    const double v = x * static_cast<double>(Power10(places));
    if (!std::isfinite(v) || std::fabs(v) >= kExactLimit) return false;
    const double r = std::nearbyint(v);
    // A few of the double's own steps, no more: at ten integer digits a wider margin took
    // a price of seven decimals for one of four.
    if (std::fabs(v - r) > 1e-6 + std::fabs(v) * 4e-16) return false;
    units = static_cast<long long>(r);
    return true;
}

// x as the fewest decimal places of 2, 4 or 7 that hold it.
bool Decimal(double x, long long& units, int& places) {
    for (int p : {2, 4, 7})
        if (Scaled(x, p, units)) {
            places = p;
            return true;
        }
    return false;
}

// A percentage rate in units of 10^-4 percent; a rate of -100 % or less has no gross.
bool RateUnits(double rate, long long& units) {
    return Scaled(rate, 4, units) && units > -1000000 && units < 100000000;
}

// num / den rounded to a whole number, a half away from zero; den > 0.
Wide RoundDiv(Wide num, Wide den) {
    const Wide magnitude = num < 0 ? -num : num;
    const Wide q = (2 * magnitude + den) / (2 * den);
    return num < 0 ? -q : q;
}

// The gross of value at rate, in whole cents, from the exact decimals.
bool GrossCents(double rate, double value, Wide& cents) {
    long long r = 0, units = 0;
    int places = 0;
    if (!RateUnits(rate, r) || !Decimal(value, units, places)) return false;
    cents = RoundDiv(static_cast<Wide>(units) * (1000000 + r), Power10(places + 4));
    return true;
}

double FromCents(Wide cents) { return static_cast<double>(static_cast<long long>(cents)) / 100; }

// qty x price in whole cents, from their exact decimals.
bool ProductCents(double qty, double price, Wide& cents) {
    long long q = 0, p = 0;
    int qPlaces = 0, pPlaces = 0;
    if (!Decimal(qty, q, qPlaces) || !Decimal(price, p, pPlaces)) return false;
    cents = RoundDiv(static_cast<Wide>(q) * p, Power10(qPlaces + pPlaces - 2));
    return true;
}

// A gross price (units of 10^-4) as a net price of four decimals, as older versions
// stored a typed gross: divided by 1 + rate / 100 and rounded to four decimals.
Wide FourDecimalNet(Wide gross4, long long rate) { return RoundDiv(gross4 * 1000000, 1000000 + rate); }

// The gross price a net price of units × 10^-places shows, in units of 10^-4: its gross
// to four decimals; but a net price of four decimals that older versions stored for a
// gross of fewer decimals shows that gross (0.0455 was stored for 0.05; its gross to
// four decimals is 0.0501). Prices are stored so that they never read otherwise.
Wide ShownGrossUnits(long long units, int places, long long rate) {
    const Wide gross4 = RoundDiv(static_cast<Wide>(units) * (1000000 + rate) * 10000, Power10(places + 6));
    if (places <= 4) {
        const Wide net4 = static_cast<Wide>(units) * Power10(4 - places);
        for (const Wide step : {Wide(100), Wide(10)}) {
            const Wide shorter = RoundDiv(gross4, step) * step;
            if (shorter != gross4 && FourDecimalNet(shorter, rate) == net4) return shorter;
        }
    }
    return gross4;
}

// The gross of a unit price at rate, in units of 10^-4, from the exact decimals.
bool GrossPriceUnits(double rate, double price, Wide& units4) {
    long long r = 0, units = 0;
    int places = 0;
    if (!RateUnits(rate, r) || !Decimal(price, units, places)) return false;
    units4 = ShownGrossUnits(units, places, r);
    return true;
}

// Whether a net price of u × 10^-7 shows the gross price gross4 (units of 10^-4).
bool ShowsGross(long long u, long long gross4, long long rate) {
    long long units = u;
    int places = 7;
    while (places > 2 && units % 10 == 0) units /= 10, --places;
    return ShownGrossUnits(units, places, rate) == gross4;
}

}  // namespace

bool DecimalUnits(double x, int places, long long& units) { return Scaled(x, places, units); }

double RoundCents(double cents) {
    const double f = std::floor(cents);
    const double frac = cents - f;
    if (frac > 0.49999999 && frac < 0.50000001) return cents > 0 ? f + 1 : f;
    return std::round(cents);
}

double GrossAtRate(double rate, double value) {
    Wide cents = 0;
    if (GrossCents(rate, value, cents)) return FromCents(cents);
    return RoundCents(((rate + 100) * value / 100) * 100) / 100;
}

double RoundAmount(double amount) {
    return RoundCents(amount * 100) / 100;
}

double LineProduct(double qty, double price) {
    Wide cents = 0;
    if (ProductCents(qty, price, cents)) return FromCents(cents);
    return RoundAmount(qty * price);
}

double GrossUnitPrice(double rate, double price) {
    Wide units4 = 0;
    if (GrossPriceUnits(rate, price, units4)) return static_cast<double>(static_cast<long long>(units4)) / 10000;
    return std::round(price * (100 + rate) / 100 * 10000) / 10000;
}

double NetUnitPrice(double grossPrice, double rate) {
    long long g = 0, r = 0;
    if (Scaled(grossPrice, 4, g) && RateUnits(rate, r)) {
        const auto u = static_cast<long long>(RoundDiv(static_cast<Wide>(g) * 1000000000, 1000000 + r));
        for (long long near : {u, u + 1, u - 1})
            if (ShowsGross(near, g, r)) return static_cast<double>(near) / 1e7;
    }
    return std::round(grossPrice / (1 + rate / 100) * 1e7) / 1e7;
}

double TaxOfNet(double net, double rate) {
    long long n = 0;
    Wide gross = 0;
    if (Scaled(net, 2, n) && GrossCents(rate, net, gross)) return FromCents(gross - n);
    return RoundAmount(GrossAtRate(rate, net) - net);
}

double TaxOfGross(double gross, double rate) {
    long long g = 0, r = 0;
    if (Scaled(gross, 2, g) && RateUnits(rate, r))
        return FromCents(RoundDiv(static_cast<Wide>(g) * r, 1000000 + r));
    return RoundCents(gross * rate / (100 + rate) * 100) / 100;
}

double LineTaxRate(const InvoiceLine& line, const InvoiceLookups* refLists) {
    if (refLists && !line.TaxCodeID.empty() && refLists->HoldsTaxCode(line.TaxCodeID))
        return refLists->GetTaxRateValue(refLists->GetTaxRateIdOfCode(line.TaxCodeID));
    return line.percentGST;
}

namespace {

// How a rule rounds: a line amount to the cent, a value's gross, quantity x price, a
// price's gross, and the tax of a net or within a gross.
struct LineRounding {
    double (*amount)(double);
    double (*gross)(double rate, double value);
    double (*product)(double qty, double price);
    double (*grossPrice)(double rate, double price);
    double (*taxOfNet)(double net, double rate);
    double (*taxOfGross)(double gross, double rate);
};

// What each kind of line contributes, under a rule's rounding.
LineAmounts AmountsBy(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode, const LineRounding& r) {
    LineAmounts out;
    const bool taxed = mode != NotApplicable && rate != 0;
    const bool inclusive = mode == TaxInclusive;

    double net = 0;       // the amount exclusive of tax
    double gross = 0;     // the shown amount in inclusive mode
    switch (line.LineType) {
    case DescriptionLine:
    case SubtotalTextLine:
    case SubTotalDetailLine:
    case EmptyLine:
        return out;
    case GroupLine:
        net = r.amount(line.Amount);
        gross = r.gross(rate, net);
        break;
    case DiscountLine:
        net = -std::fabs(r.amount(line.Amount));
        gross = r.gross(rate, net);
        break;
    default: {
        const double product = line.Qty * line.UnitPrice;
        const double g = r.grossPrice(rate, line.UnitPrice);
        out.unitShown = inclusive ? g : line.UnitPrice;
        if (product != 0) {
            net = r.product(line.Qty, line.UnitPrice);
            gross = r.product(line.Qty, g);
        } else {
            net = r.amount(line.Amount);
            gross = r.gross(rate, net);
        }
        break;
    }
    }
    out.counted = true;
    if (inclusive) {
        out.shown = gross;
        out.tax = taxed ? r.taxOfGross(gross, rate) : 0;
    } else {
        out.shown = net;
        out.tax = taxed ? r.taxOfNet(net, rate) : 0;
    }
    return out;
}

constexpr LineRounding kTodaysRounding{RoundAmount, GrossAtRate, LineProduct, GrossUnitPrice, TaxOfNet, TaxOfGross};

}  // namespace

LineAmounts ComputeLineAmounts(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode) {
    return AmountsBy(line, rate, mode, kTodaysRounding);
}

namespace {

long long FloorDiv(long long a, long long b) { return a / b - (a % b != 0 && a < 0); }

// The net prices of 7 decimals, in units of 10^-7, that keep what a line asks of its
// price: a product with the quantity (units of 10^-4) that rounds to the net amount
// (cents), and a gross at the rate (units of 10^-4 percent) that rounds to the gross
// price (units of 10^-4). Either may be left out; each gives an interval of prices.
struct PriceRange {
    const long long* qty4 = nullptr;
    long long netCents = 0;
    const long long* gross4 = nullptr;
    long long rate = 0;

    bool Fits(long long u) const {
        if (qty4 && RoundDiv(static_cast<Wide>(u) * *qty4, 1000000000) != netCents) return false;
        return !gross4 || RoundDiv(static_cast<Wide>(u) * (1000000 + rate), 1000000000) == *gross4;
    }

    // The interval's ends, from their binary estimates, then checked exactly.
    bool Find(long long& lo, long long& hi) const {
        long double a = -1e18L, b = 1e18L;  // past any price of ten integer digits
        if (qty4) {
            long double x = (netCents - 0.5L) * 1e9L / *qty4, y = (netCents + 0.5L) * 1e9L / *qty4;
            if (x > y) std::swap(x, y);
            a = x;
            b = y;
        }
        if (gross4) {
            const long double k = 1000000.0L + rate;
            a = std::max(a, (*gross4 - 0.5L) * 1e9L / k);
            b = std::min(b, (*gross4 + 0.5L) * 1e9L / k);
        }
        if (!(std::fabs(a) < 1e18L && std::fabs(b) < 1e18L) || a > b + 4) return false;
        lo = static_cast<long long>(std::floor(a)) - 2;
        hi = static_cast<long long>(std::ceil(b)) + 2;
        while (lo <= hi && !Fits(lo)) ++lo;
        while (hi >= lo && !Fits(hi)) --hi;
        // Past 2^52 units a double's step is more than a unit: keep clear of the ends by
        // twice that step, so that the price still fits as stored and as sent.
        const long long far = std::max(std::llabs(lo), std::llabs(hi));
        if (far >= (1LL << 52)) {
            const long long margin = static_cast<long long>(std::ldexp(static_cast<double>(far), -51)) + 1;
            lo += margin;
            hi -= margin;
        }
        return lo <= hi;
    }
};

// Within [lo, hi], a price that shows the gross price: of the fewest decimals, and of
// those the nearest target.
long long Simplest(long long lo, long long hi, long long target, long long gross4, long long rate) {
    target = std::min(std::max(target, lo), hi);
    for (long long step = 100000; step >= 1; step /= 10) {
        const long long first = -FloorDiv(-lo, step) * step, last = FloorDiv(hi, step) * step;
        if (first > last) continue;
        long long m = FloorDiv(target, step) * step;
        if (target - m > m + step - target) m += step;
        m = std::min(std::max(m, first), last);
        const long long other = m <= target ? m + step : m - step;
        for (long long u : {m, other, m <= target ? m - step : m + step})
            if (u >= first && u <= last && ShowsGross(u, gross4, rate)) return u;
    }
    return target;
}

double FromUnits7(long long u) { return static_cast<double>(u) / 1e7; }

}  // namespace

void SettleInclusiveLine(InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode) {
    if (mode != TaxInclusive || line.LineType != SalesItemLine || line.Qty * line.UnitPrice == 0) return;
    const LineAmounts a = ComputeLineAmounts(line, rate, mode);
    line.Amount = RoundAmount(a.shown - a.tax);
    PriceRange range;
    long long qty4 = 0, gross4 = 0;
    if (!Scaled(line.Amount, 2, range.netCents) || !Scaled(line.Qty, 4, qty4) || !Scaled(a.unitShown, 4, gross4) ||
        !RateUnits(rate, range.rate))
        return;  // beyond exact decimals: the amounts still add up
    range.qty4 = &qty4;
    range.gross4 = &gross4;
    const auto exact = static_cast<long long>(RoundDiv(static_cast<Wide>(gross4) * 1000000000, 1000000 + range.rate));
    long long lo = 0, hi = 0;
    if (range.Find(lo, hi)) {
        line.UnitPrice = FromUnits7(Simplest(lo, hi, exact, gross4, range.rate));
        return;
    }
    // No price gives both (some prices of three or four decimals at small quantities):
    // the gross price the user typed stays, with the price nearest the net that shows
    // it; the upload sends one that gives the net (PostedUnitPrice).
    range.qty4 = nullptr;
    if (range.Find(lo, hi)) {
        const auto near = static_cast<long long>(std::llround(line.Amount / line.Qty * 1e7));
        const long long u = std::min(std::max(near, lo), hi);
        for (long long v : {u, u < hi ? u + 1 : u - 1})
            if (ShowsGross(v, gross4, range.rate)) {
                line.UnitPrice = FromUnits7(v);
                return;
            }
    }
}

double PostedUnitPrice(const InvoiceLine& line, GlobalTaxCalculationEnum mode) {
    if (mode != TaxInclusive || line.LineType != SalesItemLine || line.Qty * line.UnitPrice == 0)
        return line.UnitPrice;
    PriceRange range;
    long long qty4 = 0, units = 0;
    range.qty4 = &qty4;
    if (!Scaled(line.Amount, 2, range.netCents) || !Scaled(line.Qty, 4, qty4) || !Scaled(line.UnitPrice, 7, units) ||
        range.Fits(units))
        return line.UnitPrice;
    long long lo = 0, hi = 0;
    if (!range.Find(lo, hi)) return line.UnitPrice;  // above 100,000 units there may be none
    return FromUnits7(std::min(std::max(units, lo), hi));
}

bool PostedUnitPriceFits(const InvoiceLine& line, GlobalTaxCalculationEnum mode) {
    if (mode != TaxInclusive || line.LineType != SalesItemLine || line.Qty * line.UnitPrice == 0) return true;
    PriceRange range;
    long long qty4 = 0, units = 0;
    range.qty4 = &qty4;
    if (!Scaled(line.Amount, 2, range.netCents) || !Scaled(line.Qty, 4, qty4) ||
        !Scaled(PostedUnitPrice(line, mode), 7, units))
        return true;  // not a line of the invoice file's decimals: nothing to tell
    return range.Fits(units);
}

void SettleLines(InvoiceRecord& invoice, const InvoiceLookups* refLists) {
    for (InvoiceLine& line : invoice.lines) SettleInclusiveLine(line, LineTaxRate(line, refLists), invoice.taxCalcType);
}

namespace {

// num / den rounded to a whole number, a half to the even one; den > 0.
Wide RoundDivEven(Wide num, Wide den) {
    Wide f = num / den;
    Wide rem = num % den;
    if (rem < 0) {
        f -= 1;
        rem += den;
    }
    if (2 * rem > den || (2 * rem == den && f % 2 != 0)) f += 1;
    return f;
}

// Cents rounded as earlier versions rounded them: a half (within 1e-8) to the even cent.
double RoundCentsEven(double cents) {
    const double f = std::floor(cents);
    const double frac = cents - f;
    if (frac > 0.49999999 && frac < 0.50000001) return std::fmod(f, 2.0) != 0 ? f + 1 : f;
    return std::round(cents);
}

double RoundAmountEven(double amount) { return RoundCentsEven(amount * 100) / 100; }

// The previous rule's gross to the cent, from the exact decimals where they are known.
double GrossAtRateEven(double rate, double value) {
    long long r = 0, units = 0;
    int places = 0;
    if (RateUnits(rate, r) && Decimal(value, units, places))
        return FromCents(RoundDivEven(static_cast<Wide>(units) * (1000000 + r), Power10(places + 4)));
    return RoundCentsEven(((rate + 100) * value / 100) * 100) / 100;
}

double TaxOfNetEven(double net, double rate) { return RoundAmountEven(GrossAtRateEven(rate, net) - net); }

double TaxOfGrossEven(double gross, double rate) {
    long long g = 0, r = 0;
    if (Scaled(gross, 2, g) && RateUnits(rate, r))
        return FromCents(RoundDivEven(static_cast<Wide>(g) * r, 1000000 + r));
    return RoundCentsEven(gross * rate / (100 + rate) * 100) / 100;
}

double ProductEven(double qty, double price) { return RoundAmountEven(qty * price); }

// The line amounts of the previous rule.
LineAmounts PreviousAmounts(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode) {
    static constexpr LineRounding previous{RoundAmountEven, GrossAtRateEven, ProductEven,
                                           GrossAtRateEven, TaxOfNetEven,    TaxOfGrossEven};
    return AmountsBy(line, rate, mode, previous);
}

// The previous rule's inclusive line kept its gross and took as its net price the one of
// fewest decimals whose product with the quantity gave the net amount and which showed
// the gross price.
void PreviousSettle(InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode) {
    if (mode != TaxInclusive || line.LineType != SalesItemLine || line.Qty * line.UnitPrice == 0) return;
    const LineAmounts a = PreviousAmounts(line, rate, mode);
    const double net = RoundAmountEven(a.shown - a.tax);
    line.Amount = net;
    long long netCents = 0, qty4 = 0, grossPrice = 0, r = 0;
    if (!Scaled(net, 2, netCents) || !Scaled(line.Qty, 4, qty4) || !Scaled(a.unitShown, 2, grossPrice) ||
        !RateUnits(rate, r))
        return;
    const auto fits = [&](long long units, int places) {
        const Wide scale = Power10(places + 2);
        const Wide off = static_cast<Wide>(units) * qty4 - static_cast<Wide>(netCents) * scale;
        if (2 * (off < 0 ? -off : off) >= scale) return false;
        return RoundDivEven(static_cast<Wide>(units) * (1000000 + r), Power10(places + 4)) == grossPrice;
    };
    const double k = 1 + rate / 100, q = line.Qty;
    double lo = (net - 0.005) / q, hi = (net + 0.005) / q;
    if (q < 0) std::swap(lo, hi);
    lo = std::max(lo, (a.unitShown - 0.005) / k);
    hi = std::min(hi, (a.unitShown + 0.005) / k);
    const double wanted = std::min(std::max(net / q, lo), hi);
    for (int places = 2; places <= 7; ++places) {
        const double s = static_cast<double>(Power10(places));
        if (!(std::max(std::fabs(lo), std::fabs(hi)) * s < kExactLimit)) break;
        const long long near = static_cast<long long>(std::llround(wanted * s));
        const long long mid = static_cast<long long>(std::llround((lo + hi) / 2 * s));
        for (long long units : {near, near - 1, near + 1, mid})
            if (fits(units, places)) {
                line.UnitPrice = static_cast<double>(units) / s;
                return;
            }
    }
    const double s = 1e7;
    const double shownLo = (a.unitShown - 0.005) / k, shownHi = (a.unitShown + 0.005) / k;
    if (!(std::max(std::fabs(shownLo), std::fabs(shownHi)) * s < kExactLimit)) return;
    const long long units = std::llround(std::min(std::max(net / q, shownLo), shownHi) * s);
    for (long long u : {units, units - 1, units + 1})
        if (RoundDivEven(static_cast<Wide>(u) * (1000000 + r), Power10(11)) == grossPrice) {
            line.UnitPrice = static_cast<double>(u) / s;
            return;
        }
}

// The original rule, on the binary values in the order it computed them.
double OriginalGross(double rate, double value) { return RoundCentsEven(((rate + 100) * value / 100) * 100) / 100; }

LineAmounts OriginalAmounts(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode) {
    LineAmounts out;
    const bool inclusive = mode == TaxInclusive;
    const bool taxed = mode != NotApplicable;
    switch (line.LineType) {
    case DescriptionLine:
    case SubtotalTextLine:
    case SubTotalDetailLine:
    case EmptyLine:
        return out;
    case GroupLine:
    case DiscountLine: {
        const double a = line.LineType == DiscountLine ? -std::fabs(line.Amount) : line.Amount;
        const double g = OriginalGross(rate, a);
        out.tax = taxed ? g - a : 0;
        out.shown = inclusive ? g : a;
        break;
    }
    default: {
        const double g = OriginalGross(rate, line.UnitPrice);
        out.unitShown = inclusive ? g : line.UnitPrice;
        out.tax = taxed ? (g - line.UnitPrice) * line.Qty : 0;
        const double product = line.Qty * line.UnitPrice;
        out.shown = inclusive ? line.Qty * g : product != 0 ? product : line.Amount;
        break;
    }
    }
    out.counted = true;
    return out;
}

// The RATE cell's text read back as a typed price is (four decimals kept).
double TypedBack(double shown, int decimals) {
    double v = 0;
    if (!ParseCDouble(FormatCompact(shown, decimals), v)) return shown;
    return RoundTo4(v);
}

bool SamePrice(double a, double b) { return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a)); }

// Whether a sales line shows a RATE at all.
bool ShowsRate(const InvoiceLine& line, const LineAmounts& a) {
    return line.LineType == SalesItemLine && a.counted && (line.Qty != 0 || a.unitShown != 0);
}

}  // namespace

double AsWrittenCents(double x) {
    if (!std::isfinite(x)) return x;
    char buffer[400];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
    double v = x;
    std::from_chars(buffer, r.ptr, v);
    return v;
}

void RetypeRate(InvoiceLine& line, double shownRate, GlobalTaxCalculationEnum mode) {
    if (line.LineType != SalesItemLine || line.UnitPrice == 0) return;
    const double v = RoundTo4(shownRate);  // the four decimals the RATE cell shows
    line.UnitPrice = mode == TaxInclusive && v != 0 ? NetUnitPrice(v, line.percentGST) : v;
    line.Amount = LineProduct(line.Qty, line.UnitPrice);
}

void RetypeShownRate(InvoiceLine& line, GlobalTaxCalculationEnum mode) {
    if (line.LineType != SalesItemLine || line.Qty * line.UnitPrice == 0) return;
    RetypeRate(line, ComputeLineAmounts(line, line.percentGST, mode).unitShown, mode);
    SettleInclusiveLine(line, line.percentGST, mode);
}

RuledLine LineUnderRule(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode, LineRule rule) {
    RuledLine out;
    const bool sales = line.LineType != GroupLine && line.LineType != DiscountLine;
    switch (rule) {
    case LineRule::Today: {
        out.amounts = ComputeLineAmounts(line, rate, mode);
        const LineAmounts& a = out.amounts;
        out.amount = line.Amount;
        if (sales && line.Qty * line.UnitPrice != 0)
            out.amount = mode == TaxInclusive && line.LineType == SalesItemLine ? RoundAmount(a.shown - a.tax)
                                                                                : LineProduct(line.Qty, line.UnitPrice);
        if (ShowsRate(line, a) && line.UnitPrice != 0) {
            InvoiceLine typed = line;
            const double v = TypedBack(a.unitShown, 4);
            typed.UnitPrice = mode == TaxInclusive && v != 0 ? NetUnitPrice(v, rate) : v;
            typed.Amount = LineProduct(typed.Qty, typed.UnitPrice);
            SettleInclusiveLine(typed, rate, mode);
            out.rateWritesBack = SamePrice(typed.UnitPrice, line.UnitPrice);
        }
        break;
    }
    case LineRule::Previous: {
        out.amounts = PreviousAmounts(line, rate, mode);
        const LineAmounts& a = out.amounts;
        out.amount = line.Amount;
        if (sales && line.Qty * line.UnitPrice != 0)
            out.amount = mode == TaxInclusive && line.LineType == SalesItemLine
                             ? RoundAmountEven(a.shown - a.tax)
                             : RoundAmountEven(line.Qty * line.UnitPrice);
        if (ShowsRate(line, a) && line.UnitPrice != 0) {
            // That version showed the RATE with two decimals.
            InvoiceLine typed = line;
            const double v = TypedBack(a.unitShown, 2);
            typed.UnitPrice = mode == TaxInclusive && v != 0 ? RoundTo4(v / (rate / 100 + 1)) : v;
            typed.Amount = RoundAmountEven(typed.UnitPrice * typed.Qty);
            PreviousSettle(typed, rate, mode);
            out.rateWritesBack = SamePrice(typed.UnitPrice, line.UnitPrice);
        }
        break;
    }
    case LineRule::Original: {
        // Shown and tax are the unrounded values, whose sums made the totals.
        out.amounts = OriginalAmounts(line, rate, mode);
        out.amount = line.Amount;
        if (line.LineType == SalesItemLine) out.amount = AsWrittenCents(line.UnitPrice * line.Qty);
        break;
    }
    }
    return out;
}
