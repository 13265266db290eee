// Every amount the program shows or prints is written alike in every locale: the invoice
// dialog's totals and line amounts, the invoice list's rows (local and online invoices)
// and the printed invoice.
#include "Quendry/InvoiceFile.h"
#include "Quendry/InvoiceRenderer.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "tests/support/Json.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include <string>

namespace {

// Builds one invoice and, under each of two locales, checks that the invoice dialog, the local
// invoice list, an online invoice row and the printed header show the same amount text.
// ListUnderTest only makes the list control's constructor and OnGetItemText reachable, so the test
// can read a row's column text directly. The strings the dialog shows become the reference for
// every later comparison, so a formatting difference anywhere shows up as a mismatch.
class ListUnderTest : public InvoiceListCtrl {
public:
    using InvoiceListCtrl::InvoiceListCtrl;
    using InvoiceListCtrl::OnGetItemText;
};

TEST(ShownAmounts, OneRuleUnderEveryLocale) {
    // The same checks run once per locale, so any amount text that follows the user locale's
    // separators fails one of the two passes.
    for (const char* lang : {"en_AU.UTF-8", "de_DE.UTF-8"}) {
        SCOPED_TRACE(lang);
        UserLocale user(lang);

        // One line of 1,470.00 at 10 %: thousands and decimals in every amount.
        InvoiceRecord invoice;
        invoice.InvoiceNum = "1042";
        invoice.CustomerName = "Ridgeway Cafe";
        invoice.CustomerID = "58";
        invoice.InvoiceDate = wxDateTime(16, wxDateTime::Dec, 2026);
        InvoiceLine line;
        line.LineType = SalesItemLine;
        line.ItemName = "Hours";
        line.Qty = 12;
        line.UnitPrice = 122.5;
        // 12 × 122.5 = 1470; GST at 10 % is 147, and 1470 + 147 gives the total of 1617.
        line.Amount = 1470;
        line.TaxCodeID = "10";
        line.percentGST = 10;
        invoice.lines = {line};
        invoice.TotalExGST = 1470;  // as saved
        invoice.GST = 147;
        invoice.TotalAmount = 1617;

        wxString amountCell, subtotal, gst, total;
        {
            // The braces end the dialog's life before the list window is built.
            QBRefLists lists;  // not loaded: the line keeps the rate it was saved with
            InvoiceDialog dlg(nullptr, "Edit Invoice", true);
            dlg.invoice = invoice;
            dlg.refLists = &lists;
            dlg.InitDialog();
            amountCell = dlg.lineGrid->GetCellValue(0, 4);
            subtotal = dlg.subtotalText->GetValue();
            gst = dlg.gstText->GetValue();
            total = dlg.totalText->GetValue();
            // SAVE takes the totals back from the boxes as the amounts they show.
            dlg.TransferDataFromWindow();
            EXPECT_DOUBLE_EQ(dlg.invoice.TotalAmount, 1617);
            EXPECT_DOUBLE_EQ(dlg.invoice.GST, 147);
            // Later views use the invoice as the dialog saved it.
            invoice = dlg.invoice;
        }
        EXPECT_EQ(total.utf8_string(), "1,617.00");
        EXPECT_EQ(subtotal.utf8_string(), amountCell.utf8_string()) << "one line: the subtotal is its amount";

        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "list");
        auto* list = new ListUnderTest(frame);
        InvoiceFile file;
        file.invoices = {invoice};
        list->ClearRows();
        list->AddInvoices(file, "*");
        ASSERT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(list->OnGetItemText(0, 6).utf8_string(), subtotal.utf8_string()) << "list, Total (ex.GST)";
        EXPECT_EQ(list->OnGetItemText(0, 7).utf8_string(), gst.utf8_string()) << "list, GST";
        EXPECT_EQ(list->OnGetItemText(0, 8).utf8_string(), total.utf8_string()) << "list, Total";
        list->ClearRows();
        frame->Destroy();

        wxArrayString online;
        // The online JSON carries only the total and the tax, so only columns 7 and 8 are
        // compared, not the subtotal.
        QBInvoiceList::MakeListRow(
            ParseJsonText(R"({"TxnDate":"2026-12-16","TotalAmt":1617,"TxnTaxDetail":{"TotalTax":147}})"), online,
            "QB");
        EXPECT_EQ(online[7].utf8_string(), gst.utf8_string()) << "list, online invoice";
        EXPECT_EQ(online[8].utf8_string(), total.utf8_string()) << "list, online invoice";

        QBRefLists lists;
        // Header codes F, G and H carry the printed subtotal, GST and total.
        InvoiceRenderer::CodeValues printed = InvoiceRenderer(&lists, "", "", "").HeaderValues(invoice, "");
        EXPECT_EQ(printed['F'].utf8_string(), subtotal.utf8_string()) << "printed invoice";
        EXPECT_EQ(printed['G'].utf8_string(), gst.utf8_string()) << "printed invoice";
        EXPECT_EQ(printed['H'].utf8_string(), total.utf8_string()) << "printed invoice";
    }
    // Destroy on the frame defers deletion, so pending events and idle processing run here to
    // finish it.
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

}  // namespace
