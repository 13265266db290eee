// The invoice dialog's endings: SAVE with its checks, Cancel and closing the window.
#include "Common/ui/WarningBox.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/InvoiceChecks.h"
#include "Quendry/invoice/InvoiceLineEdit.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "Quendry/ui/InvoiceListCtrl.h"

#include <wx/datectrl.h>
#include <wx/grid.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/textctrl.h>

void InvoiceDialog::OnOK(wxCommandEvent& event) {
    if (editable) {
        ReadHeader();
        wxDateTime now = wxDateTime::Now();
        now.SetMillisecond(0);
        invoice.ModifiedDate = now;
        const LengthRefusal tooLong = CheckServiceLengths(invoice);
        if (tooLong.field != LengthRefusal::None) {
            if (tooLong.field == LengthRefusal::Number) numberText->SetFocus();
            if (tooLong.field == LengthRefusal::Message) messageText->SetFocus();
            ShowWarning(this, tooLong.message);
            if (tooLong.field == LengthRefusal::Description) SelectGridRow(tooLong.line);
            return;
        }
        // Amounts the service cannot take would keep the invoice from ever being sent.
        const AmountRefusal beyond = CheckServiceAmounts(invoice, refLists);
        if (beyond.field != AmountRefusal::None) {
            ShowWarning(this, beyond.message);
            if (beyond.field == AmountRefusal::Line) SelectGridRow(beyond.line);
            return;
        }
        if (invoiceList && NeedsDuplicateNumberCheck(isNewInvoice, invoice.InvoiceNum, originalNumber) &&
            InvoiceListCtrl::InvoiceNumberExists(invoice.InvoiceNum)) {
            numberText->SetFocus();
            ShowWarning(this, kDuplicateNumberMessage);
            return;
        }
    }
    int code = -1;
    if (!CheckInvoiceForSave(invoice, refLists, code)) {
        if (editable && code == -3) SelectGridRow(0);
        if (wxWindow* field = RefusalFocus(code)) field->SetFocus();
        ShowWarning(this, InvoiceRefusalMessage(code, editable));
        if (code >= 0) SelectGridRow(code);
        return;
    }
    // Saved all the same: the user hears of it now rather than at the Sync.
    if (editable) {
        const int inexact = FirstLineWithoutExactPrice(invoice);
        if (inexact >= 0) {
            ShowWarning(this, ExactPriceWarning(invoice, inexact));
            SelectGridRow(inexact);
        }
    }
    invoice.valid = true;
    KeepSizes();
    // The toolkit validates the boxes once more, transfers them and ends with wxID_OK.
    event.Skip();
}

void InvoiceDialog::ReadHeader() {
    TransferDataFromWindow();
    invoice.InvoiceDate = invoiceDatePicker->GetValue();
    invoice.DueDate = dueDatePicker->GetValue();
    invoice.CustomerName = customerField->GetValue();
    invoice.BillAddress = billToText->GetValue();
    invoice.Message = messageText->GetValue();
}

wxWindow* InvoiceDialog::RefusalFocus(int code) const {
    if (!editable) return nullptr;
    if (code == -2) return customerField;
    if (code == -1) return numberText;
    return nullptr;
}

void InvoiceDialog::OnCancel(wxCommandEvent& event) {
    KeepSizes();
    event.Skip();
}

void InvoiceDialog::OnClose(wxCloseEvent& event) {
    // The toolkit turns closing into Cancel, which keeps the sizes once more.
    KeepSizes();
    event.Skip();
}

void InvoiceDialog::KeepSizes() {
    dialogSize = GetSize();
    for (int col = 0; col < static_cast<int>(colWidths.size()); ++col) colWidths[col] = lineGrid->GetColSize(col);
}
