// The invoice dialog's header rules without windows: labels from the company's
// terminology, and what taking a customer, choosing a term or editing the bill-to text
// does to the invoice. "lists" is null when the reference lists are not loaded.
#pragma once

#include "Quendry/invoice/InvoiceRecord.h"

class QBRefLists;

// The lists when they are set and loaded, else null.
const QBRefLists* LoadedLists(const QBRefLists* lists);

struct HeaderLabels {
    wxString customer = "CUSTOMER";
    wxString message = "Message to Customer:";
    bool customFieldShown = true;
    wxString customField = "CUSTOM FIELD";
};

// The labels that the company's loaded preferences give: the terminology ("Clients")
// without its trailing s or S names the message, and in capitals the customer field
// (untrimmed in an editable dialog); the custom field is named or hidden.
HeaderLabels MakeHeaderLabels(const QBRefLists* lists, bool editable);

// "GST Included:" in inclusive mode, else "GST:".
wxString GstLabel(GlobalTaxCalculationEnum mode);

// The due date an editable dialog opens with. A new invoice, and one without a due
// date, get their term's date from the invoice date; an invoice opened again keeps the
// due date it was saved with, which may have been set by hand. Without lists nothing
// is computed.
void SetOpeningDueDate(InvoiceRecord& invoice, const QBRefLists* lists, bool isNewInvoice);

// The invoice date the dialog shows. Due dates count from the invoice's InvoiceDate, so
// the dialog hands every change of its invoice date here; with lists the due date is
// the term's date from the new invoice date (the invoice date itself without a term).
// True when the due date was computed.
bool TakeInvoiceDate(InvoiceRecord& invoice, const wxDateTime& date, const QBRefLists* lists);

// The customer taken from the combo: its identifier and bill-to text, and, for a
// downloaded customer with a sales term, that term and the due date it gives from the
// invoice date. The invoice's own customer taken again keeps its term and due date.
// Without lists the identifier and bill-to become empty. True when the term changed.
bool TakeCustomer(InvoiceRecord& invoice, const wxString& name, const QBRefLists* lists);

// The term chosen by name; true when the lists know it and it is not the invoice's own
// already (the invoice then holds it and the due date it gives from the invoice date).
bool TakeTerm(InvoiceRecord& invoice, const wxString& termName, const QBRefLists* lists);

// The bill-to text as the invoice's customer has it stored.
wxString StoredBillTo(const InvoiceRecord& invoice, const QBRefLists* lists);

// The bill-to box changed: the invoice keeps the text, and a text that differs from the
// customer's stored one marks the address as edited by hand ("XXX").
void TakeBillToText(InvoiceRecord& invoice, const wxString& text, const QBRefLists* lists);
