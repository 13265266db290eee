#include "Quendry/InvoiceChecks.h"

#include "Quendry/QBRefLists.h"

bool NeedsDuplicateNumberCheck(bool isNewInvoice, const wxString& number, const wxString& originalNumber) {
    // The invoice's own row matches its number in any letter case.
    return isNewInvoice || number.CmpNoCase(originalNumber) != 0;
}

bool CheckInvoiceForSave(InvoiceRecord& invoice, const QBRefLists* lists, int& code) {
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
    default:
        return "Invalid Invoice:\n\nBefore saving, an invoice must have at least one valid sales item line.\n"
               "Sales Item line must have Product/Service and Tax-Type.";
    }
}
