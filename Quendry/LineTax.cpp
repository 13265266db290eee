#include "Quendry/LineTax.h"

#include "Quendry/QBRefLists.h"

#include <cmath>

double RoundCents(double cents) {
    const double f = std::floor(cents);
    const double frac = cents - f;
    if (frac > 0.49999999 && frac < 0.50000001)
        return std::fmod(f, 2.0) != 0 ? f + 1 : f;
    return std::round(cents);
}

double GrossAtRate(double rate, double value) {
    return RoundCents(((rate + 100) * value / 100) * 100) / 100;
}

double RoundAmount(double amount) {
    return RoundCents(amount * 100) / 100;
}

double LineTaxRate(const InvoiceLine& line, const QBRefLists* refLists) {
    if (refLists && refLists->loaded && !line.TaxCodeID.empty() &&
        refLists->taxCodes.count(line.TaxCodeID.utf8_string()) != 0)
        return refLists->GetTaxRateValue(refLists->GetTaxRateIdOfCode(line.TaxCodeID));
    return line.percentGST;
}

namespace {

// Tax of a net amount, rounded once.
double TaxOfNet(double net, double rate) {
    return RoundCents(net * rate) / 100;
}

// Tax contained in a gross amount, rounded once.
double TaxOfGross(double gross, double rate) {
    return RoundCents(gross * rate / (100 + rate) * 100) / 100;
}

}  // namespace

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
