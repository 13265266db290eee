// The upload run against the stand-in: every fault at every request of a run (a case
// each), then a second synchronisation without faults; the correction line;
// identifiers reaching the invoices; the token hand-over and a run on a real thread.
#include "Common/wxJSONFile.h"
#include "QBCommon/QBOAuth2.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/InvoiceLineEdit.h"
#include "Quendry/LineTax.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/WorkerThread.h"
#include "tests/Quendry/WorkerTestSupport.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SampleInvoice.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using standin::Endpoint;
using standin::Fault;
using namespace workertest;

namespace {

const char* const kNumbers[] = {"INV-101", "INV-102", "INV-103", "INV-104", "INV-105"};
const char* const kNewNames[] = {"Harbour Kites", "Lena Park", "Tarn Valley Orchards"};

class WorkerUploadTest : public WorkerSuite {
protected:
    wxString NewInvoicesPath() const { return company.File(kNewInvoicesFileName); }

    // A company as a clean download leaves it, with three new customers and five new
    // invoices: two for new customers (one with a hand-edited address), one whose
    // total the service computes a cent lower.
    void MakeCompany() {
        ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
        QBRefLists lists;
        ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
        for (const char* name : kNewNames) {
            CustomerRecord c;
            c.Id = "new";
            c.DisplayName = name;
            c.Line1 = "1 Shore Rd";
            c.City = "Orange";
            lists.newCustomers.push_back(c);
        }
        ASSERT_TRUE(lists.SaveNewCustomers());
        InvoiceFile invoices;
        invoices.invoices = {
            SampleInvoice(kNumbers[0], "Ridgeway Cafe", "58", "101", "1", "10", 171, 188.1),
            SampleInvoice(kNumbers[1], "Harbour Kites", "new", "new", "1", "10", 85.5, 94.05),
            SampleInvoice(kNumbers[2], "Lena Park", "new", "XXX", "3", "10", 40, 44),
            SampleInvoice(kNumbers[3], "Ada Quill", "59", "102", "4", "4", 150, 150.01),
            SampleInvoice(kNumbers[4], "Blue Gum Builders", "60", "103", "3", "10", 40, 44),
        };
        ASSERT_TRUE(invoices.Save(NewInvoicesPath()));
    }

    // The window's reload before an upload run: the files as saved.
    void Reload(QBRefLists& lists, InvoiceFile& invoices) {
        ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
        invoices.Load(NewInvoicesPath());
    }

    // The duplicate questions answered Yes: new invoices whose number the service
    // holds and new customers whose name it holds are removed.
    void DropDuplicates(QBRefLists& lists, InvoiceFile& invoices) {
        QBInvoiceList online;
        online.LoadFile(wxFileName(company.Path(), kQBInvoicesFileName));
        for (size_t k = invoices.invoices.size(); k-- > 0;)
            if (online.FindByDocNumber(invoices.invoices[k].InvoiceNum) >= 0) invoices.DeleteAt(static_cast<int>(k));
        std::vector<wxString> known;
        for (const CustomerRecord& c : lists.newCustomers) {
            const wxString id = lists.FindCustomerIdByName(c.DisplayName);
            if (!id.empty() && id != "new") known.push_back(c.DisplayName);
        }
        for (const wxString& name : known) lists.DeleteNewCustomer(name);
        invoices.Save(NewInvoicesPath());
        lists.SaveNewCustomers();
    }

    WorkerResult Upload() {
        QBRefLists lists;
        InvoiceFile invoices;
        Reload(lists, invoices);
        return Run(SyncRun::kSyncNow, &lists, &invoices);
    }

    // A whole synchronisation without faults: download, duplicates, upload.
    void SyncAgain() {
        host.cancelWhen = nullptr;
        server->SetFaults({});
        ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
        QBRefLists lists;
        InvoiceFile invoices;
        Reload(lists, invoices);
        DropDuplicates(lists, invoices);
        if (lists.newCustomers.empty() && invoices.invoices.empty()) return;
        const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);
        EXPECT_EQ(result.text, "");
    }

    void ExpectEverythingOnlineOnce() {
        std::map<std::string, int> invoices, customers;
        for (const char* n : kNumbers) invoices[n] = 1;
        for (const char* n : kNewNames) customers[n] = 1;
        EXPECT_EQ(server->Company().InvoicesCreated(), invoices);
        EXPECT_EQ(server->Company().CustomersCreated(), customers);
        // The files the runs saved, and their previous copies, load.
        LogCapture log;
        for (const wxString& name : {wxString(kNewInvoicesFileName), wxString(kNewInvoicesFileName) + ".bak"}) {
            InvoiceFile file;
            if (Exists(company.File(name))) file.Load(company.File(name));
        }
        QBRefLists lists;
        EXPECT_TRUE(lists.LoadRefFiles(company.Path()));
        if (Exists(company.File(wxString(kNewCustomersFileName) + ".bak"))) {
            wxCopyFile(company.File(wxString(kNewCustomersFileName) + ".bak"), company.File(kNewCustomersFileName));
            EXPECT_TRUE(lists.LoadNewCustomers());
        }
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    }
};

// Every invoice the service holds from the run whose acceptance the run read is marked
// delivered in the new-invoices file the run left: unmarked, the next Sync would post
// it again. Only the invoice posted at request `cut`, whose reply a dropped connection
// or a cancel may have cut off, may be online and unmarked.
void ExpectDeliveredInvoicesMarked(standin::Server& server, const wxString& newInvoicesPath, int cut) {
    std::string unread;
    const std::vector<standin::RecordedRequest> requests = server.Requests();
    if (cut >= 0 && static_cast<size_t>(cut) < requests.size() && requests[cut].endpoint == Endpoint::Invoice) {
        const nlohmann::json body = nlohmann::json::parse(requests[cut].body, nullptr, false);
        if (body.is_object() && !body.contains("Id")) unread = body.value("DocNumber", "");
    }
    InvoiceFile left;
    left.Load(newInvoicesPath);
    for (const auto& [number, created] : server.Company().InvoicesCreated()) {
        if (number == unread) continue;
        const int k = left.FindByNumber(wxString::FromUTF8(number));
        ASSERT_GE(k, 0) << number << " is online and gone from the new invoices";
        EXPECT_TRUE(left.invoices[k].WasUploaded) << number << " is online and not marked delivered";
    }
}

// The upload run's requests: 3 customers, the customer list, 4 invoices with a
// correction after the fourth, one more invoice, the invoice list.
constexpr int kRequests = 11;

// A fault put at one request of the upload run, or a cancel once that request is sent.
struct FaultKind {
    const char* name;  // the case's name
    std::vector<Fault> (*faults)(int request);
    bool cancel;
};

void PrintTo(const FaultKind& kind, std::ostream* out) { *out << kind.name; }

std::vector<Fault> Status500(int i) { return {Fault::Reply(Endpoint::Any, 500, "").AtIndex(i)}; }
std::vector<Fault> Status400(int i) {
    return {Fault::Reply(Endpoint::Any, 400, standin::JsonFault("ValidationFault", "6000", "A business validation error", "Bad"))
                .AtIndex(i)};
}
std::vector<Fault> ThrottledThreeTimes(int i) {
    return {Fault::Throttle(Endpoint::Any).AtIndex(i), Fault::Throttle(Endpoint::Any).AtIndex(i + 1),
            Fault::Throttle(Endpoint::Any).AtIndex(i + 2)};
}
std::vector<Fault> DroppedBeforeTheWork(int i) { return {Fault::Drop(Endpoint::Any).AtIndex(i)}; }
std::vector<Fault> DroppedAfterTheWork(int i) { return {Fault::DropAfterWork(Endpoint::Any).AtIndex(i)}; }
std::vector<Fault> NoFault(int) { return {}; }

const FaultKind kFaultKinds[] = {
    {"Status500", Status500, false},
    {"Status400", Status400, false},
    {"ThrottledThreeTimes", ThrottledThreeTimes, false},
    {"DroppedBeforeTheWork", DroppedBeforeTheWork, false},
    {"DroppedAfterTheWork", DroppedAfterTheWork, false},
    {"Cancelled", NoFault, true},
};

// A case for each fault at each request, so that the cases spread over the test shards.
class WorkerUploadFaultTest : public WorkerUploadTest,
                              public ::testing::WithParamInterface<std::tuple<FaultKind, int>> {};

TEST_P(WorkerUploadFaultTest, EndsWithEachRecordOnlineOnce) {
    const FaultKind& kind = std::get<0>(GetParam());
    const int i = std::get<1>(GetParam());
    server->Company().Reset();
    server->SetFaults({});
    wxDir::Remove(company.Path(), wxPATH_RMDIR_RECURSIVE);
    wxFileName::Mkdir(company.Path());
    MakeCompany();
    server->SetFaults(kind.faults(i));
    server->ClearRequests();
    host.cancelWhen = kind.cancel ? std::function<bool()>([i] { return server->Requests().size() >= size_t(i + 1); })
                                  : nullptr;
    const WorkerResult first = Upload();
    EXPECT_EQ(first.cancelled, kind.cancel);
    ExpectDeliveredInvoicesMarked(*server, NewInvoicesPath(), kind.faults == DroppedAfterTheWork || kind.cancel ? i : -1);
    EXPECT_TRUE(Downloads(DataFolder()).empty());
    SyncAgain();
    ExpectEverythingOnlineOnce();
    EXPECT_TRUE(Downloads(DataFolder()).empty());
}

INSTANTIATE_TEST_SUITE_P(, WorkerUploadFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kFaultKinds), ::testing::Range(0, kRequests)),
                         FaultCaseName());

// The service's JSON throttle forms at a customer post, an invoice post and the query
// after the uploads: the retries succeed and the run raises nothing.
TEST_F(WorkerUploadTest, RetriedJsonThrottlesRaiseNothing) {
    MakeCompany();
    QBRefLists lists;
    InvoiceFile invoices;
    Reload(lists, invoices);
    server->SetFaults({Fault::Throttle(Endpoint::Customer, 429, false).AtIndex(1),
                       Fault::Throttle(Endpoint::Invoice, 200, false).AtIndex(2),
                       Fault::Throttle(Endpoint::Query, 429, false).AtIndex(1)});
    const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);
    server->SetFaults({});
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.customersUploaded, 3);
    EXPECT_EQ(result.invoicesUploaded, 5);
    ExpectEverythingOnlineOnce();
}

// The invoice list after the uploads refused (an expired token): the uploads stand,
// and the run names the fault and the list it could not bring back.
TEST_F(WorkerUploadTest, AFaultedInvoiceListAfterTheUploadsIsReported) {
    MakeCompany();
    QBRefLists lists;
    InvoiceFile invoices;
    Reload(lists, invoices);
    server->SetFaults({Fault::Reply(Endpoint::Query, 401,
                                    standin::JsonFault("AUTHENTICATION", "3200", "AuthenticationFailed", "Token expired"))
                           .AtIndex(1)});
    const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);
    server->SetFaults({});
    EXPECT_EQ(result.invoicesUploaded, 5);
    EXPECT_EQ(result.text,
              "Errors during Sync\n\nError: QB Fault type: AUTHENTICATION\nError Code: 3200\n"
              "Message: AuthenticationFailed\nDetail: Token expired\n"
              "Error: Error downloading the Invoice list after uploading new invoices.\n");
    EXPECT_TRUE(Downloads(DataFolder()).empty());
}

// A correction the service refuses leaves the invoice delivered, and the run names the
// invoice and the difference its online total is off by.
TEST_F(WorkerUploadTest, ARefusedCorrectionIsReportedWithTheInvoiceAndTheDifference) {
    MakeCompany();
    QBRefLists lists;
    InvoiceFile invoices;
    Reload(lists, invoices);
    // The fifth invoice post is the correction of INV-104 (see the clean run below).
    server->SetFaults({Fault::Reply(Endpoint::Invoice, 500, "{}").AtIndex(4)});
    const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);
    server->SetFaults({});
    EXPECT_EQ(result.invoicesUploaded, 5);
    EXPECT_NE(result.text.Find("The rounding correction line could not be posted"), wxNOT_FOUND) << result.text;
    EXPECT_NE(result.text.Find("Invoice number: INV-104\nDifference: 0.01"), wxNOT_FOUND) << result.text;
}

TEST_F(WorkerUploadTest, ACleanRunCorrectsTheTotalAndCarriesTheNewIdentifiers) {
    MakeCompany();
    server->ClearRequests();
    QBRefLists lists;
    InvoiceFile invoices;
    Reload(lists, invoices);
    host.progress.clear();
    const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(result.customersUploaded, 3);
    EXPECT_EQ(result.invoicesUploaded, 5);
    EXPECT_FALSE(result.cancelled);

    // Total 3 + 1 + 5 + 1 steps; the last page saved is the last step, shown by the end.
    std::vector<int> values;
    for (const auto& [text, value] : host.progress)
        if (values.empty() || values.back() != value) values.push_back(value);
    EXPECT_EQ(values, (std::vector<int>{1, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));

    // The correction: one line of the difference, numbered after the returned lines,
    // with the first sales line's item and tax code, posted over the returned invoice.
    const auto posts = server->Requests(Endpoint::Invoice);
    ASSERT_EQ(posts.size(), 6u);
    const nlohmann::json created = nlohmann::json::parse(posts[3].body);
    const nlohmann::json update = nlohmann::json::parse(posts[4].body);
    EXPECT_EQ(created["DocNumber"], "INV-104");
    EXPECT_EQ(update["DocNumber"], "INV-104");
    EXPECT_EQ(update["SyncToken"], "0");
    ASSERT_TRUE(update["Line"].is_array());
    const nlohmann::json& line = update["Line"].back();
    EXPECT_EQ(line["LineNum"], static_cast<int>(update["Line"].size()));
    EXPECT_NEAR(line["Amount"].get<double>(), 0.01, 1e-9);
    EXPECT_EQ(line["Description"], "Quickbooks rounding error correction");
    EXPECT_EQ(line["DetailType"], "SalesItemLineDetail");
    const nlohmann::json& detail = line["SalesItemLineDetail"];
    EXPECT_EQ(detail["ItemRef"], (nlohmann::json{{"name", "Export crate"}, {"value", "4"}}));
    EXPECT_NEAR(detail["UnitPrice"].get<double>(), 0.01, 1e-9);
    EXPECT_EQ(detail["Qty"], 1);
    EXPECT_EQ(detail["TaxCodeRef"], (nlohmann::json{{"value", "4"}}));

    // The new customers' identifiers reached their invoices; the address taken from
    // the customer follows it, the hand-edited one stays.
    const auto customerPosts = server->Requests(Endpoint::Customer);
    ASSERT_EQ(customerPosts.size(), 3u);
    const nlohmann::json kites = nlohmann::json::parse(posts[1].body);
    const nlohmann::json lena = nlohmann::json::parse(posts[2].body);
    std::map<std::string, nlohmann::json> byName;
    for (const auto& c : server->Company().Records("Customer"))
        byName[c["DisplayName"].get<std::string>()] = nlohmann::json::parse(c.dump());
    EXPECT_EQ(kites["CustomerRef"]["value"], byName["Harbour Kites"]["Id"]);
    EXPECT_EQ(lena["CustomerRef"]["value"], byName["Lena Park"]["Id"]);
    InvoiceFile saved;
    saved.Load(NewInvoicesPath());
    ASSERT_EQ(saved.invoices.size(), 5u);
    EXPECT_EQ(saved.invoices[1].BillAddrID, wxString::FromUTF8(byName["Harbour Kites"]["BillAddr"]["Id"].get<std::string>()));
    EXPECT_EQ(saved.invoices[2].BillAddrID, "XXX");
    EXPECT_EQ(saved.invoices[2].BillAddress, "Lena Park\nSomewhere");
    for (const InvoiceRecord& invoice : saved.invoices) EXPECT_TRUE(invoice.WasUploaded) << invoice.InvoiceNum;
    // The uploaded customers are listed online now and left the new-customers file.
    EXPECT_FALSE(Exists(company.File(kNewCustomersFileName)));

    // A second run posts nothing again.
    server->ClearRequests();
    EXPECT_EQ(Upload().text, "No successful sync uploads.");
    EXPECT_TRUE(server->Requests(Endpoint::Invoice).empty());
}

// A company folder belongs to the company identifier its download came from; a run
// connected to another company stops before it moves a download in or posts anything.
TEST_F(WorkerUploadTest, RunsStopAtAFolderOfAnotherCompany) {
    MakeCompany();
    nlohmann::json info;
    ASSERT_TRUE(LoadJsonFile(wxFileName(company.Path(), kCompanyInfoFileName), info));
    EXPECT_EQ(info.value("RealmId", ""), kRealm) << "a download records whose folder it is";
    EXPECT_EQ(info["CompanyInfo"].value("CompanyName", ""), kCompany);

    // The folder is now another company's, the client still connected to this one.
    info["RealmId"] = "9130350000000099";
    info["CompanyInfo"]["CompanyName"] = "Acme Old Pty Ltd";
    ASSERT_TRUE(wxJSONFile::SaveToFile(wxFileName(company.Path(), kCompanyInfoFileName), info));
    const auto before = Snapshot(company.Path());
    const wxString stopped = "Errors during Sync\n\nError: This company folder belongs to \"Acme Old Pty Ltd\", but "
                             "QuickBooks Online is connected to \"Fernbrook Joinery\".\nNothing was downloaded into "
                             "the folder and nothing was uploaded.\nSelect the company again and authorise it with "
                             "its own company ID.\n";
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        QBRefLists lists;
        InvoiceFile invoices;
        Reload(lists, invoices);
        server->ClearRequests();
        const WorkerResult result = mode == 1 ? Run(SyncRun::kSyncNow, &lists, &invoices) : Run(SyncRun::kDownloadAll);
        EXPECT_EQ(result.text, stopped);
        EXPECT_TRUE(server->Requests().empty());
        EXPECT_EQ(Snapshot(company.Path()), before);
        EXPECT_TRUE(Downloads(DataFolder()).empty());
    }
}

TEST_F(WorkerUploadTest, TheCorrectionBodyNeedsTheReturnedLines) {
    SyncRun run(&host);
    EXPECT_EQ(run.MakeCorrectionLine(0.01, nlohmann::json{{"Id", "7"}}, "4", "4"), "");
    const wxString body = run.MakeCorrectionLine(-0.02, nlohmann::json{{"Id", "7"}, {"Line", {{{"LineNum", 1}}}}}, "1", "10");
    const nlohmann::json parsed = nlohmann::json::parse(std::string(body.utf8_str()));
    EXPECT_EQ(parsed["Id"], "7");
    EXPECT_EQ(parsed["Line"][1]["LineNum"], 2);
    EXPECT_NEAR(parsed["Line"][1]["Amount"].get<double>(), -0.02, 1e-9);
}

// The host of a run on a thread of its own: the owning thread answers the hand-overs.
class ThreadHost : public TestHost {
public:
    using TestHost::TestHost;
    bool Wait(int milliseconds) override {
        std::unique_lock<std::mutex> lock(mutex);
        ++waitsStarted;
        changed.notify_all();
        const bool cut = changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return cancel; });
        waitsCut += cut;
        return !cut;
    }
    bool IsCancelRequested() override {
        std::lock_guard<std::mutex> lock(mutex);
        return cancel;
    }
    bool StoreRotated(RotatedAuthorisation& authorisation) override {
        std::unique_lock<std::mutex> lock(mutex);
        pending = &authorisation;
        changed.notify_all();
        changed.wait(lock, [this] { return pending == nullptr; });
        return stored;
    }
    void SetProgress(const wxString&, int) override {}
    void RunEnded(const WorkerResult& ended) override {
        std::lock_guard<std::mutex> lock(mutex);
        result = ended;
        ended_ = true;
        changed.notify_all();
    }
    // On the owning thread until the run ends: stores what the worker hands over.
    void Serve() {
        std::unique_lock<std::mutex> lock(mutex);
        while (!ended_) {
            changed.wait(lock, [this] { return ended_ || pending; });
            if (pending) {
                storeThreads.push_back(std::this_thread::get_id());
                stored = client.StoreAuthorisation(*pending);
                pending = nullptr;
                changed.notify_all();
            }
        }
    }
    void Cancel() {
        std::lock_guard<std::mutex> lock(mutex);
        cancel = true;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    RotatedAuthorisation* pending = nullptr;
    bool stored = false;
    bool cancel = false;
    bool ended_ = false;
    int waitsStarted = 0;
    int waitsCut = 0;  // ended by a cancel rather than by their time
};

TEST_F(WorkerUploadTest, OnAThreadRotatedTokensAreStoredByTheOwnerBeforeTheNextRequest) {
    server->SetRotateRefresh(true);
    ASSERT_TRUE(Connect());
    // The access token has expired, for the service and the client alike: the run's
    // first request refreshes.
    server->ExpireAccessTokens();
    client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
    ThreadHost threadHost(client);
    auto* worker = new WorkerThread(&threadHost);
    worker->run.client = &client;
    worker->run.companyFolder = company.Path();
    ASSERT_EQ(worker->Run(), wxTHREAD_NO_ERROR);
    threadHost.Serve();
    EXPECT_EQ(threadHost.result.text, "");
    ASSERT_FALSE(threadHost.storeThreads.empty());
    for (const auto& id : threadHost.storeThreads) EXPECT_EQ(id, std::this_thread::get_id());
    EXPECT_FALSE(client.tokenHandOver);  // the previous hook is back

    // The stored refresh token is the live one: a new client connects without the browser.
    client.tokenHandOver = [](RotatedAuthorisation&) { return false; };  // keep the file as the run left it
    AccessFile fresh;
    ASSERT_TRUE(fresh.Load(kClientId));
    ASSERT_TRUE(fresh.CheckPassword("pw"));
    QBOnline second;
    second.redirectUri = server->RedirectUri();
    second.companyName = kCompany;
    browserOpened = 0;
    wxLogNull quiet;
    EXPECT_TRUE(second.Connect(&fresh, kClientId, kClientSecret));
    EXPECT_EQ(browserOpened, 0);
    second.Disconnect();
    client.tokenHandOver = nullptr;
}

// A cancel ends the wait a throttled run is in, and the run with it: no later request
// and no further wait.
TEST_F(WorkerUploadTest, ACancelEndsAThrottledRunDuringItsWait) {
    server->SetFaults({Fault::Throttle(Endpoint::Any).Times(100000)});
    ThreadHost threadHost(client);
    SyncRun run(&threadHost);
    run.client = &client;
    run.companyFolder = company.Path();
    std::thread canceller([&] {
        {
            std::unique_lock<std::mutex> lock(threadHost.mutex);
            threadHost.changed.wait(lock, [&] { return threadHost.waitsStarted > 0; });
        }
        threadHost.Cancel();
    });
    RunHere(run, threadHost);
    canceller.join();
    EXPECT_EQ(threadHost.waitsCut, 1) << "of " << threadHost.waitsStarted << " waits";
    EXPECT_EQ(threadHost.result.text, "Download Errors.\nDownloaded 0 of 14 QB files.");
    EXPECT_TRUE(threadHost.result.cancelled);
    server->SetFaults({});
}


// Quantities with fractions: each line goes online at the amount the screen and the file
// show, and the total is their sum, so the service computes the same and no correction
// line is added.
TEST_F(WorkerUploadTest, FractionalQuantitiesGoOnlineWithoutACorrection) {
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
    InvoiceRecord invoice = SampleInvoice("INV-201", "Ridgeway Cafe", "58", "101", "1", "10", 0, 0);
    invoice.lines.push_back(invoice.lines[0]);
    invoice.lines[1].LineNum = 1;
    const char* const quantities[] = {"2.5", "1.5"};
    for (int k = 0; k < 2; ++k) {
        wxString refusal;
        ASSERT_EQ(CellTake::Taken, TakeRate(invoice.lines[k], "33.33", k, TaxExcluded, &lists, refusal));
        ASSERT_EQ(CellTake::Taken, TakeQuantity(invoice.lines[k], quantities[k], k, &lists, refusal));
    }
    const InvoiceTotals totals = ComputeInvoiceTotals(invoice, &lists);
    invoice.TotalExGST = totals.exTax;
    invoice.GST = totals.tax;
    invoice.TotalAmount = totals.total;
    InvoiceFile file;
    file.invoices = {invoice};
    ASSERT_TRUE(file.Save(NewInvoicesPath()));

    server->ClearRequests();
    EXPECT_EQ(Upload().text, "");
    const auto posts = server->Requests(Endpoint::Invoice);
    ASSERT_EQ(posts.size(), 1u) << "a correction was posted";
    const nlohmann::json body = nlohmann::json::parse(posts[0].body);
    ASSERT_EQ(body["Line"].size(), 2u);
    EXPECT_NEAR(body["Line"][0]["Amount"].get<double>(), 83.32, 1e-9);
    EXPECT_NEAR(body["Line"][1]["Amount"].get<double>(), 50.00, 1e-9);
    EXPECT_NEAR(body["TotalAmt"].get<double>(), 146.65, 1e-9);
    const auto online = server->Company().Records("Invoice");
    bool found = false;
    for (const auto& stored : online) {
        if (stored.value("DocNumber", std::string()) != "INV-201") continue;
        found = true;
        EXPECT_NEAR(stored["TotalAmt"].get<double>(), 146.65, 1e-9);
    }
    EXPECT_TRUE(found);
}

}  // namespace
