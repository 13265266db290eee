// The checks an invoice passes before the invoice dialog saves it, and their messages.
#pragma once

#include "Quendry/invoice/InvoiceRecord.h"

#include <cstddef>

class InvoiceLookups;

// A changed number (other than in letter case) or a new invoice must not repeat a number
// the company already has.
bool NeedsDuplicateNumberCheck(bool isNewInvoice, const wxString& number, const wxString& originalNumber);

inline constexpr const char* kDuplicateNumberMessage =
    "An Invoice with this Invoice Number already exists.\n\nPlease change the invoice number before saving.";

// The longest texts the online service keeps (its API reference). It refuses a longer
// one at the upload, and the invoice would stay local, so SAVE refuses it first.
inline constexpr size_t kMaxInvoiceNumberLength = 21;
inline constexpr size_t kMaxMessageLength = 1000;
inline constexpr size_t kMaxDescriptionLength = 4000;

// The first text of the invoice longer than the service keeps: the number, then the
// message, then the lines' descriptions in order.
struct LengthRefusal {
    enum Field { None, Number, Message, Description };
    Field field = None;
    int line = -1;  // Description: the line, counting from 0
    wxString message;
};
LengthRefusal CheckServiceLengths(const InvoiceRecord& invoice);

// The service takes amounts of at most ten integer digits (its "10.5 format"): every
// quantity, unit price, line amount and total of an invoice lies within the range named.
inline constexpr double kServiceAmountBound = 1e10;  // the first amount it refuses
inline constexpr const char* kServiceAmountRange = "\u00b19,999,999,999.99";
bool WithinServiceLimit(double amount);  // false for a value that is no number too

// The first figure of the invoice beyond the service's limit: a line's quantity, unit
// price or amounts (as stored, as shown and its tax, in the invoice's tax mode), then the
// totals, computed and stored. Lists may be null.
struct AmountRefusal {
    enum Field { None, Line, Totals };
    Field field = None;
    int line = -1;  // Line: counting from 0
    wxString message;  // the refusal SAVE shows
};
AmountRefusal CheckServiceAmounts(const InvoiceRecord& invoice, const InvoiceLookups* lists);
bool LineWithinServiceLimit(const InvoiceRecord& invoice, int line, const InvoiceLookups* lists);
// The refusal of a typed QTY (quantity true) or RATE that would take the invoice beyond
// the limit.
wxString CellBeyondServiceLimit(bool quantity, const wxString& text);

// The first line, counting from 0, for which no unit price of seven decimals gives its
// amount exclusive of tax (PostedUnitPriceFits), or -1; and SAVE's warning for it.
int FirstLineWithoutExactPrice(const InvoiceRecord& invoice);
wxString ExactPriceWarning(const InvoiceRecord& invoice, int line);

// InvoiceRecord::IsValid, and the customer: the identifier must be the one the lists give
// for the name (lists may be null). False with the code of the first fault; the customer
// fault (-2) wins over every other. May turn description lines into sales lines.
bool CheckInvoiceForSave(InvoiceRecord& invoice, const InvoiceLookups* lists, int& code);

// The message for a refusal code; a view-only dialog has one general message.
wxString InvoiceRefusalMessage(int code, bool editable);
