#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UserLocale.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exposes the drawing callbacks that the list asks for each visible line.
class ListUnderTest : public InvoiceListCtrl {
public:
    using InvoiceListCtrl::InvoiceListCtrl;
    using InvoiceListCtrl::OnGetItemAttr;
    using InvoiceListCtrl::OnGetItemText;
};

InvoiceRecord Invoice(const char* number, const wxString& customer, const char* date, const char* due,
                      double total, double gst, bool valid = true) {
    InvoiceRecord r;
    r.InvoiceNum = number;
    r.CustomerName = customer;
    r.InvoiceDate.ParseISODate(date);
    r.DueDate.ParseISODate(due);
    r.TotalAmount = total;
    r.GST = gst;
    r.valid = valid;
    return r;
}

class InvoiceListTest : public ::testing::Test {
protected:
    void SetUp() override {
        frame = new wxFrame(nullptr, wxID_ANY, "list", wxDefaultPosition, wxSize(800, 400));
        list = new ListUnderTest(frame);
        frame->Show();
    }
    void TearDown() override {
        frame->Destroy();
        // Its pending events belong to this test, not to the next one.
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }

    // Invoice numbers in visible line order.
    std::vector<wxString> Numbers() const {
        std::vector<wxString> out;
        for (long i = 0; i < list->GetItemCount(); ++i) out.push_back(list->OnGetItemText(i, 2));
        return out;
    }

    void Fill(std::vector<InvoiceRecord> invoices) {
        InvoiceFile file;
        file.invoices = std::move(invoices);
        list->ClearRows();
        list->AddInvoices(file, "*");
    }

    wxFrame* frame = nullptr;
    ListUnderTest* list = nullptr;
};

using Order = std::vector<wxString>;

TEST_F(InvoiceListTest, SortKeysOrderTheRows) {
    // Dates and amounts chosen so that every key gives a different order; 7 and 8
    // share a date so the number breaks the tie.
    Fill({Invoice("INV-9", "zoe", "2024-03-01", "2024-04-10", 1234.5, 100),
          Invoice("inv-12", wxString::FromUTF8("Ángel"), "2024-01-15", "2024-02-01", -20, 0),
          Invoice("100A", "adam", "2024-02-01", "2024-05-01", 99.99, 9.09),
          Invoice("8", wxString::FromUTF8("Zoë"), "2024-02-01", "2024-01-01", 5, 1),
          Invoice("7", "Bob", "2024-02-01", "2024-03-03", 100000, 0.5)});
    const struct {
        int key;
        Order order;
    } cases[] = {
        {1, {"INV-9", "inv-12", "100A", "8", "7"}},
        {-1, {"7", "8", "100A", "inv-12", "INV-9"}},
        {2, {"inv-12", "7", "8", "100A", "INV-9"}},
        {-2, {"INV-9", "100A", "8", "7", "inv-12"}},
        {3, {"7", "8", "100A", "INV-9", "inv-12"}},
        // UTF-8 bytes after lower-casing: non-ASCII names after the ASCII ones, not
        // before them as empty strings.
        {4, {"100A", "7", "INV-9", "8", "inv-12"}},
        {5, {"8", "inv-12", "7", "INV-9", "100A"}},
        {6, {"inv-12", "8", "100A", "INV-9", "7"}},
        {-9, {"7", "INV-9", "100A", "8", "inv-12"}},
        {10, {"INV-9", "inv-12", "100A", "8", "7"}},
        {-12, {"INV-9", "inv-12", "100A", "8", "7"}},
    };
    for (const auto& c : cases) {
        list->SortBy(c.key);
        EXPECT_EQ(Numbers(), c.order) << "key " << c.key;
        EXPECT_EQ(InvoiceListCtrl::sortKey, c.key);
    }
    // Key 0 changes nothing, not even the key.
    list->SortBy(3);
    list->SortBy(0);
    EXPECT_EQ(InvoiceListCtrl::sortKey, 3);
    EXPECT_EQ(Numbers(), (Order{"7", "8", "100A", "INV-9", "inv-12"}));
}

TEST_F(InvoiceListTest, NumberKeys) {
    const struct {
        const char* number;
        wxString key;
    } cases[] = {
        {"INV-9", wxString(' ', 16) + "inv-9"},
        {"inv-12", wxString(' ', 15) + "inv-12"},
        {"100A", wxString(' ', 18) + "100"},
        {"ABC", wxString(' ', 18) + "abc"},
        {"12/3", wxString(' ', 17) + "12/3"},
        {"1234567890123456789012x", "1234567890123456789012"},
    };
    for (const auto& c : cases) EXPECT_EQ(InvoiceListCtrl::NumberKey(c.number), c.key) << c.number;

    Fill({Invoice("A100", "a", "", "", 0, 0), Invoice("10", "a", "", "", 0, 0), Invoice("9", "a", "", "", 0, 0)});
    list->SortBy(3);
    EXPECT_EQ(Numbers(), (Order{"9", "10", "A100"}));
}

TEST_F(InvoiceListTest, ColumnClicksToggleDirectionAndKeepSelection) {
    Fill({Invoice("1", "c", "2024-01-03", "", 0, 0), Invoice("2", "a", "2024-01-01", "", 0, 0),
          Invoice("3", "b", "2024-01-02", "", 0, 0)});
    list->SortBy(1);
    list->SelectDataRow(0);  // invoice 1
    auto click = [this](int column) {
        wxListEvent event(wxEVT_LIST_COL_CLICK, list->GetId());
        event.m_col = column;
        event.SetEventObject(list);
        list->GetEventHandler()->ProcessEvent(event);
    };
    const struct {
        int column;
        int key;
        Order order;
    } steps[] = {
        {1, 2, {"2", "3", "1"}}, {1, -2, {"1", "3", "2"}}, {1, 2, {"2", "3", "1"}},
        {0, 1, {"1", "2", "3"}}, {0, -1, {"3", "2", "1"}}, {0, 1, {"1", "2", "3"}},
    };
    for (const auto& s : steps) {
        click(s.column);
        EXPECT_EQ(InvoiceListCtrl::sortKey, s.key);
        EXPECT_EQ(Numbers(), s.order);
        const long selected = list->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        ASSERT_GE(selected, 0);
        EXPECT_EQ(list->OnGetItemText(selected, 2), "1") << "the selection follows its invoice";
    }
}

TEST_F(InvoiceListTest, BandsAndInvalidRows) {
    Fill({Invoice("1", "a", "", "", 0, 0, true), Invoice("2", "a", "", "", 0, 0, false),
          Invoice("3", "a", "", "", 0, 0, false), Invoice("4", "a", "", "", 0, 0, true)});
    const struct {
        long line;
        wxItemAttr* expected;
    } cases[] = {
        {0, list->bandAttr}, {1, list->invalidAttr}, {2, list->bandInvalidAttr}, {3, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(list->OnGetItemAttr(c.line), c.expected) << "line " << c.line;

    // Reversed, the look follows the line for banding and the row for validity.
    list->SortBy(-1);
    EXPECT_EQ(list->OnGetItemAttr(0), list->bandAttr);       // 4, valid
    EXPECT_EQ(list->OnGetItemAttr(1), list->invalidAttr);    // 3
    EXPECT_EQ(list->OnGetItemAttr(2), list->bandInvalidAttr); // 2
    EXPECT_EQ(list->OnGetItemAttr(3), nullptr);              // 1

    const wxColour back = list->GetBackgroundColour();
    const wxColour band = list->bandAttr->GetBackgroundColour();
    auto shifted = [](int c) { return c < 16 ? c + 15 : c - 15; };
    EXPECT_EQ(band.Red(), shifted(back.Red()));
    EXPECT_EQ(band.Green(), shifted(back.Green()));
    EXPECT_EQ(band.Blue(), back.Blue());
    EXPECT_EQ(list->invalidAttr->GetTextColour(), wxColour(255, 0, 0));
    EXPECT_EQ(list->invalidAttr->GetFont().GetWeight(), wxFONTWEIGHT_BOLD);
    EXPECT_EQ(list->bandInvalidAttr->GetBackgroundColour(), band);
}

TEST_F(InvoiceListTest, RowsFromAllThreeSources) {
    TempDir dir;
    WriteBytes(dir.File(kQBInvoicesFileName),
               R"({"Invoice":[{"Id":"5","SyncToken":"0","DocNumber":"Q1","TxnDate":"2024-05-06",
                   "CustomerRef":{"value":"3","name":"Online Co"},"TotalAmt":110,
                   "TxnTaxDetail":{"TotalTax":10},"Balance":55,"Line":[{"Amount":100}]}]})");
    QBInvoiceList online;
    ASSERT_TRUE(online.LoadFile(wxFileName(dir.File(kQBInvoicesFileName))));
    InvoiceFile older, fresh;
    older.invoices = {Invoice("P1", "Old", "2023-01-01", "", 10, 1)};
    fresh.invoices = {Invoice("N1", "New", "2024-06-01", "", 20, 2)};

    list->ClearRows();
    list->AddInvoices(older, "pre");
    list->AddQBInvoices(online, "QB");
    list->AddInvoices(fresh, "*");
    ASSERT_EQ(list->GetItemCount(), 3);
    EXPECT_EQ(list->OnGetItemText(0, 0), "pre");
    EXPECT_EQ(list->OnGetItemText(1, 0), "QB");
    EXPECT_EQ(list->OnGetItemText(1, 3), "Online Co");
    EXPECT_EQ(list->OnGetItemText(1, 5), "55.00");
    EXPECT_EQ(list->OnGetItemText(1, 6), "100.00");
    EXPECT_EQ(list->OnGetItemText(2, 0), "*");
    EXPECT_EQ(list->indexMap, (std::vector<int>{0, 1, 2}));
}

TEST_F(InvoiceListTest, ColumnsKeepTheItemCount) {
    Fill({Invoice("1", "a", "", "", 0, 0), Invoice("2", "b", "", "", 0, 0)});
    list->colWidths[2] = 123;
    list->SetupColumns();
    EXPECT_EQ(list->GetItemCount(), 2) << "rebuilding the columns must not blank the list";
    ASSERT_EQ(list->GetColumnCount(), InvoiceListCtrl::numColumns);
    EXPECT_EQ(list->GetColumnWidth(2), 123);
    EXPECT_GE(list->GetColumnWidth(0), 30);
    EXPECT_GE(list->GetColumnWidth(8), 85);
    wxListItem heading;
    heading.SetMask(wxLIST_MASK_TEXT);
    ASSERT_TRUE(list->GetColumn(6, heading));
    EXPECT_EQ(heading.GetText(), "Total (ex.GST)");
}

// The Date and Due Date columns show the user's dates whole, in the bold of an invalid
// row too: also with a width stored under a locale of shorter dates, or fitted before
// any row was there; a wider stored width stays.
TEST_F(InvoiceListTest, DateColumnsFitTheLocalesDates) {
    for (const char* lang : {"de_DE.UTF-8", "en_AU.UTF-8"}) {
        UserLocale user(lang);
        const wxString widest = ListDateLocale::ShortDate(wxDateTime(28, wxDateTime::Dec, 2026));
        wxFont bold = list->GetFont();
        bold.SetWeight(wxFONTWEIGHT_BOLD);
        int textWidth = 0, textHeight = 0;
        list->GetTextExtent(widest, &textWidth, &textHeight, nullptr, nullptr, &bold);
        // The list draws a cell's text within its width less 4 pixels on either side,
        // and cuts it with an ellipsis where it does not fit.
        const int least = textWidth + 8;
        const struct {
            const char* name;
            int stored;
        } cases[] = {{"stored under a shorter form", 60}, {"none stored, no rows yet", 0}, {"stored wider", 150}};
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(lang) + ", " + c.name + ", widest " + widest.utf8_string());
            Fill({});
            list->colWidths[1] = list->colWidths[4] = c.stored;
            list->SetupColumns();
            Fill({Invoice("1", "a", "2026-12-28", "2026-12-28", 0, 0, false)});
            for (int column : {1, 4}) {
                EXPECT_GE(list->GetColumnWidth(column), least) << "column " << column;
                if (c.stored > least) {
                    EXPECT_EQ(list->GetColumnWidth(column), c.stored) << "column " << column;
                }
            }
        }
    }
}

// Widths stored under a locale of shorter dates filled the list as it was: the room the
// wider dates of this one take comes out of Customer, so that every column stays within
// the list, but never more than the dates took nor below the heading. A Customer column
// that runs past the edge with no date widened is the user's choice and stays.
TEST_F(InvoiceListTest, WiderDatesTakeTheirRoomFromTheStoredCustomerWidth) {
    UserLocale german("de_DE.UTF-8");
    // Figures that fit the stored widths: only the dates need more room.
    Fill({Invoice("1", "Ada Quill", "2026-12-28", "2026-12-28", 147, 13.36)});
    const int dates = list->DateColumnLeastWidth();
    const int client = list->GetClientSize().GetWidth();
    const int heading = list->GetTextExtent("Customer").GetWidth() + 10;
    const int shorter = dates - 25;  // the dates' width under a shorter form
    ASSERT_GT(shorter, 20);
    // Src 30, No. 50, Balance 65, Total (ex.GST) 85, GST 65, Total 85 as stored.
    const int fixedSum = 380;
    struct Case {
        const char* name;
        int date;       // stored width of both date columns
        int balance;    // stored width of Balance
        int customer;   // stored
        int expected;   // 0: the list's room, every column ending 10 short of its edge
    };
    const Case cases[] = {
        {"Customer filled the list", shorter, 65, client - 10 - fixedSum - 2 * shorter, 0},
        {"Customer left room for the dates", shorter, 65, 100, 100},
        {"Customer past the edge, no date widened", dates + 10, 65, client, client},
        {"more widened than Customer can give", shorter, client, 100, heading},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int stored[InvoiceListCtrl::numColumns] = {30, c.date, 50, c.customer, c.date, c.balance, 85, 65, 85};
        std::copy(std::begin(stored), std::end(stored), list->colWidths);
        list->SetupColumns();
        EXPECT_EQ(list->GetColumnWidth(1), std::max(c.date, dates));
        EXPECT_EQ(list->GetColumnWidth(4), std::max(c.date, dates));
        int all = 0;
        for (int col = 0; col < InvoiceListCtrl::numColumns; ++col) all += list->GetColumnWidth(col);
        if (c.expected == 0)
            EXPECT_EQ(all, client - 10);
        else
            EXPECT_EQ(list->GetColumnWidth(3), c.expected);
    }
}

TEST_F(InvoiceListTest, HighestNumberAndExistence) {
    Fill({});
    EXPECT_EQ(InvoiceListCtrl::GetHighestInvoiceNumber(0), 0u);
    EXPECT_FALSE(InvoiceListCtrl::InvoiceNumberExists("1"));
    list->SortBy(3);
    EXPECT_TRUE(list->indexMap.empty());

    Fill({Invoice("INV-0012A", "a", "", "", 0, 0), Invoice("12/3", "a", "", "", 0, 0),
          Invoice("999999", "a", "", "", 0, 0), Invoice("4294967296", "a", "", "", 0, 0),
          Invoice("4294967295", "a", "", "", 0, 0), Invoice("INV7", "a", "", "", 0, 0), Invoice("X", "a", "", "", 0, 0)});
    const struct {
        uint32_t limit;
        uint32_t highest;
    } cases[] = {{0, 4294967295u}, {999999, 123}, {124, 123}, {123, 12}, {12, 7}, {7, 0}};
    for (const auto& c : cases) EXPECT_EQ(InvoiceListCtrl::GetHighestInvoiceNumber(c.limit), c.highest) << c.limit;

    EXPECT_TRUE(InvoiceListCtrl::InvoiceNumberExists("inv7"));
    EXPECT_FALSE(InvoiceListCtrl::InvoiceNumberExists("inv7 "));
    EXPECT_FALSE(InvoiceListCtrl::InvoiceNumberExists("INV07"));
}

}  // namespace
