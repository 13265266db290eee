/*
 * Applies the invoice dialog's header edits to an InvoiceRecord and keeps the customer, bill-to,
 * term and due date consistent with the reference lists. Each Take function writes the value the
 * user chose and then recomputes what depends on it through the lists, above all the due date from
 * the term and the invoice date. With a null lists pointer the chosen value is still stored but
 * nothing is looked up. A CustomerID of "new" selects the new-customer bill-to lookup, and a
 * BillAddrID of "XXX" marks a bill-to edited by hand.
 */
#include "Quendry/InvoiceHeader.h"

#include "Common/TextHelpers.h"
#include "Quendry/QBRefLists.h"

const QBRefLists* LoadedLists(const QBRefLists* lists) {
    return lists && lists->loaded ? lists : nullptr;
}

HeaderLabels MakeHeaderLabels(const QBRefLists* lists, bool editable) {
    HeaderLabels labels;
    // Without loaded preferences the struct's default labels stand.
    if (!lists || !lists->preferences || !lists->preferences->Loaded) return labels;
    const PreferencesRecord& prefs = *lists->preferences;
    wxString single = prefs.CustomerTerminology;
    // For "Clients" this gives "Message to Client:", with "CLIENTS" in an editable dialog and
    // "CLIENT" in a view-only one.
    TrimRightChars(single, "sS");
    if (!single.empty()) {
        labels.message = wxString::Format("Message to %s:", single);
        labels.customer = (editable ? prefs.CustomerTerminology : single).Upper();
    }
    labels.customFieldShown = prefs.UseSalesCustom1;
    if (prefs.UseSalesCustom1) labels.customField = prefs.SalesCustomName1;
    return labels;
}

wxString GstLabel(GlobalTaxCalculationEnum mode) {
    return mode == TaxInclusive ? "GST Included:" : "GST:";
}

void SetOpeningDueDate(InvoiceRecord& invoice, const QBRefLists* lists, bool isNewInvoice) {
    if (!lists) return;
    // An invoice opened again with a valid due date is left alone.
    if (isNewInvoice || !invoice.DueDate.IsValid())
        invoice.DueDate = lists->CalcDueDate(invoice.TermID, invoice.InvoiceDate);
}

bool TakeInvoiceDate(InvoiceRecord& invoice, const wxDateTime& date, const QBRefLists* lists) {
    invoice.InvoiceDate = date;
    // The invoice date is stored even without lists; the due date then stays as it was.
    if (!lists) return false;
    invoice.DueDate = lists->CalcDueDate(invoice.TermID, date);
    return true;
}

bool TakeCustomer(InvoiceRecord& invoice, const wxString& name, const QBRefLists* lists) {
    // The invoice's own customer taken again: its term and due date may have been set by
    // hand since, and a choice that changes nothing must not undo them.
    const wxString id = lists ? lists->FindCustomerIdByName(name) : wxString();
    // Worked out before the fields are overwritten, since it compares with the previous customer;
    // an empty id, meaning the lists do not know the name, never counts as the same customer.
    const bool same = !id.empty() && id == invoice.CustomerID && name.CmpNoCase(invoice.CustomerName) == 0;
    invoice.CustomerName = name;
    if (!lists) {
        invoice.CustomerID.clear();
        invoice.BillAddress.clear();
        invoice.BillAddrID.clear();
        return false;
    }
    invoice.CustomerID = id;
    // A new customer's term and due date are left untouched.
    if (invoice.CustomerID == "new") {
        invoice.BillAddress = lists->GetNewCustomerBillTo(name);
        invoice.BillAddrID = "new";
        return false;
    }
    invoice.BillAddress = lists->GetCustomerBillTo(invoice.CustomerID);
    invoice.BillAddrID = lists->GetCustomerBillAddrId(invoice.CustomerID);
    const wxString termId = lists->GetCustomerTermId(invoice.CustomerID);
    // A customer without a sales term also leaves the invoice's term as it was.
    if (termId.empty() || same) return false;
    invoice.TermID = termId;
    invoice.TermName = lists->GetTermName(termId);
    invoice.DueDate = lists->CalcDueDate(termId, invoice.InvoiceDate);
    return true;
}

bool TakeTerm(InvoiceRecord& invoice, const wxString& termName, const QBRefLists* lists) {
    if (termName.empty() || !lists) return false;
    const wxString termId = lists->GetTermIdByName(termName);
    // The invoice's own term chosen again keeps a due date set by hand.
    if (termId.empty() || termId == invoice.TermID) return false;
    invoice.TermID = termId;
    invoice.TermName = termName;
    invoice.DueDate = lists->CalcDueDate(termId, invoice.InvoiceDate);
    return true;
}

wxString StoredBillTo(const InvoiceRecord& invoice, const QBRefLists* lists) {
    if (!lists) return wxString();
    return invoice.CustomerID == "new" ? lists->GetNewCustomerBillTo(invoice.CustomerName)
                                       : lists->GetCustomerBillTo(invoice.CustomerID);
}

void TakeBillToText(InvoiceRecord& invoice, const wxString& text, const QBRefLists* lists) {
    invoice.BillAddress = text;
    // Text equal to the stored bill-to leaves BillAddrID as it is, so an earlier "XXX" is not
    // cleared. Without lists the stored text is empty, so any non-empty text is marked "XXX".
    if (text != StoredBillTo(invoice, lists)) invoice.BillAddrID = "XXX";
}
