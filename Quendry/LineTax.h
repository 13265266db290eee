// The tax arithmetic of one invoice line, shared by the invoice dialog and the invoice
// renderer so that the screen and the printed invoice never differ by a cent.
#pragma once

#include "Quendry/InvoiceRecord.h"

class QBRefLists;

// An amount in cents rounded to a whole cent; a half (within 1e-8) goes to the even cent.
double RoundCents(double cents);
// The value including tax at a percentage rate, to the cent, a half going to the even
// cent. Values of up to 7 decimals are taken as the decimals they are, not as their
// binary neighbours, so that a half is a half wherever it is computed.
double GrossAtRate(double rate, double value);
// A line amount to the cent, as the invoice file and the service keep it: every amount
// of a line is rounded here once, so the totals are the sums of what the lines show.
double RoundAmount(double amount);

// The one rule of a line's tax, which the service's stand-in follows too: the tax of a
// net amount is its gross at the rate (above) less the net; the tax within a gross
// amount is gross × rate / (100 + rate) to the cent, a half going to the even cent.
double TaxOfNet(double net, double rate);
double TaxOfGross(double gross, double rate);

// The rate of a line: its code's rate when the lists are loaded and hold the code,
// otherwise the rate the line was saved with.
double LineTaxRate(const InvoiceLine& line, const QBRefLists* refLists);

// What one line contributes to the invoice.
struct LineAmounts {
    bool counted = false;  // false for lines that carry no amount (descriptions, subtotals, empty)
    double shown = 0;      // the line amount as shown: gross in inclusive mode, net otherwise
    double tax = 0;        // the line's tax, rounded once to the cent
    double unitShown = 0;  // the unit price as shown: gross in inclusive mode, net otherwise
};

// The amounts of a line at the given rate in the given tax mode. The amount is rounded to
// the cent first and the tax, once per line, from it: a net amount by TaxOfNet, a gross
// one (inclusive mode: quantity × the gross price shown) by TaxOfGross. A line whose quantity times price is 0 is taxed
// on its stored Amount, as the service taxed it.
LineAmounts ComputeLineAmounts(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode);

// The invoice's totals: the sums of the lines' rounded amounts and taxes.
struct InvoiceTotals {
    double shown = 0;     // the sum of the amounts shown (the dialog's Subtotal)
    double tax = 0;       // GST
    double exTax = 0;     // TotalExGST
    double total = 0;     // TotalAmount
};
InvoiceTotals ComputeInvoiceTotals(const InvoiceRecord& invoice, const QBRefLists* refLists);

// In inclusive mode a sales line keeps what the user typed and sees, its gross; its
// Amount becomes that gross less its tax, and its UnitPrice a net price of up to 7
// decimals whose product with Qty is that Amount to the cent and which still shows the
// gross price. So net + tax = gross on the line, and the lines' nets sum to TotalExGST.
// Other lines and modes are left as they are.
void SettleInclusiveLine(InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode);
void SettleLines(InvoiceRecord& invoice, const QBRefLists* refLists);
