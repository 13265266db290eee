// The main window's commands on invoices and new customers.
#include "Common/ComLog.h"
#include "Common/DefaultApplication.h"
#include "Common/Numbers.h"
#include "Common/TextHelpers.h"
#include "Common/twxFileCommon.h"
#include "Common/ui/ModDelSelectDlg.h"
#include "Quendry/InvoiceRenderer.h"
#include "Quendry/ui/CustomerDialog.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/MainFrame.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <cstdint>

// Handles the main window's commands on invoices and on locally created customers: viewing,
// editing, creating, printing to PDF and deleting. Each list row maps to a data index in three
// ranges: legacy invoices below FirstQBRow, synced invoices from FirstQBRow up to FirstNewRow
// (converted from JSON on demand), and new invoices from FirstNewRow on. InvoiceAt resolves an
// index to a copy and fails on a negative or out-of-range index. Only new invoices that have not
// been uploaded are written back. Invoice dialogs get PrepareInvoiceDialog before ShowModal and
// TakeBackInvoiceDialogSize after it, and each change to NewInvoices is saved through
// SaveNewInvoicesAfter, then redrawn with DisplayInvoiceList.
bool MainFrame::InvoiceAt(int dataIndex, InvoiceRecord& invoice) const {
    if (dataIndex < 0) return false;
    const size_t i = static_cast<size_t>(dataIndex);
    if (dataIndex < FirstQBRow) {
        if (i >= LegacyInvoices.invoices.size()) return false;
        invoice = LegacyInvoices.invoices[i];
    } else if (dataIndex < FirstNewRow) {
        const size_t k = i - static_cast<size_t>(FirstQBRow);
        if (k >= QBInvoices.Count()) return false;
        invoice = QBInvoiceList::InvoiceFromJson(QBInvoices.Invoice(k), &RefLists, &SentPrices);
    } else {
        const size_t k = i - static_cast<size_t>(FirstNewRow);
        if (k >= NewInvoices.invoices.size()) return false;
        invoice = NewInvoices.invoices[k];
    }
    return true;
}

// Puts the customer's current bill-to text on the invoice only when the invoice still carries that
// customer's current billing address ID. Customers with the "new" ID are skipped, and an invoice
// whose address ID differs keeps its own text.
void MainFrame::RefreshBillTo(InvoiceRecord& invoice) const {
    if (invoice.CustomerID != "new" && RefLists.GetCustomerBillAddrId(invoice.CustomerID) == invoice.BillAddrID) {
        invoice.BillAddress = RefLists.GetCustomerBillTo(invoice.CustomerID);
    }
}

// Copies the remembered window state and the shared settings into an invoice dialog before it is
// shown.
void MainFrame::PrepareInvoiceDialog(InvoiceDialog& dlg) {
    // The remembered size only when it is no smaller than the dialog's own.
    if (InvoiceDlgSize.GetWidth() >= dlg.dialogSize.GetWidth() &&
        InvoiceDlgSize.GetHeight() >= dlg.dialogSize.GetHeight()) {
        dlg.dialogSize = InvoiceDlgSize;
    }
    // A zero first width means no widths have been remembered yet, so the dialog keeps its own
    // defaults.
    if (InvoiceColWidths[0] > 0) std::copy(std::begin(InvoiceColWidths), std::end(InvoiceColWidths), dlg.colWidths.begin());
    dlg.refLists = &RefLists;
    dlg.pdfFolder = LastPath;
    dlg.fileHistory = FileHistory;
    dlg.addressBlock = AddBlock;
    dlg.logoFile = LogoFile;
    dlg.formatFile = FormatFile;
}

// Runs after every invoice dialog, whether accepted or cancelled, so the size and column widths
// the user left are reused next time. It also clears the help topic that was set to -1 before
// ShowModal.
void MainFrame::TakeBackInvoiceDialogSize(const InvoiceDialog& dlg) {
    HelpTopic = 0;
    InvoiceDlgSize = dlg.dialogSize;
    std::copy(dlg.colWidths.begin(), dlg.colWidths.end(), std::begin(InvoiceColWidths));
}

// Legacy and synced rows, and new invoices already uploaded, open read-only; only a new invoice
// not yet uploaded is edited and stored back in place.
void MainFrame::OnEdit(wxCommandEvent&) {
    SelectedIndex = SelectedDataIndex();
    InvoiceRecord invoice;
    if (!InvoiceAt(SelectedIndex, invoice)) return;
    // A new invoice the service has accepted waits only to leave the list: a change to it
    // here would never be sent.
    const bool delivered = SelectedIndex >= FirstNewRow && invoice.WasUploaded;
    const bool editable = SelectedIndex >= FirstNewRow && !delivered;
    if (delivered) ComLog().LogMessage("View uploaded Invoice: " + invoice.InvoiceNum);
    InvoiceDialog dlg(this, editable ? "Edit Invoice" : "View Invoice", editable);
    PrepareInvoiceDialog(dlg);
    dlg.invoice = invoice;
    if (editable) dlg.invoiceList = InvoiceList;
    RefreshBillTo(dlg.invoice);
    HelpTopic = -1;
    if (dlg.ShowModal() == wxID_OK) {
        wxBusyCursor busy(&AppBusyCursor());
        if (editable) {
            ComLog().LogMessage("Edited Invoice: " + dlg.invoice.InvoiceNum);
            dlg.invoice.RemoveEmptyLines();
            // SelectedIndex is at least FirstNewRow on this path, so the difference is the
            // invoice's position in NewInvoices.
            NewInvoices.invoices[static_cast<size_t>(SelectedIndex - FirstNewRow)] = dlg.invoice;
            SaveNewInvoicesAfter("The edited invoice " + dlg.invoice.InvoiceNum);
        }
        // The dialog's last PDF folder is kept for both edit and view.
        LastPath = dlg.pdfFolder;
        DisplayInvoiceList(false);
        InvoiceList->SetFocus();
    }
    TakeBackInvoiceDialogSize(dlg);
}

// Prefills the default term and customer message only when the reference lists and preferences are
// loaded, then proposes a number one past LastNewInvoice.
void MainFrame::OnNew(wxCommandEvent&) {
    InvoiceDialog dlg(this, "Edit Invoice:", true);
    PrepareInvoiceDialog(dlg);
    dlg.invoiceList = InvoiceList;
    dlg.isNewInvoice = true;
    const PreferencesRecord* preferences = RefLists.preferences.get();
    if (RefLists.loaded && preferences && preferences->Loaded) {
        dlg.invoice.TermID = preferences->DefaultTermId;
        dlg.invoice.TermName = RefLists.GetTermName(dlg.invoice.TermID);
        dlg.invoice.Message = preferences->DefaultCustomerMessage;
    }
    // LastNewInvoice holds an unsigned number; -1 is its largest, which has no next.
    const uint64_t last = static_cast<uint32_t>(LastNewInvoice);
    wxString number = wxString::Format("%llu", static_cast<unsigned long long>(last + 1));
    // Falls back to one past the highest number in the list when no number is saved, when the
    // saved one has no successor, or when the next number is taken. For example, LastNewInvoice
    // 1041 proposes 1042, but if 1042 already exists the highest existing number plus one is used.
    if (LastNewInvoice == 0 || LastNewInvoice == -1 || InvoiceListCtrl::InvoiceNumberExists(number)) {
        const uint64_t highest = InvoiceListCtrl::GetHighestInvoiceNumber(static_cast<uint32_t>(InvoiceLimit));
        number = wxString::Format("%llu", static_cast<unsigned long long>(highest + 1));
    }
    dlg.invoice.InvoiceNum = number;
    dlg.invoice.taxCalcType = GSTPref ? TaxInclusive : TaxExcluded;
    HelpTopic = -1;
    if (dlg.ShowModal() == wxID_OK) {
        wxBusyCursor busy(&AppBusyCursor());
        InvoiceRecord invoice = dlg.invoice;
        // The number the user kept may differ from the one proposed, so its digits become the new
        // LastNewInvoice. A value over UINT32_MAX, such as 5000000000, stores 0, which makes the
        // next new invoice fall back to the highest-number search. With no digits, LastNewInvoice
        // stays unchanged.
        const wxString digits = FilterDigits(invoice.InvoiceNum, false, false);
        if (!digits.empty()) {
            unsigned long long value = 0;
            const bool fits = digits.ToULongLong(&value) && value <= UINT32_MAX;
            LastNewInvoice = fits ? static_cast<int32_t>(static_cast<uint32_t>(value)) : 0;
        }
        LastPath = dlg.pdfFolder;
        ComLog().LogMessage("New Invoice: " + invoice.InvoiceNum);
        invoice.RemoveEmptyLines();
        NewInvoices.invoices.push_back(invoice);
        SaveNewInvoicesAfter("The new invoice " + invoice.InvoiceNum);
        SaveCompanyPreferences();
        DisplayInvoiceList(false);
        // The invoice was appended to NewInvoices, so the last row is selected to show it.
        InvoiceList->SelectDataRow(static_cast<int>(InvoiceListCtrl::rows.size()) - 1);
        InvoiceList->SetFocus();
    }
    TakeBackInvoiceDialogSize(dlg);
}

// Renders the selected invoice to a PDF file the user picks, adds the file to the history and
// opens it. An invalid invoice or a cancelled file dialog ends the command.
void MainFrame::OnPrint(wxCommandEvent&) {
    SelectedIndex = SelectedDataIndex();
    InvoiceRecord invoice;
    if (!InvoiceAt(SelectedIndex, invoice) || !invoice.valid) return;
    InvoiceRenderer renderer(&RefLists, LogoFile, FormatFile, AddBlock);
    // The suggested file name comes from the cleaned invoice number, and path is used afterwards
    // as the chosen file.
    wxString path = "Invoice#" + CleanFileName(invoice.InvoiceNum) + ".pdf";
    wxString extension = PdfFileExtension;
    if (twFileCommon::SelectOutputFile(this, PdfFileWildcard, LastPath, path, extension, PdfFileDialogTitle) !=
        wxID_OK) {
        return;
    }
    ComLog().LogMessage("Print invoice: " + invoice.InvoiceNum + " to file: " + path);
    // Changes only this local copy; the stored invoice is unchanged.
    RefreshBillTo(invoice);
    wxString label;
    if (RefLists.preferences && RefLists.preferences->UseSalesCustom1) label = RefLists.preferences->SalesCustomName1;
    // The file is also checked on disk, so a render that reports success without writing one stops
    // before the history and the viewer.
    if (!renderer.MakePdf(invoice, wxFileName(path), label) || !wxFileName::FileExists(path)) return;
    if (FileHistory) FileHistory->AddFileToHistory(path);
    if (!OpenWithDefaultApplication(path)) twFileCommon::DefaultViewerFailMessage(path);
}

void MainFrame::OnDelete(wxCommandEvent&) {
    SelectedIndex = SelectedDataIndex();
    // Only new invoices can be deleted; any row below FirstNewRow returns without asking.
    if (SelectedIndex < FirstNewRow) return;
    const size_t at = static_cast<size_t>(SelectedIndex - FirstNewRow);
    if (at >= NewInvoices.invoices.size()) return;
    ComLog log;
    log.LogMessage("Delete Invoice Requested");
    const InvoiceRecord& invoice = NewInvoices.invoices[at];
    // The number is copied because after DeleteAt the reference above no longer refers to this
    // invoice, yet the number is still needed for the log and the save message.
    const wxString number = invoice.InvoiceNum;
    const int answer = AskUser(
        wxString::Format("DELETE INVOICE: %s\n\nCustomer: %s\nAmount: %s\n\nAre you sure you want to proceed?\n",
                         number, invoice.CustomerName, FormatAmount(invoice.TotalAmount, 4)),
        "Warning", wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION);
    // Set after the question has been answered, so the cursor does not show busy while the user
    // decides.
    wxBusyCursor busy(&AppBusyCursor());
    if (answer != wxID_YES) {
        log.LogMessage("Delete Invoice cancelled");
        return;
    }
    log.LogMessage("Deleted Invoice: " + number);
    NewInvoices.DeleteAt(static_cast<int>(at));
    SaveNewInvoicesAfter("The deletion of invoice " + number);
    DisplayInvoiceList(false);
}

// Lists locally created customers by display name and lets the user edit or delete one; with none,
// nothing happens.
void MainFrame::OnEditNewCustomers(wxCommandEvent&) {
    if (RefLists.newCustomers.empty()) return;
    wxBusyCursor busy(&AppBusyCursor());
    ComLog log;
    wxArrayString names;
    for (const CustomerRecord& customer : RefLists.newCustomers) names.Add(customer.DisplayName);
    log.LogMessage("Edit Customer Selected");
    ModDelSelectDlg chooser(this, names, "Select Item to Edit:");
    int button;
    {
        // Lifts the busy cursor while the chooser is open, and points help at it only for that
        // time.
        wxBusyCursorSuspender notBusy;
        HelpTopic = 10;
        button = chooser.ShowModal();
        HelpTopic = 0;
    }
    if (button == wxID_CANCEL) {
        log.LogMessage("Edit Customer cancelled");
        return;
    }
    const wxString name = chooser.selectionText;
    // The chooser gives back text, so the customer is matched by display name; with duplicate
    // names the first match is used.
    const auto found = std::find_if(RefLists.newCustomers.begin(), RefLists.newCustomers.end(),
                                    [&](const CustomerRecord& c) { return c.DisplayName == name; });
    if (chooser.selection >= 0 && !name.empty() && found != RefLists.newCustomers.end()) {
        // The chooser reports delete as wxID_NO and edit as wxID_YES; any other button only
        // redraws the list.
        if (button == wxID_NO)
            DeleteNewCustomer(*found);
        else if (button == wxID_YES)
            EditNewCustomer(*found);
    }
    DisplayInvoiceList(false);
}

// Asks first only when the customer is not uploaded, its name still resolves to the "new" ID, and
// some new invoices carry that name, compared without case. Confirming also wipes the customer
// from those invoices; declining keeps both.
void MainFrame::DeleteNewCustomer(const CustomerRecord& customer) {
    ComLog log;
    const wxString name = customer.DisplayName;
    log.LogMessage("Requested Delete Customer: " + name);
    const int count = static_cast<int>(std::count_if(NewInvoices.invoices.begin(), NewInvoices.invoices.end(),
                                                     [&](const InvoiceRecord& r) {
                                                         return r.CustomerName.IsSameAs(name, false);
                                                     }));
    const bool ask = !customer.Uploaded && RefLists.FindCustomerIdByName(name) == "new" && count > 0;
    if (!ask) {
        log.LogMessage("No query required.");
        RefLists.DeleteNewCustomer(name);
        // Without a question, the new invoices are left as they are.
        RefLists.SaveNewCustomers();
        return;
    }
    log.LogMessage(wxString::Format("Query Customer used by %i New Invoices, Customer: \"%s\".", count, name));
    const int answer = AskUser(wxString::Format("There are currently %i New Invoices for Customer: \"%s\".\n\n"
                                                "Are you sure you want to DELETE this customer?\n",
                                                count, name),
                               "Warning", wxYES_NO | wxNO_DEFAULT | wxICON_EXCLAMATION);
    if (answer != wxID_YES) {
        log.LogMessage("User cancelled customer delete.");
        return;
    }
    log.LogMessage("User confirmed customer delete.");
    RefLists.DeleteNewCustomer(name);
    RefLists.SaveNewCustomers();
    NewInvoices.WipeCustomer(name);
    SaveNewInvoicesAfter("The removal of customer " + name + " from the new invoices");
}

void MainFrame::EditNewCustomer(CustomerRecord& customer) {
    ComLog log;
    // Copied before the dialog, which edits customer in place, because the old name is needed to
    // find the invoices to update.
    const wxString oldName = customer.DisplayName;
    log.LogMessage("Requested Edit Customer: " + oldName);
    // Created online already; a change here would never be sent.
    if (customer.Uploaded) {
        const wxString text = wxString::Format("Customer \"%s\" has already been uploaded to QuickBooks and can "
                                               "no longer be changed here.\nChange it in QuickBooks; the next Sync "
                                               "brings the change back.",
                                               oldName);
        wxLogMessage("%s", text);
        log.LogMessage(text);
        return;
    }
    CustomerDialog dlg(this, "Customer Information");
    dlg.editRecord = &customer;
    dlg.refLists = &RefLists;
    int result;
    {
        wxBusyCursorSuspender notBusy;
        HelpTopic = 8;
        result = dlg.ShowModal();
        HelpTopic = 0;
    }
    if (result != wxID_OK) {
        log.LogMessage("Edit Customer cancelled");
        return;
    }
    log.LogMessage(wxString::Format("Edit new customer: %s", oldName));
    // A copy taken after the dialog has written its changes into the record.
    const CustomerRecord edited = customer;
    if (!edited.DisplayName.IsSameAs(oldName, false)) {
        log.LogMessage(wxString::Format("New customer name change: %s => %s", oldName, edited.DisplayName));
    }
    // The bill-to text is looked up by the possibly changed display name, since the record now
    // carries it.
    NewInvoices.UpdateCustomer(oldName, edited, RefLists.GetNewCustomerBillTo(edited.DisplayName));
    SaveNewInvoicesAfter("The change of customer " + edited.DisplayName + " in the new invoices");
}
