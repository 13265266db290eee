// The tax arithmetic of one invoice line, shared by the invoice dialog and the invoice
// renderer so that the screen and the printed invoice never differ by a cent.
#pragma once

#include "Quendry/InvoiceRecord.h"

class QBRefLists;

// An amount in cents rounded to a whole cent; a half (within 1e-8) goes to the even cent.
double RoundCents(double cents);
// The value including tax at a percentage rate, to the cent.
double GrossAtRate(double rate, double value);
// A line amount to the cent, as the invoice file and the service keep it: every amount
// of a line is rounded here once, so the totals are the sums of what the lines show.
double RoundAmount(double amount);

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
// the cent first and the tax, once per line, from it: net amounts are taxed as N * rate,
// gross ones as G * rate / (100 + rate). A line whose quantity times price is 0 is taxed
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
