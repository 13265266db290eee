#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainFrame.h"
#include "tests/support/LogCapture.h"
#include "Common/ComLog.h"
#include "tests/support/GuiWait.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UserLocale.h"
#include "tests/support/WindowManager.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/display.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/menu.h>
#include <wx/stdpaths.h>
#include <wx/stockitem.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <vector>

namespace {

wxString SettingsPath() {
    return wxFileConfig::GetLocalFileName(wxTheApp->GetAppName(), wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
}

// Each test starts from no settings and no installation file, and destroys its windows.
class MainFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No message box may wait for a click in a test run.
        quiet = std::make_unique<LogCapture>();
        if (wxFileExists(SettingsPath())) wxRemoveFile(SettingsPath());
        ::unsetenv("MARROWBILL_INSTALL_CONF");
    }
    void TearDown() override {
        for (MainFrame* f : frames) f->Destroy();
        Idle();
        ::unsetenv("MARROWBILL_INSTALL_CONF");
        for (const wxString& text : quiet->All()) std::cerr << "logged: " << text << "\n";
        quiet.reset();
    }
    MainFrame* Open() {
        frames.push_back(new MainFrame);
        frames.back()->Show();
        return frames.back();
    }
    // Closes as the user does; the window is gone afterwards.
    void CloseWindow(MainFrame* frame) {
        ASSERT_TRUE(frame->Close());
        frames.erase(std::remove(frames.begin(), frames.end(), frame), frames.end());
        Idle();
    }
    static void Idle() {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }

    std::vector<MainFrame*> frames;
    std::unique_ptr<LogCapture> quiet;
};

// The settings file as the tests write it before a start; its folder may not exist yet.
std::unique_ptr<wxFileConfig> Settings() {
    EnsurePrivateFolder(wxFileName(SettingsPath()).GetPath());
    return std::make_unique<wxFileConfig>(wxTheApp->GetAppName(), wxTheApp->GetVendorName(), "", "",
                                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
}

// The Customer column's width when it takes the rest of the list: the client width
// less the other columns' stored or default widths, plus 1, less 10.
// What the Customer column gets: the room the other columns, as set, leave.
int CustomerRest(InvoiceListCtrl* list) {
    int others = 0;
    for (int c = 0; c < InvoiceListCtrl::numColumns; ++c) {
        if (c != 3) others += list->GetColumnWidth(c);
    }
    return list->GetClientSize().GetWidth() - others - 10;
}

InvoiceRecord Invoice(const char* number) {
    InvoiceRecord r;
    r.InvoiceNum = number;
    r.CustomerName = "c";
    r.valid = true;
    return r;
}

TEST_F(MainFrameTest, IdentifierRangesAreContiguous) {
    const std::vector<int> menuRange = {ID_FOLDER, ID_CLEAR_RECENT, ID_RESET_INVOICE_DLG,
                                        ID_EDIT_NEW_CUSTOMERS, ID_PREFERENCES, ID_DEAUTHORISE};
    const std::vector<int> buttonRange = {ID_SELECT_COMPANY, ID_EDIT, ID_PRINT, ID_NEW,
                                          ID_DELETE, ID_SYNC, ID_INVOICE_LIST};
    for (size_t i = 0; i < menuRange.size(); ++i) EXPECT_EQ(menuRange[i], ID_FOLDER + static_cast<int>(i));
    for (size_t i = 0; i < buttonRange.size(); ++i) EXPECT_EQ(buttonRange[i], ID_SELECT_COMPANY + static_cast<int>(i));
    EXPECT_EQ(ID_LAST, ID_STATUSBAR + 20);
    EXPECT_EQ(ID_SYSMENU_ABOUT % 16, 0);
    EXPECT_GT(ID_SYSMENU_ABOUT, ID_LAST);
    EXPECT_LE(ID_SYSMENU_ABOUT, ID_LAST + 16);
}

TEST_F(MainFrameTest, ControlsAndLayout) {
    MainFrame* f = Open();
    EXPECT_EQ(f->GetTitle(), "Marrowbill");
    EXPECT_EQ(f->GetName(), "frame");
    ASSERT_NE(f->StatusBar, nullptr);
    EXPECT_EQ(f->StatusBar->GetId(), ID_STATUSBAR);
    EXPECT_EQ(f->GetStatusBar(), f->StatusBar);

    const struct {
        wxButton* button;
        int id;
        const char* label;
    } buttons[] = {
        {f->SelectCompanyButton, ID_SELECT_COMPANY, "Select Company"},
        {f->EditButton, ID_EDIT, "Edit"},
        {f->PrintButton, ID_PRINT, "Print"},
        {f->NewButton, ID_NEW, "New"},
        {f->DeleteButton, ID_DELETE, "Delete"},
        {f->ExitButton, wxID_CANCEL, "EXIT"},
    };
    for (const auto& b : buttons) {
        ASSERT_NE(b.button, nullptr) << b.label;
        EXPECT_EQ(b.button->GetId(), b.id) << b.label;
        EXPECT_EQ(b.button->GetLabel(), b.label);
        EXPECT_EQ(b.button->GetFont().GetWeight(), wxFONTWEIGHT_BOLD) << b.label;
    }
    ASSERT_NE(f->SyncButton, nullptr);
    EXPECT_EQ(f->SyncButton->GetId(), ID_SYNC);
    const wxString sync = f->SyncButton->GetLabel();
    EXPECT_TRUE(sync.EndsWith("    Sync with\n    QuickBooks Online")) << sync;
    {
        // The first line is padded so that it stands centred over the second.
        wxClientDC dc(f);
        dc.SetFont(f->SyncButton->GetFont());
        const int q = dc.GetTextExtent("QuickBooks Online").GetWidth();
        const int s = dc.GetTextExtent("Sync with").GetWidth();
        const int b = dc.GetTextExtent(" ").GetWidth();
        const wxSize line = dc.GetTextExtent("XXQuickBooks OnlineXX");
        ASSERT_GT(b, 0);
        EXPECT_EQ(sync.find("Sync"), static_cast<size_t>(std::max(0, (q - s) / b / 2) + 4));
        EXPECT_GE(f->SyncButton->GetSize().GetWidth(), line.GetWidth());
        EXPECT_GE(f->SyncButton->GetSize().GetHeight(), 3 * line.GetHeight());
        // The indented label keeps the button's own margin on the right.
        EXPECT_GE(f->SyncButton->GetSize().GetWidth(), f->SyncButton->GetBestSize().GetWidth());
    }

    ASSERT_NE(f->InvoiceList, nullptr);
    EXPECT_EQ(f->InvoiceList->GetId(), ID_INVOICE_LIST);
    EXPECT_EQ(f->InvoiceList->GetName(), "listCtrl");
    EXPECT_EQ(f->InvoiceList->GetColumnCount(), InvoiceListCtrl::numColumns);
    EXPECT_EQ(f->CompanyNameLabel->GetLabel(), "Company Name :");
    EXPECT_TRUE(f->CompanyNameText->HasFlag(wxTE_READONLY));
    for (wxWindow* w : std::initializer_list<wxWindow*>{f->CompanyNameLabel, f->CompanyNameText, f->InvoiceList}) {
        EXPECT_EQ(w->GetFont().GetWeight(), wxFONTWEIGHT_NORMAL) << w->GetName();
    }
    // The label is laid out whole, not cut to fit.
    EXPECT_GE(f->CompanyNameLabel->GetSize().GetWidth(), f->CompanyNameLabel->GetTextExtent("Company Name :").GetWidth());

    // The list grows with the window; the button row does not.
    const wxSize listBefore = f->InvoiceList->GetSize();
    const int syncY = f->SyncButton->GetPosition().y;
    f->SetSize(f->GetSize() + wxSize(200, 150));
    f->Layout();
    EXPECT_GT(f->InvoiceList->GetSize().GetWidth(), listBefore.GetWidth());
    EXPECT_GT(f->InvoiceList->GetSize().GetHeight(), listBefore.GetHeight());
    EXPECT_EQ(f->SyncButton->GetPosition().y, syncY);
    EXPECT_GE(f->GetMinSize().GetWidth(), 500);
    EXPECT_GE(f->GetMinSize().GetHeight(), 500);
}

TEST_F(MainFrameTest, Menus) {
    MainFrame* f = Open();
    wxMenuBar* bar = f->GetMenuBar();
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(bar->GetMenuCount(), 3u);
    EXPECT_EQ(bar->GetMenuLabel(0), "&File");
    EXPECT_EQ(bar->GetMenuLabel(1), "&Edit");
    EXPECT_EQ(bar->GetMenuLabel(2), "&Help");

    // Each menu's items in order: identifier (0 for a separator, -1 for the submenu),
    // label and help text.
    struct Item {
        int id;
        const char* label;
        wxString help;
    };
    const std::vector<std::vector<Item>> menus = {
        {{-1, "&Recently Printed Invoices", ""},
         {ID_CLEAR_RECENT, "&Clear Recent History", "Delete list of recent files"},
         {0, "", ""},
         {ID_FOLDER, "Change Database &Storage Folder", "Select the base folder where all data files will be stored."},
         {0, "", ""},
         {ID_CLEAR_LOG, "Clear &Log File", "Clear the Marrowbill log file."},
         {0, "", ""},
         {wxID_EXIT, "E&xit\tAlt+F4", ""}},
        {{ID_RESET_INVOICE_DLG, "&Reset Invoice Dialog Size", "Set Invoice Dialog size and column widths back to defaults."},
         {0, "", ""},
         {ID_EDIT_NEW_CUSTOMERS, "&Edit New Customers", "Edit existing New Customers not yet synced with QB."},
         {0, "", ""},
         {ID_PREFERENCES, "Company &Preferences", "Edit preference settings for the selected Company."},
         {0, "", ""},
         {ID_DEAUTHORISE, "&De-authorise QuickBooks Access", "Cancel Marrowbill Authorisation to access this Company."}},
        {{wxID_HELP, "&View Help\tCtrl+F1", "Open help file"},
         {0, "", ""},
         {ID_LICENCE, "&Licence", "View software licence information"},
         {ID_CHECK_UPDATE, "&Check for Updates...", "Check online for program updates"},
         {0, "", ""},
         {wxID_ABOUT, "&About Marrowbill...", ""}},
    };
    for (size_t m = 0; m < menus.size(); ++m) {
        const wxMenuItemList& items = bar->GetMenu(m)->GetMenuItems();
        ASSERT_EQ(items.size(), menus[m].size()) << "menu " << m;
        size_t i = 0;
        for (const wxMenuItem* item : items) {
            const Item& want = menus[m][i++];
            if (want.id == 0) {
                EXPECT_TRUE(item->IsSeparator());
                continue;
            }
            if (want.id == -1) {
                EXPECT_NE(item->GetSubMenu(), nullptr);
            } else {
                EXPECT_EQ(item->GetId(), want.id) << want.label;
            }
            EXPECT_EQ(item->GetItemLabel(), want.label);
            // Stock items carry the library's own help text.
            if (!wxIsStockID(want.id)) {
                EXPECT_EQ(item->GetHelp(), want.help) << want.label;
            }
        }
    }
}

TEST_F(MainFrameTest, UpdateRules) {
    MainFrame* f = Open();
    InvoiceFile older, fresh;
    older.invoices = {Invoice("P1"), Invoice("P2")};
    fresh.invoices = {Invoice("N1")};
    f->InvoiceList->ClearRows();
    f->InvoiceList->AddInvoices(older, "pre");
    f->FirstQBRow = f->FirstNewRow = 2;
    f->InvoiceList->AddInvoices(fresh, "*");
    f->InvoiceList->SortBy(-1);  // lines: N1, P2, P1

    auto select = [f](long line) {
        for (long i = 0; i < f->InvoiceList->GetItemCount(); ++i) f->InvoiceList->SetItemState(i, 0, wxLIST_STATE_SELECTED);
        if (line >= 0) f->InvoiceList->SetItemState(line, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    };
    const struct {
        bool company;
        long line;
        bool customers;
        int sync, edit, print, del, prefs, newCustomers;
        const char* label;
    } states[] = {
        // No company, nothing selected: only the no-rule controls stay as they are.
        {false, -1, false, 0, 0, 0, 0, 0, 0, "Edit"},
        // A company, no row: the label keeps its last value.
        {true, -1, false, 1, 0, 0, 0, 1, 0, "Edit"},
        {true, 1, false, 1, 1, 1, 0, 1, 0, "View"},  // an older invoice
        {true, -1, false, 1, 0, 0, 0, 1, 0, "View"},
        {true, 0, true, 1, 1, 1, 1, 1, 1, "Edit"},   // a new invoice
        {false, 0, true, 0, 1, 1, 1, 0, 0, "Edit"},
    };
    for (const auto& s : states) {
        f->CompanySelected = s.company;
        f->RefLists.newCustomers.clear();
        if (s.customers) f->RefLists.newCustomers.emplace_back();
        select(s.line);
        EXPECT_EQ(f->ButtonRule(ID_SYNC), s.sync);
        EXPECT_EQ(f->ButtonRule(ID_NEW), s.sync);
        EXPECT_EQ(f->ButtonRule(ID_EDIT), s.edit);
        EXPECT_EQ(f->ButtonRule(ID_PRINT), s.print);
        EXPECT_EQ(f->ButtonRule(ID_DELETE), s.del);
        EXPECT_EQ(f->ButtonRule(ID_SELECT_COMPANY), -1);
        EXPECT_EQ(f->MenuRule(ID_PREFERENCES), s.prefs);
        EXPECT_EQ(f->MenuRule(ID_DEAUTHORISE), s.prefs);
        EXPECT_EQ(f->MenuRule(ID_EDIT_NEW_CUSTOMERS), s.newCustomers);
        EXPECT_EQ(f->MenuRule(ID_FOLDER), -1);
        EXPECT_EQ(f->EditButton->GetLabel(), s.label);
    }
    select(0);
    f->ButtonRule(ID_DELETE);
    EXPECT_EQ(f->SelectedIndex, 2);

    // What the handlers do: a control is enabled only when its rule allows it and its
    // command exists; Exit and the list are always usable.
    f->CompanySelected = true;
    f->UpdateWindowUI(wxUPDATE_UI_RECURSE);
    for (int id = ID_SELECT_COMPANY; id < ID_INVOICE_LIST; ++id) {
        const int rule = f->ButtonRule(id);
        EXPECT_EQ(f->FindWindow(id)->IsEnabled(), rule != 0 && MainFrame::HasCommandHandler(id)) << id;
    }
    EXPECT_TRUE(f->InvoiceList->IsEnabled());
    EXPECT_TRUE(f->ExitButton->IsEnabled());
    for (int id = ID_FOLDER; id <= ID_CHECK_UPDATE; ++id) {
        wxUpdateUIEvent event(id);
        event.SetEventObject(f);
        f->ProcessWindowEvent(event);
        if (event.GetSetEnabled()) f->GetMenuBar()->Enable(id, event.GetEnabled());
        const int rule = f->MenuRule(id);
        EXPECT_EQ(f->GetMenuBar()->IsEnabled(id), rule != 0 && MainFrame::HasCommandHandler(id)) << id;
    }
    EXPECT_TRUE(MainFrame::HasCommandHandler(wxID_EXIT));
    EXPECT_TRUE(MainFrame::HasCommandHandler(wxID_CANCEL));
    EXPECT_FALSE(MainFrame::HasCommandHandler(ID_LAST));
}

TEST_F(MainFrameTest, FirstRunDefaults) {
    LogCapture log;
    MainFrame* f = Open();
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_EQ(f->InvoiceDlgSize, wxSize(-1, -1));
    EXPECT_EQ(InvoiceListCtrl::sortKey, 1);
    EXPECT_FALSE(f->IsMaximized());
    EXPECT_EQ(f->SelectedIndex, -1);
    EXPECT_EQ(f->InvoiceLimit, 999999);
    EXPECT_EQ(f->FileHistory->GetCount(), 0u);
}

TEST_F(MainFrameTest, SettingsRoundTrip) {
    TempDir docs, pdfs;
    MainFrame* f = Open();
    f->DocPath = docs.Path();
    f->InvoiceDlgSize = wxSize(700, 520);
    for (int i = 0; i < 6; ++i) f->InvoiceColWidths[i] = 40 + i;
    f->FileHistory->AddFileToHistory(pdfs.File("Invoice#1.pdf"));
    f->FileHistory->AddFileToHistory(pdfs.File("Invoice#2.pdf"));
    // Sized before the columns are set: the Customer column follows the window's width.
    ASSERT_TRUE(WaitUntilSized(f, wxSize(900, 640)));
    f->InvoiceList->SetColumnWidth(2, 77);
    f->InvoiceList->SetColumnWidth(3, 210);
    f->InvoiceList->SortBy(-4);
    f->CompanySelected = true;
    f->SelectedCompany = "Acme: Pty/Ltd";
    f->LastPath = pdfs.Path();
    f->GSTPref = false;
    f->LogoFile = "logo.png";
    f->FormatFile = "format2.xml";
    f->AddBlock = "Acme\nMain St";
    f->LastNewInvoice = 42;
    f->InvoiceLimit = 5000;
    CloseWindow(f);

    MainFrame* g = Open();
    EXPECT_EQ(g->GetSize(), wxSize(900, 640));
    EXPECT_EQ(g->DocPath, docs.Path());
    EXPECT_EQ(g->InvoiceDlgSize, wxSize(700, 520));
    for (int i = 0; i < 6; ++i) EXPECT_EQ(g->InvoiceColWidths[i], 40 + i);
    ASSERT_EQ(g->FileHistory->GetCount(), 2u);
    EXPECT_EQ(g->FileHistory->GetHistoryFile(0), pdfs.File("Invoice#2.pdf"));
    EXPECT_EQ(g->InvoiceList->GetColumnWidth(2), 77);
    EXPECT_EQ(g->InvoiceList->GetColumnWidth(3), 210);
    EXPECT_EQ(InvoiceListCtrl::sortKey, -4);

    // Company values come back when the company is selected again: the group is named
    // as the company's folder.
    g->CompanySelected = true;
    g->SelectedCompany = "Acme- Pty-Ltd";
    g->CompanyFolder = docs.File("Acme-_Pty-Ltd");
    ASSERT_TRUE(g->LoadCompanyPreferences());
    EXPECT_EQ(g->LastPath, pdfs.Path());
    EXPECT_FALSE(g->GSTPref);
    EXPECT_EQ(g->LogoFile, "logo.png");
    EXPECT_EQ(g->FormatFile, "format2.xml");
    EXPECT_EQ(g->AddBlock, "Acme\nMain St");
    EXPECT_EQ(g->LastNewInvoice, 42);
    EXPECT_EQ(g->InvoiceLimit, 5000);

    // Another company without keys: defaults, the folder as the PDF folder, and the
    // limit of the company before.
    g->SelectedCompany = "Other";
    g->CompanyFolder = docs.File("Other");
    g->LastPath.clear();  // as closing the company leaves it
    ASSERT_TRUE(g->LoadCompanyPreferences());
    EXPECT_EQ(g->LastPath, g->CompanyFolder);
    EXPECT_TRUE(g->GSTPref);
    EXPECT_TRUE(g->LogoFile.empty());
    EXPECT_EQ(g->LastNewInvoice, 0);
    EXPECT_EQ(g->InvoiceLimit, 5000);

    g->CompanySelected = false;
    EXPECT_FALSE(g->LoadCompanyPreferences());
}

TEST_F(MainFrameTest, WindowSettlesCentredAtItsFinalSize) {
    const struct {
        const char* what;
        int width, height;  // stored size, -1: none
        int date;           // stored width of the Date column, 0: none
        bool stored;        // the stored size is kept
    } cases[] = {
        {"first start", -1, -1, 0, false},  // widened so that every column shows
        {"stored size", 900, 700, 0, true},
        {"stored size with a column width", 1000, 640, 140, true},
        {"stored size below the content", 300, 200, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (wxFileExists(SettingsPath())) wxRemoveFile(SettingsPath());
        {
            std::unique_ptr<wxFileConfig> settings = Settings();
            if (c.width > 0) {
                settings->Write("INIT/LAST_X", c.width);
                settings->Write("INIT/LAST_Y", c.height);
            }
            if (c.date > 0) settings->Write("LIST/Col1", c.date);
            settings->Flush();
        }
        MainFrame* f = Open();
        Idle();
        const wxRect window = f->GetRect();
        const wxRect screen = wxDisplay(f).GetClientArea();
        EXPECT_NEAR(window.x + window.width / 2, screen.x + screen.width / 2, 1);
        EXPECT_NEAR(window.y + window.height / 2, screen.y + screen.height / 2, 1);
        // Never smaller than its content as laid out on screen, which is the minimum.
        const wxSize content = f->GetSizer()->ComputeFittingWindowSize(f);
        EXPECT_GE(window.width, content.GetWidth());
        EXPECT_GE(window.height, content.GetHeight());
        EXPECT_GE(f->GetMinSize().GetHeight(), content.GetHeight());
        if (c.stored) {
            EXPECT_EQ(f->GetSize(), wxSize(c.width, c.height));
        } else if (c.width > 0) {
            EXPECT_EQ(f->GetSize(), f->GetMinSize());
        } else {
            EXPECT_GE(f->InvoiceList->GetColumnWidth(3), MainFrame::kFirstCustomerWidth);
            EXPECT_EQ(f->GetSize().GetHeight(), f->GetMinSize().GetHeight());
        }
        if (c.width > 0) {
            EXPECT_GE(f->GetMinSize().GetWidth(), content.GetWidth());
        }

        // The Customer column takes the rest; with none left it fits its heading.
        const int rest = CustomerRest(f->InvoiceList);
        if (rest >= 1) {
            EXPECT_EQ(f->InvoiceList->GetColumnWidth(3), rest);
        } else {
            EXPECT_GT(f->InvoiceList->GetColumnWidth(3), 0);
        }
        if (c.date > 0) {
            EXPECT_EQ(f->InvoiceList->GetColumnWidth(1), c.date);
        }
        CloseWindow(f);
    }
}

TEST_F(MainFrameTest, KeepsTheSizeItWasClosedAt) {
    // The first start widens the window for the columns; each size the user then
    // chooses, smaller than that one too, comes back at the next start and is stored
    // again unchanged, however often the program starts.
    MainFrame* f = Open();
    ASSERT_TRUE(WaitUntilShown(f));
    const wxSize first = f->GetSize();
    const wxSize content = f->GetSizer()->ComputeFittingWindowSize(f);
    ASSERT_LT(content.GetWidth() + 100, first.GetWidth()) << "the content's minimum is well below the first size";
    EXPECT_EQ(f->GetMinSize().GetWidth(), content.GetWidth());
    const wxSize sizes[] = {wxSize(1000, 700), wxSize(content.GetWidth() + 60, 520), first};
    for (const wxSize& wanted : sizes) {
        SCOPED_TRACE(wxString::Format("%d x %d", wanted.x, wanted.y).utf8_string());
        ASSERT_TRUE(WaitUntilSized(f, wanted));
        CloseWindow(f);
        for (int start = 0; start < 3; ++start) {
            f = Open();
            ASSERT_TRUE(WaitUntilShown(f));
            EXPECT_EQ(f->GetSize(), wanted) << "start " << start;
            // A minimum that followed the size would keep the window from shrinking.
            EXPECT_EQ(f->GetMinSize().GetWidth(), content.GetWidth()) << "start " << start;
            CloseWindow(f);
            std::unique_ptr<wxFileConfig> settings = Settings();
            EXPECT_EQ(settings->ReadLong("INIT/LAST_X", 0), wanted.GetWidth());
            EXPECT_EQ(settings->ReadLong("INIT/LAST_Y", 0), wanted.GetHeight());
        }
        f = Open();
        ASSERT_TRUE(WaitUntilShown(f));
    }
}

// A window manager maps a window at the size it has when it is shown, adds its frame
// around it and answers sizes set meanwhile with configures of its own. Every restart
// opens at the stored size (the manager's frame around it) and stores it back
// unchanged; a first start opens wide enough for every column and stores the size it
// opened at, which the next start shows again.
TEST_F(MainFrameTest, KeepsItsSizeUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    const auto stored = [] {
        std::unique_ptr<wxFileConfig> settings = Settings();
        return wxSize(settings->ReadLong("INIT/LAST_X", 0), settings->ReadLong("INIT/LAST_Y", 0));
    };
    for (const wxSize wanted : {wxSize(1000, 650), wxSize(1200, 700)}) {
        SCOPED_TRACE(wxString::Format("%d x %d", wanted.x, wanted.y).utf8_string());
        {
            std::unique_ptr<wxFileConfig> settings = Settings();
            settings->Write("INIT/LAST_X", wanted.x);
            settings->Write("INIT/LAST_Y", wanted.y);
            settings->Flush();
        }
        for (int start = 0; start < 5; ++start) {
            MainFrame* f = Open();
            ASSERT_TRUE(WaitUntilMapped(f));
            const wxSize size = f->GetSize();
            // The first window of a process learns the frame a manager draws (a title
            // bar and thin borders) only once it is mapped, and has it around the size.
            EXPECT_TRUE(size.x >= wanted.x && size.y >= wanted.y && size.x < wanted.x + 40 && size.y < wanted.y + 60)
                << "start " << start << ": " << size.x << " x " << size.y;
            CloseWindow(f);
            EXPECT_EQ(stored(), wanted) << "start " << start;
        }
    }

    // A first start: every column shows, the Customer column with room for names.
    if (wxFileExists(SettingsPath())) wxRemoveFile(SettingsPath());
    MainFrame* f = Open();
    ASSERT_TRUE(WaitUntilMapped(f));
    InvoiceListCtrl* list = f->InvoiceList;
    int columns = 0;
    for (int c = 0; c < InvoiceListCtrl::numColumns; ++c) columns += list->GetColumnWidth(c);
    EXPECT_LE(columns, list->GetClientSize().GetWidth());
    EXPECT_GE(list->GetColumnWidth(3), MainFrame::kFirstCustomerWidth);
    SaveSnapshot(f, "main-window-first-start-wm");
    const wxSize opened = f->GetClientSize();
    CloseWindow(f);
    const wxSize firstStored = stored();
    f = Open();
    ASSERT_TRUE(WaitUntilMapped(f));
    EXPECT_EQ(f->GetClientSize(), opened) << "the next start shows the same window";
    CloseWindow(f);
    EXPECT_EQ(stored(), firstStored);
}

// Column widths stored by a start under a locale of shorter dates; the next start is
// under de_DE, whose dates widen their columns. Every column still shows within the
// list: on the screen each row's Total stands whole, right-aligned short of the list's
// edge.
TEST_F(MainFrameTest, ColumnsStoredUnderAnotherLocaleFitUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    const auto open = [this] {
        MainFrame* f = Open();
        InvoiceFile file;
        for (const char* number : {"1041", "1042", "1043"}) {
            InvoiceRecord r = Invoice(number);
            r.CustomerName = "Ridgeway Cafe";
            r.InvoiceDate = r.DueDate = wxDateTime(28, wxDateTime::Dec, 2026);
            r.TotalAmount = 1470;
            r.GST = 133.64;
            file.invoices.push_back(r);
        }
        f->InvoiceList->AddInvoices(file, "*");
        return f;
    };
    int storedDate = 0;
    {
        UserLocale english("en_AU.UTF-8");
        MainFrame* f = open();
        ASSERT_TRUE(WaitUntilMapped(f));
        CloseWindow(f);
        storedDate = static_cast<int>(Settings()->ReadLong("LIST/Col1", 0));
    }
    UserLocale german("de_DE.UTF-8");
    MainFrame* f = open();
    ASSERT_TRUE(WaitUntilMapped(f));
    InvoiceListCtrl* list = f->InvoiceList;
    ASSERT_GT(list->GetColumnWidth(1), storedDate) << "the German dates need more room than the stored width";

    // No focus frame around a line: only the text may mark the cells on the screen.
    f->ExitButton->SetFocus();
    wxWindow* lines = nullptr;  // the list's own window of lines, below its heading
    for (wxWindow* child : list->GetChildren())
        if (!lines || child->GetPosition().y > lines->GetPosition().y) lines = child;
    ASSERT_TRUE(lines);
    ASSERT_TRUE(WaitUntilDrawn(lines));
    SaveSnapshot(f, "main-window-stored-under-another-locale");
    const wxSize visible = lines->GetClientSize();
    int totalLeft = 0;
    for (int c = 0; c < InvoiceListCtrl::numColumns - 1; ++c) totalLeft += list->GetColumnWidth(c);
    const int totalRight = totalLeft + list->GetColumnWidth(InvoiceListCtrl::numColumns - 1);
    EXPECT_LE(totalRight, visible.x) << "the Total column runs past the list's edge";

    const wxImage screen = ScreenPixels(wxRect(lines->ClientToScreen(wxPoint(0, 0)), visible));
    ASSERT_TRUE(screen.IsOk());
    const wxString total = InvoiceListCtrl::rows[0][InvoiceListCtrl::numColumns - 1];
    const int textWidth = list->GetTextExtent(total).GetWidth();
    for (long line = 0; line < list->GetItemCount(); ++line) {
        SCOPED_TRACE(::testing::Message() << "line " << line);
        wxRect bounds;
        ASSERT_TRUE(list->GetItemRect(line, bounds));
        // Dark pixels right of the Total column's left edge in the line's middle rows.
        int first = -1, last = -1;
        // The line's place is given in the list's coordinates, its heading above it.
        const int top = std::max(0, bounds.y - lines->GetPosition().y + bounds.height / 4);
        const int bottom = std::min(visible.y, top + bounds.height / 2);
        for (int y = top; y < bottom; ++y) {
            for (int x = totalLeft; x < visible.x; ++x) {
                const int light = screen.GetRed(x, y) + screen.GetGreen(x, y) + screen.GetBlue(x, y);
                if (light >= 3 * 128) continue;
                if (first < 0 || x < first) first = x;
                last = std::max(last, x);
            }
        }
        ASSERT_GE(first, 0) << "no text in the Total column on the screen";
        EXPECT_NEAR(last - first + 1, textWidth, 3) << "the Total \"" << total << "\" is cut";
        EXPECT_LT(last, visible.x - 2) << "the Total ends at the list's edge";
    }
    CloseWindow(f);
}

// Ten-digit amounts listed once the window is up, as a company's invoices come in,
// widen the columns that cut them, with no stored widths and with the widths a close
// stores: on the screen each figure shows whole, and the columns stay within the list.
TEST_F(MainFrameTest, ListedFiguresWidenTheirColumnsUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    const struct {
        const char* what;
        std::vector<int> stored;  // "LIST/Col%i"; empty: none
    } cases[] = {{"no stored widths", {}}, {"the default widths stored", {30, 72, 50, 300, 72, 65, 85, 65, 85}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (wxFileExists(SettingsPath())) wxRemoveFile(SettingsPath());
        if (!c.stored.empty()) {
            std::unique_ptr<wxFileConfig> settings = Settings();
            for (size_t col = 0; col < c.stored.size(); ++col)
                settings->Write(wxString::Format("LIST/Col%i", static_cast<int>(col)), c.stored[col]);
            settings->Flush();
        }
        MainFrame* f = Open();
        ASSERT_TRUE(WaitUntilMapped(f));
        InvoiceRecord large = Invoice("1006");
        large.CustomerName = "Ridgeway Cafe";
        large.TotalAmount = 9999999999.99;
        large.GST = 909090909.09;
        large.TotalExGST = large.TotalAmount - large.GST;
        InvoiceRecord small = Invoice("1007");
        small.TotalAmount = 110;
        small.GST = 10;
        f->NewInvoices.invoices = {large, small};
        f->DisplayInvoiceList(true);
        f->ExitButton->SetFocus();
        InvoiceListCtrl* list = f->InvoiceList;
        wxWindow* lines = nullptr;  // the list's own window of lines, below its heading
        for (wxWindow* child : list->GetChildren())
            if (!lines || child->GetPosition().y > lines->GetPosition().y) lines = child;
        ASSERT_TRUE(lines);
        ASSERT_TRUE(WaitUntilDrawn(lines));
        SaveSnapshot(f, wxString("main-window-ten-digit-amounts-") + (c.stored.empty() ? "default" : "stored"));
        const wxSize visible = lines->GetClientSize();
        std::vector<int> left(InvoiceListCtrl::numColumns + 1, 0);
        for (int col = 0; col < InvoiceListCtrl::numColumns; ++col) left[col + 1] = left[col] + list->GetColumnWidth(col);
        EXPECT_LE(left.back(), visible.x) << "the Total column runs past the list's edge";

        wxRect bounds;
        ASSERT_TRUE(list->GetItemRect(0, bounds));
        ASSERT_EQ("1006", list->GetItemText(0, 2));
        const int top = std::max(0, bounds.y - lines->GetPosition().y + bounds.height / 4);
        const int bottom = std::min(visible.y, top + bounds.height / 2);
        const std::vector<int> figures = {5, 6, 7, 8};
        // Each figure column's dark pixels, first and last, in the line's middle rows.
        std::vector<std::pair<int, int>> ink;
        const auto look = [&] {
            const wxImage screen = ScreenPixels(wxRect(lines->ClientToScreen(wxPoint(0, 0)), visible));
            ink.assign(figures.size(), {-1, -1});
            if (!screen.IsOk()) return false;
            for (size_t k = 0; k < figures.size(); ++k) {
                const int col = figures[k];
                for (int y = top; y < bottom; ++y) {
                    for (int x = left[col]; x < std::min(left[col + 1], visible.x); ++x) {
                        if (screen.GetRed(x, y) + screen.GetGreen(x, y) + screen.GetBlue(x, y) >= 3 * 128) continue;
                        if (ink[k].first < 0 || x < ink[k].first) ink[k].first = x;
                        ink[k].second = std::max(ink[k].second, x);
                    }
                }
            }
            return std::all_of(ink.begin(), ink.end(), [](const std::pair<int, int>& i) { return i.first >= 0; });
        };
        // Until the screen shows the line: a window just mapped may still be drawn anew.
        EXPECT_TRUE(WaitForGui([&] { return look(); }, "the figures of line 1006 on the screen"));
        for (size_t k = 0; k < figures.size(); ++k) {
            const int col = figures[k];
            const wxString text = list->GetItemText(0, col);
            SCOPED_TRACE(text.utf8_string());
            ASSERT_GE(ink[k].first, 0) << "no text in column " << col << " on the screen";
            EXPECT_NEAR(ink[k].second - ink[k].first + 1, list->GetTextExtent(text).GetWidth(), 3)
                << "column " << col << " (" << list->GetColumnWidth(col) << " wide) cuts it";
        }
        CloseWindow(f);
    }
}

TEST_F(MainFrameTest, CustomerColumnTakesTheRoomOfAWiderWindow) {
    // The size a maximised window takes; without a window manager the window is set to
    // it directly, which reaches the list as the same size change.
    const struct {
        const char* what;
        int customer;  // stored width of the Customer column, 0: none
    } cases[] = {{"Customer takes the rest", 0}, {"a stored Customer width, kept at opening", 150}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (wxFileExists(SettingsPath())) wxRemoveFile(SettingsPath());
        {
            std::unique_ptr<wxFileConfig> settings = Settings();
            settings->Write("INIT/LAST_X", 900);
            settings->Write("INIT/LAST_Y", 600);
            if (c.customer > 0) settings->Write("LIST/Col3", c.customer);
            settings->Flush();
        }
        MainFrame* f = Open();
        InvoiceFile file;
        for (const char* number : {"1041", "1042", "1043"}) file.invoices.push_back(Invoice(number));
        f->InvoiceList->AddInvoices(file, "*");
        ASSERT_TRUE(WaitUntilShown(f));
        InvoiceListCtrl* list = f->InvoiceList;
        SaveSnapshot(f, wxString("main-window-normal-") + (c.customer ? "stored" : "rest"));
        std::vector<int> widths;
        for (int col = 0; col < InvoiceListCtrl::numColumns; ++col) widths.push_back(list->GetColumnWidth(col));
        if (c.customer > 0) {
            EXPECT_EQ(widths[3], c.customer);
        } else {
            EXPECT_EQ(widths[3], CustomerRest(list));
        }
        const int normalList = list->GetClientSize().GetWidth();

        // A window manager may pass the window through its smallest size on the way.
        ASSERT_TRUE(WaitUntilSized(f, f->GetMinSize()));
        EXPECT_GT(list->GetColumnWidth(3), list->GetTextExtent("Customer").GetWidth()) << "the heading stays whole";
        f->Maximize(true);
        const wxRect area = wxDisplay(f).GetClientArea();
        f->Move(area.GetPosition());
        ASSERT_TRUE(WaitUntilSized(f, area.GetSize()));
        ASSERT_GT(list->GetClientSize().GetWidth() - normalList, 300);
        for (int col = 0; col < InvoiceListCtrl::numColumns; ++col) {
            if (col != 3) {
                EXPECT_EQ(list->GetColumnWidth(col), widths[col]) << "column " << col;
            }
        }
        EXPECT_EQ(list->GetColumnWidth(3), CustomerRest(list)) << "no blank room";
        SaveSnapshot(f, wxString("main-window-maximised-") + (c.customer ? "stored" : "rest"));

        f->Maximize(false);
        ASSERT_TRUE(WaitUntilSized(f, wxSize(900, 600)));
        for (int col = 0; col < InvoiceListCtrl::numColumns; ++col) {
            if (col != 3) {
                EXPECT_EQ(list->GetColumnWidth(col), widths[col]) << "back at the normal size, column " << col;
            }
        }
        EXPECT_EQ(list->GetColumnWidth(3), CustomerRest(list)) << "back at the normal size";
        CloseWindow(f);
    }
}

TEST_F(MainFrameTest, StartingMaximisedKeepsTheNormalSize) {
    {
        std::unique_ptr<wxFileConfig> settings = Settings();
        settings->Write("INIT/LAST_X", 900);
        settings->Write("INIT/LAST_Y", 700);
        settings->Write("INIT/MAX", true);
        settings->Flush();
    }
    // What a window manager keeps as the size to return to is the window as it was
    // when it was maximised: on screen, at the stored size, no smaller than its content.
    struct Probe : MainFrame {
        void Maximize(bool maximise) override {
            if (maximise) {
                calls++;
                shown = IsShownOnScreen();
                size = GetSize();
                least = GetMinSize();
                content = GetSizer()->ComputeFittingWindowSize(this);
            }
            MainFrame::Maximize(maximise);
        }
        int calls = 0;
        bool shown = false;
        wxSize size, least, content;
    };
    Probe* f = new Probe;
    frames.push_back(f);
    f->Show();
    Idle();
    ASSERT_EQ(f->calls, 1);
    EXPECT_TRUE(f->shown);
    EXPECT_EQ(f->size, wxSize(900, 700));
    EXPECT_GE(f->least.GetWidth(), f->content.GetWidth());
    EXPECT_GE(f->least.GetHeight(), f->content.GetHeight());
    f->Maximize(false);
    Idle();
    EXPECT_FALSE(f->IsMaximized());
    EXPECT_EQ(f->GetSize(), wxSize(900, 700));
    CloseWindow(f);
    std::unique_ptr<wxFileConfig> settings = Settings();
    EXPECT_EQ(settings->ReadLong("INIT/LAST_X", 0), 900);
    EXPECT_EQ(settings->ReadLong("INIT/LAST_Y", 0), 700);
    EXPECT_FALSE(settings->ReadBool("INIT/MAX", true));
}

TEST_F(MainFrameTest, InvoiceLimitIsUnsigned32) {
    MainFrame* f = Open();
    f->CompanySelected = true;
    f->SelectedCompany = "Acme";
    f->InvoiceLimit = 3000000000u;
    CloseWindow(f);

    MainFrame* g = Open();
    g->CompanySelected = true;
    g->SelectedCompany = "Acme";
    ASSERT_TRUE(g->LoadCompanyPreferences());
    EXPECT_EQ(g->InvoiceLimit, 3000000000u);

    // Text that is no unsigned 32-bit number counts as absent: the limit stays.
    const struct {
        const char* text;
        uint32_t limit;
    } cases[] = {
        {"4294967295", 4294967295u}, {"0", 0u},   {"4294967296", 77u}, {"-1", 77u},
        {"12ab", 77u},               {"", 77u},   {" 5000 ", 5000u},
    };
    for (const auto& c : cases) {
        {
            std::unique_ptr<wxFileConfig> settings = Settings();
            settings->Write("Acme/InvoiceLimit", wxString(c.text));
            settings->Flush();
        }
        g->InvoiceLimit = 77;
        ASSERT_TRUE(g->LoadCompanyPreferences());
        EXPECT_EQ(g->InvoiceLimit, c.limit) << c.text;
    }
}

TEST_F(MainFrameTest, UnwritableSettingsAreReported) {
    MainFrame* f = Open();
    f->CompanySelected = true;
    f->SelectedCompany = "Acme";
    const wxString logPath = ComLog().logPath;
    const size_t logBefore = ReadBytes(logPath).size();
    // A folder in the settings file's place: every write of the file fails.
    wxFileName::Mkdir(SettingsPath(), 0700, wxPATH_MKDIR_FULL);
    LogCapture log;
    f->SavePreferences();
    const std::string lines = ReadBytes(logPath).substr(logBefore);
    EXPECT_NE(lines.find("Unable to save preferences. (E1)"), std::string::npos) << lines;
    // The company keys are not attempted after the main window's keys failed.
    EXPECT_EQ(lines.find("Saved company preferences."), std::string::npos) << lines;

    f->SaveCompanyPreferences();
    const std::string after = ReadBytes(logPath).substr(logBefore);
    EXPECT_NE(after.find("Notify Message: Unable to save company preferences. (E1)"), std::string::npos) << after;
    EXPECT_EQ(after.find("Saved company preferences."), std::string::npos) << after;

    CloseWindow(f);
    wxFileName::Rmdir(SettingsPath(), wxPATH_RMDIR_RECURSIVE);
}

TEST_F(MainFrameTest, LostStorageFolderFallsBack) {
    wxString lost;
    {
        TempDir gone;
        lost = gone.Path();
        // The settings file's folder, which the first frame of a run would make.
        wxFileName::Mkdir(wxPathOnly(SettingsPath()), 0700, wxPATH_MKDIR_FULL);
        wxFileConfig settings(wxTheApp->GetAppName(), wxTheApp->GetVendorName(), "", "",
                              wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
        settings.Write("INIT/DocPath", lost);
        settings.Flush();
    }
    LogCapture log;
    MainFrame* f = Open();
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Preferences Output Folder does not exist: " + lost +
                                                  "/Using default document folder instead."});
    EXPECT_EQ(f->DocPath, wxStandardPaths::Get().GetAppDocumentsDir());
    // The folder may only be unmounted: the stand-in is not written over it at close.
    f->SavePreferences();
    wxFileConfig settings(wxTheApp->GetAppName(), wxTheApp->GetVendorName(), "", "",
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
    EXPECT_EQ(settings.Read("INIT/DocPath"), lost);
    EXPECT_NE(settings.Read("Invoice/XSize", ""), "") << "the other keys are still saved";
}

TEST_F(MainFrameTest, NoCompanyNoCompanyKeys) {
    MainFrame* f = Open();
    f->SelectedCompany = "Acme";  // named but not selected
    CloseWindow(f);
    wxFileConfig settings(wxTheApp->GetAppName(), wxTheApp->GetVendorName(), "", "",
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
    EXPECT_FALSE(settings.HasGroup("Acme"));
    EXPECT_TRUE(settings.HasEntry("INIT/LAST_X"));
    EXPECT_TRUE(settings.HasEntry("LIST/SortCol"));
    bool maximised = true;
    EXPECT_TRUE(settings.Read("INIT/MAX", &maximised));
    EXPECT_FALSE(maximised);
}

TEST_F(MainFrameTest, ExitClosesThroughTheCloseHandler) {
    MainFrame* f = Open();
    ASSERT_TRUE(WaitUntilSized(f, wxSize(777, 555)));
    wxCommandEvent exit(wxEVT_MENU, wxID_EXIT);
    f->ProcessWindowEvent(exit);
    frames.clear();  // destroyed by the close
    Idle();
    wxFileConfig settings(wxTheApp->GetAppName(), wxTheApp->GetVendorName(), "", "",
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
    EXPECT_EQ(settings.ReadLong("INIT/LAST_X", 0), 777);
}

TEST(Credentials, DecodedAsUtf8) {
    const struct {
        const char* text;
        wxString decoded;
    } cases[] = {
        {"QUJDLTEyMw", "ABC-123"},
        {"w6lsYW4", wxString::FromUTF8("\xc3\xa9lan")},  // UTF-8, not the locale's multibyte
        {"", ""},
        {"_w", ""},  // 0xff: not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(DecodeCredential(c.text), c.decoded) << c.text;
    EXPECT_EQ(AsciiAddress(wxString::FromUTF8("https://ex\xc3\xa4mple.test/a")), "https://ex_mple.test/a");
}

TEST_F(MainFrameTest, InstallationValuesStayOutOfTheSettings) {
    TempDir dir;
    // "client-id-7", "s3cret-value" and a redirect page with a non-ASCII character.
    WriteBytes(dir.File("install.conf"), "ClientId=Y2xpZW50LWlkLTc\nClientSecret=czNjcmV0LXZhbHVl\n"
                                         "RedirectUri=http://127.0.0.1:9/auth\xc3\xb6.html\n");
    ::setenv("MARROWBILL_INSTALL_CONF", dir.File("install.conf").utf8_str(), 1);
    MainFrame* f = Open();
    EXPECT_EQ(f->ClientId, "client-id-7");
    EXPECT_EQ(f->ClientSecret, "s3cret-value");
    EXPECT_EQ(f->QBClient.redirectUri, "http://127.0.0.1:9/auth_.html");
    EXPECT_EQ(f->UserDataFolder, f->QBClient.userDataDir);
    CloseWindow(f);
    const std::string settings = ReadBytes(SettingsPath());
    EXPECT_FALSE(settings.empty());
    EXPECT_EQ(settings.find("s3cret"), std::string::npos);
    EXPECT_EQ(settings.find("czNjcmV0"), std::string::npos);
}

}  // namespace
