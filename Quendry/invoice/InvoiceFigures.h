// The figures of an invoice's lines and totals, built in one place for the invoice
// dialog, the printed page and the upload body, so that what is shown, printed, saved
// and sent cannot drift apart. A saved invoice keeps the figures it was saved with:
// they are read under the first rule that gives them all back (today's, then those of
// earlier versions), or, where none does, shown as stored.
#pragma once

#include "Quendry/invoice/InvoiceRecord.h"
#include "Quendry/invoice/LineTax.h"

#include <vector>

class InvoiceLookups;

// Mixed: an earlier version's invoice with lines changed since, each line read by the
// rule that gives it back.
enum class FigureRule { Today, Previous, Original, Mixed, Stored };

// One line as shown, printed and sent.
struct LineFigures {
    bool counted = false;  // false for lines that carry no amount
    double shown = 0;      // the AMOUNT cell: gross in inclusive mode, net otherwise
    double tax = 0;        // the line's GST, to the cent
    double unitShown = 0;  // the RATE cell: gross in inclusive mode, net otherwise
    double amount = 0;     // the line's Amount as saved and sent, exclusive of tax
};

struct InvoiceFigures {
    FigureRule rule = FigureRule::Today;
    std::vector<LineFigures> lines;  // one for each line of the invoice
    InvoiceTotals totals;
    // Whether a page prints the lines' GSTs: under a rule, as that rule's page did; for
    // figures as stored or given, only where they add up to the GST total.
    bool printsLineTax = true;
};

// The invoice's lines under one of the computing rules, at each line's own percentGST,
// with the totals that rule makes of them.
InvoiceFigures FiguresUnder(const InvoiceRecord& invoice, FigureRule rule);

// The figures of an invoice as it stands: those of the first rule that fits it (that
// gives back every stored Amount and the stored totals to the cent and, for today's
// rule and the previous one, whose RATE typed again gives the stored price), with
// its stored totals; else, for an older invoice whose lines were changed since, each
// line as the rule that gives it back (see Mixed); where none fits, the figures as
// stored; where its lines were read back from the service (InvoiceLine::delivered), the
// service's figures as given. A saved line is taken at the rate it was saved with
// (percentGST), whatever the lists now say: the lists are not consulted.
InvoiceFigures FiguresOf(const InvoiceRecord& invoice, const InvoiceLookups* lists);

// The figures as stored or given, never recomputed: the lines given (one for each line
// of the invoice), or else each line's Amount with the GST and RATE of today's reading at
// its percentGST; the totals the invoice holds. Line GSTs are printed only where they add
// up to its GST.
InvoiceFigures GivenFigures(const InvoiceRecord& invoice, const std::vector<LineFigures>* given);

// One line under today's rule, at its percentGST.
LineFigures TodaysLineFigures(const InvoiceLine& line, GlobalTaxCalculationEnum mode);

// The totals moved by exactly one line's change from the figures it showed to those it
// shows now (an added line shows none, a deleted one none after): the totals an older
// version saved are not summed afresh, so the lines left alone keep their share.
void MoveTotals(InvoiceTotals& totals, GlobalTaxCalculationEnum mode, const LineFigures& before,
                const LineFigures& after);
// The totals the invoice holds, with its Subtotal (TotalAmount in inclusive mode, else
// TotalExGST).
InvoiceTotals TotalsAsStored(const InvoiceRecord& invoice);
// The totals of lines as shown, summed to the cent.
InvoiceTotals SumOfLines(const std::vector<LineFigures>& lines, GlobalTaxCalculationEnum mode);
