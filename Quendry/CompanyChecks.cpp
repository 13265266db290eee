/*
 * Checks a company's new invoices and new customers against the online lists and older invoice
 * files, marking or removing entries and returning the names the window asks about. MarkWhere is
 * the shared pass: it clears the valid flag of each new invoice a finder matches and collects that
 * number. The customer functions read and change the newCustomers list of QBRefLists.
 * DeleteUploaded writes all its decisions to ComLog in one batch. CompanyFolderPath builds a child
 * folder path and refuses any path that would not be a direct child of the storage folder.
 */
#include "Quendry/CompanyChecks.h"

#include "Common/ComLog.h"
#include "Common/TextHelpers.h"
#include "Quendry/invoice/RecordMarkers.h"

#include <wx/filename.h>

#include <string>
#include <unordered_set>

namespace {

template <typename Find>
std::vector<wxString> MarkWhere(InvoiceFile& newInvoices, Find found) {
    std::vector<wxString> numbers;
    for (InvoiceRecord& invoice : newInvoices.invoices) {
        if (!found(invoice.InvoiceNum)) continue;
        numbers.push_back(invoice.InvoiceNum);
        invoice.valid = false;
    }
    return numbers;
}

}  // namespace

std::vector<wxString> MarkDuplicateNumbers(InvoiceFile& newInvoices, const QBInvoiceList& online) {
    if (online.Count() == 0) return {};
    return MarkWhere(newInvoices, [&](const wxString& n) { return online.FindByDocNumber(n) >= 0; });
}

std::vector<wxString> MarkDuplicateNumbers(InvoiceFile& newInvoices, const InvoiceFile& older) {
    if (older.invoices.empty()) return {};
    // Lowered the way a comparison without regard to case lowers each character, so a
    // look-up here matches exactly what FindByNumber would find; one pass, not n x m.
    std::unordered_set<std::wstring> taken;
    taken.reserve(older.invoices.size());
    for (const InvoiceRecord& invoice : older.invoices) taken.insert(invoice.InvoiceNum.Lower().ToStdWstring());
    return MarkWhere(newInvoices, [&](const wxString& n) { return taken.count(n.Lower().ToStdWstring()) > 0; });
}

void DeleteInvoicesNumbered(InvoiceFile& invoices, const wxString& number) {
    // Searches again after each deletion because DeleteAt shifts the later indices, and stops once
    // FindByNumber returns a negative index.
    for (int at = invoices.FindByNumber(number); at >= 0; at = invoices.FindByNumber(number)) invoices.DeleteAt(at);
}

std::vector<wxString> PurgeDeliveredCustomers(QBRefLists& refLists) {
    std::vector<wxString> names;
    ComLog log;
    auto& customers = refLists.newCustomers;
    for (auto it = customers.begin(); it != customers.end();) {
        // A customer is purged only when it was uploaded, has a real identifier (neither empty nor
        // the new-customer marker), and its name now resolves to that same identifier.
        if (it->Uploaded && !it->Id.empty() && it->Id != kNewCustomerMarker && refLists.FindCustomerIdByName(it->DisplayName) == it->Id) {
            log.LogMessage("Purge: " + it->DisplayName);
            names.push_back(it->DisplayName);
            // erase returns the following element, so the loop neither skips nor re-reads an
            // entry.
            it = customers.erase(it);
        } else {
            ++it;
        }
    }
    return names;
}

std::vector<wxString> DuplicateNewCustomers(const QBRefLists& refLists) {
    std::vector<wxString> names;
    for (const CustomerRecord& customer : refLists.newCustomers) {
        // Any answer other than "new", including an empty one, puts the name on the list.
        if (refLists.FindCustomerIdByName(customer.DisplayName) != "new") names.push_back(customer.DisplayName);
    }
    return names;
}

bool RefreshInvoiceCustomers(InvoiceFile& newInvoices, const QBRefLists& refLists) {
    bool changed = false;
    for (InvoiceRecord& invoice : newInvoices.invoices) {
        const wxString id = refLists.FindCustomerIdByName(invoice.CustomerName);
        // A customer neither list holds: the invoice keeps what the user chose.
        if (id.empty() || id == "new" || id == invoice.CustomerID) continue;
        invoice.CustomerID = id;
        changed = true;
        const wxString billAddrId = refLists.GetCustomerBillAddrId(id);
        // Bill-to data is taken only when the invoice's address is still the "new" placeholder and
        // the customer's address is real, so an address already chosen stays.
        if (invoice.BillAddrID == "new" && billAddrId != "new") {
            invoice.BillAddrID = billAddrId;
            invoice.BillAddress = refLists.GetCustomerBillTo(id);
        }
    }
    return changed;
}

void DeleteUploaded(InvoiceFile& newInvoices, const QBInvoiceList& online) {
    if (newInvoices.invoices.empty() || online.Count() == 0) return;
    // A line for every invoice: written together, not each through its own opening of the log.
    std::vector<wxString> lines;
    lines.reserve(newInvoices.invoices.size());
    // Walks backward so that DeleteAt(i) leaves the indices still to be visited unchanged; the log
    // lines therefore run last to first.
    for (int i = static_cast<int>(newInvoices.invoices.size()) - 1; i >= 0; --i) {
        const InvoiceRecord& invoice = newInvoices.invoices[i];
        if (invoice.WasUploaded && online.FindByDocNumber(invoice.InvoiceNum) >= 0) {
            lines.push_back("Delete Invoice: " + invoice.InvoiceNum);
            newInvoices.DeleteAt(i);
        } else {
            lines.push_back("Skip Invoice: " + invoice.InvoiceNum);
        }
    }
    ComLog().LogMessages(lines);
}

wxString JoinNames(const std::vector<wxString>& names) {
    wxString text;
    for (const wxString& name : names) text += name + ", ";
    // Drops the trailing separator: {"A", "B"} gives "A, B, " and then "A, B"; no names gives an
    // empty text.
    TrimRightChars(text, ", ");
    return text;
}

wxString CompanyFolderPath(const wxString& docPath, const wxString& companyName) {
    const wxString name = CleanFileName(companyName);
    // An empty cleaned name or an empty storage path gives an empty result.
    if (name.empty() || docPath.empty()) return wxString();
    wxFileName folder = wxFileName::DirName(docPath);
    folder.AppendDir(name);
    // CleanFileName keeps no separator and no name of only dots; this holds it to that.
    wxFileName parent = folder;
    parent.RemoveLastDir();
    // Only a direct child passes: the parent must be docPath itself and the last component exactly
    // the cleaned name.
    if (!parent.SameAs(wxFileName::DirName(docPath)) || folder.GetDirs().Last() != name) return wxString();
    return folder.GetPath(wxPATH_GET_VOLUME);
}
