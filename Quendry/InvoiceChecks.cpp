/*
 * Checks an invoice before it is saved: whether its number must be checked for duplicates, whether
 * its texts fit the service's lengths, and whether its customer matches the reference lists, with
 * the refusal text for each failure code.
 */
#include "Quendry/InvoiceChecks.h"

#include "Quendry/QBRefLists.h"

bool NeedsDuplicateNumberCheck(bool isNewInvoice, const wxString& number, const wxString& originalNumber) {
    // The invoice's own row matches its number in any letter case.
    return isNewInvoice || number.CmpNoCase(originalNumber) != 0;
}

LengthRefusal CheckServiceLengths(const InvoiceRecord& invoice) {
    LengthRefusal refusal;
    // Fills the shared refusal and returns a copy of it, so the checks below end at the first text
    // too long, in the order number, message, lines.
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

bool CheckInvoiceForSave(InvoiceRecord& invoice, const QBRefLists* lists, int& code) {
    code = -1;
    const bool valid = invoice.IsValid(&code);
    const wxString knownId = lists ? lists->FindCustomerIdByName(invoice.CustomerName) : wxString();
    // Runs after IsValid, so a customer mismatch replaces whatever code it set with -2. Without
    // lists knownId is empty, so any non-empty CustomerID is refused; the comparison ignores
    // letter case.
    if (invoice.CustomerID.CmpNoCase(knownId) != 0) {
        code = -2;
        invoice.valid = false;
        return false;
    }
    return valid;
}

wxString InvoiceRefusalMessage(int code, bool editable) {
    // An invoice that cannot be edited gets the full list of needs whatever the code; codes other
    // than -1 to -4 fall to the default text.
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
