// The checks an invoice passes before the invoice dialog saves it, and their messages.
#pragma once

#include "Quendry/InvoiceRecord.h"

#include <cstddef>

class QBRefLists;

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

// InvoiceRecord::IsValid, and the customer: the identifier must be the one the lists give
// for the name (lists may be null). False with the code of the first fault; the customer
// fault (-2) wins over every other. May turn description lines into sales lines.
bool CheckInvoiceForSave(InvoiceRecord& invoice, const QBRefLists* lists, int& code);

// The message for a refusal code; a view-only dialog has one general message.
wxString InvoiceRefusalMessage(int code, bool editable);
