// An invoice of one sales line, as the tests of uploads and synchronisation need it.
#pragma once

#include "Quendry/invoice/InvoiceRecord.h"

#include <wx/datetime.h>

// Builds one sales line with quantity 1, so unit price and line amount both equal amount, dated 1
// March 2024 and due 31 March.
inline InvoiceRecord SampleInvoice(const char* number, const char* customer, const char* customerId,
                                   const char* billAddrId, const char* item, const char* taxCode, double amount,
                                   double total) {
    InvoiceRecord r;
    r.InvoiceNum = number;
    r.CustomerName = customer;
    r.CustomerID = customerId;
    r.BillAddrID = billAddrId;
    r.BillAddress = wxString(customer) + "\nSomewhere";
    r.TermID = "3";
    r.InvoiceDate = wxDateTime(1, wxDateTime::Mar, 2024);
    r.DueDate = wxDateTime(31, wxDateTime::Mar, 2024);
    InvoiceLine line;
    line.LineNum = 0;
    line.ItemID = item;
    line.Description = "Work";
    line.Qty = 1;
    line.UnitPrice = amount;
    line.Amount = amount;
    line.TaxCodeID = taxCode;
    // Only tax code "10" gets 10 percent GST; any other code gets 0.
    line.percentGST = wxString(taxCode) == "10" ? 10 : 0;
    line.LineType = SalesItemLine;
    r.lines.push_back(line);
    r.TotalExGST = amount;
    // GST is derived from the two given figures: amount 100 and total 110 give GST 10, whatever
    // the tax code says.
    r.GST = total - amount;
    r.TotalAmount = total;
    return r;
}
