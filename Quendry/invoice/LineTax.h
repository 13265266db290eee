// The tax arithmetic of one invoice line, shared by the invoice dialog and the invoice
// renderer so that the screen and the printed invoice never differ by a cent.
#pragma once

#include "Quendry/invoice/InvoiceRecord.h"

class InvoiceLookups;

// Every cent rounding of an amount takes a half cent away from zero: the GST Act's rule
// for a tax (rounding 0.5 cents upwards), and the one a person checking a line by hand
// uses; a credit mirrors the charge.

// An amount in cents rounded to a whole cent; a half (within 1e-8) goes away from zero.
double RoundCents(double cents);
// The value including tax at a percentage rate, to the cent. Values of up to 7 decimals
// are taken as the decimals they are, not as their binary neighbours, so that a half is
// a half wherever it is computed.
double GrossAtRate(double rate, double value);
// A line amount to the cent, as the invoice file and the service keep it: every amount
// of a line is rounded here once, so the totals are the sums of what the lines show.
double RoundAmount(double amount);
// x as a whole number of units of 10^-places (2 for cents, 4 for a price), when it is one
// to the double's precision.
bool DecimalUnits(double x, int places, long long& units);
// Quantity × price to the cent, from their exact decimals (2.5 × 33.33 is 83.33, though
// the binary product lies just below the half).
double LineProduct(double qty, double price);

// The gross of a net unit price at a rate, to the four decimals a typed price keeps.
double GrossUnitPrice(double rate, double price);
// A net unit price of up to 7 decimals whose gross at the rate is the given gross price.
double NetUnitPrice(double grossPrice, double rate);

// The one rule of a line's tax, which the service's stand-in follows too: the tax of a
// net amount is its gross at the rate (above) less the net; the tax within a gross
// amount is gross × rate / (100 + rate) to the cent.
double TaxOfNet(double net, double rate);
double TaxOfGross(double gross, double rate);

// The rate of a line: its code's rate when the lists are loaded and hold the code,
// otherwise the rate the line was saved with.
double LineTaxRate(const InvoiceLine& line, const InvoiceLookups* refLists);

// What one line contributes to the invoice.
struct LineAmounts {
    bool counted = false;  // false for lines that carry no amount (descriptions, subtotals, empty)
    double shown = 0;      // the line amount as shown: gross in inclusive mode, net otherwise
    double tax = 0;        // the line's tax, rounded once to the cent
    double unitShown = 0;  // the unit price as shown: gross in inclusive mode, net otherwise
};

// The amounts of a line at the given rate in the given tax mode. The amount is rounded to
// the cent first and the tax, once per line, from it: a net amount (quantity × price) by
// TaxOfNet, a gross one (inclusive mode: quantity × the gross price shown, GrossUnitPrice)
// by TaxOfGross. A line whose quantity times price is 0 is taxed on its stored Amount, as
// the service taxed it.
LineAmounts ComputeLineAmounts(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode);

// An invoice's totals (InvoiceFigures makes them).
struct InvoiceTotals {
    double shown = 0;     // the sum of the amounts shown (the dialog's Subtotal)
    double tax = 0;       // GST
    double exTax = 0;     // TotalExGST
    double total = 0;     // TotalAmount
};

// In inclusive mode a sales line keeps what the user typed and sees, its gross price and
// gross; its Amount becomes that gross less its tax, and its UnitPrice a net price of up
// to 7 decimals that still shows the gross price and whose product with Qty rounds to
// that Amount, of the fewest decimals. Where no price does both, the gross price is kept
// (PostedUnitPrice gives the price to send). So net + tax = gross on the line, and the
// lines' nets sum to TotalExGST. Other lines and modes are left as they are.
void SettleInclusiveLine(InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode);
void SettleLines(InvoiceRecord& invoice, const InvoiceLookups* refLists);

// A sales line as if the RATE today's rule shows for it in the mode were typed again, at
// the rate it was saved with: after a change of tax mode QTY × RATE gives its AMOUNT.
void RetypeShownRate(InvoiceLine& line, GlobalTaxCalculationEnum mode);
// A sales line's price as if the RATE shown (gross in inclusive mode) were typed again,
// at the line's percentGST; its Amount the product with Qty.
void RetypeRate(InvoiceLine& line, double shownRate, GlobalTaxCalculationEnum mode);

// The unit price the service is sent for a line: its own, unless in inclusive mode its
// product with Qty does not round to Amount; then the price nearest it that does.
double PostedUnitPrice(const InvoiceLine& line, GlobalTaxCalculationEnum mode);
// Whether that price, read to seven decimals, times Qty rounds to Amount. False for an
// inclusive line that no such price fits (a quantity of 250,000 or more can need a finer
// price): the service may refuse it.
bool PostedUnitPriceFits(const InvoiceLine& line, GlobalTaxCalculationEnum mode);

// The rules by which this program's earlier versions computed a line, for showing the
// invoices they saved as they showed them. Previous: a half cent to the even cent, the
// gross price of an inclusive line taken to the cent and its net price the one of fewest
// decimals that gives that gross back. Original: a half cent to the even cent on the
// binary values, an inclusive line's gross price to the cent and its tax (gross price −
// unit price) × quantity, not rounded.
enum class LineRule { Today, Previous, Original };

// A line under one rule: what that rule's dialog showed, the Amount it stored, and
// whether the RATE it showed, typed back, gives the stored unit price again (always
// true for the original rule, whose RATE was never written back).
struct RuledLine {
    LineAmounts amounts;
    double amount = 0;
    bool rateWritesBack = true;
};
RuledLine LineUnderRule(const InvoiceLine& line, double rate, GlobalTaxCalculationEnum mode, LineRule rule);

// A figure as the invoice file writes it: two decimals of its binary value.
double AsWrittenCents(double x);
