// Every date the program shows or prints follows one rule: the invoice dialog's date
// pickers, the invoice list's rows (local and online invoices) and the printed invoice.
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
#include <wx/combo.h>
#include <wx/datectrl.h>
#include <wx/frame.h>

#include <memory>
#include <string>

namespace {

class ListUnderTest : public InvoiceListCtrl {
public:
    using InvoiceListCtrl::InvoiceListCtrl;
    using InvoiceListCtrl::OnGetItemText;
};

// The text a date picker shows.
wxString PickerText(wxDatePickerCtrl* picker) {
    for (wxWindow* child : picker->GetChildren()) {
        if (auto* combo = dynamic_cast<wxComboCtrl*>(child)) return combo->GetValue();
    }
    return wxString();
}

TEST(ShownDates, OneRuleUnderEveryLocale) {
    // A day above 12 shows the order; a due date in another year shows the year's form.
    const wxDateTime date(16, wxDateTime::Dec, 2026), due(5, wxDateTime::Jan, 2027);
    const struct {
        const char* lang;
        const char* expected;  // the invoice date where the form is certain, else nullptr
    } cases[] = {
        {"en_AU.UTF-8", "16/12/26"},
        {"en_US.UTF-8", nullptr},  // the US form where installed, else the C form
        {"C.UTF-8", nullptr},      // read as US English, which may resolve to another English locale
        {"de_DE.UTF-8", "16.12.2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lang);
        UserLocale user(c.lang);

        InvoiceRecord invoice;
        invoice.InvoiceNum = "1042";
        invoice.CustomerName = "Ridgeway Cafe";
        invoice.InvoiceDate = date;
        invoice.DueDate = due;
        invoice.valid = true;

        wxString pickerDate, pickerDue;
        {
            QBRefLists lists;
            InvoiceDialog dlg(nullptr, "View Invoice", false);
            dlg.invoice = invoice;
            dlg.refLists = &lists;
            dlg.InitDialog();
            pickerDate = PickerText(dlg.invoiceDatePicker);
            pickerDue = PickerText(dlg.dueDatePicker);
        }
        ASSERT_FALSE(pickerDate.empty());
        if (c.expected) {
            EXPECT_EQ(pickerDate.utf8_string(), c.expected);
        }

        wxFrame* frame = new wxFrame(nullptr, wxID_ANY, "list");
        auto* list = new ListUnderTest(frame);
        InvoiceFile file;
        file.invoices = {invoice};
        list->ClearRows();
        list->AddInvoices(file, "*");
        ASSERT_EQ(list->GetItemCount(), 1);
        EXPECT_EQ(list->OnGetItemText(0, 1).utf8_string(), pickerDate.utf8_string()) << "list, local invoice";
        EXPECT_EQ(list->OnGetItemText(0, 4).utf8_string(), pickerDue.utf8_string()) << "list, local invoice";
        list->ClearRows();
        frame->Destroy();

        wxArrayString online;
        QBInvoiceList::MakeListRow(ParseJsonText(R"({"TxnDate":"2026-12-16","DueDate":"2027-01-05"})"), online, "QB");
        EXPECT_EQ(online[1].utf8_string(), pickerDate.utf8_string()) << "list, online invoice";
        EXPECT_EQ(online[4].utf8_string(), pickerDue.utf8_string()) << "list, online invoice";

        QBRefLists lists;
        InvoiceRenderer::CodeValues printed = InvoiceRenderer(&lists, "", "", "").HeaderValues(invoice, "");
        EXPECT_EQ(printed['3'].utf8_string(), pickerDate.utf8_string()) << "printed invoice";
        EXPECT_EQ(printed['8'].utf8_string(), pickerDue.utf8_string()) << "printed invoice";
    }
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

}  // namespace
