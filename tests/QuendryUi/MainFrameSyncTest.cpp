// Synchronisation through the main window against the in-process stand-in: the stage
// machine after each run, the progress dialog of real worker runs, a failed start, a
// close during a run, and the download offered by company selection.
#include "tests/support/DialogDriver.h"

#include "Common/ComLog.h"
#include "Common/EasyCurl.h"
#include "Common/Prompts.h"
#include "Common/wxJSONFile.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/QBOAuth2.h"
#include "Quendry/CompanyChecks.h"
#include "Common/ui/ModDelSelectDlg.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/ui/CustomerDialog.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainFrame.h"
#include "tests/support/DemoCompanyFolder.h"
#include "tests/support/FastPasswordCheck.h"
#include "tests/support/GuiWait.h"
#include "tests/support/InstallConf.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/SampleInvoice.h"
#include "tests/support/ScreenPixels.h"
#include "tests/support/Snapshot.h"
#include "tests/support/StandinOptions.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WindowManager.h"

#include <gtest/gtest.h>
#include <wx/evtloop.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/progdlg.h>
#include <wx/stattext.h>
#include <wx/timer.h>
#include <wx/uiaction.h>
#include <wx/weakref.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace {

using standin::Endpoint;
using standin::Fault;

// The program's own loop runs the command: the progress dialog belongs to the loop it
// was made in.
bool RunUntil(const std::function<void()>& start, const std::function<bool()>& done) {
    return RunLoopUntil(start, done);
}

bool PumpUntil(const std::function<bool()>& done) {
    return RunUntil([] {}, done);
}

// The value beside the progress dialog's "Elapsed time:" label; empty without one.
wxString ElapsedTime(wxWindow* dialog) {
    for (wxWindowList::compatibility_iterator node = dialog->GetChildren().GetFirst(); node; node = node->GetNext()) {
        const auto* label = dynamic_cast<const wxStaticText*>(node->GetData());
        if (!label || label->GetLabel() != "Elapsed time:" || !node->GetNext()) continue;
        if (const auto* value = dynamic_cast<const wxStaticText*>(node->GetNext()->GetData())) return value->GetLabel();
    }
    return wxString();
}

// The progress dialog's "Estimated time:" and "Remaining time:" rows that are shown.
int TimeEstimatesShown(wxWindow* dialog) {
    int shown = 0;
    for (wxWindowList::compatibility_iterator node = dialog->GetChildren().GetFirst(); node; node = node->GetNext()) {
        const auto* label = dynamic_cast<const wxStaticText*>(node->GetData());
        if (label && (label->GetLabel() == "Estimated time:" || label->GetLabel() == "Remaining time:") &&
            label->IsShown())
            ++shown;
    }
    return shown;
}

// A picture of what the screen shows of a window, for a person to look at as
// SaveSnapshot's: its wait for the window's own paint never ends for the progress
// dialog once that has been resized during the run.
void SaveScreenSnapshot(wxWindow* window, const wxString& name) {
    wxString folder;
    if (!wxGetEnv("MB_SNAPSHOT_DIR", &folder) || folder.empty()) return;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    guiwait::SyncDisplay();
    ScreenPixels(window->GetScreenRect()).SaveFile(wxFileName(folder, name + ".png").GetFullPath(), wxBITMAP_TYPE_PNG);
}

// The bottom on the screen of the lowest time row shown ("Elapsed time:" and those
// below it).
int LastTimeRowBottom(wxWindow* dialog) {
    int bottom = 0;
    for (wxWindow* child : dialog->GetChildren()) {
        const auto* label = dynamic_cast<const wxStaticText*>(child);
        if (label && label->IsShown() && label->GetLabel().EndsWith(" time:"))
            bottom = std::max(bottom, label->GetScreenRect().GetBottom());
    }
    return bottom;
}

// What a modal loop does to the window behind it: pending events and idle time.
void PumpLikeAModalLoop() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

class SyncTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new standin::Server;
        ASSERT_TRUE(server->Start());
        conf = new ScopedInstallConf(ServiceConf(server->DiscoveryUrl(), server->BaseUrl() + "/v3/company/") +
                                     "ClientId=c3RhbmRpbi1jbGllbnQ\nClientSecret=c3RhbmRpbi1zZWNyZXQ\nRedirectUri=" +
                                     server->RedirectUri() + "\n");
    }
    static void TearDownTestSuite() {
        delete conf;
        conf = nullptr;
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        log = std::make_unique<LogCapture>();
        server->Reset();
        const wxString settings =
            wxFileConfig::GetLocalFileName(wxTheApp->GetAppName(), wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
        if (wxFileExists(settings)) wxRemoveFile(settings);
        savedPrompts = GetPrompts();
        Prompts& p = GetPrompts();
        p.selectCompany = [](const wxString&, const wxString&, const wxArrayString& choices) {
            return choices.Index(kDemoCompanyName);
        };
        p.okCancel = [](const wxString&, const wxString&) { return true; };
        p.openBrowser = [](const wxString&) { return true; };
        p.wait = [](int) {};
        p.enterAuthCode = [](const wxString&, wxString& id, wxString& code) {
            id = server->GetOptions().realm;
            code = wxString::FromUTF8(server->IssueCode(server->RedirectUri()));
            return true;
        };
        InvoiceListCtrl::rows.clear();
        InvoiceListCtrl::rowValid.clear();
        frame = new MainFrame;
        frame->DocPath = docs.Path();
        frame->Show();
        // The demo company stored with tokens the stand-in never issued: connecting
        // authorises it afresh.
        ASSERT_NO_FATAL_FAILURE(StoreEntry(frame->ClientId, true, kDemoCompanyName, server->GetOptions().realm));
        logStart = ReadBytes(ComLog().logPath).size();
    }
    void TearDown() override {
        if (frame) frame->Destroy();
        frame = nullptr;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        GetPrompts() = savedPrompts;
        const wxString access = AccessFile().FilePath();
        if (wxFileExists(access)) wxRemoveFile(access);
        wxFileName::SetCwd("/tmp");
        log.reset();
    }

    // A company's entry in the stored authorisations, under the password "pw", with tokens
    // the stand-in never issued: added to the access file of clientId, or written in a new
    // one. The window then reads the file afresh.
    void StoreEntry(const wxString& clientId, bool newFile, const wxString& company, const wxString& realm) {
        AccessFile access;
        if (newFile) access.CreateWithPassword("pw");
        ASSERT_TRUE(access.Load(clientId));
        ASSERT_TRUE(access.CheckPassword("pw"));
        wxString name = company;
        ASSERT_TRUE(access.SaveCompany(name, realm, "access", "refresh", wxDateTime::Now() + wxDateSpan::Days(90)));
        frame->Access.Clear();
    }
    wxString Folder() const { return CompanyFolderPath(docs.Path(), kDemoCompanyName); }
    void Select() {
        wxCommandEvent click(wxEVT_BUTTON, ID_SELECT_COMPANY);
        frame->ProcessWindowEvent(click);
    }
    // A customer made offline, saved with the company's new customers.
    void AddNewCustomer(const char* name, const char* line1) {
        CustomerRecord customer;
        customer.Id = "new";
        customer.DisplayName = name;
        customer.Line1 = line1;
        frame->RefLists.newCustomers.push_back(customer);
        ASSERT_TRUE(frame->RefLists.SaveNewCustomers());
    }

    void OpenDemoCompany() {
        WriteDemoCompanyFolder(Folder());
        Select();
        ASSERT_TRUE(frame->CompanySelected);
    }
    // The connection a Sync would ask the password for, made beforehand.
    void Connect() {
        ASSERT_TRUE(frame->Access.Load(frame->ClientId));
        ASSERT_TRUE(frame->Access.CheckPassword("pw"));
        frame->QBClient.companyName = frame->SelectedCompany;
        wxLogNull quiet;
        ASSERT_TRUE(frame->QBClient.Connect(&frame->Access, frame->ClientId, frame->ClientSecret));
    }
    void Sync() {
        wxCommandEvent click(wxEVT_BUTTON, ID_SYNC);
        frame->ProcessWindowEvent(click);
    }
    // The demo company connected, with the new invoice S-1, whose post the service
    // carries out and then holds the reply of: held is set once it holds, and the reply
    // goes out once release is (or after 15 s); the stall cut-off lies beyond that.
    void HoldTheInvoiceReply(std::atomic<bool>& held, std::atomic<bool>& release) {
        OpenDemoCompany();
        frame->NewInvoices.invoices = {SampleInvoice("S-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
        ASSERT_TRUE(frame->SaveNewInvoices());
        Connect();
        server->AddFault(Fault::DelayAfterWork(Endpoint::Invoice, 15000, [&held, &release] {
            held = true;
            return release.load();
        }));
        EasyCurl::SetStallSecondsForTests(20);
    }
    // No run, no dialog, nothing pending for the stage machine.
    bool Settled() const {
        return !frame->RunInProgress() && !frame->ProgressDialog && frame->SyncStage == MainFrame::kStageIdle &&
               frame->ProgressMessage.empty();
    }
    std::string LogSinceStart() const { return ReadBytes(ComLog().logPath).substr(logStart); }
    std::vector<wxString> ListedNumbers(const wxString& source) const {
        std::vector<wxString> numbers;
        for (const wxArrayString& row : InvoiceListCtrl::rows) {
            if (row[0] == source) numbers.push_back(row[2]);
        }
        return numbers;
    }

    static standin::Server* server;
    static ScopedInstallConf* conf;
    std::unique_ptr<LogCapture> log;
    Prompts savedPrompts;
    TempDir docs;
    MainFrame* frame = nullptr;
    size_t logStart = 0;
};

standin::Server* SyncTest::server = nullptr;
ScopedInstallConf* SyncTest::conf = nullptr;

// A whole Sync: the download, the duplicate question (whose loop must not start the
// upload a second time), the upload of a new customer and two invoices, the duplicate
// kept at the question named as left behind, and the list afterwards, with the progress
// dialog shown throughout.
TEST_F(SyncTest, WholeSyncUploadsEachRecordOnceAndListsItOnline) {
    OpenDemoCompany();
    const wxString taken = wxString::FromUTF8(frame->QBInvoices.Fields(0).docNumber);
    AddNewCustomer("Harbour Kites", "1 Shore Rd");
    frame->NewInvoices.invoices = {SampleInvoice("S-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110),
                                   SampleInvoice("S-2", "Harbour Kites", "new", "new", "1", "10", 100, 110),
                                   SampleInvoice(taken.utf8_str(), "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    Connect();
    // The download's second list waits until the dialog has been seen.
    server->SetFaults({Fault::Hold(Endpoint::Query).AtIndex(1)});

    int questions = 0;
    bool sawUpload = false, snapped = false;
    wxString dialogText;
    wxTEST_DIALOG(
        {
            const auto start = [&] {
                Sync();
                EXPECT_EQ(frame->SyncStage, MainFrame::kStageSyncDownload);
                ASSERT_NE(frame->ProgressDialog, nullptr);
                EXPECT_EQ(frame->ProgressDialog->GetMessage(),
                          "Downloading latest QuickBooks files...\n\nPlease wait or press [Cancel]\n");
            };
            EXPECT_TRUE(RunUntil(start, [&] {
                if (frame->ProgressDialog && frame->SyncStage == MainFrame::kStageSyncDownload && !snapped &&
                    server->HeldCount() == 1 && frame->ProgressValue > 10 &&
                    frame->ProgressDialog->GetMessage().StartsWith("Stage 1: ")) {
                    dialogText = frame->ProgressDialog->GetMessage();
                    SaveSnapshot(frame->ProgressDialog, "sync-progress-download");
                    snapped = true;
                    server->ReleaseHeld();
                }
                sawUpload = sawUpload || frame->SyncStage == MainFrame::kStageSyncUpload;
                return sawUpload && Settled();
            }));
        },
        Answer<wxMessageDialog>([&](wxMessageDialog* box) {
            ++questions;
            EXPECT_EQ(box->GetTitle(), "Delete Duplicates?");
            PumpLikeAModalLoop();
            // A Sync clicked while the question is up starts nothing.
            Sync();
            EXPECT_FALSE(frame->RunInProgress());
            PumpLikeAModalLoop();
            return wxID_NO;
        }));

    EXPECT_EQ(questions, 1) << "the stage ran once";
    EXPECT_TRUE(dialogText.StartsWith("Stage 1: Downloading latest QuickBooks files...\n")) << dialogText;
    EXPECT_TRUE(dialogText.EndsWith("\nPlease wait or press [Cancel]\n")) << dialogText;
    standin::CompanyApi& company = server->Company();
    EXPECT_EQ(company.CustomersCreated(), (std::map<std::string, int>{{"Harbour Kites", 1}}));
    EXPECT_EQ(company.InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}, {"S-2", 1}}));
    // The kept duplicate stays new; the uploaded ones are online now.
    ASSERT_EQ(frame->NewInvoices.invoices.size(), 1u);
    EXPECT_EQ(frame->NewInvoices.invoices[0].InvoiceNum, taken);
    const std::vector<wxString> online = ListedNumbers("QB");
    EXPECT_NE(std::find(online.begin(), online.end(), "S-1"), online.end());
    EXPECT_NE(std::find(online.begin(), online.end(), "S-2"), online.end());
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{taken});
    EXPECT_TRUE(frame->RefLists.newCustomers.empty());
    // The duplicate kept is named as left behind, with why; the Sync does not say it is complete.
    const std::vector<wxString> errors = log->Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].EndsWith("Error: Invoice " + taken +
                                   " was not uploaded: its invoice number is already in use in QuickBooks or by an "
                                   "older invoice."))
        << errors[0];
    EXPECT_EQ(errors[1], "1 invoice(s) not uploaded.");
    EXPECT_EQ(LogSinceStart().find("Notify Message: QuickBooks Sync Complete."), std::string::npos);
    EXPECT_FALSE(wxIsBusy());
}

// What a run delivered leaves the new lists without a question, whatever else failed in
// that run, and cannot be edited while it waits there: the question is only for records
// the program did not deliver. Four Syncs: the customer list after the customer fails;
// an invoice is refused and the invoice list after the invoices fails; an invoice is
// refused; a clean one.
TEST_F(SyncTest, DeliveredRecordsLeaveTheNewListsWithoutAQuestion) {
    OpenDemoCompany();
    Connect();
    ASSERT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); }));
    // The first query of an upload run comes after as many as a whole download makes.
    const long downloadQueries = static_cast<long>(server->Requests(Endpoint::Query).size());
    const std::string refused = standin::JsonFault("ValidationFault", "6000", "A business validation error", "Bad");

    AddNewCustomer("Harbour Kites", "1 Shore Rd");
    frame->NewInvoices.invoices = {SampleInvoice("S-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110),
                                   SampleInvoice("S-2", "Harbour Kites", "new", "new", "1", "10", 100, 110),
                                   SampleInvoice("S-3", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());

    int questions = 0;
    const auto syncWithFaults = [&](const std::vector<Fault>& faults) {
        server->SetFaults(faults);
        log->Clear();
        wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })),
                      Answer<wxMessageDialog>([&](wxMessageDialog*) {
                          ++questions;
                          return wxID_NO;
                      }).Optional());
    };

    syncWithFaults({Fault::Reply(Endpoint::Query, 500, "").AtIndex(downloadQueries)});
    EXPECT_FALSE(log->Errors().empty());
    ASSERT_EQ(frame->RefLists.newCustomers.size(), 1u);
    ASSERT_TRUE(frame->RefLists.newCustomers[0].Uploaded);
    // The customer is online already: changing it here would change nothing there.
    log->Clear();
    wxTEST_DIALOG(
        {
            wxCommandEvent edit(wxEVT_MENU, ID_EDIT_NEW_CUSTOMERS);
            frame->ProcessWindowEvent(edit);
        },
        Answer<ModDelSelectDlg>([](ModDelSelectDlg* d) {
            d->selection = 0;
            d->selectionText = "Harbour Kites";
            return wxID_YES;
        }),
        Answer<CustomerDialog>([&](CustomerDialog*) {
            ADD_FAILURE() << "a delivered customer opened for editing";
            return wxID_CANCEL;
        }).Optional());
    const std::vector<wxString> told = log->Texts(wxLOG_Message);
    EXPECT_EQ(told.size(), 1u);
    if (!told.empty()) {
        EXPECT_NE(told[0].Find("Harbour Kites"), wxNOT_FOUND) << told[0];
    }

    syncWithFaults({Fault::Reply(Endpoint::Invoice, 400, refused).AtIndex(1),
                    Fault::Reply(Endpoint::Query, 500, "").AtIndex(downloadQueries)});
    EXPECT_FALSE(log->Errors().empty());
    EXPECT_TRUE(frame->RefLists.newCustomers.empty()) << "delivered and listed online";
    EXPECT_EQ(ListedNumbers("*"), (std::vector<wxString>{"S-1", "S-2", "S-3"})) << "not listed online yet";
    // A delivered invoice opens for viewing only, so no edit can wait here unsent.
    frame->InvoiceList->SelectDataRow(frame->FirstNewRow);
    wxTEST_DIALOG(
        {
            wxCommandEvent edit(wxEVT_BUTTON, ID_EDIT);
            frame->ProcessWindowEvent(edit);
        },
        Answer<InvoiceDialog>([](InvoiceDialog* d) {
            EXPECT_EQ(d->invoice.InvoiceNum, "S-1");
            EXPECT_EQ(d->GetTitle(), "View Invoice");
            EXPECT_FALSE(d->editable);
            return wxID_OK;
        }));

    frame->NewInvoices.invoices.push_back(SampleInvoice("S-4", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110));
    ASSERT_TRUE(frame->SaveNewInvoices());
    syncWithFaults({Fault::Reply(Endpoint::Invoice, 400, refused).AtIndex(1)});
    EXPECT_FALSE(log->Errors().empty());
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"S-4"}) << "S-2 went online in the failed run";

    syncWithFaults({});
    EXPECT_EQ(log->Errors(), std::vector<wxString>{});
    EXPECT_EQ(questions, 0);
    EXPECT_TRUE(ListedNumbers("*").empty());
    EXPECT_EQ(server->Company().CustomersCreated(), (std::map<std::string, int>{{"Harbour Kites", 1}}));
    EXPECT_EQ(server->Company().InvoicesCreated(),
              (std::map<std::string, int>{{"S-1", 1}, {"S-2", 1}, {"S-3", 1}, {"S-4", 1}}));
    EXPECT_NE(LogSinceStart().find("Notify Message: QuickBooks Sync Complete."), std::string::npos);
}

// An invoice whose customer the service no longer lists stays behind: the Sync says so
// and names it, and the invoice keeps its customer on disk for the user to mend.
TEST_F(SyncTest, AnInvoiceWhoseCustomerIsGoneIsReportedAndKept) {
    OpenDemoCompany();
    frame->NewInvoices.invoices = {SampleInvoice("S-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110),
                                   SampleInvoice("S-7", "Old Mill Bakery", "57", "104", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    Connect();
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); }));

    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    EXPECT_EQ(frame->LastRun.invoicesSkipped, 1);
    // The run's line (as the run logged it, with its time), then the run's head.
    const std::vector<wxString> errors = log->Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].EndsWith("Error: Invoice S-7 was not uploaded: its customer (Old Mill Bakery) is not in "
                                   "the QuickBooks customer list."))
        << errors[0];
    EXPECT_EQ(errors[1], "1 invoice(s) not uploaded.");
    EXPECT_EQ(LogSinceStart().find("QuickBooks Sync Complete."), std::string::npos);
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"S-7"});
    InvoiceFile saved;
    saved.Load(Folder() + "/" + kNewInvoicesFileName);
    ASSERT_EQ(saved.invoices.size(), 1u);
    EXPECT_EQ(saved.invoices[0].CustomerID, "57");
    EXPECT_EQ(saved.invoices[0].BillAddrID, "104");
}

// An invoice saved beyond the amounts the service takes (as earlier versions let one be
// saved) is not posted: the Sync names it with the range, and it stays as it was, listed
// and on disk, for the user to change; the invoice beside it goes online.
TEST_F(SyncTest, AnInvoiceBeyondTheServiceLimitIsNamedAndNotPosted) {
    OpenDemoCompany();
    frame->NewInvoices.invoices = {SampleInvoice("S-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110),
                                   SampleInvoice("S-9", "Ridgeway Cafe", "58", "101", "1", "10", 99999999999999.0,
                                                 109999999999998.91)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    const std::string stored = ReadBytes(Folder() + "/" + kNewInvoicesFileName);
    Connect();
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); }));

    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    for (const auto& request : server->Requests(Endpoint::Invoice))
        EXPECT_EQ(request.body.find("S-9"), std::string::npos) << request.body;
    EXPECT_EQ(frame->LastRun.invoicesSkipped, 1);
    const std::vector<wxString> errors = log->Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_TRUE(errors[0].EndsWith(wxString::FromUTF8("Error: Invoice S-9 was not uploaded: it has an amount that "
                                                      "QuickBooks cannot take (at most \u00b19,999,999,999.99).")))
        << errors[0];
    EXPECT_EQ(errors[1], "1 invoice(s) not uploaded.");
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"S-9"});
    InvoiceFile saved;
    saved.Load(Folder() + "/" + kNewInvoicesFileName);
    ASSERT_EQ(saved.invoices.size(), 1u);
    EXPECT_EQ(saved.invoices[0].InvoiceNum, "S-9");
    EXPECT_FALSE(saved.invoices[0].WasUploaded);
    EXPECT_EQ(saved.invoices[0].TotalAmount, 109999999999998.91);
    EXPECT_EQ(saved.invoices[0].lines[0].UnitPrice, 99999999999999.0);
    EXPECT_NE(stored.find("99999999999999"), std::string::npos) << "saved as typed";
}

// A run's result lines are shown as the run wrote them, one message each, however many
// double quotes they hold; the head comes last.
TEST_F(SyncTest, ResultLinesAreShownAsTheRunWroteThem) {
    const wxString lines[] = {
        "Error: Invoice S-7 was not uploaded: its customer (Ridgeway \"Cafe) is not in the QuickBooks customer "
        "list.",
        "Error: This company folder belongs to \"Acme Old Pty Ltd\", but QuickBooks Online is connected to \"Demo "
        "Company Pty Ltd\".",
        "",
        "Error: Customer \"Quoted\" was not uploaded."};
    frame->ProgressMessage = "Errors during Sync\n\n" + lines[0] + "\n" + lines[1] + "\n" + lines[2] + "\n" +
                             lines[3] + "\n";
    ASSERT_TRUE(PumpUntil([&] { return Settled(); }));
    EXPECT_EQ(log->Errors(), (std::vector<wxString>{lines[0], lines[1], lines[2], lines[3], "Errors during Sync"}));
}

// Real runs one after another with the dialog up: the worker's last value (100) never
// leaves the dialog waiting, and every run ends cleanly.
// A stored company whose refresh is refused, signed in again with the demo company's
// identifier: the Sync stops at the sign-in; nothing is downloaded into its folder,
// nothing posted, and its stored entry stays as it was.
TEST_F(SyncTest, AStoredCompanySignedInAsAnotherIsNotSynchronised) {
    const wxString acme = "Acme Old Pty Ltd";
    ASSERT_NO_FATAL_FAILURE(StoreEntry(frame->ClientId, false, acme, "9130350000000099"));
    const wxString folder = CompanyFolderPath(docs.Path(), acme);
    WriteDemoCompanyFolder(folder, std::string(acme.utf8_str()));
    GetPrompts().selectCompany = [&](const wxString&, const wxString&, const wxArrayString& choices) {
        return choices.Index(acme);
    };
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    frame->NewInvoices.invoices = {SampleInvoice("ACME-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    const std::string info = ReadBytes(folder + "/" + kCompanyInfoFileName);
    const std::string invoices = ReadBytes(folder + "/" + kNewInvoicesFileName);
    server->ClearRequests();
    log->Clear();

    wxTEST_DIALOG(Sync(), PasswordAnswer("pw"));
    EXPECT_TRUE(Settled());
    EXPECT_FALSE(frame->QBClient.connected);
    EXPECT_EQ(frame->SelectedCompany, acme);
    EXPECT_EQ(log->Errors(), std::vector<wxString>{
                                 "The company ID entered belongs to \"Demo Company Pty Ltd\", not to \"Acme Old Pty "
                                 "Ltd\".\nThe authorisation was not stored. Sign in to \"Acme Old Pty Ltd\" and copy "
                                 "its own company ID."});
    EXPECT_TRUE(server->Requests(Endpoint::Query).empty());
    EXPECT_TRUE(server->Requests(Endpoint::Invoice).empty());
    EXPECT_EQ(server->Requests(Endpoint::Revoke).size(), 1u);
    EXPECT_EQ(ReadBytes(folder + "/" + kCompanyInfoFileName), info);
    EXPECT_EQ(ReadBytes(folder + "/" + kNewInvoicesFileName), invoices);
    AccessFile stored;
    ASSERT_TRUE(stored.Load(frame->ClientId));
    ASSERT_TRUE(stored.CheckPassword("pw"));
    EXPECT_EQ(stored.Names(), wxArrayString(2, std::vector<wxString>{kDemoCompanyName, acme}.data()));
    wxString id;
    std::string access, refresh;
    wxDateTime expiry;
    stored.ReadCompany(acme, id, access, refresh, expiry);
    EXPECT_EQ(id, "9130350000000099");
    EXPECT_EQ(refresh, "refresh");
}

// The stored authorisations cannot be read (stored with other credentials) and the
// folder was downloaded before it kept its company identifier: a sign-in that returns
// another company is asked about by name at the sign-in, on the window's thread, before
// anything is stored, written or posted; No keeps neither the sign-in nor the other
// company's name, and leaves the folder as it was.
TEST_F(SyncTest, AnOldFolderSignedInAsAnotherCompanyIsAskedAboutFirst) {
    const wxString acme = "Acme Old Pty Ltd";
    ASSERT_NO_FATAL_FAILURE(StoreEntry("b3RoZXItY2xpZW50", true, acme, "9130350000000099"));
    const wxString folder = CompanyFolderPath(docs.Path(), acme);
    WriteDemoCompanyFolder(folder, std::string(acme.utf8_str()));
    GetPrompts().selectCompany = [&](const wxString&, const wxString&, const wxArrayString& choices) {
        return choices.Index(acme);
    };
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    frame->NewInvoices.invoices = {SampleInvoice("ACME-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    const auto before = FilesStartingWith(folder, "");
    std::vector<wxString> questions;
    bool onMainThread = true;
    GetPrompts().yesNo = [&](const wxString& text, const wxString&) {
        questions.push_back(text);
        onMainThread = onMainThread && wxIsMainThread();
        return false;
    };
    server->ClearRequests();
    log->Clear();

    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })), PasswordAnswer("pw"));
    EXPECT_EQ(questions, std::vector<wxString>{"Company name mismatch!\n\nExpected: Acme Old Pty Ltd\nReceived: "
                                               "Demo Company Pty Ltd\nDo you want to accept and save the new "
                                               "name?\n"});
    EXPECT_TRUE(onMainThread);
    EXPECT_FALSE(frame->QBClient.connected);
    EXPECT_EQ(frame->SelectedCompany, acme);
    EXPECT_EQ(server->Requests(Endpoint::Revoke).size(), 1u);
    EXPECT_TRUE(server->Requests(Endpoint::Query).empty());
    EXPECT_TRUE(server->Requests(Endpoint::Invoice).empty());
    EXPECT_EQ(FilesStartingWith(folder, ""), before);
    EXPECT_EQ(LogSinceStart().find("QuickBooks Sync Complete."), std::string::npos);
}

// The selected company's stored authorisation cannot be read and its folder's company
// information is cut or missing, so selection offers the download; the sign-in returns
// another company. The name question comes before anything is stored, downloaded or
// posted: No leaves the folder byte for byte as it was and keeps no authorisation; Yes
// takes the company renamed and downloads it into the folder, asking nothing more.
TEST_F(SyncTest, ADownloadOfferedBySelectionAsksWhenAnotherCompanySignsIn) {
    const wxString acme = "Acme Old Pty Ltd";
    const wxString folder = CompanyFolderPath(docs.Path(), acme);
    const wxString infoFile = folder + "/" + kCompanyInfoFileName;
    const wxString question = "Company name mismatch!\n\nExpected: Acme Old Pty Ltd\nReceived: Demo Company Pty "
                              "Ltd\nDo you want to accept and save the new name?\n";
    GetPrompts().selectCompany = [&](const wxString&, const wxString&, const wxArrayString& choices) {
        return choices.Index(acme);
    };
    std::vector<wxString> questions;
    bool answer = false;
    GetPrompts().yesNo = [&](const wxString& text, const wxString&) {
        questions.push_back(text);
        return answer;
    };
    for (const bool cut : {true, false})
        for (const bool yes : {false, true}) {
            SCOPED_TRACE(wxString::Format("%s, %s", cut ? "cut" : "missing", yes ? "Yes" : "No").utf8_string());
            frame->CloseCompany();
            ASSERT_NO_FATAL_FAILURE(StoreEntry("b3RoZXItY2xpZW50", true, acme, "9130350000000099"));
            if (wxDirExists(folder)) wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
            wxRemoveFile(docs.File(kCompanyIndexFileName));
            WriteDemoCompanyFolder(folder, std::string(acme.utf8_str()));
            frame->NewInvoices.invoices = {SampleInvoice("ACME-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
            frame->CompanyFolder = folder;
            ASSERT_TRUE(frame->SaveNewInvoices());
            frame->CompanyFolder.clear();
            if (cut) {
                const std::string bytes = ReadBytes(infoFile);
                WriteBytes(infoFile, bytes.substr(0, bytes.size() / 2));
            } else {
                ASSERT_TRUE(wxRemoveFile(infoFile));
            }
            const auto before = FilesStartingWith(folder, "");
            answer = yes;
            questions.clear();
            server->ClearRequests();
            log->Clear();

            // The folder says nothing of whose it is: it opens on the user's word alone.
            wxString folderQuestion;
            wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Select(); }, [&] { return Settled(); })),
                          Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                              folderQuestion = box->GetMessage();
                              return wxID_YES;
                          }),
                          wxExpectModal<wxMessageDialog>(wxID_YES), PasswordAnswer("pw"));
            EXPECT_EQ(folderQuestion, "The folder\n" + folder +
                                          "\nholds company files, but no company information that says whose they "
                                          "are.\n\nIs it the folder of \"Acme Old Pty Ltd\"?\n\nClick YES to open "
                                          "it for this company.\nClick NO to leave it as it is and give the company "
                                          "a folder of its own.");
            EXPECT_EQ(questions, std::vector<wxString>{question});
            for (const wxString& line : log->Errors()) EXPECT_EQ(line.Find("belongs to"), wxNOT_FOUND) << line;
            AccessFile stored;
            ASSERT_TRUE(stored.Load(frame->ClientId));
            ASSERT_TRUE(stored.CheckPassword("pw"));
            if (!yes) {
                EXPECT_FALSE(frame->QBClient.connected);
                EXPECT_FALSE(frame->CompanySelected);
                EXPECT_EQ(frame->SelectedCompany, acme);
                EXPECT_EQ(FilesStartingWith(folder, ""), before);
                EXPECT_TRUE(server->Requests(Endpoint::Query).empty());
                EXPECT_TRUE(server->Requests(Endpoint::Invoice).empty());
                EXPECT_TRUE(server->Requests(Endpoint::Customer).empty());
                EXPECT_EQ(server->Requests(Endpoint::Revoke).size(), 1u);
                EXPECT_EQ(stored.Names(), wxArrayString(1, &acme));
                continue;
            }
            EXPECT_TRUE(frame->QBClient.connected);
            EXPECT_TRUE(frame->CompanySelected);
            EXPECT_EQ(frame->SelectedCompany, kDemoCompanyName);
            EXPECT_EQ(frame->CompanyFolder, folder);
            EXPECT_FALSE(server->Requests(Endpoint::Query).empty());
            EXPECT_EQ(ReadFolderOwner(folder).id, wxString(server->GetOptions().realm));
            EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"ACME-1"});
        }
}

// The folder the demo company's name cleans to holds an earlier company's lists and its
// unsent invoice OLD-9, but neither a company information nor an index entry (a company
// of that name deleted and made again online). Authorised as a new company, the demo
// company is given a folder of its own: the only question is the download, the earlier
// folder stays byte for byte as it was, and neither the download nor a Sync posts OLD-9.
TEST_F(SyncTest, ANewCompanyPassesOverAFolderItCannotProveItsOwn) {
    {
        AccessFile access;
        access.CreateWithPassword("pw");
    }
    frame->Access.Clear();
    const wxString old = Folder();
    WriteDemoCompanyFolder(old);
    frame->CompanyFolder = old;
    frame->NewInvoices.invoices = {SampleInvoice("OLD-9", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    frame->CompanyFolder.clear();
    frame->NewInvoices.invoices.clear();
    ASSERT_TRUE(wxRemoveFile(old + "/" + kCompanyInfoFileName));
    const auto before = FilesStartingWith(old, "");
    std::vector<wxString> questions;
    GetPrompts().yesNo = [&](const wxString& text, const wxString&) {
        questions.push_back(text);
        return false;
    };

    wxString asked;
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Select(); }, [&] { return Settled(); })), PasswordAnswer("pw"),
                  Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      asked = box->GetMessage();
                      return wxID_YES;
                  }));
    EXPECT_TRUE(asked.StartsWith("Could not find offline files for company (Demo Company Pty Ltd).")) << asked;
    EXPECT_TRUE(questions.empty()) << questions[0];
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->SelectedCompany, kDemoCompanyName);
    EXPECT_NE(frame->CompanyFolder, old);
    EXPECT_TRUE(CompanyFolderName(frame->CompanyFolder).StartsWith(CompanyFolderName(old) + "_"))
        << frame->CompanyFolder;
    EXPECT_EQ(ReadFolderOwner(frame->CompanyFolder).id, wxString(server->GetOptions().realm));
    EXPECT_TRUE(ListedNumbers("*").empty());
    EXPECT_EQ(FilesStartingWith(old, ""), before);
    EXPECT_NE(LogSinceStart().find("Folder passed over"), std::string::npos);

    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Optional());
    EXPECT_TRUE(server->Requests(Endpoint::Invoice).empty()) << "OLD-9 is never posted";
    EXPECT_EQ(FilesStartingWith(old, ""), before);
}

// The first Steps go on: the demo company, given a folder of its own beside an earlier
// company's lists and unsent OLD-9, keeps an unsent invoice, and the program starts again
// with the index deleted, cut, or left behind by a copy of the storage folder. The stored
// company opens its own folder with its invoice, nothing is asked, its Sync posts that
// invoice alone, and the earlier folder stays byte for byte as it was.
TEST_F(SyncTest, AStoredCompanyOpensItsOwnFolderWhateverBecameOfTheIndex) {
    {
        AccessFile access;
        access.CreateWithPassword("pw");
    }
    frame->Access.Clear();
    const wxString old = Folder();
    WriteDemoCompanyFolder(old);
    ASSERT_TRUE(wxRemoveFile(old + "/" + kCompanyInfoFileName));
    InvoiceFile earlier;
    earlier.invoices = {SampleInvoice("OLD-9", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(earlier.Save(old + "/" + kNewInvoicesFileName));
    GetPrompts().yesNo = [](const wxString&, const wxString&) { return false; };
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Select(); }, [&] { return Settled(); })), PasswordAnswer("pw"),
                  wxExpectModal<wxMessageDialog>(wxID_YES));
    ASSERT_TRUE(frame->CompanySelected);
    const wxString own = CompanyFolderName(frame->CompanyFolder);
    ASSERT_EQ(own, "Demo_Company_Pty_Ltd_9d2f6abe");
    const auto oldBefore = FilesStartingWith(old, "");

    enum State { Deleted, Cut, Copied };
    const char* const states[] = {"index deleted", "index cut", "copied without the index"};
    TempDir copy;
    for (const State state : {Deleted, Cut, Copied}) {
        SCOPED_TRACE(states[state]);
        const wxString number = wxString::Format("NEW-%i", state + 1);
        frame->NewInvoices.invoices = {
            SampleInvoice(number.utf8_str(), "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
        ASSERT_TRUE(frame->SaveNewInvoices());
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        wxString storage = docs.Path();
        if (state == Deleted) ASSERT_TRUE(wxRemoveFile(docs.File(kCompanyIndexFileName)));
        if (state == Cut) {
            const std::string bytes = ReadBytes(docs.File(kCompanyIndexFileName));
            ASSERT_FALSE(bytes.empty());
            WriteBytes(docs.File(kCompanyIndexFileName), bytes.substr(0, bytes.size() / 2));
        }
        if (state == Copied) {
            for (const wxString& folder : {CompanyFolderName(old), own}) {
                wxFileName::Mkdir(copy.File(folder));
                for (const auto& [name, bytes] : FilesStartingWith(docs.File(folder), ""))
                    WriteBytes(copy.File(folder + "/" + name), bytes);
            }
            storage = copy.Path();
        }
        const wxString oldHere = storage + "/" + CompanyFolderName(old);
        InvoiceListCtrl::rows.clear();
        InvoiceListCtrl::rowValid.clear();
        frame = new MainFrame;
        frame->DocPath = storage;
        frame->Show();
        log->Clear();
        server->ClearRequests();

        std::vector<wxString> asked;
        wxTEST_DIALOG(Select(), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                                    asked.push_back(box->GetMessage());
                                    return wxID_NO;
                                }).Optional());
        EXPECT_TRUE(asked.empty()) << asked[0];
        ASSERT_TRUE(frame->CompanySelected);
        EXPECT_EQ(frame->CompanyFolder, storage + "/" + own);
        EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{number});

        wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })), PasswordAnswer("pw"),
                      wxExpectModal<wxMessageDialog>(wxID_OK).Optional());
        EXPECT_EQ(server->Company().InvoicesCreated(number.utf8_string()), 1);
        EXPECT_EQ(server->Company().InvoicesCreated("OLD-9"), 0);
        EXPECT_NE(LogSinceStart().find("QuickBooks Sync Complete."), std::string::npos);
        EXPECT_EQ(FilesStartingWith(oldHere, ""), oldBefore);
        EXPECT_EQ(log->Errors(), std::vector<wxString>{});
        EXPECT_EQ(CompanyFolderName(frame->CompanyFolder), own);
    }
}

// The stand-in's demo company and an earlier demo company of the same name, each with a
// folder whose company file names it and an unsent invoice, and no index. By name alone
// no folder is chosen: the password is asked and the stored entry's identifier decides;
// a cancelled password opens and records nothing; a stored entry that cannot be read
// leaves the choice of folder to the user. The Sync posts the company's own invoice only.
TEST_F(SyncTest, TwoCompaniesOfOneNameAreToldApartByTheStoredIdentifier) {
    const wxString earlier = Folder(), own = Folder() + "_9d2f6abe";
    const auto fill = [](const wxString& folder, const char* id, const char* number) {
        WriteDemoCompanyFolder(folder);
        const wxFileName info(folder, kCompanyInfoFileName);
        JsonDocument document;
        ASSERT_TRUE(LoadJsonFile(info, document));
        SetJsonMember(document, "RealmId", JsonString(id, document.GetAllocator()), document.GetAllocator());
        ASSERT_TRUE(wxJSONFile::SaveToFile(info, document));
        InvoiceFile invoices;
        invoices.invoices = {SampleInvoice(number, "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
        ASSERT_TRUE(invoices.Save(folder + "/" + kNewInvoicesFileName));
    };
    fill(earlier, "9130350000000077", "OLD-9");
    fill(own, server->GetOptions().realm.c_str(), "NEW-1");
    const auto earlierBefore = FilesStartingWith(earlier, "");

    wxTEST_DIALOG(Select(), PasswordAnswer(""));
    EXPECT_FALSE(frame->CompanySelected);
    EXPECT_FALSE(wxFileExists(docs.File(kCompanyIndexFileName)));

    std::vector<wxString> messages;
    wxTEST_DIALOG(Select(), PasswordAnswer("pw", &messages));
    EXPECT_EQ(messages, std::vector<wxString>{"Please enter your password:"});
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->CompanyFolder, own);
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"NEW-1"});
    server->ClearRequests();
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })), PasswordAnswer("pw"),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Optional());
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"NEW-1", 1}}));
    EXPECT_NE(LogSinceStart().find("QuickBooks Sync Complete."), std::string::npos);
    EXPECT_EQ(FilesStartingWith(earlier, ""), earlierBefore);

    // Stored by an installation with other credentials: the user picks the folder.
    ASSERT_NO_FATAL_FAILURE(StoreEntry("b3RoZXItY2xpZW50", true, kDemoCompanyName, server->GetOptions().realm));
    ASSERT_TRUE(wxRemoveFile(docs.File(kCompanyIndexFileName)));
    wxArrayString offered;
    GetPrompts().selectCompany = [&](const wxString&, const wxString& caption, const wxArrayString& choices) {
        if (caption != "Select Company Folder") return choices.Index(kDemoCompanyName);
        offered = choices;
        return choices.Index(earlier);
    };
    wxTEST_DIALOG(Select(), PasswordAnswer("pw"));
    EXPECT_EQ(offered, wxArrayString(2, std::vector<wxString>{earlier, own}.data()));
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->CompanyFolder, earlier);
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"OLD-9"});
}

// "Müller GmbH" and "Möller GmbH", whose names clean to one folder name, each in a folder
// whose company file names it, with an unsent invoice each; the index deleted, cut, or
// left behind by a copy. Each opens its own folder, and the same on every selection;
// Möller's Sync posts MO-1 alone, Müller's is refused (the service is Möller's), and
// each folder holds its own invoice, the other's left as it was.
TEST_F(SyncTest, CompaniesWhoseNamesCleanAlikeOpenTheirOwnFolders) {
    const wxString mueller = wxString::FromUTF8("Müller GmbH"), moeller = wxString::FromUTF8("Möller GmbH");
    const char* const muellerId = "9130350000000077";
    standin::Server online(StandinOptions("standin-client", "standin-secret", "9130350000000002",
                                          std::string(moeller.utf8_str())));
    ASSERT_TRUE(online.Start());
    ScopedInstallConf here(ServiceConf(online.DiscoveryUrl(), online.BaseUrl() + "/v3/company/") +
                           "ClientId=c3RhbmRpbi1jbGllbnQ\nClientSecret=c3RhbmRpbi1zZWNyZXQ\nRedirectUri=" +
                           online.RedirectUri() + "\n");
    GetPrompts().enterAuthCode = [&](const wxString&, wxString& id, wxString& code) {
        id = online.GetOptions().realm;
        code = wxString::FromUTF8(online.IssueCode(online.RedirectUri()));
        return true;
    };
    wxString pick;
    GetPrompts().selectCompany = [&](const wxString&, const wxString&, const wxArrayString& choices) {
        return choices.Index(pick);
    };
    struct Company {
        wxString name;
        wxString folder;
        const char* id;
        const char* unsent;
    };
    const Company companies[] = {{moeller, "M_ller_GmbH_4337404c", "9130350000000002", "MO-1"},
                                 {mueller, "M_ller_GmbH", muellerId, "MU-1"}};
    for (const Company& c : companies) {
        const wxString folder = docs.File(c.folder);
        WriteDemoCompanyFolder(folder, std::string(c.name.utf8_str()));
        const wxFileName info(folder, kCompanyInfoFileName);
        JsonDocument document;
        ASSERT_TRUE(LoadJsonFile(info, document));
        SetJsonMember(document, "RealmId", JsonString(c.id, document.GetAllocator()), document.GetAllocator());
        ASSERT_TRUE(wxJSONFile::SaveToFile(info, document));
        InvoiceFile invoices;
        invoices.invoices = {SampleInvoice(c.unsent, "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
        ASSERT_TRUE(invoices.Save(folder + "/" + kNewInvoicesFileName));
    }
    const auto restart = [&](const wxString& storage) {
        frame->Destroy();
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
        InvoiceListCtrl::rows.clear();
        InvoiceListCtrl::rowValid.clear();
        frame = new MainFrame;
        frame->DocPath = storage;
        frame->Show();
    };
    restart(docs.Path());
    ASSERT_NO_FATAL_FAILURE(StoreEntry(frame->ClientId, true, mueller, muellerId));
    ASSERT_NO_FATAL_FAILURE(StoreEntry(frame->ClientId, false, moeller, "9130350000000002"));
    // Each opens its own folder; the selection writes the index the states below start from.
    const auto selectEach = [&](const wxString& storage) {
        for (const int round : {0, 1})
            for (const Company& c : companies) {
                SCOPED_TRACE(wxString::Format("%s, selection %i", c.name, round + 1).utf8_string());
                pick = c.name;
                Select();
                ASSERT_TRUE(frame->CompanySelected);
                EXPECT_EQ(frame->CompanyFolder, storage + "/" + c.folder);
                EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{c.unsent});
            }
    };
    selectEach(docs.Path());
    ASSERT_TRUE(wxFileExists(docs.File(kCompanyIndexFileName)));

    enum State { Deleted, Cut, Copied };
    const char* const states[] = {"index deleted", "index cut", "copied without the index"};
    TempDir copy;
    for (const State state : {Deleted, Cut, Copied}) {
        SCOPED_TRACE(states[state]);
        wxString storage = docs.Path();
        if (state == Deleted) ASSERT_TRUE(wxRemoveFile(docs.File(kCompanyIndexFileName)));
        if (state == Cut) {
            const std::string bytes = ReadBytes(docs.File(kCompanyIndexFileName));
            WriteBytes(docs.File(kCompanyIndexFileName), bytes.substr(0, bytes.size() / 2));
        }
        if (state == Copied) {
            for (const Company& c : companies) {
                wxFileName::Mkdir(copy.File(c.folder));
                for (const auto& [name, bytes] : FilesStartingWith(docs.File(c.folder), ""))
                    WriteBytes(copy.File(c.folder + "/" + name), bytes);
            }
            storage = copy.Path();
        }
        restart(storage);
        log->Clear();
        selectEach(storage);
        EXPECT_EQ(log->Errors(), std::vector<wxString>{});
    }

    // In the copy: Möller's Sync, then Müller's.
    const wxString muellerFolder = copy.File(companies[1].folder);
    const auto muellerBefore = FilesStartingWith(muellerFolder, "");
    pick = moeller;
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })), PasswordAnswer("pw"),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Optional());
    EXPECT_EQ(online.Company().InvoicesCreated(), (std::map<std::string, int>{{"MO-1", 1}}));
    EXPECT_EQ(FilesStartingWith(muellerFolder, ""), muellerBefore);
    pick = mueller;
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    ASSERT_EQ(frame->CompanyFolder, muellerFolder);
    log->Clear();
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })), PasswordAnswer("pw"),
                  wxExpectModal<wxMessageDialog>(wxID_OK).Optional());
    EXPECT_EQ(online.Company().InvoicesCreated(), (std::map<std::string, int>{{"MO-1", 1}}));
    ASSERT_EQ(log->Errors().size(), 1u);
    EXPECT_TRUE(log->Errors()[0].StartsWith("The company ID entered belongs to")) << log->Errors()[0];
    EXPECT_EQ(FilesStartingWith(muellerFolder, ""), muellerBefore);
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"MU-1"});
}

// The company was stored as "Acme Old Pty Ltd" and has since been renamed online to the
// stand-in's name. The new name, accepted at the name question, opens the same folder
// with its settings and unsent invoices at the next selection: the folder's company
// information still names the old name, so the stored entry's identifier (the password
// given) shows the folder is the company's.
TEST_F(SyncTest, ACompanyRenamedOnlineKeepsItsFolderUnderTheNewName) {
    const wxString old = "Acme Old Pty Ltd";
    {
        // Working tokens under the old name: authorised once, then stored under it.
        ASSERT_TRUE(frame->Access.Load(frame->ClientId));
        ASSERT_TRUE(frame->Access.CheckPassword("pw"));
        frame->QBClient.companyName = kDemoCompanyName;
        wxLogNull quiet;
        ASSERT_TRUE(frame->QBClient.Connect(&frame->Access, frame->ClientId, frame->ClientSecret));
        frame->QBClient.Disconnect();
        wxString id;
        std::string access, refresh;
        wxDateTime expiry;
        ASSERT_TRUE(frame->Access.ReadCompany(kDemoCompanyName, id, access, refresh, expiry));
        wxString name = old;
        ASSERT_TRUE(frame->Access.SaveCompany(name, id, access, refresh, expiry));
        frame->Access.Clear();
    }
    const wxString folder = CompanyFolderPath(docs.Path(), old);
    WriteDemoCompanyFolder(folder, std::string(old.utf8_str()));
    {
        const wxFileName info(folder, kCompanyInfoFileName);
        JsonDocument document;
        ASSERT_TRUE(LoadJsonFile(info, document));
        SetJsonMember(document, "RealmId", JsonString(server->GetOptions().realm, document.GetAllocator()),
                      document.GetAllocator());
        ASSERT_TRUE(wxJSONFile::SaveToFile(info, document));
    }
    wxString pick = old;
    GetPrompts().selectCompany = [&](const wxString&, const wxString&, const wxArrayString& choices) {
        return choices.Index(pick);
    };
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    frame->NewInvoices.invoices = {SampleInvoice("ACME-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    frame->LogoFile = "/logos/acme.png";
    frame->SaveCompanyPreferences();

    std::vector<wxString> questions;
    GetPrompts().yesNo = [&](const wxString& text, const wxString&) {
        questions.push_back(text);
        return true;
    };
    wxTEST_DIALOG(frame->DoConnect(), PasswordAnswer("pw"));
    ASSERT_TRUE(frame->QBClient.connected);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].StartsWith("Company name mismatch!")) << questions[0];
    EXPECT_EQ(frame->SelectedCompany, kDemoCompanyName);

    // The program may close in between: the link is kept outside the running window.
    frame->Destroy();
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
    frame = new MainFrame;
    frame->DocPath = docs.Path();
    frame->Show();
    pick = kDemoCompanyName;
    wxTEST_DIALOG(Select(), PasswordAnswer("pw"), wxExpectModal<wxMessageDialog>(wxID_NO).Optional());
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->CompanyFolder, folder);
    EXPECT_EQ(frame->LogoFile, "/logos/acme.png");
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"ACME-1"});
    EXPECT_TRUE(log->Errors().empty());
}

TEST_F(SyncTest, RepeatedRunsEndWithTheirDialogClosed) {
    OpenDemoCompany();
    Connect();
    for (int run = 0; run < 5; ++run) {
        SCOPED_TRACE(run);
        log->Clear();
        const auto start = [&] {
            Sync();
            EXPECT_TRUE(frame->RunInProgress());
        };
        EXPECT_TRUE(RunUntil(start, [&] { return Settled(); }));
        EXPECT_TRUE(log->Errors().empty());
        EXPECT_TRUE(frame->CompanySelected);
        EXPECT_EQ(frame->InvoiceList->GetItemCount(), 3);
        EXPECT_FALSE(wxIsBusy());
    }
    const std::string lines = LogSinceStart();
    size_t done = 0;
    for (size_t at = lines.find("QuickBooks Sync Complete."); at != std::string::npos;
         at = lines.find("QuickBooks Sync Complete.", at + 1)) {
        ++done;
    }
    EXPECT_EQ(done, 5u);
}

// The dialog's Cancel ends a download with its message; nothing is uploaded.
TEST_F(SyncTest, CancelInTheDialogEndsTheSync) {
    OpenDemoCompany();
    frame->NewInvoices.invoices = {SampleInvoice("S-9", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    Connect();
    // The download's first list waits until the cancel ends its request.
    server->SetFaults({Fault::Hold(Endpoint::Query)});
    const auto start = [&] {
        Sync();
        ASSERT_NE(frame->ProgressDialog, nullptr);
        wxWindow* cancel = frame->ProgressDialog->FindWindow(wxID_CANCEL);
        ASSERT_NE(cancel, nullptr);
        Click(static_cast<wxButton*>(cancel));
    };
    EXPECT_TRUE(RunUntil(start, [&] { return Settled(); }));
    EXPECT_TRUE(frame->LastRun.cancelled);
    EXPECT_TRUE(log->Errors().empty());
    EXPECT_FALSE(log->Texts(wxLOG_Message).empty());
    EXPECT_TRUE(server->Company().InvoicesCreated().empty());
    EXPECT_TRUE(frame->CompanySelected) << "a cancelled Sync keeps the company open";
}

// Cancel while the service stalls a request ends that request, and the Sync reports
// the cancel, not a network error.
TEST_F(SyncTest, CancelDuringAStalledRequestEndsTheSync) {
    OpenDemoCompany();
    Connect();
    server->AddFault(Fault::Delay(Endpoint::Query, 600000).AtIndex(1));
    // A cancel that did not reach the transfer would fail here, not hang the suite.
    EasyCurl::SetStallSecondsForTests(20);
    bool clicked = false;
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] {
        if (!clicked && frame->ProgressDialog && server->Requests(Endpoint::Query).size() >= 2) {
            wxWindow* cancel = frame->ProgressDialog->FindWindow(wxID_CANCEL);
            if (cancel) {
                Click(static_cast<wxButton*>(cancel));
                clicked = true;
            }
        }
        return clicked && Settled();
    }));
    EasyCurl::SetStallSecondsForTests(0);
    EXPECT_TRUE(frame->LastRun.cancelled);
    EXPECT_EQ(frame->LastRun.text, "Downloads cancelled.\nDownloaded 2 of 14 QB files.");
    EXPECT_EQ(log->Errors(), std::vector<wxString>{});
    EXPECT_TRUE(frame->CompanySelected);
}

// Cancel while the service, having made the invoice, holds its reply: the dialog says
// at once what it still waits for, with Cancel greyed and the elapsed time running on;
// the post runs on to its reply, the Sync ends as a cancel that counts it, the invoice
// waits marked as delivered (for viewing only), and the next Sync takes it off the new
// list without a question.
TEST_F(SyncTest, CancelWhileAnInvoiceReplyWaitsCountsTheInvoice) {
    // Held until the dialog has shown the wait and its elapsed time has moved on twice,
    // so that a transfer cut by the cancel would be cut before the reply comes. A dialog
    // that never shows them meets the hold's own end instead.
    std::atomic<bool> held{false}, release{false};
    HoldTheInvoiceReply(held, release);
    if (HasFatalFailure()) return;
    bool clicked = false, cancelGreyed = true;
    int estimatesBefore = 0, estimatesWhileCancelling = 0;
    wxString waitText, clickedAt;
    std::vector<wxString> elapsed;
    // On the screen: the room between the last time row and Cancel, and below Cancel,
    // before the cancel and once the estimates are gone.
    int gapBefore = -1, gapAfter = -1, belowBefore = -1, belowAfter = -1;
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] {
        if (frame->ProgressDialog) {
            wxWindow* cancel = frame->ProgressDialog->FindWindow(wxID_CANCEL);
            if (!clicked && held && cancel) {
                guiwait::SyncDisplay();
                if (clickedAt.empty() && frame->ProgressDialog->IsShownOnScreen() && guiwait::Quiet()) {
                    clickedAt = ElapsedTime(frame->ProgressDialog);
                    estimatesBefore = TimeEstimatesShown(frame->ProgressDialog);
                    gapBefore = cancel->GetScreenRect().GetTop() - LastTimeRowBottom(frame->ProgressDialog);
                    belowBefore = frame->ProgressDialog->GetScreenRect().GetBottom() - cancel->GetScreenRect().GetBottom();
                }
                if (!cancel->IsEnabled()) {
                    clicked = true;
                } else if (!clickedAt.empty() && guiwait::Quiet()) {
                    // Pressed through the display server, as the user does.
                    wxUIActionSimulator pointer;
                    pointer.MouseMove(cancel->GetScreenRect().GetPosition() + cancel->GetSize() / 2);
                    pointer.MouseClick();
                }
            } else if (clicked && !release) {
                const wxString message = frame->ProgressDialog->GetMessage();
                if (message.Contains("Cancelling")) waitText = message;
                cancelGreyed = cancelGreyed && cancel && !cancel->IsEnabled();
                if (!waitText.empty()) {
                    estimatesWhileCancelling = std::max(estimatesWhileCancelling, TimeEstimatesShown(frame->ProgressDialog));
                    if (elapsed.empty()) SaveScreenSnapshot(frame->ProgressDialog, "sync-progress-cancelling");
                    guiwait::SyncDisplay();
                    if (cancel && guiwait::Quiet()) {
                        gapAfter = cancel->GetScreenRect().GetTop() - LastTimeRowBottom(frame->ProgressDialog);
                        belowAfter = frame->ProgressDialog->GetScreenRect().GetBottom() - cancel->GetScreenRect().GetBottom();
                    }
                }
                const wxString now = ElapsedTime(frame->ProgressDialog);
                if (now != (elapsed.empty() ? clickedAt : elapsed.back())) elapsed.push_back(now);
                if (!waitText.empty() && elapsed.size() >= 2) release = true;
            }
        }
        return clicked && Settled();
    }));
    EasyCurl::SetStallSecondsForTests(0);
    EXPECT_EQ(waitText, "Stage 2: Uploading to QuickBooks...\nInvoices...\nCancelling: waiting for QuickBooks to "
                        "confirm invoice S-1...\n");
    EXPECT_TRUE(cancelGreyed);
    // Estimates that would only grow while the run waits go; the elapsed time stays.
    EXPECT_EQ(2, estimatesBefore);
    EXPECT_EQ(0, estimatesWhileCancelling);
    // Cancel moves up under "Elapsed time" as it stood under the estimates, and the
    // dialog ends below it as before: no empty band in either place.
    EXPECT_GE(gapBefore, 0);
    EXPECT_NEAR(gapBefore, gapAfter, 2) << "the room between the times and Cancel";
    EXPECT_GE(belowBefore, 0);
    EXPECT_NEAR(belowBefore, belowAfter, 2) << "the room below Cancel";
    EXPECT_GE(elapsed.size(), 2u) << "the elapsed time ran on after the cancel";
    EXPECT_TRUE(release) << "the reply came at the hold's own end";
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    EXPECT_TRUE(frame->LastRun.cancelled);
    EXPECT_EQ(frame->LastRun.invoicesUploaded, 1);
    EXPECT_EQ(log->Errors(), std::vector<wxString>{});
    EXPECT_EQ(log->Texts(wxLOG_Message), std::vector<wxString>{});
    EXPECT_NE(LogSinceStart().find("Notify Message: Sync cancelled \xE2\x80\x93 0 customers, 1 invoices uploaded."),
              std::string::npos)
        << LogSinceStart();
    ASSERT_EQ(frame->NewInvoices.invoices.size(), 1u);
    EXPECT_TRUE(frame->NewInvoices.invoices[0].WasUploaded);
    frame->InvoiceList->SelectDataRow(frame->FirstNewRow);
    wxTEST_DIALOG(
        {
            wxCommandEvent edit(wxEVT_BUTTON, ID_EDIT);
            frame->ProcessWindowEvent(edit);
        },
        Answer<InvoiceDialog>([](InvoiceDialog* d) {
            EXPECT_EQ(d->GetTitle(), "View Invoice");
            return wxID_OK;
        }));

    log->Clear();
    int questions = 0;
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })),
                  Answer<wxMessageDialog>([&](wxMessageDialog*) {
                      ++questions;
                      return wxID_NO;
                  }).Optional());
    EXPECT_EQ(questions, 0);
    EXPECT_EQ(log->Errors(), std::vector<wxString>{});
    EXPECT_TRUE(ListedNumbers("*").empty());
    const std::vector<wxString> online = ListedNumbers("QB");
    EXPECT_NE(std::find(online.begin(), online.end(), "S-1"), online.end());
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    EXPECT_NE(LogSinceStart().find("Notify Message: QuickBooks Sync Complete."), std::string::npos);
}

// Cancel while the service holds the reply of an invoice whose total it makes a cent
// less: the post runs on to its reply, the correction after it is cut, and the Sync ends
// with its count of what went beside the total left off online, named with both totals.
TEST_F(SyncTest, ACancelBetweenAnInvoiceAndItsCorrectionEndsWithTheCount) {
    std::atomic<bool> held{false}, release{false};
    HoldTheInvoiceReply(held, release);
    if (HasFatalFailure()) return;
    server->Company().SetTotalSkew(-0.01);
    bool clicked = false;
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] {
        if (!clicked && held && frame->ProgressDialog) {
            if (wxWindow* cancel = frame->ProgressDialog->FindWindow(wxID_CANCEL)) {
                Click(static_cast<wxButton*>(cancel));
                clicked = true;
            }
        }
        // The reply goes out once the run has the cancel, before it could send the correction.
        if (clicked && frame->IsCancelRequested()) release = true;
        return clicked && Settled();
    }));
    EasyCurl::SetStallSecondsForTests(0);
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    EXPECT_EQ(server->Requests(Endpoint::Invoice).size(), 1u) << "the correction was sent";
    EXPECT_TRUE(frame->LastRun.cancelled);
    const std::vector<wxString> errors = log->Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), wxString::FromUTF8("Sync cancelled \xE2\x80\x93 0 customers, 1 invoices uploaded."));
    wxString shown;
    for (const wxString& line : errors) shown += line + "\n";
    EXPECT_NE(shown.Find("Invoice number: S-1\nSaved total: 110.00\nQuickBooks total: 109.99\nDifference: 0.01\n"),
              wxNOT_FOUND)
        << shown;
    ASSERT_EQ(frame->NewInvoices.invoices.size(), 1u);
    EXPECT_TRUE(frame->NewInvoices.invoices[0].WasUploaded);
}

// A create reply lost after the service made the invoice with another total: the Sync
// says the invoice may be online rather than that nothing went, and the next Sync's
// duplicate question names it with both totals; kept, nothing is posted for it.
TEST_F(SyncTest, AnInvoiceOnlineWithAnotherTotalIsNamedWithBothTotals) {
    OpenDemoCompany();
    frame->NewInvoices.invoices = {SampleInvoice("S-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    Connect();
    server->Company().SetTotalSkew(-0.01);
    server->AddFault(Fault::DropAfterWork(Endpoint::Invoice));
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); }));
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    const std::vector<wxString> errors = log->Errors();
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(errors.back(), "No upload was confirmed; Invoice S-1 may be in QuickBooks.");

    log->Clear();
    server->ClearRequests();
    std::vector<wxString> questions;
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })),
                  Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                      questions.push_back(box->GetMessage());
                      return wxID_NO;
                  }));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_NE(questions[0].Find("\n\nS-1 totals 110.00 here and 109.99 in QuickBooks.\nThe invoice in QuickBooks may "
                                "be another one of the same number, or this one changed there; nothing is sent to "
                                "QuickBooks for it.\n\nClick YES"),
              wxNOT_FOUND)
        << questions[0];
    EXPECT_TRUE(server->Requests(Endpoint::Invoice).empty());
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    EXPECT_EQ(ListedNumbers("*"), std::vector<wxString>{"S-1"});
}

// Cancel while the refresh of the access token waits for its reply: the dialog says the
// Sync waits for the sign-in to be renewed, not for a record of its own.
TEST_F(SyncTest, CancelDuringAStalledRefreshSaysItWaitsForTheSignIn) {
    OpenDemoCompany();
    Connect();
    std::atomic<bool> release{false};
    server->AddFault(Fault::DelayAfterWork(Endpoint::Token, 15000, [&release] { return release.load(); }));
    EasyCurl::SetStallSecondsForTests(20);
    frame->QBClient.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
    bool clicked = false;
    wxString waitText;
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] {
        if (frame->ProgressDialog) {
            wxWindow* cancel = frame->ProgressDialog->FindWindow(wxID_CANCEL);
            if (!clicked && cancel && !server->Requests(Endpoint::Token).empty()) {
                Click(static_cast<wxButton*>(cancel));
                clicked = true;
            } else if (clicked && !release) {
                const wxString message = frame->ProgressDialog->GetMessage();
                if (message.Contains("Cancelling")) {
                    waitText = message;
                    SaveSnapshot(frame->ProgressDialog, "sync-progress-renewing");
                    release = true;
                }
            }
        }
        return clicked && Settled();
    }));
    EasyCurl::SetStallSecondsForTests(0);
    EXPECT_TRUE(waitText.EndsWith("\nCancelling: waiting for QuickBooks to renew the sign-in...\n")) << waitText;
    EXPECT_TRUE(frame->LastRun.cancelled);
}

// The invoice list after the upload refused with a JSON fault: the Sync ends with the
// fault and the failed list, never as complete.
TEST_F(SyncTest, AFaultedListAfterTheUploadIsNoCompleteSync) {
    OpenDemoCompany();
    frame->NewInvoices.invoices = {SampleInvoice("S-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
    ASSERT_TRUE(frame->SaveNewInvoices());
    Connect();
    // The download's thirteen queries come first; the fourteenth is the list after the upload.
    // Refused again after the run's one refresh.
    const std::string fault = standin::JsonFault("AUTHENTICATION", "3200", "AuthenticationFailed", "Token expired");
    server->AddFault(Fault::Reply(Endpoint::Query, 401, fault).AtIndex(13));
    server->AddFault(Fault::Reply(Endpoint::Query, 401, fault).AtIndex(14));
    bool sawUpload = false;
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] {
        sawUpload = sawUpload || frame->SyncStage == MainFrame::kStageSyncUpload;
        return sawUpload && Settled();
    }));
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    // The run's lines keep their time of day.
    wxString shown;
    for (const wxString& line : log->Errors()) shown += line + "\n";
    EXPECT_NE(shown.Find("Error: QB Fault type: AUTHENTICATION\nError Code: 3200\n"), wxNOT_FOUND) << shown;
    EXPECT_NE(shown.Find("Error: Error downloading the Invoice list after uploading new invoices.\n"), wxNOT_FOUND)
        << shown;
    EXPECT_TRUE(shown.EndsWith("\nErrors during Sync\n")) << shown;
    EXPECT_EQ(LogSinceStart().find("QuickBooks Sync Complete."), std::string::npos);
    EXPECT_FALSE(wxIsBusy());
}

// A refresh refused inside a run ends the connection: the next Sync connects again
// (asking the password) and succeeds, instead of failing at once.
TEST_F(SyncTest, ARefusedRefreshInARunLeavesTheNextSyncToConnect) {
    OpenDemoCompany();
    Connect();
    frame->QBClient.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
    server->AddFault(Fault::Reply(Endpoint::Token, 400, "{\"error\":\"invalid_grant\"}"));
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); }));
    EXPECT_FALSE(frame->QBClient.connected);
    wxString shown;
    for (const wxString& line : log->Errors()) shown += line + "\n";
    EXPECT_NE(shown.Find("Error: Authentication failed - need to re-Authorise!\n"), wxNOT_FOUND) << shown;
    EXPECT_TRUE(frame->CompanySelected);

    log->Clear();
    const size_t before = LogSinceStart().size();
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })), PasswordAnswer("pw"));
    EXPECT_TRUE(frame->QBClient.connected);
    EXPECT_EQ(log->Errors(), std::vector<wxString>{});
    EXPECT_NE(LogSinceStart().find("Notify Message: QuickBooks Sync Complete.", before), std::string::npos);
}

// The end of a run as the stage machine sees it, one case per way a run can end.
TEST_F(SyncTest, EndOfARunLeadsToTheStage) {
    struct Case {
        const char* name;
        int stage;
        wxString text;
        bool cancelled;
        std::vector<wxString> errors;
        std::vector<wxString> messages;
        bool stillOpen;
        const char* notified;
    };
    const std::vector<Case> cases = {
        {"cancelled download from Sync", MainFrame::kStageSyncDownload, "Download cancelled.", true, {}, {"Download cancelled."}, true, nullptr},
        {"errors with lines", MainFrame::kStageSyncDownload, "Download Errors.\n\nfirst line\n\"quoted\" second", false,
         {"first line", "\"quoted\" second", "Download Errors."}, {}, true, nullptr},
        {"failed download from company selection", MainFrame::kStageReloadCompany, "Download Errors.", false, {}, {"Download Errors."}, false,
         nullptr},
        {"clean download from company selection", MainFrame::kStageReloadCompany, "", false, {}, {}, true, nullptr},
        {"cancelled upload that delivered", MainFrame::kStageSyncUpload, "", true, {}, {}, true,
         "Notify Message: Sync cancelled \xE2\x80\x93 1 customers, 2 invoices uploaded."},
        {"clean upload", MainFrame::kStageSyncUpload, "", false, {}, {}, true, "Notify Message: QuickBooks Sync Complete."},
    };
    OpenDemoCompany();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!frame->CompanySelected) OpenDemoCompany();
        log->Clear();
        logStart = ReadBytes(ComLog().logPath).size();
        WorkerResult result;
        result.text = c.text;
        result.cancelled = c.cancelled;
        result.customersUploaded = 1;
        result.invoicesUploaded = 2;
        frame->SyncStage = c.stage;
        // What the worker's last acts do.
        frame->SetProgress(c.text, 100);
        frame->RunEnded(result);
        EXPECT_TRUE(PumpUntil([&] { return Settled(); }));
        EXPECT_EQ(log->Errors(), c.errors);
        EXPECT_EQ(log->Texts(wxLOG_Message), c.messages);
        EXPECT_EQ(frame->CompanySelected, c.stillOpen);
        if (c.stillOpen) {
            EXPECT_EQ(frame->InvoiceList->GetItemCount(), 3);
        }
        if (c.notified) {
            EXPECT_NE(LogSinceStart().find(c.notified), std::string::npos) << LogSinceStart();
        }
    }
}

TEST_F(SyncTest, ThreadThatCannotStartLeavesNothingPending) {
    OpenDemoCompany();
    Connect();
    frame->failNextThreadStart = true;
    Sync();
    EXPECT_EQ(log->Errors(), std::vector<wxString>{"Can't create thread!"});
    EXPECT_EQ(frame->SyncStage, MainFrame::kStageIdle);
    EXPECT_EQ(frame->ProgressDialog, nullptr);
    EXPECT_FALSE(wxIsBusy());
    EXPECT_NE(LogSinceStart().find("Sync cancelled."), std::string::npos);
    PumpLikeAModalLoop();
    EXPECT_TRUE(Settled());
    EXPECT_TRUE(server->Requests(Endpoint::Query).empty());
}

// A close during a run cancels it and is put off until the run has ended, whether or
// not it could be refused: the window stays and goes by itself at the run's end event.
TEST_F(SyncTest, CloseDuringARun) {
    OpenDemoCompany();
    Connect();
    // The closes come while the service holds the run's first request; the cancel they
    // set ends it.
    server->AddFault(Fault::Hold(Endpoint::Any));
    ASSERT_TRUE(RunUntil([&] { Sync(); }, [&] { return frame->RunInProgress() && server->HeldCount() == 1; }));
    EXPECT_FALSE(frame->Close());
    EXPECT_TRUE(frame->IsCancelRequested());
    EXPECT_TRUE(frame->RunInProgress()) << "the run ends at its next cancel check, not at the close";
    EXPECT_TRUE(frame->Close(true));
    wxWeakRef<MainFrame> alive(frame);
    frame = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return !alive; }));
    EXPECT_FALSE(wxIsBusy());
    EXPECT_NE(LogSinceStart().find("Waiting for the sync to end"), std::string::npos) << LogSinceStart();
    EXPECT_NE(LogSinceStart().find("WorkerThread Ends"), std::string::npos);
    EXPECT_NE(LogSinceStart().find("- END PROGRAM"), std::string::npos) << "the close ran once the run had ended";
}

// A close that comes while a run's question waits to be shown: the window on its way
// out asks nothing and answers No, though the prompt would say Yes. The question is
// the name question of a folder that names another company and no identifier.
TEST_F(SyncTest, AQuestionOfARunIsNotAskedWhileTheWindowCloses) {
    OpenDemoCompany();
    Connect();
    WriteDemoCompanyFolder(Folder(), "Acme Old Pty Ltd");
    const wxString index = docs.Path() + "/" + kCompanyIndexFileName;
    if (wxFileExists(index)) ASSERT_TRUE(wxRemoveFile(index));
    const auto before = FilesStartingWith(Folder(), "");
    int asked = 0;
    GetPrompts().yesNo = [&](const wxString&, const wxString&) {
        ++asked;
        return true;
    };
    server->ClearRequests();
    // The run asks before its first request; the close comes before the window can
    // serve the question.
    Sync();
    ASSERT_TRUE(frame->RunInProgress());
    frame->Close(true);
    wxWeakRef<MainFrame> alive(frame);
    frame = nullptr;
    EXPECT_TRUE(PumpUntil([&] { return !alive; }));
    EXPECT_EQ(asked, 0);
    EXPECT_TRUE(server->Requests(Endpoint::Query).empty()) << "the folder was taken for the signed-in company";
    EXPECT_EQ(FilesStartingWith(Folder(), ""), before);
    EXPECT_NE(LogSinceStart().find("Company name mismatch!"), std::string::npos) << "the run asked no question";
}

// A close that cannot be refused, while the service, having made the invoice, holds its
// reply: the window keeps handling its events (a timer is served) and the dialog says
// what the close waits for; once the reply is in, the run ends, the invoice is marked as
// delivered on disk and the window goes.
TEST_F(SyncTest, ACloseWhileAReplyWaitsKeepsTheWindowServingEvents) {
    std::atomic<bool> held{false}, release{false};
    HoldTheInvoiceReply(held, release);
    if (HasFatalFailure()) return;
    wxTimer timer;
    int ticksWhileHeld = 0;
    timer.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (!release) ++ticksWhileHeld;
    });
    wxWeakRef<MainFrame> alive(frame);
    bool closed = false;
    wxString waitText;
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] {
        if (!alive) return true;
        if (!closed && held && alive->ProgressDialog) {
            EXPECT_TRUE(alive->Close(true));
            closed = true;
            timer.Start(10);
        } else if (closed && !release && alive->ProgressDialog) {
            const wxString message = alive->ProgressDialog->GetMessage();
            if (message.Contains("Closing")) waitText = message;
            if (!waitText.empty() && ticksWhileHeld >= 3) release = true;
        }
        return false;
    }));
    timer.Stop();
    EasyCurl::SetStallSecondsForTests(0);
    frame = alive;
    EXPECT_FALSE(alive) << "the window went once the run had ended";
    EXPECT_TRUE(release) << "the reply came at the hold's own end";
    EXPECT_EQ(waitText, "Stage 2: Uploading to QuickBooks...\nInvoices...\nClosing once the sync has ended: waiting "
                        "for QuickBooks to confirm invoice S-1...\n");
    EXPECT_GE(ticksWhileHeld, 3);
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
    InvoiceFile saved;
    saved.Load(Folder() + "/" + kNewInvoicesFileName);
    ASSERT_EQ(saved.invoices.size(), 1u);
    EXPECT_TRUE(saved.invoices[0].WasUploaded) << "the next Sync must not ask about it as a duplicate";
    // The run's own bookkeeping ran before the window went, as a Cancel's does: the
    // invoice leaves the new files once a download lists it, and the log says what went.
    const std::string logged = LogSinceStart();
    const size_t bookkeeping = logged.find("Deleting uploaded invoices...");
    ASSERT_NE(bookkeeping, std::string::npos) << logged;
    EXPECT_LT(bookkeeping, logged.find("- END PROGRAM")) << logged;
    EXPECT_NE(logged.find("Sync cancelled \xE2\x80\x93 0 customers, 1 invoices uploaded.", bookkeeping),
              std::string::npos)
        << logged;
    EXPECT_FALSE(wxIsBusy());
}

// A close that comes once the upload run has ended, before the window has handled the
// run's end event or before its stage has acted: the window finishes the run's
// bookkeeping before it goes, so the delivered invoice, which the run's download lists,
// leaves the new files and is not both a "*" and a "QB" row at the next start.
TEST_F(SyncTest, ACloseAsAnUploadEndsDropsWhatWasDelivered) {
    const struct {
        const char* when;
        int handler;  // the window's handler that the close comes just before
    } cases[] = {{"before the run's end event", ID_WORKER}, {"before the upload's stage acts", ID_MESSAGE}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        if (!frame) {
            frame = new MainFrame;
            frame->DocPath = docs.Path();
            frame->Show();
        }
        server->Reset();
        OpenDemoCompany();
        frame->NewInvoices.invoices = {SampleInvoice("S-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
        ASSERT_TRUE(frame->SaveNewInvoices());
        Connect();
        const size_t logFrom = ReadBytes(ComLog().logPath).size();
        wxWeakRef<MainFrame> alive(frame);
        bool closed = false;
        const auto closeFirst = [&](wxEvent& event) {
            event.Skip();
            if (closed || !alive || alive->SyncStage != MainFrame::kStageSyncUpload) return;
            closed = true;
            EXPECT_FALSE(alive->RunInProgress());
            alive->Close();
        };
        if (c.handler == ID_WORKER)
            frame->Bind(wxEVT_THREAD, closeFirst, ID_WORKER);
        else
            frame->Bind(wxEVT_MENU, closeFirst, ID_MESSAGE);
        EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return !alive; }));
        frame = alive;
        ASSERT_FALSE(alive) << "the window went";
        EXPECT_TRUE(closed);
        EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}}));
        InvoiceFile saved;
        saved.Load(Folder() + "/" + kNewInvoicesFileName);
        EXPECT_TRUE(saved.invoices.empty()) << "delivered, listed online, and still new";
        QBInvoiceList online;
        ASSERT_TRUE(online.LoadFile(wxFileName(Folder(), kQBInvoicesFileName)));
        EXPECT_GE(online.FindByDocNumber("S-1"), 0);
        const std::string logged = ReadBytes(ComLog().logPath).substr(logFrom);
        EXPECT_LT(logged.find("Delete Invoice: S-1"), logged.find("- END PROGRAM")) << logged;
    }
}

// A close from the window manager (the title bar's close, Alt+F4), as the manager sends
// it, while the service holds the invoice's reply. Of the main window, with only the
// progress dialog open (which disables the window), it is answered as any close then:
// the dialog says what it waits for and the window goes at the run's end. Of the main
// window with a modal dialog open over the progress, it changes nothing, as the
// toolkit has it. Of the progress dialog itself, it is its Cancel.
TEST_F(SyncTest, AWindowManagerCloseDuringASyncUnderWindowManager) {
    REQUIRE_WINDOW_MANAGER();
    enum Target { kMainWindow, kMainWindowUnderADialog, kProgressDialog };
    // The window that goes, last.
    for (Target target : {kMainWindowUnderADialog, kProgressDialog, kMainWindow}) {
        SCOPED_TRACE(target);
        server->Reset();
        std::atomic<bool> held{false}, release{false};
        HoldTheInvoiceReply(held, release);
        if (HasFatalFailure()) return;
        ASSERT_TRUE(WaitUntilMapped(frame));
        const size_t logFrom = ReadBytes(ComLog().logPath).size();
        wxWeakRef<MainFrame> alive(frame);
        bool sent = false;
        bool busy = false;
        wxString waitText;
        const auto onScreen = [](wxWindow* window) {
            guiwait::SyncDisplay();
            return window->IsShownOnScreen() && windowmanager::Mapped(window);
        };
        EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] {
            if (busy) return false;
            if (!alive) return true;
            if (release) return target != kMainWindow && Settled();
            if (!sent && held && alive->ProgressDialog && onScreen(alive->ProgressDialog)) {
                sent = true;
                if (target == kMainWindow) EXPECT_TRUE(windowmanager::SendClose(alive));
                if (target == kProgressDialog) EXPECT_TRUE(windowmanager::SendClose(alive->ProgressDialog));
                if (target == kMainWindowUnderADialog) {
                    busy = true;
                    wxDialog question(alive, wxID_ANY, "Question");
                    // The manager answers its messages in turn: once the question has had
                    // its own close, the main window has had the one sent before.
                    const int result = RunModal(
                        question, std::vector<Step>{{"close the main window, then the question",
                                                     [&] {
                                                         EXPECT_TRUE(windowmanager::SendClose(alive));
                                                         EXPECT_TRUE(windowmanager::SendClose(&question));
                                                     },
                                                     [&] { return onScreen(&question) && guiwait::Quiet(); }}},
                        false);
                    EXPECT_EQ(wxID_CANCEL, result);
                    busy = false;
                    EXPECT_FALSE(alive->IsCancelRequested());
                    release = true;
                }
            } else if (sent && alive->ProgressDialog) {
                const wxString message = alive->ProgressDialog->GetMessage();
                if (target == kMainWindow && message.Contains("Closing")) waitText = message;
                if (target == kMainWindow ? !waitText.empty() : alive->IsCancelRequested()) release = true;
            }
            return false;
        }));
        const std::string logged = ReadBytes(ComLog().logPath).substr(logFrom);
        if (target == kMainWindow) {
            frame = alive;
            EXPECT_FALSE(alive) << "the window went once the run had ended";
            EXPECT_EQ(waitText, "Stage 2: Uploading to QuickBooks...\nInvoices...\nClosing once the sync has ended: waiting "
                                "for QuickBooks to confirm invoice S-1...\n");
            EXPECT_NE(logged.find("Waiting for the sync to end"), std::string::npos) << logged;
        } else {
            ASSERT_TRUE(alive) << "the window stays";
            EXPECT_EQ(logged.find("Waiting for the sync to end"), std::string::npos) << logged;
            EXPECT_EQ(target == kProgressDialog, alive->LastRun.cancelled);
        }
        EasyCurl::SetStallSecondsForTests(0);
    }
}

// Company selection finds no files and downloads them: stage 1 shows the company.
TEST_F(SyncTest, DownloadOfferedBySelectionOpensTheCompany) {
    wxTEST_DIALOG(
        {
            const auto start = [&] {
                Select();
                EXPECT_EQ(frame->SyncStage, MainFrame::kStageReloadCompany);
                EXPECT_NE(frame->ProgressDialog, nullptr);
            };
            EXPECT_TRUE(RunUntil(start, [&] {
                if (frame->ProgressDialog && frame->ProgressValue > 0) {
                    EXPECT_FALSE(frame->ProgressDialog->GetMessage().StartsWith("Stage")) << "no stage prefix";
                }
                return Settled();
            }));
        },
        wxExpectModal<wxMessageDialog>(wxID_YES), PasswordAnswer("pw"));
    EXPECT_TRUE(frame->CompanySelected);
    EXPECT_TRUE(frame->QBClient.connected);
    EXPECT_TRUE(frame->RefLists.loaded);
    EXPECT_EQ(frame->InvoiceList->GetItemCount(), 3);
    EXPECT_TRUE(wxFileExists(Folder() + "/" + kQBInvoicesFileName));
    EXPECT_TRUE(log->Errors().empty());
    SaveSnapshot(frame, "main-window-after-download");
}

// The company was stored by an installation with another client identifier (a demo
// started with new credentials): the user is told why it must be authorised again,
// once, and the new authorisation is kept so that this installation reads it.
TEST_F(SyncTest, AuthorisationStoredWithOtherCredentialsIsToldAndRenewed) {
    ASSERT_NO_FATAL_FAILURE(StoreEntry("b3RoZXItY2xpZW50", true, kDemoCompanyName, server->GetOptions().realm));
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Select(); }, [&] { return Settled(); })),
                  wxExpectModal<wxMessageDialog>(wxID_YES), PasswordAnswer("pw"));
    EXPECT_TRUE(frame->QBClient.connected);
    EXPECT_TRUE(frame->RefLists.loaded);
    EXPECT_EQ(log->Errors(), std::vector<wxString>{"The stored QuickBooks authorisations cannot be read with this "
                                                   "installation's credentials.\nEach company must be authorised "
                                                   "again."});

    AccessFile stored;
    ASSERT_TRUE(stored.Load(frame->ClientId));
    ASSERT_TRUE(stored.CheckPassword("pw"));
    wxString id;
    std::string access, refresh;
    wxDateTime expiry;
    EXPECT_TRUE(stored.ReadCompany(kDemoCompanyName, id, access, refresh, expiry));
}

}  // namespace

// Select Company and a second Sync that arrive while a Sync waits (the sign-in's wait
// for the browser, which lets the window's events through, and a question of the run)
// are refused: the company stays open, one sign-in and one run.
TEST_F(SyncTest, SelectCompanyAndASecondSyncAreRefusedWhileASyncWaits) {
    OpenDemoCompany();
    int selections = 0;
    GetPrompts().selectCompany = [&](const wxString&, const wxString&, const wxArrayString& choices) {
        ++selections;
        return choices.Index(kDemoCompanyName);
    };
    int signIns = 0;
    const auto enterAuthCode = GetPrompts().enterAuthCode;
    GetPrompts().enterAuthCode = [&](const wxString& address, wxString& id, wxString& code) {
        ++signIns;
        return enterAuthCode(address, id, code);
    };
    // Both commands come in during the wait, as the window's events would.
    int waits = 0;
    GetPrompts().wait = [&](int) {
        if (++waits > 1) return;
        Select();
        Sync();
    };
    server->ClearRequests();
    wxTEST_DIALOG(EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); })), PasswordAnswer("pw"));
    EXPECT_EQ(waits, 1);
    EXPECT_EQ(selections, 0);
    EXPECT_EQ(signIns, 1);
    EXPECT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->SelectedCompany, kDemoCompanyName);
    EXPECT_EQ(server->Requests(Endpoint::CompanyInfo).size(), 2u) << "the sign-in's and the one run's";
    ASSERT_TRUE(frame->QBClient.connected);

    // A run's question: the folder's company information names another company, and
    // no identifier says whose it is.
    const wxFileName infoFile(Folder(), kCompanyInfoFileName);
    JsonDocument info;
    ASSERT_TRUE(LoadJsonFile(infoFile, info));
    info.RemoveMember("RealmId");
    ASSERT_TRUE(JsonMember(info, "CompanyInfo"));
    SetJsonMember(*JsonMember(info, "CompanyInfo"), "CompanyName", JsonString("Acme Old Pty Ltd", info.GetAllocator()),
                  info.GetAllocator());
    ASSERT_TRUE(wxJSONFile::SaveToFile(infoFile, info));
    wxRemoveFile(docs.File(kCompanyIndexFileName));
    std::vector<wxString> questions;
    GetPrompts().yesNo = [&](const wxString& text, const wxString&) {
        questions.push_back(text);
        if (questions.size() == 1) {
            Select();
            Sync();
        }
        return false;
    };
    server->ClearRequests();
    EXPECT_TRUE(RunUntil([&] { Sync(); }, [&] { return Settled(); }));
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_TRUE(questions[0].StartsWith("Company name mismatch!")) << questions[0];
    EXPECT_EQ(selections, 0);
    EXPECT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->CompanyFolder, Folder());
    EXPECT_TRUE(server->Requests(Endpoint::Query).empty());
    EXPECT_TRUE(server->Requests(Endpoint::CompanyInfo).empty());
}

// The typed prices are read when an online invoice is first shown, not at the company's
// open: a file that cannot be read (nested far deeper than the readers' limit) is kept as
// its ".damaged" copy only then, and the company opens and shows the invoice all the same.
TEST_F(SyncTest, TheTypedPricesAreReadWhenAnOnlineInvoiceIsFirstShown) {
    WriteDemoCompanyFolder(Folder());
    const std::string damaged = R"({"SentInvoice":)" + std::string(150000, '[') + std::string(150000, ']') + "}";
    WriteBytes(Folder() + "/" + kSentPricesFileName, damaged);
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    ASSERT_GT(frame->QBInvoices.Count(), 0u);
    const wxString copy = Folder() + "/" + kSentPricesFileName + kDamagedCopySuffix;
    EXPECT_FALSE(wxFileExists(copy)) << "read at the open";

    frame->InvoiceList->SelectDataRow(frame->FirstQBRow);
    int shown = 0;
    wxTEST_DIALOG(
        {
            wxCommandEvent edit(wxEVT_BUTTON, ID_EDIT);
            frame->ProcessWindowEvent(edit);
        },
        Answer<InvoiceDialog>([&](InvoiceDialog* d) {
            ++shown;
            EXPECT_EQ(d->GetTitle(), "View Invoice");
            EXPECT_FALSE(d->invoice.lines.empty());
            return wxID_OK;
        }));
    EXPECT_EQ(shown, 1);
    EXPECT_EQ(ReadBytes(copy), damaged);
    EXPECT_EQ(log->Errors(), std::vector<wxString>{});
}
