// The checks an invoice passes before the invoice dialog saves it, and their messages.
#pragma once

#include "Quendry/InvoiceRecord.h"

class QBRefLists;

// A changed number (other than in letter case) or a new invoice must not repeat a number
// the company already has.
bool NeedsDuplicateNumberCheck(bool isNewInvoice, const wxString& number, const wxString& originalNumber);

inline constexpr const char* kDuplicateNumberMessage =
    "An Invoice with this Invoice Number already exists.\n\nPlease change the invoice number before saving.";

// InvoiceRecord::IsValid, and the customer: the identifier must be the one the lists give
// for the name (lists may be null). False with the code of the first fault; the customer
// fault (-2) wins over every other. May turn description lines into sales lines.
bool CheckInvoiceForSave(InvoiceRecord& invoice, const QBRefLists* lists, int& code);

// The message for a refusal code; a view-only dialog has one general message.
wxString InvoiceRefusalMessage(int code, bool editable);
