#include "Quendry/ui/InvoiceDialog.h"

#include "Common/DefaultApplication.h"
#include "Common/Numbers.h"
#include "Common/ui/FilterComboBox.h"
#include "Common/ui/PickListEditor.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/InvoiceRenderer.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/InvoiceUploadBody.h"
#include "Quendry/invoice/LineTax.h"
#include "Quendry/ui/CustomerDialog.h"
#include "Quendry/ui/GridWrapRenderer.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "tests/Quendry/RefListsTestHelpers.h"
#include "tests/support/CloseBox.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FileDialogAnswer.h"
#include "tests/support/GuiWait.h"
#include "tests/support/Json.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PdfProbe.h"
#include "tests/support/PickListEdit.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UserLocale.h"
#include "tests/support/WindowManager.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/datectrl.h>
#include <wx/dateevt.h>
#include <wx/dcclient.h>
#include <wx/dcmemory.h>
#include <wx/filefn.h>
#include <wx/filehistory.h>
#include <wx/frame.h>
#include <wx/grid.h>
#include <wx/richtext/richtextctrl.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <wx/numformatter.h>
#include <wx/uiaction.h>

#include <dlfcn.h>

#include <algorithm>
#include <array>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Idle() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

// The small company of the reference-list fixtures.
class InvoiceDialogTest : public ::testing::Test {
protected:
    void SetUp() override {
        CopyCompany(dir);
        ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    }

    // An invoice opened shows the totals it was saved with: one made here without totals
    // is given those a save leaves, the totals of its lines.
    std::unique_ptr<InvoiceDialog> Open(bool editable, const InvoiceRecord& invoice, bool withLists = true,
                                        wxWindow* parent = nullptr) {
        auto dlg = std::make_unique<InvoiceDialog>(parent, editable ? "Edit Invoice" : "View Invoice", editable);
        dlg->invoice = invoice;
        if (invoice.TotalAmount != 0 || invoice.GST != 0 || invoice.TotalExGST != 0) {
            if (withLists) dlg->refLists = &lists;
            dlg->InitDialog();
            return dlg;
        }
        // Without totals: the invoice as today's dialog would have saved its lines.
        InvoiceRecord settled = invoice;
        for (InvoiceLine& line : settled.lines)
            if (line.LineType == SalesItemLine && line.Qty * line.UnitPrice != 0)
                line.Amount = LineProduct(line.Qty, line.UnitPrice);
        SettleLines(settled, withLists ? &lists : nullptr);
        const InvoiceTotals totals = FiguresUnder(settled, FigureRule::Today).totals;
        dlg->invoice.lines = settled.lines;
        dlg->invoice.TotalExGST = totals.exTax;
        dlg->invoice.GST = totals.tax;
        dlg->invoice.TotalAmount = totals.total;
        if (withLists) dlg->refLists = &lists;
        dlg->InitDialog();
        return dlg;
    }

    // Each also under a window manager, which maps a dialog later than a plain display
    // server and at a size of its own.
    void CheckEndingsHandBackSizes();
    void CheckDefaultSizeShowsSeveralLines(int least);

    TempDir dir;
    QBRefLists lists;
};

InvoiceLine SalesLine(const char* item, double qty, double unit, const char* code = "10") {
    InvoiceLine l;
    l.LineType = SalesItemLine;
    l.ItemName = item;
    l.ItemID = item[0] ? "1" : "";
    l.Description = "Labour";
    l.Qty = qty;
    l.UnitPrice = unit;
    l.Amount = qty * unit;
    l.TaxCodeID = code;
    l.percentGST = 10;
    return l;
}

InvoiceRecord FilledInvoice() {
    InvoiceRecord inv;
    inv.InvoiceNum = "1042";
    inv.CustomerName = "Ridgeway Cafe";
    inv.CustomerID = "58";
    inv.BillAddress = "Ridgeway Cafe\n3 High St\nOrange NSW 2800";
    inv.BillAddrID = "101";
    inv.TermID = "3";
    inv.InvoiceDate = wxDateTime(4, wxDateTime::Mar, 2024);
    inv.Message = "Thank you for your business.";
    inv.CustomField1 = "PO-77";
    inv.lines = {SalesLine("Hours", 3, 85.5), SalesLine("Hours", 1, 12.5)};
    inv.lines[1].Description = "Call-out fee for the weekend visit to the cafe kitchen, including travel";
    return inv;
}

// FilledInvoice as saved: 256.50 and 12.50 with their GSTs of 25.65 and 1.25.
InvoiceRecord SavedFilledInvoice() {
    InvoiceRecord inv = FilledInvoice();
    inv.TotalExGST = 269;
    inv.GST = 26.9;
    inv.TotalAmount = 295.9;
    return inv;
}

// A change of one cell as the grid reports it, then an idle time.
void ChangeCell(InvoiceDialog& dlg, int row, int col, const wxString& text, bool idle = true) {
    dlg.lineGrid->SetCellValue(row, col, text);
    wxGridEvent event(dlg.lineGrid->GetId(), wxEVT_GRID_CELL_CHANGED, dlg.lineGrid, row, col);
    dlg.lineGrid->GetEventHandler()->ProcessEvent(event);
    if (idle) Idle();
}

// Text typed into a cell's own editor as the user types it, then the editor closed, so
// that the grid reports the change with the text the cell held before.
void TypeIntoCell(InvoiceDialog& dlg, int row, int col, const wxString& text) {
    wxGrid* grid = dlg.lineGrid;
    grid->SetGridCursor(row, col);
    grid->EnableCellEditControl();
    wxGridCellEditor* editor = grid->GetCellEditor(row, col);
    auto* box = dynamic_cast<wxTextCtrl*>(editor->GetWindow());
    editor->DecRef();
    ASSERT_TRUE(box);
    box->ChangeValue(text);
    grid->DisableCellEditControl();
    Idle();
}

// Answers a message box with OK and keeps its caption and text.
class WarningAnswer : public wxExpectModalBase<wxMessageDialog, WarningAnswer> {
public:
    explicit WarningAnswer(wxString* text) : text_(text) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        EXPECT_EQ("Warning", dlg->GetTitle());
        *text_ = dlg->GetMessage();
        return wxID_OK;
    }

private:
    wxString* text_;
};

const char* const kNoNumber = "Invalid Invoice:\n\nBefore saving, an invoice must have a valid Invoice Number.";
const char* const kNoCustomer = "Invalid Invoice:\n\nBefore saving, an invoice must have a valid Customer.";
const char* const kNoLines =
    "Invalid Invoice:\n\nBefore saving, an invoice must have at least one valid sales item line.";
const char* const kNoSalesLine =
    "Invalid Invoice:\n\nBefore saving, an invoice must have at least one valid sales item line.\n"
    "Sales Item line must have Product/Service and Tax-Type.";
// Lines that each have a product and a tax type, but none above zero.
const char* const kNoPositiveLine =
    "Invalid Invoice:\n\nBefore saving, an invoice must have at least one valid sales item line:\n"
    "a line with a Product/Service, a Tax-Type and a description, and a quantity and an amount above zero.";
const char* const kViewOnly =
    "Invalid Invoice:\n\nBefore saving, an invoice must have the following:\n"
    "Customer, Invoice Number, and at least one valid sales item line.\n"
    "Sales Item line must have Product/Service and Tax-Type.";
const char* const kDuplicate =
    "An Invoice with this Invoice Number already exists.\n\nPlease change the invoice number before saving.";

// SAVE as the button sends it; the warning text, empty when none was shown.
wxString Save(InvoiceDialog& dlg) {
    wxString text;
    wxButton* save = dlg.saveButton;
    wxTEST_DIALOG(
        {
            wxCommandEvent click(wxEVT_BUTTON, wxID_OK);
            click.SetEventObject(save);
            save->GetEventHandler()->ProcessEvent(click);
        },
        WarningAnswer(&text).Optional());
    return text;
}

}  // namespace


TEST_F(InvoiceDialogTest, ModesListsAndTerminology) {
    struct Case {
        bool editable;
        bool loaded;
        const char* terminology;
        const char* customerLabel;
        const char* messageLabel;
        const char* customLabel;
    };
    const Case cases[] = {
        {true, true, "Customers", "CUSTOMERS", "Message to Customer:", "Order No"},
        {false, true, "Customers", "CUSTOMER", "Message to Customer:", "Order No"},
        {true, true, "Sss", "CUSTOMER", "Message to Customer:", "Order No"},
        {false, true, "Sss", "CUSTOMER", "Message to Customer:", "Order No"},
        {true, true, "", "CUSTOMER", "Message to Customer:", "Order No"},
        {false, true, "", "CUSTOMER", "Message to Customer:", "Order No"},
        {true, true, "ClientsSs", "CLIENTSSS", "Message to Client:", "Order No"},
        {false, true, "ClientsSs", "CLIENT", "Message to Client:", "Order No"},
        {true, false, "Customers", "CUSTOMER", "Message to Customer:", "CUSTOM FIELD"},
        {false, false, "Customers", "CUSTOMER", "Message to Customer:", "CUSTOM FIELD"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.editable << c.loaded << c.terminology);
        lists.preferences->CustomerTerminology = c.terminology;
        lists.loaded = c.loaded;
        auto dlg = Open(c.editable, FilledInvoice());
        dlg->UpdateWindowUI(wxUPDATE_UI_RECURSE);
        EXPECT_EQ(c.customerLabel, dlg->customerLabel->GetLabel());
        EXPECT_EQ(c.messageLabel, dlg->messageLabel->GetLabel());
        EXPECT_EQ(c.customLabel, dlg->customFieldLabel->GetLabel());
        EXPECT_TRUE(dlg->customFieldText->IsShown());
        for (wxWindow* w : {static_cast<wxWindow*>(dlg->newCustomerButton), static_cast<wxWindow*>(dlg->addLineButton),
                            static_cast<wxWindow*>(dlg->deleteLineButton)})
            EXPECT_EQ(c.editable, w->IsShown()) << w->GetLabel();
        EXPECT_EQ(c.editable, dlg->saveButton->IsEnabled());
        EXPECT_EQ(c.editable, dlg->termsChoice->IsEnabled());
        EXPECT_EQ(c.editable, dlg->invoiceDatePicker->IsEnabled());
        EXPECT_EQ(c.editable, dlg->lineGrid->IsEditable());
        EXPECT_FALSE(dlg->modifiedPicker->IsEnabled());
        EXPECT_EQ(c.editable, dlg->customerCombo != nullptr);
        EXPECT_EQ(c.editable ? static_cast<wxWindow*>(dlg->customerField) : dlg->cancelButton, dlg->InitialFocus());
        // Terms: the company's in an editable dialog with lists, the invoice's own when view-only.
        const unsigned terms = c.editable ? (c.loaded ? 2 : 0) : 1;
        EXPECT_EQ(terms, dlg->termsChoice->GetCount());
        EXPECT_EQ(c.loaded ? "Net 30" : "", dlg->termsChoice->GetStringSelection());
        // The totals as the invoice was saved, editable or view-only.
        EXPECT_EQ("295.90", dlg->totalText->GetValue());
        EXPECT_EQ(c.editable && c.loaded ? 3u : 0u, dlg->customerCombo ? dlg->customerCombo->allItems.size() : 0u);
    }
    lists.loaded = true;
    lists.preferences->UseSalesCustom1 = false;
    auto dlg = Open(true, FilledInvoice());
    EXPECT_FALSE(dlg->customFieldLabel->IsShown());
    EXPECT_FALSE(dlg->customFieldText->IsShown());
}

TEST_F(InvoiceDialogTest, OpeningFillsTheFieldsAndTheDueDate) {
    InvoiceRecord inv = FilledInvoice();
    inv.taxCalcType = TaxInclusive;
    inv.TermID = "4";  // TermName empty: looked up
    inv.DueDate = wxDateTime(1, wxDateTime::Jan, 2030);
    inv.ModifiedDate = wxDateTime();
    auto dlg = Open(true, inv);
    EXPECT_EQ("15th next month", dlg->termsChoice->GetStringSelection());
    // The due date the invoice was saved with stays.
    EXPECT_EQ(wxDateTime(1, wxDateTime::Jan, 2030), dlg->invoice.DueDate);
    EXPECT_EQ(wxDateTime(1, wxDateTime::Jan, 2030), dlg->dueDatePicker->GetValue());
    EXPECT_EQ(wxDateTime::Today(), dlg->modifiedPicker->GetValue());
    EXPECT_FALSE(dlg->invoice.ModifiedDate.IsValid());
    EXPECT_EQ("Inclusive of Tax", dlg->taxModeChoice->GetStringSelection());
    EXPECT_EQ("GST Included:", dlg->gstLabel->GetLabel());
    EXPECT_EQ("1042", dlg->numberText->GetValue());
    EXPECT_EQ("PO-77", dlg->customFieldText->GetValue());
    EXPECT_EQ("Ridgeway Cafe", dlg->customerField->GetValue());
    EXPECT_EQ(10, dlg->lineGrid->GetNumberRows());
    EXPECT_EQ(10u, dlg->invoice.lines.size());
    // Inclusive: 3 x 94.05 + 13.75, tax inside each line rounded once.
    EXPECT_EQ("94.05", dlg->lineGrid->GetCellValue(0, 3));
    EXPECT_EQ("295.90", dlg->subtotalText->GetValue());
    EXPECT_EQ("26.90", dlg->gstText->GetValue());
    EXPECT_DOUBLE_EQ(269.0, dlg->invoice.TotalExGST);

    // Without a term, an invoice without a due date gets its invoice date as due date;
    // an invoice of more than ten lines gets a row for each.
    inv.TermID.clear();
    inv.DueDate = wxDateTime();
    inv.lines.resize(12, inv.lines[0]);
    dlg = Open(true, inv);
    EXPECT_EQ(inv.InvoiceDate, dlg->invoice.DueDate);
    EXPECT_EQ(12, dlg->lineGrid->GetNumberRows());
    EXPECT_EQ(wxNOT_FOUND, dlg->termsChoice->GetSelection());

    // Sizes handed in: a part of 0 keeps the fitted size, a width of 0 the default.
    auto fitted = std::make_unique<InvoiceDialog>(nullptr, "Edit Invoice", true);
    fitted->dialogSize = wxSize(0, 0);
    fitted->InitDialog();
    auto sized = std::make_unique<InvoiceDialog>(nullptr, "Edit Invoice", true);
    sized->invoice = inv;
    sized->dialogSize = wxSize(0, 700);
    sized->colWidths = {{0, 250, 0, 0, 0, 120}};
    sized->InitDialog();
    EXPECT_EQ(fitted->GetSize(), sized->GetSize());
    EXPECT_NE(700, sized->GetSize().y);
    EXPECT_EQ(150, sized->lineGrid->GetColSize(0));
    EXPECT_EQ(250, sized->lineGrid->GetColSize(1));
    EXPECT_EQ(120, sized->lineGrid->GetColSize(5));
}

TEST_F(InvoiceDialogTest, CustomerTakenFromTheCombo) {
    struct Case {
        const char* name;
        bool loaded;
        const char* id;
        const char* billTo;
        const char* billAddrId;
        const char* termId;
        wxDateTime due;
    };
    const wxDateTime moved(20, wxDateTime::Mar, 2024);
    const wxDateTime fifteenth(15, wxDateTime::Mar, 2024);
    const Case cases[] = {
        {"ridgeway cafe", true, "58", "Ridgeway Cafe\n3 High St\nOrange NSW 2800", "101", "3", wxDateTime(19, wxDateTime::Apr, 2024)},
        {"Ada Quill", true, "7", "Ada Quill", "", "4", fifteenth},
        {"Hollis Bakery", true, "new", "Hollis Bakery\n8 Bridge St\nKelso NSW 2795", "new", "4", fifteenth},
        {"Nobody", true, "", "", "", "4", fifteenth},
        {"Ridgeway Cafe", false, "", "", "", "4", fifteenth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InvoiceRecord inv = FilledInvoice();
        inv.TermID = "4";
        inv.CustomerID = "99";
        inv.BillAddress.clear();
        inv.DueDate = fifteenth;  // as saved
        lists.loaded = true;
        auto dlg = Open(true, inv);
        lists.loaded = c.loaded;
        // The user moves the date first: terms count from the date shown.
        dlg->invoiceDatePicker->SetValue(moved);
        dlg->customerCombo->ChangeValue(c.name);
        wxCommandEvent taken(wxEVT_COMBOBOX, ID_CUSTOMER);
        dlg->GetEventHandler()->ProcessEvent(taken);
        EXPECT_EQ(c.name, dlg->invoice.CustomerName);
        EXPECT_EQ(c.id, dlg->invoice.CustomerID);
        EXPECT_EQ(c.billTo, dlg->invoice.BillAddress);
        EXPECT_EQ(c.billTo, dlg->billToText->GetValue());
        EXPECT_EQ(c.billAddrId, dlg->invoice.BillAddrID);
        EXPECT_EQ(c.termId, dlg->invoice.TermID);
        EXPECT_EQ(c.due, dlg->invoice.DueDate);
        EXPECT_EQ(c.due, dlg->dueDatePicker->GetValue());
        EXPECT_EQ(moved, dlg->invoice.InvoiceDate);
        EXPECT_EQ(lists.GetTermName(c.termId), dlg->termsChoice->GetStringSelection());
    }
}

TEST_F(InvoiceDialogTest, BillToEditedByHandAndTermChosen) {
    InvoiceRecord inv = FilledInvoice();
    auto dlg = Open(true, inv);
    EXPECT_EQ("101", dlg->invoice.BillAddrID);  // the stored text
    inv.BillAddress = "Ridgeway Cafe\nBack door";
    dlg = Open(true, inv);
    EXPECT_EQ("XXX", dlg->invoice.BillAddrID);

    // A term chosen after the invoice date was changed counts from the date shown.
    dlg->invoiceDatePicker->SetValue(wxDateTime(20, wxDateTime::Mar, 2024));
    dlg->termsChoice->SetStringSelection("15th next month");
    wxCommandEvent chosen(wxEVT_CHOICE, ID_TERMS);
    chosen.SetEventObject(dlg->termsChoice);
    dlg->termsChoice->GetEventHandler()->ProcessEvent(chosen);
    EXPECT_EQ("4", dlg->invoice.TermID);
    EXPECT_EQ("15th next month", dlg->invoice.TermName);
    EXPECT_EQ(wxDateTime(15, wxDateTime::Apr, 2024), dlg->invoice.DueDate);
    EXPECT_EQ(wxDateTime(15, wxDateTime::Apr, 2024), dlg->dueDatePicker->GetValue());
}

TEST_F(InvoiceDialogTest, CellChangesFollowTheItemAndTaxRules) {
    // An inactive code with a lower identifier: the label positions skip it.
    TaxCodeRecord old;
    old.Id = "05";
    old.Name = "OLD";
    old.TaxRateIds = {"20"};
    lists.taxCodes["05"] = old;
    InvoiceRecord inv = FilledInvoice();
    inv.lines.resize(1);
    auto dlg = Open(true, inv);
    ASSERT_EQ(2u, dlg->taxCodeLabels.size());
    EXPECT_EQ("GST (10%)", dlg->taxCodeLabels[0]);
    EXPECT_EQ("FRE (0%)", dlg->taxCodeLabels[1]);
    ASSERT_EQ(2u, dlg->itemNames.size());
    EXPECT_EQ("Hours", dlg->itemNames[0]);

    ChangeCell(*dlg, 2, 0, "Hours");
    const InvoiceLine& hours = dlg->invoice.lines[2];
    EXPECT_EQ(SalesItemLine, hours.LineType);
    EXPECT_EQ("1", hours.ItemID);
    EXPECT_EQ("Labour", hours.Description);
    EXPECT_DOUBLE_EQ(1, hours.Qty);
    EXPECT_DOUBLE_EQ(85.5, hours.UnitPrice);
    EXPECT_EQ("10", hours.TaxCodeID);
    EXPECT_EQ("Labour", dlg->lineGrid->GetCellValue(2, 1));
    EXPECT_EQ("1", dlg->lineGrid->GetCellValue(2, 2));
    EXPECT_EQ("85.5", dlg->lineGrid->GetCellValue(2, 3));
    EXPECT_EQ("85.50", dlg->lineGrid->GetCellValue(2, 4));
    EXPECT_EQ("GST (10%)", dlg->lineGrid->GetCellValue(2, 5));
    EXPECT_EQ("342.00", dlg->subtotalText->GetValue());

    ChangeCell(*dlg, 2, 5, "FRE (0%)");
    EXPECT_EQ("4", dlg->invoice.lines[2].TaxCodeID);
    EXPECT_EQ("25.65", dlg->gstText->GetValue());
    ChangeCell(*dlg, 2, 5, "GST (10%)");
    EXPECT_EQ("10", dlg->invoice.lines[2].TaxCodeID);
    EXPECT_DOUBLE_EQ(10, dlg->invoice.lines[2].percentGST);

    // A second change before idle time is dropped.
    ChangeCell(*dlg, 2, 2, "4", false);
    ChangeCell(*dlg, 2, 2, "5");
    EXPECT_DOUBLE_EQ(4, dlg->invoice.lines[2].Qty);
    ChangeCell(*dlg, 2, 2, "1,234.50");
    EXPECT_DOUBLE_EQ(1234.5, dlg->invoice.lines[2].Qty);

    // A description makes a line that counts nothing; a quantity then makes it a sales line.
    ChangeCell(*dlg, 3, 1, "Note");
    EXPECT_EQ(DescriptionLine, dlg->invoice.lines[3].LineType);
    EXPECT_EQ("", dlg->lineGrid->GetCellValue(3, 4));
    ChangeCell(*dlg, 3, 2, "2");
    EXPECT_EQ(SalesItemLine, dlg->invoice.lines[3].LineType);
    EXPECT_EQ(3, dlg->invoice.lines[3].LineNum);

    // Inclusive mode: an item priced with tax and a typed gross are stored without it,
    // and shown with it.
    dlg->taxModeChoice->SetSelection(TaxInclusive);
    wxCommandEvent mode(wxEVT_CHOICE, ID_TAX_MODE);
    dlg->GetEventHandler()->ProcessEvent(mode);
    EXPECT_EQ("GST Included:", dlg->gstLabel->GetLabel());
    ChangeCell(*dlg, 4, 0, "Timber");
    // 12.00 with 1.09 of tax in it: the line holds the net 10.91, at a price that shows
    // the gross 12.
    EXPECT_DOUBLE_EQ(10.9091, dlg->invoice.lines[4].UnitPrice);
    EXPECT_DOUBLE_EQ(10.91, dlg->invoice.lines[4].Amount);
    EXPECT_EQ("12", dlg->lineGrid->GetCellValue(4, 3));
    ChangeCell(*dlg, 4, 3, "110");
    EXPECT_DOUBLE_EQ(100, dlg->invoice.lines[4].UnitPrice);
    EXPECT_EQ("110", dlg->lineGrid->GetCellValue(4, 3));
}

TEST_F(InvoiceDialogTest, InclusiveTotalsAndLineKinds) {
    InvoiceRecord inv;
    inv.taxCalcType = TaxInclusive;
    inv.lines = {SalesLine("Hours", 1, 10), SalesLine("Hours", 1, 10)};
    InvoiceLine group;
    group.LineType = GroupLine;
    group.Qty = 2;
    InvoiceLine discount;
    discount.LineType = DiscountLine;
    discount.PercentBased = true;
    discount.DiscountPercent = 5;
    InvoiceLine subtotalText;
    subtotalText.LineType = SubtotalTextLine;
    subtotalText.Description = "Subtotal";
    inv.lines.push_back(group);
    inv.lines.push_back(discount);
    inv.lines.push_back(subtotalText);
    auto dlg = Open(true, inv);
    EXPECT_EQ("22.00", dlg->subtotalText->GetValue());
    EXPECT_EQ("2.00", dlg->gstText->GetValue());
    EXPECT_EQ("22.00", dlg->totalText->GetValue());
    EXPECT_DOUBLE_EQ(20, dlg->invoice.TotalExGST);
    EXPECT_EQ("GROUP LINE", dlg->lineGrid->GetCellValue(2, 1));
    EXPECT_EQ("2", dlg->lineGrid->GetCellValue(2, 2));
    EXPECT_EQ("DISCOUNT", dlg->lineGrid->GetCellValue(3, 1));
    EXPECT_EQ("5%", dlg->lineGrid->GetCellValue(3, 2));
    int horizontal = 0, vertical = 0;
    dlg->lineGrid->GetCellAlignment(4, 1, &horizontal, &vertical);
    EXPECT_EQ(wxALIGN_RIGHT, horizontal);
    dlg->lineGrid->GetCellAlignment(0, 1, &horizontal, &vertical);
    EXPECT_EQ(wxALIGN_LEFT, horizontal);
}

TEST_F(InvoiceDialogTest, AddDeleteAndRowLabels) {
    auto dlg = Open(true, FilledInvoice());
    wxCommandEvent add(wxEVT_BUTTON, ID_ADD_LINE);
    dlg->GetEventHandler()->ProcessEvent(add);
    EXPECT_EQ(11, dlg->lineGrid->GetNumberRows());
    EXPECT_EQ(11u, dlg->invoice.lines.size());

    // A row label selects its row; Delete Line takes it.
    wxGridEvent label(dlg->lineGrid->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, dlg->lineGrid, 0, -1);
    dlg->lineGrid->GetEventHandler()->ProcessEvent(label);
    ASSERT_EQ(1u, dlg->lineGrid->GetSelectedRows().size());
    EXPECT_EQ(0, dlg->lineGrid->GetSelectedRows()[0]);
    dlg->TrackFocus(dlg->lineGrid->GetGridWindow());
    dlg->TrackFocus(dlg->deleteLineButton);
    EXPECT_TRUE(dlg->gridHasFocus);
    wxCommandEvent del(wxEVT_BUTTON, ID_DELETE_LINE);
    dlg->GetEventHandler()->ProcessEvent(del);
    EXPECT_EQ(10, dlg->lineGrid->GetNumberRows());
    EXPECT_EQ("Hours", dlg->lineGrid->GetCellValue(0, 0));
    EXPECT_EQ("12.50", dlg->subtotalText->GetValue());
    dlg->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_FALSE(dlg->deleteLineButton->IsEnabled());

    // Without a selection the cursor's row goes; a column label only clears the selection.
    wxGridEvent column(dlg->lineGrid->GetId(), wxEVT_GRID_LABEL_LEFT_CLICK, dlg->lineGrid, -1, 2);
    dlg->lineGrid->GetEventHandler()->ProcessEvent(column);
    EXPECT_TRUE(dlg->lineGrid->GetSelectedRows().empty());
    EXPECT_TRUE(dlg->lineGrid->GetSelectedCols().empty());
    dlg->lineGrid->SetGridCursor(0, 1);
    dlg->GetEventHandler()->ProcessEvent(del);
    EXPECT_EQ(9, dlg->lineGrid->GetNumberRows());
    EXPECT_EQ("0.00", dlg->subtotalText->GetValue());
    dlg->TrackFocus(dlg->numberText);
    EXPECT_FALSE(dlg->gridHasFocus);
}

TEST_F(InvoiceDialogTest, KeysInTheGridAndTheDialog) {
    HelpCountingFrame frame;
    long extra = -1;
    frame.Bind(wxEVT_MENU, [&](wxCommandEvent& e) { extra = e.GetExtraLong(); e.Skip(); }, wxID_HELP_CONTEXT);
    auto dlg = std::make_unique<InvoiceDialog>(&frame, "Edit Invoice", true);
    dlg->invoice = FilledInvoice();
    dlg->refLists = &lists;
    dlg->Show();  // initialises it
    wxGrid* grid = dlg->lineGrid;
    const int lastRow = grid->GetNumberRows() - 1;

    grid->SetGridCursor(0, 1);
    grid->EnableCellEditControl();
    wxGridCellEditor* cellEditor = grid->GetCellEditor(0, 1);
    wxWindow* editor = cellEditor->GetWindow();
    cellEditor->DecRef();
    ASSERT_TRUE(editor);
    EXPECT_TRUE(dlg->CellEditorHoldsFocus(editor));
    EXPECT_TRUE(dlg->HandleKey(WXK_TAB, editor));
    EXPECT_EQ(2, grid->GetGridCursorCol());
    grid->SetGridCursor(0, 5);
    EXPECT_TRUE(dlg->HandleKey(WXK_TAB, editor));
    EXPECT_EQ(1, grid->GetGridCursorRow());
    EXPECT_EQ(0, grid->GetGridCursorCol());
    grid->SetGridCursor(lastRow, 5);
    EXPECT_TRUE(dlg->HandleKey(WXK_RETURN, grid));
    EXPECT_EQ(lastRow, grid->GetGridCursorRow());
    EXPECT_EQ(5, grid->GetGridCursorCol());
    // Tab outside a cell editor, and Enter outside the grid, are the toolkit's.
    EXPECT_FALSE(dlg->HandleKey(WXK_TAB, grid->GetGridWindow()));
    EXPECT_FALSE(dlg->HandleKey(WXK_RETURN, dlg->numberText));
    EXPECT_FALSE(dlg->GridHoldsFocus(dlg->numberText));

    // Esc does nothing in an editable dialog; F1 asks the parent for help.
    EXPECT_TRUE(PressKey(dlg->numberText, WXK_ESCAPE));
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_TRUE(PressKey(dlg->numberText, WXK_F1));
    dlg->helpContext = 1;
    EXPECT_TRUE(dlg->HandleKey(WXK_F1, nullptr));
    Idle();
    EXPECT_EQ(2, frame.helpRequests);
    EXPECT_EQ(1, extra);
    grid->DisableCellEditControl();
    dlg->Hide();

    // A view-only dialog closes on Esc as Cancel.
    InvoiceDialog view(&frame, "View Invoice", false);
    view.invoice = FilledInvoice();
    EXPECT_EQ(wxID_CANCEL, RunModal(view, {[&] { PressKey(view.cancelButton, WXK_ESCAPE); }}));
}

TEST_F(InvoiceDialogTest, SaveChecks) {
    struct Case {
        const char* what;
        const char* number;
        const char* customerText;
        const char* customerId;
        int lines;  // -1: no lines at all; 0: only empty rows; 1: a complete line; 2: and a line without item in row 2;
                    // 3: only a credit line
        const char* message;
        int focus;  // 0 none, 1 number box, 2 customer
        int selectedRow;
    };
    const Case cases[] = {
        {"accepted", "1042", "Ridgeway Cafe", "58", 1, "", 0, -1},
        {"no number", "", "Ridgeway Cafe", "58", 1, kNoNumber, 1, -1},
        {"no number, no customer", "", "", "", 1, kNoNumber, 1, -1},
        {"no number, wrong customer", "", "Ada Quill", "58", 1, kNoCustomer, 2, -1},
        {"name typed over the taken one", "1042", "Ada Quil", "7", 1, kNoCustomer, 2, -1},
        {"unknown customer", "1042", "Nobody", "", 1, kNoCustomer, 2, -1},
        {"new customer", "1042", "Hollis Bakery", "NEW", 1, "", 0, -1},
        {"only empty rows", "1042", "Ridgeway Cafe", "58", 0, kNoPositiveLine, 0, -1},
        {"only a credit", "1042", "Ridgeway Cafe", "58", 3, kNoPositiveLine, 0, -1},
        {"all lines deleted", "1042", "Ridgeway Cafe", "58", -1, kNoLines, 0, -1},
        {"line without item", "1042", "Ridgeway Cafe", "58", 2, kNoSalesLine, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceRecord inv = FilledInvoice();
        inv.InvoiceNum = c.number;
        inv.CustomerName = c.customerText;
        inv.CustomerID = c.customerId;
        inv.lines.clear();
        if (c.lines == 1 || c.lines == 2) inv.lines.push_back(SalesLine("Hours", 2, 10));
        if (c.lines == 2) {
            inv.lines.push_back(InvoiceLine());
            inv.lines.push_back(SalesLine("", 1, 5));
        }
        if (c.lines == 3) inv.lines.push_back(SalesLine("Hours", -1, 10));
        auto dlg = Open(true, inv);
        if (c.lines < 0) {
            while (dlg->lineGrid->GetNumberRows() > 0) {
                dlg->lineGrid->SetGridCursor(0, 0);
                wxCommandEvent del(wxEVT_BUTTON, ID_DELETE_LINE);
                dlg->GetEventHandler()->ProcessEvent(del);
            }
        }
        const wxDateTime before = wxDateTime::Now();
        EXPECT_EQ(c.message, Save(*dlg));
        const int code = c.focus == 1 ? -1 : c.focus == 2 ? -2 : 0;
        wxWindow* focus = c.focus == 1 ? static_cast<wxWindow*>(dlg->numberText)
                        : c.focus == 2 ? static_cast<wxWindow*>(dlg->customerField) : nullptr;
        if (c.focus) {
            EXPECT_EQ(focus, dlg->RefusalFocus(code));
        }
        const wxArrayInt selected = dlg->lineGrid->GetSelectedRows();
        EXPECT_EQ(c.selectedRow, selected.empty() ? -1 : selected[0]);
        const bool accepted = *c.message == 0;
        EXPECT_EQ(accepted, dlg->invoice.valid);
        if (accepted) {
            EXPECT_DOUBLE_EQ(2, dlg->invoice.GST);
            EXPECT_DOUBLE_EQ(22, dlg->invoice.TotalAmount);
            EXPECT_GE(dlg->invoice.ModifiedDate, before - wxTimeSpan::Second());
            EXPECT_EQ(0, dlg->invoice.ModifiedDate.GetMillisecond());
            EXPECT_EQ("Thank you for your business.", dlg->invoice.Message);
        }
    }
    // A view-only dialog has one message and moves no focus.
    InvoiceRecord inv = FilledInvoice();
    inv.InvoiceNum.clear();
    auto view = Open(false, inv);
    EXPECT_EQ(kViewOnly, Save(*view));
    EXPECT_EQ(nullptr, view->RefusalFocus(-1));
}

TEST_F(InvoiceDialogTest, DuplicateNumbers) {
    wxFrame frame(nullptr, wxID_ANY, "main");
    InvoiceListCtrl list(&frame);
    const std::vector<wxArrayString> savedRows = InvoiceListCtrl::rows;
    wxArrayString row;
    row.Add("*");
    row.Add("");
    row.Add("A1042");
    InvoiceListCtrl::rows = {row};
    struct Case {
        bool editable;
        bool isNew;
        const char* opened;
        const char* typed;
        bool refused;
    };
    const Case cases[] = {
        {true, true, "a1042", "a1042", true},    // a new invoice repeating a number, in any case
        {true, false, "A1042", "A1042", false},  // unchanged
        {true, false, "A1042", "a1042", false},  // changed only in letter case: still itself
        {true, false, "1043", "A1042", true},    // changed to another's number
        {false, false, "1043", "A1042", false},  // view-only: never checked (the rest is valid)
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.opened << " -> " << c.typed);
        InvoiceRecord inv = FilledInvoice();
        inv.InvoiceNum = c.opened;
        auto dlg = std::make_unique<InvoiceDialog>(&frame, "Edit Invoice", c.editable);
        dlg->invoice = inv;
        dlg->refLists = &lists;
        dlg->isNewInvoice = c.isNew;
        dlg->invoiceList = &list;
        dlg->InitDialog();
        if (c.editable) dlg->numberText->ChangeValue(c.typed);
        else dlg->invoice.InvoiceNum = c.typed;
        const wxString message = Save(*dlg);
        EXPECT_EQ(c.refused ? kDuplicate : "", message);
    }
    InvoiceListCtrl::rows = savedRows;
}

namespace {

// As in the program, a main window on screen before the dialog opens: the toolkit has
// learnt the frame the manager draws around its windows by then.
class MainWindowShown {
public:
    MainWindowShown() : frame_(new wxFrame(nullptr, wxID_ANY, "Marrowbill")) {
        frame_->SetSize(1000, 650);
        frame_->Show();
    }
    ~MainWindowShown() { frame_->Destroy(); }
    MainWindowShown(const MainWindowShown&) = delete;
    MainWindowShown& operator=(const MainWindowShown&) = delete;
    wxFrame* get() const { return frame_; }

private:
    wxFrame* frame_;
};

}  // namespace

// Cancel, a close and SAVE each hand back the size the dialog had on the screen and the
// columns' widths as they were shown.
void InvoiceDialogTest::CheckEndingsHandBackSizes() {
    const MainWindowShown main;
    ASSERT_TRUE(WaitUntilMapped(main.get()));
    enum Ending { kCancel, kClose, kSave };
    const wxSize asked(900, 700);
    for (Ending ending : {kCancel, kClose, kSave}) {
        SCOPED_TRACE(ending);
        InvoiceDialog dlg(main.get(), "Edit Invoice", true);
        dlg.invoice = FilledInvoice();
        dlg.refLists = &lists;
        std::array<int, 6> shown{};
        const auto settled = [&dlg] { return windowmanager::Settled(&dlg); };
        const int result = RunModal(
            dlg, std::vector<Step>{
                     {"make it 900 x 700", [&] { dlg.SetSize(asked); }, settled},
                     {"widen DESCRIPTION", [&] { dlg.lineGrid->SetColSize(1, 333); },
                      [&] { return settled() && windowmanager::FrameOnScreen(&dlg).GetSize() == asked; }},
                     {"end it",
                      [&] {
                          for (int col = 0; col < 6; ++col) shown[col] = dlg.lineGrid->GetColSize(col);
                          if (ending == kClose)
                              dlg.Close();
                          else
                              Click(ending == kSave ? dlg.saveButton : dlg.cancelButton);
                      },
                      settled}});
        EXPECT_EQ(ending == kSave ? wxID_OK : wxID_CANCEL, result);
        EXPECT_EQ(asked, dlg.dialogSize);
        EXPECT_EQ(333, shown[1]);
        EXPECT_EQ(shown, dlg.colWidths);
    }
}

TEST_F(InvoiceDialogTest, EndingsHandBackSizes) {
    CheckEndingsHandBackSizes();
}

TEST_F(InvoiceDialogTest, EndingsHandBackSizesUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    CheckEndingsHandBackSizes();
}

// However small the size it is asked to open with, the dialog shows its content whole,
// also with more lines than the grid shows at once; closed and opened again at the size
// it handed back, it opens at exactly that size.
TEST_F(InvoiceDialogTest, OpensAtItsClosedSizeAndNeverBelowItsContent) {
    InvoiceRecord many = FilledInvoice();
    for (int i = 0; i < 20; ++i) many.lines.push_back(SalesLine("Hours", 1, 10));
    struct Case {
        const char* name;
        InvoiceRecord invoice;
        wxSize asked;
    };
    for (const Case& c : {Case{"default size", FilledInvoice(), wxSize(822, 632)},
                          Case{"smaller than the content", FilledInvoice(), wxSize(500, 300)},
                          Case{"many lines", many, wxSize(822, 632)}, Case{"no size", many, wxSize(0, 0)}}) {
        SCOPED_TRACE(c.name);
        wxSize asked = c.asked;
        wxSize firstOpened;
        for (int opening = 0; opening < 3; ++opening) {
            InvoiceDialog dlg(nullptr, "Edit Invoice", true);
            dlg.invoice = c.invoice;
            dlg.refLists = &lists;
            dlg.dialogSize = asked;
            wxSize opened;
            const auto shown = [&] { return dlg.IsShownOnScreen() && guiwait::Quiet(); };
            RunModal(dlg, std::vector<Step>{{"look at it",
                                             [&] {
                                                 opened = dlg.GetSize();
                                                 const wxSize content = dlg.GetSizer()->GetMinSize();
                                                 EXPECT_GE(dlg.GetClientSize().x, content.x);
                                                 EXPECT_GE(dlg.GetClientSize().y, content.y);
                                                 for (const std::string& fault : LayoutFaults(&dlg)) ADD_FAILURE() << fault;
                                             },
                                             shown},
                                            {"close it", [&] { dlg.Close(); }, shown}});
            if (opening == 0)
                firstOpened = opened;
            else
                EXPECT_EQ(firstOpened, opened) << "opening " << opening;
            EXPECT_EQ(opened, dlg.dialogSize);
            asked = dlg.dialogSize;
        }
    }
}

// Opened and closed again and again under a window manager, the dialog opens at the
// size it was closed at every time, and hands that size back unchanged.
TEST_F(InvoiceDialogTest, KeepsItsSizeUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    const MainWindowShown main;
    ASSERT_TRUE(WaitUntilMapped(main.get()));
    for (const wxSize asked : {wxSize(900, 700), wxSize(822, 632)}) {
        SCOPED_TRACE(wxString::Format("%d x %d", asked.x, asked.y).utf8_string());
        wxSize size = asked;
        for (int opening = 0; opening < 15; ++opening) {
            InvoiceDialog dlg(main.get(), "Edit Invoice", true);
            dlg.invoice = FilledInvoice();
            dlg.refLists = &lists;
            dlg.dialogSize = size;
            wxSize opened;
            const auto mapped = [&] {
                guiwait::SyncDisplay();
                return dlg.IsShownOnScreen() && windowmanager::Mapped(&dlg) && guiwait::Quiet();
            };
            RunModal(dlg, std::vector<Step>{{"look at it", [&] { opened = dlg.GetSize(); }, mapped},
                                            {"close it", [&] { Click(dlg.cancelButton); }, mapped}});
            EXPECT_EQ(opened, asked) << "opening " << opening;
            EXPECT_EQ(dlg.dialogSize, asked) << "opening " << opening;
            size = dlg.dialogSize;
        }
    }
}

// Before an opening the program may have shown other dialogs (a password box, a Sync's
// progress) which have no resize border and which the manager frames more thinly, or
// this dialog itself. Whatever came before, the dialog opens on the screen at the size
// it was saved at, its default one included, with the same drawing area inside its
// frame, and hands that size back unchanged.
TEST_F(InvoiceDialogTest, KeepsItsSizeAfterOtherDialogsUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    const MainWindowShown main;
    ASSERT_TRUE(WaitUntilMapped(main.get()));
    const auto settled = [](wxWindow* window) { return [window] { return windowmanager::Settled(window); }; };
    const auto showPlainDialog = [&] {
        wxDialog plain(main.get(), wxID_ANY, "Synchronising");
        plain.SetClientSize(360, 120);
        plain.Show();
        EXPECT_TRUE(WaitForGui(settled(&plain), "the dialog without a resize border to be mapped"));
        plain.Hide();
    };
    for (const wxSize asked : {wxSize(822, 632), wxSize(900, 700)}) {  // the default, and one stored
        SCOPED_TRACE(wxString::Format("%d x %d", asked.x, asked.y).utf8_string());
        wxSize size = asked;
        wxSize firstArea;
        int opening = 0;
        for (const bool afterPlainDialog : {true, false, true, true}) {
            if (afterPlainDialog) showPlainDialog();
            InvoiceDialog dlg(main.get(), "Edit Invoice", true);
            dlg.invoice = FilledInvoice();
            dlg.refLists = &lists;
            dlg.dialogSize = size;
            wxRect frame;
            wxSize area;
            const auto look = [&] {
                frame = windowmanager::FrameOnScreen(&dlg);
                area = windowmanager::AreaOnScreen(&dlg);
            };
            const auto save = [&] { Click(dlg.saveButton); };
            const int result = RunModal(
                dlg, std::vector<Step>{{"look at it", look, settled(&dlg)}, {"save it", save, settled(&dlg)}});
            EXPECT_EQ(wxID_OK, result);
            EXPECT_EQ(frame.GetSize(), asked) << "opening " << opening;
            if (opening == 0)
                firstArea = area;
            else
                EXPECT_EQ(area, firstArea) << "opening " << opening;
            EXPECT_EQ(dlg.dialogSize, asked) << "opening " << opening;
            size = dlg.dialogSize;
            ++opening;
        }
    }
}

// The largest amounts an invoice shows fit whole in the Subtotal, GST and bold TOTAL
// boxes, in the view-only dialog that shows the stored totals.
TEST_F(InvoiceDialogTest, AmountBoxesShowTheLargestAmountsWhole) {
    InvoiceRecord invoice = FilledInvoice();
    invoice.TotalExGST = InvoiceDialog::largestShownAmount;
    invoice.GST = InvoiceDialog::largestShownAmount;
    invoice.TotalAmount = InvoiceDialog::largestShownAmount;
    auto dlg = Open(false, invoice);
    dlg->Show();
    ASSERT_TRUE(WaitUntilShown(dlg.get()));
    for (wxTextCtrl* box : {dlg->subtotalText, dlg->gstText, dlg->totalText}) {
        const wxString shown = box->GetValue();
        EXPECT_EQ("9,999,999,999.99", shown);
        // The box keeps as much room beside the text as above and below it.
        const int margins = box->GetSize().y - box->GetTextExtent(shown).y;
        EXPECT_LE(box->GetTextExtent(shown).x + margins, box->GetSize().x) << shown;
    }
    for (const std::string& fault : LayoutFaults(dlg.get())) ADD_FAILURE() << fault;
    dlg->Hide();
    dlg.release()->Destroy();
    Idle();
}

// The grid's RATE and AMOUNT cells show the largest amounts the totals show whole, with
// a minus sign too, at the default widths and at narrower widths stored by an older
// version: the text fits the cell in the cell's font, and on the screen the cell's edges
// stay clear of it.
TEST_F(InvoiceDialogTest, GridCellsShowTheLargestAmountsWhole) {
    InvoiceRecord invoice = FilledInvoice();
    invoice.lines = {SalesLine("Hours", 1, InvoiceDialog::largestShownAmount),
                     SalesLine("Hours", 1, -InvoiceDialog::largestShownAmount)};
    const struct {
        const char* name;
        std::array<int, 6> widths;  // 0: the default
    } cases[] = {{"default widths", {0, 0, 0, 0, 0, 0}}, {"stored narrower", {150, 300, 50, 60, 60, 90}},
                 {"stored narrower, little description", {150, 160, 50, 60, 60, 90}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto dlg = std::make_unique<InvoiceDialog>(nullptr, "Edit Invoice", true);
        dlg->invoice = invoice;
        dlg->refLists = &lists;
        for (int col = 0; col < 6; ++col)
            if (c.widths[col] > 0) dlg->colWidths[col] = c.widths[col];
        dlg->InitDialog();
        wxGrid* grid = dlg->lineGrid;
        // The room RATE and AMOUNT need comes out of DESCRIPTION, down to 150: the other
        // columns stay as asked.
        const std::array<int, 6> asked = c.widths[0] ? c.widths : std::array<int, 6>{{150, 300, 50, 75, 75, 90}};
        int askedTotal = 0, shownTotal = 0;
        for (int col = 0; col < 6; ++col) {
            askedTotal += asked[col];
            shownTotal += grid->GetColSize(col);
            if (col != 1 && col != 3 && col != 4) {
                EXPECT_EQ(asked[col], grid->GetColSize(col)) << "column " << col;
            }
        }
        EXPECT_EQ(std::max(askedTotal, shownTotal - grid->GetColSize(1) + 150), shownTotal);
        dlg->Show();
        ASSERT_TRUE(WaitUntilShown(dlg.get()));
        grid->MakeCellVisible(0, 4);
        ASSERT_TRUE(WaitUntilDrawn(dlg.get(), {grid->GetGridWindow()}));
        wxWindow* cells = grid->GetGridWindow();
        const wxSize size = cells->GetClientSize();
        wxBitmap bitmap(size);
        {
            wxWindowDC source(cells);
            wxMemoryDC memory(bitmap);
            memory.Blit(0, 0, size.x, size.y, &source, 0, 0);
        }
        const wxImage image = bitmap.ConvertToImage();
        const auto ink = [&](int x, int top, int bottom, const wxColour& back) {
            for (int y = std::max(top, 0); y <= bottom && y < image.GetHeight(); ++y) {
                if (x < 0 || x >= image.GetWidth()) return true;  // off the screen: not shown whole
                if (wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)) != back) return true;
            }
            return false;
        };
        for (int row : {0, 1}) {
            for (int col : {3, 4}) {
                const wxString text = grid->GetCellValue(row, col);
                SCOPED_TRACE(text.utf8_string());
                EXPECT_EQ(row == 0 ? '9' : '-', static_cast<char>(text[0]));
                const wxFont font = grid->GetCellFont(row, col);
                int width = 0, height = 0;
                grid->GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
                const wxRect rect = grid->CellToRect(row, col);
                // The grid line and a pixel of margin on each side.
                EXPECT_LE(width + 4, rect.width) << "column " << col << " is " << grid->GetColSize(col);

                const wxPoint at = grid->CalcScrolledPosition(rect.GetTopLeft());
                const wxColour back = grid->GetCellBackgroundColour(row, col);
                const int top = at.y + 1, bottom = at.y + std::min(rect.height - 2, height);
                EXPECT_TRUE(ink(at.x + rect.width / 2, top, bottom, back)) << "the text is drawn";
                EXPECT_FALSE(ink(at.x + 1, top, bottom, back)) << "the left edge is clear";
                EXPECT_FALSE(ink(at.x + rect.width - 2, top, bottom, back)) << "the right edge is clear";
            }
        }
        dlg->Hide();
        dlg.release()->Destroy();
        Idle();
    }
}

// Quantities show in QTY as the invoice file writes them, never in exponent form: below
// 0.001 and stored beyond the service's limit, in the editable and the view-only dialog.
TEST_F(InvoiceDialogTest, QuantitiesShowInFull) {
    const struct {
        double qty;
        const char* shown;
    } cases[] = {{0.0001, "0.0001"}, {-0.0005, "-0.0005"}, {20000000000, "20000000000"}, {12.5, "12.5"}};
    InvoiceRecord invoice = FilledInvoice();
    for (const auto& c : cases) invoice.lines.push_back(SalesLine("Hours", c.qty, 1));
    InvoiceLine group;
    group.LineType = GroupLine;
    group.Qty = 0.0002;
    invoice.lines.push_back(group);
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "view-only");
        auto dlg = Open(editable, invoice);
        for (size_t k = 0; k < std::size(cases); ++k)
            EXPECT_EQ(cases[k].shown, dlg->lineGrid->GetCellValue(static_cast<int>(k) + 2, 2));
        EXPECT_EQ("0.0002", dlg->lineGrid->GetCellValue(static_cast<int>(std::size(cases)) + 2, 2)) << "a group line";
        dlg.release()->Destroy();
        Idle();
    }
}

// Tab and Shift+Tab pressed on the keyboard in BILL TO and in the message box move to
// the next and the previous control and leave the text as it was; Enter still breaks
// the line there.
TEST_F(InvoiceDialogTest, TabLeavesTheMultiLineBoxesAndEnterBreaksTheLine) {
    InvoiceDialog dlg(nullptr, "Edit Invoice", true);
    dlg.invoice = FilledInvoice();
    dlg.refLists = &lists;
    struct Case {
        const char* name;
        wxRichTextCtrl* box;
        int modifiers;
    };
    std::vector<Case> cases = {{"Tab in BILL TO", dlg.billToText, wxMOD_NONE},
                               {"Shift+Tab in BILL TO", dlg.billToText, wxMOD_SHIFT},
                               {"Tab in the message box", dlg.messageText, wxMOD_NONE},
                               {"Shift+Tab in the message box", dlg.messageText, wxMOD_SHIFT}};
    std::vector<Step> steps;
    wxString before;
    std::vector<wxWindow*> landed;
    const auto focused = [&dlg](wxWindow* box) {
        return [&dlg, box] { return dialogdriver::ModalStack::Get().Top() == &dlg && wxWindow::FindFocus() == box && guiwait::Quiet(); };
    };
    for (const Case& c : cases) {
        steps.push_back({std::string("focus for ") + c.name, [c] { c.box->SetFocus(); c.box->SetInsertionPoint(0); }, nullptr});
        steps.push_back({c.name,
                         [&before, c] {
                             before = c.box->GetValue();
                             wxUIActionSimulator keyboard;
                             keyboard.Char(WXK_TAB, c.modifiers);
                         },
                         focused(c.box)});
        steps.push_back({std::string("see the focus move after ") + c.name,
                         [&before, &landed, c] {
                             SCOPED_TRACE(c.name);
                             landed.push_back(wxWindow::FindFocus());
                             EXPECT_NE(c.box, wxWindow::FindFocus());
                             EXPECT_EQ(before.utf8_string(), c.box->GetValue().utf8_string());
                         },
                         [&before, c] { return (wxWindow::FindFocus() != c.box || c.box->GetValue() != before) && guiwait::Quiet(); }});
    }
    for (wxRichTextCtrl* box : {dlg.billToText, dlg.messageText}) {
        steps.push_back({"focus for Enter", [box] { box->SetFocus(); box->SetInsertionPointEnd(); }, nullptr});
        steps.push_back({"Enter", [&before, box] {
                             before = box->GetValue();
                             wxUIActionSimulator keyboard;
                             keyboard.Char(WXK_RETURN);
                         }, focused(box)});
        steps.push_back({"see the line broken", [&before, box] { EXPECT_EQ(box, wxWindow::FindFocus()); },
                         [&before, box] { return box->GetValue() == before + "\n" && guiwait::Quiet(); }});
    }
    EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
    EXPECT_EQ(wxNOT_FOUND, dlg.invoice.BillAddress.Find('\t'));
    // Shift+Tab goes the other way.
    ASSERT_EQ(4u, landed.size());
    EXPECT_NE(landed[0], landed[1]);
    EXPECT_NE(landed[2], landed[3]);
}

// The close box (and Alt+F4, the same request from the window manager) ends either
// dialog as Cancel does, sizes kept; a command the dialog does not handle still travels
// on to its parent.
TEST_F(InvoiceDialogTest, CloseBoxCancelsAndCommandsReachTheParent) {
    wxFrame frame(nullptr, wxID_ANY, "parent");
    const int unhandled = wxNewId();
    int reached = 0;
    frame.Bind(wxEVT_MENU, [&](wxCommandEvent&) { ++reached; }, unhandled);
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "view-only");
        InvoiceDialog dlg(&frame, "Edit Invoice", editable);
        dlg.invoice = FilledInvoice();
        dlg.refLists = &lists;
        const int result = RunModal(dlg, {[&] {
                                              dlg.SetSize(900, 700);
                                              wxCommandEvent command(wxEVT_MENU, unhandled);
                                              dlg.numberText->GetEventHandler()->ProcessEvent(command);
                                          },
                                          [&] { EXPECT_TRUE(PressCloseBox(&dlg)); }});
        EXPECT_EQ(wxID_CANCEL, result);
        EXPECT_EQ(wxSize(900, 700), dlg.dialogSize);
    }
    EXPECT_EQ(2, reached);
}

// The colour drawn at a point of a shown window.
wxColour PixelAt(wxWindow* window, const wxPoint& at) {
    wxBitmap bitmap(1, 1);
    {
        wxWindowDC source(window);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, 1, 1, &source, at.x, at.y);
    }
    const wxImage image = bitmap.ConvertToImage();
    return wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
}

// The longest term shows whole in TERMS, and the view-only BILL TO and message boxes,
// in the dialog's own colour, are framed: their edge is drawn apart from their inside.
TEST_F(InvoiceDialogTest, TermsReadWholeAndReadOnlyBoxesLookLikeFields) {
    InvoiceRecord invoice = FilledInvoice();
    invoice.TermID = "4";  // "15th next month"
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "view-only");
        auto dlg = Open(editable, invoice);
        dlg->Show();
        ASSERT_TRUE(WaitUntilDrawn(dlg.get(), {dlg->billToText, dlg->messageText}));
        EXPECT_EQ("15th next month", dlg->termsChoice->GetStringSelection());
        EXPECT_GE(dlg->termsChoice->GetSize().x, dlg->termsChoice->GetBestSize().x);
        for (const std::string& fault : LayoutFaults(dlg.get())) ADD_FAILURE() << fault;
        if (!editable) {
            for (wxRichTextCtrl* box : {dlg->billToText, dlg->messageText}) {
                const wxRect r = box->GetRect();
                wxWindow* parent = box->GetParent();
                const wxColour edge = PixelAt(parent, wxPoint(r.x, r.y + r.height / 2));
                const wxColour inside = PixelAt(parent, wxPoint(r.GetRight() - 8, r.GetBottom() - 8));
                EXPECT_NE(edge, inside) << box->GetValue();
            }
        }
        dlg->Hide();
        dlg.release()->Destroy();
        Idle();
    }
}

// The dates follow the user's locale, the amounts are written as everywhere else, and a
// lone comma typed into the grid is that locale's decimal mark.
TEST_F(InvoiceDialogTest, GermanLocale) {
    const char* old = std::getenv("LANG");
    const std::string saved = old ? old : "";
    ::setenv("LANG", "de_DE.UTF-8", 1);
    {
        InvoiceRecord inv = FilledInvoice();
        inv.lines[0].Qty = 30;
        auto dlg = Open(true, inv);
        EXPECT_EQ("2,577.50", dlg->subtotalText->GetValue());
        EXPECT_EQ("85.5", dlg->lineGrid->GetCellValue(0, 3));
        EXPECT_EQ("2,565.00", dlg->lineGrid->GetCellValue(0, 4));
        ChangeCell(*dlg, 0, 2, "1,5");
        EXPECT_DOUBLE_EQ(1.5, dlg->invoice.lines[0].Qty);
        EXPECT_EQ("140.75", dlg->subtotalText->GetValue());
        EXPECT_EQ("", Save(*dlg));
        EXPECT_DOUBLE_EQ(154.83, dlg->invoice.TotalAmount);  // 128.25 has the gross 141.075, a half cent up 141.08
    }
    if (old)
        ::setenv("LANG", saved.c_str(), 1);
    else
        ::unsetenv("LANG");
}

TEST_F(InvoiceDialogTest, NewCustomerAndItsHelp) {
    HelpCountingFrame frame;
    std::vector<long> extras;
    frame.Bind(wxEVT_MENU, [&](wxCommandEvent& e) { extras.push_back(e.GetExtraLong()); e.Skip(); }, wxID_HELP_CONTEXT);
    InvoiceRecord inv = FilledInvoice();
    inv.BillAddress = "Ridgeway Cafe\n3 High St\nOrange NSW 2800";
    InvoiceDialog dlg(&frame, "Edit Invoice:", true);
    dlg.invoice = inv;
    dlg.refLists = &lists;
    CustomerDialog* customer = nullptr;
    // The customer dialog's steps run in its own modal loop, once it is on top and idle.
    const auto customerOnTop = [&] {
        customer = dynamic_cast<CustomerDialog*>(dialogdriver::ModalStack::Get().Top());
        return customer && !wxTheApp->HasPendingEvents();
    };
    const int result = RunModal(dlg, std::vector<Step>{
        {"New Customer", [&] {
             dlg.customerCombo->ChangeValue("Marlow");
             // Queued: a click from inside the step would run the customer dialog's loop here.
             auto* click = new wxCommandEvent(wxEVT_BUTTON, ID_NEW_CUSTOMER);
             click->SetEventObject(dlg.newCustomerButton);
             dlg.GetEventHandler()->QueueEvent(click);
         }, nullptr},
        {"F1 in the customer dialog", [&] {
             EXPECT_EQ(1, dlg.helpContext);
             PressKey(customer->familyNameField, WXK_F1);
         }, customerOnTop},
        {"save the customer", [&] {
             customer->displayNameBox->SetValue("Marlow Studio");
             Click(customer->saveButton);
         }, customerOnTop},
        {"Help in the invoice dialog", [&] {
             EXPECT_EQ(0, dlg.helpContext);
             EXPECT_EQ("Marlow Studio", dlg.customerField->GetValue());
             EXPECT_EQ("new", dlg.invoice.CustomerID);
             EXPECT_EQ("new", dlg.invoice.BillAddrID);
             EXPECT_EQ("Marlow", dlg.invoice.BillAddress);
             EXPECT_EQ("Marlow", dlg.billToText->GetValue());
             Click(dlg.helpButton);
         }, nullptr},
        {"Cancel", [&] { Click(dlg.cancelButton); }, nullptr},
    });
    Idle();
    EXPECT_EQ(wxID_CANCEL, result);
    EXPECT_EQ((std::vector<long>{1, 0}), extras);
    EXPECT_EQ("Marlow Studio", lists.newCustomers.back().DisplayName);
}

// Print from an editable dialog whose header was edited and not saved: the save dialog
// offers the invoice's name in the PDF folder, the file shows what the screen shows, and
// the printed file goes into the history and to the viewer.
TEST_F(InvoiceDialogTest, PrintWritesWhatTheScreenShowsAndOpensIt) {
    InvoiceRecord invoice = FilledInvoice();
    invoice.valid = true;
    auto dlg = Open(true, invoice);
    dlg->formatFile = MB_SOURCE_DIR "/resources/format1.xml";
    dlg->pdfFolder = dir.Path();
    wxFileHistory history;
    dlg->fileHistory = &history;
    std::vector<wxString> opened;
    SetFileLauncher([&](const wxString& path) {
        opened.push_back(path);
        return true;
    });

    dlg->billToText->SetValue("Hillside Bakery\n9 Low Rd");
    dlg->messageText->SetValue("Collected on Friday");
    dlg->customFieldText->ChangeValue("PO-99");
    const wxDateTime date(17, wxDateTime::May, 2024);
    dlg->invoiceDatePicker->SetValue(date);
    // Printed in the user's short date form, as the invoice list shows dates.
    const wxString shownDate = ListDateLocale::ShortDate(date);

    Seen seen;
    const wxString path = dir.File("printed.pdf");
    wxTEST_DIALOG(Click(dlg->printButton), FileAnswer(seen, path));
    SetFileLauncher({});

    EXPECT_EQ(PdfFileDialogTitle, seen.title);
    EXPECT_EQ("Invoice#1042.pdf", seen.name);
    EXPECT_EQ(dir.Path(), seen.folder);
    EXPECT_EQ(std::vector<wxString>{path}, opened);
    ASSERT_EQ(1u, history.GetCount());
    EXPECT_EQ(path, history.GetHistoryFile(0));
    const std::string text = Shell("pdftotext " + Quote(path) + " -");
    for (const wxString& shown : {wxString("Hillside Bakery"), wxString("9 Low Rd"), wxString("Collected on Friday"),
                                  wxString("PO-99"), shownDate}) {
        EXPECT_NE(std::string::npos, text.find(shown.utf8_string())) << shown << "\n" << text;
    }
    EXPECT_EQ(std::string::npos, text.find("Thank you for your business.")) << text;
    // The printed page for a person to look at, beside the dialog pictures.
    wxString pictures;
    if (wxGetEnv("MB_SNAPSHOT_DIR", &pictures) && !pictures.empty()) {
        wxCopyFile(path, wxFileName(pictures, "invoice-dialog-print.pdf").GetFullPath());
    }
    dlg.release()->Destroy();
    Idle();
}

// What ends a print early, and a viewer that cannot be started.
TEST_F(InvoiceDialogTest, PrintFailuresLeaveNoHistory) {
    struct Case {
        const char* name;
        bool valid;
        const char* format;
        int answer;
        bool launches;
        bool printed;
        std::vector<wxString> errors;
    };
    const wxString path = dir.File("printed.pdf");
    const wxString format = MB_SOURCE_DIR "/resources/format1.xml";
    const std::vector<Case> cases = {
        {"viewer fails", true, format.c_str(), wxID_OK, false, true,
         {"Failed to open file in default viewer:\n" + path}},
        {"save dialog cancelled", true, format.c_str(), wxID_CANCEL, true, false, {}},
        {"valid flag clear", false, format.c_str(), wxID_OK, true, false, {}},
        {"template missing", true, "/nonexistent/format.xml", wxID_OK, true, false,
         {"Invoice format file not found.\n/nonexistent/format.xml"}},
    };
    LogCapture log;
    for (const Case& c : cases) {
        if (wxFileExists(path)) {
            wxRemoveFile(path);
        }
        InvoiceRecord invoice = FilledInvoice();
        invoice.valid = c.valid;
        auto dlg = Open(true, invoice);
        dlg->formatFile = c.format;
        wxFileHistory history;
        dlg->fileHistory = &history;
        int launches = 0;
        SetFileLauncher([&](const wxString&) {
            ++launches;
            return c.launches;
        });
        log.Clear();
        Seen seen;
        wxTEST_DIALOG(Click(dlg->printButton), FileAnswer(seen, path, c.answer).Optional());
        wxLog::FlushActive();
        SetFileLauncher({});
        EXPECT_EQ(c.valid, !seen.title.empty()) << c.name;
        EXPECT_EQ(c.printed ? 1 : 0, launches) << c.name;
        EXPECT_EQ(c.printed ? 1u : 0u, history.GetCount()) << c.name;
        EXPECT_EQ(c.errors, log.Errors()) << c.name;
        dlg.release()->Destroy();
        Idle();
    }
}

// Print is enabled while the invoice passes the check with its flag set; a failed check
// clears the flag, and mending the invoice does not bring Print back before a SAVE.
TEST_F(InvoiceDialogTest, PrintEnabledOnlyForACheckedInvoice) {
    const auto printEnabled = [](InvoiceDialog& dlg) {
        dlg.UpdateWindowUI(wxUPDATE_UI_RECURSE);
        return dlg.printButton->IsEnabled();
    };
    InvoiceRecord invoice = FilledInvoice();
    invoice.valid = true;
    auto dlg = Open(true, invoice);
    EXPECT_TRUE(printEnabled(*dlg));

    dlg->invoice.InvoiceNum.clear();
    EXPECT_FALSE(printEnabled(*dlg));
    EXPECT_FALSE(dlg->invoice.valid);
    dlg->invoice.InvoiceNum = "1042";
    EXPECT_FALSE(printEnabled(*dlg));

    EXPECT_EQ("", Save(*dlg));
    EXPECT_TRUE(printEnabled(*dlg));
    dlg.release()->Destroy();
    Idle();

    // An invoice that arrives unchecked cannot be printed from a view-only dialog.
    auto view = Open(false, FilledInvoice());
    EXPECT_FALSE(printEnabled(*view));
    view.release()->Destroy();
    Idle();
}

// At the size it opens with, the dialog shows a screenful of lines: the header and the
// message box leave the grid room for several rows (two of these wrap their
// description). The size is the frame's: under a window manager its title bar takes a
// row's height of the same size.
void InvoiceDialogTest::CheckDefaultSizeShowsSeveralLines(int least) {
    const MainWindowShown main;
    ASSERT_TRUE(WaitUntilMapped(main.get()));
    InvoiceRecord invoice = FilledInvoice();
    for (int i = 0; i < 8; ++i) invoice.lines.push_back(SalesLine("Hours", 1, 10));
    for (bool editable : {true, false}) {
        auto dlg = Open(editable, invoice, true, main.get());
        dlg->Show();
        EXPECT_TRUE(WaitForGui([&dlg] { return windowmanager::Settled(dlg.get()); }, "the dialog to be mapped at its size"));
        const int cellsHeight = dlg->lineGrid->GetGridWindow()->GetClientSize().y;
        int shown = 0;
        for (int bottom = 0; shown < dlg->lineGrid->GetNumberRows(); ++shown) {
            bottom += dlg->lineGrid->GetRowSize(shown);
            if (bottom > cellsHeight) {
                break;
            }
        }
        EXPECT_GE(shown, least) << (editable ? "editable" : "view-only") << ": " << cellsHeight << " pixels";
        dlg->Hide();
        dlg.release()->Destroy();
        Idle();
    }
}

TEST_F(InvoiceDialogTest, DefaultSizeShowsSeveralLines) {
    CheckDefaultSizeShowsSeveralLines(6);
}

TEST_F(InvoiceDialogTest, DefaultSizeShowsSeveralLinesUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    CheckDefaultSizeShowsSeveralLines(5);
}

// Shown with a filled invoice, each dialog keeps every control whole: none reaches out
// of its parent's client area and no two cover each other. Pictures of both for a
// person to look at (MB_SNAPSHOT_DIR set).
TEST_F(InvoiceDialogTest, Snapshot) {
    // A view-only dialog shows the stored totals, which an editable one recomputes.
    InvoiceRecord invoice = FilledInvoice();
    invoice.TotalExGST = 269;
    invoice.GST = 26.9;
    invoice.TotalAmount = 295.9;
    invoice.DueDate = wxDateTime(3, wxDateTime::Apr, 2024);
    for (bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "editable" : "view-only");
        auto dlg = Open(editable, invoice);
        dlg->Show();
        EXPECT_TRUE(WaitUntilShown(dlg.get()));
        for (const std::string& fault : LayoutFaults(dlg.get())) ADD_FAILURE() << fault;
        SaveSnapshot(dlg.get(), editable ? "invoice-dialog-edit" : "invoice-dialog-view");
        dlg->Hide();
        dlg.release()->Destroy();
        Idle();
    }
}

// The DESCRIPTION column's rows are as tall as its wrapped words.
TEST(GridWrapRenderer, BestHeightCountsWrappedLines) {
    wxFrame frame(nullptr, wxID_ANY, "grid");
    wxGrid grid(&frame, wxID_ANY);
    grid.CreateGrid(1, 1);
    wxClientDC dc(&grid);
    dc.SetFont(grid.GetDefaultCellFont());
    const int wordWidth = dc.GetTextExtent("wordwordword").x;
    grid.SetColSize(0, wordWidth + wordWidth / 2);
    wxGridCellAttr* attr = grid.GetOrCreateCellAttr(0, 0);
    GridWrapRenderer renderer;
    struct Case {
        const char* text;
        int lines;
    };
    for (const Case& c : {Case{"wordwordword wordwordword", 2}, Case{"wordwordwordwordwordwordwordword", 1}, Case{"", 0}}) {
        grid.SetCellValue(0, 0, c.text);
        const wxSize best = renderer.GetBestSize(grid, *attr, dc, 0, 0);
        EXPECT_EQ(dc.GetCharHeight() * c.lines, best.y) << c.text;
        EXPECT_EQ(grid.GetColSize(0), best.x) << c.text;
    }
    attr->DecRef();
}

// QTY or RATE text that is not a number, or too large for an amount, typed through the
// cell's editor as the user types it, is refused with a warning: the cell shows what it
// held before, and the line and the totals stay as they were.
TEST_F(InvoiceDialogTest, TypedTextThatIsNotANumberIsRefused) {
    auto dlg = std::make_unique<InvoiceDialog>(nullptr, "Edit Invoice", true);
    dlg->invoice = SavedFilledInvoice();
    dlg->refLists = &lists;
    dlg->Show();  // initialises it
    wxGrid* grid = dlg->lineGrid;
    const auto type = [&](int row, int col, const wxString& text) { TypeIntoCell(*dlg, row, col, text); };

    struct Case {
        int row, col;
        const char* text;
        const char* message;
        const char* kept;
    };
    const Case cases[] = {
        {0, 2, "abc", "Invalid Quantity:\n\n\"abc\" is not a number.\nThe quantity stays as it was.", "3"},
        {0, 3, "2O", "Invalid Rate:\n\n\"2O\" is not a number.\nThe rate stays as it was.", "85.5"},
        {3, 2, "x", "Invalid Quantity:\n\n\"x\" is not a number.\nThe quantity stays as it was.", ""},
        {2, 3, "1e300",
         "Invalid Rate:\n\nWith 1e300 the invoice would hold an amount that QuickBooks cannot take: it takes at "
         "most \u00b19,999,999,999.99.\nThe rate stays as it was.",
         ""},
    };
    const wxString subtotal = dlg->subtotalText->GetValue();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const InvoiceLine before = dlg->invoice.lines[c.row];
        wxString message;
        wxTEST_DIALOG(type(c.row, c.col, c.text), WarningAnswer(&message));
        EXPECT_EQ(wxString::FromUTF8(c.message), message);
        EXPECT_EQ(c.kept, grid->GetCellValue(c.row, c.col));
        const InvoiceLine& after = dlg->invoice.lines[c.row];
        EXPECT_EQ(before.LineType, after.LineType);
        EXPECT_EQ(before.Qty, after.Qty);
        EXPECT_EQ(before.UnitPrice, after.UnitPrice);
        EXPECT_EQ(before.Amount, after.Amount);
    }
    EXPECT_EQ(subtotal, dlg->subtotalText->GetValue());

    // A number typed the same way is taken, without a box.
    {
        dialogdriver::ModalCounter boxes;
        type(0, 2, "2");
        EXPECT_EQ(0, boxes.count);
    }
    EXPECT_DOUBLE_EQ(2, dlg->invoice.lines[0].Qty);
    EXPECT_EQ("183.50", dlg->subtotalText->GetValue());
    dlg->Hide();
}

// In inclusive mode the gross typed is kept and the line holds its net: 1000 at a gross
// 1.23 shows 1,230.00 with GST 111.82 and saves a line of 1118.18, as TotalExGST; a line
// an older file saved with a four-decimal price and its own rounding of the net shows
// the totals it was saved with, and is saved so once a cell of the invoice changes.
TEST_F(InvoiceDialogTest, AnInclusiveLineSavesTheNetOfTheGrossShown) {
    InvoiceRecord older = FilledInvoice();
    older.taxCalcType = TaxInclusive;
    older.lines = {SalesLine("Hours", 1000, 1.1182)};
    older.lines[0].Amount = 1118.20;
    older.TotalAmount = 1230;
    older.GST = 111.82;
    older.TotalExGST = 1118.18;
    for (const bool typed : {true, false}) {
        SCOPED_TRACE(typed ? "typed" : "from an older file");
        auto dlg = std::make_unique<InvoiceDialog>(nullptr, "Edit Invoice", true);
        dlg->invoice = older;
        if (typed) {
            dlg->invoice.lines = {SalesLine("Hours", 1, 0)};
            dlg->invoice.TotalExGST = dlg->invoice.GST = dlg->invoice.TotalAmount = 0;
        }
        dlg->refLists = &lists;
        dlg->Show();
        if (typed) {
            ChangeCell(*dlg, 0, 3, "1.23");
        } else {
            EXPECT_EQ("1,230.00", dlg->totalText->GetValue());
            EXPECT_EQ("1.23", dlg->lineGrid->GetCellValue(0, 3));
            EXPECT_DOUBLE_EQ(1118.20, dlg->invoice.lines[0].Amount) << "as saved until a change";
        }
        ChangeCell(*dlg, 0, 2, "1000");
        EXPECT_EQ("1,230.00", dlg->totalText->GetValue());
        EXPECT_EQ("111.82", dlg->gstText->GetValue());
        EXPECT_EQ("1.23", dlg->lineGrid->GetCellValue(0, 3));
        EXPECT_EQ("", Save(*dlg));
        const InvoiceRecord& saved = dlg->invoice;
        EXPECT_NEAR(saved.lines[0].Amount, 1118.18, 1e-9);
        EXPECT_NEAR(saved.TotalExGST, 1118.18, 1e-9);
        EXPECT_NEAR(saved.GST, 111.82, 1e-9);
        EXPECT_NEAR(saved.TotalAmount, 1230, 1e-9);
        EXPECT_LT(std::fabs(saved.lines[0].UnitPrice * 1000 - 1118.18), 0.005);
        dlg->Hide();
    }
}

// Prints the dialog's invoice to a file of the folder; the text of the printed page.
std::string PrintedText(InvoiceDialog& dlg, const TempDir& dir, const wxString& name) {
    dlg.formatFile = MB_SOURCE_DIR "/resources/format1.xml";
    dlg.pdfFolder = dir.Path();
    wxFileHistory history;
    dlg.fileHistory = &history;
    SetFileLauncher([](const wxString&) { return true; });
    Seen seen;
    const wxString path = dir.File(name);
    wxTEST_DIALOG(Click(dlg.printButton), FileAnswer(seen, path));
    SetFileLauncher({});
    dlg.fileHistory = nullptr;
    return Shell("pdftotext -layout " + Quote(path) + " -");
}

// Invoices that earlier versions saved (files of the previous release's dialog, and
// files worked out by hand under the original rule) open view-only and editable and
// print as their version showed them: each line's RATE, AMOUNT and GST, and the stored
// totals. Their lines and totals taken back, the file is written back byte for byte; the first
// change of a cell takes today's rounding for the whole invoice.
TEST_F(InvoiceDialogTest, InvoicesSavedByEarlierVersionsOpenAndPrintAsSaved) {
    struct Saved {
        const char* file;
        const char* number;
        const char* rate;
        const char* amount;
        const char* gst;  // of the line
        const char* totals[3];  // Subtotal, GST, TOTAL
    };
    const Saved saved[] = {
        // A half-cent tie, exclusive: the previous release's half to even.
        {"former-release-invoices", "X18410", "33.33", "83.32", "8.33", {"83.32", "8.33", "91.65"}},
        // A credit beside a charge.
        {"former-release-invoices", "X18413", "0.15", "-0.15", "-0.01", {"9.85", "0.99", "10.84"}},
        // Inclusive 1 x 0.16, stored as 0.15.
        {"former-release-invoices", "I18434", "0.16", "0.16", "0.01", {"0.16", "0.01", "0.16"}},
        // Inclusive 7 x 92.16, stored as 83.781.
        {"former-release-typed", "I219", "92.16", "645.12", "58.65", {"645.12", "58.65", "645.12"}},
        // A four-decimal price, exclusive: today's rule fits, and shows it whole.
        {"former-release-typed", "X103", "0.2615", "261.50", "26.15", {"261.50", "26.15", "287.65"}},
        // The original rule: an inclusive gross price to the cent, GST (0.29 - 0.2615) x 1000.
        {"original-rule-invoices", "P1", "0.29", "290.00", "28.50", {"290.00", "28.50", "290.00"}},
        {"original-rule-invoices", "P3", "33.33", "83.32", "8.32", {"83.32", "8.32", "91.65"}},
    };
    for (const char* name : {"former-release-invoices", "former-release-typed", "original-rule-invoices"}) {
        SCOPED_TRACE(name);
        const wxString path = dir.File(wxString(name) + ".dat");
        ASSERT_TRUE(wxCopyFile(DataFile(wxString("invoices/") + name + ".dat"), path));
        const std::string bytes = ReadBytes(path);
        InvoiceFile loaded;
        ASSERT_TRUE(loaded.Load(path));
        for (const Saved& s : saved) {
            if (std::string(s.file) != name) continue;
            const int k = loaded.FindByNumber(s.number);
            ASSERT_GE(k, 0) << s.number;
            const int row = static_cast<int>(loaded.invoices[k].lines.size()) - 1;  // the line of the table
            for (const bool editable : {false, true}) {
                SCOPED_TRACE(testing::Message() << s.number << (editable ? " editable" : " view-only"));
                InvoiceRecord invoice = loaded.invoices[k];
                invoice.valid = true;
                auto dlg = Open(editable, invoice);
                EXPECT_EQ(s.rate, dlg->lineGrid->GetCellValue(row, 3));
                EXPECT_EQ(s.amount, dlg->lineGrid->GetCellValue(row, 4));
                EXPECT_EQ(s.totals[0], dlg->subtotalText->GetValue());
                EXPECT_EQ(s.totals[1], dlg->gstText->GetValue());
                EXPECT_EQ(s.totals[2], dlg->totalText->GetValue());
                if (!editable) {
                    const std::string text = PrintedText(*dlg, dir, "saved.pdf");
                    // The printed line as the page lays it out: quantity, rate, GST, amount.
                    const auto literal = [](const std::string& t) { return std::regex_replace(t, std::regex("\\."), "\\."); };
                    const std::string qty(FormatCompact(invoice.lines[row].Qty, 4).utf8_str());
                    const std::regex printedLine(literal(qty) + " +" + literal(s.rate) + " +" + literal(s.gst) + " +" +
                                                 literal(s.amount) + "\n");
                    EXPECT_TRUE(std::regex_search(text, printedLine)) << text;
                    for (const char* total : s.totals) EXPECT_NE(std::string::npos, text.find(total)) << total << "\n" << text;
                } else {
                    // The lines and totals as SAVE would keep them: the file takes them back.
                    dlg->invoice.RemoveEmptyLines();
                    InvoiceRecord& back = loaded.invoices[k];
                    back.lines = dlg->invoice.lines;
                    back.TotalExGST = dlg->invoice.TotalExGST;
                    back.GST = dlg->invoice.GST;
                    back.TotalAmount = dlg->invoice.TotalAmount;
                }
                dlg.release()->Destroy();
                Idle();
            }
        }
        ASSERT_TRUE(loaded.Save(path));
        EXPECT_EQ(bytes, ReadBytes(path));
    }

    // A changed cell: 2.5 x 33.33 now has the amount 83.33 and the GST 8.33.
    InvoiceFile loaded;
    ASSERT_TRUE(loaded.Load(DataFile("invoices/former-release-invoices.dat")));
    InvoiceRecord invoice = loaded.invoices[loaded.FindByNumber("X18410")];
    invoice.valid = true;
    auto dlg = Open(true, invoice);
    ChangeCell(*dlg, 0, 2, "2.5");
    EXPECT_EQ("83.33", dlg->lineGrid->GetCellValue(0, 4));
    EXPECT_EQ("83.33", dlg->subtotalText->GetValue());
    EXPECT_EQ("8.33", dlg->gstText->GetValue());
    EXPECT_EQ("91.66", dlg->totalText->GetValue());
    dlg.release()->Destroy();
    Idle();
}

// The first change to an invoice an earlier version saved: the line changed is computed
// by the Act (a half cent up) from the RATE it showed, the lines left alone keep the
// RATE, AMOUNT and GST they showed (the version's own figures, as its "-shown" file has
// them) on the screen, on the page, in the file and in the body, and again when the
// saved invoice is opened, and the totals move by the changed line's difference. Delete
// Line leaves the totals of the lines left; a change of tax mode takes every line's
// RATE as the new mode shows it and bills QTY x RATE. The three versions' inclusive
// invoices of three lines, 1.5, 2.5 and 1 x 30.3 net and 150 GST-free; 7 x 83.781 net
// (92.16 shown), 1 x 0.15 and 3 x 0.12 GST-free; 1.5 x 30.3 and 150 GST-free.
TEST_F(InvoiceDialogTest, TheFirstChangeOfAnOlderInvoiceMovesOnlyTheChangedLine) {
    using Figures = std::array<const char*, 3>;  // RATE, AMOUNT, GST
    enum Kind { kAddLine, kQty, kRate, kProduct, kTaxCode, kDelete, kExclusive };
    struct Case {
        const char* file;
        const char* number;
        Kind kind;
        Figures changed;                 // line 1 after the change (none for Add Line and Delete)
        std::vector<Figures> allLines;   // every line, after a change of tax mode
        std::array<const char*, 3> totals;  // Subtotal, GST, TOTAL
    };
    const char* const kFormer = "former-release-invoices";
    const char* const kTyped = "former-release-typed";
    const char* const kOriginal = "original-rule-invoices";
    const Case cases[] = {
        // 1.5 x 33.33 = 50.00, GST 4.55, beside 83.32 / 7.57 and 150.00; totals 283.32 and 12.12.
        {kFormer, "I36836", kAddLine, {}, {}, {"283.32", "12.12", "283.32"}},
        {kFormer, "I36836", kQty, {"33.33", "66.66", "6.06"}, {}, {"299.98", "13.63", "299.98"}},
        {kFormer, "I36836", kRate, {"11", "16.50", "1.50"}, {}, {"249.82", "9.07", "249.82"}},
        {kFormer, "I36836", kProduct, {"12", "18.00", "1.64"}, {}, {"251.32", "9.21", "251.32"}},
        {kFormer, "I36836", kTaxCode, {"33.33", "50.00", "0.00"}, {}, {"283.32", "7.57", "283.32"}},
        {kFormer, "I36836", kDelete, {}, {}, {"233.32", "7.57", "233.32"}},
        {kFormer, "I36836", kExclusive, {},
         {{"30.3", "45.45", "4.55"}, {"30.3", "75.75", "7.58"}, {"150", "150.00", "0.00"}},
         {"271.20", "12.13", "283.33"}},
        // 7 x 92.16 = 645.12, GST 58.65, beside 0.16 / 0.01 and 0.36; totals 645.64 and 58.66.
        {kTyped, "I327", kAddLine, {}, {}, {"645.64", "58.66", "645.64"}},
        {kTyped, "I327", kQty, {"92.16", "184.32", "16.76"}, {}, {"184.84", "16.77", "184.84"}},
        {kTyped, "I327", kRate, {"11", "77.00", "7.00"}, {}, {"77.52", "7.01", "77.52"}},
        {kTyped, "I327", kProduct, {"12", "84.00", "7.64"}, {}, {"84.52", "7.65", "84.52"}},
        {kTyped, "I327", kTaxCode, {"92.16", "645.12", "0.00"}, {}, {"645.64", "0.01", "645.64"}},
        {kTyped, "I327", kDelete, {}, {}, {"0.52", "0.01", "0.52"}},
        {kTyped, "I327", kExclusive, {},
         {{"83.781", "586.47", "58.65"}, {"0.15", "0.15", "0.02"}, {"0.12", "0.36", "0.00"}},
         {"586.98", "58.67", "645.65"}},
        // The original rule's 1.5 x 33.33 = 49.99 (its half cent to even), GST 4.54, beside
        // 150.00; totals 200.00 and 4.54.
        {kOriginal, "P7", kAddLine, {}, {}, {"200.00", "4.54", "200.00"}},
        {kOriginal, "P7", kQty, {"33.33", "66.66", "6.06"}, {}, {"216.67", "6.06", "216.67"}},
        {kOriginal, "P7", kRate, {"11", "16.50", "1.50"}, {}, {"166.51", "1.50", "166.51"}},
        {kOriginal, "P7", kProduct, {"12", "18.00", "1.64"}, {}, {"168.01", "1.64", "168.01"}},
        {kOriginal, "P7", kTaxCode, {"33.33", "50.00", "0.00"}, {}, {"200.01", "0.00", "200.01"}},
        {kOriginal, "P7", kDelete, {}, {}, {"150.00", "0.00", "150.00"}},
        {kOriginal, "P7", kExclusive, {}, {{"30.3", "45.45", "4.55"}, {"150", "150.00", "0.00"}},
         {"195.45", "4.55", "200.00"}},
    };
    const char* const kinds[] = {"Add Line", "QTY 2", "RATE 11", "product Timber", "tax code FRE", "Delete Line",
                                 "exclusive of tax"};
    // The figures each line showed, from the version's own table.
    using Texts = std::array<std::string, 3>;
    const auto shownTable = [](const char* file) {
        std::map<std::pair<std::string, int>, Texts> table;
        std::istringstream in(ReadBytes(DataFile(wxString("invoices/") + file + "-shown.csv")));
        std::string row;
        std::getline(in, row);
        while (std::getline(in, row)) {
            std::vector<std::string> cells;
            std::istringstream fields(row);
            for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
            if (cells.size() == 5) table[{cells[0], std::stoi(cells[1])}] = {cells[2], cells[3], cells[4]};
        }
        return table;
    };
    const auto texts = [](const Figures& f) { return Texts{f[0], f[1], f[2]}; };
    const auto literal = [](const std::string& t) { return std::regex_replace(t, std::regex("\\."), "\\."); };

    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.number << ", " << kinds[c.kind]);
        InvoiceFile file;
        ASSERT_TRUE(file.Load(DataFile(wxString("invoices/") + c.file + ".dat")));
        const int k = file.FindByNumber(c.number);
        ASSERT_GE(k, 0);
        InvoiceRecord saved = file.invoices[k];
        saved.valid = true;
        const auto shown = shownTable(c.file);

        // What each line shows after the change, and which saved line it still is.
        std::vector<Texts> expected;
        std::vector<int> untouched;  // for each line after the change: its saved line, or -1
        for (int i = 0; i < static_cast<int>(saved.lines.size()); ++i) {
            if (c.kind == kDelete && i == 0) continue;
            const auto it = shown.find({c.number, i + 1});
            ASSERT_NE(it, shown.end());
            const bool changed = i == 0 && c.kind != kAddLine;
            expected.push_back(c.kind == kExclusive ? texts(c.allLines[i]) : changed ? texts(c.changed) : it->second);
            untouched.push_back(changed || c.kind == kExclusive ? -1 : i);
        }
        const auto checkScreen = [&](InvoiceDialog& dlg, const char* when) {
            SCOPED_TRACE(when);
            for (size_t row = 0; row < expected.size(); ++row) {
                EXPECT_EQ(expected[row][0], dlg.lineGrid->GetCellValue(static_cast<int>(row), 3)) << "line " << row + 1;
                EXPECT_EQ(expected[row][1], dlg.lineGrid->GetCellValue(static_cast<int>(row), 4)) << "line " << row + 1;
            }
            EXPECT_EQ(c.totals[0], dlg.subtotalText->GetValue());
            EXPECT_EQ(c.totals[1], dlg.gstText->GetValue());
            EXPECT_EQ(c.totals[2], dlg.totalText->GetValue());
        };
        const auto checkPage = [&](InvoiceDialog& dlg, const InvoiceRecord& invoice, const char* when) {
            SCOPED_TRACE(when);
            const std::string text = PrintedText(dlg, dir, "changed.pdf");
            for (size_t row = 0; row < expected.size(); ++row) {
                // Quantity, rate, GST, amount, as the page lays a line out.
                const std::string qty(FormatCompact(invoice.lines[row].Qty, 4).utf8_str());
                // The page writes a price with two decimals at least.
                const std::string rate = expected[row][0];
                const std::string printedRate =
                    literal(rate) +
                    (rate.find('.') == std::string::npos ? "\\.00" : rate.size() - rate.find('.') < 3 ? "0" : "");
                const std::regex line(literal(qty) + " +" + printedRate + " +" + literal(expected[row][2]) + " +" +
                                      literal(expected[row][1]) + "\n");
                EXPECT_TRUE(std::regex_search(text, line)) << "line " << row + 1 << "\n" << text;
            }
            for (const char* total : c.totals) EXPECT_NE(std::string::npos, text.find(total)) << total << "\n" << text;
        };

        auto dlg = Open(true, saved);
        dlg->Show();
        switch (c.kind) {
        case kAddLine:
            Click(dlg->addLineButton);
            Idle();
            break;
        case kQty:
            ChangeCell(*dlg, 0, 2, "2");
            break;
        case kRate:
            ChangeCell(*dlg, 0, 3, "11");
            break;
        case kProduct:
            ChangeCell(*dlg, 0, 0, "Timber");
            break;
        case kTaxCode:
            ChangeCell(*dlg, 0, 5, "FRE (0%)");
            break;
        case kDelete:
            dlg->lineGrid->SetGridCursor(0, 1);
            Click(dlg->deleteLineButton);
            Idle();
            break;
        case kExclusive: {
            dlg->taxModeChoice->SetSelection(TaxExcluded);
            wxCommandEvent mode(wxEVT_CHOICE, ID_TAX_MODE);
            dlg->GetEventHandler()->ProcessEvent(mode);
            Idle();
            break;
        }
        }
        checkScreen(*dlg, "on the screen");
        // For a person to look at: the changed line beside the two left as saved, on the
        // screen and on the page.
        const bool pictured = c.kind == kQty && std::string(c.number) == "I327";
        if (pictured) {
            EXPECT_TRUE(WaitUntilShown(dlg.get()));
            SaveSnapshot(dlg.get(), "invoice-dialog-older-invoice-changed");
        }
        checkPage(*dlg, dlg->invoice, "on the page");
        wxString pictures;
        if (pictured && wxGetEnv("MB_SNAPSHOT_DIR", &pictures) && !pictures.empty())
            wxCopyFile(dir.File("changed.pdf"),
                       wxFileName(pictures, "invoice-older-invoice-changed.pdf").GetFullPath());
        EXPECT_EQ("", Save(*dlg));
        dlg->invoice.RemoveEmptyLines();
        ASSERT_EQ(expected.size(), dlg->invoice.lines.size());

        // The file: the lines left alone as they were saved, byte for byte.
        InvoiceFile written;
        written.invoices = {dlg->invoice};
        const wxString path = dir.File("changed.dat");
        ASSERT_TRUE(written.Save(path));
        dlg.release()->Destroy();
        Idle();
        InvoiceFile reread;
        ASSERT_TRUE(reread.Load(path));
        ASSERT_EQ(1u, reread.invoices.size());
        InvoiceRecord back = reread.invoices[0];
        back.valid = true;
        for (size_t row = 0; row < expected.size(); ++row) {
            if (untouched[row] < 0) continue;
            const InvoiceLine& was = saved.lines[untouched[row]];
            const InvoiceLine& is = back.lines[row];
            EXPECT_EQ(was.Qty, is.Qty) << "line " << row + 1;
            EXPECT_EQ(was.UnitPrice, is.UnitPrice) << "line " << row + 1;
            EXPECT_EQ(was.Amount, is.Amount) << "line " << row + 1;
            EXPECT_EQ(was.percentGST, is.percentGST) << "line " << row + 1;
        }

        // The body: every line's gross as shown, and the totals.
        JsonDocument body;
        MakeInvoiceUploadBody(body, back);
        const JsonValue* sent = JsonMember(body, "Line");
        ASSERT_TRUE(sent && sent->IsArray());
        ASSERT_EQ(expected.size(), sent->Size());
        for (size_t row = 0; row < expected.size(); ++row) {
            const JsonValue& element = (*sent)[static_cast<rapidjson::SizeType>(row)];
            const JsonValue* detail = JsonMember(element, "SalesItemLineDetail");
            ASSERT_TRUE(detail);
            if (back.taxCalcType == TaxInclusive)
                EXPECT_EQ(expected[row][1], FormatAmount(JsonMember(*detail, "TaxInclusiveAmt")->GetDouble(), 2))
                    << "line " << row + 1;
            else
                EXPECT_EQ(expected[row][1], FormatAmount(JsonMember(element, "Amount")->GetDouble(), 2))
                    << "line " << row + 1;
            EXPECT_DOUBLE_EQ(back.lines[row].Amount, JsonMember(element, "Amount")->GetDouble()) << "line " << row + 1;
        }
        EXPECT_EQ(c.totals[2], FormatAmount(JsonMember(body, "TotalAmt")->GetDouble(), 2));
        EXPECT_EQ(c.totals[1], FormatAmount(JsonMember(*JsonMember(body, "TxnTaxDetail"), "TotalTax")->GetDouble(), 2));

        // Opened again, editable and view-only, it shows and prints the same.
        for (const bool editable : {true, false}) {
            auto again = Open(editable, back);
            checkScreen(*again, editable ? "opened again" : "opened again, view-only");
            if (!editable) checkPage(*again, back, "printed again");
            again.release()->Destroy();
            Idle();
        }
    }
}

// A typed inclusive line switched to exclusive bills QTY x the RATE it then shows: a
// gross of 27.17 holds the net price 24.69999, shown as 24.7, and 0.25 of it is 6.18 (a
// half cent up), not the 6.17 of the price held; GST 0.62.
TEST_F(InvoiceDialogTest, AChangeOfTaxModeBillsTheRateShown) {
    const struct {
        const char* gross;
        const char* rate;    // shown exclusive of tax
        const char* amount;  // 0.25 x rate
        const char* gst;
        const char* total;
    } cases[] = {
        {"27.17", "24.7", "6.18", "0.62", "6.80"},
        {"1.21", "1.1", "0.28", "0.03", "0.31"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.gross);
        InvoiceRecord typed = FilledInvoice();
        typed.taxCalcType = TaxInclusive;
        typed.lines = {SalesLine("Hours", 1, 0)};
        auto dlg = Open(true, typed);
        ChangeCell(*dlg, 0, 3, c.gross);
        ChangeCell(*dlg, 0, 2, "0.25");
        ASSERT_EQ(c.gross, dlg->lineGrid->GetCellValue(0, 3));
        dlg->taxModeChoice->SetSelection(TaxExcluded);
        wxCommandEvent mode(wxEVT_CHOICE, ID_TAX_MODE);
        dlg->GetEventHandler()->ProcessEvent(mode);
        Idle();
        EXPECT_EQ(c.rate, dlg->lineGrid->GetCellValue(0, 3));
        EXPECT_EQ(c.amount, dlg->lineGrid->GetCellValue(0, 4));
        EXPECT_EQ(c.amount, dlg->subtotalText->GetValue());
        EXPECT_EQ(c.gst, dlg->gstText->GetValue());
        EXPECT_EQ(c.total, dlg->totalText->GetValue());
        EXPECT_EQ(c.rate, FormatCompact(dlg->invoice.lines[0].UnitPrice, 7));
        EXPECT_EQ(c.amount, FormatFixed(dlg->invoice.lines[0].Amount, 2));
        dlg.release()->Destroy();
        Idle();
    }
}

// An inclusive price keeps the decimals it was typed with: 1000 at 0.2877 bills 287.70
// (not 1000 at 0.29) and 40 litres at 1.859 bill 74.36 with GST 6.76. The dialog, the
// file read back, the printed invoice and the upload body agree; the body's net price
// times the quantity gives the net.
TEST_F(InvoiceDialogTest, AnInclusivePriceIsKeptAsTyped) {
    InvoiceRecord inv = FilledInvoice();
    inv.taxCalcType = TaxInclusive;
    inv.lines.clear();
    auto dlg = Open(true, inv);
    const char* const typed[][2] = {{"1000", "0.2877"}, {"40", "1.859"}};
    for (int row = 0; row < 2; ++row) {
        ChangeCell(*dlg, row, 0, "Hours");
        ChangeCell(*dlg, row, 3, typed[row][1]);
        ChangeCell(*dlg, row, 2, typed[row][0]);
    }
    const auto expectShown = [](InvoiceDialog& shown) {
        EXPECT_EQ("0.2877", shown.lineGrid->GetCellValue(0, 3));
        EXPECT_EQ("287.70", shown.lineGrid->GetCellValue(0, 4));
        EXPECT_EQ("1.859", shown.lineGrid->GetCellValue(1, 3));
        EXPECT_EQ("74.36", shown.lineGrid->GetCellValue(1, 4));
        EXPECT_EQ("32.91", shown.gstText->GetValue());  // 26.15 + 6.76
        EXPECT_EQ("362.06", shown.totalText->GetValue());
    };
    expectShown(*dlg);
    EXPECT_EQ("", Save(*dlg));
    EXPECT_NEAR(dlg->invoice.lines[0].Amount, 261.55, 1e-9);
    EXPECT_NEAR(dlg->invoice.lines[1].Amount, 67.60, 1e-9);
    InvoiceFile file;
    dlg->invoice.RemoveEmptyLines();
    file.invoices = {dlg->invoice};
    dlg.release()->Destroy();
    Idle();

    const wxString path = dir.File("INVOICES-New.dat");
    ASSERT_TRUE(file.Save(path));
    InvoiceFile loaded;
    ASSERT_TRUE(loaded.Load(path));
    ASSERT_EQ(1u, loaded.invoices.size());
    InvoiceRecord back = loaded.invoices[0];
    back.valid = true;
    for (const bool editable : {true, false}) {
        SCOPED_TRACE(editable ? "reopened" : "view-only");
        auto reopened = Open(editable, back);
        expectShown(*reopened);
        if (!editable) {
            const std::string text = PrintedText(*reopened, dir, "typed.pdf");
            // The prices as typed, so that a hand check of quantity × price finds the amount.
            for (const char* amount : {"0.2877", "1.859", "287.70", "74.36", "26.15", "6.76", "32.91", "362.06"})
                EXPECT_NE(std::string::npos, text.find(amount)) << amount << "\n" << text;
        }
        reopened.release()->Destroy();
        Idle();
    }

    JsonDocument body;
    MakeInvoiceUploadBody(body, back);
    const JsonValue* sent = JsonMember(body, "Line");
    ASSERT_TRUE(sent && sent->IsArray() && sent->Size() == 2);
    const double grosses[] = {287.70, 74.36}, nets[] = {261.55, 67.60};
    for (rapidjson::SizeType k = 0; k < 2; ++k) {
        const JsonValue& detail = *JsonMember((*sent)[k], "SalesItemLineDetail");
        const double amount = JsonMember((*sent)[k], "Amount")->GetDouble();
        EXPECT_DOUBLE_EQ(nets[k], amount);
        EXPECT_DOUBLE_EQ(grosses[k], JsonMember(detail, "TaxInclusiveAmt")->GetDouble());
        EXPECT_LT(std::fabs(JsonMember(detail, "UnitPrice")->GetDouble() * JsonMember(detail, "Qty")->GetDouble() -
                            amount),
                  0.005);
    }
}

// Amounts the service cannot take (beyond ±9,999,999,999.99) are refused where they are
// typed, in both modes: the cell shows what it held, the line and the totals stay, and
// the message names the range; the limit itself is taken and shown exactly. Totals that
// get beyond it another way, by a change of tax code, are refused at SAVE.
TEST_F(InvoiceDialogTest, AmountsTheServiceCannotTakeAreRefusedWhereTyped) {
    const auto refused = [](bool quantity, const char* text) {
        return wxString::Format(wxString::FromUTF8("Invalid %s:\n\nWith %s the invoice would hold an amount that "
                                                   "QuickBooks cannot take: it takes at most \u00b19,999,999,999.99.\n"
                                                   "The %s stays as it was."),
                                quantity ? "Quantity" : "Rate", text, quantity ? "quantity" : "rate");
    };
    struct Step {
        int row, col;
        const char* text;
        bool refused;
    };
    struct Case {
        GlobalTaxCalculationEnum mode;
        std::vector<Step> steps;
        const char *subtotal, *gst, *total;
    };
    const Case cases[] = {
        {TaxExcluded,
         {{1, 3, "0", false},
          {0, 2, "1", false},
          {0, 3, "10000000000", true},  // a price beyond
          {0, 3, "9090909090.91", true},  // a total of 10,000,000,000.00
          {0, 2, "12345678901234567890", true},
          {0, 3, "9090909090.90", false},  // a total of the limit itself
          {1, 3, "0.01", true}},           // another line's cent takes it beyond
         "9,090,909,090.90", "909,090,909.09", "9,999,999,999.99"},
        {TaxInclusive,
         {{1, 3, "0", false},
          {0, 2, "1", false},
          {0, 3, "10000000000", true},
          {0, 3, "9999999999.99", false},
          {0, 2, "1.0001", true},  // a line amount beyond
          {1, 3, "0.01", true},
          {0, 2, "1e300", true}},
         "9,999,999,999.99", "909,090,909.09", "9,999,999,999.99"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode == TaxInclusive ? "inclusive" : "exclusive");
        InvoiceRecord invoice = FilledInvoice();
        invoice.taxCalcType = c.mode;
        auto dlg = Open(true, invoice);
        dlg->Show();
        wxGrid* grid = dlg->lineGrid;
        for (const Step& step : c.steps) {
            SCOPED_TRACE(step.text);
            const InvoiceLine before = dlg->invoice.lines[step.row];
            const wxString shown = grid->GetCellValue(step.row, step.col);
            const wxString total = dlg->totalText->GetValue();
            if (step.refused) {
                wxString message;
                wxTEST_DIALOG(TypeIntoCell(*dlg, step.row, step.col, step.text), WarningAnswer(&message));
                EXPECT_EQ(refused(step.col == 2, step.text), message);
                EXPECT_EQ(shown, grid->GetCellValue(step.row, step.col));
                const InvoiceLine& after = dlg->invoice.lines[step.row];
                EXPECT_EQ(before.Qty, after.Qty);
                EXPECT_EQ(before.UnitPrice, after.UnitPrice);
                EXPECT_EQ(before.Amount, after.Amount);
                EXPECT_EQ(total, dlg->totalText->GetValue());
            } else {
                dialogdriver::ModalCounter boxes;
                TypeIntoCell(*dlg, step.row, step.col, step.text);
                EXPECT_EQ(0, boxes.count);
            }
        }
        EXPECT_EQ(c.subtotal, dlg->subtotalText->GetValue());
        EXPECT_EQ(c.gst, dlg->gstText->GetValue());
        EXPECT_EQ(c.total, dlg->totalText->GetValue());
        EXPECT_EQ(c.mode == TaxInclusive ? "9,999,999,999.99" : "9,090,909,090.90", grid->GetCellValue(0, 4));
        EXPECT_EQ(c.mode == TaxInclusive ? "9999999999.99" : "9090909090.9", grid->GetCellValue(0, 3));
        SaveSnapshot(dlg.get(), c.mode == TaxInclusive ? "invoice-at-the-limit-inclusive" : "invoice-at-the-limit");
        dlg->Hide();
    }

    // GST free, a line of the limit itself saves; made taxable, its total is beyond it.
    auto dlg = Open(true, FilledInvoice());
    dlg->Show();
    ChangeCell(*dlg, 1, 3, "0");
    ChangeCell(*dlg, 0, 5, "FRE (0%)");
    ChangeCell(*dlg, 0, 2, "1");
    ChangeCell(*dlg, 0, 3, "9999999999.99");
    EXPECT_EQ("9,999,999,999.99", dlg->totalText->GetValue());
    ChangeCell(*dlg, 0, 5, "GST (10%)");
    EXPECT_EQ("10,999,999,999.99", dlg->totalText->GetValue());
    EXPECT_EQ(Save(*dlg), wxString::FromUTF8("Invalid Invoice:\n\nThe totals of the invoice are more than QuickBooks "
                                             "can take: it takes at most \u00b19,999,999,999.99.\nPlease change the "
                                             "quantities or rates before saving."));
    EXPECT_FALSE(dlg->invoice.valid);
    ChangeCell(*dlg, 0, 5, "FRE (0%)");
    EXPECT_EQ(Save(*dlg), "");
    EXPECT_TRUE(dlg->invoice.valid);
    EXPECT_EQ(9999999999.99, dlg->invoice.TotalAmount);
    dlg->Hide();
}

// An invoice saved beyond the limit by an earlier version opens as saved, with no
// message; its other lines still take changes, and SAVE names the line beyond it.
TEST_F(InvoiceDialogTest, AnInvoiceStoredBeyondTheServiceLimitOpensAsStored) {
    InvoiceRecord stored = FilledInvoice();
    stored.lines[1] = SalesLine("Hours", 1, 99999999999999.0);
    stored.TotalExGST = 99999999999999.0 + 256.5;
    stored.GST = 9999999999999.91 + 25.65;
    stored.TotalAmount = stored.TotalExGST + stored.GST;
    dialogdriver::ModalCounter boxes;
    auto dlg = Open(true, stored);
    dlg->Show();
    Idle();
    EXPECT_EQ(0, boxes.count);
    EXPECT_EQ(stored.lines[1].Amount, dlg->invoice.lines[1].Amount);
    EXPECT_EQ(stored.lines[1].UnitPrice, dlg->invoice.lines[1].UnitPrice);
    EXPECT_EQ(FormatAmount(stored.TotalAmount, 2), dlg->totalText->GetValue());
    TypeIntoCell(*dlg, 0, 2, "2");
    EXPECT_EQ(0, boxes.count);
    EXPECT_EQ(2, dlg->invoice.lines[0].Qty);
    EXPECT_EQ(Save(*dlg), wxString::FromUTF8("Invalid Invoice:\n\nLine 2 has a quantity, rate or amount that "
                                             "QuickBooks cannot take: it takes at most \u00b19,999,999,999.99.\n"
                                             "Please change the line before saving."));
    EXPECT_FALSE(dlg->invoice.valid);
    EXPECT_EQ(wxArrayInt(1, 1), dlg->lineGrid->GetSelectedRows());
    dlg->Hide();
}

// An inclusive line of 250,000.5 at a gross 0.2877 has a net (65,386.49) that no price of
// seven decimals gives: SAVE warns of that line and saves.
TEST_F(InvoiceDialogTest, SaveWarnsOfALineNoSevenDecimalPriceGives) {
    InvoiceRecord invoice = FilledInvoice();
    invoice.taxCalcType = TaxInclusive;
    auto dlg = Open(true, invoice);
    dlg->Show();
    TypeIntoCell(*dlg, 1, 3, "0.2877");
    TypeIntoCell(*dlg, 1, 2, "250000.5");
    EXPECT_EQ("71,925.14", dlg->lineGrid->GetCellValue(1, 4).Strip(wxString::both));
    EXPECT_EQ(Save(*dlg), "Line 2: no unit price of up to seven decimals, times the quantity 250000.5, gives the line's "
                          "amount excluding GST (65386.49).\nQuickBooks may refuse the invoice when it is uploaded. A "
                          "smaller quantity on each of several lines avoids it.\n\nThe invoice is saved.");
    EXPECT_TRUE(dlg->invoice.valid);
    EXPECT_EQ(65386.49, dlg->invoice.lines[1].Amount);
    dlg->Hide();
}

// Products come from the list only: one typed and taken with Enter, or clicked, fills
// its line with the item's defaults; text that names no product leaves the line as it
// was, and so does Esc.
TEST_F(InvoiceDialogTest, ProductsArePickedFromTheListOnly) {
    auto dlg = std::make_unique<InvoiceDialog>(nullptr, "Edit Invoice", true);
    dlg->invoice = SavedFilledInvoice();
    dlg->refLists = &lists;
    dlg->Show();  // initialises it
    wxGrid* grid = dlg->lineGrid;
    const auto edit = [grid](int row) { return StartPickEdit(grid, row); };

    PickListField* field = edit(2);
    ASSERT_TRUE(field);
    ASSERT_TRUE(field->IsListShown());
    field->SetValue("imb");
    EXPECT_TRUE(PressKey(field, WXK_RETURN));
    Idle();
    const InvoiceLine& timber = dlg->invoice.lines[2];
    EXPECT_EQ("Timber", timber.ItemName);
    EXPECT_EQ("2", timber.ItemID);
    EXPECT_DOUBLE_EQ(1, timber.Qty);
    EXPECT_DOUBLE_EQ(10.9091, timber.UnitPrice);  // 12 with GST included
    EXPECT_EQ("10", timber.TaxCodeID);
    EXPECT_EQ("Timber", grid->GetCellValue(2, 0));
    EXPECT_EQ("1", grid->GetCellValue(2, 2));
    EXPECT_EQ("10.9091", grid->GetCellValue(2, 3));  // the price the line is billed at
    EXPECT_EQ("GST (10%)", grid->GetCellValue(2, 5));

    field = edit(3);
    ASSERT_TRUE(field);
    PickListRows* list = field->GetList();
    for (wxEventType type : {wxEVT_LEFT_DOWN, wxEVT_LEFT_UP}) {
        wxMouseEvent click(type);
        click.m_y = list->rowHeight / 2;  // the first row: Hours
        click.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(click);
    }
    Idle();
    EXPECT_EQ("Hours", dlg->invoice.lines[3].ItemName);
    EXPECT_EQ("Labour", grid->GetCellValue(3, 1));
    EXPECT_EQ("85.5", grid->GetCellValue(3, 3));
    EXPECT_EQ("365.41", dlg->subtotalText->GetValue());

    field = edit(0);
    field->SetValue("Nails");
    EXPECT_FALSE(field->IsListShown());
    EXPECT_TRUE(dlg->HandleKey(WXK_TAB, field));  // ends the edit as it moves on
    Idle();
    EXPECT_FALSE(grid->IsCellEditControlEnabled());
    EXPECT_EQ("Hours", grid->GetCellValue(0, 0));
    EXPECT_EQ("Hours", dlg->invoice.lines[0].ItemName);
    EXPECT_DOUBLE_EQ(3, dlg->invoice.lines[0].Qty);

    field = edit(1);
    field->SetValue("tim");
    EXPECT_TRUE(PressKey(field, WXK_ESCAPE));
    Idle();
    EXPECT_TRUE(dlg->IsShown());
    EXPECT_FALSE(grid->IsCellEditControlEnabled());
    EXPECT_EQ("Hours", dlg->invoice.lines[1].ItemName);
    EXPECT_EQ("365.41", dlg->subtotalText->GetValue());
    dlg->Hide();
}

// An invoice opened again keeps the due date it was saved with, also one set by hand,
// and SAVE stores it; only a new invoice gets its term's date at opening.
TEST_F(InvoiceDialogTest, ReopenedInvoiceKeepsItsDueDate) {
    InvoiceRecord inv = FilledInvoice();  // Net 30, dated 4 March
    const wxDateTime byHand(30, wxDateTime::Apr, 2024);
    inv.DueDate = byHand;
    auto dlg = Open(true, inv);
    EXPECT_EQ(byHand, dlg->dueDatePicker->GetValue());
    EXPECT_EQ("", Save(*dlg));
    EXPECT_EQ(byHand, dlg->invoice.DueDate);

    auto fresh = std::make_unique<InvoiceDialog>(nullptr, "Edit Invoice:", true);
    fresh->invoice = inv;
    fresh->refLists = &lists;
    fresh->isNewInvoice = true;
    fresh->InitDialog();
    EXPECT_EQ(wxDateTime(3, wxDateTime::Apr, 2024), fresh->dueDatePicker->GetValue());
}

// The due date counts from the invoice date on the screen: when the picker reports a
// change, and for a term or customer chosen afterwards, also before the picker has
// reported it.
TEST_F(InvoiceDialogTest, DueDateFollowsTheInvoiceDateShown) {
    InvoiceRecord inv = FilledInvoice();
    inv.DueDate = wxDateTime(30, wxDateTime::Apr, 2024);
    // Ridgeway Cafe, taken below, is another customer than the invoice's.
    inv.CustomerName = "Ada Quill";
    inv.CustomerID = "7";
    inv.BillAddress = "Ada Quill";
    inv.BillAddrID = "";
    auto dlg = Open(true, inv);
    const auto due = [&] { return IsoDate(dlg->dueDatePicker->GetValue()) + " " + IsoDate(dlg->invoice.DueDate); };
    const auto pickDate = [&](const wxDateTime& date) {
        dlg->invoiceDatePicker->SetValue(date);
        wxDateEvent changed(dlg->invoiceDatePicker, date, wxEVT_DATE_CHANGED);
        dlg->invoiceDatePicker->GetEventHandler()->ProcessEvent(changed);
    };
    const auto chooseTerm = [&](const char* name) {
        dlg->termsChoice->SetStringSelection(name);
        wxCommandEvent chosen(wxEVT_CHOICE, ID_TERMS);
        chosen.SetEventObject(dlg->termsChoice);
        dlg->termsChoice->GetEventHandler()->ProcessEvent(chosen);
    };
    pickDate(wxDateTime(20, wxDateTime::Mar, 2024));
    EXPECT_EQ("2024-04-19 2024-04-19", due());
    chooseTerm("15th next month");  // the 15th of March is too close to the 20th
    EXPECT_EQ("2024-04-15 2024-04-15", due());
    dlg->customerCombo->ChangeValue("Ridgeway Cafe");  // Net 30
    wxCommandEvent taken(wxEVT_COMBOBOX, ID_CUSTOMER);
    dlg->GetEventHandler()->ProcessEvent(taken);
    EXPECT_EQ("2024-04-19 2024-04-19", due());
    dlg->invoiceDatePicker->SetValue(wxDateTime(2, wxDateTime::Mar, 2024));
    chooseTerm("15th next month");
    EXPECT_EQ("2024-03-15 2024-03-15", due());
    EXPECT_EQ("", Save(*dlg));
    EXPECT_EQ("2024-03-02", IsoDate(dlg->invoice.InvoiceDate));
    EXPECT_EQ("2024-03-15", IsoDate(dlg->invoice.DueDate));
}

// SAVE refuses what the online service would refuse at the upload, pointing at the
// row at fault; texts at the limits pass.
TEST_F(InvoiceDialogTest, SaveRefusesTextsLongerThanTheServiceKeeps) {
    auto dlg = Open(true, FilledInvoice());
    dlg->numberText->ChangeValue("1234567890123456789012");
    EXPECT_EQ("Invalid Invoice:\n\nThe Invoice Number can have at most 21 characters.\n"
              "Please shorten it before saving.",
              Save(*dlg));
    EXPECT_FALSE(dlg->invoice.valid);
    EXPECT_EQ("1234567890123456789012", dlg->numberText->GetValue());
    dlg->numberText->ChangeValue("123456789012345678901");
    EXPECT_EQ("", Save(*dlg));
    EXPECT_TRUE(dlg->invoice.valid);

    // Longer texts kept from before show whole, and SAVE names them.
    InvoiceRecord inv = FilledInvoice();
    inv.lines[1].Description = wxString('d', 4001);
    dlg = Open(true, inv);
    EXPECT_EQ(4001u, dlg->lineGrid->GetCellValue(1, 1).length());
    EXPECT_EQ("Invalid Invoice:\n\nThe description of line 2 can have at most 4000 characters.\n"
              "Please shorten it before saving.",
              Save(*dlg));
    const wxArrayInt selected = dlg->lineGrid->GetSelectedRows();
    ASSERT_EQ(1u, selected.size());
    EXPECT_EQ(1, selected[0]);

    inv.lines[1].Description = "Call-out";
    inv.Message = wxString('m', 1001);
    dlg = Open(true, inv);
    Idle();
    EXPECT_EQ(1001u, dlg->messageText->GetValue().length());
    EXPECT_EQ("Invalid Invoice:\n\nThe message can have at most 1000 characters.\nPlease shorten it before saving.",
              Save(*dlg));
    EXPECT_FALSE(dlg->invoice.valid);
}

// The message box and the description editor take no more than the online service
// keeps: what input adds beyond it is dropped, from the caret back; text longer than
// that which the invoice already held is not cut.
TEST_F(InvoiceDialogTest, MessageAndDescriptionTakeNoMoreThanTheServiceKeeps) {
    const auto showDialog = [&](const InvoiceRecord& invoice) {
        auto dlg = std::make_unique<InvoiceDialog>(nullptr, "Edit Invoice", true);
        dlg->invoice = invoice;
        dlg->refLists = &lists;
        dlg->Show();  // initialises it
        Idle();
        return dlg;
    };
    const auto editDescription = [](InvoiceDialog& dlg, int row) {
        dlg.lineGrid->SetGridCursor(row, 1);
        dlg.lineGrid->EnableCellEditControl();
        wxGridCellEditor* editor = dlg.lineGrid->GetCellEditor(row, 1);
        auto* box = dynamic_cast<wxTextCtrl*>(editor->GetWindow());
        editor->DecRef();
        return box;
    };

    auto dlg = showDialog(FilledInvoice());
    wxRichTextCtrl* message = dlg->messageText;
    message->SetValue(wxString('m', 995));
    message->SetInsertionPoint(10);
    message->WriteText("0123456789");
    Idle();
    EXPECT_EQ(wxString('m', 10) + "01234" + wxString('m', 985), message->GetValue());

    wxTextCtrl* box = editDescription(*dlg, 0);
    ASSERT_TRUE(box);
    box->SetValue(wxString('d', 3998));
    box->SetInsertionPointEnd();
    box->WriteText("xyz");
    Idle();
    EXPECT_EQ(wxString('d', 3998) + "xy", box->GetValue());
    dlg->lineGrid->DisableCellEditControl();
    Idle();
    EXPECT_EQ(4000u, dlg->invoice.lines[0].Description.length());
    dlg->Hide();

    InvoiceRecord inv = FilledInvoice();
    inv.Message = wxString('m', 1200);
    inv.lines[1].Description = wxString('d', 4100);
    dlg = showDialog(inv);
    EXPECT_EQ(1200u, dlg->messageText->GetValue().length());
    dlg->messageText->SetInsertionPointEnd();
    dlg->messageText->WriteText("z");
    Idle();
    EXPECT_EQ(1200u, dlg->messageText->GetValue().length());
    box = editDescription(*dlg, 1);
    ASSERT_TRUE(box);
    Idle();
    EXPECT_EQ(4100u, box->GetValue().length());
    box->SetInsertionPointEnd();
    box->WriteText("z");
    Idle();
    EXPECT_EQ(wxString('d', 4100), box->GetValue());
    dlg->lineGrid->DisableCellEditControl();
    dlg->Hide();
}

// The dialog shows what the header rules keep: a due date set by hand stays on the
// screen when the invoice's own customer or term is chosen again, and follows a term
// that differs.
TEST_F(InvoiceDialogTest, ChoosingAgainTheCustomerOrTermKeepsAHandSetDueDate) {
    InvoiceRecord inv = FilledInvoice();  // Ridgeway Cafe, Net 30, dated 4 March
    inv.DueDate = wxDateTime(30, wxDateTime::Jun, 2024);
    auto dlg = Open(true, inv);
    const auto due = [&] { return IsoDate(dlg->dueDatePicker->GetValue()) + " " + IsoDate(dlg->invoice.DueDate); };
    const auto chooseTerm = [&](const char* name) {
        dlg->termsChoice->SetStringSelection(name);
        wxCommandEvent chosen(wxEVT_CHOICE, ID_TERMS);
        chosen.SetEventObject(dlg->termsChoice);
        dlg->termsChoice->GetEventHandler()->ProcessEvent(chosen);
    };
    dlg->customerCombo->ChangeValue("Ridgeway Cafe");
    wxCommandEvent taken(wxEVT_COMBOBOX, ID_CUSTOMER);
    dlg->GetEventHandler()->ProcessEvent(taken);
    EXPECT_EQ("2024-06-30 2024-06-30", due());
    chooseTerm("Net 30");
    EXPECT_EQ("2024-06-30 2024-06-30", due());
    chooseTerm("15th next month");
    EXPECT_EQ("2024-03-15 2024-03-15", due());
    EXPECT_EQ("", Save(*dlg));
    EXPECT_EQ("2024-03-15", IsoDate(dlg->invoice.DueDate));
}

namespace {

// What the screen shows inside a cell's grid lines.
wxImage CellOnScreen(wxGrid* grid, int row, int col) {
    wxRect rect = grid->CellToRect(row, col);
    rect.SetPosition(grid->CalcScrolledPosition(rect.GetPosition()));
    rect.Deflate(3);
    rect.SetPosition(grid->GetGridWindow()->ClientToScreen(rect.GetPosition()));
    return ScreenPixels(rect);
}

// The pixel columns in which two pictures of one place differ. A blinking caret
// changes a column or two; typed letters change many.
int ChangedColumns(const wxImage& a, const wxImage& b) {
    if (a.GetSize() != b.GetSize()) return a.GetWidth();
    int changed = 0;
    for (int x = 0; x < a.GetWidth(); ++x) {
        for (int y = 0; y < a.GetHeight(); ++y) {
            if (a.GetRed(x, y) != b.GetRed(x, y) || a.GetGreen(x, y) != b.GetGreen(x, y) ||
                a.GetBlue(x, y) != b.GetBlue(x, y)) {
                ++changed;
                break;
            }
        }
    }
    return changed;
}

wxString EditorText(wxGrid* grid) {
    wxGridCellEditor* editor = grid->GetCellEditor(grid->GetGridCursorRow(), grid->GetGridCursorCol());
    const auto* entry = dynamic_cast<wxTextEntry*>(editor->GetControl());
    editor->DecRef();
    return entry ? entry->GetValue() : wxString();
}

// A click on a cell through the display server, scrolled into view first.
void ClickCell(wxGrid* grid, int row, int col) {
    grid->MakeCellVisible(row, col);
    const wxRect cell = grid->CellToRect(row, col);
    wxUIActionSimulator pointer;
    pointer.MouseMove(grid->GetGridWindow()->ClientToScreen(grid->CalcScrolledPosition(cell.GetPosition()) +
                                                            wxPoint(cell.width / 2, cell.height / 2)));
    pointer.MouseClick();
}

bool OnTopAndQuiet(wxDialog* dlg) {
    guiwait::SyncDisplay();
    return dialogdriver::ModalStack::Get().Top() == dlg && guiwait::Quiet();
}

// Until the grid cursor is on the cell. A window manager may still place the dialog
// as the first click goes out, which then lands elsewhere: once everything is handled
// and the cursor is not there, the cell is clicked again.
std::function<bool()> CursorOnCell(wxDialog* dlg, wxGrid* grid, int row, int col) {
    return [dlg, grid, row, col] {
        if (!OnTopAndQuiet(dlg)) return false;
        if (grid->GetGridCursorRow() == row && grid->GetGridCursorCol() == col) return true;
        ClickCell(grid, row, col);
        return false;
    };
}

}  // namespace

// What the user types into a line cell shows in the cell while it is typed: in each
// column a cell is clicked, its editor opened with F2, and keys typed on the keyboard
// change what the screen shows in the cell before Enter ends the edit.
TEST_F(InvoiceDialogTest, TypedTextShowsInTheCellWhileItIsTyped) {
    InvoiceDialog dlg(nullptr, "Edit Invoice", true);
    dlg.invoice = FilledInvoice();
    dlg.refLists = &lists;
    wxGrid* grid = dlg.lineGrid;
    // Each on an empty line of its own.
    const struct {
        const char* column;
        int row;
        int col;
        const char* typed;
    } cases[] = {{"PRODUCT/SERVICE", 4, 0, "Tim"}, {"DESCRIPTION", 5, 1, "Labour"}, {"QTY", 6, 2, "12.5"}, {"RATE", 7, 3, "33.33"}};
    wxImage before;
    std::vector<Step> steps;
    for (const auto& c : cases) {
        const std::string column = c.column;
        steps.push_back({"click " + column, [grid, c] { ClickCell(grid, c.row, c.col); }, nullptr});
        steps.push_back({"open the editor of " + column + " with F2", [] { wxUIActionSimulator().Char(WXK_F2); },
                         CursorOnCell(&dlg, grid, c.row, c.col)});
        steps.push_back({"look at the open editor of " + column,
                         [&before, grid, c] { before = CellOnScreen(grid, c.row, c.col); },
                         [&dlg, grid] {
                             return grid->IsCellEditControlShown() && wxWindow::FindFocus() &&
                                    wxWindow::FindFocus()->GetParent() == grid->GetGridWindow() && OnTopAndQuiet(&dlg);
                         }});
        steps.push_back({"type into " + column, [c] { wxUIActionSimulator().Text(c.typed); }, nullptr});
        // Waits until the typed text is on the screen: today's fault never gets there.
        steps.push_back({"see \"" + std::string(c.typed) + "\" drawn in " + column,
                         [] { wxUIActionSimulator().Char(WXK_RETURN); },
                         [&before, grid, c] {
                             return EditorText(grid) == c.typed && guiwait::Quiet() &&
                                    ChangedColumns(before, CellOnScreen(grid, c.row, c.col)) >= 8;
                         }});
        steps.push_back({"see the edit of " + column + " ended", [] {},
                         [&dlg, grid] { return !grid->IsCellEditControlEnabled() && OnTopAndQuiet(&dlg); }});
    }
    EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
    EXPECT_EQ("Timber", dlg.invoice.lines[4].ItemName);
    EXPECT_EQ("Labour", dlg.invoice.lines[5].Description);
    EXPECT_DOUBLE_EQ(12.5, dlg.invoice.lines[6].Qty);
    EXPECT_DOUBLE_EQ(33.33, dlg.invoice.lines[7].UnitPrice);
}

namespace {

// The first and the last pixel column that show ink: darker than the cell's
// background by far.
std::pair<int, int> InkSpan(const wxImage& image) {
    int first = -1, last = -1;
    for (int x = 0; x < image.GetWidth(); ++x) {
        for (int y = 0; y < image.GetHeight(); ++y) {
            if (image.GetRed(x, y) + image.GetGreen(x, y) + image.GetBlue(x, y) >= 3 * 128) continue;
            if (first < 0) first = x;
            last = x;
            break;
        }
    }
    return {first, last};
}

}  // namespace

// Quantities of seven characters and more show whole in QTY, which widens as RATE and
// AMOUNT do: one the invoice was opened with and ones typed on the keyboard into
// empty lines. On the screen the text spans its whole width, clear of the cell's edges.
TEST_F(InvoiceDialogTest, LongQuantitiesShowWholeUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    InvoiceDialog dlg(nullptr, "Edit Invoice", true);
    dlg.invoice = FilledInvoice();
    dlg.invoice.lines.push_back(SalesLine("Hours", 1000000, 1));
    dlg.refLists = &lists;
    wxGrid* grid = dlg.lineGrid;
    const struct {
        int row;
        const char* typed;  // nullptr: as opened
        const char* shown;
    } cases[] = {{2, nullptr, "1000000"}, {3, "250000.5", "250000.5"}, {4, "1000000.25", "1000000.25"}};
    std::vector<Step> steps;
    for (const auto& c : cases) {
        if (!c.typed) continue;
        const std::string typed = c.typed;
        steps.push_back({"click QTY of line " + std::to_string(c.row + 1), [grid, c] { ClickCell(grid, c.row, 2); },
                         nullptr});
        steps.push_back({"open the editor with F2", [] { wxUIActionSimulator().Char(WXK_F2); },
                         CursorOnCell(&dlg, grid, c.row, 2)});
        steps.push_back({"type " + typed, [c] { wxUIActionSimulator().Text(c.typed); },
                         [grid] { return grid->IsCellEditControlShown() && guiwait::Quiet(); }});
        steps.push_back({"end the edit of " + typed, [] { wxUIActionSimulator().Char(WXK_RETURN); },
                         [grid, c] { return EditorText(grid) == c.typed && guiwait::Quiet(); }});
        steps.push_back({"see the edit of " + typed + " ended", [] {},
                         [&dlg, grid] { return !grid->IsCellEditControlEnabled() && OnTopAndQuiet(&dlg); }});
    }
    steps.push_back({"look at the quantities", [&] {
                         SaveSnapshot(&dlg, "invoice-long-quantities");
                         for (const auto& c : cases) {
                             SCOPED_TRACE(c.shown);
                             EXPECT_EQ(c.shown, grid->GetCellValue(c.row, 2));
                             grid->MakeCellVisible(c.row, 2);
                             const wxImage cell = CellOnScreen(grid, c.row, 2);
                             ASSERT_TRUE(cell.IsOk());
                             const wxFont font = grid->GetCellFont(c.row, 2);
                             int width = 0, height = 0;
                             grid->GetTextExtent(c.shown, &width, &height, nullptr, nullptr, &font);
                             const auto [first, last] = InkSpan(cell);
                             ASSERT_GE(first, 0) << "no text in the cell on the screen";
                             EXPECT_GT(first, 0) << "the text reaches the cell's left edge";
                             EXPECT_LT(last, cell.GetWidth() - 1) << "the text reaches the cell's right edge";
                             EXPECT_NEAR(last - first + 1, width, 3) << "QTY is " << grid->GetColSize(2) << " wide";
                         }
                     },
                     [&dlg] { return OnTopAndQuiet(&dlg); }});
    EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
    EXPECT_DOUBLE_EQ(250000.5, dlg.invoice.lines[3].Qty);
    EXPECT_DOUBLE_EQ(1000000.25, dlg.invoice.lines[4].Qty);
}

// A name taken from the customer suggestions with real keys closes the list at once:
// nothing is left over "BILL TO:" while the focus stays in the field.
TEST_F(InvoiceDialogTest, TheCustomerListClosesWhenANameIsTaken) {
    InvoiceDialog dlg(nullptr, "Edit Invoice", true);
    InvoiceRecord inv = FilledInvoice();
    inv.CustomerName.clear();
    inv.CustomerID.clear();
    dlg.invoice = inv;
    dlg.refLists = &lists;
    FilterComboBox* combo = dlg.customerCombo;
    std::vector<Step> steps = {
        {"type in the customer box", [] { wxUIActionSimulator().Text("ridg"); },
         [&] { return wxWindow::FindFocus() == combo && OnTopAndQuiet(&dlg); }},
        {"take the first name", [] {
             wxUIActionSimulator keys;
             keys.Char(WXK_DOWN);
             keys.Char(WXK_RETURN);
         }, [&] { return combo->popup->IsShownOnScreen() && combo->GetValue() == "ridg" && OnTopAndQuiet(&dlg); }},
        {"see the name taken and the list closed",
         [&] {
             EXPECT_FALSE(combo->popup->IsShown());
             EXPECT_EQ(combo, wxWindow::FindFocus());
         },
         [&] { return dlg.invoice.CustomerName == "Ridgeway Cafe" && OnTopAndQuiet(&dlg); }},
    };
    EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
}

// The product list inside the modal dialog follows the pointer: hovering highlights a
// row, a click takes it as Enter does; a click outside closes the list and leaves the
// cell as it was. Real pointer events, through the display server, which the modal
// dialog's grab under GTK keeps from any window but the dialog's own.
TEST_F(InvoiceDialogTest, TheProductListTakesThePointer) {
    InvoiceDialog dlg(nullptr, "Edit Invoice", true);
    dlg.invoice = FilledInvoice();
    dlg.refLists = &lists;
    wxGrid* grid = dlg.lineGrid;
    PickListField* field = nullptr;
    const auto rowOnScreen = [&field](int row) {
        PickListRows* list = field->GetList();
        return list->ClientToScreen(wxPoint(20, row * list->rowHeight + list->rowHeight / 2));
    };
    const auto listShown = [&dlg, &field] {
        return field && field->IsListShown() && field->GetList()->IsShownOnScreen() && OnTopAndQuiet(&dlg);
    };
    const auto editEnded = [&dlg, grid, &field] { return !grid->IsCellEditControlEnabled() && !field->IsListShown() && OnTopAndQuiet(&dlg); };
    const auto cursorAt = [&dlg, grid](int row) { return CursorOnCell(&dlg, grid, row, 0); };
    const auto openList = [&field] {
        wxUIActionSimulator().Char(WXK_F2);
        field = dynamic_cast<PickListField*>(wxWindow::FindFocus());
    };
    const auto fieldOpen = [&dlg, &field] {
        field = dynamic_cast<PickListField*>(wxWindow::FindFocus());
        return field && field->IsListShown() && OnTopAndQuiet(&dlg);
    };
    std::vector<Step> steps = {
        {"click PRODUCT/SERVICE of line 4", [grid] { ClickCell(grid, 3, 0); }, nullptr},
        {"open its list with F2", openList, cursorAt(3)},
        {"point at its first row, then its second",
         [&] {
             wxUIActionSimulator pointer;
             pointer.MouseMove(rowOnScreen(0));
             pointer.MouseMove(rowOnScreen(1));
         },
         [&] { return fieldOpen() && listShown(); }},
        {"see the second row highlighted, and click", [] { wxUIActionSimulator().MouseClick(); },
         [&] { return field->HighlightedRow() == 1 && OnTopAndQuiet(&dlg); }},
        {"see Timber taken",
         [&] {
             EXPECT_EQ("Timber", grid->GetCellValue(3, 0));
             EXPECT_EQ("Timber", dlg.invoice.lines[3].ItemName);
             EXPECT_EQ("1", grid->GetCellValue(3, 2));
             ClickCell(grid, 4, 0);
         },
         editEnded},
        {"open the list of line 5 with F2", openList, cursorAt(4)},
        {"click beside the list, in the message box",
         [&] {
             wxUIActionSimulator pointer;
             pointer.MouseMove(dlg.messageText->GetScreenRect().GetPosition() + wxPoint(20, 20));
             pointer.MouseClick();
         },
         [&] { return fieldOpen() && listShown(); }},
        {"see the list closed, the cell as it was", [&] { EXPECT_EQ("", grid->GetCellValue(4, 0)); }, editEnded},
    };
    EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
}


namespace {

// A click through the display server at a point on the screen.
void ClickAt(const wxPoint& at) {
    wxUIActionSimulator pointer;
    pointer.MouseMove(at);
    pointer.MouseClick();
}

// Until the customer box has the focus; a click that went out while a window manager
// still placed the dialog is made again.
std::function<bool()> FocusInTheCustomerBox(wxDialog* dlg, FilterComboBox* combo) {
    return [dlg, combo] {
        if (!OnTopAndQuiet(dlg)) return false;
        if (wxWindow::FindFocus() == combo) return true;
        ClickAt(combo->GetScreenRect().GetPosition() + wxPoint(10, combo->GetSize().y / 2));
        return false;
    };
}

// The box's text selected and "a" typed on the keyboard.
void TypeAInTheCustomerBox(FilterComboBox* combo) {
    combo->SelectAll();
    wxUIActionSimulator().Text("a");
}

// The colour that most of a place on the screen shows.
wxColour ColourOnScreen(const wxRect& rect) {
    const wxImage shot = ScreenPixels(rect);
    std::map<unsigned long, int> counts;
    for (int y = 0; y < shot.GetHeight(); ++y)
        for (int x = 0; x < shot.GetWidth(); ++x)
            ++counts[(shot.GetRed(x, y) << 16) | (shot.GetGreen(x, y) << 8) | shot.GetBlue(x, y)];
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    if (most == counts.end()) return wxColour();
    return wxColour((most->first >> 16) & 0xff, (most->first >> 8) & 0xff, most->first & 0xff);
}

// The colour that most of a row of the customer list shows on the screen.
wxColour RowColourOnScreen(FilterComboBox* combo, int row) {
    myListBox* list = combo->GetListBox();
    return ColourOnScreen(wxRect(list->ClientToScreen(wxPoint(0, row * list->itemHeight)),
                                 wxSize(list->GetClientSize().x, list->itemHeight)));
}

// The customer list shows what "a" matches in the fixture's company.
bool CustomerListOffersA(wxDialog* dlg, FilterComboBox* combo) {
    const std::vector<wxString> shown(combo->shownItems.begin(), combo->shownItems.end());
    return combo->popup->IsShownOnScreen() && combo->GetValue() == "a" &&
           shown == std::vector<wxString>{"Ada Quill", "Hollis Bakery", "Ridgeway Cafe"} && OnTopAndQuiet(dlg);
}

}  // namespace

// The customer suggestions inside the modal dialog follow the pointer as the product
// list does: hovering highlights a name, and a click or a double-click takes it into
// BILL TO and closes the list, the focus staying in the box. Real pointer and key
// events, through the display server.
TEST_F(InvoiceDialogTest, TheCustomerListTakesThePointer) {
    InvoiceDialog dlg(nullptr, "Edit Invoice", true);
    InvoiceRecord fresh;
    fresh.InvoiceNum = "1043";
    dlg.invoice = fresh;
    dlg.refLists = &lists;
    FilterComboBox* combo = dlg.customerCombo;
    const auto rowOnScreen = [combo](int row) {
        myListBox* list = combo->GetListBox();
        return list->ClientToScreen(wxPoint(20, row * list->itemHeight + list->itemHeight / 2));
    };
    const struct {
        const char* name;
        const char* id;
        int row;
        bool twice;
    } cases[] = {{"Ridgeway Cafe", "58", 2, false}, {"Ada Quill", "7", 0, true}};
    std::vector<Step> steps = {{"click the customer box", [] {}, FocusInTheCustomerBox(&dlg, combo)}};
    for (const auto& c : cases) {
        const std::string name = c.name;
        const std::string click = c.twice ? "double-click" : "click";
        steps.push_back({"type a", [combo] { TypeAInTheCustomerBox(combo); }, FocusInTheCustomerBox(&dlg, combo)});
        steps.push_back({"point at Hollis Bakery, then at " + name,
                         [&, c] {
                             wxUIActionSimulator pointer;
                             pointer.MouseMove(rowOnScreen(1));
                             pointer.MouseMove(rowOnScreen(c.row));
                         },
                         [&] { return CustomerListOffersA(&dlg, combo); }});
        steps.push_back({"see " + name + " highlighted, and " + click,
                         [&, c] {
                             // Drawn over what lies beneath it, BILL TO among them.
                             EXPECT_NE(dlg.billToText->GetBackgroundColour(), RowColourOnScreen(combo, c.row));
                             EXPECT_NE(combo->GetListBox()->GetBackgroundColour(), RowColourOnScreen(combo, c.row));
                             EXPECT_EQ(combo->GetListBox()->GetBackgroundColour(), RowColourOnScreen(combo, 1));
                             wxUIActionSimulator pointer;
                             if (c.twice)
                                 pointer.MouseDblClick();
                             else
                                 pointer.MouseClick();
                         },
                         [&, c] { return combo->GetListBox()->GetSelection() == c.row && OnTopAndQuiet(&dlg); }});
        steps.push_back({"see " + name + " taken",
                         [&, c] {
                             EXPECT_EQ(c.name, combo->GetValue());
                             EXPECT_EQ(lists.GetCustomerBillTo(c.id), dlg.billToText->GetValue());
                             EXPECT_FALSE(combo->popup->IsShown());
                         },
                         [&, c] {
                             return dlg.invoice.CustomerName == c.name && !combo->popup->IsShown() && OnTopAndQuiet(&dlg);
                         }});
    }
    EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
    EXPECT_TRUE(lists.GetCustomerBillTo("58").Contains("3 High St"));
}

// With a suggestion list open, a click anywhere in the dialog outside the list and its
// own field closes it, also on a label or the dialog's bare background, which take no
// focus; the text or the cell stays as it was. A click in the field keeps the list.
// Real pointer events, through the display server.
TEST_F(InvoiceDialogTest, AClickOutsideASuggestionListClosesIt) {
    InvoiceDialog dlg(nullptr, "Edit Invoice", true);
    dlg.invoice = FilledInvoice();
    dlg.invoice.CustomerName.clear();
    dlg.invoice.CustomerID.clear();
    dlg.refLists = &lists;
    FilterComboBox* combo = dlg.customerCombo;
    wxGrid* grid = dlg.lineGrid;
    PickListField* field = nullptr;
    wxWindow* amountsLabel = wxWindow::FindWindowByLabel("Amounts are:", &dlg);
    ASSERT_TRUE(amountsLabel);
    enum Place { kOwnField, kLabel, kBackground };
    const auto pointOf = [&](Place place, wxWindow* own) {
        switch (place) {
        case kOwnField: return own->GetScreenRect().GetPosition() + wxPoint(own->GetSize().x - 8, own->GetSize().y / 2);
        case kLabel: return amountsLabel->GetScreenRect().GetPosition() + wxPoint(4, amountsLabel->GetSize().y / 2);
        case kBackground: break;
        }
        // Inside the dialog's margin, outside every control and the group's frame.
        return dlg.ClientToScreen(wxPoint(4, 4));
    };
    // The product list of a line of its own each time: clicking another line ends the
    // edit that a click outside the list leaves open.
    const struct {
        const char* list;
        bool product;
        int line;
        Place place;
        const char* where;
        bool closes;
    } cases[] = {
        {"customer", false, -1, kOwnField, "the customer box", false},
        {"customer", false, -1, kLabel, "\"Amounts are:\"", true},
        {"customer", false, -1, kBackground, "the dialog's background", true},
        {"product", true, 4, kOwnField, "the product field", false},
        {"product", true, 5, kLabel, "\"Amounts are:\"", true},
        {"product", true, 6, kBackground, "the dialog's background", true},
    };
    const auto listShown = [&](bool product) {
        return product ? field && field->IsListShown() && field->GetList()->IsShownOnScreen()
                       : combo->popup->IsShownOnScreen();
    };
    std::vector<Step> steps;
    for (const auto& c : cases) {
        const std::string what = std::string(c.list) + " list, a click on " + c.where;
        if (c.product) {
            steps.push_back({"click PRODUCT/SERVICE of line " + std::to_string(c.line + 1) + " (" + what + ")",
                             [grid, c] { ClickCell(grid, c.line, 0); }, nullptr});
            steps.push_back({"open its list with F2", [] { wxUIActionSimulator().Char(WXK_F2); },
                             CursorOnCell(&dlg, grid, c.line, 0)});
        } else {
            steps.push_back({"type a (" + what + ")", [combo] { TypeAInTheCustomerBox(combo); },
                             FocusInTheCustomerBox(&dlg, combo)});
        }
        steps.push_back({"click on " + std::string(c.where) + " (" + what + ")",
                         [&, c] {
                             wxWindow* own = c.product ? static_cast<wxWindow*>(field) : combo;
                             wxWindow* frame = c.product ? field->GetListFrame() : static_cast<wxWindow*>(combo->popup);
                             const wxPoint at = pointOf(c.place, own);
                             ASSERT_FALSE(frame->GetScreenRect().Contains(at)) << "the list covers the place";
                             ClickAt(at);
                         },
                         [&, c] {
                             if (c.product) field = dynamic_cast<PickListField*>(wxWindow::FindFocus());
                             const bool typed = c.product || CustomerListOffersA(&dlg, combo);
                             return typed && listShown(c.product) && OnTopAndQuiet(&dlg);
                         }});
        steps.push_back({"see the list " + std::string(c.closes ? "closed" : "open") + " (" + what + ")",
                         [&, c] {
                             EXPECT_EQ(!c.closes, listShown(c.product));
                             if (c.product) {
                                 EXPECT_EQ("", grid->GetCellValue(c.line, 0));
                             } else {
                                 EXPECT_EQ("a", combo->GetValue());
                                 EXPECT_EQ("", dlg.invoice.CustomerName);
                             }
                         },
                         [&dlg] { return OnTopAndQuiet(&dlg); }});
    }
    EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
}

namespace {

// The products of a small trade, one of them named at length: the list is as wide as that
// name and tall enough to reach from the grid's lower lines over the dialog's buttons.
void WriteManyProducts(const TempDir& dir) {
    const char* names[] = {"Delivery", "Export crate", "Hours", "Timber", "Bracing", "Cladding", "Decking",
                           "Fencing", "Gates", "Joists", "Kiln drying", "Lattice",
                           "Treated pine posts, 125 x 125 mm, H4 hazard class, cut to length on site, delivered and stacked under cover"};
    std::string items = "[";
    int id = 1;
    for (const char* name : names) {
        if (id > 1) items += ",";
        items += R"({"Id":")" + std::to_string(id) + R"(","Name":")" + name +
                 R"(","Active":true,"Type":"Service","UnitPrice":)" + std::to_string(10 * id) +
                 R"(,"SalesTaxIncluded":false,"IncomeAccountRef":{"value":"79"},"SalesTaxCodeRef":{"value":"10"}})";
        ++id;
    }
    WritePage(dir, "QuickBooks-Item-1.json", "Item", items + "]");
}

// Sets the toolkit's double-click time for the process, as a desktop's settings would:
// two clicks at one point within it make a double-click. The old time comes back at the
// end of the scope.
class DoubleClickTime {
public:
    explicit DoubleClickTime(int ms) {
        const auto settings = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "gtk_settings_get_default"));
        get_ = reinterpret_cast<void (*)(void*, const char*, ...)>(dlsym(RTLD_DEFAULT, "g_object_get"));
        set_ = reinterpret_cast<void (*)(void*, const char*, ...)>(dlsym(RTLD_DEFAULT, "g_object_set"));
        settings_ = settings ? settings() : nullptr;
        if (!settings_ || !get_ || !set_) return;
        get_(settings_, "gtk-double-click-time", &old_, nullptr);
        set_(settings_, "gtk-double-click-time", ms, nullptr);
    }
    ~DoubleClickTime() {
        if (settings_ && set_) set_(settings_, "gtk-double-click-time", old_, nullptr);
    }
    DoubleClickTime(const DoubleClickTime&) = delete;
    DoubleClickTime& operator=(const DoubleClickTime&) = delete;

private:
    void* settings_ = nullptr;
    void (*get_)(void*, const char*, ...) = nullptr;
    void (*set_)(void*, const char*, ...) = nullptr;
    int old_ = 400;
};

// Looks for a line whose product list, opened by a click on its cell, shows an entry over target: from
// the first line down, each list is opened and closed again with Esc until one is found.
// Then row is that line, entry the list's row and at a point of that row over target.
struct ListOverTarget {
    wxDialog* dlg;
    wxGrid* grid;
    wxWindow* target;
    int row = 0;
    int entry = -1;
    wxPoint at;
    enum { kCursor, kOpening, kClosing } phase = kCursor;

    bool Found() {
        if (!OnTopAndQuiet(dlg)) return false;
        auto* field = dynamic_cast<PickListField*>(wxWindow::FindFocus());
        switch (phase) {
        case kCursor:
            if (row >= grid->GetNumberRows()) {
                ADD_FAILURE() << "no line's list lies over " << guiwait::Name(target);
                dialogdriver::CloseOpenDialogs(kTimedOut);
                return false;
            }
            // A click on the cell where the cursor stands opens its list, as F2 does.
            if (grid->GetGridCursorRow() == row && field && field->IsListShown()) {
                phase = kOpening;
                return false;
            }
            if (grid->GetGridCursorRow() == row && wxWindow::FindFocus() == grid->GetGridWindow())
                wxUIActionSimulator().Char(WXK_F2);
            else
                ClickCell(grid, row, 0);
            return false;
        case kOpening: {
            if (!field || !field->IsListShown() || !field->GetList()->IsShownOnScreen()) return false;
            PickListRows* list = field->GetList();
            const wxRect over = target->GetScreenRect();
            const wxRect shown = field->GetListFrame()->GetScreenRect();
            for (size_t k = 0; k < field->ShownEntries().size(); ++k) {
                wxRect place(list->ClientToScreen(wxPoint(0, static_cast<int>(k) * list->rowHeight)),
                             wxSize(list->GetClientSize().x, list->rowHeight));
                place.Intersect(shown);
                place.Intersect(over);
                // Away from the row's edges, and an entry other than the line's own.
                if (place.width < 8 || place.height < 6 || field->Entries()[field->ShownEntries()[k]] == grid->GetCellValue(row, 0))
                    continue;
                entry = static_cast<int>(k);
                at = place.GetPosition() + wxPoint(place.width / 2, place.height / 2);
                return true;
            }
            wxUIActionSimulator().Char(WXK_ESCAPE);
            phase = kClosing;
            return false;
        }
        case kClosing:
            if (grid->IsCellEditControlEnabled()) return false;
            ++row;
            phase = kCursor;
            return false;
        }
        return false;
    }
};

}  // namespace

// A double-click on an entry of the product list takes that entry once, and the second
// click of it reaches nothing that lay under the list as it closed: neither Delete Line,
// Add Line nor SAVE, each under an entry of a line's list in its turn. Only the rest of
// that double-click is held back: a click on Delete Line once the double-click time has
// passed deletes the line. Real pointer events, through the display server.
TEST_F(InvoiceDialogTest, ADoubleClickOnAListEntryReachesNothingBeneath) {
    WriteManyProducts(dir);
    QBRefLists products;
    ASSERT_TRUE(products.LoadRefFiles(dir.Path()));
    InvoiceRecord invoice = FilledInvoice();
    invoice.lines.clear();
    for (int i = 0; i < 12; ++i) {
        invoice.lines.push_back(SalesLine("Delivery", 2, 40));
        invoice.lines.back().Description.clear();
    }
    invoice.TotalExGST = 960;
    invoice.GST = 96;
    invoice.TotalAmount = 1056;
    // The second click within the double-click time, long enough for any machine to
    // handle the first click before it; and once that time has passed.
    const struct {
        const char* target;
        int doubleClickMs;
        bool later;
    } cases[] = {{"Delete Line", 60000, false}, {"Add Line", 60000, false}, {"SAVE", 60000, false}, {"Delete Line", 250, true}};
    for (const auto& c : cases) {
        const char* target = c.target;
        SCOPED_TRACE(std::string(target) + (c.later ? ", later" : ""));
        const DoubleClickTime hands(c.doubleClickMs);
        wxStopWatch sinceTaken;
        InvoiceDialog dlg(nullptr, "Edit Invoice", true);
        dlg.invoice = invoice;
        dlg.refLists = &products;
        wxGrid* grid = dlg.lineGrid;
        wxWindow* button = wxWindow::FindWindowByLabel(target, &dlg);
        ASSERT_TRUE(button);
        ListOverTarget search{&dlg, grid, button};
        size_t lines = 0;
        wxString total;
        wxString taken;
        std::vector<Step> steps = {
            {"open lists until an entry lies over the button", [] {}, [&search] { return search.Found(); }},
            {"point at the entry over the button",
             [&, c] {
                 lines = dlg.invoice.lines.size();
                 total = dlg.totalText->GetValue();
                 auto* field = dynamic_cast<PickListField*>(wxWindow::FindFocus());
                 taken = field->Entries()[field->ShownEntries()[search.entry]];
                 if (!c.later) SaveSnapshot(&dlg, std::string("product-list-over-") + target);
                 wxUIActionSimulator().MouseMove(search.at);
             },
             nullptr},
            {"see it highlighted, and click", [] { wxUIActionSimulator().MouseClick(); },
             [&] {
                 auto* field = dynamic_cast<PickListField*>(wxWindow::FindFocus());
                 return field && field->HighlightedRow() == search.entry && OnTopAndQuiet(&dlg);
             }},
            // The second click of a person's double-click, once the first has closed the list
            // and the dialog has caught up: Delete Line is enabled again beneath it.
            {"click again at the same place", [] { wxUIActionSimulator().MouseClick(); },
             [&, c] {
                 if (grid->IsCellEditControlEnabled() || !dlg.deleteLineButton->IsEnabled() || !OnTopAndQuiet(&dlg)) {
                     sinceTaken.Start();
                     return false;
                 }
                 // Waited from when the take was seen, which is after the display server
                 // stamped the first click: the second comes later than the time by more.
                 return !c.later || sinceTaken.Time() > 2 * c.doubleClickMs;
             }},
            {"see the entry taken and nothing else changed",
             [&, c] {
                 if (c.later) {
                     // A click of its own: the line is gone.
                     EXPECT_EQ(lines - 1, dlg.invoice.lines.size());
                     EXPECT_EQ(static_cast<int>(lines - 1), grid->GetNumberRows());
                     EXPECT_EQ(wxNumberFormatter::ToString((lines - 1) * 88.0, 2, wxNumberFormatter::Style_WithThousandsSep),
                               dlg.totalText->GetValue());
                     return;
                 }
                 EXPECT_EQ(taken, grid->GetCellValue(search.row, 0));
                 ASSERT_EQ(lines, dlg.invoice.lines.size());
                 EXPECT_EQ(static_cast<int>(lines), grid->GetNumberRows());
                 EXPECT_EQ(taken, dlg.invoice.lines[search.row].ItemName);
                 for (size_t i = 0; i < dlg.invoice.lines.size(); ++i)
                     if (static_cast<int>(i) != search.row) EXPECT_EQ("Delivery", dlg.invoice.lines[i].ItemName) << i;
                 // The taken product's own price for the line's QTY 2, in place of 80.00.
                 const double price = 10.0 * wxAtoi(products.GetItemIdByName(taken));
                 EXPECT_EQ(wxNumberFormatter::ToString((lines - 1) * 88.0 + 2 * price * 1.1, 2,
                                                       wxNumberFormatter::Style_WithThousandsSep),
                           dlg.totalText->GetValue())
                     << "was " << total;
             },
             [&] { return !grid->IsCellEditControlEnabled() && OnTopAndQuiet(&dlg); }},
        };
        EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
    }
}

// A customer taken from its suggestion lying over BILL TO, by a click or a double-click,
// and then keys typed: the second click of the double-click reaches nothing under the
// list's place (the list shrinks to the one name taken as it closes), so BILL TO keeps
// the customer's address and the keys go to the box, as after a single click. A press
// elsewhere in the dialog just after the take is a click of its own and acts. Real
// pointer and key events, through the display server.
TEST_F(InvoiceDialogTest, ADoubleClickOnACustomerLeavesBillToAlone) {
    enum Then { kKeys, kClickTheMessageBox };
    const struct {
        const char* what;
        bool twice;
        Then then;
    } cases[] = {{"a click", false, kKeys}, {"a double-click", true, kKeys},
                 {"a click, then a click in the message box", false, kClickTheMessageBox}};
    // Every second click falls within the double-click time, however loaded the machine.
    const DoubleClickTime hands(60000);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        InvoiceDialog dlg(nullptr, "Edit Invoice", true);
        InvoiceRecord fresh;
        fresh.InvoiceNum = "1043";
        dlg.invoice = fresh;
        dlg.refLists = &lists;
        FilterComboBox* combo = dlg.customerCombo;
        wxRichTextCtrl* billTo = dlg.billToText;
        int row = -1;
        wxPoint at;
        wxRect listPlace;
        wxString name;
        const auto taken = [&] {
            return !name.empty() && dlg.invoice.CustomerName == name && !combo->popup->IsShown() && OnTopAndQuiet(&dlg);
        };
        std::vector<Step> steps = {
            {"click the customer box", [] {}, FocusInTheCustomerBox(&dlg, combo)},
            {"type a", [combo] { TypeAInTheCustomerBox(combo); }, FocusInTheCustomerBox(&dlg, combo)},
            {"point at the lowest name over BILL TO",
             [&] {
                 myListBox* list = combo->GetListBox();
                 listPlace = combo->popup->GetScreenRect();
                 for (size_t k = 0; k < combo->shownItems.size(); ++k) {
                     wxRect place(list->ClientToScreen(wxPoint(0, static_cast<int>(k) * list->itemHeight)),
                                  wxSize(list->GetClientSize().x, list->itemHeight));
                     place.Intersect(listPlace);
                     place.Intersect(billTo->GetScreenRect());
                     if (place.width < 8 || place.height < 6) continue;
                     row = static_cast<int>(k);
                     at = place.GetPosition() + wxPoint(place.width / 2, place.height / 2);
                 }
                 ASSERT_GE(row, 0) << "no name lies over BILL TO";
                 name = combo->shownItems[row];
                 if (c.twice) SaveSnapshot(&dlg, "customer-list-over-bill-to");
                 wxUIActionSimulator().MouseMove(at);
             },
             [&] { return CustomerListOffersA(&dlg, combo); }},
            {"see the name highlighted, and click", [] { wxUIActionSimulator().MouseClick(); },
             [&] { return row >= 0 && combo->GetListBox()->GetSelection() == row && OnTopAndQuiet(&dlg); }},
        };
        if (c.twice) {
            // The second click of a person's double-click, once the first has taken the name
            // and the screen shows BILL TO where the list was: the click goes to whatever
            // window the display server has there.
            steps.push_back({"click again at the same place, BILL TO shown there",
                             [] { wxUIActionSimulator().MouseClick(); },
                             [&] {
                                 const wxRect around(at - wxPoint(20, 4), wxSize(40, 8));
                                 return taken() && ColourOnScreen(around) == billTo->GetBackgroundColour();
                             }});
        }
        if (c.then == kKeys) {
            steps.push_back({"type ZZ", [] { wxUIActionSimulator().Text("ZZ"); }, taken});
            steps.push_back({"see where ZZ went",
                             [&] {
                                 EXPECT_EQ(combo, wxWindow::FindFocus());
                                 EXPECT_EQ(name + "ZZ", combo->GetValue());
                                 EXPECT_EQ(name, dlg.invoice.CustomerName);
                                 EXPECT_EQ(lists.GetCustomerBillTo(dlg.invoice.CustomerID), billTo->GetValue());
                                 EXPECT_EQ(lists.GetCustomerBillTo(dlg.invoice.CustomerID), dlg.invoice.BillAddress);
                             },
                             [&] {
                                 return (combo->GetValue() != name || billTo->GetValue() != dlg.invoice.BillAddress ||
                                         dlg.invoice.BillAddress != lists.GetCustomerBillTo(dlg.invoice.CustomerID)) &&
                                        OnTopAndQuiet(&dlg);
                             }});
        } else {
            steps.push_back({"click in the message box",
                             [&] {
                                 const wxPoint inside = dlg.messageText->GetScreenRect().GetPosition() + wxPoint(20, 10);
                                 ASSERT_FALSE(listPlace.Contains(inside)) << "the list lay there";
                                 ClickAt(inside);
                             },
                             taken});
            steps.push_back({"see the message box take the focus",
                             [&] { EXPECT_EQ(lists.GetCustomerBillTo(dlg.invoice.CustomerID), billTo->GetValue()); },
                             [&] { return wxWindow::FindFocus() == dlg.messageText && OnTopAndQuiet(&dlg); }});
        }
        EXPECT_EQ(kStillOpen, RunModal(dlg, std::move(steps)));
    }
}

namespace {

// The texts of the toolkit's labels inside a window's widget, as GTK draws them.
void GtkLabelTexts(void* widget, std::vector<std::string>& texts) {
    using Fn = void* (*)(void*);
    static const auto labelType = reinterpret_cast<unsigned long (*)()>(dlsym(RTLD_DEFAULT, "gtk_label_get_type"));
    static const auto containerType = reinterpret_cast<unsigned long (*)()>(dlsym(RTLD_DEFAULT, "gtk_container_get_type"));
    static const auto isA = reinterpret_cast<int (*)(void*, unsigned long)>(dlsym(RTLD_DEFAULT, "g_type_check_instance_is_a"));
    static const auto text = reinterpret_cast<const char* (*)(void*)>(dlsym(RTLD_DEFAULT, "gtk_label_get_text"));
    static const auto children = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, "gtk_container_get_children"));
    static const auto freeList = reinterpret_cast<void (*)(void*)>(dlsym(RTLD_DEFAULT, "g_list_free"));
    ASSERT_TRUE(labelType && containerType && isA && text && children && freeList);
    if (isA(widget, labelType())) {
        texts.push_back(text(widget));
        return;
    }
    if (!isA(widget, containerType())) return;
    struct List {
        void* data;
        List* next;
        List* prev;
    };
    List* list = static_cast<List*>(children(widget));
    for (List* l = list; l; l = l->next) GtkLabelTexts(l->data, texts);
    freeList(list);
}

}  // namespace

// Under a German locale the dialog's buttons speak the program's language as the
// toolkit draws them, its stock Cancel and Help among them, while the locale for dates
// and numbers is the user's.
TEST_F(InvoiceDialogTest, ButtonsSpeakTheProgramsLanguageUnderAGermanLocale) {
    UserLocale user("de_DE.UTF-8");
    InvoiceDialog dlg(nullptr, "Edit Invoice", true);
    dlg.invoice = FilledInvoice();
    dlg.refLists = &lists;
    dlg.InitDialog();
    ASSERT_EQ(std::string(std::setlocale(LC_NUMERIC, nullptr)).rfind("de_DE", 0), 0u) << "the user's numbers";
    EXPECT_EQ(std::string(std::setlocale(LC_TIME, nullptr)).rfind("de_DE", 0), 0u) << "the user's dates";
    const struct {
        wxWindow* button;
        const char* shown;
    } cases[] = {{dlg.saveButton, "SAVE"}, {dlg.cancelButton, "Cancel"}, {dlg.helpButton, "Help"}};
    for (const auto& c : cases) {
        std::vector<std::string> texts;
        GtkLabelTexts(c.button->GetHandle(), texts);
        EXPECT_EQ(std::vector<std::string>{c.shown}, texts);
    }
}
