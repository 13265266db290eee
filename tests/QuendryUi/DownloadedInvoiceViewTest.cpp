// A downloaded invoice in the view-only invoice dialog: its lines show the service's
// figures and, while the invoice is as this program sent it, the RATE typed.
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "tests/Quendry/RefListsTestHelpers.h"
#include "tests/support/Json.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/grid.h>
#include <wx/textctrl.h>

#include <memory>
#include <string>

namespace {

// An inclusive invoice as the service returns it: 0.5 x 7.77 typed (the service holds
// a gross of 3.89 and a price of 7.07 that gives its net), 3 x 0.125 typed, and a line
// the correction added.
const char* const kDownloaded = R"({
  "Id": "130", "SyncToken": "1", "DocNumber": "1042", "CustomerRef": {"value": "58", "name": "Ridgeway Cafe"},
  "GlobalTaxCalculation": "TaxInclusive", "TotalAmt": 4.28, "TxnTaxDetail": {"TotalTax": 0.38},
  "Line": [
    {"Id": "1", "LineNum": 1, "Amount": 3.54, "Description": "Work", "DetailType": "SalesItemLineDetail",
     "SalesItemLineDetail": {"ItemRef": {"value": "1", "name": "Hours"}, "Qty": 0.5, "UnitPrice": 7.07,
                             "TaxCodeRef": {"value": "10"}, "TaxInclusiveAmt": 3.89}},
    {"Id": "2", "LineNum": 2, "Amount": 0.35, "Description": "Parts", "DetailType": "SalesItemLineDetail",
     "SalesItemLineDetail": {"ItemRef": {"value": "1", "name": "Hours"}, "Qty": 3, "UnitPrice": 0.115,
                             "TaxCodeRef": {"value": "10"}, "TaxInclusiveAmt": 0.38}},
    {"Id": "3", "LineNum": 3, "Amount": 0.01, "Description": "Quickbooks rounding error correction",
     "DetailType": "SalesItemLineDetail",
     "SalesItemLineDetail": {"ItemRef": {"value": "1", "name": "Hours"}, "Qty": 1, "UnitPrice": 0.01,
                             "TaxCodeRef": {"value": "4"}}}
  ]})";

TEST(DownloadedInvoiceView, ShowsTheServicesFiguresAndTheTypedRate) {
    TempDir dir;
    CopyCompany(dir);
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    SentPriceFile prices;
    prices.entries["130"] = {"1", {{"1", 7.77}, {"2", 0.125}}};
    const JsonDocument downloaded = ParseJsonText(kDownloaded);

    struct Case {
        const char* what;
        const char* syncToken;
        const char* rates[3];
    };
    // With sync token "1" the lines show the rates in the price file. With "2" they show the
    // service's net price grossed up by 10%: 7.07 x 1.1 = 7.777 and 0.115 x 1.1 = 0.1265. The
    // correction line shows 0.01 either way.
    const Case cases[] = {
        {"as sent", "1", {"7.77", "0.125", "0.01"}},
        {"changed online", "2", {"7.777", "0.1265", "0.01"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh copy of the download, so the two cases differ only in
        // SyncToken.
        JsonDocument invoice;
        invoice.CopyFrom(downloaded, invoice.GetAllocator());
        SetJsonMember(invoice, "SyncToken", JsonString(c.syncToken, invoice.GetAllocator()), invoice.GetAllocator());
        auto dlg = std::make_unique<InvoiceDialog>(nullptr, "View Invoice", false);
        // The lists and the price file go into the conversion before InitDialog fills the grid and
        // the totals from the record.
        dlg->refLists = &lists;
        dlg->invoice = QBInvoiceList::InvoiceFromJson(invoice, &lists, &prices);
        dlg->InitDialog();
        dlg->Show();
        // AMOUNT shows each line's TaxInclusiveAmt where it has one (3.89, 0.38), and Amount
        // (0.01) where it has none. It is the same in both cases.
        const char* const amounts[] = {"3.89", "0.38", "0.01"};
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(dlg->lineGrid->GetCellValue(row, 3), c.rates[row]) << row;
            EXPECT_EQ(dlg->lineGrid->GetCellValue(row, 4), amounts[row]) << row;
        }
        // The totals come from TotalAmt and TotalTax; in inclusive mode the subtotal equals the
        // total.
        EXPECT_EQ(dlg->subtotalText->GetValue(), "4.28");
        EXPECT_EQ(dlg->gstText->GetValue(), "0.38");
        EXPECT_EQ(dlg->totalText->GetValue(), "4.28");
        // One picture per case, named by its sync token.
        SaveSnapshot(dlg.get(), wxString("downloaded-invoice-") + c.syncToken);
        dlg->Hide();
    }
}

}  // namespace
