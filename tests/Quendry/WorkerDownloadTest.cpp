// The download-all run against the stand-in: pages, faults at every request (a case
// each), the move into the company folder as one set, and cancels.
#include "Common/EasyCurl.h"
#include "QBCommon/QBOAuth2.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/FileSetMove.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "tests/Quendry/WorkerTestSupport.h"
#include "tests/support/Json.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <algorithm>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using standin::Endpoint;
using standin::Fault;
using namespace workertest;

namespace {

const char* const kOld = "{\"old\":true}";

wxString Query(int entity, int start = 1) {
    return wxString::Format("select * from %s STARTPOSITION %i MAXRESULTS 1000", SyncRun::kEntities[entity], start);
}

class WorkerDownloadTest : public WorkerSuite {
protected:
    // A company folder as an earlier download left it, every file marked as old, with
    // a page that the current lists no longer have.
    void SeedOldFolder() {
        wxDir::Remove(company.Path(), wxPATH_RMDIR_RECURSIVE);
        wxFileName::Mkdir(company.Path());
        WriteBytes(company.File(kCompanyInfoFileName), kOld);
        for (int e = 1; e < 14; ++e)
            WriteBytes(company.File(wxString::Format(kQueryPageFileName, SyncRun::kEntities[e], 1)), kOld);
        WriteBytes(company.File(wxString::Format(kCustomerFileName, 2)), kOld);
        WriteBytes(company.File(kQBInvoicesFileName), kOld);
        before = Snapshot(company.Path());
    }

    void ExpectUntouched() {
        EXPECT_EQ(Snapshot(company.Path()), before);
        EXPECT_TRUE(Downloads(DataFolder()).empty());
    }

    // Every list replaced, the page the lists no longer have gone.
    void ExpectWhollyNew() {
        const auto after = Snapshot(company.Path());
        EXPECT_EQ(after.size(), before.size() + 1 - 1);  // "INVOICES-fromQB.json.bak" in, the stale page out
        EXPECT_EQ(after.count(wxString::Format(kCustomerFileName, 2)), 0u);
        for (const auto& [name, bytes] : after)
            if (name != wxString(kQBInvoicesFileName) + ".bak") {
                EXPECT_NE(bytes, kOld) << name;
            }
        EXPECT_TRUE(Downloads(DataFolder()).empty());
    }

    std::vector<std::string> QueriesSent() const {
        std::vector<std::string> sent;
        for (const auto& r : server->Requests()) {
            const auto q = r.query.find("query");
            sent.push_back(q == r.query.end() ? r.path.substr(r.path.rfind('/') + 1) : q->second);
        }
        return sent;
    }

    // The request of each index of a clean run, as the record shows it.
    static std::vector<std::string> CleanRun() {
        std::vector<std::string> sent{kRealm};
        for (int e = 1; e < 14; ++e) sent.push_back(std::string(Query(e).utf8_str()));
        return sent;
    }

    void LoadCustomerFixture(int customers) {
        // The generated customers alone: the other lists stay the demo company's.
        TempDir generated, fixtures;
        gencompany::Options options;
        options.customers = customers;
        options.items = 0;
        options.invoices = 0;
        ASSERT_TRUE(gencompany::WriteFixtures(std::string(generated.Path().utf8_str()), options));
        WriteBytes(fixtures.File("Customer.json"), ReadBytes(generated.File("Customer.json")));
        std::string error;
        ASSERT_TRUE(server->Company().LoadFixtures(std::string(fixtures.Path().utf8_str()), error)) << error;
    }

    void TearDown() override {
        TempDir none;
        std::string error;
        server->Company().LoadFixtures(std::string(none.Path().utf8_str()), error);  // the demo company again
        WorkerSuite::TearDown();
    }

    std::map<wxString, std::string> before;
};

TEST_F(WorkerDownloadTest, CleanRunReplacesTheWholeFolder) {
    SeedOldFolder();
    server->ClearRequests();
    const WorkerResult result = Run(SyncRun::kDownloadAll);
    EXPECT_EQ(result.text, "");
    EXPECT_FALSE(result.cancelled);
    ExpectWhollyNew();
    EXPECT_EQ(QueriesSent(), CleanRun());
    // 1, 7, 14, ... 92 while downloading, 99 for the last file and processing, 100 at the end.
    ASSERT_FALSE(host.progress.empty());
    EXPECT_EQ(host.progress.back(), std::make_pair(wxString(), 100));
    std::vector<int> values;
    for (const auto& [text, value] : host.progress)
        if (values.empty() || values.back() != value) values.push_back(value);
    EXPECT_EQ(values, (std::vector<int>{1, 7, 14, 21, 28, 35, 42, 50, 57, 64, 71, 78, 85, 92, 99, 100}));
    // The pause before each page comes from the host.
    EXPECT_EQ(std::count(host.waits.begin(), host.waits.end(), 100), 13);
    QBRefLists lists;
    EXPECT_TRUE(lists.LoadRefFiles(company.Path()));
    // The invoices the run wrote come with its result, for the window's reload, and are
    // what the file holds.
    ASSERT_TRUE(result.invoices);
    EXPECT_EQ(result.invoicesFolder, company.Path());
    QBInvoiceList fromFile;
    fromFile.LoadFile(wxFileName(company.Path(), kQBInvoicesFileName));
    ASSERT_EQ(result.invoices->Count(), fromFile.Count());
    for (size_t k = 0; k < fromFile.Count(); ++k) EXPECT_EQ(result.invoices->Invoice(k), fromFile.Invoice(k));
}

TEST_F(WorkerDownloadTest, ListsArePagedAndEmptyPagesAreEmptyLists) {
    struct Case {
        const char* name;
        int customers;       // -1: the demo company's
        int pageSize;
        int customerPages;   // page files of the customer list
        int customersLoaded;
    };
    const Case cases[] = {
        {"a few pages per entity", -1, 2, 2, 3},
        {"exactly one full page", 1000, 1000, 2, 1000},
        {"one more than a page", 1001, 1000, 2, 1001},
        {"no customers at all", 0, 1000, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.customers >= 0) LoadCustomerFixture(c.customers);
        SeedOldFolder();
        server->ClearRequests();
        const WorkerResult result = Run(SyncRun::kDownloadAll, nullptr, nullptr, c.pageSize);
        EXPECT_EQ(result.text, "");
        EXPECT_TRUE(Downloads(DataFolder()).empty());
        EXPECT_EQ(Snapshot(company.Path()).count(wxString::Format(kCustomerFileName, 2)),
                  c.customerPages >= 2 ? 1u : 0u);
        EXPECT_FALSE(Exists(company.File(wxString::Format(kCustomerFileName, c.customerPages + 1))));
        // Each page starts where the last full one ended.
        std::vector<std::string> customerQueries;
        for (const auto& q : QueriesSent())
            if (q.find(" Customer ") != std::string::npos) customerQueries.push_back(q);
        ASSERT_EQ(customerQueries.size(), static_cast<size_t>(c.customerPages));
        for (int p = 0; p < c.customerPages; ++p)
            EXPECT_EQ(customerQueries[p], wxString::Format("select * from Customer STARTPOSITION %i MAXRESULTS %i",
                                                           1 + p * c.pageSize, c.pageSize)
                                              .utf8_str()
                                              .data());
        QBRefLists lists;
        lists.companyFolder = company.Path();
        EXPECT_TRUE(lists.LoadCustomers());
        EXPECT_EQ(lists.customers.size(), static_cast<size_t>(c.customersLoaded));
        EXPECT_TRUE(lists.LoadItems());
        // The invoices read as their pages came (the demo company's three, over two pages
        // in the first case) are those the folder's pages hold.
        ASSERT_TRUE(result.invoices);
        QBInvoiceList pages;
        ASSERT_TRUE(pages.LoadDownloadedPages(company.Path()));
        ASSERT_EQ(result.invoices->Count(), pages.Count());
        for (size_t k = 0; k < pages.Count(); ++k) EXPECT_EQ(result.invoices->Invoice(k), pages.Invoice(k));
    }
}

TEST_F(WorkerDownloadTest, ACompanyWithoutInvoicesDownloadsCleanly) {
    TempDir fixtures;
    WriteBytes(fixtures.File("Invoice.json"), "[]");
    std::string error;
    ASSERT_TRUE(server->Company().LoadFixtures(std::string(fixtures.Path().utf8_str()), error)) << error;
    SeedOldFolder();
    EXPECT_EQ(Run(SyncRun::kDownloadAll).text, "");
    EXPECT_EQ(ReadBytes(company.File(kQBInvoicesFileName)), "\xEF\xBB\xBF{\n   \"Invoice\": []\n}\n");
}

TEST_F(WorkerDownloadTest, AListThatShrankLeavesNoOldPagesBehind) {
    LoadCustomerFixture(1001);
    SeedOldFolder();
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    ASSERT_TRUE(Exists(company.File(wxString::Format(kCustomerFileName, 2))));
    LoadCustomerFixture(3);
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    EXPECT_FALSE(Exists(company.File(wxString::Format(kCustomerFileName, 2))));
    QBRefLists lists;
    lists.companyFolder = company.Path();
    ASSERT_TRUE(lists.LoadCustomers());
    EXPECT_EQ(lists.customers.size(), 3u);
}

// The download run's requests: the company information and the first page of each list.
constexpr int kRequests = 14;

std::string SomethingFailed(const char* type, const char* code) {
    return standin::JsonFault(type, code, "Something failed", "Details");
}

// A fault put at one request of the download run.
struct FaultKind {
    const char* name;  // the case's name
    std::vector<Fault> (*faults)(int request);
    // The lines the run raised when the fault hit the company information, or any
    // other request; "" for none, "network" for those of a dropped connection.
    const char* atCompanyInfo;
    const char* atQuery;
    bool recovers;
};

void PrintTo(const FaultKind& kind, std::ostream* out) { *out << kind.name; }

std::vector<Fault> Status500(int i) {
    return {Fault::Reply(Endpoint::Any, 500, SomethingFailed("SystemFault", "10000")).AtIndex(i)};
}
// Refused again after the run's one refresh (the request after the refused one).
std::vector<Fault> Status401Twice(int i) {
    return {Fault::Reply(Endpoint::Any, 401, SomethingFailed("AUTHENTICATION", "3200")).AtIndex(i),
            Fault::Reply(Endpoint::Any, 401, SomethingFailed("AUTHENTICATION", "3200")).AtIndex(i + 2)};
}
// The access token refused from this request on, long before its lifetime.
std::vector<Fault> TokenRefused(int i) { return {Fault::ExpireTokens(Endpoint::Any).AtIndex(i)}; }
std::vector<Fault> ThrottledTwice(int i) {
    return {Fault::Throttle(Endpoint::Any).AtIndex(i), Fault::Throttle(Endpoint::Any).AtIndex(i + 1)};
}
// The JSON forms: status 429, then the fault code alone with status 200.
std::vector<Fault> JsonThrottledTwice(int i) {
    return {Fault::Throttle(Endpoint::Any, 429, false).AtIndex(i), Fault::Throttle(Endpoint::Any, 200, false).AtIndex(i + 1)};
}
std::vector<Fault> Dropped(int i) { return {Fault::Drop(Endpoint::Any).AtIndex(i)}; }

const FaultKind kFaultKinds[] = {
    {"Status500", Status500,
     "Error: QB Fault type: SystemFault\nError Code: 10000\nMessage: Something failed\nDetail: Details\n"
     "Error: CompanyInfo: Invalid format.\n",
     "Error: QB Fault type: SystemFault\nError Code: 10000\nMessage: Something failed\nDetail: Details\n", false},
    {"Status401Twice", Status401Twice,
     "Error: QB Fault type: AUTHENTICATION\nError Code: 3200\nMessage: Something failed\nDetail: Details\n"
     "Error: CompanyInfo: Invalid format.\n",
     "Error: QB Fault type: AUTHENTICATION\nError Code: 3200\nMessage: Something failed\nDetail: Details\n", false},
    {"TokenRefused", TokenRefused, "", "", true},
    {"ThrottledTwice", ThrottledTwice, "", "", true},
    {"JsonThrottledTwice", JsonThrottledTwice, "", "", true},
    {"Dropped", Dropped, "network", "network", false},
};

// A case for each fault at each request, so that the cases spread over the test shards.
class WorkerDownloadFaultTest : public WorkerDownloadTest,
                                public ::testing::WithParamInterface<std::tuple<FaultKind, int>> {};

TEST_P(WorkerDownloadFaultTest, LeavesTheFolderAsItWas) {
    const FaultKind& kind = std::get<0>(GetParam());
    const int i = std::get<1>(GetParam());
    const std::string base = server->BaseUrl() + "/v3/company/\n<Company ID>/";
    const std::vector<std::string> clean = CleanRun();
    SeedOldFolder();
    server->SetFaults(kind.faults(i));
    server->ClearRequests();
    const WorkerResult result = Run(SyncRun::kDownloadAll);
    std::vector<std::string> expectedRequests(clean.begin(), clean.begin() + i + 1);
    // A refused token is refreshed once and the request sent again.
    const bool refreshed = kind.faults == TokenRefused || kind.faults == Status401Twice;
    if (refreshed) expectedRequests.insert(expectedRequests.end(), {"bearer", clean[i]});
    if (kind.recovers) {
        EXPECT_EQ(result.text, "");
        ExpectWhollyNew();
        const std::vector<std::string> again = refreshed ? std::vector<std::string>{"bearer", clean[i]}
                                                         : std::vector<std::string>{clean[i], clean[i]};
        expectedRequests = clean;
        expectedRequests.insert(expectedRequests.begin() + i + (refreshed ? 1 : 0), again.begin(), again.end());
        EXPECT_EQ(std::count(host.waits.begin(), host.waits.end(), 1500), refreshed ? 0 : 2);
    } else {
        wxString lines = wxString::FromUTF8(i == 0 ? kind.atCompanyInfo : kind.atQuery);
        if (lines == "network") {
            const wxString path = i == 0 ? wxString("companyinfo/<Company ID>")
                                         : "query?query=" + UrlEncode(Query(i), true);
            lines = "Network Error!\nError: Get File: Network Error: Transferred a partial file\n" +
                    wxString::FromUTF8(base) + path + "\n";
        }
        wxString expected = wxString::Format("Download Errors.\nDownloaded %i of 14 QB files.", i);
        if (!lines.empty()) expected += "\n\n" + lines;
        EXPECT_EQ(result.text, expected);
        ExpectUntouched();
    }
    EXPECT_EQ(QueriesSent(), expectedRequests);
    server->SetFaults({});
}

INSTANTIATE_TEST_SUITE_P(, WorkerDownloadFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kFaultKinds), ::testing::Range(0, kRequests)),
                         FaultCaseName());

// A 200 reply to a list's query that cannot be read, or holds no list of the entity,
// is a failed download of that list: the folder keeps its good lists, the run's
// downloads are gone, and the line names the list, never a file of the run. At the
// customers (the first query) and the terms (a later one).
TEST_F(WorkerDownloadTest, AListReplyThatHoldsNoListFailsTheDownloadOfThatList) {
    const struct {
        const char* name;
        std::string (*reply)(const std::string& entity);
        const char* said;  // after the entity's name
    } kinds[] = {
        {"cut after 200 bytes",
         [](const std::string& e) {
             return R"({"QueryResponse":{")" + e + R"(":[{"Id":"1","Name":")" + std::string(300, 'x');
         },
         "Error: Error loading JSON response file of the %s list.\n"},
        {"a number for the list",
         [](const std::string& e) { return R"({"QueryResponse":{")" + e + R"(":7,"maxResults":1}})"; },
         "Error: The QuickBooks reply for the %s list holds no list of records.\n"},
        {"an object for the list",
         [](const std::string& e) { return R"({"QueryResponse":{")" + e + R"(":{"Id":"1"},"maxResults":1}})"; },
         "Error: The QuickBooks reply for the %s list holds no list of records.\n"},
        {"null for the list",
         [](const std::string& e) { return R"({"QueryResponse":{")" + e + R"(":null,"maxResults":1}})"; },
         "Error: The QuickBooks reply for the %s list holds no list of records.\n"},
        {"a number for the response",
         [](const std::string&) { return std::string(R"({"QueryResponse":7,"time":"2026-01-01"})"); },
         "Error: The QuickBooks reply for the %s list holds no list of records.\n"},
    };
    for (const auto& kind : kinds) {
        for (const int entity : {1, 10}) {
            const std::string name = SyncRun::kEntities[entity];
            SCOPED_TRACE(std::string(kind.name) + " for " + name);
            SeedOldFolder();
            server->SetFaults({Fault::Reply(Endpoint::Query, 200, kind.reply(name)).AtIndex(entity - 1)});
            const WorkerResult result = Run(SyncRun::kDownloadAll);
            server->SetFaults({});
            // The reader's own lines about the fault may come first.
            EXPECT_TRUE(result.text.StartsWith(wxString::Format("Download Errors.\nDownloaded %i of 14 QB files.\n\n", entity)))
                << result.text;
            EXPECT_TRUE(result.text.EndsWith(wxString::Format(kind.said, name))) << result.text;
            EXPECT_EQ(result.text.Find(DataFolder()), wxNOT_FOUND);
            ExpectUntouched();
        }
    }
}

TEST_F(WorkerDownloadTest, AFailedMoveStepLeavesTheFolderAsItWas) {
    for (const auto step : {FileSetMove::Step::Copy, FileSetMove::Step::Link, FileSetMove::Step::Rename}) {
        for (const size_t file : {size_t(0), size_t(6), size_t(13)}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(step)) + " of file " + std::to_string(file));
            SeedOldFolder();
            FileSetMove::FailNextAt(step, file);
            const WorkerResult result = Run(SyncRun::kDownloadAll);
            const wxString name = file == 0 ? wxString(kCompanyInfoFileName)
                                            : wxString::Format(kQueryPageFileName, SyncRun::kEntities[file], 1);
            const wxString what = step == FileSetMove::Step::Copy   ? "Error copying downloaded file to Company Folder:\n"
                                  : step == FileSetMove::Step::Link ? "Error keeping old file in Company Folder:\n"
                                                                    : "Error moving downloaded file to Company Folder:\n";
            EXPECT_EQ(result.text, "Error moving downloaded files to Company Folder.\n\nError: " + what + company.File(name) + "\n");
            EXPECT_FALSE(result.invoices);  // the reload reads the file it left alone
            ExpectUntouched();
        }
    }
}

// A move a kill cut short (its note, a page renamed into place with its old bytes kept,
// a page still waiting) is ended before the Sync's own move counts the pages, so the
// folder ends with the one new set and nothing beside it.
TEST_F(WorkerDownloadTest, ASyncEndsTheMoveAKillLeftBeforeItsOwn) {
    SeedOldFolder();
    const wxString first = wxString::Format(kCustomerFileName, 1), third = wxString::Format(kCustomerFileName, 3);
    FileSetMove::Note note;
    note.phase = FileSetMove::Note::Phase::Moving;
    note.files = {{std::string(first.utf8_str()), true}, {std::string(third.utf8_str()), false}};
    WriteBytes(company.File(first) + kReplacedCopySuffix, kOld);
    WriteBytes(company.File(third) + kStagedCopySuffix, kOld);
    WriteBytes(company.File(kFileSetMoveNoteName), FileSetMove::NoteText(note));
    EXPECT_EQ(Run(SyncRun::kDownloadAll).text, "");
    ExpectWhollyNew();
    EXPECT_FALSE(Exists(company.File(third)));
}

TEST_F(WorkerDownloadTest, CancelStopsTheRunAndTouchesNothing) {
    // A request the cancel meets in progress is held by the stand-in until it ends, so
    // that it ends by the cancel (nothing saved) and not by luck; a page's reply is
    // saved only when the cancel comes after it.
    struct Case {
        const char* name;
        std::function<bool()> cancel;
        std::vector<Fault> held;
        size_t requests;
        const char* text;
    };
    const auto afterRequests = [this](size_t n) { return [this, n] { return server->Requests().size() >= n; }; };
    const auto inPause = [this](size_t n) { return [this, n] { return host.waits.size() >= n; }; };
    const auto holdAt = [](long request) { return std::vector<Fault>{Fault::Delay(Endpoint::Any, 600000).AtIndex(request)}; };
    const Case cases[] = {
        {"before the run", afterRequests(0), {}, 0, "Downloads cancelled.\nDownloaded 0 of 14 QB files."},
        {"during the company information", afterRequests(1), holdAt(0), 1,
         "Downloads cancelled.\nDownloaded 0 of 14 QB files."},
        {"during a page", afterRequests(6), holdAt(5), 6, "Downloads cancelled.\nDownloaded 5 of 14 QB files."},
        {"after a page", inPause(6), {}, 6, "Downloads cancelled.\nDownloaded 6 of 14 QB files."},
        {"during the last page", afterRequests(14), holdAt(13), 14, "Downloads cancelled.\nDownloaded 13 of 14 QB files."},
    };
    // A cancel that did not reach the transfer would fail here, not hang the suite.
    EasyCurl::SetStallSecondsForTests(20);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeedOldFolder();
        server->SetFaults(c.held);
        server->ClearRequests();
        host.waits.clear();
        host.cancelWhen = c.cancel;
        const WorkerResult result = Run(SyncRun::kDownloadAll);
        EXPECT_EQ(result.text, c.text);
        EXPECT_EQ(server->Requests().size(), c.requests);
        EXPECT_TRUE(result.cancelled);
        ExpectUntouched();
    }
    EasyCurl::SetStallSecondsForTests(0);
    server->SetFaults({});
}

// A cancel in the wait after a throttled reply ends the run as a cancel, with the files
// downloaded before it: at the company information, and at the first list.
TEST_F(WorkerDownloadTest, ACancelEndsAThrottledRequest) {
    struct Case {
        const char* name;
        size_t firstThrottled;
        const char* text;
    };
    const Case cases[] = {
        {"company information", 0, "Downloads cancelled.\nDownloaded 0 of 14 QB files."},
        {"first list", 1, "Downloads cancelled.\nDownloaded 1 of 14 QB files."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SeedOldFolder();
        server->SetFaults({Fault::Throttle(Endpoint::Any).AtIndex(static_cast<long>(c.firstThrottled)),
                           Fault::Throttle(Endpoint::Any).AtIndex(static_cast<long>(c.firstThrottled) + 1),
                           Fault::Throttle(Endpoint::Any).AtIndex(static_cast<long>(c.firstThrottled) + 2)});
        server->ClearRequests();
        host.waits.clear();
        // In the third wait after a throttled reply.
        host.cancelWhen = [&] { return std::count(host.waits.begin(), host.waits.end(), 1500) >= 3; };
        const WorkerResult result = Run(SyncRun::kDownloadAll);
        EXPECT_EQ(result.text, c.text);
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(server->Requests().size(), c.firstThrottled + 3);
        ExpectUntouched();
    }
    server->SetFaults({});
}

// The access token runs out during a run, so its first request refreshes first. A
// refresh the service throttles is sent again after the wait, as any throttled request
// is; one it answers with an error, without refusing the grant, ends the run with the
// status and the service's text.
TEST_F(WorkerDownloadTest, ARefreshDuringARunIsRetriedWhenThrottledAndSaysWhyWhenItFails) {
    const auto expireAccessToken = [&] {
        client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
    };
    for (const bool xml : {true, false}) {
        SCOPED_TRACE(xml);
        SeedOldFolder();
        expireAccessToken();
        server->SetFaults({Fault::Throttle(Endpoint::Token, 429, xml).Times(2)});
        server->ClearRequests();
        host.waits.clear();
        EXPECT_EQ(Run(SyncRun::kDownloadAll).text, "");
        EXPECT_EQ(server->Requests(Endpoint::Token).size(), 3u);
        EXPECT_EQ(std::count(host.waits.begin(), host.waits.end(), 1500), 2);
        EXPECT_EQ(QueriesSent().size(), CleanRun().size() + 3);
        ExpectWhollyNew();
    }

    // Headed as the refresh's failure, not as a network error, and said once.
    const struct {
        int status;
        std::string body;
        const char* reason;
    } cases[] = {
        {500, "{\"error\":\"server_error\",\"error_description\":\"Try again later\"}",
         "HTTP Response: 500\nserver_error: Try again later"},
        {503, "<html><body>\n<h1>Service Unavailable</h1>\n</body></html>",
         "HTTP Response: 503\n<html><body> <h1>Service Unavailable</h1> </body></html>"},
        {500, "", "HTTP Response: 500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        SeedOldFolder();
        expireAccessToken();
        server->SetFaults({Fault::Reply(Endpoint::Token, c.status, c.body)});
        server->ClearRequests();
        const WorkerResult result = Run(SyncRun::kDownloadAll);
        EXPECT_EQ(result.text, "Download Errors.\nDownloaded 0 of 14 QB files.\n\nError: Refresh Tokens Error.\n" +
                                   wxString::FromUTF8(c.reason) + "\nThe request was not sent. Try again later.\n");
        EXPECT_EQ(server->Requests(Endpoint::CompanyInfo).size(), 0u);
        ExpectUntouched();
        EXPECT_TRUE(client.connected) << "nothing was refused";
    }
    server->SetFaults({});
}

}  // namespace

// Two programs downloading into one data folder at once: here the second runs to its
// end between the first's query for the terms and the saving of that reply. Each must
// keep its own replies and pages, and leave the other's files alone.
TEST_F(WorkerDownloadTest, TwoRunsAtOnceKeepTheirOwnFiles) {
    // What the data folder held when the runs' names were fixed: never taken in.
    const wxString oldPage = wxFileName(DataFolder(), kTermFileName).GetFullPath();
    const wxString oldReply = wxFileName(DataFolder(), "response.txt").GetFullPath();
    WriteBytes(oldPage, kOld);
    WriteBytes(oldReply, kOld);
    struct Remove {
        wxString a, b;
        ~Remove() { wxRemoveFile(a), wxRemoveFile(b); }
    } removeOld{oldPage, oldReply};

    QBOnline other;
    other.redirectUri = client.redirectUri;
    other.companyName = kCompany;
    {
        wxLogNull quiet;
        ASSERT_TRUE(other.Connect(&access, kClientId, kClientSecret));
    }
    EXPECT_NE(other.responseFile.utf8_string(), client.responseFile.utf8_string());
    TempDir otherCompany;

    class InterleavingHost : public TestHost {
    public:
        using TestHost::TestHost;
        void SetProgress(const wxString& text, int value) override {
            TestHost::SetProgress(text, value);
            // The third "Term..." comes after the query, before its reply is saved.
            if (text == "Term..." && ++terms == 3 && interleave) interleave();
        }
        int terms = 0;
        std::function<void()> interleave;
    } hostA(client);
    TestHost hostB(other);
    hostA.interleave = [&] {
        SyncRun b(&hostB);
        b.client = &other;
        b.companyFolder = otherCompany.Path();
        RunHere(b, hostB);
    };

    SyncRun a(&hostA);
    a.client = &client;
    a.companyFolder = company.Path();
    RunHere(a, hostA);

    ASSERT_EQ(hostB.endings, 1);  // the other run did happen in between
    EXPECT_EQ(hostB.result.text, "");
    EXPECT_EQ(hostA.result.text, "");
    for (const wxString& folder : {company.Path(), otherCompany.Path()}) {
        SCOPED_TRACE(std::string(folder.utf8_str()));
        const std::string bytes = ReadBytes(folder + "/" + kTermFileName);
        const JsonDocument terms = ParseJsonText(bytes);
        const JsonValue* response = JsonMember(terms, "QueryResponse");
        EXPECT_TRUE(response && JsonMember(*response, "Term")) << bytes.substr(0, 200);
        QBRefLists lists;
        EXPECT_TRUE(lists.LoadRefFiles(folder));
    }
    EXPECT_EQ(Downloads(DataFolder()), std::vector<wxString>{kTermFileName});
    EXPECT_EQ(ReadBytes(oldPage), kOld);
    EXPECT_EQ(ReadBytes(oldReply), kOld);
}
