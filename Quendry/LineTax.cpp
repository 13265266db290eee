#include "Quendry/LineTax.h"

#include "Quendry/QBRefLists.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

using Wide = __int128;

// Below 2^53 a double holds every whole number exactly.
constexpr double kExactLimit = 9007199254740992.0;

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
    if (std::fabs(v - r) > 1e-6 + std::fabs(v) * 1e-13) return false;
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

// num / den rounded to a whole number, a half to the even one; den > 0.
Wide RoundDiv(Wide num, Wide den) {
    Wide f = num / den;
    Wide rem = num % den;
    if (rem < 0) {
        f -= 1;
        rem += den;
    }
    if (2 * rem > den || (2 * rem == den && f % 2 != 0)) f += 1;
    return f;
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

}  // namespace

double RoundCents(double cents) {
    const double f = std::floor(cents);
    const double frac = cents - f;
    if (frac > 0.49999999 && frac < 0.50000001)
        return std::fmod(f, 2.0) != 0 ? f + 1 : f;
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

double LineTaxRate(const InvoiceLine& line, const QBRefLists* refLists) {
    if (refLists && refLists->loaded && !line.TaxCodeID.empty() &&
        refLists->taxCodes.count(line.TaxCodeID.utf8_string()) != 0)
        return refLists->GetTaxRateValue(refLists->GetTaxRateIdOfCode(line.TaxCodeID));
    return line.percentGST;
}

LineAmounts ComputeLineAmounts(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode) {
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
        net = RoundAmount(line.Amount);
        gross = GrossAtRate(rate, net);
        out.unitShown = 0;
        break;
    case DiscountLine:
        net = -std::fabs(RoundAmount(line.Amount));
        gross = GrossAtRate(rate, net);
        out.unitShown = 0;
        break;
    default: {
        const double product = line.Qty * line.UnitPrice;
        const double g = GrossAtRate(rate, line.UnitPrice);
        out.unitShown = inclusive ? g : line.UnitPrice;
        if (product != 0) {
            net = RoundAmount(product);
            gross = RoundAmount(line.Qty * g);
        } else {
            net = RoundAmount(line.Amount);
            gross = GrossAtRate(rate, net);
        }
        break;
    }
    }
    out.counted = true;
    if (inclusive) {
        out.shown = gross;
        out.tax = taxed ? TaxOfGross(gross, rate) : 0;
    } else {
        out.shown = net;
        out.tax = taxed ? TaxOfNet(net, rate) : 0;
    }
    return out;
}

InvoiceTotals ComputeInvoiceTotals(const InvoiceRecord& invoice, const QBRefLists* refLists) {
    InvoiceTotals t;
    for (const InvoiceLine& line : invoice.lines) {
        const LineAmounts a = ComputeLineAmounts(line, LineTaxRate(line, refLists), invoice.taxCalcType);
        if (!a.counted)
            continue;
        t.shown += a.shown;
        t.tax += a.tax;
    }
    // Sums of whole cents, without the binary fractions that adding them leaves.
    t.shown = RoundAmount(t.shown);
    t.tax = RoundAmount(t.tax);
    if (invoice.taxCalcType == TaxInclusive) {
        t.total = t.shown;
        t.exTax = RoundAmount(t.shown - t.tax);
    } else {
        t.total = RoundAmount(t.shown + t.tax);
        t.exTax = t.shown;
    }
    return t;
}

namespace {

// Whether a net price of units × 10^-places gives the net amount (cents) times the
// quantity (units of 10^-4) to within less than half a cent, and shows the gross
// price (cents) at the rate: the two things an inclusive line's price must keep.
bool PriceFits(long long units, int places, long long netCents, long long qty4, long long grossPrice, long long rate) {
    const Wide scale = Power10(places + 2);
    const Wide off = static_cast<Wide>(units) * qty4 - static_cast<Wide>(netCents) * scale;
    if (2 * (off < 0 ? -off : off) >= scale) return false;
    return RoundDiv(static_cast<Wide>(units) * (1000000 + rate), Power10(places + 4)) == grossPrice;
}

}  // namespace

void SettleInclusiveLine(InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode) {
    if (mode != TaxInclusive || line.LineType != SalesItemLine || line.Qty * line.UnitPrice == 0) return;
    const LineAmounts a = ComputeLineAmounts(line, rate, mode);
    const double net = RoundAmount(a.shown - a.tax);
    long long netCents = 0, qty4 = 0, grossPrice = 0, r = 0;
    if (!Scaled(net, 2, netCents) || !Scaled(line.Qty, 4, qty4) || !Scaled(a.unitShown, 2, grossPrice) ||
        !RateUnits(rate, r)) {
        line.Amount = net;  // beyond exact decimals: the amounts still add up
        return;
    }
    line.Amount = net;
    // The prices that give the net, and those that show the gross price, as open ranges.
    const double k = 1 + rate / 100, q = line.Qty;
    double lo = (net - 0.005) / q, hi = (net + 0.005) / q;
    if (q < 0) std::swap(lo, hi);
    lo = std::max(lo, (a.unitShown - 0.005) / k);
    hi = std::min(hi, (a.unitShown + 0.005) / k);
    const double wanted = std::min(std::max(net / q, lo), hi);
    // The fewest decimals that keep both, up to the 7 the service takes.
    for (int places = 2; places <= 7; ++places) {
        const double s = static_cast<double>(Power10(places));
        if (!(std::max(std::fabs(lo), std::fabs(hi)) * s < kExactLimit)) break;
        const long long near = static_cast<long long>(std::llround(wanted * s));
        const long long mid = static_cast<long long>(std::llround((lo + hi) / 2 * s));
        for (long long units : {near, near - 1, near + 1, mid}) {
            if (PriceFits(units, places, netCents, qty4, grossPrice, r)) {
                line.UnitPrice = static_cast<double>(units) / s;
                return;
            }
        }
    }
    // No price keeps both (a quantity below 1 can leave none): the gross price the user
    // typed stays, with the price nearest the net that still shows it.
    const double s = 1e7;
    const double shownLo = (a.unitShown - 0.005) / k, shownHi = (a.unitShown + 0.005) / k;
    if (!(std::max(std::fabs(shownLo), std::fabs(shownHi)) * s < kExactLimit)) return;
    const long long units = std::llround(std::min(std::max(net / q, shownLo), shownHi) * s);
    for (long long u : {units, units - 1, units + 1})
        if (RoundDiv(static_cast<Wide>(u) * (1000000 + r), Power10(11)) == grossPrice) {
            line.UnitPrice = static_cast<double>(u) / s;
            return;
        }
}

void SettleLines(InvoiceRecord& invoice, const QBRefLists* refLists) {
    for (InvoiceLine& line : invoice.lines) SettleInclusiveLine(line, LineTaxRate(line, refLists), invoice.taxCalcType);
}
