/*
 * Checks an invoice before it is saved or uploaded against what the code treats as QuickBooks'
 * limits and as the invoice's own rules. There are checks for when the number must be checked for
 * duplicates, for text lengths, for amounts on each line and in the totals, and for lines whose
 * amount no posted unit price can reproduce. The refusal checks return a struct naming the field,
 * the line and a ready message, and stop at the first failure. CheckInvoiceForSave combines
 * IsValid with a customer match and leaves a code that InvoiceRefusalMessage turns into text.
 */
#include "Quendry/invoice/InvoiceChecks.h"

#include "Common/Numbers.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/InvoiceLookups.h"
#include "Quendry/invoice/LineTax.h"

#include <cmath>

// A new invoice always needs the check. An existing one needs it only when its number changed by
// more than letter case: "s-1" edited to "S-1" skips it, while "S-1" to "S-2" does not.
bool NeedsDuplicateNumberCheck(bool isNewInvoice, const wxString& number, const wxString& originalNumber) {
    // The invoice's own row matches its number in any letter case.
    return isNewInvoice || number.CmpNoCase(originalNumber) != 0;
}

// Checks the number, then the message, then each description in line order. Line is -1 for the two
// header fields and the zero-based index for a description, while the message counts lines from
// one. When everything fits, the default-constructed refusal is returned.
LengthRefusal CheckServiceLengths(const InvoiceRecord& invoice) {
    LengthRefusal refusal;
    // The lambda fills the single shared refusal and returns it, so each failing test can return
    // at once.
    const auto refuse = [&refusal](LengthRefusal::Field field, int line, const wxString& what, size_t most) {
        refusal.field = field;
        refusal.line = line;
        refusal.message = wxString::Format("Invalid Invoice:\n\n%s can have at most %d characters.\n"
                                           "Please shorten it before saving.",
                                           what, static_cast<int>(most));
        return refusal;
    };
    if (invoice.InvoiceNum.length() > kMaxInvoiceNumberLength)
        return refuse(LengthRefusal::Number, -1, "The Invoice Number", kMaxInvoiceNumberLength);
    if (invoice.Message.length() > kMaxMessageLength)
        return refuse(LengthRefusal::Message, -1, "The message", kMaxMessageLength);
    for (size_t i = 0; i < invoice.lines.size(); ++i) {
        if (invoice.lines[i].Description.length() > kMaxDescriptionLength)
            return refuse(LengthRefusal::Description, static_cast<int>(i),
                          wxString::Format("The description of line %d", static_cast<int>(i) + 1), kMaxDescriptionLength);
    }
    return refusal;
}

// The comparison is strict, so an amount equal to the bound is refused. fabs makes credits count
// like charges, and a NaN fails the comparison and is refused.
bool WithinServiceLimit(double amount) { return std::fabs(amount) < kServiceAmountBound; }

// A line that ComputeLineAmounts marks as not counted passes whatever it holds. Any other line
// must keep its quantity, unit price, stored amount and the computed shown, tax and unit-shown
// amounts within the bound. The index must be valid.
bool LineWithinServiceLimit(const InvoiceRecord& invoice, int index, const InvoiceLookups* lists) {
    const InvoiceLine& line = invoice.lines[index];
    const LineAmounts a = ComputeLineAmounts(line, LineTaxRate(line, lists), invoice.taxCalcType);
    if (!a.counted) return true;
    for (const double x : {line.Qty, line.UnitPrice, line.Amount, a.shown, a.tax, a.unitShown})
        if (!WithinServiceLimit(x)) return false;
    return true;
}

AmountRefusal CheckServiceAmounts(const InvoiceRecord& invoice, const InvoiceLookups* lists) {
    AmountRefusal refusal;
    const wxString range = wxString::FromUTF8(kServiceAmountRange);
    for (size_t i = 0; i < invoice.lines.size(); ++i) {
        // Lines are checked before totals, so a bad line is reported by its number rather than as
        // a totals problem.
        if (LineWithinServiceLimit(invoice, static_cast<int>(i), lists)) continue;
        refusal.field = AmountRefusal::Line;
        refusal.line = static_cast<int>(i);
        refusal.message = wxString::Format("Invalid Invoice:\n\nLine %d has a quantity, rate or amount that "
                                           "QuickBooks cannot take: it takes at most %s.\n"
                                           "Please change the line before saving.",
                                           static_cast<int>(i) + 1, range);
        return refusal;
    }
    // Totals are recomputed under FigureRule::Today and checked together with the invoice's stored
    // total, GST and total excluding GST, so the stored figures must also fit.
    const InvoiceTotals t = FiguresUnder(invoice, FigureRule::Today).totals;
    for (const double x : {t.shown, t.tax, t.exTax, t.total, invoice.TotalAmount, invoice.GST, invoice.TotalExGST}) {
        if (WithinServiceLimit(x)) continue;
        refusal.field = AmountRefusal::Totals;
        refusal.message = wxString::Format("Invalid Invoice:\n\nThe totals of the invoice are more than QuickBooks "
                                           "can take: it takes at most %s.\n"
                                           "Please change the quantities or rates before saving.",
                                           range);
        return refusal;
    }
    return refusal;
}

// Builds the refusal for a quantity or rate cell edit. The text is trimmed on both sides, so " 12
// " reads "With 12 the invoice…".
wxString CellBeyondServiceLimit(bool quantity, const wxString& text) {
    return wxString::Format("Invalid %s:\n\nWith %s the invoice would hold an amount that QuickBooks cannot take: "
                            "it takes at most %s.\nThe %s stays as it was.",
                            quantity ? "Quantity" : "Rate", text.Strip(wxString::both),
                            wxString::FromUTF8(kServiceAmountRange), quantity ? "quantity" : "rate");
}

// Returns the zero-based index of the first line PostedUnitPriceFits rejects, or -1 when every
// line passes or there are none.
int FirstLineWithoutExactPrice(const InvoiceRecord& invoice) {
    for (size_t i = 0; i < invoice.lines.size(); ++i)
        if (!PostedUnitPriceFits(invoice.lines[i], invoice.taxCalcType)) return static_cast<int>(i);
    return -1;
}

// The line is zero-based and shown one-based. The quantity is shown with up to four decimals and
// the amount with two. The text warns rather than refuses, since the save goes ahead.
wxString ExactPriceWarning(const InvoiceRecord& invoice, int line) {
    const InvoiceLine& l = invoice.lines[line];
    return wxString::Format("Line %d: no unit price of up to seven decimals, times the quantity %s, gives the "
                            "line's amount excluding GST (%s).\nQuickBooks may refuse the invoice when it is "
                            "uploaded. A smaller quantity on each of several lines avoids it.\n\n"
                            "The invoice is saved.",
                            line + 1, FormatCompact(l.Qty, 4), FormatCompact(l.Amount, 2));
}

// Code starts at -1 and IsValid may change it. The customer test runs after IsValid, so its -2
// replaces any IsValid code. The ID must equal, in any letter case, the one found for the
// customer's name; without lookups that is empty, so only an empty CustomerID passes. Only that
// refusal clears invoice.valid here.
bool CheckInvoiceForSave(InvoiceRecord& invoice, const InvoiceLookups* lists, int& code) {
    code = -1;
    const bool valid = invoice.IsValid(&code);
    const wxString knownId = lists ? lists->FindCustomerIdByName(invoice.CustomerName) : wxString();
    if (invoice.CustomerID.CmpNoCase(knownId) != 0) {
        code = -2;
        invoice.valid = false;
        return false;
    }
    return valid;
}

// A non-editable invoice gets the same combined message whatever the code. Otherwise -2 comes from
// CheckInvoiceForSave, and any code not listed falls to the general line message.
wxString InvoiceRefusalMessage(int code, bool editable) {
    if (!editable)
        return "Invalid Invoice:\n\nBefore saving, an invoice must have the following:\n"
               "Customer, Invoice Number, and at least one valid sales item line.\n"
               "Sales Item line must have Product/Service and Tax-Type.";
    switch (code) {
    case -1:
        return "Invalid Invoice:\n\nBefore saving, an invoice must have a valid Invoice Number.";
    case -2:
        return "Invalid Invoice:\n\nBefore saving, an invoice must have a valid Customer.";
    case -3:
        return "Invalid Invoice:\n\nBefore saving, an invoice must have at least one valid sales item line.";
    case -4:
        // Every line may have its product and tax type and still be refused: credits
        // alone (lines below zero) make no invoice.
        return "Invalid Invoice:\n\nBefore saving, an invoice must have at least one valid sales item line:\n"
               "a line with a Product/Service, a Tax-Type and a description, and a quantity and an amount "
               "above zero.";
    default:
        return "Invalid Invoice:\n\nBefore saving, an invoice must have at least one valid sales item line.\n"
               "Sales Item line must have Product/Service and Tax-Type.";
    }
}
