// The service client against the stand-in service, with scripted answers to every
// question it asks the user.
#include "Common/ComLog.h"
#include "Common/EasyCurl.h"
#include "Common/Prompts.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/QBOAuth2.h"
#include "QBCommon/QBOnline.h"
#include "tests/support/FastPasswordCheck.h"
#include "tests/support/InstallConf.h"
#include "tests/support/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandinOptions.h"
#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"
#include "tools/standin/CompanyApi.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/xml/xml.h>

#include <thread>


using standin::Endpoint;
using standin::Fault;

namespace {

const char* const kClientId = "client-7";
const char* const kClientSecret = "secret-7";
const char* const kRealm = "9130350000000001";
const char* const kCompany = "Fernbrook Joinery";

// Whole-text match only: a log line that merely starts with the wanted text does not count.
// AnyStartsWith below covers messages whose tail carries variable transport detail.
bool Contains(const std::vector<wxString>& texts, const wxString& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Used for errors such as "Get File: Network Error: ", where the text after the prefix comes from
// the transfer and differs between runs.
bool AnyStartsWith(const std::vector<wxString>& texts, const wxString& prefix) {
    return std::any_of(texts.begin(), texts.end(), [&](const wxString& t) { return t.StartsWith(prefix); });
}

// Each test gets its own server, an install configuration that points the client at it, prompts
// replaced by lambdas that record what they show and answer from the flags below, and an unlocked
// access file with password "pw". Tests steer a connect by setting those flags before calling
// Connect.
class QBOnlineTest : public ::testing::Test {
protected:
    // The server is built in the initialiser list because it is declared first, so it exists
    // before SetUp starts it. Being declared first, it is also destroyed after the client and the
    // access file.
    QBOnlineTest() : server(StandinOptions(kClientId, kClientSecret, kRealm, kCompany)) {}

    void SetUp() override {
        // An ASSERT in SetUp ends the test at once, so nothing below runs against a server that
        // did not start.
        ASSERT_TRUE(server.Start());
        // Built only after Start, because the discovery and base URLs come from the running
        // server. The unique_ptr lets the configuration be created here rather than at
        // construction and dropped with the fixture.
        installConf =
            std::make_unique<ScopedInstallConf>(ServiceConf(server.DiscoveryUrl(), server.BaseUrl() + "/v3/company/"));
        // GetPrompts returns a reference to a shared object, so a copy is taken here and put back
        // in TearDown. Later tests then see the prompts as they were.
        savedPrompts = GetPrompts();
        Prompts& p = GetPrompts();
        // The explanation box: the caption and text are recorded, and the answer is proceed. False
        // stands for Cancel, which ends the connect before any browser is opened.
        p.okCancel = [this](const wxString& message, const wxString& caption) {
            captions.push_back(caption);
            okCancelTexts.push_back(message);
            return proceed;
        };
        // The yes/no box used for the name-mismatch question. It answers acceptNewName, false by
        // default, so a test must set it to take a changed name.
        p.yesNo = [this](const wxString& message, const wxString& caption) {
            captions.push_back(caption);
            questions.push_back(message);
            return acceptNewName;
        };
        // Records the address and reports success without starting anything.
        // BrowserThatDoesNotOpenLeavesTheAddressToCopy replaces it with one that reports failure.
        p.openBrowser = [this](const wxString& url) {
            browserUrls.push_back(url);
            return true;
        };
        // Waits return at once, so no test sleeps for whatever the argument asks.
        p.wait = [](int) {};
        // As the window does it: the work on a thread of its own; cancelled, when asked
        // to, once the token request has reached the service.
        p.runCancellable = [this](const wxString& message, const wxString&, const std::function<void()>& work,
                                  std::atomic<bool>& cancel) {
            // The wait message is kept so ACancelEndsAStalledCodeExchange can check which exchange
            // ran and how many times.
            exchanges.push_back(message);
            // Token requests already seen are counted before the work starts, so the wait below
            // looks for a new one. For example, 0 before means waiting until the server has logged
            // 1.
            const size_t sent = server.Requests(Endpoint::Token).size();
            // The worker captures by reference, which holds only because it is joined before this
            // lambda returns. Its thread id is stored to prove the exchange ran off the calling
            // thread.
            std::thread worker([&] {
                exchangeThread = std::this_thread::get_id();
                work();
            });
            // Only a test that wants a cancel waits here. Otherwise the flag is left false and the
            // join simply waits for the exchange to end.
            if (cancelExchange)
                WaitFor([&] { return server.Requests(Endpoint::Token).size() > sent; }, "the token request");
            // The flag is set only after the token request has reached the server, so the cancel
            // has to stop a transfer already in flight rather than one never sent. The assignment
            // happens every time, so without a cancel it writes false.
            cancel = cancelExchange;
            // Joining here keeps the captured references valid and makes runCancellable return
            // only when the work has ended, cancelled or not.
            worker.join();
        };
        // The code dialog. Returning false is Cancel there, after the browser step. Otherwise the
        // typed identifier and a code go back to the client.
        p.enterAuthCode = [this](const wxString&, wxString& id, wxString& code) {
            if (!giveCode) return false;
            id = typedCompanyId;
            // A code is issued by the server at dialog time for the client's redirect address, as
            // if the user had approved in the browser. codeOverride replaces it, for example with
            // an empty string in the refused-authorisation table.
            code = wxString::FromUTF8(codeOverride ? *codeOverride : server.IssueCode(server.RedirectUri()));
            return true;
        };
        // The folder of the access file has to exist before the file is created in it.
        // wxFileName(...).GetPath() yields that folder.
        ASSERT_TRUE(EnsurePrivateFolder(wxFileName(access.FilePath()).GetPath()));
        access.CreateWithPassword("pw");
        ASSERT_TRUE(access.Load(kClientId));
        ASSERT_TRUE(access.CheckPassword("pw"));
        client.redirectUri = server.RedirectUri();
    }

    // Restores the shared prompts and deletes the access file, so the next test starts with no
    // stored companies.
    void TearDown() override {
        GetPrompts() = savedPrompts;
        wxRemoveFile(access.FilePath());
    }

    // The name is set before Connect because the stored entry is looked up by it. A stored name
    // means a refresh and no browser; an unknown name means the browser path.
    bool Connect(const wxString& name = kCompany) {
        client.companyName = name;
        return client.Connect(&access, kClientId, kClientSecret);
    }

    // A company authorised in the browser and then disconnected, as after a first run.
    void AuthoriseOnce() {
        // The first connect finds nothing stored and goes through the browser, which stores the
        // entry. Clearing the browser list and the server's request log makes later counts show
        // only what the next connect does. Captions are not cleared here;
        // ATokenEndpointInTroubleKeepsTheStoredTokens clears them itself.
        ASSERT_TRUE(Connect());
        client.Disconnect();
        browserUrls.clear();
        server.ClearRequests();
    }

    // Counts token requests by their grant_type form field. After AuthoriseOnce and one more
    // connect, "authorization_code" gives 0 and "refresh_token" gives 1, because the log was
    // cleared in between. Requests without the field are not counted.
    size_t TokenRequests(const char* grant) const {
        size_t n = 0;
        for (const auto& r : server.Requests(Endpoint::Token)) {
            const auto form = r.Form();
            const auto it = form.find("grant_type");
            if (it != form.end() && it->second == grant) ++n;
        }
        return n;
    }

    standin::Server server;
    std::unique_ptr<ScopedInstallConf> installConf;
    Prompts savedPrompts;
    AccessFile access;
    QBOnline client;
    // Read each time a prompt runs, so a test can change them between connects or between table
    // cases.
    bool proceed = true;
    bool acceptNewName = false;
    bool giveCode = true;
    // Tests set an identifier the server does not know, one that is not a valid identifier, or the
    // server's own.
    wxString typedCompanyId = kRealm;
    // Empty by default, which means a fresh code from the server is used.
    std::optional<std::string> codeOverride;
    // Captions from both the explanation box and the yes/no box go into one list.
    std::vector<wxString> captions, questions, browserUrls, okCancelTexts;
    bool cancelExchange = false;
    std::vector<wxString> exchanges;
    std::thread::id exchangeThread;
};

TEST_F(QBOnlineTest, NewObjectHoldsNothing) {
    QBOnline fresh;
    EXPECT_FALSE(fresh.connected);
    EXPECT_TRUE(fresh.accessToken.empty());
    EXPECT_TRUE(fresh.companyName.empty());
    EXPECT_FALSE(fresh.oauthClient);
    // The difference is positive, so a new object's refresh expiry lies in the past. GetDays
    // truncates, so the bounds accept 365 or 366 whole days.
    const wxTimeSpan age = wxDateTime::Now() - fresh.refreshExpiry;
    EXPECT_GT(age.GetDays(), 364);
    EXPECT_LT(age.GetDays(), 367);
    // The user data folder exists as soon as the object is built, before any connect.
    EXPECT_TRUE(wxFileName::DirExists(fresh.userDataDir));
}

TEST_F(QBOnlineTest, CompanyWithoutStoredEntryIsAuthorisedInTheBrowser) {
    LogCapture log;
    // Nothing is stored for this name, so the connect has to go through the explanation box, the
    // browser and the code exchange.
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(client.connected);
    EXPECT_EQ(client.companyId, kRealm);
    EXPECT_EQ(client.companyName, kCompany);
    // The country comes from the company information the server returns after the exchange.
    EXPECT_EQ(client.companyCountry, "AU");
    const auto status = log.Texts(wxLOG_Status);
    // Both status texts must appear: the first for the missing entry, the second once connected.
    EXPECT_TRUE(Contains(status, "Not authorised yet - need to Authorise!"));
    EXPECT_TRUE(Contains(status, "Connected."));
    ASSERT_EQ(browserUrls.size(), 1u);
    // Only the start of the address is compared, up to the client identifier. Everything after
    // that is not checked.
    EXPECT_TRUE(browserUrls[0].StartsWith(wxString::FromUTF8(server.BaseUrl() + "/connect/oauth2?client_id=client%2D%37"))) << browserUrls[0];
    EXPECT_TRUE(Contains(captions, "Initiating Browser Connection"));
    EXPECT_TRUE(log.Errors().empty());
    // Exactly one code exchange: the code from the dialog is traded once.
    EXPECT_EQ(TokenRequests("authorization_code"), 1u);
    // The authorisation is stored at once.
    wxString id;
    std::string at, rt;
    wxDateTime expiry;
    // ReadCompany looks the entry up by name and fills the identifier, both tokens and the expiry.
    EXPECT_TRUE(access.ReadCompany(kCompany, id, at, rt, expiry));
    EXPECT_EQ(id, kRealm);
}

// The status bar says an authorisation expired only where one was stored: a company
// never authorised here, also beside others that are, is told it needs authorising.
TEST_F(QBOnlineTest, StatusTellsANewCompanyFromAnExpiredOne) {
    const wxString never = "Not authorised yet - need to Authorise!";
    const wxString expired = "Authentication expired - need to re-Authorise!";
    struct Case {
        const char* name;
        const char* storedName;  // nullptr: nothing stored
        wxTimeSpan expiresIn;
        const wxString& status;
    };
    // "only another company stored" shows that a valid entry under another name does not make this
    // company count as expired.
    const Case cases[] = {
        {"nothing stored", nullptr, wxTimeSpan(), never},
        {"only another company stored", "Acme Pty Ltd", wxTimeSpan::Days(90), never},
        // Only the date is stored: an entry that expires today has less than a day
        // left whatever the hour (two hours ahead can fall on tomorrow's date).
        {"expiring today", kCompany, wxTimeSpan(), expired},
        {"expired days ago", kCompany, -wxTimeSpan::Days(3), expired},
    };
    // The file is recreated in each case, so an entry saved by one case is gone in the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access.CreateWithPassword("pw");
        ASSERT_TRUE(access.Load(kClientId));
        ASSERT_TRUE(access.CheckPassword("pw"));
        if (c.storedName) {
            wxString name = c.storedName;
            // The expiry is now plus the case's span: a zero span for expiring today, three days
            // back for the last case.
            ASSERT_TRUE(access.SaveCompany(name, kRealm, "stale-access", "stale-refresh",
                                           wxDateTime::Now() + c.expiresIn));
        }
        browserUrls.clear();
        LogCapture log;
        ASSERT_TRUE(Connect());
        const auto status = log.Texts(wxLOG_Status);
        EXPECT_TRUE(Contains(status, c.status));
        // Picks the opposite text by comparing addresses. A case expecting never must not show
        // expired, and the reverse.
        EXPECT_FALSE(Contains(status, &c.status == &never ? expired : never));
        // In each case the connect ends in the browser, whatever the status said.
        EXPECT_EQ(browserUrls.size(), 1u);
        // Disconnect before the next case. A connect while connected keeps the company, as
        // ConnectingWhileConnectedKeepsTheCompany shows, and that would skew the next case.
        client.Disconnect();
    }
}

// The box before the browser starts reads in whole sentences: the box wraps its lines
// itself, and a line break inside a sentence left a stub line in the middle of it.
TEST_F(QBOnlineTest, InitiatingTextBreaksLinesOnlyBetweenSentences) {
    ASSERT_TRUE(Connect());
    // Exactly one box is shown before the browser: the explanation.
    ASSERT_EQ(captions.size(), 1u);
    EXPECT_EQ(captions[0], "Initiating Browser Connection");
    const wxString text = okCancelTexts.at(0);
    // ProductName() is inserted into the sentences, so the expected texts are built from it rather
    // than written out.
    EXPECT_TRUE(text.Contains("you will be asked to Authorise " + ProductName() + " to access your account.\n"));
    EXPECT_TRUE(text.Contains("an access code to copy from the browser into " + ProductName() + ".\n\n"));
    // Visits every line break in turn, starting each search one past the last break found.
    for (size_t at = text.find('\n'); at != wxString::npos; at = text.find('\n', at + 1)) {
        // A break must follow a full stop or another break. For ".\n\n", the first break follows
        // '.', the second follows '\n', so blank lines between paragraphs pass.
        const bool afterSentence = at > 0 && (text[at - 1] == '.' || text[at - 1] == '\n');
        // Shows up to 20 characters before the offending break. Near the start of the text it
        // shows from position 0 instead.
        EXPECT_TRUE(afterSentence) << "a line break after \"" << text.Mid(at >= 20 ? at - 20 : 0, 20) << "\"";
    }
}

// No browser starts: the failure is reported, and the code window shows the sign-in
// address, from which the user signs in in a browser of their own and types the codes.
TEST_F(QBOnlineTest, BrowserThatDoesNotOpenLeavesTheAddressToCopy) {
    Prompts& p = GetPrompts();
    p.openBrowser = [this](const wxString& url) {
        browserUrls.push_back(url);
        return false;
    };
    wxString shown;
    // Plays the user copying the shown address into a browser of their own. It approves on the
    // sign-in page and reads the identifier and the code from the address the page redirects to.
    p.enterAuthCode = [&](const wxString& address, wxString& id, wxString& code) {
        shown = address;
        // The copied address in another browser: the user approves on the sign-in page,
        // which redirects to the page with the company and the code.
        const std::string url(address.utf8_str()), base = server.BaseUrl();
        // rfind with position 0 is a starts-with test. An address on another host ends the dialog
        // as a Cancel.
        if (url.rfind(base, 0) != 0) return false;
        httplib::Client browser(base);
        // The request path is everything after the base, query included.
        const auto page = browser.Get(url.substr(base.size()));
        if (!page || page->status != 200) return false;
        // Posts back the sign-in page's query with approve=1 added, as the approval form would.
        const std::string form = url.substr(url.find('?') + 1) + "&approve=1";
        const auto reply = browser.Post("/connect/oauth2", form, "application/x-www-form-urlencoded");
        // Approval is expected to answer 302. Anything else is treated as a Cancel.
        if (!reply || reply->status != 302) return false;
        const std::string location = reply->get_header_value("Location");
        // The redirect's query holds realmId and code. A missing one cancels.
        const standin::Fields query = standin::ParseForm(location.substr(location.find('?') + 1));
        const auto realm = query.find("realmId"), issued = query.find("code");
        if (realm == query.end() || issued == query.end()) return false;
        id = wxString::FromUTF8(realm->second);
        code = wxString::FromUTF8(issued->second);
        return true;
    };
    LogCapture log;
    // On failure the captured errors are printed, since the connect's own reason would otherwise
    // be lost.
    ASSERT_TRUE(Connect()) << ::testing::PrintToString(log.Errors());
    EXPECT_TRUE(client.connected);
    EXPECT_EQ(client.companyId, kRealm);
    ASSERT_EQ(browserUrls.size(), 1u);
    // The code window gets the same address that the browser failed to open.
    EXPECT_EQ(shown, browserUrls[0]);
    const auto errors = log.Errors();
    // Exactly one error: the failed link, carrying the full address and ending with the hint to
    // copy it from the codes window.
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_TRUE(errors[0].StartsWith("Failed to open link in browser:\n" + browserUrls[0] + "\n")) << errors[0];
    EXPECT_TRUE(errors[0].EndsWith("Copy the sign-in address from the authorisation codes window into a web browser."))
        << errors[0];
    // The codes typed by hand are exchanged once, as in the normal browser path.
    EXPECT_EQ(TokenRequests("authorization_code"), 1u);
}

TEST_F(QBOnlineTest, StoredEntryConnectsWithARefreshAndNoBrowser) {
    AuthoriseOnce();
    LogCapture log;
    // The stored entry leads to a refresh instead of the browser.
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(browserUrls.empty());
    // One refresh, because AuthoriseOnce cleared the request log.
    EXPECT_EQ(TokenRequests("refresh_token"), 1u);
    // "Connecting..." is the status on the stored-entry path.
    EXPECT_TRUE(Contains(log.Texts(wxLOG_Status), "Connecting..."));
    // The rotated refresh token was stored: a second connection works as well.
    client.Disconnect();
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(browserUrls.empty());
}

TEST_F(QBOnlineTest, ConnectingWhileConnectedKeepsTheCompany) {
    ASSERT_TRUE(Connect());
    browserUrls.clear();
    // The caller asks again without setting the name: the inner disconnect must not
    // lose it and send the user to the browser.
    ASSERT_TRUE(client.Connect(&access, kClientId, kClientSecret));
    EXPECT_TRUE(browserUrls.empty());
    // The name survived the disconnect that Connect does while already connected.
    EXPECT_EQ(client.companyName, kCompany);
}

TEST_F(QBOnlineTest, RevokedAuthorisationLeadsToANewOne) {
    ASSERT_TRUE(Connect());
    // DeAuthorise ends the connection as well as withdrawing the authorisation.
    ASSERT_TRUE(client.DeAuthorise());
    EXPECT_FALSE(client.connected);
    browserUrls.clear();
    LogCapture log;
    // The status shows a failed authentication rather than "Not authorised yet". So the stored
    // entry is still tried after DeAuthorise, and its refusal leads to the browser.
    ASSERT_TRUE(Connect());
    EXPECT_TRUE(Contains(log.Texts(wxLOG_Status), "Authentication failed - need to re-Authorise!"));
    EXPECT_EQ(browserUrls.size(), 1u);
}

TEST_F(QBOnlineTest, DroppedCompanyInformationEndsWithoutBrowser) {
    AuthoriseOnce();
    // After the refresh, the company information request is dropped, which is a network failure
    // rather than a refusal.
    server.AddFault(Fault::Drop(Endpoint::CompanyInfo));
    LogCapture log;
    EXPECT_FALSE(Connect());
    EXPECT_FALSE(client.connected);
    // A network failure does not send the user to the browser.
    EXPECT_TRUE(browserUrls.empty());
    EXPECT_TRUE(AnyStartsWith(log.Errors(), "Get File: Network Error: "));
    EXPECT_FALSE(log.Texts(wxLOG_Status).empty());
    // The last status is empty: the status bar is cleared when the connect gives up.
    EXPECT_EQ(log.Texts(wxLOG_Status).back(), "");
}

TEST_F(QBOnlineTest, ChangedCompanyNameIsTakenOnlyWhenAccepted) {
    AuthoriseOnce();
    // Store the same authorisation under the name the company had before.
    wxString id;
    std::string at, rt;
    wxDateTime expiry;
    // Copies the stored authorisation so that the same tokens are also filed under an older name.
    ASSERT_TRUE(access.ReadCompany(kCompany, id, at, rt, expiry));
    wxString oldName = "Old Name";
    ASSERT_TRUE(access.SaveCompany(oldName, id, at, rt, expiry));

    acceptNewName = false;
    // Connecting under the old name gets the current name from the server and asks. With No, the
    // old name stays.
    ASSERT_TRUE(Connect("Old Name"));
    EXPECT_EQ(client.companyName, "Old Name");
    ASSERT_EQ(questions.size(), 1u);
    // The exact question text, with the stored and received names on their own lines.
    EXPECT_EQ(questions[0], "Company name mismatch!\n\nExpected: Old Name\nReceived: Fernbrook Joinery\n"
                            "Do you want to accept and save the new name?\n");
    // Disconnect so the next connect starts from the stored entry again.
    client.Disconnect();

    acceptNewName = true;
    ASSERT_TRUE(Connect("Old Name"));
    // With Yes the received name is taken.
    EXPECT_EQ(client.companyName, kCompany);
    // The old entry is kept beside the new one in the file.
    EXPECT_TRUE(access.Names().Index("Old Name") != wxNOT_FOUND);
    EXPECT_TRUE(access.Names().Index(kCompany) != wxNOT_FOUND);
    // Both connects ran on stored tokens, so no browser was needed.
    EXPECT_TRUE(browserUrls.empty());
}

TEST_F(QBOnlineTest, AuthorisationRefusedOrCancelledFails) {
    struct Case {
        const char* name;
        bool proceed, giveCode;
        std::optional<std::string> code;
        wxString typedId;
        size_t browsers, exchanges;
        const char* error;
    } cases[] = {
        {"cancel in the explanation box", false, true, std::nullopt, kRealm, 0, 0, nullptr},
        {"cancel in the code dialog", true, false, std::nullopt, kRealm, 1, 0, nullptr},
        {"empty code", true, true, std::string(), kRealm, 1, 1, "Access Token: Network Error: "},
        {"company identifier that is no identifier", true, true, std::nullopt, "../../x?y", 1, 0,
         "Invalid QuickBooks Company ID."},
    };
    // Each case sets the flags and clears the browser list and request log, so its counts are its
    // own. All cases fail, so nothing stored carries into the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        proceed = c.proceed;
        giveCode = c.giveCode;
        codeOverride = c.code;
        typedCompanyId = c.typedId;
        browserUrls.clear();
        server.ClearRequests();
        LogCapture log;
        EXPECT_FALSE(Connect());
        EXPECT_FALSE(client.connected);
        // Cancelling in the explanation box opens no browser. The other cases get as far as the
        // browser.
        EXPECT_EQ(browserUrls.size(), c.browsers);
        // Only the empty-code case sends an exchange. The invalid identifier is stopped before any
        // token request.
        EXPECT_EQ(TokenRequests("authorization_code"), c.exchanges);
        if (c.error) {
            // Only the start is compared. After "Access Token: Network Error: " comes the
            // transfer's own detail.
            EXPECT_TRUE(AnyStartsWith(log.Errors(), c.error));
        } else {
            EXPECT_TRUE(log.Errors().empty());
        }
        // The typed identifier appears in no log text in any case, including the invalid one.
        for (const wxString& text : log.All()) EXPECT_EQ(text.find(c.typedId), wxString::npos) << text;
        // The status bar ends empty in every case.
        EXPECT_EQ(log.Texts(wxLOG_Status).back(), "");
        if (c.exchanges) {
            // After a failed exchange, companyId still holds what the user typed.
            EXPECT_EQ(client.companyId, c.typedId) << "the typed identifier stays";
        }
    }
}

TEST_F(QBOnlineTest, NoBrowserWithoutEndpointsOrWithoutPassword) {
    {
        // Discovery answers 404, so the endpoints are never learned.
        server.AddFault(Fault::Reply(Endpoint::Discovery, 404, "{}"));
        LogCapture log;
        EXPECT_FALSE(Connect());
        EXPECT_TRUE(browserUrls.empty());
        // Without endpoints the connect stops before the explanation box, not just before the
        // browser.
        EXPECT_TRUE(captions.empty()) << "no explanation box either";
    }
    {
        // A second object on the same file, loaded but never unlocked with the password.
        AccessFile locked;
        ASSERT_TRUE(locked.Load(kClientId));  // loaded, but no password checked
        LogCapture log;
        client.companyName = kCompany;
        EXPECT_FALSE(client.Connect(&locked, kClientId, kClientSecret));
        EXPECT_TRUE(browserUrls.empty());
        // The locked file is reported with this exact text.
        EXPECT_TRUE(Contains(log.Errors(), "QB file not ready"));
    }
}

TEST_F(QBOnlineTest, DeAuthoriseNeedsAConnection) {
    LogCapture log;
    EXPECT_FALSE(client.DeAuthorise());
    // Exactly one error, naming the missing connection.
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Not connected to QuickBooks."});
    // A query without a connection fails too, with a text of its own.
    EXPECT_FALSE(client.GetQueryToFile("select * from Term STARTPOSITION 1 MAXRESULTS 1000"));
    EXPECT_TRUE(Contains(log.Errors(), "Not connected to QuickBooks Online!"));
}

TEST_F(QBOnlineTest, RequestsPassTheirRepliesOn) {
    ASSERT_TRUE(Connect());
    // The reply is written to responseFile, which is read back below.
    ASSERT_TRUE(client.GetQueryToFile("select * from Customer STARTPOSITION 1 MAXRESULTS 1000"));
    const JsonDocument page = ParseJsonText(ReadBytes(client.responseFile));
    int count = 0;
    EXPECT_TRUE(QBOnline::ReadQueryNumResults(page, count));
    // The server holds three customers, so the page's result count is 3.
    EXPECT_EQ(count, 3);
    const auto query = server.Requests(Endpoint::Query).back();
    // The query is passed to the server unaltered as the query parameter.
    EXPECT_EQ(query.query.find("query")->second, "select * from Customer STARTPOSITION 1 MAXRESULTS 1000");

    ASSERT_TRUE(client.PostCustomer(R"({"DisplayName":"Wattle & Co"})"));
    // The server counts one customer created under that display name.
    EXPECT_EQ(server.Company().CustomersCreated("Wattle & Co"), 1);
    wxString name;
    // Returns the company's name from the server; it matches the name the server was built with.
    ASSERT_TRUE(client.GetCompanyInfo(name, true, true));
    EXPECT_EQ(name, kCompany);
}

// Every reply a request can meet, judged by the reply check and the fault readers.
TEST_F(QBOnlineTest, ReplyCheckTable) {
    // Each case adds a reply for one endpoint and makes one request of the matching kind. ok,
    // throttled and the exact list of errors are then compared.
    ASSERT_TRUE(Connect());
    // A throttle recognised in XML by error code, with the message also holding the throttle word.
    const std::string xmlThrottle =
        "<IntuitResponse><Fault type=\"SERVICE\"><Error code=\"3001\"><Message>message=ThrottleExceeded</Message>"
        "<Detail>Too many</Detail></Error></Fault></IntuitResponse>";
    // A throttle recognised by the message text alone, with an unrelated code.
    const std::string xmlThrottleText =
        "<IntuitResponse><Fault type=\"SERVICE\"><Error code=\"9\"><Message>ThrottleExceeded</Message></Error>"
        "</Fault></IntuitResponse>";
    const std::string xmlFault =
        "<IntuitResponse><Fault type=\"ValidationFault\"><Error code=\"2500\"><Message>Invalid</Message>"
        "<Detail>Bad ref</Detail></Error></Fault></IntuitResponse>";
    // Three errors with only the first carrying a code. The expected text has one "Error Code"
    // line followed by a Message and Detail pair for each error.
    const std::string jsonFault3 =
        R"({"Fault":{"Error":[{"Message":"A","Detail":"a","code":"1"},{"Message":"B","Detail":"b"},)"
        R"({"Message":"C","Detail":"c"}],"type":"ValidationFault"},"time":"x"})";
    // Selects both the endpoint that gets the reply and the client call that meets it.
    enum Request { Query, Invoice, InfoXml };
    struct Case {
        const char* name;
        Request request;
        int status;
        std::string body;
        bool ok, throttled;
        std::vector<wxString> errors;  // exact, in order; prefixes where marked below
    } cases[] = {
        {"query page", Query, 200, R"({"QueryResponse":{},"time":"t"})", true, false, {}},
        {"query reply without QueryResponse", Query, 200, R"({"Other":{}})", false, false,
         {"Unknown JSON Response Type."}},
        {"query refused for an expired token", Query, 401,
         R"({"fault":{"error":[{"message":"message=AuthenticationFailed","detail":"Token expired","code":"3200"}],)"
         R"("type":"AUTHENTICATION"},"time":"x"})",
         false, false,
         {"QB Fault type: AUTHENTICATION\nError Code: 3200\nMessage: message=AuthenticationFailed\nDetail: Token expired"}},
        {"malformed query", Query, 400,
         R"({"Fault":{"Error":[{"Message":"Error parsing query","Detail":"QueryParserError","code":"4000"}],)"
         R"("type":"ValidationFault"},"time":"x"})",
         false, false,
         {"QB Fault type: ValidationFault\nError Code: 4000\nMessage: Error parsing query\nDetail: QueryParserError"}},
        {"JSON throttle code with status 200", Query, 200,
         R"({"Fault":{"Error":[{"Message":"message=ThrottleExceeded","Detail":"Too many","code":"3001"}],)"
         R"("type":"ThrottleExceeded"},"time":"x"})",
         false, true, {}},
        {"blanks before the brace", Query, 200, " \t{\"QueryResponse\":{}}", true, false, {}},
        {"line break before the brace", Query, 200, "\n{\"QueryResponse\":{}}", false, false,
         {"Invalid response contents:\n\n{\"QueryResponse\":{}}", "Invalid Response File Format"}},
        {"array instead of object", Query, 200, "[1,2]", false, false,
         {"Invalid response contents:\n[1,2]", "Invalid Response File Format"}},
        {"empty body", Query, 500, "", false, false, {"Empty response file."}},
        {"HTML error page", Invoice, 500, "<html><body>Oops</body></html>", false, false,
         {"XML file is not valid IntuitResponse."}},
        {"created invoice", Invoice, 200, R"({"Invoice":{"Id":"1"}})", true, false, {}},
        {"JSON fault with three errors", Invoice, 400, jsonFault3, false, false,
         {"QB Fault type: ValidationFault\nError Code: 1\nMessage: A\nDetail: a\nMessage: B\nDetail: b\nMessage: C\nDetail: c"}},
        {"authentication fault in lower case, numeric time", Invoice, 401,
         R"({"fault":{"error":[{"message":"message=AuthenticationFailed; errorCode=003200; statusCode=401",)"
         R"("detail":"Token expired","code":"3200"}],"type":"AUTHENTICATION"},"time":1700000000000})",
         false, false,
         {"QB Fault type: AUTHENTICATION\nError Code: 3200\nMessage: message=AuthenticationFailed; "
          "errorCode=003200; statusCode=401\nDetail: Token expired"}},
        {"JSON fault repeated, with values of other kinds", Invoice, 400,
         R"({"Fault":{"type":"First"},"Fault":{"Error":[7,{"code":2500,"Message":{"k":[1,2.5]},"Detail":null}],)"
         R"("type":"ValidationFault"}})",
         false, false,
         {"QB Fault type: ValidationFault\nError Code: 2500\nMessage: {\"k\":[1,2.5]}\nDetail: null"}},
        {"throttled by status 429", Invoice, 429, jsonFault3, false, true, {}},
        {"XML throttle code with status 200", InfoXml, 200, xmlThrottle, false, true, {}},
        {"XML ThrottleExceeded message", InfoXml, 200, xmlThrottleText, false, true, {}},
        {"XML validation fault", InfoXml, 400, xmlFault, false, false,
         {"Intuit Fault:ValidationFault, Error Code:2500\nInvalid\nBad ref\n", "CompanyInfo: Invalid format."}},
        {"XML company info without name", InfoXml, 200,
         "<IntuitResponse><CompanyInfo><Country>AU</Country></CompanyInfo></IntuitResponse>", false, false,
         {"CompanyInfo: CompanyName field not found in CompanyInfo XML file."}},
        {"XML response without children", InfoXml, 200, "<IntuitResponse/>", false, false,
         {"Unable to decipher Intuit response.", "CompanyInfo: Invalid format."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Endpoint endpoint = c.request == Query ? Endpoint::Query
                                  : c.request == Invoice ? Endpoint::Invoice
                                                         : Endpoint::CompanyInfo;
        // A body that begins with '<' is sent as text/xml, everything else as JSON. The HTML page
        // therefore arrives labelled XML and fails the IntuitResponse check.
        server.AddFault(Fault::Reply(endpoint, c.status, c.body, c.body.rfind('<', 0) == 0 ? "text/xml" : "application/json"));
        LogCapture log;
        bool ok = false;
        wxString name;
        switch (c.request) {
            case Query: ok = client.GetQueryToFile("select * from Item STARTPOSITION 1 MAXRESULTS 1000"); break;
            case Invoice: ok = client.PostInvoice("{}"); break;
            case InfoXml: ok = client.GetCompanyInfo(name, true, false); break;
        }
        EXPECT_EQ(ok, c.ok);
        // A throttle sets the flag and logs no error, whether it came from status 429, a JSON code
        // or an XML code or message.
        EXPECT_EQ(client.throttled, c.throttled);
        // Errors are compared in order. The format failures log two lines: the reply's contents,
        // then the general verdict.
        EXPECT_EQ(log.Errors(), c.errors);
    }
}

// A fixed query used by the refresh tests below.
const char* const kTermsQuery = "select * from Term STARTPOSITION 1 MAXRESULTS 1000";

// The service retires a refresh token as soon as it has issued the next one: a refresh
// that falls due during a request is in "setup.dat" before the request goes, so a run
// that dies before Disconnect leaves the next one able to connect without the browser.
TEST_F(QBOnlineTest, RefreshDuringARequestIsStoredAtOnce) {
    ASSERT_TRUE(Connect());
    // Kept so the test can prove that the refresh token changed and that the old one was retired.
    const std::string before = client.oauthClient->refreshToken;
    // An expiry one second in the past makes the next request refresh first, by the clock.
    client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
    server.ClearRequests();
    ASSERT_TRUE(client.GetQueryToFile(kTermsQuery));
    // Exactly one refresh, because the request log was cleared just before.
    EXPECT_EQ(TokenRequests("refresh_token"), 1u);
    const std::string rotated = client.oauthClient->refreshToken;
    ASSERT_NE(rotated, before);
    EXPECT_FALSE(server.RefreshTokenValid(before));
    // The client's own copy follows the rotated token.
    EXPECT_EQ(client.refreshToken, rotated);

    // The next run of the program, while this one never reached Disconnect.
    AccessFile next;
    ASSERT_TRUE(next.Load(kClientId));
    ASSERT_TRUE(next.CheckPassword("pw"));
    wxString id;
    std::string at, rt;
    wxDateTime expiry;
    ASSERT_TRUE(next.ReadCompany(kCompany, id, at, rt, expiry));
    // The rotated token is already in the file, although Disconnect was never called.
    EXPECT_EQ(rt, rotated);
    {
        // A second client, set up as a new run would be, connects on the stored token without the
        // browser.
        QBOnline again;
        again.redirectUri = server.RedirectUri();
        again.companyName = kCompany;
        browserUrls.clear();
        EXPECT_TRUE(again.Connect(&next, kClientId, kClientSecret));
        EXPECT_TRUE(browserUrls.empty());
    }
    client.connected = false;  // the first run died: nothing is saved at its end
}

// An access token the service refuses (401) before its lifetime is over is refreshed
// and the request sent again only where the caller allows it, and only as often; the
// host is told while each refresh, the clock's too, is out.
TEST_F(QBOnlineTest, ARefusedTokenIsRefreshedWhereTheCallerAllowsIt) {
    ASSERT_TRUE(Connect());
    std::vector<bool> told;
    client.renewingSignIn = [&](bool started) { told.push_back(started); };
    // The server now refuses the current access token, although the client's clock still counts it
    // valid.
    server.ExpireAccessTokens();
    server.ClearRequests();
    {
        LogCapture log;
        // With no renewRefusedToken hook, a 401 is simply an error: no refresh, and no
        // renewingSignIn call.
        EXPECT_FALSE(client.GetQueryToFile(kTermsQuery));
        EXPECT_TRUE(AnyStartsWith(log.Errors(), "QB Fault type: AUTHENTICATION"));
    }
    EXPECT_EQ(TokenRequests("refresh_token"), 0u);
    EXPECT_TRUE(told.empty());

    int asked = 0;
    // Allows a renewal only on its first call. Each call increments asked, so the second refusal
    // below is not renewed.
    client.renewRefusedToken = [&] { return ++asked == 1; };
    {
        LogCapture log;
        EXPECT_TRUE(client.GetQueryToFile(kTermsQuery));
        EXPECT_TRUE(log.Errors().empty());
    }
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(TokenRequests("refresh_token"), 1u);
    // Three query requests since the log was cleared: the refused one in the first block, then the
    // refused one and its resend here.
    EXPECT_EQ(server.Requests(Endpoint::Query).size(), 3u);
    // The host hears true when the refresh starts and false when it ends.
    EXPECT_EQ(told, (std::vector<bool>{true, false}));

    server.ExpireAccessTokens();
    {
        LogCapture log;
        // The second refusal asks the hook, which now answers no, so the request fails without a
        // refresh.
        EXPECT_FALSE(client.GetQueryToFile(kTermsQuery));
        EXPECT_TRUE(AnyStartsWith(log.Errors(), "QB Fault type: AUTHENTICATION"));
    }
    EXPECT_EQ(asked, 2);
    // Still one refresh in total.
    EXPECT_EQ(TokenRequests("refresh_token"), 1u);

    // A refresh due by the clock does not ask renewRefusedToken. It still reports start and end,
    // adding true and false again.
    client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
    EXPECT_TRUE(client.GetQueryToFile(kTermsQuery));
    EXPECT_EQ(TokenRequests("refresh_token"), 2u);
    EXPECT_EQ(told, (std::vector<bool>{true, false, true, false}));
    client.renewRefusedToken = nullptr;
    client.renewingSignIn = nullptr;
}

// The hand-over seam: a hook receives every rotated authorisation on the thread that
// refreshed, before the new access token is used; until one has been kept nothing is
// sent, and it is handed over again before the next request.
TEST_F(QBOnlineTest, TokenHandOverRunsBeforeTheNewTokenIsUsed) {
    ASSERT_TRUE(Connect());
    // The file as it was before any refresh, to show at the end that the hook, not the client, did
    // the storing.
    const std::string fileBefore = ReadBytes(access.FilePath());
    std::vector<std::string> handed;
    bool keep = false;
    const std::thread::id owner = std::this_thread::get_id();
    // Checks on each call that it runs on the test's own thread, that the rotated tokens are valid
    // on the server, and that no query has gone out yet. It answers whether the tokens were kept.
    client.tokenHandOver = [&](RotatedAuthorisation& rotated) {
        EXPECT_EQ(std::this_thread::get_id(), owner);
        EXPECT_EQ(rotated.companyName, kCompany);
        EXPECT_EQ(rotated.companyId, kRealm);
        EXPECT_TRUE(server.RefreshTokenValid(rotated.refreshToken));
        EXPECT_TRUE(server.Requests(Endpoint::Query).empty());
        handed.push_back(rotated.refreshToken);
        return keep;
    };
    client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
    server.ClearRequests();
    {
        LogCapture log;
        // The hook refused the tokens, so the request is not sent and fails with a network error.
        EXPECT_FALSE(client.GetQueryToFile(kTermsQuery));
        EXPECT_TRUE(AnyStartsWith(log.Errors(), "Get File: Network Error: "));
    }
    EXPECT_EQ(handed.size(), 1u);
    EXPECT_TRUE(server.Requests(Endpoint::Query).empty());
    // Now the hook keeps them. The next request hands over the same tokens again instead of
    // refreshing a second time.
    keep = true;
    EXPECT_TRUE(client.GetQueryToFile(kTermsQuery));
    ASSERT_EQ(handed.size(), 2u);
    EXPECT_EQ(handed[1], handed[0]) << "the same tokens again, not a second refresh";
    EXPECT_EQ(TokenRequests("refresh_token"), 1u);
    // Only the request after the tokens were kept reached the server.
    EXPECT_EQ(server.Requests(Endpoint::Query).size(), 1u);
    // The access file is unchanged because the hook took over the storing.
    EXPECT_EQ(ReadBytes(access.FilePath()), fileBefore) << "the hook stores, not the default";
    client.tokenHandOver = nullptr;
}

// The code exchange runs off the calling thread behind the cancellable wait; a stalled
// service can be cancelled there: no error, no tokens, nothing stored, and the next
// attempt goes through.
TEST_F(QBOnlineTest, ACancelEndsAStalledCodeExchange) {
    // The token endpoint is held up far longer than the transfer is allowed to stall, so only the
    // cancel can end the exchange in time.
    server.AddFault(Fault::Delay(Endpoint::Token, 600000));
    cancelExchange = true;
    // A cancel that did not reach the transfer would fail here, not hang the suite.
    EasyCurl::SetStallSecondsForTests(20);
    {
        LogCapture log;
        EXPECT_FALSE(Connect());
        // A cancel is not an error: nothing is logged.
        EXPECT_EQ(log.Errors(), std::vector<wxString>{});
    }
    // Set back after the block so the shorter stall limit does not reach later tests.
    EasyCurl::SetStallSecondsForTests(0);
    // Exactly one cancellable wait was shown, with this message.
    EXPECT_EQ(exchanges, std::vector<wxString>{"Confirming authorisation with QuickBooks Online..."});
    // The work ran on the worker thread started in runCancellable, not on the test's thread.
    EXPECT_NE(exchangeThread, std::this_thread::get_id());
    EXPECT_FALSE(client.connected);
    EXPECT_TRUE(client.accessToken.empty());
    // No company entry was stored.
    EXPECT_TRUE(access.Names().empty());

    cancelExchange = false;
    // With cancelExchange false, the next attempt runs its own exchange and connects.
    EXPECT_TRUE(Connect());
    EXPECT_EQ(exchanges.size(), 2u);
}

// A refresh refused before a request ends the connection, so that the next connect
// authorises anew instead of every request failing with an empty reason.
TEST_F(QBOnlineTest, ARefusedRefreshBeforeARequestEndsTheConnection) {
    // The same refusal is checked for a query and for a post. Each pass connects anew, because the
    // previous pass left the client disconnected.
    for (const bool post : {false, true}) {
        SCOPED_TRACE(post ? "post" : "query");
        ASSERT_TRUE(Connect());
        // Forces a refresh before the request, which the reply below refuses.
        client.oauthClient->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
        // invalid_grant with 400 is a refusal, unlike the trouble replies in the next test.
        server.AddFault(Fault::Reply(Endpoint::Token, 400, "{\"error\":\"invalid_grant\"}"));
        server.ClearRequests();
        LogCapture log;
        EXPECT_FALSE(post ? client.PostInvoice("{}") : client.GetQueryToFile(kTermsQuery));
        EXPECT_FALSE(client.connected);
        // Exactly one error, the re-authorise text, rather than a failure of the request itself.
        EXPECT_EQ(log.Errors(), std::vector<wxString>{"Authentication failed - need to re-Authorise!"});
        EXPECT_TRUE(client.accessToken.empty());
        EXPECT_TRUE(client.refreshToken.empty());
        EXPECT_EQ(client.companyName, kCompany) << "kept for the next connect";
        // Neither request reached the server, since the refresh came first.
        EXPECT_TRUE(server.Requests(Endpoint::Query).empty());
        EXPECT_TRUE(server.Requests(Endpoint::Invoice).empty());
    }
}

// A token endpoint that is down, busy or unreachable has refused nothing: the stored
// tokens stay and the user is told to try later. Only a refusal leads to the browser.
TEST_F(QBOnlineTest, ATokenEndpointInTroubleKeepsTheStoredTokens) {
    AuthoriseOnce();
    captions.clear();
    // Three server answers and a dropped connection, none of them a refusal of the grant.
    const Fault trouble[] = {
        Fault::Reply(Endpoint::Token, 500, "{}"),
        Fault::Reply(Endpoint::Token, 503, "<html>down</html>", "text/html"),
        Fault::Reply(Endpoint::Token, 429, "{}"),
        Fault::Drop(Endpoint::Token),
    };
    // Each fault is added before its own connect. Each connect fails with a try-later status and
    // no explanation box.
    for (const Fault& fault : trouble) {
        SCOPED_TRACE(fault.status);
        server.AddFault(fault);
        LogCapture log;
        EXPECT_FALSE(Connect());
        EXPECT_EQ(log.Texts(wxLOG_Status).back(), "Connect Failed - Try Again Later");
        EXPECT_TRUE(captions.empty()) << "no new authorisation";
    }
    // After all four, the stored refresh token still connects without the browser.
    ASSERT_TRUE(Connect()) << "the stored refresh token still works";
    EXPECT_TRUE(browserUrls.empty());
    client.Disconnect();

    // The box is cancelled, so the refusal cases only show that the browser path was reached. No
    // exchange follows.
    proceed = false;
    // 400 invalid_grant and 401 invalid_client both count as refusals and lead to the explanation
    // box.
    for (const Fault& refusal : {Fault::Reply(Endpoint::Token, 400, "{\"error\":\"invalid_grant\"}"),
                                 Fault::Reply(Endpoint::Token, 401, "{\"error\":\"invalid_client\"}")}) {
        SCOPED_TRACE(refusal.status);
        server.AddFault(refusal);
        captions.clear();
        LogCapture log;
        EXPECT_FALSE(Connect());
        EXPECT_TRUE(Contains(log.Texts(wxLOG_Status), "Authentication failed - need to re-Authorise!"));
        EXPECT_TRUE(Contains(captions, "Initiating Browser Connection"));
    }
}

// A company identifier the service will not answer for (the user pasted the wrong
// text): the tokens just issued are revoked, and the identifier is quoted nowhere.
TEST_F(QBOnlineTest, TokensForARefusedCompanyIdentifierAreRevoked) {
    // A well-formed identifier the server does not answer for, so the company information request
    // fails after the tokens were issued.
    typedCompanyId = "4620816365";
    LogCapture log;
    EXPECT_FALSE(Connect());
    EXPECT_FALSE(client.connected);
    EXPECT_TRUE(Contains(log.Errors(), "Authentication failed!"));
    // Exactly one revoke, and its token field names a token the server no longer accepts.
    const auto revokes = server.Requests(Endpoint::Revoke);
    ASSERT_EQ(revokes.size(), 1u);
    const auto form = revokes[0].Form();
    ASSERT_EQ(form.count("token"), 1u);
    EXPECT_FALSE(server.RefreshTokenValid(form.find("token")->second));
    EXPECT_TRUE(client.refreshToken.empty());
    EXPECT_TRUE(client.accessToken.empty());
    // Nothing was stored.
    EXPECT_TRUE(access.Names().empty());
    // The identifier appears neither in any log message nor in the program's log file on disk.
    for (const wxString& text : log.All()) EXPECT_EQ(text.find("4620816365"), wxString::npos) << text;
    EXPECT_EQ(ReadBytes(ComLog().logPath).find("4620816365"), std::string::npos);
}

// A stored company authorised again in the browser with another company's identifier:
// refused before anything is stored, the new tokens revoked, the stored entry as it was.
TEST_F(QBOnlineTest, AnotherCompanysIdentifierIsRefusedForAStoredCompany) {
    struct Case {
        const char* name;
        wxDateTime expiry;  // the stored entry's; less than a day left counts as expired
    };
    // The first entry has 90 days left, so its refresh is tried, refused, and the browser follows.
    // The second has two hours, under a day, so it counts as expired and goes to the browser
    // directly.
    const Case cases[] = {
        {"refresh refused", wxDateTime::Now() + wxDateSpan::Days(90)},
        {"stored entry expired", wxDateTime::Now() + wxTimeSpan::Hours(2)},
    };
    const wxString oldId = "9130350000000099";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access.CreateWithPassword("pw");
        ASSERT_TRUE(access.Load(kClientId));
        ASSERT_TRUE(access.CheckPassword("pw"));
        wxString acme = "Acme Old Pty Ltd";
        ASSERT_TRUE(access.SaveCompany(acme, oldId, "stale-access", "stale-refresh", c.expiry));
        server.ClearRequests();
        // The typed identifier is the server's own company, whose name differs from the stored
        // entry's.
        typedCompanyId = kRealm;  // the stand-in's company, "Fernbrook Joinery"
        LogCapture log;
        EXPECT_FALSE(Connect("Acme Old Pty Ltd"));
        EXPECT_FALSE(client.connected);
        // Exactly one error, naming both companies and saying nothing was stored.
        EXPECT_EQ(log.Errors(), std::vector<wxString>{
                                    "The company ID entered belongs to \"Fernbrook Joinery\", not to \"Acme Old Pty "
                                    "Ltd\".\nThe authorisation was not stored. Sign in to \"Acme Old Pty Ltd\" and "
                                    "copy its own company ID."});
        EXPECT_EQ(client.companyName, "Acme Old Pty Ltd");
        // companyName and companyId are left as the stored entry had them.
        EXPECT_EQ(client.companyId, oldId);
        const auto revokes = server.Requests(Endpoint::Revoke);
        ASSERT_EQ(revokes.size(), 1u);
        // The tokens just issued were revoked.
        EXPECT_FALSE(server.RefreshTokenValid(revokes[0].Form().find("token")->second));
        EXPECT_TRUE(client.refreshToken.empty());
        AccessFile reread;
        ASSERT_TRUE(reread.Load(kClientId));
        ASSERT_TRUE(reread.CheckPassword("pw"));
        // The file, read anew, still holds only the stored entry, with its identifier and refresh
        // token untouched.
        EXPECT_EQ(reread.Names(), wxArrayString(1, &acme));
        wxString id;
        std::string at, rt;
        wxDateTime expiry;
        reread.ReadCompany(acme, id, at, rt, expiry);
        EXPECT_EQ(id, oldId);
        EXPECT_EQ(rt, "stale-refresh");
        // Disconnect before the next case, which recreates the file.
        client.Disconnect();
    }
    // The company's own identifier is taken as before.
    typedCompanyId = kRealm;
    wxString fernbrook = kCompany;
    // An entry for the server's own company under its own identifier. Typing that identifier is
    // taken.
    ASSERT_TRUE(access.SaveCompany(fernbrook, kRealm, "stale-access", "stale-refresh",
                                   wxDateTime::Now() + wxDateSpan::Days(90)));
    EXPECT_TRUE(Connect());
}

// A new authorisation that no stored identifier speaks for is taken as the caller's
// check of the company says: another company's is refused, one whose name differs is
// asked about, and only Yes keeps it; a refused one is revoked and nothing is stored.
TEST_F(QBOnlineTest, ASignInNoStoredEntrySpeaksForIsCheckedByTheCaller) {
    const wxString acme = "Acme Old Pty Ltd";
    const wxString question = "Company name mismatch!\n\nExpected: Acme Old Pty Ltd\nReceived: Fernbrook Joinery\n"
                              "Do you want to accept and save the new name?\n";
    const wxString refused = "The company ID entered belongs to \"Fernbrook Joinery\", not to \"Acme Old Pty Ltd\".\n"
                             "The authorisation was not stored. Sign in to \"Acme Old Pty Ltd\" and copy its own "
                             "company ID.";
    struct Case {
        const char* name;
        bool hook;
        CompanyMatch::Verdict verdict;
        bool yes;
        bool storedEntry;  // a stored entry of the company's identifier, whose refresh is refused
        bool taken;
        bool asked;
        bool error;
    } cases[] = {
        {"no check", false, CompanyMatch::Same, false, false, true, false, false},
        {"shown to be the company", true, CompanyMatch::Same, false, false, true, false, false},
        {"another company", true, CompanyMatch::Other, false, false, false, false, true},
        {"another name, Yes", true, CompanyMatch::Unproven, true, false, true, true, false},
        {"another name, No", true, CompanyMatch::Unproven, false, false, false, true, false},
        {"stored identifier decides", true, CompanyMatch::Other, false, true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        access.CreateWithPassword("pw");
        ASSERT_TRUE(access.Load(kClientId));
        ASSERT_TRUE(access.CheckPassword("pw"));
        wxString stored = acme;
        if (c.storedEntry) {
            ASSERT_TRUE(access.SaveCompany(stored, kRealm, "stale-access", "stale-refresh",
                                           wxDateTime::Now() + wxDateSpan::Days(90)));
        }
        std::vector<std::pair<wxString, wxString>> checked;
        // Cleared in each case because the lambda captures this iteration's locals by reference.
        client.matchSignIn = nullptr;
        if (c.hook)
            client.matchSignIn = [&](const wxString& id, const wxString& name) {
                checked.push_back({id, name});
                // The hook answers with the case's verdict and acme.
                return CompanyMatch{c.verdict, acme};
            };
        acceptNewName = c.yes;
        questions.clear();
        typedCompanyId = kRealm;
        server.ClearRequests();
        LogCapture log;
        // Whether the connect succeeds is exactly whether the sign-in was taken.
        EXPECT_EQ(Connect(acme), c.taken);
        EXPECT_EQ(client.connected, c.taken);
        // The hook is asked only when it is set and no stored entry has the identifier. A matching
        // stored entry decides without it, even against the Other verdict.
        EXPECT_EQ(checked.size(), c.hook && !c.storedEntry ? 1u : 0u);
        if (!checked.empty()) {
            // The hook receives the typed identifier and the name the server reported.
            EXPECT_EQ(checked[0], std::make_pair(wxString(kRealm), wxString(kCompany)));
        }
        EXPECT_EQ(questions, c.asked ? std::vector<wxString>{question} : std::vector<wxString>{});
        EXPECT_EQ(log.Errors(), c.error ? std::vector<wxString>{refused} : std::vector<wxString>{});
        EXPECT_EQ(client.companyName, c.taken ? wxString(kCompany) : acme);
        // A sign-in that was not taken has its tokens revoked, exactly once.
        EXPECT_EQ(server.Requests(Endpoint::Revoke).size(), c.taken ? 0u : 1u);
        AccessFile reread;
        ASSERT_TRUE(reread.Load(kClientId));
        ASSERT_TRUE(reread.CheckPassword("pw"));
        wxArrayString names;
        // An entry stored under acme stays. A taken sign-in adds the server's company name after
        // it.
        if (c.storedEntry) names.push_back(acme);
        if (c.taken) names.push_back(kCompany);
        EXPECT_EQ(reread.Names(), names);
        client.Disconnect();
    }
    // The hook's captures end with the loop, so it must not outlive it.
    client.matchSignIn = nullptr;
}

TEST(ParseCompanyInfo, JsonAndXmlForms) {
    struct Case {
        const char* json;
        bool ok;
        const char* name;
        const char* country;
        const char* error;
    } jsonCases[] = {
        {R"({"CompanyInfo":{"CompanyName":"Acme","Country":"AU"}})", true, "Acme", "AU", nullptr},
        {R"({"CompanyInfo":{"CompanyName":"Acme"}})", true, "Acme", "", nullptr},
        // A repeated member counts with its last value; other values in their JSON text.
        {R"({"CompanyInfo":{"CompanyName":"Old","Country":"NZ","CompanyName":"Acme","Country":"AU"}})", true, "Acme",
         "AU", nullptr},
        {R"({"CompanyInfo":{"CompanyName":12.5,"Country":["AU"]}})", true, "12.5", "[\"AU\"]", nullptr},
        {R"({"CompanyInfo":{"CompanyName":null}})", false, "null", "", "CompanyInfo: CompanyName value invalid."},
        {R"({"CompanyInfo":{"CompanyName":""}})", false, "", "", "CompanyInfo: CompanyName value invalid."},
        {R"({"CompanyInfo":{}})", false, "", "", "CompanyInfo: CompanyName field not found in CompanyInfo JSON file."},
        {R"({"Other":{}})", false, "", "", "CompanyInfo: JSON Response is not CompanyInfo."},
        {R"([1])", false, "", "", "CompanyInfo: Invalid JSON format."},
    };
    for (const auto& c : jsonCases) {
        SCOPED_TRACE(c.json);
        LogCapture log;
        // Seeded with other values, so each case shows what the parser writes even when it fails.
        // For example, [1] leaves both empty.
        wxString name = "x", country = "y";
        EXPECT_EQ(ParseCompanyInfoJSON(ParseJsonText(c.json), name, country), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(country, c.country);
        if (c.error) {
            EXPECT_EQ(log.Errors(), std::vector<wxString>{c.error});
        } else {
            EXPECT_TRUE(log.Errors().empty());
        }
    }
    TempDir dir;
    struct XmlCase {
        const char* xml;
        bool ok;
        const char* name;
        const char* country;
    } xmlCases[] = {
        {"<IntuitResponse><CompanyInfo><CompanyName>A</CompanyName><CompanyName>B &amp; Co</CompanyName>"
         "<Country>AU</Country></CompanyInfo></IntuitResponse>", true, "B & Co", "AU"},
        {"<IntuitResponse><CompanyInfo><CompanyName>A</CompanyName></CompanyInfo></IntuitResponse>", true, "A", ""},
        {"<IntuitResponse><Other/><CompanyInfo><CompanyName>A</CompanyName></CompanyInfo></IntuitResponse>", false, "", ""},
        {"<Other><CompanyInfo><CompanyName>A</CompanyName></CompanyInfo></Other>", false, "", ""},
    };
    for (const auto& c : xmlCases) {
        SCOPED_TRACE(c.xml);
        // The XML is written to a file and loaded from there for each case.
        WriteBytes(dir.File("r.xml"), c.xml);
        wxXmlDocument doc;
        ASSERT_TRUE(doc.Load(dir.File("r.xml")));
        LogCapture log;
        wxString name, country;
        EXPECT_EQ(ParseCompanyInfoXML(doc, name, country), c.ok);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(country, c.country);
        // Each failing case logs exactly one error.
        EXPECT_EQ(log.Errors().size(), c.ok ? 0u : 1u);
    }
}

TEST(ReadQueryNumResults, CountOrNothing) {
    struct Case {
        const char* json;
        bool ok;
        int count;
    } cases[] = {
        {R"({"QueryResponse":{"maxResults":1000}})", true, 1000},
        {R"({"QueryResponse":{"maxResults":"12"}})", true, 12},
        {R"({"QueryResponse":{"maxResults":5,"maxResults":7}})", true, 7},
        {R"({"QueryResponse":{"maxResults":12.0}})", false, 0},
        // The empty page past the last record.
        {R"({"QueryResponse":{}})", true, 0},
        {R"({"QueryResponse":{},"time":1700000000000})", true, 0},
        {R"({"QueryResponse":{"Customer":[]}})", false, 0},
        {R"({"QueryResponse":[]})", false, 0},
        {R"({"QueryResponse":{"maxResults":"1x"}})", false, 0},
        {R"({"Other":{}})", false, 0},
    };
    for (const auto& c : cases) {
        int count = -1;
        // count starts at -1. Every case expects either the count or 0, so a failure also writes
        // 0.
        EXPECT_EQ(QBOnline::ReadQueryNumResults(ParseJsonText(c.json), count), c.ok) << c.json;
        EXPECT_EQ(count, c.count) << c.json;
    }
}

TEST(CompanyId, OnlyLettersAndDigitsGoIntoPaths) {
    EXPECT_TRUE(QBOnline::IsValidCompanyId("9130350000000001"));
    EXPECT_TRUE(QBOnline::IsValidCompanyId("abcXYZ123"));
    // Separators, spaces, percent signs and the empty string are refused. So is a 33-character run
    // of digits, so length is limited too.
    for (const char* bad : {"", "12/34", "../1", "1?x=2", "1 2", "1%2F", "123456789012345678901234567890123"})
        EXPECT_FALSE(QBOnline::IsValidCompanyId(bad)) << bad;
}

}  // namespace
