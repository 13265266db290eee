// The upload run against the stand-in: every fault at every request of a run (a case
// each), then a second synchronisation without faults; the correction line;
// identifiers reaching the invoices; the token hand-over and a run on a real thread.
#include "Common/TextHelpers.h"
#include "Common/wxJSONFile.h"
#include "QBCommon/QBOAuth2.h"
#include "Quendry/CompanyChecks.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/WorkerThread.h"
#include "Quendry/invoice/InvoiceLineEdit.h"
#include "Quendry/invoice/LineTax.h"
#include "tests/Quendry/WorkerTestSupport.h"
#include "tests/support/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/SampleInvoice.h"
#include "tests/support/TestFiles.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <initializer_list>
#include <limits>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

using standin::Endpoint;
using standin::Fault;
using namespace workertest;

namespace {

// The member reached through names, or nullptr.
const JsonValue* Find(const JsonValue& value, std::initializer_list<const char*> names) {
    const JsonValue* member = &value;
    for (const char* name : names)
        if (!member || !(member = JsonMember(*member, name))) return nullptr;
    return member;
}

// Its compact text, or "absent".
std::string At(const JsonValue& value, std::initializer_list<const char*> names) {
    const JsonValue* member = Find(value, names);
    return member ? JsonText(*member) : "absent";
}

// Its text when it is a string, else empty.
std::string Str(const JsonValue& value, std::initializer_list<const char*> names) {
    const JsonValue* member = Find(value, names);
    return member ? std::string(JsonStringView(*member)) : std::string();
}

// Its number, or NaN.
double Number(const JsonValue& value, std::initializer_list<const char*> names) {
    const JsonValue* member = Find(value, names);
    return member && member->IsNumber() ? member->GetDouble() : std::numeric_limits<double>::quiet_NaN();
}

// The array reached through names; a test that expects one fails without it.
const JsonValue& Array(const JsonValue& value, std::initializer_list<const char*> names) {
    static const JsonValue none(rapidjson::kArrayType);
    const JsonValue* member = Find(value, names);
    EXPECT_TRUE(member && member->IsArray()) << JsonText(value).substr(0, 200);
    return member && member->IsArray() ? *member : none;
}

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

    // A whole synchronisation without faults: download, duplicates, upload. What the
    // runs before marked as delivered leaves the new lists first, as the window does it;
    // when the runs knew all they delivered, no duplicate is left to ask about.
    void SyncAgain(bool deliveriesKnown = false) {
        host.cancelWhen = nullptr;
        server->SetFaults({});
        ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
        QBRefLists lists;
        InvoiceFile invoices;
        Reload(lists, invoices);
        QBInvoiceList online;
        online.LoadFile(wxFileName(company.Path(), kQBInvoicesFileName));
        DeleteUploaded(invoices, online);
        PurgeDeliveredCustomers(lists);
        if (deliveriesKnown) {
            EXPECT_EQ(MarkDuplicateNumbers(invoices, online), std::vector<wxString>{});
            EXPECT_EQ(DuplicateNewCustomers(lists), std::vector<wxString>{});
        }
        DropDuplicates(lists, invoices);
        if (lists.newCustomers.empty() && invoices.invoices.empty()) return;
        const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);
        EXPECT_EQ(result.text, "");
    }

    // The end of a run against what the service holds: its counts and each record's mark
    // say what went online, and a total left off online is named. Only a run that heard
    // of each record it made can say so.
    void ExpectTheRunToldWhatIsOnline(const WorkerResult& run, bool deliveriesKnown) {
        const auto invoicesOnline = server->Company().InvoicesCreated();
        const auto customersOnline = server->Company().CustomersCreated();
        if (!deliveriesKnown) return;
        int invoices = 0, customers = 0;
        for (const auto& entry : invoicesOnline) invoices += entry.second;
        for (const auto& entry : customersOnline) customers += entry.second;
        EXPECT_EQ(run.invoicesUploaded, invoices);
        EXPECT_EQ(run.customersUploaded, customers);
        InvoiceFile saved;
        saved.Load(NewInvoicesPath());
        for (const InvoiceRecord& invoice : saved.invoices)
            EXPECT_EQ(invoice.WasUploaded, invoicesOnline.count(invoice.InvoiceNum.utf8_string()) > 0)
                << invoice.InvoiceNum;
        QBRefLists lists;
        EXPECT_TRUE(lists.LoadRefFiles(company.Path()));
        for (const char* name : kNewNames) {
            const bool online = customersOnline.count(name) > 0;
            const auto kept = std::find_if(lists.newCustomers.begin(), lists.newCustomers.end(),
                                           [&](const CustomerRecord& c) { return c.DisplayName == name; });
            // Gone from the file only once the service lists it under its identifier.
            if (kept == lists.newCustomers.end())
                EXPECT_TRUE(online) << name;
            else
                EXPECT_EQ(kept->Uploaded, online) << name;
        }
        if (TotalOffOnline()) {
            EXPECT_NE(run.text.Find("Invoice number: INV-104"), wxNOT_FOUND) << run.text;
        }
    }

    // INV-104 is online with another total than its own: its correction was not made.
    bool TotalOffOnline() {
        const JsonDocument online = server->Company().Records("Invoice");
        for (const JsonValue& stored : Array(online, {}).GetArray())
            if (Str(stored, {"DocNumber"}) == "INV-104") return std::fabs(Number(stored, {"TotalAmt"}) - 150.01) > 0.001;
        return false;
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
        const JsonDocument body = ParseJsonText(requests[cut].body);
        if (body.IsObject() && !JsonMember(body, "Id")) unread = Str(body, {"DocNumber"});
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
// The fourth invoice's post, whose total the service computes otherwise, and the
// correction after it.
constexpr int kFourthInvoicePost = 7;

// A fault put at one request of the upload run, or a cancel at that request.
struct FaultKind {
    const char* name;  // the case's name
    std::vector<Fault> (*faults)(int request);
    enum Cancel {
        NoCancel,
        OnceSent,           // once the service has the request
        WhileTheReplyWaits, // while the service, its work done, holds the reply
        InAThrottleWait,    // while the run waits after the request was throttled
    } cancel;
};

void PrintTo(const FaultKind& kind, std::ostream* out) { *out << kind.name; }

// The held reply of WhileTheReplyWaits: the hold begins once the work is done and ends
// once the transfer's cancel check has said yes (or after a few seconds, for a request
// that asks no cancel check), so the cancel always meets the request waiting for it.
std::atomic<bool> replyHeld{false};
std::atomic<bool> cancelSeen{false};

std::vector<Fault> Status500(int i) { return {Fault::Reply(Endpoint::Any, 500, "").AtIndex(i)}; }
std::vector<Fault> Status400(int i) {
    return {Fault::Reply(Endpoint::Any, 400, standin::JsonFault("ValidationFault", "6000", "A business validation error", "Bad"))
                .AtIndex(i)};
}
std::vector<Fault> ThrottledThreeTimes(int i) {
    return {Fault::Throttle(Endpoint::Any).AtIndex(i), Fault::Throttle(Endpoint::Any).AtIndex(i + 1),
            Fault::Throttle(Endpoint::Any).AtIndex(i + 2)};
}
std::vector<Fault> Throttled(int i) { return {Fault::Throttle(Endpoint::Any).AtIndex(i)}; }
std::vector<Fault> DroppedBeforeTheWork(int i) { return {Fault::Drop(Endpoint::Any).AtIndex(i)}; }
std::vector<Fault> DroppedAfterTheWork(int i) { return {Fault::DropAfterWork(Endpoint::Any).AtIndex(i)}; }
std::vector<Fault> HeldAfterTheWork(int i) {
    return {Fault::DelayAfterWork(Endpoint::Any, 3000, [] {
                replyHeld = true;
                return cancelSeen.load();
            }).AtIndex(i)};
}
std::vector<Fault> NoFault(int) { return {}; }
// The service refuses the access token from this request on, long before its lifetime.
std::vector<Fault> TokenRefused(int i) { return {Fault::ExpireTokens(Endpoint::Any).AtIndex(i)}; }

const FaultKind kFaultKinds[] = {
    {"Status500", Status500, FaultKind::NoCancel},
    {"Status400", Status400, FaultKind::NoCancel},
    {"TokenRefused", TokenRefused, FaultKind::NoCancel},
    {"ThrottledThreeTimes", ThrottledThreeTimes, FaultKind::NoCancel},
    {"DroppedBeforeTheWork", DroppedBeforeTheWork, FaultKind::NoCancel},
    {"DroppedAfterTheWork", DroppedAfterTheWork, FaultKind::NoCancel},
    {"Cancelled", NoFault, FaultKind::OnceSent},
    {"CancelledWhileTheReplyWaits", HeldAfterTheWork, FaultKind::WhileTheReplyWaits},
    {"CancelledInAThrottleWait", Throttled, FaultKind::InAThrottleWait},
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
    replyHeld = false;
    cancelSeen = false;
    server->SetFaults(kind.faults(i));
    server->ClearRequests();
    switch (kind.cancel) {
        case FaultKind::NoCancel: host.cancelWhen = nullptr; break;
        case FaultKind::OnceSent: host.cancelWhen = [i] { return server->Requests().size() >= size_t(i + 1); }; break;
        case FaultKind::WhileTheReplyWaits:
            host.cancelWhen = [] {
                if (replyHeld) cancelSeen = true;
                return replyHeld.load();
            };
            break;
        case FaultKind::InAThrottleWait:
            host.cancelWhen = [this] { return std::count(host.waits.begin(), host.waits.end(), 1500) > 0; };
            break;
    }
    const WorkerResult first = Upload();
    const bool cancelled = kind.cancel != FaultKind::NoCancel;
    EXPECT_EQ(first.cancelled, cancelled);
    // Only a reply lost after the work leaves the run unaware of a record it made.
    const bool deliveriesKnown = kind.faults != DroppedAfterTheWork;
    ExpectTheRunToldWhatIsOnline(first, deliveriesKnown);
    // A cancel ends as one, whatever was delivered before it: the window tells the counts.
    if (cancelled && !TotalOffOnline()) {
        EXPECT_EQ(first.text, "");
    }
    // The post the cancel met waiting for its reply was let finish; a correction still
    // to be sent after it is cut (and named above as a total left off online), one
    // whose reply the cancel met was let finish too.
    if (kind.cancel == FaultKind::WhileTheReplyWaits) {
        EXPECT_EQ(TotalOffOnline(), i == kFourthInvoicePost);
    }
    // Where the run cannot know of every record, those whose replies it read are marked still.
    if (!deliveriesKnown) ExpectDeliveredInvoicesMarked(*server, NewInvoicesPath(), i);
    EXPECT_TRUE(Downloads(DataFolder()).empty());
    SyncAgain(deliveriesKnown);
    ExpectEverythingOnlineOnce();
    EXPECT_TRUE(Downloads(DataFolder()).empty());
}

INSTANTIATE_TEST_SUITE_P(, WorkerUploadFaultTest,
                         ::testing::Combine(::testing::ValuesIn(kFaultKinds), ::testing::Range(0, kRequests)),
                         FaultCaseName());

std::vector<Fault> NotJson200(int i) { return {Fault::Reply(Endpoint::Any, 200, "not json at all", "text/plain").AtIndex(i)}; }
std::vector<Fault> CutJson200(int i) { return {Fault::Reply(Endpoint::Any, 200, "{\"Invoice\":{\"Id\":\"91\",\"Sync").AtIndex(i)}; }

// A post that fails in any way names the record it left behind, once: a customer's at
// the second customer post, an invoice's at the second invoice post. Where the service
// had the post whole and no reply said no (the connection lost after it, a 200 that
// cannot be read), the line says the record may be online, for the next Sync to check;
// no line names the run's reply file, which is gone by the time the user reads it.
TEST_F(WorkerUploadTest, AFailedPostNamesItsRecord) {
    const char* const lost = " may have reached QuickBooks: its reply was lost.";
    const char* const unread = " may have reached QuickBooks: its reply could not be read.";
    const struct {
        const char* name;
        std::vector<Fault> (*faults)(int request);
        const char* said;  // of the record, after its name
    } kinds[] = {
        {"Status500", Status500, " was not uploaded."},
        {"Status400", Status400, " was not uploaded."},
        {"DroppedBeforeTheWork", DroppedBeforeTheWork, lost},
        {"DroppedAfterTheWork", DroppedAfterTheWork, lost},
        {"NotJson200", NotJson200, unread},
        {"CutJson200", CutJson200, unread},
    };
    const struct {
        int request;
        const char* record;
    } posts[] = {{1, "Customer Lena Park"}, {5, "Invoice INV-102"}};
    for (const auto& kind : kinds) {
        for (const auto& post : posts) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(post.request));
            server->Company().Reset();
            server->SetFaults({});
            wxDir::Remove(company.Path(), wxPATH_RMDIR_RECURSIVE);
            wxFileName::Mkdir(company.Path());
            MakeCompany();
            server->SetFaults(kind.faults(post.request));
            const WorkerResult result = Upload();
            const wxString name = wxString(post.record).AfterFirst(' ');
            std::vector<wxString> named;
            for (const wxString& line : SplitAtLineFeeds(result.text))
                if (line.Contains(name)) named.push_back(line);
            std::vector<wxString> expected{"Error: " + wxString(post.record) + kind.said};
            // A customer not online after the run leaves its invoice behind, named too.
            if (post.request == 1 && server->Company().CustomersCreated().count("Lena Park") == 0)
                expected.push_back("Error: Invoice INV-103 was not uploaded: its new customer (Lena Park) is not "
                                   "confirmed in QuickBooks yet.");
            EXPECT_EQ(named, expected) << result.text;
            if (kind.said != std::string(" was not uploaded.")) {
                EXPECT_NE(result.text.Find("\nThe next Sync checks whether it is online.\n"), wxNOT_FOUND) << result.text;
            }
            EXPECT_EQ(result.text.Find("response.txt"), wxNOT_FOUND) << result.text;
        }
    }
    server->SetFaults({});
}

// A cancel that meets a post before its body has gone out (here while the refresh of
// the access token before it waits for its reply) cuts it: the service never sees it,
// the record is neither counted nor marked, and the run says nothing of it, since the
// cancel tells itself. Once at a customer post, once at an invoice post.
TEST_F(WorkerUploadTest, ACancelBeforeAPostIsSentLeavesItsRecordUndelivered) {
    const struct {
        const char* record;
        size_t queriesBefore;  // of the upload run, before the post the cancel meets
        int customers;         // uploaded before it
    } cases[] = {{"Harbour Kites", 0, 0}, {"INV-101", 1, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record);
        server->Company().Reset();
        server->SetFaults({});
        wxDir::Remove(company.Path(), wxPATH_RMDIR_RECURSIVE);
        wxFileName::Mkdir(company.Path());
        MakeCompany();
        std::atomic<bool> said{false};
        server->SetFaults({Fault::DelayAfterWork(Endpoint::Token, 20000, [&] { return said.load(); })});
        server->ClearRequests();
        bool expired = false;
        host.cancelWhen = [&] {
            if (!expired && server->Requests(Endpoint::Query).size() == c.queriesBefore) {
                client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
                expired = true;
            }
            if (server->Requests(Endpoint::Token).empty()) return false;
            said = true;
            return true;
        };
        const WorkerResult result = Upload();
        host.cancelWhen = nullptr;
        server->SetFaults({});
        EXPECT_TRUE(result.cancelled);
        EXPECT_EQ(result.text, "") << result.text;
        EXPECT_EQ(result.customersUploaded, c.customers);
        EXPECT_EQ(result.invoicesUploaded, 0);
        EXPECT_EQ(server->Requests(Endpoint::Token).size(), 1u) << "the refresh ran on to its reply";
        EXPECT_EQ(server->Requests(Endpoint::Customer).size(), static_cast<size_t>(c.customers));
        EXPECT_TRUE(server->Requests(Endpoint::Invoice).empty());
        EXPECT_EQ(server->Company().CustomersCreated().size(), static_cast<size_t>(c.customers));
        EXPECT_TRUE(server->Company().InvoicesCreated().empty());
        QBRefLists lists;
        InvoiceFile invoices;
        Reload(lists, invoices);
        for (const InvoiceRecord& invoice : invoices.invoices) EXPECT_FALSE(invoice.WasUploaded) << invoice.InvoiceNum;
        for (const CustomerRecord& customer : lists.newCustomers)
            EXPECT_FALSE(customer.Uploaded) << customer.DisplayName;
    }
}

// The service refuses the refresh before the second invoice post: the connection has
// ended, so the run stops there with that one message, and nothing follows for the
// records left or the list it would have downloaded.
TEST_F(WorkerUploadTest, ARefusedRefreshStopsTheRunWithOneMessage) {
    MakeCompany();
    server->SetFaults({Fault::Reply(Endpoint::Token, 400, "{\"error\":\"invalid_grant\"}")});
    server->ClearRequests();
    // The access token runs out once the first invoice is online.
    host.cancelWhen = [&] {
        if (server->Requests(Endpoint::Invoice).size() == 1 && client.oauthClient)
            client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
        return false;
    };
    const WorkerResult result = Upload();
    host.cancelWhen = nullptr;
    EXPECT_EQ(result.text, "Errors during Sync\n\nError: Authentication failed - need to re-Authorise!\n");
    EXPECT_EQ(result.customersUploaded, 3);
    EXPECT_EQ(result.invoicesUploaded, 1);
    EXPECT_FALSE(client.connected);
    EXPECT_EQ(server->Requests(Endpoint::Invoice).size(), 1u);
    EXPECT_EQ(server->Requests(Endpoint::Token).size(), 1u);
    EXPECT_NE(server->Requests().back().path.find("/tokens/"), std::string::npos) << "nothing after the refusal";
    server->SetFaults({});
}

// An access token the service refuses before this client counts it as expired (a clock
// put back, access revoked online): the run refreshes it once and sends the refused
// request again, which the service had not carried out. At a customer post, the
// customer list's query and an invoice post. Refused again after the refresh, the
// fault is reported and nothing is refreshed a second time; a refresh the service
// refuses ends the run as a dead grant; one with no answer is told as the refresh's.
TEST_F(WorkerUploadTest, ATokenRefusedBeforeItsTimeIsRefreshedOnceAndTheRequestSentAgain) {
    const struct {
        const char* name;
        std::vector<Fault> (*faults)(int request);
        const char* said;  // "": the run completes
    } kinds[] = {
        {"refused once", [](int i) { return TokenRefused(i); }, ""},
        {"refused again after the refresh",
         [](int i) { return std::vector<Fault>{Fault::ExpireTokens(Endpoint::Any).AtIndex(i),
                                               Fault::ExpireTokens(Endpoint::Any).AtIndex(i + 2)}; },
         "Error: QB Fault type: AUTHENTICATION\n"},
        {"refresh refused",
         [](int i) { return std::vector<Fault>{Fault::ExpireTokens(Endpoint::Any).AtIndex(i),
                                               Fault::Reply(Endpoint::Token, 400, "{\"error\":\"invalid_grant\"}")}; },
         "Error: Authentication failed - need to re-Authorise!\n"},
        {"refresh without an answer",
         [](int i) { return std::vector<Fault>{Fault::ExpireTokens(Endpoint::Any).AtIndex(i), Fault::Drop(Endpoint::Token)}; },
         "Network Error!\nError: Refresh Tokens: Network Error: Transferred a partial file\n"
         "The request was not sent. Try again later.\n"},
    };
    const struct {
        int request;
        Endpoint endpoint;
    } requests[] = {{0, Endpoint::Customer}, {3, Endpoint::Query}, {5, Endpoint::Invoice}};
    for (const auto& kind : kinds) {
        for (const auto& at : requests) {
            SCOPED_TRACE(std::string(kind.name) + " at " + std::to_string(at.request));
            server->Company().Reset();
            server->SetFaults({});
            if (!client.connected) ASSERT_TRUE(Connect());
            wxDir::Remove(company.Path(), wxPATH_RMDIR_RECURSIVE);
            wxFileName::Mkdir(company.Path());
            MakeCompany();
            server->SetFaults(kind.faults(at.request));
            server->ClearRequests();
            const WorkerResult result = Upload();
            const auto sent = server->Requests();
            ASSERT_GE(sent.size(), size_t(at.request + 2));
            // The refused request, the refresh, the same request again.
            EXPECT_EQ(sent[at.request].endpoint, at.endpoint);
            EXPECT_EQ(sent[at.request + 1].endpoint, Endpoint::Token);
            EXPECT_EQ(server->Requests(Endpoint::Token).size(), 1u);
            const std::string said = kind.said;
            if (said.empty()) {
                EXPECT_EQ(result.text, "");
                ASSERT_GT(sent.size(), size_t(at.request + 2));
                EXPECT_EQ(sent[at.request + 2].endpoint, at.endpoint);
                EXPECT_EQ(sent[at.request + 2].body, sent[at.request].body);
                EXPECT_EQ(result.customersUploaded, 3);
                EXPECT_EQ(result.invoicesUploaded, 5);
                ExpectEverythingOnlineOnce();
                continue;
            }
            EXPECT_NE(result.text.Find(wxString::FromUTF8(said)), wxNOT_FOUND) << result.text;
            EXPECT_EQ(result.text.Find("Post Data"), wxNOT_FOUND) << result.text;
            EXPECT_EQ(result.text.Find("Get File"), wxNOT_FOUND) << result.text;
            ExpectTheRunToldWhatIsOnline(result, true);
        }
    }
    server->SetFaults({});
}

// The access token runs out once the first invoice is online: the refresh before the
// second invoice's post is told to the host as the sign-in's renewal, while that post
// is still to be sent, and ended before the post goes.
TEST_F(WorkerUploadTest, ARefreshBeforeAPostIsToldAsTheSignInsRenewal) {
    MakeCompany();
    server->ClearRequests();
    bool renewedBeforeThePost = false;
    host.cancelWhen = [&] {
        if (server->Requests(Endpoint::Invoice).size() == 1 && server->Requests(Endpoint::Token).empty() &&
            client.oauthClient)
            client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
        // Asked during the refresh's transfer: the post has not gone out.
        if (host.renewingSignIn && server->Requests(Endpoint::Invoice).size() == 1) renewedBeforeThePost = true;
        return false;
    };
    const WorkerResult result = Upload();
    host.cancelWhen = nullptr;
    EXPECT_EQ(result.text, "");
    EXPECT_EQ(server->Requests(Endpoint::Token).size(), 1u);
    EXPECT_EQ(host.renewedWhileAwaiting, std::vector<wxString>{"invoice INV-102"});
    EXPECT_TRUE(renewedBeforeThePost);
    EXPECT_FALSE(host.renewingSignIn);
}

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
    // Refused again after the run's one refresh.
    const std::string fault = standin::JsonFault("AUTHENTICATION", "3200", "AuthenticationFailed", "Token expired");
    server->SetFaults({Fault::Reply(Endpoint::Query, 401, fault).AtIndex(1),
                       Fault::Reply(Endpoint::Query, 401, fault).AtIndex(2)});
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
    EXPECT_NE(result.text.Find("Invoice number: INV-104\nSaved total: 150.01\nQuickBooks total: 150.00\n"
                               "Difference: 0.01\n"),
              wxNOT_FOUND)
        << result.text;
}

// A cancel that comes once the invoice is online, before its correction is sent, leaves
// the correction unsent: no connection is opened for it (each request on a connection
// of its own, so that one given up before its body would still be counted), and no
// transfer is begun: libcurl, stopped at its first progress call, gives up before it
// connects, so only the client's trace of its last transfer can show one given up. The
// run ends with its count of what went beside the total it left off online.
TEST_F(WorkerUploadTest, ACancelBeforeTheCorrectionOpensNoConnection) {
    server->SetCloseAfterEachReply(true);
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
    InvoiceFile saved;
    // 33.34 and its tax of 3.33 at 10 %; the service makes it a cent less.
    saved.invoices = {SampleInvoice("K-1", "Ridgeway Cafe", "58", "101", "1", "10", 33.34, 36.67)};
    ASSERT_TRUE(saved.Save(NewInvoicesPath()));
    InvoiceFile invoices;
    invoices.Load(NewInvoicesPath());
    server->Company().SetTotalSkew(-0.01);
    server->ClearRequests();
    const long before = server->AcceptedConnections();
    // Set once the service has the invoice: its post runs on to its reply.
    host.cancelWhen = [] { return !server->Requests(Endpoint::Invoice).empty(); };
    const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);
    host.cancelWhen = nullptr;
    server->Company().SetTotalSkew(0);
    // Connections are taken in the order they were made: once a later one has had its
    // reply, every earlier one has been counted.
    httplib::Client probe(server->BaseUrl());
    ASSERT_TRUE(probe.Get("/soft/versions.txt"));
    EXPECT_EQ(server->AcceptedConnections() - before, static_cast<long>(server->Requests().size()));
    server->SetCloseAfterEachReply(false);
    ASSERT_TRUE(client.oauthClient);
    const std::string trace = ReadBytes(client.oauthClient->curlLogFile);
    EXPECT_EQ(trace.find("Callback aborted"), std::string::npos) << trace;

    EXPECT_EQ(server->Requests(Endpoint::Invoice).size(), 1u);
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"K-1", 1}}));
    EXPECT_TRUE(result.cancelled);
    EXPECT_EQ(result.invoicesUploaded, 1);
    const wxString counted = wxString::FromUTF8("Sync cancelled \xE2\x80\x93 0 customers, 1 invoices uploaded.\n\n");
    EXPECT_TRUE(result.text.StartsWith(counted)) << result.text;
    EXPECT_NE(result.text.Find("The rounding correction line could not be posted"), wxNOT_FOUND) << result.text;
    EXPECT_NE(result.text.Find("Invoice number: K-1\nSaved total: 36.67\nQuickBooks total: 36.66\nDifference: 0.01\n"),
              wxNOT_FOUND)
        << result.text;
}

// A run that delivered nothing it heard of: refused posts leave none online, but a post
// whose reply was lost may have gone, and the headline names it rather than saying
// that nothing went.
TEST_F(WorkerUploadTest, ARunWithoutAConfirmedUploadNamesWhatMayBeOnline) {
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    const struct {
        const char* what;
        Fault fault;
        const char* headline;
    } cases[] = {
        {"refused", Fault::Reply(Endpoint::Invoice, 500, ""), "No successful sync uploads."},
        {"reply lost after the work", Fault::DropAfterWork(Endpoint::Invoice),
         "No upload was confirmed; Invoice L-2 may be in QuickBooks."},
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string doc = "L-" + std::to_string(++number);
        InvoiceFile saved;
        saved.invoices = {SampleInvoice(doc.c_str(), "Ridgeway Cafe", "58", "101", "1", "10", 100, 110)};
        ASSERT_TRUE(saved.Save(NewInvoicesPath()));
        server->SetFaults({c.fault});
        const WorkerResult result = Upload();
        server->SetFaults({});
        EXPECT_EQ(result.invoicesUploaded, 0);
        EXPECT_TRUE(result.text.StartsWith(wxString(c.headline) + "\n\n")) << result.text;
    }
}

// What an upload leaves behind is named in its result with why: a new customer kept at
// the duplicate question (never posted, its name being online) and each invoice that
// cannot go as it stands, beside one that goes; with nothing delivered, under the head
// that says so.
TEST_F(WorkerUploadTest, WhatTheUploadLeftIsNamedInItsResultWithWhy) {
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
    CustomerRecord kept;
    kept.Id = "new";
    kept.DisplayName = "Ridgeway Cafe";
    lists.newCustomers.push_back(kept);
    ASSERT_TRUE(lists.SaveNewCustomers());
    InvoiceFile saved;
    InvoiceRecord noSale = SampleInvoice("N-2", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110);
    noSale.lines[0].Qty = 0;
    InvoiceRecord untaxed = SampleInvoice("N-3", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110);
    untaxed.lines.push_back(untaxed.lines[0]);
    untaxed.lines[1].TaxCodeID.clear();
    saved.invoices = {SampleInvoice("N-1", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110),
                      SampleInvoice("1001", "Ridgeway Cafe", "58", "101", "1", "10", 100, 110), noSale, untaxed};
    ASSERT_TRUE(saved.Save(NewInvoicesPath()));

    const wxString lines =
        "Error: Customer Ridgeway Cafe was not uploaded: QuickBooks already has a customer of that name.\n"
        "Error: Invoice 1001 was not uploaded: its invoice number is already in use in QuickBooks or by an older "
        "invoice.\n"
        "Error: Invoice N-2 was not uploaded: it has no complete sales line (a Product/Service, a Tax-Type, a "
        "description, and a quantity and an amount above zero).\n"
        "Error: Invoice N-3 was not uploaded: line 2 has no Product/Service or no Tax-Type.\n";
    // The window's reload before the run: what was delivered dropped, the number the
    // service holds kept at its question.
    const auto upload = [&] {
        QBRefLists runLists;
        InvoiceFile invoices;
        Reload(runLists, invoices);
        QBInvoiceList online;
        online.LoadFile(wxFileName(company.Path(), kQBInvoicesFileName));
        DeleteUploaded(invoices, online);
        EXPECT_EQ(MarkDuplicateNumbers(invoices, online), std::vector<wxString>{"1001"});
        return Run(SyncRun::kSyncNow, &runLists, &invoices);
    };
    WorkerResult result = upload();
    EXPECT_EQ(result.text, "1 customer(s) and 3 invoice(s) not uploaded.\n\n" + lines);
    EXPECT_EQ(result.invoicesUploaded, 1);
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"N-1", 1}}));
    EXPECT_TRUE(server->Company().CustomersCreated().empty());

    // The next Sync: N-1 is delivered, the rest as it was.
    result = upload();
    EXPECT_EQ(result.text, "No successful sync uploads.\n\n" + lines);
    EXPECT_EQ(server->Company().InvoicesCreated(), (std::map<std::string, int>{{"N-1", 1}}));
    QBRefLists after;
    ASSERT_TRUE(after.LoadRefFiles(company.Path()));
    ASSERT_EQ(after.newCustomers.size(), 1u);
    EXPECT_EQ(after.newCustomers[0].Id, "new");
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
    const JsonDocument created = ParseJsonText(posts[3].body);
    const JsonDocument update = ParseJsonText(posts[4].body);
    EXPECT_EQ(Str(created, {"DocNumber"}), "INV-104");
    EXPECT_EQ(Str(update, {"DocNumber"}), "INV-104");
    EXPECT_EQ(Str(update, {"SyncToken"}), "0");
    // Every member the service returned goes back but the tax detail, which the service
    // would keep instead of computing the tax of the new line.
    EXPECT_EQ(At(update, {"TxnTaxDetail"}), "absent");
    for (const auto& member : created.GetObject()) {
        const std::string name(JsonStringView(member.name));
        if (name != "TxnTaxDetail" && name != "TotalAmt" && name != "Line")
            EXPECT_EQ(At(update, {name.c_str()}), JsonText(member.value)) << name;
    }
    const JsonValue& updateLines = Array(update, {"Line"});
    ASSERT_FALSE(updateLines.Empty());
    const JsonValue& line = updateLines[updateLines.Size() - 1];
    EXPECT_EQ(At(line, {"LineNum"}), std::to_string(updateLines.Size()));
    EXPECT_EQ(At(line, {"Amount"}), "0.01") << "a whole number of cents";
    EXPECT_EQ(Str(line, {"Description"}), "Quickbooks rounding error correction");
    EXPECT_EQ(Str(line, {"DetailType"}), "SalesItemLineDetail");
    EXPECT_EQ(At(line, {"SalesItemLineDetail", "ItemRef"}), R"({"name":"Export crate","value":"4"})");
    EXPECT_EQ(At(line, {"SalesItemLineDetail", "UnitPrice"}), "0.01");
    EXPECT_EQ(At(line, {"SalesItemLineDetail", "Qty"}), "1");
    EXPECT_EQ(At(line, {"SalesItemLineDetail", "TaxCodeRef"}), R"({"value":"4"})");

    // The new customers' identifiers reached their invoices; the address taken from
    // the customer follows it, the hand-edited one stays.
    const auto customerPosts = server->Requests(Endpoint::Customer);
    ASSERT_EQ(customerPosts.size(), 3u);
    const JsonDocument kites = ParseJsonText(posts[1].body);
    const JsonDocument lena = ParseJsonText(posts[2].body);
    const JsonDocument customers = server->Company().Records("Customer");
    std::map<std::string, const JsonValue*> byName;
    for (const JsonValue& c : Array(customers, {}).GetArray()) byName[Str(c, {"DisplayName"})] = &c;
    ASSERT_TRUE(byName.count("Harbour Kites") && byName.count("Lena Park"));
    EXPECT_EQ(At(kites, {"CustomerRef", "value"}), At(*byName["Harbour Kites"], {"Id"}));
    EXPECT_EQ(At(lena, {"CustomerRef", "value"}), At(*byName["Lena Park"], {"Id"}));
    InvoiceFile saved;
    saved.Load(NewInvoicesPath());
    ASSERT_EQ(saved.invoices.size(), 5u);
    EXPECT_EQ(saved.invoices[1].BillAddrID, wxString::FromUTF8(Str(*byName["Harbour Kites"], {"BillAddr", "Id"})));
    EXPECT_EQ(saved.invoices[2].BillAddrID, "XXX");
    EXPECT_EQ(saved.invoices[2].BillAddress, "Lena Park\nSomewhere");
    for (const InvoiceRecord& invoice : saved.invoices) EXPECT_TRUE(invoice.WasUploaded) << invoice.InvoiceNum;
    // The uploaded customers are listed online now and left the new-customers file.
    EXPECT_FALSE(Exists(company.File(kNewCustomersFileName)));
    // The corrected invoice, unpaid, is listed with the balance of its corrected total.
    QBInvoiceList listed;
    ASSERT_TRUE(listed.LoadFile(wxFileName(company.Path(), kQBInvoicesFileName)));
    const int corrected = listed.FindByDocNumber("INV-104");
    ASSERT_GE(corrected, 0);
    EXPECT_EQ(listed.Fields(corrected).total, 150.01);
    EXPECT_EQ(listed.Fields(corrected).balance, 150.01);

    // A second run posts nothing again.
    server->ClearRequests();
    EXPECT_EQ(Upload().text, "No successful sync uploads.");
    EXPECT_TRUE(server->Requests(Endpoint::Invoice).empty());
}

// What a run says when the folder it was asked to fill is Acme's, not the signed-in company's.
const wxString kRefusedForAcme =
    "Errors during Sync\n\nError: This company folder belongs to \"Acme Old Pty Ltd\", but QuickBooks Online is "
    "connected to \"Fernbrook Joinery\".\nNothing was downloaded into the folder and nothing was uploaded.\nSelect "
    "the company again and authorise it with its own company ID.\n";

// A company folder belongs to the company identifier its download came from; a run
// connected to another company stops before it moves a download in or posts anything.
TEST_F(WorkerUploadTest, RunsStopAtAFolderOfAnotherCompany) {
    MakeCompany();
    JsonDocument info;
    ASSERT_TRUE(LoadJsonFile(wxFileName(company.Path(), kCompanyInfoFileName), info));
    EXPECT_EQ(Str(info, {"RealmId"}), kRealm) << "a download records whose folder it is";
    EXPECT_EQ(Str(info, {"CompanyInfo", "CompanyName"}), kCompany);

    // The folder is now another company's, the client still connected to this one.
    JsonAllocator& a = info.GetAllocator();
    SetJsonMember(info, "RealmId", JsonString("9130350000000099", a), a);
    ASSERT_TRUE(Find(info, {"CompanyInfo"}));
    SetJsonMember(*JsonMember(info, "CompanyInfo"), "CompanyName", JsonString("Acme Old Pty Ltd", a), a);
    ASSERT_TRUE(wxJSONFile::SaveToFile(wxFileName(company.Path(), kCompanyInfoFileName), info));
    const auto before = Snapshot(company.Path());
    const wxString stopped = kRefusedForAcme;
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

// A folder downloaded before its identifier was kept names its company only: signed in
// to a company of another name, the run asks before it downloads or posts anything, and
// only Yes (the company renamed online) lets it go on. The same name asks nothing.
TEST_F(WorkerUploadTest, AFolderWithoutItsIdentifierIsAskedAboutByName) {
    MakeCompany();
    const wxFileName infoFile(company.Path(), kCompanyInfoFileName);
    JsonDocument info;
    ASSERT_TRUE(LoadJsonFile(infoFile, info));
    info.RemoveMember("RealmId");
    ASSERT_TRUE(Find(info, {"CompanyInfo"}));
    SetJsonMember(*JsonMember(info, "CompanyInfo"), "CompanyName", JsonString("Acme Old Pty Ltd", info.GetAllocator()),
                  info.GetAllocator());
    ASSERT_TRUE(wxJSONFile::SaveToFile(infoFile, info));
    const auto before = Snapshot(company.Path());
    std::vector<std::pair<wxString, wxString>> questions;
    bool answer = false;
    GetPrompts().yesNo = [&](const wxString& text, const wxString& caption) {
        questions.push_back({text, caption});
        return answer;
    };
    const std::pair<wxString, wxString> asked = {
        "Company name mismatch!\n\nExpected: Acme Old Pty Ltd\nReceived: Fernbrook Joinery\nDo you want to accept "
        "and save the new name?\n",
        "Company Name Change"};
    const wxString stopped = kRefusedForAcme;
    for (const int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        QBRefLists lists;
        InvoiceFile invoices;
        Reload(lists, invoices);
        server->ClearRequests();
        questions.clear();
        const WorkerResult result = mode == 1 ? Run(SyncRun::kSyncNow, &lists, &invoices) : Run(SyncRun::kDownloadAll);
        EXPECT_EQ(questions, (std::vector<std::pair<wxString, wxString>>{asked}));
        EXPECT_EQ(result.text, stopped);
        EXPECT_TRUE(server->Requests().empty());
        EXPECT_EQ(Snapshot(company.Path()), before);
        EXPECT_TRUE(Downloads(DataFolder()).empty());
    }

    // Yes: the company renamed online; the download makes the folder its own.
    answer = true;
    questions.clear();
    EXPECT_EQ(Run(SyncRun::kDownloadAll).text, "");
    EXPECT_EQ(questions, (std::vector<std::pair<wxString, wxString>>{asked}));
    ASSERT_TRUE(LoadJsonFile(infoFile, info));
    EXPECT_EQ(Str(info, {"RealmId"}), kRealm);
    EXPECT_EQ(Str(info, {"CompanyInfo", "CompanyName"}), kCompany);

    // The company's own name without the identifier: no question, and the upload goes on.
    info.RemoveMember("RealmId");
    ASSERT_TRUE(wxJSONFile::SaveToFile(infoFile, info));
    questions.clear();
    EXPECT_EQ(Upload().text, "");
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(server->Company().InvoicesCreated().size(), 5u);
}

// Whose folder a run fills, over what shows it: the selected company's stored entry
// (readable, or stored with other credentials), its folder's company information (with
// its identifier, without, cut, missing), the company signed in (the folder's or
// another) and the run. Another company's sign-in reaches the folder and the service
// only when the user took it at the name question; the folder's own company runs.
TEST_F(WorkerUploadTest, NothingReachesAnotherCompanysFolderUnlessTheUserSaysSo) {
    enum Info { WithId, WithoutId, Cut, Missing };
    const char* const infoNames[] = {"with its identifier", "without it", "cut", "missing"};
    const wxString acme = "Acme Old Pty Ltd";
    const wxString acmeId = "9130350000000099";
    std::vector<wxString> questions;
    bool answer = false;
    GetPrompts().yesNo = [&](const wxString& text, const wxString&) {
        questions.push_back(text);
        return answer;
    };
    const wxString asked = "Company name mismatch!\n\nExpected: Acme Old Pty Ltd\nReceived: Fernbrook Joinery\nDo "
                           "you want to accept and save the new name?\n";
    struct Case {
        bool readable;
        Info info;
        bool other;
        int32_t mode;
    };
    std::vector<Case> cases;
    for (const bool readable : {true, false})
        for (const Info info : {WithId, WithoutId, Cut, Missing})
            for (const bool other : {false, true})
                for (const int32_t mode : {SyncRun::kDownloadAll, SyncRun::kSyncNow})
                    cases.push_back({readable, info, other, mode});
    for (const Case& c : cases) {
        const auto [readable, info, other, mode] = c;
        SCOPED_TRACE(wxString::Format("stored entry %s, company information %s, %s, %s",
                                      readable ? "readable" : "unreadable", infoNames[info],
                                      other ? "another company" : "the folder's company",
                                      mode == SyncRun::kSyncNow ? "upload" : "download")
                         .utf8_string());
        const wxString selected = other ? acme : wxString(kCompany);
        server->Reset();
        ASSERT_TRUE(Connect());
        // The folder as a download of the selected company left it, with a new
        // customer and invoice, and the index as its selection records it.
        TempDir docs;
        const wxString folder = docs.File("Selected");
        const wxFileName infoFile(folder, kCompanyInfoFileName);
        {
            SyncRun fill(&host);
            fill.client = &client;
            fill.companyFolder = folder;
            wxFileName::Mkdir(folder);
            ASSERT_EQ(RunHere(fill, host).text, "");
        }
        JsonDocument document;
        ASSERT_TRUE(LoadJsonFile(infoFile, document));
        JsonAllocator& a = document.GetAllocator();
        if (other) {
            SetJsonMember(document, "RealmId", JsonUtf8String(acmeId, a), a);
            SetJsonMember(*JsonMember(document, "CompanyInfo"), "CompanyName", JsonUtf8String(acme, a), a);
        }
        if (info == WithoutId) document.RemoveMember("RealmId");
        ASSERT_TRUE(wxJSONFile::SaveToFile(infoFile, document));
        QBRefLists lists;
        ASSERT_TRUE(lists.LoadRefFiles(folder));
        CustomerRecord customer;
        customer.Id = "new";
        customer.DisplayName = kNewNames[0];
        lists.newCustomers.push_back(customer);
        ASSERT_TRUE(lists.SaveNewCustomers());
        InvoiceFile invoices;
        invoices.invoices = {SampleInvoice(kNumbers[0], "Ridgeway Cafe", "58", "101", "1", "10", 171, 188.1)};
        ASSERT_TRUE(invoices.Save(folder + "/" + kNewInvoicesFileName));
        if (info == Cut) {
            const std::string bytes = ReadBytes(infoFile.GetFullPath());
            WriteBytes(infoFile.GetFullPath(), bytes.substr(0, bytes.size() / 2));
        }
        if (info == Missing) {
            ASSERT_TRUE(wxRemoveFile(infoFile.GetFullPath()));
        }
        CompanyIndex index;
        index.Record(ReadFolderOwner(folder).id, selected, "Selected");
        ASSERT_TRUE(index.Save(docs.Path()));

        // The connection as the window makes it for the selected company.
        {
            wxLogNull quiet;
            client.Disconnect();
            access.CreateWithPassword("pw");
            ASSERT_TRUE(access.Load(readable ? kClientId : "client-elsewhere"));
            ASSERT_TRUE(access.CheckPassword("pw"));
            if (readable && !other) {
                // Working tokens of the folder's company: no new sign-in.
                client.companyName = kCompany;
                ASSERT_TRUE(client.Connect(&access, kClientId, kClientSecret));
                client.Disconnect();
            } else {
                wxString name = selected;
                ASSERT_TRUE(access.SaveCompany(name, other ? acmeId : wxString(kRealm), "access",
                                               "refresh", wxDateTime::Now() + wxDateSpan::Days(90)));
            }
            ASSERT_TRUE(access.Load(kClientId));
            ASSERT_TRUE(access.CheckPassword("pw"));
            client.companyName = selected;
            client.Connect(&access, kClientId, kClientSecret);
        }
        // Another company's sign-in for a readable stored entry stops at its identifier.
        EXPECT_EQ(client.connected, !(other && readable));
        EXPECT_EQ(client.storedCompanyId.empty(), !readable);

        const auto before = Snapshot(folder);
        const bool asks = other && !readable && info != WithId;
        for (const bool yes : {false, true}) {
            if (yes && !asks) break;
            answer = yes;
            questions.clear();
            server->ClearRequests();
            SyncRun run(&host);
            run.mode = mode;
            run.client = &client;
            run.companyFolder = folder;
            run.refLists = &lists;
            run.newInvoices = &invoices;
            const WorkerResult result = RunHere(run, host);
            EXPECT_EQ(questions, asks ? std::vector<wxString>{asked} : std::vector<wxString>{});
            if (!other || yes) {
                EXPECT_FALSE(server->Requests().empty());
                if (mode == SyncRun::kSyncNow) {
                    EXPECT_EQ(server->Requests(Endpoint::Customer).size(), 1u);
                }
                continue;
            }
            EXPECT_TRUE(server->Requests().empty()) << result.text;
            EXPECT_EQ(Snapshot(folder), before);
            EXPECT_TRUE(Downloads(DataFolder()).empty());
            if (client.connected) {
                EXPECT_EQ(result.text, kRefusedForAcme);
            }
        }
    }
}

TEST_F(WorkerUploadTest, TheCorrectionBodyNeedsTheReturnedLines) {
    SyncRun run(&host);
    EXPECT_EQ(run.MakeCorrectionLine(0.01, ParseJsonText(R"({"Id":"7"})"), "4", "4"), "");
    EXPECT_EQ(run.MakeCorrectionLine(0.01, ParseJsonText(R"({"Id":"7","Line":{}})"), "4", "4"), "");
    // A member the reply repeats counts with its last value, the one the body keeps.
    // The tax detail, even repeated, stays behind.
    const char* const returned[] = {R"({"Id":"7","Line":[{"LineNum":1}]})",
                                    R"({"Id":"7","TxnTaxDetail":{"TotalTax":1},"Line":[{"LineNum":1},{"LineNum":2}],)"
                                    R"("Line":[{"LineNum":1}],"TxnTaxDetail":{"TotalTax":2},"TotalAmt":3})"};
    for (const char* invoice : returned) {
        const JsonDocument parsed = ParseJsonText(run.MakeCorrectionLine(-0.02, ParseJsonText(invoice), "1", "10").utf8_string());
        EXPECT_EQ(Str(parsed, {"Id"}), "7") << invoice;
        EXPECT_EQ(At(parsed, {"TxnTaxDetail"}), "absent") << invoice;
        const JsonValue& lines = Array(parsed, {"Line"});
        ASSERT_EQ(lines.Size(), 2u) << invoice;
        EXPECT_EQ(At(lines[0], {}), R"({"LineNum":1})") << invoice;
        EXPECT_EQ(At(lines[1], {"LineNum"}), "2") << invoice;
        EXPECT_NEAR(Number(lines[1], {"Amount"}), -0.02, 1e-9) << invoice;
    }
    // A difference of two totals, as doubles leave it, goes as whole cents.
    for (const double difference : {150.01 - 150.0, 1230.0 - 1230.02, 283.32 - 283.33}) {
        const JsonDocument parsed = ParseJsonText(
            run.MakeCorrectionLine(difference, ParseJsonText(R"({"Line":[]})"), "1", "10").utf8_string());
        const JsonValue& lines = Array(parsed, {"Line"});
        ASSERT_EQ(lines.Size(), 1u);
        EXPECT_EQ(Number(lines[0], {"Amount"}), std::round(difference * 100) / 100) << difference;
        EXPECT_EQ(At(lines[0], {"Amount"}), At(lines[0], {"SalesItemLineDetail", "UnitPrice"}));
    }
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
    EXPECT_EQ(threadHost.result.text, "Downloads cancelled.\nDownloaded 0 of 14 QB files.");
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
    // 2.5 x 33.33 is 83.33 and 1.5 x 33.33 is 50.00, a half cent up each; their GSTs
    // 8.33 and 5.00.
    invoice.TotalExGST = 133.33;
    invoice.GST = 13.33;
    invoice.TotalAmount = 146.66;
    InvoiceFile file;
    file.invoices = {invoice};
    ASSERT_TRUE(file.Save(NewInvoicesPath()));

    server->ClearRequests();
    EXPECT_EQ(Upload().text, "");
    const auto posts = server->Requests(Endpoint::Invoice);
    ASSERT_EQ(posts.size(), 1u) << "a correction was posted";
    const JsonDocument body = ParseJsonText(posts[0].body);
    const JsonValue& lines = Array(body, {"Line"});
    ASSERT_EQ(lines.Size(), 2u);
    EXPECT_NEAR(Number(lines[0], {"Amount"}), 83.33, 1e-9);  // 83.325, a half cent up
    EXPECT_NEAR(Number(lines[1], {"Amount"}), 50.00, 1e-9);
    EXPECT_NEAR(Number(body, {"TotalAmt"}), 146.66, 1e-9);
    const JsonDocument online = server->Company().Records("Invoice");
    bool found = false;
    for (const JsonValue& stored : Array(online, {}).GetArray()) {
        if (Str(stored, {"DocNumber"}) != "INV-201") continue;
        found = true;
        EXPECT_NEAR(Number(stored, {"TotalAmt"}), 146.66, 1e-9);
    }
    EXPECT_TRUE(found);
}

// A line as typed into the invoice dialog.
// Invoices of typed lines: shapes that went wrong once, then prices spread over a few
// quantities.
std::vector<std::vector<TypedLine>> TypedShapes() {
    std::vector<std::vector<TypedLine>> shapes = {
        {{"1", "1.23", "10"}},  // also 1000 x 1.23, below
        {{"1000", "1.23", "10"}},
        {{"1.5", "33.33", "10"}, {"2.5", "33.33", "10"}, {"1", "150", "4"}},  // the trial's
        {{"1", "12.25", "10"}},
        {{"1", "0.05", "10"}},
        {{"3", "4.15", "10"}},
        {{"1", "1.15", "10"}, {"1", "2.25", "10"}},
        {{"1", "99.95", "10"}},
    };
    for (int cents = 1; cents < 10000; cents += 199)
        for (const char* qty : {"1", "2.5", "3", "7", "12.3456"})
            shapes.push_back({{qty, wxString::Format("%d.%02d", cents / 100, cents % 100), "10"}});
    // Prices of three and four decimals, and the half cents of 0.15, 0.55 and 10.05.
    for (int k = 1007; k < 300000; k += 7919)
        for (const char* qty : {"0.5", "1", "2.5", "40", "1000"})
            shapes.push_back({{qty, wxString::Format("%d.%04d", k / 10000, k % 10000), "10"}});
    for (const char* price : {"0.15", "0.55", "10.05", "33.33", "0.2877", "1.859"})
        for (const char* qty : {"1", "2.5", "3", "40", "1000"}) shapes.push_back({{qty, price, "10"}});
    return shapes;
}

// Invoices typed as the invoice dialog takes them, in both tax modes, go online at the
// totals the screen, the file and the printed invoice show: the service, rounding each
// line's GST half a cent up as the GST Act does, computes the same totals and no
// correction line is posted. Each line of a body is its price times its quantity rounded
// half a cent up; an inclusive one carries its gross; every saved line agrees with the
// invoice's totals.
TEST_F(WorkerUploadTest, TypedInvoicesGoOnlineAsSavedInBothTaxModes) {
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
    const std::vector<std::vector<TypedLine>> shapes = TypedShapes();
    InvoiceFile file;
    for (GlobalTaxCalculationEnum mode : {TaxExcluded, TaxInclusive})
        for (const std::vector<TypedLine>& shape : shapes)
            file.invoices.push_back(TypedInvoice("T" + std::to_string(file.invoices.size() + 1), shape, mode, lists));
    ASSERT_TRUE(file.Save(NewInvoicesPath()));

    server->ClearRequests();
    EXPECT_EQ(Upload().text, "");
    const auto posts = server->Requests(Endpoint::Invoice);
    EXPECT_EQ(posts.size(), file.invoices.size()) << "correction lines were posted";
    for (const auto& post : posts) {
        const JsonDocument body = ParseJsonText(post.body);
        SCOPED_TRACE(Str(body, {"DocNumber"}));
        const bool inclusive = Str(body, {"GlobalTaxCalculation"}) == "TaxInclusive";
        for (const JsonValue& line : Array(body, {"Line"}).GetArray()) {
            // The price times the quantity, in whole decimal units, rounded half a cent
            // away from zero, is the line's amount; an inclusive line's price is chosen
            // to give its net.
            const __int128 units =
                static_cast<__int128>(std::llround(Number(line, {"SalesItemLineDetail", "UnitPrice"}) * 1e7)) *
                std::llround(Number(line, {"SalesItemLineDetail", "Qty"}) * 1e4);
            const __int128 magnitude = units < 0 ? -units : units;
            const auto cents = static_cast<long long>((2 * magnitude + 1000000000) / 2000000000);
            EXPECT_EQ(units < 0 ? -cents : cents, std::llround(Number(line, {"Amount"}) * 100))
                << At(line, {"SalesItemLineDetail"});
            EXPECT_EQ(Find(line, {"SalesItemLineDetail", "TaxInclusiveAmt"}) != nullptr, inclusive);
        }
    }

    // The saved lines agree with the totals: the nets sum to TotalExGST, and in
    // inclusive mode each net and its tax make the gross shown.
    InvoiceFile saved;
    saved.Load(NewInvoicesPath());
    ASSERT_EQ(saved.invoices.size(), file.invoices.size());
    for (const InvoiceRecord& invoice : saved.invoices) {
        SCOPED_TRACE(invoice.InvoiceNum);
        double nets = 0;
        for (const InvoiceLine& line : invoice.lines) {
            nets += line.Amount;
            const LineAmounts a = ComputeLineAmounts(line, LineTaxRate(line, &lists), invoice.taxCalcType);
            if (invoice.taxCalcType == TaxInclusive) {
                EXPECT_NEAR(line.Amount + a.tax, a.shown, 1e-6);
            }
        }
        EXPECT_NEAR(nets, invoice.TotalExGST, 1e-6);
        EXPECT_NEAR(invoice.TotalExGST + invoice.GST, invoice.TotalAmount, 1e-6);
    }

    // The two inclusive invoices that went online with a correction before.
    const size_t half = shapes.size();
    const InvoiceRecord& thousand = saved.invoices[half + 1];
    EXPECT_NEAR(thousand.lines[0].Amount, 1118.18, 1e-9);
    EXPECT_NEAR(thousand.TotalExGST, 1118.18, 1e-9);
    EXPECT_NEAR(thousand.GST, 111.82, 1e-9);
    EXPECT_NEAR(thousand.TotalAmount, 1230, 1e-9);
    const JsonDocument thousandBody = ParseJsonText(posts[half + 1].body);
    const JsonValue& thousandLines = Array(thousandBody, {"Line"});
    ASSERT_FALSE(thousandLines.Empty());
    EXPECT_NEAR(Number(thousandLines[0], {"SalesItemLineDetail", "TaxInclusiveAmt"}), 1230, 1e-9);
    EXPECT_NEAR(Number(thousandLines[0], {"Amount"}), 1118.18, 1e-9);
    const InvoiceRecord& trial = saved.invoices[half + 2];
    EXPECT_NEAR(trial.TotalExGST, 271.20, 1e-9);
    EXPECT_NEAR(trial.GST, 12.13, 1e-9);
    EXPECT_NEAR(trial.TotalAmount, 283.33, 1e-9);
    const JsonDocument trialBody = ParseJsonText(posts[half + 2].body);
    const JsonValue& trialLines = Array(trialBody, {"Line"});
    ASSERT_GE(trialLines.Size(), 3u);
    const double grosses[] = {50.00, 83.33, 150.00}, nets[] = {45.45, 75.75, 150.00};
    for (rapidjson::SizeType k = 0; k < 3; ++k) {
        EXPECT_NEAR(Number(trialLines[k], {"SalesItemLineDetail", "TaxInclusiveAmt"}), grosses[k], 1e-9);
        EXPECT_NEAR(Number(trialLines[k], {"Amount"}), nets[k], 1e-9);
    }
}

// Invoices saved by earlier versions (the previous release's files and files worked
// out under the original rule), uploaded unchanged, go online with their stored line
// amounts and end online at their stored totals.
TEST_F(WorkerUploadTest, InvoicesSavedByEarlierVersionsGoOnlineAtTheirStoredTotals) {
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    // Numbers the sets share are uploaded once; the typed table holds most of them.
    InvoiceFile saved;
    for (const char* name : {"former-release-typed", "former-release-invoices", "original-rule-invoices"}) {
        InvoiceFile file;
        ASSERT_TRUE(file.Load(DataFile(wxString("invoices/") + name + ".dat")));
        for (const InvoiceRecord& invoice : file.invoices)
            if (saved.FindByNumber(invoice.InvoiceNum) < 0) saved.invoices.push_back(invoice);
    }
    ASSERT_TRUE(saved.Save(NewInvoicesPath()));
    server->ClearRequests();
    EXPECT_EQ(Upload().text, "");

    std::map<std::string, std::vector<std::string>> posted;  // the bodies of each number
    for (const auto& post : server->Requests(Endpoint::Invoice)) {
        const JsonDocument body = ParseJsonText(post.body);
        posted[Str(body, {"DocNumber"})].push_back(post.body);
    }
    const JsonDocument online = server->Company().Records("Invoice");
    std::map<std::string, double> onlineTotals, onlineTaxes;
    for (const JsonValue& invoice : Array(online, {}).GetArray()) {
        onlineTotals[Str(invoice, {"DocNumber"})] = Number(invoice, {"TotalAmt"});
        onlineTaxes[Str(invoice, {"DocNumber"})] = Number(invoice, {"TxnTaxDetail", "TotalTax"});
    }
    const std::string logged = ReadBytes(ComLog().logPath);
    int otherTaxes = 0;
    for (const InvoiceRecord& invoice : saved.invoices) {
        const std::string number(invoice.InvoiceNum.utf8_str());
        SCOPED_TRACE(number);
        ASSERT_FALSE(posted[number].empty());
        const JsonDocument body = ParseJsonText(posted[number].front());
        const JsonValue& lines = Array(body, {"Line"});
        ASSERT_EQ(lines.Size(), invoice.lines.size());
        for (rapidjson::SizeType k = 0; k < lines.Size(); ++k)
            EXPECT_DOUBLE_EQ(invoice.lines[k].Amount, Number(lines[k], {"Amount"}));
        EXPECT_DOUBLE_EQ(invoice.TotalAmount, Number(body, {"TotalAmt"}));
        ASSERT_EQ(onlineTotals.count(number), 1u);
        EXPECT_NEAR(invoice.TotalAmount, onlineTotals[number], 1e-9);
        // Where the service split the right total otherwise, the log names both GSTs.
        if (std::fabs(onlineTaxes[number] - invoice.GST) > 0.001 && posted[number].size() == 1) {
            ++otherTaxes;
            const std::string named = std::string(
                wxString::Format("Invoice number: %s\\nSaved GST: %.2f\\nQuickBooks GST: %.2f", invoice.InvoiceNum,
                                 invoice.GST, onlineTaxes[number]).utf8_str());
            EXPECT_NE(logged.find(named), std::string::npos) << named;
        }
    }
    // The original rule's 2.5 × 33.33 (P3) among them: 8.32 saved, 8.33 online.
    EXPECT_GT(otherTaxes, 0);
}

// The correction moves the online total by the difference. With a code of rate 0 the
// line is the difference itself; without one it is a net at the invoice's rate whose tax
// brings the total nearest, and a total no net can reach is named as still off by the
// cent. The nets are worked by hand from the tax of a line at 10 %, its net's tenth
// rounded to the cent with half a cent away from zero: 0.04 gives 0.04 and 0.05 gives
// 0.06, so no net makes 0.05, and the nearer of the two is the smaller. A correction at
// 10 % moves the online GST by its own tax, and the log names the figures the invoice
// ends with; one of rate 0 leaves the GST and is named with the total it corrected.
TEST_F(WorkerUploadTest, TheCorrectionMovesTheOnlineTotalByTheDifference) {
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    const struct {
        long long cents;   // the difference, saved total less the service's
        long long net;     // the correction's net at 10 %, in cents
        double online;     // the online total after it
        double gst;        // the online GST after it: 13.33 and the net's tax
    } cases[] = {
        {1, 1, 146.65, 13.33},    {-1, -1, 146.65, 13.33},  {5, 4, 146.64, 13.33},    {-5, -4, 146.66, 13.33},
        {7, 6, 146.65, 13.34},    {-7, -6, 146.65, 13.32},  {100, 91, 146.65, 13.42}, {-100, -91, 146.65, 13.24},
    };
    int number = 0;
    for (const bool zeroRateCode : {true, false}) {
        for (const auto& c : cases) {
            const double difference = static_cast<double>(c.cents) / 100;
            SCOPED_TRACE(::testing::Message() << (zeroRateCode ? "with" : "without") << " a code of rate 0, "
                                              << c.cents << " cents");
            QBRefLists lists;
            ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
            ASSERT_EQ(TaxCodeRate(lists, "4"), 0);
            if (!zeroRateCode) lists.taxCodes.erase("4");
            const std::string doc = "C" + std::to_string(++number);
            InvoiceFile saved;
            // 133.32 and its tax of 13.33 at 10 %.
            saved.invoices = {SampleInvoice(doc.c_str(), "Ridgeway Cafe", "58", "101", "1", "10", 133.32, 146.65)};
            ASSERT_TRUE(saved.Save(NewInvoicesPath()));
            InvoiceFile invoices;
            invoices.Load(NewInvoicesPath());
            server->Company().SetTotalSkew(-difference);
            server->ClearRequests();
            const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);

            const auto posts = server->Requests(Endpoint::Invoice);
            ASSERT_EQ(posts.size(), 2u);
            const JsonDocument update = ParseJsonText(posts[1].body);
            EXPECT_EQ(At(update, {"TxnTaxDetail"}), "absent");
            const JsonValue& lines = Array(update, {"Line"});
            ASSERT_FALSE(lines.Empty());
            const JsonValue& line = lines[lines.Size() - 1];
            EXPECT_EQ(Str(line, {"SalesItemLineDetail", "TaxCodeRef", "value"}), zeroRateCode ? "4" : "10");
            EXPECT_NEAR(Number(line, {"Amount"}), static_cast<double>(zeroRateCode ? c.cents : c.net) / 100, 1e-9);
            // The log names the invoice, both totals and GSTs, and the correction.
            const std::string logged = ReadBytes(ComLog().logPath);
            const std::string named = std::string(wxString::Format(
                "Invoice number: %s\\nSaved total: 146.65\\nQuickBooks total: %.2f\\nSaved GST: 13.33\\nQuickBooks GST: "
                "%.2f\\n",
                doc, zeroRateCode ? 146.65 - difference : c.online, zeroRateCode ? 13.33 : c.gst).utf8_str());
            const size_t at = logged.find(named);
            EXPECT_NE(at, std::string::npos) << named;
            const std::string corrected = std::string(wxString::Format(
                "\\nCorrection: %.2f", static_cast<double>(zeroRateCode ? c.cents : c.net) / 100).utf8_str());
            if (at != std::string::npos) EXPECT_NE(logged.find(corrected, at), std::string::npos) << corrected;

            double online = std::numeric_limits<double>::quiet_NaN();
            const JsonDocument stored = server->Company().Records("Invoice");
            for (const JsonValue& invoice : Array(stored, {}).GetArray())
                if (Str(invoice, {"DocNumber"}) == doc) online = Number(invoice, {"TotalAmt"});
            const double expected = zeroRateCode ? 146.65 : c.online;
            EXPECT_NEAR(online, expected, 1e-9);
            if (std::fabs(expected - 146.65) < 0.001) {
                EXPECT_EQ(result.text, "");
            } else {
                // Named with both totals and the cent left over.
                EXPECT_NE(result.text.Find("Even after adding a correction line"), wxNOT_FOUND) << result.text;
                EXPECT_NE(result.text.Find(wxString::Format("Invoice number: %s\nSaved total: 146.65\n"
                                                            "QuickBooks total: %.2f\nLeft over: %s\n",
                                                            doc, expected, c.cents > 0 ? "0.01" : "-0.01")),
                          wxNOT_FOUND)
                    << result.text;
            }
        }
    }
    server->Company().SetTotalSkew(0);
}

// The code the correction goes on, with codes of rate 0 that the company's activity
// statement reports apart listed before its GST-free one ("12" sorts before "4"): the
// sale's own code when it is of rate 0, else the GST-free code, else the sale's code at
// its rate. A code of purchases only (no sales rate) that sorts first never carries it.
TEST_F(WorkerUploadTest, TheCorrectionGoesOnTheSalesOwnCodeOrTheGstFreeOne) {
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    const auto code = [](const char* id, const char* name, std::vector<wxString> rates, bool active = true) {
        TaxCodeRecord record;
        record.Id = id;
        record.Name = name;
        record.Active = active;
        record.TaxRateIds = std::move(rates);
        return record;
    };
    const struct {
        const char* what;
        const char* saleCode;  // of the invoice's only line
        bool gstFree;          // the company's FRE is listed
        bool gstFreeActive;
        const char* carried;
        double amount;         // of a difference of 0.07
    } cases[] = {
        {"a taxed sale", "10", true, true, "4", 0.07},
        {"a GST-free sale", "4", true, true, "4", 0.07},
        {"an export", "12", true, true, "12", 0.07},
        {"an input-taxed sale", "13", true, true, "13", 0.07},
        {"a sale on a purchase code that sorts first", "1", true, true, "4", 0.07},
        // 0.06 and its tax of 0.01 at 10 %.
        {"a taxed sale, no GST-free code", "10", false, true, "10", 0.06},
        {"a taxed sale, the GST-free code made inactive", "10", true, false, "10", 0.06},
    };
    // Two lines of 100 each: the cents of a taxed sale are not an export's, though an
    // export comes first.
    const struct {
        const char* what;
        const char* firstCode;
        const char* secondCode;
        bool gstFree;
        const char* carried;
        double amount;
    } twoLines[] = {
        {"an export, then a taxed sale", "12", "10", true, "4", 0.07},
        {"two exports", "12", "12", true, "12", 0.07},
        {"an export, then a taxed sale, no GST-free code", "12", "10", false, "10", 0.06},
        {"a taxed sale, then an export", "10", "12", true, "4", 0.07},
    };
    // The saved invoice posted with the service's total 0.07 short: the correction's line
    // carries that code and amount, and the run reports nothing.
    const auto ExpectCorrection = [&](QBRefLists& lists, InvoiceFile& invoices, const char* carried,
                                      double amount) {
        server->Company().SetTotalSkew(-0.07);
        server->ClearRequests();
        const WorkerResult result = Run(SyncRun::kSyncNow, &lists, &invoices);
        server->Company().SetTotalSkew(0);

        const auto posts = server->Requests(Endpoint::Invoice);
        ASSERT_EQ(posts.size(), 2u) << result.text;
        const JsonDocument update = ParseJsonText(posts[1].body);
        const JsonValue& lines = Array(update, {"Line"});
        ASSERT_FALSE(lines.Empty());
        const JsonValue& line = lines[lines.Size() - 1];
        EXPECT_EQ(Str(line, {"SalesItemLineDetail", "TaxCodeRef", "value"}), carried);
        EXPECT_NEAR(Number(line, {"Amount"}), amount, 1e-9);
        EXPECT_EQ(result.text, "");
    };
    int number = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QBRefLists lists;
        ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
        ASSERT_EQ(lists.taxCodes.at("4").Name, "FRE");
        lists.taxRates["23"].RateValue = 0;
        lists.taxRates["24"].RateValue = 0;
        lists.taxCodes["12"] = code("12", "EXP", {"23"});
        lists.taxCodes["13"] = code("13", "ITS", {"24"});
        lists.taxCodes["1"] = code("1", "INP", {});
        if (!c.gstFree) lists.taxCodes.erase("4");
        if (!c.gstFreeActive) lists.taxCodes.at("4").Active = false;
        const std::string doc = "K" + std::to_string(++number);
        const bool taxed = std::string(c.saleCode) == "10";
        InvoiceFile saved;
        saved.invoices = {SampleInvoice(doc.c_str(), "Ridgeway Cafe", "58", "101", "1", c.saleCode, 100,
                                        taxed ? 110 : 100)};
        ASSERT_TRUE(saved.Save(NewInvoicesPath()));
        InvoiceFile invoices;
        invoices.Load(NewInvoicesPath());
        ExpectCorrection(lists, invoices, c.carried, c.amount);
    }
    for (const auto& c : twoLines) {
        SCOPED_TRACE(c.what);
        QBRefLists lists;
        ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
        lists.taxRates["23"].RateValue = 0;
        lists.taxCodes["12"] = code("12", "EXP", {"23"});
        if (!c.gstFree) lists.taxCodes.erase("4");
        const std::string doc = "L" + std::to_string(++number);
        InvoiceRecord invoice = SampleInvoice(doc.c_str(), "Ridgeway Cafe", "58", "101", "1", c.firstCode, 100, 100);
        InvoiceLine second = invoice.lines[0];
        second.LineNum = 1;
        second.TaxCodeID = c.secondCode;
        second.percentGST = std::string(c.secondCode) == "10" ? 10 : 0;
        invoice.lines[0].percentGST = std::string(c.firstCode) == "10" ? 10 : 0;
        invoice.lines.push_back(second);
        invoice.TotalExGST = 200;
        invoice.GST = invoice.lines[0].percentGST + second.percentGST;  // of 100 each
        invoice.TotalAmount = 200 + invoice.GST;
        InvoiceFile saved;
        saved.invoices = {invoice};
        ASSERT_TRUE(saved.Save(NewInvoicesPath()));
        InvoiceFile invoices;
        invoices.Load(NewInvoicesPath());
        ExpectCorrection(lists, invoices, c.carried, c.amount);
    }
}

// Should the service tax an inclusive line on its net Amount rather than from the gross
// it is sent, the typed inclusive invoices still end online at their saved totals: the
// correction makes up the cents on the company's code of rate 0.
TEST_F(WorkerUploadTest, TypedInclusiveInvoicesEndAtTheirTotalsWhenTheServiceTaxesTheirNets) {
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    QBRefLists lists;
    ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
    InvoiceFile file;
    for (const std::vector<TypedLine>& shape : TypedShapes())
        file.invoices.push_back(TypedInvoice("I" + std::to_string(file.invoices.size() + 1), shape, TaxInclusive, lists));
    ASSERT_TRUE(file.Save(NewInvoicesPath()));

    server->Company().SetInclusiveTaxFromNet(true);
    server->ClearRequests();
    EXPECT_EQ(Upload().text, "");
    EXPECT_GT(server->Requests(Endpoint::Invoice).size(), file.invoices.size()) << "no invoice needed a correction";
    std::map<std::string, double> online;
    const JsonDocument stored = server->Company().Records("Invoice");
    for (const JsonValue& invoice : Array(stored, {}).GetArray())
        online[Str(invoice, {"DocNumber"})] = Number(invoice, {"TotalAmt"});
    for (const InvoiceRecord& invoice : file.invoices) {
        const auto it = online.find(invoice.InvoiceNum.utf8_string());
        ASSERT_NE(it, online.end()) << invoice.InvoiceNum;
        EXPECT_NEAR(it->second, invoice.TotalAmount, 1e-9) << invoice.InvoiceNum;
    }
}

}  // namespace
