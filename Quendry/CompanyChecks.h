// What the main window checks after a company's files are loaded, kept free of windows:
// new invoice numbers and new customer names that are already taken, the customer data
// of the new invoices, and the new invoices that an upload has delivered.
#pragma once

#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"

#include <wx/string.h>

#include <vector>

// The numbers of the new invoices that the online invoices (or the older ones) already
// use, one entry per new invoice in list order; those invoices lose their valid flag.
std::vector<wxString> MarkDuplicateNumbers(InvoiceFile& newInvoices, const QBInvoiceList& online);
std::vector<wxString> MarkDuplicateNumbers(InvoiceFile& newInvoices, const InvoiceFile& older);
// Removes every invoice whose number matches, without regard to case.
void DeleteInvoicesNumbered(InvoiceFile& invoices, const wxString& number);

// Removes the new customers an upload delivered that the online list now holds under the
// identifier the service gave them; their names, in list order.
std::vector<wxString> PurgeDeliveredCustomers(QBRefLists& refLists);

// The display names of the new customers that an online customer already has (an
// empty name counts too), in list order.
std::vector<wxString> DuplicateNewCustomers(const QBRefLists& refLists);

// Brings each new invoice's customer identifier, and the bill-to data taken from a new
// customer, up to date with the lists; true when any invoice changed. An invoice whose
// customer neither list holds keeps its customer data.
bool RefreshInvoiceCustomers(InvoiceFile& newInvoices, const QBRefLists& refLists);

// Removes, last to first, each new invoice that was uploaded and that the online
// invoices now hold; logs each decision.
void DeleteUploaded(InvoiceFile& newInvoices, const QBInvoiceList& online);

// The entries joined by ", " as the duplicate questions list them.
wxString JoinNames(const std::vector<wxString>& names);

// The company's folder under the storage folder: one child named by CleanFileName of
// the company name. Empty when the name leaves no usable folder name, so that a name
// from the service can never point the folder elsewhere.
wxString CompanyFolderPath(const wxString& docPath, const wxString& companyName);
