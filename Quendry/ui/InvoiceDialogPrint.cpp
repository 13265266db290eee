// The invoice dialog's Print button: the invoice as the dialog shows it, to a PDF file
// that then opens in the desktop's viewer.
#include "Common/ComLog.h"
#include "Common/DefaultApplication.h"
#include "Common/TextHelpers.h"
#include "Common/twxFileCommon.h"
#include "Quendry/InvoiceRenderer.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/RecordMarkers.h"
#include "Quendry/ui/InvoiceDialog.h"

#include <wx/filehistory.h>

void InvoiceDialog::OnPrint(wxCommandEvent&) {
    // The PDF shows what is on the screen, not what the dialog opened with.
    if (editable) ReadHeader();
    if (!invoice.valid) return;
    InvoiceRenderer renderer(refLists, logoFile, formatFile, addressBlock);
    wxString path = "Invoice#" + CleanFileName(invoice.InvoiceNum) + ".pdf";
    wxString extension;
    if (twFileCommon::SelectOutputFile(this, PdfFileWildcard, pdfFolder, path, extension, PdfFileDialogTitle) !=
        wxID_OK)
        return;
    ComLog().LogMessage("Print invoice: " + invoice.InvoiceNum + " to file: " + path);
    // A bill-to text still the customer's own prints as the customer has it now.
    if (refLists && invoice.CustomerID != kNewCustomerMarker &&
        refLists->GetCustomerBillAddrId(invoice.CustomerID) == invoice.BillAddrID)
        invoice.BillAddress = refLists->GetCustomerBillTo(invoice.CustomerID);
    if (!renderer.MakePdf(invoice, wxFileName(path), PrintedCustomLabel(refLists)) || !wxFileName::FileExists(path))
        return;
    if (fileHistory) fileHistory->AddFileToHistory(path);
    if (!OpenWithDefaultApplication(path)) twFileCommon::DefaultViewerFailMessage(path);
}

// The check runs on every pass for its effects: a failed one clears the flag, which only
// a successful SAVE sets again. Not skipped: a skipped update event leaves the button as
// it was.
void InvoiceDialog::OnUpdatePrint(wxUpdateUIEvent& event) {
    const bool printable = invoice.IsValid() && invoice.valid;
    event.Enable(printable);
}
