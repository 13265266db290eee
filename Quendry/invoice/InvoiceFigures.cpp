#include "Quendry/invoice/InvoiceFigures.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

LineRule LineRuleOf(FigureRule rule) {
    return rule == FigureRule::Previous ? LineRule::Previous
           : rule == FigureRule::Original ? LineRule::Original
                                          : LineRule::Today;
}

bool SameCents(double a, double b) { return std::fabs(a - b) < 0.005; }

InvoiceTotals StoredTotals(const InvoiceRecord& invoice) {
    InvoiceTotals t;
    t.tax = invoice.GST;
    t.exTax = invoice.TotalExGST;
    t.total = invoice.TotalAmount;
    t.shown = invoice.taxCalcType == TaxInclusive ? invoice.TotalAmount : invoice.TotalExGST;
    return t;
}

bool TaxAddsUp(const InvoiceFigures& f) {
    double sum = 0;
    for (const LineFigures& l : f.lines)
        if (l.counted) sum += l.tax;
    return SameCents(RoundAmount(sum), f.totals.tax);
}

struct Ruled {
    InvoiceFigures figures;
    bool ratesWriteBack = true;
    bool amountsKept = true;
};

Ruled Compute(const InvoiceRecord& invoice, FigureRule rule) {
    Ruled r;
    r.figures.rule = rule;
    const LineRule lineRule = LineRuleOf(rule);
    double shown = 0, tax = 0;
    for (const InvoiceLine& line : invoice.lines) {
        const RuledLine ruled = LineUnderRule(line, line.percentGST, invoice.taxCalcType, lineRule);
        LineFigures f;
        f.counted = ruled.amounts.counted;
        f.unitShown = ruled.amounts.unitShown;
        f.amount = ruled.amount;
        // The original rule's lines show their unrounded figures to the cent; its totals
        // are the unrounded sums.
        f.shown = lineRule == LineRule::Original ? AsWrittenCents(ruled.amounts.shown) : ruled.amounts.shown;
        f.tax = lineRule == LineRule::Original ? AsWrittenCents(ruled.amounts.tax) : ruled.amounts.tax;
        if (f.counted) {
            shown += ruled.amounts.shown;
            tax += ruled.amounts.tax;
            if (!ruled.rateWritesBack) r.ratesWriteBack = false;
            if (!SameCents(f.amount, line.Amount)) r.amountsKept = false;
        }
        r.figures.lines.push_back(f);
    }
    InvoiceTotals& t = r.figures.totals;
    const auto cents = [lineRule](double x) { return lineRule == LineRule::Original ? AsWrittenCents(x) : RoundAmount(x); };
    t.shown = cents(shown);
    t.tax = cents(tax);
    if (invoice.taxCalcType == TaxInclusive) {
        t.total = t.shown;
        t.exTax = cents(shown - tax);
    } else {
        t.total = cents(shown + tax);
        t.exTax = t.shown;
    }
    return r;
}

bool Fits(const Ruled& r, const InvoiceRecord& invoice) {
    if (!r.amountsKept || !r.ratesWriteBack) return false;
    const InvoiceTotals& t = r.figures.totals;
    return SameCents(t.exTax, invoice.TotalExGST) && SameCents(t.tax, invoice.GST) &&
           SameCents(t.total, invoice.TotalAmount);
}

}  // namespace

InvoiceFigures FiguresUnder(const InvoiceRecord& invoice, FigureRule rule) {
    if (rule == FigureRule::Stored) return GivenFigures(invoice, nullptr, nullptr);
    return Compute(invoice, rule).figures;
}

InvoiceFigures FiguresOf(const InvoiceRecord& invoice, const InvoiceLookups* lists) {
    if (std::any_of(invoice.lines.begin(), invoice.lines.end(), [](const InvoiceLine& l) { return l.delivered.held; })) {
        // Read back from the service: its own figures, never worked out again.
        std::vector<LineFigures> given;
        for (const InvoiceLine& line : invoice.lines) {
            LineFigures f;
            f.counted = line.delivered.held;
            f.shown = line.delivered.amount;
            f.tax = line.delivered.tax;
            f.unitShown = line.delivered.rate;
            f.amount = line.Amount;
            given.push_back(f);
        }
        return GivenFigures(invoice, &given, lists);
    }
    for (FigureRule rule : {FigureRule::Today, FigureRule::Previous, FigureRule::Original}) {
        Ruled r = Compute(invoice, rule);
        if (!Fits(r, invoice)) continue;
        // The totals as stored: the same cents, and the file's own bytes.
        r.figures.totals = StoredTotals(invoice);
        return std::move(r.figures);
    }
    return GivenFigures(invoice, nullptr, lists);
}

InvoiceFigures GivenFigures(const InvoiceRecord& invoice, const std::vector<LineFigures>* given,
                            const InvoiceLookups* lists) {
    if (given) {
        InvoiceFigures f;
        f.rule = FigureRule::Stored;
        f.lines = *given;
        f.lines.resize(invoice.lines.size());
        f.totals = StoredTotals(invoice);
        f.printsLineTax = TaxAddsUp(f);
        return f;
    }
    std::vector<LineFigures> lines;
    for (const InvoiceLine& line : invoice.lines) {
        const double rate = LineTaxRate(line, lists);
        const LineAmounts today = ComputeLineAmounts(line, rate, invoice.taxCalcType);
        LineFigures f;
        f.counted = today.counted;
        f.unitShown = today.unitShown;
        f.amount = line.Amount;
        if (f.counted) {
            const double net = line.LineType == DiscountLine ? -std::fabs(line.Amount) : line.Amount;
            f.tax = invoice.taxCalcType == NotApplicable || rate == 0 ? 0 : TaxOfNet(net, rate);
            f.shown = invoice.taxCalcType == TaxInclusive ? RoundAmount(net + f.tax) : net;
        }
        lines.push_back(f);
    }
    return GivenFigures(invoice, &lines, lists);
}
