// The invoice dialog's Print button; printing comes with the invoice renderer.
#include "Quendry/ui/InvoiceDialog.h"

void InvoiceDialog::OnPrint(wxCommandEvent&) {}

void InvoiceDialog::OnUpdatePrint(wxUpdateUIEvent& event) {
    event.Enable(false);
}
