// The OAuth 2.0 client against the stand-in service; every request it sends is
// checked in the stand-in's record.
#include "QBCommon/QBOAuth2.h"

#include "Common/ComLog.h"
#include "tests/support/InstallConf.h"
#include "tests/support/LogCapture.h"
#include "tests/support/StandinPorts.h"
#include "tests/support/TestFiles.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using standin::Endpoint;
using standin::Fault;

namespace {

// The secret is also searched for in the log and in user files below, so any test can prove it was
// never written out.
const char* const ClientId = "standin-client";
const char* const ClientSecret = "standin-secret";

// Reads the whole current log file as raw bytes; tests call ComLog().RestartLog() first so the
// search covers only what the step under test wrote.
std::string LogText() { return ReadBytes(ComLog().logPath); }

// Every byte the client may have left in the user data folder.
std::string UserFiles() {
    // Concatenates every file found under the user data folder, so one find() on the result shows
    // whether a token or secret appears in any of them.
    std::string all;
    wxArrayString files;
    wxDir::GetAllFiles(UserDataFolder(), &files);
    for (const wxString& file : files) all += ReadBytes(file);
    return all;
}

// An inclusive range built only from < and >, so a value equal to either bound passes; used to
// bracket an expiry computed between two UNow() readings.
bool Near(const wxDateTime& value, const wxDateTime& from, const wxDateTime& to) {
    return !(value < from) && !(value > to);
}

// With auto-approval the server's sign-in page answers at once with a redirect, so SignIn can
// fetch it with curl and no user is needed.
standin::Options AutoApprove() {
    standin::Options options;
    options.autoApprove = true;
    return options;
}

// Each test gets its own server and configuration; SetUp must run before NewClient, because
// constructing a client already reads the configuration and fetches the discovery document.
class OAuth : public ::testing::Test {
protected:
    OAuth() : server(AutoApprove()) {
        // A bearer-protected echo in place of a company endpoint: 200 only for a
        // token the stand-in counts as valid.
        const auto echo = [this](const httplib::Request& request, httplib::Response& response) {
            const std::string header = request.get_header_value("Authorization");
            // rfind with position 0 is a prefix test; substr(7) drops the seven characters of
            // "Bearer " and leaves the token itself.
            const bool valid = header.rfind("Bearer ", 0) == 0 && server.AccessTokenValid(header.substr(7));
            response.status = valid ? 200 : 401;
            // The reply quotes the request body, so a POST test can read back what arrived.
            response.set_content(valid ? "{\"ok\":true,\"got\":\"" + request.body + "\"}" : "{}", "application/json");
        };
        // Both methods are registered as Endpoint::Other, so a Fault::Drop(Endpoint::Other)
        // applies to GET and POST alike.
        server.AddRoute("GET", "/v3/company/test/echo", Endpoint::Other, echo);
        server.AddRoute("POST", "/v3/company/test/echo", Endpoint::Other, echo);
    }

    void SetUp() override {
        // ASSERT in SetUp stops the test, so no case runs against a server that never started.
        ASSERT_TRUE(server.Start());
        // Points discovery and the API base at the test server; kept as a member so the
        // replacement lasts until the fixture is destroyed.
        conf = std::make_unique<ScopedInstallConf>(ServiceConf(server.DiscoveryUrl(), server.BaseUrl() + "/v3/company/"));
        // Starts a fresh log so LogText in each test sees only that test's lines.
        ComLog().RestartLog();
    }

    // Construction alone sends one discovery request, as the discovery test's request count shows.
    std::unique_ptr<QBOAuth2> NewClient() { return std::make_unique<QBOAuth2>(ClientId, ClientSecret); }

    // Signs in through the stand-in's page, as the user would, and returns the code.
    std::string SignIn(QBOAuth2& client, const wxString& state = "st4te") {
        // Builds the authorisation address from the client itself, so SignIn also checks that the
        // server accepts what the client produces.
        const std::string url = client.prepareAuthURL(Redirect(), state);
        EasyCurl browser("test");
        TempDir dir;
        // The page body goes to a temporary folder; the 302 means the server approved and
        // redirected rather than serving a page.
        EXPECT_EQ(browser.GetToFile(wxString::FromUTF8(url), dir.File("page"), {}, EasyCurl::AuthNone, ""), 0);
        EXPECT_EQ(browser.LastStatus(), 302);
        const wxString headers = browser.responseHeaders;
        // The code is taken from the raw response headers, where the Location header carries it as
        // a query parameter; an empty result tells the caller no code came back.
        const int at = headers.Find("code=");
        if (at == wxNOT_FOUND) return std::string();
        // Plus 5 skips the five characters of "code=".
        const wxString rest = headers.Mid(at + 5);
        return std::string(rest.BeforeFirst('&').utf8_str());
    }

    // EXPECT rather than ASSERT, so a failed exchange still returns the client and the calling
    // test reports its own checks.
    std::unique_ptr<QBOAuth2> Authorised() {
        auto client = NewClient();
        EXPECT_EQ(client->getBearerTokens(wxString::FromUTF8(SignIn(*client)), Redirect()), 0);
        return client;
    }

    wxString Redirect() const { return wxString::FromUTF8(server.RedirectUri()); }

    // Declared before conf, so conf is destroyed first and the configuration is restored while the
    // server still exists.
    standin::Server server;
    std::unique_ptr<ScopedInstallConf> conf;
};

}  // namespace

// With the loopback flag, http is accepted for loopback hosts; without it, only https is. The host
// must match as a whole and is compared without regard to case. So "127.0.0.1.example.test" is
// refused, while "LOCALHOST" is accepted. Other schemes, text that is no URL and the empty string
// are refused either way.
TEST(OAuthAddresses, HttpsEverywhereAndPlainHttpOnlyToThisMachine) {
    struct Case {
        const char* url;
        bool loopbackHttp;
        bool acceptable;
    } cases[] = {
        {"https://oauth.example.test/token", false, true},
        {"https://127.0.0.1/token", false, true},
        {"http://127.0.0.1:5000/token", true, true},
        {"http://LOCALHOST:5000/token", true, true},
        {"http://127.0.0.1:5000/token", false, false},
        {"http://oauth.example.test/token", true, false},
        {"http://127.0.0.1.example.test/token", true, false},
        {"ftp://127.0.0.1/token", true, false},
        {"file:///etc/passwd", true, false},
        {"not a url", true, false},
        {"", true, false},
    };
    for (const auto& c : cases) {
        // Labels any failure with the URL of the case being checked.
        SCOPED_TRACE(c.url);
        EXPECT_EQ(QBOAuth2::AcceptableAddress(c.url, c.loopbackHttp), c.acceptable);
    }
}

// The single recorded request is the discovery fetch; it asks for JSON and carries no
// Authorization header, so no credential goes to the discovery address.
TEST_F(OAuth, DiscoveryFillsTheEndpointsFromTheDocument) {
    LogCapture log;
    auto client = NewClient();
    const std::string base = server.BaseUrl();
    EXPECT_EQ(client->authorizationEndpoint, base + "/connect/oauth2");
    EXPECT_EQ(client->tokenEndpoint, base + "/oauth2/v1/tokens/bearer");
    EXPECT_EQ(client->revocationEndpoint, base + "/oauth2/v1/tokens/revoke");
    EXPECT_EQ(client->issuer, base + "/op/v1");
    // Only non-empty, since the key-set address is whatever the server's document names.
    EXPECT_FALSE(client->jwksUri.empty());
    EXPECT_TRUE(log.Errors().empty());
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].endpoint, Endpoint::Discovery);
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
    EXPECT_EQ(requests[0].HeaderCount("Authorization"), 0u);
}

TEST_F(OAuth, FailedDiscoveryIsReportedAndLeavesTheEndpointsEmpty) {
    // DeadPort gives a port with no listener, so curl's connection is refused rather than
    // answered.
    const std::string deadUrl = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/.well-known/openid_configuration/";
    struct Case {
        const char* name;
        bool dead;
        Fault fault;
        std::string lastError;
        bool status;  // "Network Error!" in the status bar
        bool trace;   // the trace is appended to the log
    } cases[] = {
        {"status 404", false, Fault::Reply(Endpoint::Discovery, 404, "<html>gone</html>", "text/html"),
         "Discovery File Network Error: HTTP Response: 404\n" + server.DiscoveryUrl(), true, false},
        {"refused", true, Fault(), "Discovery File Network Error: Couldn't connect to server\n" + deadUrl, true, true},
        {"not JSON", false, Fault::Reply(Endpoint::Discovery, 200, "<html>hello</html>", "text/html"),
         "DiscoveryInfo: Invalid JSON format.", false, false},
        {"plain http elsewhere", false,
         Fault::Reply(Endpoint::Discovery, 200,
                      "{\"authorization_endpoint\":\"" + server.BaseUrl() +
                          "/connect/oauth2\",\"token_endpoint\":\"http://oauth.example.test/token\"}"),
         "DiscoveryInfo: Insecure endpoint address refused:\nhttp://oauth.example.test/token", false, false},
    };
    // Each case restarts the log and builds its own client. In the refused case the configuration
    // is swapped only for this iteration, because the unique_ptr dies at the end of the loop body.
    // Every other case adds an injected reply for the discovery endpoint.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComLog().RestartLog();
        std::unique_ptr<ScopedInstallConf> dead;
        if (c.dead) dead = std::make_unique<ScopedInstallConf>(ServiceConf(deadUrl, server.BaseUrl() + "/v3/company/"));
        else server.AddFault(c.fault);
        LogCapture log;
        auto client = NewClient();
        const auto errors = log.Errors();
        // Only the last error is compared, since the case's report is the final one logged.
        ASSERT_FALSE(errors.empty());
        EXPECT_EQ(errors.back(), wxString::FromUTF8(c.lastError));
        const auto statuses = log.Texts(wxLOG_Status);
        // Exactly one "Network Error!" status line appears for failures of the transfer itself (a
        // 404 or a refused connection) and none for a reply that arrived but could not be used.
        EXPECT_EQ(statuses.size() == 1 && statuses[0] == "Network Error!", c.status);
        // Among these cases, only the refused connection expects the curl trace appended to the
        // log.
        EXPECT_EQ(LogText().find("Log From File") != std::string::npos, c.trace);
        // In the plain-http case the authorisation endpoint had an acceptable address, yet both
        // stay empty: one refused address discards the whole document.
        EXPECT_TRUE(client->authorizationEndpoint.empty());
        EXPECT_TRUE(client->tokenEndpoint.empty());

        // Without endpoints nothing can be sent with the client's credentials.
        EXPECT_EQ(client->prepareAuthURL(Redirect(), "s").rfind("?client_id=", 0), 0u);
        // Both calls stop with ResultMissing, since there is no token endpoint to post the
        // credentials to.
        EXPECT_EQ(client->refreshAccessToken(), QBOAuth2::ResultMissing);
        EXPECT_EQ(client->revokeTokens(), QBOAuth2::ResultMissing);
    }
}

TEST_F(OAuth, AnInsecureConfiguredAddressIsRefusedBeforeAnyRequest) {
    // Both configured addresses use plain http to hosts that are not loopback.
    ScopedInstallConf insecure(ServiceConf("http://oauth.example.test/.well-known/openid_configuration/",
                                    "http://api.example.test/v3/company/"));
    LogCapture log;
    auto client = NewClient();
    const auto errors = log.Errors();
    // At least two errors, one per refused address, in configuration order: discovery first, then
    // the API base.
    ASSERT_GE(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Insecure service address refused:\nhttp://oauth.example.test/.well-known/openid_configuration/");
    EXPECT_EQ(errors[1], "Insecure service address refused:\nhttp://api.example.test/v3/company/");
    // The refused addresses are cleared, so with no discovery URL no document is fetched and the
    // token endpoint stays empty.
    EXPECT_TRUE(client->discoveryUrl.empty());
    EXPECT_TRUE(client->apiBaseUrl.empty());
    EXPECT_TRUE(client->tokenEndpoint.empty());
}

TEST_F(OAuth, TheAuthorisationAddressIsExactAndTheSignInPageTakesIt) {
    auto client = NewClient();
    const std::string url = client->prepareAuthURL(Redirect(), "st4te");
    const std::string port = std::to_string(server.Port());
    std::string encodedPort;
    // Digits are percent-encoded too (compare st%34te), and ASCII digits are bytes 0x30 to 0x39,
    // so each digit d becomes "%3d"; port 5000 gives "%35%30%30%30".
    for (const char digit : port) encodedPort += "%3" + std::string(1, digit);
    // Every byte but an ASCII letter is percent-encoded: the hyphen becomes %2D, the dots %2E, the
    // colon %3A and the slashes %2F.
    EXPECT_EQ(url, server.BaseUrl() +
                       "/connect/oauth2?client_id=standin%2Dclient&response_type=code"
                       "&scope=com%2Eintuit%2Equickbooks%2Eaccounting"
                       "&redirect_uri=http%3A%2F%2F%31%32%37%2E%30%2E%30%2E%31%3A" +
                       encodedPort + "%2Fauthorised%2Ehtml&state=st%34te");
    // The server decodes the state and records the original "st4te", so the encoding round-trips.
    EXPECT_FALSE(SignIn(*client).empty());
    const auto signIns = server.Requests(Endpoint::SignIn);
    ASSERT_EQ(signIns.size(), 1u);
    EXPECT_EQ(signIns[0].query.find("state")->second, "st4te");

    LogCapture log;
    // An empty state or an empty redirect address gives an empty URL and one error each, hence two
    // identical messages.
    EXPECT_EQ(client->prepareAuthURL(Redirect(), ""), "");
    EXPECT_EQ(client->prepareAuthURL("", "st4te"), "");
    EXPECT_EQ(log.Errors(), std::vector<wxString>({"PrepareURL invalid request.", "PrepareURL invalid request."}));
}

TEST_F(OAuth, CodeExchangeTakesTheTokensAndLeavesNoneOnDisk) {
    auto client = NewClient();
    const std::string code = SignIn(*client);
    ASSERT_FALSE(code.empty());
    // Clears the record so only the exchange itself is counted below.
    server.ClearRequests();
    LogCapture log;
    const wxDateTime before = wxDateTime::UNow();
    EXPECT_EQ(client->getBearerTokens(wxString::FromUTF8(code), Redirect()), 0);
    const wxDateTime after = wxDateTime::UNow();
    EXPECT_TRUE(log.Errors().empty());

    EXPECT_TRUE(server.AccessTokenValid(client->accessToken));
    EXPECT_TRUE(server.RefreshTokenValid(client->refreshToken));
    // The expiry is the call time plus the reply's expires_in of 3600 s, so it must lie between
    // before + 3600 s and after + 3600 s.
    EXPECT_TRUE(Near(client->accessTokenExpiry, before + wxTimeSpan::Seconds(3600), after + wxTimeSpan::Seconds(3600)));
    // 8726400 s: past what 32 bits of milliseconds can hold.
    const wxTimeSpan refreshLife = wxTimeSpan::Milliseconds(wxLongLong(8726400) * 1000);
    // 8726400 s is 101 days, or 8,726,400,000 ms, more than 4,294,967,295; the span is built from
    // a wxLongLong so the product is never cut to 32 bits.
    EXPECT_TRUE(Near(client->refreshTokenExpiry, before + refreshLife, after + refreshLife));

    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    const auto& request = requests[0];
    EXPECT_EQ(request.endpoint, Endpoint::Token);
    // The expected value is the scheme alone, so the check is that the client authenticated with
    // Basic, not what the encoded credentials were.
    EXPECT_EQ(request.Header("Authorization"), "Basic");
    EXPECT_EQ(request.Header("Accept"), "application/json");
    EXPECT_EQ(request.Header("Content-Type"), "application/x-www-form-urlencoded");
    const auto form = request.Form();
    // Three fields only: the client id and secret are not in the body, only in the Basic header.
    EXPECT_EQ(form.size(), 3u);
    EXPECT_EQ(form.find("grant_type")->second, "authorization_code");
    EXPECT_EQ(form.find("code")->second, code);
    EXPECT_EQ(form.find("redirect_uri")->second, server.RedirectUri());

    // No token and no client secret may appear in any file the client left in the user data
    // folder.
    const std::string files = UserFiles();
    EXPECT_EQ(files.find(client->accessToken), std::string::npos);
    EXPECT_EQ(files.find(client->refreshToken), std::string::npos);
    EXPECT_EQ(files.find(ClientSecret), std::string::npos);
}

TEST_F(OAuth, ARefusedCodeIsReportedWithACleanTrace) {
    auto client = NewClient();
    const std::string code = SignIn(*client);
    // This first exchange uses up the code, so the "used code" case below is refused by the server
    // with a 400.
    EXPECT_EQ(client->getBearerTokens(wxString::FromUTF8(code), Redirect()), 0);
    const std::string access = client->accessToken;

    struct Case {
        const char* name;
        wxString code;
    } cases[] = {
        {"used code", wxString::FromUTF8(code)},
        // A pasted code cannot add form fields of its own.
        {"code with form fields", "abc&grant_type=refresh_token&redirect_uri=http://evil.test/"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComLog().RestartLog();
        server.ClearRequests();
        LogCapture log;
        EXPECT_EQ(client->getBearerTokens(c.code, Redirect()), QBOAuth2::ResultRefused);
        EXPECT_EQ(log.Errors(), std::vector<wxString>({"Retrieve Bearer Tokens Error.\nHTTP Response: 400"}));
        // A refused exchange leaves the tokens from the first exchange in place.
        EXPECT_EQ(client->accessToken, access);

        const auto requests = server.Requests();
        ASSERT_EQ(requests.size(), 1u);
        const auto form = requests[0].Form();
        // The pasted '&' and '=' were encoded, so the server sees a single code field holding the
        // whole pasted text and no second grant_type or redirect_uri.
        EXPECT_EQ(form.count("grant_type"), 1u);
        EXPECT_EQ(form.count("redirect_uri"), 1u);
        EXPECT_EQ(form.find("code")->second, std::string(c.code.utf8_str()));

        const std::string logged = LogText();
        // The trace marks sent lines with "*>" and received lines with "*<".
        EXPECT_NE(logged.find("*> POST /oauth2/v1/tokens/bearer HTTP/1.1"), std::string::npos);
        EXPECT_NE(logged.find("*< HTTP/1.1 400 Bad Request"), std::string::npos);
        // "uthorization" matches both "Authorization" and "authorization", so no Authorization
        // header line of either case may appear in the trace.
        EXPECT_EQ(logged.find("uthorization"), std::string::npos);
        EXPECT_EQ(logged.find(ClientSecret), std::string::npos);
        EXPECT_EQ(logged.find(access), std::string::npos);
    }
}

TEST_F(OAuth, AnUnreadableTokenReplyTakesNothing) {
    struct Case {
        const char* name;
        const char* body;
    } cases[] = {
        {"not JSON", "<html>maintenance</html>"},
        {"no access token", "{\"token_type\":\"bearer\",\"refresh_token\":\"RT-x\",\"expires_in\":3600}"},
        {"empty", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ComLog().RestartLog();
        auto client = NewClient();
        server.AddFault(Fault::Reply(Endpoint::Token, 200, c.body, "text/plain"));
        LogCapture log;
        const wxDateTime before = wxDateTime::UNow();
        // A 200 reply that cannot be used gives ResultMissing rather than ResultRefused.
        EXPECT_EQ(client->getBearerTokens("code", Redirect()), QBOAuth2::ResultMissing);
        const wxDateTime after = wxDateTime::UNow();
        EXPECT_EQ(log.Errors(), std::vector<wxString>({"TokenResponse: Invalid JSON format."}));
        EXPECT_TRUE(client->accessToken.empty());
        EXPECT_TRUE(client->refreshToken.empty());
        // Both expiries land between before and after, so the failed reply sets them to the time
        // of the call and neither token counts as live.
        EXPECT_TRUE(Near(client->accessTokenExpiry, before, after));
        EXPECT_TRUE(Near(client->refreshTokenExpiry, before, after));
        // The transfer succeeded, so no curl trace is appended for an unreadable reply.
        EXPECT_EQ(LogText().find("Log From File"), std::string::npos);
        // The refresh token inside the rejected reply is written nowhere.
        EXPECT_EQ(UserFiles().find("RT-x"), std::string::npos);
    }
}

// A token reply is one JSON value and nothing else, read as the service wrote it; the
// tokens of any other reply stay as they were, and nothing of the reply is reported.
TEST_F(OAuth, TheTokenReplyIsReadStrictly) {
    using namespace std::string_literals;
    // 100 × 366 × 24 × 3600 = 3,162,240,000 s, the lifetime the test expects when expires_in is
    // past the signed 64-bit range.
    const long long century = 100LL * 366 * 24 * 3600;
    // A marker no case uses as a real lifetime; the negative case uses -30, so -1 can only mean
    // the expiry must stay unchanged.
    const long long kept = -1;  // the lifetime held before
    struct Case {
        const char* name;
        std::string body;
        const char* access;  // empty: the reply is refused
        const char* refresh;
        long long accessLife;
    } const cases[] = {
        {"whole", R"({"access_token":"AT-1","refresh_token":"RT-1","expires_in":60})", "AT-1", "RT-1", 60},
        {"a repeated member counts with its last value",
         R"({"access_token":"AT-first","expires_in":5,"access_token":"AT-last","expires_in":70})", "AT-last",
         "RT-held", 70},
        {"byte-order mark", "\xEF\xBB\xBF{\"access_token\":\"AT-2\"}", "AT-2", "RT-held", kept},
        {"escapes decoded", R"({"access_token":"A\u0054-\"3\"\u00e9\ud83d\ude00"})",
         "AT-\"3\"\xC3\xA9\xF0\x9F\x98\x80", "RT-held", kept},
        {"lifetime past 64 bits signed", R"({"access_token":"AT-4","expires_in":18446744073709551615})", "AT-4",
         "RT-held", century},
        {"negative lifetime", R"({"access_token":"AT-5","expires_in":-30})", "AT-5", "RT-held", -30},
        {"lifetime that is no integer", R"({"access_token":"AT-6","expires_in":60.0})", "AT-6", "RT-held", kept},
        {"deep nesting beside the tokens",
         R"({"access_token":"AT-7","x":)" + std::string(200000, '[') + std::string(200000, ']') + "}", "AT-7",
         "RT-held", kept},
        {"text after the value", R"({"access_token":"AT-x"} {})", "", "", 0},
        {"text after a NUL byte", "{\"access_token\":\"AT-x\"}\0{"s, "", "", 0},
        {"comment", R"({"access_token":"AT-x"/* c */})", "", "", 0},
        {"byte that is no UTF-8", "{\"access_token\":\"AT-\xFF\"}", "", "", 0},
        {"lone low surrogate", R"({"access_token":"AT-x","note":"\udc00"})", "", "", 0},
        {"lone high surrogate", R"({"access_token":"AT-x","note":"\ud800"})", "", "", 0},
        {"not an object", R"(["AT-x"])", "", "", 0},
        {"access token not text", R"({"access_token":7,"refresh_token":"RT-x"})", "", "", 0},
    };
    // One client for all cases; each case resets the tokens and both expiries to known values a
    // day ahead, so any change the reply makes is visible.
    auto client = NewClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->accessToken = "AT-held";
        client->refreshToken = "RT-held";
        const wxDateTime heldExpiry = wxDateTime::UNow() + wxDateSpan::Day();
        client->accessTokenExpiry = heldExpiry;
        client->refreshTokenExpiry = heldExpiry;
        std::string reply = c.body;
        LogCapture log;
        const wxDateTime before = wxDateTime::UNow();
        // The parser is given a copy, and the check after it shows the copy ends up empty whether
        // or not the reply was taken.
        const bool taken = client->parseTokenResponse(reply);
        const wxDateTime after = wxDateTime::UNow();
        EXPECT_TRUE(reply.empty());
        // A case is meant to be taken exactly when its expected access token is non-empty.
        EXPECT_EQ(taken, *c.access != '\0');
        if (!taken) {
            // log.All() must hold exactly this one message, so nothing from the reply text is
            // reported.
            EXPECT_EQ(log.All(), std::vector<wxString>({"TokenResponse: Invalid JSON format."}));
            EXPECT_EQ(client->accessToken, "AT-held");
            EXPECT_EQ(client->refreshToken, "RT-held");
            continue;
        }
        EXPECT_TRUE(log.All().empty());
        EXPECT_EQ(client->accessToken, c.access);
        EXPECT_EQ(client->refreshToken, c.refresh);
        // With no expires_in, or one that is no integer such as 60.0, the access expiry keeps its
        // held value.
        if (c.accessLife == kept) {
            EXPECT_EQ(client->accessTokenExpiry, heldExpiry);
        } else {
            // Seconds are turned into milliseconds in 64 bits; for the capped case that is
            // 3,162,240,000,000 ms, and for -30 the expiry lies 30 s before the call.
            const wxTimeSpan life = wxTimeSpan::Milliseconds(wxLongLong(c.accessLife) * 1000);
            EXPECT_TRUE(Near(client->accessTokenExpiry, before + life, after + life));
        }
        // No case carries a refresh lifetime, so the refresh expiry must stay unchanged in every
        // taken case.
        EXPECT_EQ(client->refreshTokenExpiry, heldExpiry);
    }
}

namespace {

// A reply whose terminating NUL is the last readable byte, a page that cannot be read
// right after it: a read past the NUL stops the test in any build. The sanitizer build
// alone would not: its compiler drops the checks of the parser's in-place reads.
class GuardedReply {
public:
    // Maps two pages and makes the second unreadable; with a 4096-byte page and a 50-byte reply,
    // text starts at base + 4045, the bytes fill offsets 4045 to 4094 and the NUL sits at 4095.
    explicit GuardedReply(const std::string& bytes) : page(static_cast<size_t>(sysconf(_SC_PAGESIZE))) {
        void* mapped = mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        // Aborts when the mapping fails, when mprotect returns non-zero, or when the reply has no
        // room for its NUL in the first page (size of page or more).
        if (mapped == MAP_FAILED || bytes.size() >= page || mprotect(static_cast<char*>(mapped) + page, page, PROT_NONE))
            std::abort();
        base = static_cast<char*>(mapped);
        text = base + page - bytes.size() - 1;
        std::memcpy(text, bytes.data(), bytes.size());
        text[bytes.size()] = '\0';
        size = bytes.size();
    }
    // Unmaps both pages, the readable one and the guard.
    ~GuardedReply() { munmap(base, 2 * page); }
    // Copying is deleted, since two copies would unmap the same pages twice.
    GuardedReply(const GuardedReply&) = delete;
    GuardedReply& operator=(const GuardedReply&) = delete;

    const size_t page;
    char* base = nullptr;
    char* text = nullptr;
    size_t size = 0;
};

}  // namespace

// A reply cut inside a multi-byte sequence (the lead byte announces bytes that are not
// there) is refused without a read past it; whole sequences at the very end are read.
TEST_F(OAuth, ATokenReplyIsReadWithinItsBuffer) {
    using namespace std::string_literals;
    // The head leaves the refresh_token string open after "x", so every appended byte falls inside
    // that string.
    const std::string head = R"({"access_token":"AT-1","refresh_token":"x)";
    struct Case {
        const char* name;
        std::string body;
        bool taken;
    } const cases[] = {
        {"two-byte lead at the end", head + "\xC3", false},
        {"three-byte lead at the end", head + "\xE2", false},
        {"three-byte sequence cut after one", head + "\xE2\x82", false},
        {"four-byte lead at the end", head + "\xF1", false},
        {"four-byte sequence cut after two", head + "\xF0\x9F\x98", false},
        {"lead byte in a member name", R"({"access_token":"AT-1","n)" "\xF4", false},
        {"lead byte alone as the reply", "\xF1", false},
        {"lead byte after a byte-order mark", "\xEF\xBB\xBF{\"access_token\":\"\xE2", false},
        {"the shortest cut reply", "{\"access_token\":\"\xF1", false},
        {"after an escape, which moves the write behind the read",
         R"({"access_token":"AT-1","n":"\n)" "\xF1", false},
        {"whole sequences up to the end", head + "\xC3\xA9\xF0\x9F\x98\x80\"}", true},
    };
    auto client = NewClient();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        client->accessToken = "AT-held";
        client->refreshToken = "RT-held";
        GuardedReply reply(c.body);
        LogCapture log;
        // The overload reads the guarded buffer in place, with size not counting the NUL.
        EXPECT_EQ(client->parseTokenResponse(reply.text, reply.size), c.taken);
        EXPECT_EQ(client->accessToken, c.taken ? "AT-1" : "AT-held");
        // When taken, the refresh token is "x" followed by the two whole multi-byte sequences.
        EXPECT_EQ(client->refreshToken, c.taken ? "x\xC3\xA9\xF0\x9F\x98\x80" : "RT-held");
        // Taken or not, every byte of the reply is overwritten with a space, so no token text
        // stays in the buffer.
        EXPECT_EQ(std::string(reply.text, reply.size), std::string(reply.size, ' '));
        if (!c.taken) EXPECT_EQ(log.All(), std::vector<wxString>({"TokenResponse: Invalid JSON format."}));
    }
}

TEST_F(OAuth, RefreshRotatesTheRefreshTokenUnlessTheServiceKeepsIt) {
    auto client = Authorised();
    const std::string firstRefresh = client->refreshToken;
    const std::string firstAccess = client->accessToken;
    server.ClearRequests();
    // A successful refresh returns 0 and replaces both tokens.
    EXPECT_EQ(client->refreshAccessToken(), 0);
    EXPECT_NE(client->refreshToken, firstRefresh);
    EXPECT_NE(client->accessToken, firstAccess);
    // With rotation on, the server stops honouring the refresh token that was just spent.
    EXPECT_FALSE(server.RefreshTokenValid(firstRefresh));
    EXPECT_TRUE(server.AccessTokenValid(client->accessToken));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic");
    const auto form = requests[0].Form();
    // Two form fields only; the client credentials again travel in the Basic header.
    EXPECT_EQ(form.size(), 2u);
    EXPECT_EQ(form.find("grant_type")->second, "refresh_token");
    EXPECT_EQ(form.find("refresh_token")->second, firstRefresh);
    EXPECT_NE(LogText().find("Refresh Tokens."), std::string::npos);

    // From here the server returns the same refresh token, and the client must still hold it
    // afterwards.
    server.SetRotateRefresh(false);
    const std::string kept = client->refreshToken;
    EXPECT_EQ(client->refreshAccessToken(), 0);
    EXPECT_EQ(client->refreshToken, kept);

    // Neither the rotated access token nor the refresh token may be written to any user file.
    const std::string files = UserFiles();
    EXPECT_EQ(files.find(client->accessToken), std::string::npos);
    EXPECT_EQ(files.find(kept), std::string::npos);
}

TEST_F(OAuth, AReplyWithoutRefreshTokenOrLifetimesKeepsWhatIsHeld) {
    auto client = Authorised();
    const std::string refresh = client->refreshToken;
    const wxDateTime refreshExpiry = client->refreshTokenExpiry;
    const wxDateTime accessExpiry = client->accessTokenExpiry;
    // The reply carries only an access token, with no refresh token and no lifetimes.
    server.AddFault(Fault::Reply(Endpoint::Token, 200, "{\"access_token\":\"AT-only\"}"));
    EXPECT_EQ(client->refreshAccessToken(), 0);
    EXPECT_EQ(client->accessToken, "AT-only");
    EXPECT_EQ(client->refreshToken, refresh);
    EXPECT_EQ(client->refreshTokenExpiry, refreshExpiry);
    // Even the access expiry is unchanged, because the reply has no expires_in.
    EXPECT_EQ(client->accessTokenExpiry, accessExpiry);
}

TEST_F(OAuth, AnExpiredRefreshTokenSendsNothing) {
    // Only the refresh token's expiry is given, and it is already past.
    QBOAuth2 client(ClientId, ClientSecret, "RT-old", "AT-old", wxDateTime::UNow() - wxTimeSpan::Seconds(1));
    server.ClearRequests();
    LogCapture log;
    // An expired refresh token is refused on the spot, and getRequest, which would have to refresh
    // first, is refused the same way.
    EXPECT_EQ(client.refreshAccessToken(), QBOAuth2::ResultRefused);
    EXPECT_EQ(client.getRequest("test/echo", "application/json"), QBOAuth2::ResultRefused);
    // No request reaches the server, nothing is reported and the log has no refresh entry.
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_TRUE(log.All().empty());
    EXPECT_EQ(LogText().find("Refresh Tokens."), std::string::npos);
    EXPECT_EQ(client.refreshToken, "RT-old");
}

TEST_F(OAuth, ARefusedRefreshForgetsTheTokensQuietly) {
    // The server does not know this refresh token, although its expiry is 30 days ahead.
    QBOAuth2 client(ClientId, ClientSecret, "RT-unknown", "AT-old", wxDateTime::UNow() + wxTimeSpan::Days(30));
    LogCapture log;
    const wxDateTime before = wxDateTime::UNow();
    EXPECT_EQ(client.refreshAccessToken(), QBOAuth2::ResultRefused);
    // The refusal is written to the log file only, with no error shown to the user.
    EXPECT_TRUE(log.Errors().empty());  // the log file only
    EXPECT_TRUE(client.refreshToken.empty());
    EXPECT_TRUE(client.accessToken.empty());
    // After the refusal the refresh expiry is pushed more than 360 days into the past, on top of
    // both tokens being emptied.
    EXPECT_TRUE(client.refreshTokenExpiry < before - wxDateSpan::Days(360));
    const std::string logged = LogText();
    // In the log the message appears as a quoted string with its newline escaped as \n.
    EXPECT_NE(logged.find("\"Refresh Tokens Error.\\nHTTP Response: 400\""), std::string::npos);
    EXPECT_NE(logged.find("*> POST /oauth2/v1/tokens/bearer"), std::string::npos);
    EXPECT_EQ(logged.find("RT-unknown"), std::string::npos);
    // With the tokens gone, a second refresh finds nothing to send and returns ResultMissing.
    EXPECT_EQ(client.refreshAccessToken(), QBOAuth2::ResultMissing);
}

// Only a refusal of the grant forgets the tokens; a service that is down, busy or
// unreachable keeps them for the next attempt.
TEST_F(OAuth, ARefreshThatIsNotRefusedKeepsEverything) {
    auto client = Authorised();
    const std::string refresh = client->refreshToken;
    const std::string access = client->accessToken;
    const wxDateTime refreshExpiry = client->refreshTokenExpiry;
    const wxDateTime accessExpiry = client->accessTokenExpiry;

    struct Case {
        const char* name;
        Fault fault;
        int result;
    } const cases[] = {
        {"server error", Fault::Reply(Endpoint::Token, 500, "{}"), QBOAuth2::ResultTryLater},
        {"unavailable, HTML page", Fault::Reply(Endpoint::Token, 503, "<html>down</html>", "text/html"),
         QBOAuth2::ResultTryLater},
        {"throttled", Fault::Reply(Endpoint::Token, 429, "{\"error\":\"invalid_grant\"}"), QBOAuth2::ResultTryLater},
        {"bad request of another kind", Fault::Reply(Endpoint::Token, 400, "{\"error\":\"invalid_request\"}"),
         QBOAuth2::ResultTryLater},
        // Only a reply that is JSON and nothing else refuses.
        {"refusal with text after it", Fault::Reply(Endpoint::Token, 400, "{\"error\":\"invalid_grant\"} x"),
         QBOAuth2::ResultTryLater},
        {"refusal after a NUL byte",
         Fault::Reply(Endpoint::Token, 400, std::string("{\"error\":\"invalid_grant\"}\0", 26)),
         QBOAuth2::ResultTryLater},
        {"dropped connection", Fault::Drop(Endpoint::Token), CURLE_PARTIAL_FILE},
    };
    // The same client runs all cases, and each case must leave both tokens and both expiries
    // exactly as they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.AddFault(c.fault);
        LogCapture log;
        EXPECT_EQ(client->refreshAccessToken(), c.result);
        EXPECT_TRUE(log.Errors().empty());
        EXPECT_EQ(client->refreshToken, refresh);
        EXPECT_EQ(client->accessToken, access);
        EXPECT_EQ(client->refreshTokenExpiry, refreshExpiry);
        EXPECT_EQ(client->accessTokenExpiry, accessExpiry);
    }
    // The log file still records the 503 case, although no error was shown to the user.
    EXPECT_NE(LogText().find("Refresh Tokens Error.\\nHTTP Response: 503"), std::string::npos);
    // No case spent the refresh token, so the server still honours it.
    EXPECT_TRUE(server.RefreshTokenValid(refresh));
    server.Stop();
    // Once the server has stopped, curl's own code comes back and the tokens are kept.
    EXPECT_EQ(client->refreshAccessToken(), CURLE_COULDNT_CONNECT);
    EXPECT_EQ(client->refreshToken, refresh);
}

TEST_F(OAuth, ARefusalForgetsTheTokens) {
    for (const auto& fault : {Fault::Reply(Endpoint::Token, 400, "{\"error\":\"invalid_grant\"}"),
                              // A repeated member counts with its last value.
                              Fault::Reply(Endpoint::Token, 400,
                                           "{\"error\":\"invalid_request\",\"error\":\"invalid_grant\"}"),
                              Fault::Reply(Endpoint::Token, 401, "{\"error\":\"invalid_client\"}")}) {
        // The trace label is the HTTP status of the injected reply.
        SCOPED_TRACE(fault.status);
        // Each refusal gets a freshly authorised client, since the previous one has just lost its
        // tokens.
        auto client = Authorised();
        server.AddFault(fault);
        EXPECT_EQ(client->refreshAccessToken(), QBOAuth2::ResultRefused);
        EXPECT_TRUE(client->refreshToken.empty());
        EXPECT_TRUE(client->accessToken.empty());
    }
}

TEST_F(OAuth, RevocationEndsTheGrant) {
    auto client = Authorised();
    const std::string refresh = client->refreshToken;
    const std::string access = client->accessToken;

    // A 400 with invalid_request on revocation is not treated as success.
    server.AddFault(Fault::Reply(Endpoint::Revoke, 400, "{\"error\":\"invalid_request\"}"));
    {
        LogCapture log;
        // The failed revocation is shown as an error and gives ResultTryLater; the tokens are
        // kept.
        EXPECT_EQ(client->revokeTokens(), QBOAuth2::ResultTryLater);
        EXPECT_EQ(log.Errors(), std::vector<wxString>({"Revoke Tokens Error.\nHTTP Response: 400"}));
        EXPECT_EQ(client->refreshToken, refresh);
    }

    server.ClearRequests();
    // A successful revocation empties both tokens, and the server then honours neither the refresh
    // token nor the access token.
    EXPECT_EQ(client->revokeTokens(), 0);
    EXPECT_TRUE(client->refreshToken.empty());
    EXPECT_TRUE(client->accessToken.empty());
    EXPECT_FALSE(server.RefreshTokenValid(refresh));
    EXPECT_FALSE(server.AccessTokenValid(access));
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].endpoint, Endpoint::Revoke);
    EXPECT_EQ(requests[0].Header("Authorization"), "Basic");
    const auto form = requests[0].Form();
    // Revocation sends one field, the refresh token.
    EXPECT_EQ(form.size(), 1u);
    EXPECT_EQ(form.find("token")->second, refresh);
    // With nothing left to revoke the call returns ResultMissing.
    EXPECT_EQ(client->revokeTokens(), QBOAuth2::ResultMissing);
}

TEST_F(OAuth, BearerRequestsRefreshAnExpiredAccessTokenFirst) {
    auto client = Authorised();
    // One millisecond in the past is enough to make the next request refresh first.
    client->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Milliseconds(1);
    const std::string oldAccess = client->accessToken;
    server.ClearRequests();

    EXPECT_EQ(client->getRequest("test/echo", "application/json"), 0);
    EXPECT_EQ(client->lastHttpStatus, 200);
    EXPECT_NE(client->accessToken, oldAccess);
    // The response body is saved to responseFile, here the echo's JSON.
    EXPECT_EQ(ReadBytes(client->responseFile).rfind("{\"ok\":true", 0), 0u);

    client->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Milliseconds(1);
    // The body is UTF-8 and must arrive byte for byte, as the check on the fourth request shows.
    EXPECT_EQ(client->postJSON("test/echo", wxString::FromUTF8("{\"Name\":\"Caf\xC3\xA9\"}")), 0);
    EXPECT_EQ(client->lastHttpStatus, 200);

    // The access token is valid again, so these two calls need no refresh.
    EXPECT_EQ(client->getRequest("test/echo", ""), 0);
    EXPECT_EQ(client->postJSON("test/echo", "{}"), 0);

    const auto requests = server.Requests();
    // Six requests in order: a refresh, the GET, a refresh, the POST, the GET without Accept, and
    // the POST.
    ASSERT_EQ(requests.size(), 6u);
    EXPECT_EQ(requests[0].endpoint, Endpoint::Token);
    EXPECT_EQ(requests[1].method, "GET");
    EXPECT_EQ(requests[1].path, "/v3/company/test/echo");
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer");
    // Exactly one Accept header, so the client does not add a second one beside curl's.
    EXPECT_EQ(requests[1].HeaderCount("Accept"), 1u);
    EXPECT_EQ(requests[1].Header("Accept"), "application/json");
    EXPECT_EQ(requests[2].endpoint, Endpoint::Token);
    EXPECT_EQ(requests[3].method, "POST");
    EXPECT_EQ(requests[3].Header("Content-Type"), "application/json");
    EXPECT_EQ(requests[3].Header("Accept"), "application/json");
    EXPECT_EQ(requests[3].body, "{\"Name\":\"Caf\xC3\xA9\"}");
    EXPECT_EQ(requests[4].Header("Accept"), "*/*");  // none of ours
    EXPECT_EQ(requests[5].Header("Authorization"), "Bearer");
}

TEST_F(OAuth, RequestsWithoutTokensOrWithAFailedRefreshSendNothing) {
    auto fresh = NewClient();
    server.ClearRequests();
    // With no tokens every call returns ResultMissing, lastHttpStatus stays 0 and nothing is sent.
    EXPECT_EQ(fresh->getRequest("test/echo", "application/json"), QBOAuth2::ResultMissing);
    EXPECT_EQ(fresh->postJSON("test/echo", "{}"), QBOAuth2::ResultMissing);
    EXPECT_EQ(fresh->lastHttpStatus, 0);
    EXPECT_EQ(fresh->refreshAccessToken(), QBOAuth2::ResultMissing);
    EXPECT_EQ(fresh->revokeTokens(), QBOAuth2::ResultMissing);
    EXPECT_TRUE(server.Requests().empty());

    auto client = Authorised();
    // Both expiries are in the past, so a refresh is needed and impossible.
    client->accessTokenExpiry = wxDateTime::UNow() - wxTimeSpan::Seconds(1);
    client->refreshTokenExpiry = client->accessTokenExpiry;
    ComLog().RestartLog();
    server.ClearRequests();
    EXPECT_EQ(client->postJSON("test/echo", "{}"), QBOAuth2::ResultRefused);
    EXPECT_EQ(client->lastHttpStatus, 0);
    EXPECT_TRUE(server.Requests().empty());
    // The refused refresh behind postJSON still appends the log-file report.
    EXPECT_NE(LogText().find("Log From File"), std::string::npos);
}

TEST_F(OAuth, TransferFailuresOfRequestsAndTheClientsOwnFailure) {
    auto client = Authorised();
    ComLog().RestartLog();
    // The injected reply drops the connection of the next request to the echo endpoint.
    server.AddFault(Fault::Drop(Endpoint::Other));
    EXPECT_EQ(client->getRequest("test/echo", "application/json"), CURLE_PARTIAL_FILE);
    EXPECT_NE(LogText().find("Log From File"), std::string::npos);

    ComLog().RestartLog();
    server.AddFault(Fault::Drop(Endpoint::Other));
    EXPECT_EQ(client->postJSON("test/echo", "{}"), CURLE_PARTIAL_FILE);
    // For postJSON the transfer failure is left for the caller to report, so no log-file report is
    // appended.
    EXPECT_EQ(LogText().find("Log From File"), std::string::npos);  // the caller reports it

    // A response file that cannot be written is this machine's fault, not a refusal.
    wxRemoveFile(client->responseFile);
    // A folder in place of the response file means curl cannot write the reply.
    ASSERT_TRUE(wxFileName::Mkdir(client->responseFile));
    // Both calls report ResultLocalFailure rather than a refusal.
    EXPECT_EQ(client->getRequest("test/echo", "application/json"), QBOAuth2::ResultLocalFailure);
    EXPECT_EQ(client->postJSON("test/echo", "{}"), QBOAuth2::ResultLocalFailure);
    wxFileName::Rmdir(client->responseFile);
    // A local failure keeps the tokens.
    EXPECT_FALSE(client->accessToken.empty());
}

// Owner-only also when the files were left behind with another mode.
TEST_F(OAuth, ResponseAndTraceFilesAreOwnerOnly) {
    auto client = Authorised();
    for (const wxString& path : {client->responseFile, client->curlLogFile}) {
        // Leaves behind files readable by group and others before any request runs.
        WriteBytes(path, "old");
        ASSERT_EQ(::chmod(path.utf8_str(), 0644), 0);
    }
    EXPECT_EQ(client->getRequest("test/echo", "application/json"), 0);
    for (const wxString& path : {client->responseFile, client->curlLogFile}) {
        SCOPED_TRACE(path);
        struct stat st {};
        ASSERT_EQ(::stat(path.utf8_str(), &st), 0);
        // After one request both files are exactly 0600, so an existing file's mode is reset and
        // not only a new file's.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
    struct stat folder {};
    ASSERT_EQ(::stat(client->userDataDir.utf8_str(), &folder), 0);
    // The user data folder itself grants nothing to group or others.
    EXPECT_EQ(folder.st_mode & 0077, 0u);
}
