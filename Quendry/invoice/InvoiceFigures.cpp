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

// One line under one rule: its figures, the unrounded ones the original rule summed, and
// whether the rule gives back the line's stored Amount and, typed again, its price.
struct ReadLine {
    LineFigures figures;
    double shown = 0, tax = 0;  // what the rule's totals summed
    bool kept = true;
};

ReadLine Read(const InvoiceLine& line, GlobalTaxCalculationEnum mode, LineRule rule) {
    const RuledLine ruled = LineUnderRule(line, line.percentGST, mode, rule);
    ReadLine r;
    LineFigures& f = r.figures;
    f.counted = ruled.amounts.counted;
    f.unitShown = ruled.amounts.unitShown;
    f.amount = ruled.amount;
    // The original rule's lines show their unrounded figures to the cent; its totals
    // are the unrounded sums.
    f.shown = rule == LineRule::Original ? AsWrittenCents(ruled.amounts.shown) : ruled.amounts.shown;
    f.tax = rule == LineRule::Original ? AsWrittenCents(ruled.amounts.tax) : ruled.amounts.tax;
    r.shown = ruled.amounts.shown;
    r.tax = ruled.amounts.tax;
    r.kept = !f.counted || (ruled.rateWritesBack && SameCents(f.amount, line.Amount));
    return r;
}

struct Ruled {
    InvoiceFigures figures;
    bool linesKept = true;
};

// The totals of summed line figures, to the cent as the rule took them.
InvoiceTotals TotalsOfSums(double shown, double tax, GlobalTaxCalculationEnum mode, bool original) {
    const auto cents = [original](double x) { return original ? AsWrittenCents(x) : RoundAmount(x); };
    InvoiceTotals t;
    t.shown = cents(shown);
    t.tax = cents(tax);
    if (mode == TaxInclusive) {
        t.total = t.shown;
        t.exTax = cents(shown - tax);
    } else {
        t.total = cents(shown + tax);
        t.exTax = t.shown;
    }
    return t;
}

Ruled Compute(const InvoiceRecord& invoice, FigureRule rule) {
    Ruled r;
    r.figures.rule = rule;
    const LineRule lineRule = LineRuleOf(rule);
    double shown = 0, tax = 0;
    for (const InvoiceLine& line : invoice.lines) {
        const ReadLine read = Read(line, invoice.taxCalcType, lineRule);
        if (read.figures.counted) {
            shown += read.shown;
            tax += read.tax;
        }
        if (!read.kept) r.linesKept = false;
        r.figures.lines.push_back(read.figures);
    }
    r.figures.totals = TotalsOfSums(shown, tax, invoice.taxCalcType, lineRule == LineRule::Original);
    return r;
}

bool TotalsWithin(const InvoiceTotals& t, const InvoiceRecord& invoice, double slack) {
    const auto near = [slack](double a, double b) { return std::fabs(a - b) < 0.005 + slack; };
    return near(t.exTax, invoice.TotalExGST) && near(t.tax, invoice.GST) && near(t.total, invoice.TotalAmount);
}

bool Fits(const Ruled& r, const InvoiceRecord& invoice) {
    return r.linesKept && TotalsWithin(r.figures.totals, invoice, 0);
}

// An invoice an earlier version saved whose lines were then changed here: the lines the
// user did not touch are as that version computed them, the changed ones as today's rule
// does, and its totals moved by each change. Each line is read by the earlier rule where
// that gives back its stored figures, else by today's; the reading must hold lines of
// both rules and sum to the stored totals. Where it does not, a line both rules give
// back is read by today's rule instead, one at a time. Lines of the original rule leave
// their half cents out of the sum, as that rule's totals did not: with them the totals
// are met within half a cent for each line. False where no such reading meets them.
bool ReadMixed(const InvoiceRecord& invoice, InvoiceFigures& out) {
    const size_t n = invoice.lines.size();
    std::vector<ReadLine> today(n);
    for (size_t k = 0; k < n; ++k) today[k] = Read(invoice.lines[k], invoice.taxCalcType, LineRule::Today);
    for (const LineRule earlier : {LineRule::Previous, LineRule::Original}) {
        std::vector<ReadLine> old(n);
        std::vector<bool> onToday(n, false);
        bool readable = true;
        int counted = 0;
        for (size_t k = 0; k < n && readable; ++k) {
            old[k] = Read(invoice.lines[k], invoice.taxCalcType, earlier);
            if (!old[k].figures.counted) continue;
            ++counted;
            onToday[k] = !old[k].kept;
            if (onToday[k] && !today[k].kept) readable = false;
        }
        if (!readable) continue;
        const double slack = earlier == LineRule::Original ? 0.005 * counted : 0;
        const auto meets = [&](const std::vector<bool>& pick) {
            double shown = 0, tax = 0;
            bool anyOld = false, anyToday = false;
            for (size_t k = 0; k < n; ++k) {
                const LineFigures& f = pick[k] ? today[k].figures : old[k].figures;
                if (!f.counted) continue;
                (pick[k] ? anyToday : anyOld) = true;
                shown += f.shown;
                tax += f.tax;
            }
            return anyOld && anyToday &&
                   TotalsWithin(TotalsOfSums(shown, tax, invoice.taxCalcType, false), invoice, slack);
        };
        std::vector<bool> pick = onToday;
        bool met = meets(pick);
        for (size_t k = 0; k < n && !met; ++k) {
            if (onToday[k] || !old[k].figures.counted || !today[k].kept) continue;
            pick = onToday;
            pick[k] = true;
            met = meets(pick);
        }
        if (!met) continue;
        out = InvoiceFigures();
        out.rule = FigureRule::Mixed;
        for (size_t k = 0; k < n; ++k) out.lines.push_back(pick[k] ? today[k].figures : old[k].figures);
        out.totals = StoredTotals(invoice);
        out.printsLineTax = TaxAddsUp(out);
        return true;
    }
    return false;
}

}  // namespace

InvoiceFigures FiguresUnder(const InvoiceRecord& invoice, FigureRule rule) {
    if (rule == FigureRule::Stored) return GivenFigures(invoice, nullptr);
    return Compute(invoice, rule).figures;
}

InvoiceFigures FiguresOf(const InvoiceRecord& invoice, const InvoiceLookups*) {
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
        return GivenFigures(invoice, &given);
    }
    for (FigureRule rule : {FigureRule::Today, FigureRule::Previous, FigureRule::Original}) {
        Ruled r = Compute(invoice, rule);
        if (!Fits(r, invoice)) continue;
        // The totals as stored: the same cents, and the file's own bytes.
        r.figures.totals = StoredTotals(invoice);
        return std::move(r.figures);
    }
    InvoiceFigures mixed;
    if (ReadMixed(invoice, mixed)) return mixed;
    return GivenFigures(invoice, nullptr);
}

LineFigures TodaysLineFigures(const InvoiceLine& line, GlobalTaxCalculationEnum mode) {
    return Read(line, mode, LineRule::Today).figures;
}

void MoveTotals(InvoiceTotals& totals, GlobalTaxCalculationEnum mode, const LineFigures& before,
                const LineFigures& after) {
    const double shown = (after.counted ? after.shown : 0) - (before.counted ? before.shown : 0);
    const double tax = (after.counted ? after.tax : 0) - (before.counted ? before.tax : 0);
    totals.shown = RoundAmount(totals.shown + shown);
    totals.tax = RoundAmount(totals.tax + tax);
    if (mode == TaxInclusive) {
        totals.total = totals.shown;
        totals.exTax = RoundAmount(totals.exTax + shown - tax);
    } else {
        totals.exTax = totals.shown;
        totals.total = RoundAmount(totals.total + shown + tax);
    }
}

InvoiceTotals TotalsAsStored(const InvoiceRecord& invoice) { return StoredTotals(invoice); }

InvoiceTotals SumOfLines(const std::vector<LineFigures>& lines, GlobalTaxCalculationEnum mode) {
    double shown = 0, tax = 0;
    for (const LineFigures& f : lines)
        if (f.counted) {
            shown += f.shown;
            tax += f.tax;
        }
    return TotalsOfSums(shown, tax, mode, false);
}

InvoiceFigures GivenFigures(const InvoiceRecord& invoice, const std::vector<LineFigures>* given) {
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
        // The rate the line was saved with: the lists' may have changed since.
        const double rate = line.percentGST;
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
    return GivenFigures(invoice, &lines);
}
