// The stand-in must refuse what the real service refuses, or client faults would pass
// unseen. Driven with a plain HTTP client.
#include "tools/standin/CompanyApi.h"
#include "tools/standin/Json.h"
#include "tools/standin/Standin.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

using standin::Endpoint;
using standin::Fault;

namespace {

// A value of a reply read without fear: a missing member or element, or a lookup in a
// value of another kind, reads as missing.
class JsonView {
public:
    // Holds a borrowed pointer into a parsed tree, with null meaning "missing". Every accessor
    // tests the pointer first, so a chain such as `reply["Fault"]["Error"][0]["code"]` on a reply
    // without those members ends in an empty string rather than a null dereference. The view must
    // not outlive the document it points into.
    explicit JsonView(const rapidjson::Value* value) : value_(value) {}
    // A missing view yields another missing view without calling `JsonMember` at all. Only a
    // present value is handed to `JsonMember` for the lookup.
    JsonView operator[](const char* key) const { return JsonView(value_ ? standin::JsonMember(*value_, key) : nullptr); }
    JsonView operator[](int index) const {
        // Both bounds are checked before the index is cast to the unsigned size type. A negative
        // index, as `Last()` passes for an empty array, would otherwise wrap to a huge value. Any
        // non-array, or an index at or past `Size()`, also reads as missing.
        return JsonView(value_ && value_->IsArray() && index >= 0 && static_cast<rapidjson::SizeType>(index) < value_->Size()
                            ? &(*value_)[static_cast<rapidjson::SizeType>(index)]
                            : nullptr);
    }
    // True for any present value, JSON null included. `IsNull` is what tells null apart from
    // absent.
    bool Exists() const { return value_ != nullptr; }
    // False for a missing value, so a check that a member is present and null cannot pass on a
    // reply that lacks the member.
    bool IsNull() const { return value_ && value_->IsNull(); }
    // The compact text, members in their order; "" when missing.
    std::string Text() const { return value_ ? standin::JsonCompact(*value_) : std::string(); }
    // A string's text; "" for any other value.
    std::string Str() const { return value_ ? std::string(standin::JsonStringView(*value_)) : std::string(); }
    // A missing or non-numeric value reads as -1e300, far from any amount the tests expect. If it
    // read as 0, a check such as `EXPECT_NEAR(tax, 0, 1e-9)` for an out-of-scope invoice would
    // pass even though the reply had no tax at all.
    double Number() const { return value_ && value_->IsNumber() ? value_->GetDouble() : -1e300; }
    // Elements of an array, members of an object.
    size_t Size() const {
        // An array counts its elements and an object its members. A string, number, bool, null or
        // missing value counts 0, so a loop bounded by `Size()` runs no times on them.
        if (value_ && value_->IsArray()) return value_->Size();
        // Member count for objects: `QueryResponse` with one entity array reports 1, while an
        // empty `QueryResponse` reports 0.
        return value_ && value_->IsObject() ? value_->MemberCount() : 0;
    }
    // `Size() - 1` is -1 for an empty or missing array. The index operator turns that into a
    // missing view, so `Last().Text()` is "" instead of reading out of bounds.
    JsonView Last() const { return (*this)[static_cast<int>(Size()) - 1]; }

protected:
    // Protected so that `Json` can point it at its own document, once that document has parsed.
    const rapidjson::Value* value_;
};

// A reply's body parsed; text that is no JSON reads as missing.
class Json : public JsonView {
public:
    // The base starts as missing, and the pointer is set to `document_` only when parsing
    // succeeds. Text that is not JSON, or an empty body, therefore reads as missing everywhere.
    explicit Json(const std::string& text) : JsonView(nullptr) {
        if (standin::ParseJson(text, document_)) value_ = &document_;
    }
    // Copying is deleted because `value_` points into this object's own `document_`. A copy would
    // keep pointing into the source and dangle once the source is destroyed. Functions such as
    // `Grant` can still return a `Json` because they return a prvalue, which the language
    // constructs in place.
    Json(const Json&) = delete;
    Json& operator=(const Json&) = delete;

private:
    // Owns the parsed tree that `value_` and every view taken from this object borrow. `Str` and
    // `Text` copy into a `std::string`, so results taken from a temporary `Json` stay valid after
    // it dies.
    rapidjson::Document document_;
};

// A number as JSON writes it.
std::string Num(double x) { return standin::JsonCompact(rapidjson::Value(x)); }

// Builds an HTTP Basic authorization value by base64-encoding "id:secret", three bytes to four
// characters. For "standin-client:standin-secret", 29 bytes make 10 groups and 40 characters. The
// last group holds two bytes, so it ends in one '='.
std::string Basic(const std::string& id, const std::string& secret) {
    // The standard base64 alphabet: index 0 is 'A', 62 is '+', 63 is '/'.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    const std::string in = id + ":" + secret;
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        // Casting through `unsigned char` keeps bytes above 0x7F from sign-extending into the
        // upper bits of the chunk. The first byte lands in bits 16 to 23.
        unsigned chunk = static_cast<unsigned char>(in[i]) << 16;
        // Absent second and third bytes leave their bits zero. Such a group still yields two real
        // characters from the first byte's bits.
        if (i + 1 < in.size()) chunk |= static_cast<unsigned char>(in[i + 1]) << 8;
        if (i + 2 < in.size()) chunk |= static_cast<unsigned char>(in[i + 2]);
        out += alphabet[(chunk >> 18) & 63];
        out += alphabet[(chunk >> 12) & 63];
        // A group that ran out of input emits '=' in place of the characters it has no byte for.
        // "a" (0x61) gives chunk 0x610000, indexes 24 and 16, so "YQ==".
        out += i + 1 < in.size() ? alphabet[(chunk >> 6) & 63] : '=';
        out += i + 2 < in.size() ? alphabet[chunk & 63] : '=';
    }
    return "Basic " + out;
}

// One key shared by the fixture's server options and the `knob` header. The knobs test sends a
// value one letter short of it, to show that only an exact match opens the `/_standin` endpoints.
constexpr const char* KnobKey = "knob-key-of-the-tests";

// Options whose `knobKey` lets the fixture reach the `/_standin` endpoints. A server built from
// default `Options`, as `keyless` is, refuses every knob request whatever key is sent.
standin::Options WithKnobKey() {
    standin::Options options;
    options.knobKey = KnobKey;
    return options;
}

// Gives each test a fresh server and a client bound to it. Members are declared server first, so
// the client is destroyed before the server it talks to.
class Standin : public ::testing::Test {
protected:
    // The server is built in the constructor's initializer, with the knob key, so it exists before
    // `SetUp` starts it.
    Standin() : server(WithKnobKey()) {}

    void SetUp() override {
        // `ASSERT` in `SetUp` ends the test if the server cannot start. The client is made only
        // afterwards, from the port the started server reports.
        ASSERT_TRUE(server.Start());
        http = std::make_unique<httplib::Client>("127.0.0.1", server.Port());
    }

    // An empty `authorization` means the fixture's own valid client credentials. A case that needs
    // the client authentication to be wrong must therefore send some other header, as "no client
    // authentication" sends "Bearer x".
    httplib::Result Token(const std::string& form, const std::string& authorization = "") {
        httplib::Headers headers{
            {"Authorization", authorization.empty() ? Basic("standin-client", "standin-secret") : authorization}};
        // The token endpoint reads a form body, so the form text is sent as
        // `application/x-www-form-urlencoded`, exactly as built.
        return http->Post("/oauth2/v1/tokens/bearer", headers, form, "application/x-www-form-urlencoded");
    }

    // The code goes into the form as given, so a made-up code such as "nope" reaches the server
    // unchanged. The redirect URI is percent-encoded because it holds ':' and '/'.
    std::string CodeForm(const std::string& code) {
        return "grant_type=authorization_code&code=" + code +
               "&redirect_uri=" + standin::UrlEncodeComponent(server.RedirectUri());
    }

    // A fresh grant: its tokens.
    Json Grant() {
        // The code is issued in-process for the server's own redirect URI, so no sign-in page is
        // visited. Only the exchange goes over HTTP and appears in the request record, which is
        // why a `Grant` adds exactly one recorded request.
        auto reply = Token(CodeForm(server.IssueCode(server.RedirectUri())));
        EXPECT_EQ(reply->status, 200);
        return Json(reply ? reply->body : std::string());
    }

    // The "error" member of the reply's JSON body, or "" when the body is not JSON or lacks the
    // member.
    static std::string Error(const httplib::Result& reply) { return Json(reply->body)["error"].Str(); }

    // Shared by all tests of the fixture, and by `StandinCompany`, for in-process checks and
    // switches: clock, faults, company records, counters.
    standin::Server server;
    std::unique_ptr<httplib::Client> http;
    // Sent with every `/_standin` request that is meant to succeed.
    const httplib::Headers knob{{"X-Standin-Key", KnobKey}};
};

}  // namespace

// `expires_in` and `x_refresh_token_expires_in` are compared as text, so the check also requires
// them to be written as integers rather than, say, "3600.0".
TEST_F(Standin, TokenRepliesCarryTheServicesMembers) {
    const auto tokens = Grant();
    EXPECT_EQ(tokens["token_type"].Str(), "bearer");
    EXPECT_EQ(tokens["expires_in"].Text(), "3600");
    EXPECT_EQ(tokens["x_refresh_token_expires_in"].Text(), "8726400");
    EXPECT_TRUE(server.AccessTokenValid(tokens["access_token"].Str()));
    EXPECT_TRUE(server.RefreshTokenValid(tokens["refresh_token"].Str()));
    // `AdvanceClock` moves only the server's clock; nothing sleeps. 3601 seconds is one past the
    // 3600 reported for the access token, and far inside the refresh token's lifetime.
    server.AdvanceClock(std::chrono::seconds(3601));
    EXPECT_FALSE(server.AccessTokenValid(tokens["access_token"].Str()));
    EXPECT_TRUE(server.RefreshTokenValid(tokens["refresh_token"].Str()));
}

TEST_F(Standin, TheTokenEndpointRefusesWhatTheServiceRefuses) {
    // Exchanged once right away, so in the table below it stands for a code already spent.
    const std::string used = server.IssueCode(server.RedirectUri());
    ASSERT_EQ(Token(CodeForm(used))->status, 200);
    // Issued before the clock moves on by 601 seconds, so by the time the cases run it is more
    // than ten minutes old.
    const std::string stale = server.IssueCode(server.RedirectUri());
    // Issued for an address other than `RedirectUri()`. `CodeForm` always sends the server's own
    // redirect URI, so exchanging this code presents a mismatched redirect.
    const std::string otherRedirect = server.IssueCode("http://127.0.0.1:1/elsewhere");
    // Refreshed once with rotation on, as it is unless `SetRotateRefresh(false)` is called. The
    // table then expects the old refresh token to be refused.
    const auto rotated = Grant();
    ASSERT_EQ(Token("grant_type=refresh_token&refresh_token=" + rotated["refresh_token"].Str())->status,
              200);
    // Revoked through its access token. The table expects the grant's refresh token to be refused
    // too, so revocation reaches every token of the grant.
    const auto revoked = Grant();
    ASSERT_EQ(http->Post("/oauth2/v1/tokens/revoke", {{"Authorization", Basic("standin-client", "standin-secret")}},
                         "token=" + revoked["access_token"].Str(), "application/x-www-form-urlencoded")
                  ->status,
              200);
    // Only `stale` is aged. `fresh` is issued after the advance, so it stays valid for every case.
    server.AdvanceClock(std::chrono::seconds(601));  // the stale code is now too old
    // Offered by many of the refusals below. The final exchange of it proves that no refusal,
    // including those that fail on client authentication, spends a code.
    const std::string fresh = server.IssueCode(server.RedirectUri());

    // An empty `authorization` means the valid client, as in `Token`. `status` and `error` are the
    // reply status and OAuth error string each refusal must produce.
    struct Case {
        const char* name;
        std::string form;
        std::string authorization;
        int status;
        const char* error;
    } cases[] = {
        {"no client authentication", CodeForm(fresh), "Bearer x", 401, "invalid_client"},
        {"wrong secret", CodeForm(fresh), Basic("standin-client", "nope"), 401, "invalid_client"},
        {"unknown client", CodeForm(fresh), Basic("someone", "standin-secret"), 401, "invalid_client"},
        {"unknown grant type", "grant_type=password&username=a", "", 400, "unsupported_grant_type"},
        {"no grant type", "code=" + fresh, "", 400, "unsupported_grant_type"},
        {"unknown code", CodeForm("nope"), "", 400, "invalid_grant"},
        {"used code", CodeForm(used), "", 400, "invalid_grant"},
        {"code older than ten minutes", CodeForm(stale), "", 400, "invalid_grant"},
        {"code issued for another redirect", CodeForm(otherRedirect), "", 400, "invalid_grant"},
        {"repeated field", CodeForm(fresh) + "&grant_type=refresh_token", "", 400, "invalid_request"},
        {"unknown refresh token", "grant_type=refresh_token&refresh_token=nope", "", 400, "invalid_grant"},
        {"rotated refresh token", "grant_type=refresh_token&refresh_token=" + rotated["refresh_token"].Str(),
         "", 400, "invalid_grant"},
        {"revoked grant", "grant_type=refresh_token&refresh_token=" + revoked["refresh_token"].Str(), "",
         400, "invalid_grant"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto reply = Token(c.form, c.authorization);
        // `ASSERT` stops this case before `status` is read from a missing reply, for instance when
        // the connection drops.
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        EXPECT_EQ(Error(reply), c.error);
    }
    // None of the refusals spent the fresh code.
    EXPECT_EQ(Token(CodeForm(fresh))->status, 200);
}

// With rotation off, a refresh returns the same refresh token next to a new access token, and the
// old refresh token stays valid.
TEST_F(Standin, RefreshRotationCanBeTurnedOffAndTheRefreshTokenExpires) {
    const auto tokens = Grant();
    const std::string refresh = tokens["refresh_token"].Str();
    server.SetRotateRefresh(false);
    const Json kept(Token("grant_type=refresh_token&refresh_token=" + refresh)->body);
    EXPECT_EQ(kept["refresh_token"].Str(), refresh);
    EXPECT_NE(kept["access_token"].Str(), tokens["access_token"].Str());
    EXPECT_TRUE(server.RefreshTokenValid(refresh));

    // The advance equals the refresh lifetime reported in the first token test, counted from the
    // grant with no earlier advance. The refusal that follows shows a refresh token is expired
    // once its full lifetime has passed, even after use.
    server.AdvanceClock(std::chrono::seconds(8726400));
    EXPECT_EQ(Error(Token("grant_type=refresh_token&refresh_token=" + refresh)), "invalid_grant");
}

// Sign-in is checked in two steps. A GET validates the request and shows an approval page; a form
// POST with `approve=1` answers 302 to the redirect URI with code, state and realm.
TEST_F(Standin, SignInChecksTheRequestAndRedirectsWithCodeStateAndCompany) {
    // `state=a%26b` decodes to "a&b". The page must echo it HTML-escaped as "a&amp;b", which the
    // checks on the page test.
    const auto address = [this](const std::string& clientId, const std::string& redirect, const std::string& scope) {
        return "/connect/oauth2?client_id=" + clientId + "&response_type=code&scope=" + scope +
               "&redirect_uri=" + standin::UrlEncodeComponent(redirect) + "&state=a%26b";
    };
    const std::string scope = "com.intuit.quickbooks.accounting";
    // An unknown client, an unregistered redirect and a scope other than the accounting one are
    // each refused with 400 before any page is shown.
    EXPECT_EQ(http->Get(address("intruder", server.RedirectUri(), scope))->status, 400);
    EXPECT_EQ(http->Get(address("standin-client", "http://evil.test/", scope))->status, 400);
    EXPECT_EQ(http->Get(address("standin-client", server.RedirectUri(), "openid"))->status, 400);

    const auto page = http->Get(address("standin-client", server.RedirectUri(), scope));
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find(">Approve</button>"), std::string::npos);
    EXPECT_NE(page->body.find("value=\"a&amp;b\""), std::string::npos);

    const std::string approve = "client_id=standin-client&response_type=code&scope=" + scope +
                                "&redirect_uri=" + standin::UrlEncodeComponent(server.RedirectUri()) +
                                "&state=s1&approve=1";
    const auto approved = http->Post("/connect/oauth2", approve, "application/x-www-form-urlencoded");
    // The approval reply must be a redirect, not a page, since the program reads the code from the
    // Location header's query.
    ASSERT_EQ(approved->status, 302);
    const std::string location = approved->get_header_value("Location");
    const std::string prefix = server.RedirectUri() + "?code=";
    // `rfind(prefix, 0) == 0` tests that the location starts with the redirect URI followed by
    // "?code=".
    ASSERT_EQ(location.rfind(prefix, 0), 0u) << location;
    EXPECT_NE(location.find("&state=s1&realmId=9130350000000001"), std::string::npos) << location;
    // Takes the text between "?code=" and the first '&', which presumes the redirect URI itself
    // holds no '&'. For ".../cb?code=K1&state=s1&realmId=…" this yields "K1".
    const std::string code = location.substr(prefix.size(), location.find('&') - prefix.size());
    // A code obtained through the sign-in pages exchanges like one issued in-process.
    EXPECT_EQ(Token(CodeForm(code))->status, 200);
}

TEST_F(Standin, TheRedirectPageShowsCompanyAndCodeEscaped) {
    // The query decodes to the code `C<script>` and the realm `123"&`. Both must appear
    // entity-escaped inside their `<code>` elements, and no raw `<script>` may appear anywhere on
    // the page.
    const auto page = http->Get("/authorised.html?code=C%3Cscript%3E&realmId=123%22%26&state=s");
    ASSERT_EQ(page->status, 200);
    EXPECT_NE(page->body.find("<code id=\"realmId\">123&quot;&amp;</code>"), std::string::npos);
    EXPECT_NE(page->body.find("<code id=\"code\">C&lt;script&gt;</code>"), std::string::npos);
    EXPECT_EQ(page->body.find("<script>"), std::string::npos);
}

TEST_F(Standin, ScriptedFaultsHitTheirKindForTheirCount) {
    // Three faults are queued in this order: versions, discovery, then an Any fault that serves
    // twice. A request spends the fault for its own endpoint before the Any fault added after it.
    server.AddFault(Fault::Reply(Endpoint::Versions, 503, "busy", "text/plain"));
    server.AddFault(Fault::Reply(Endpoint::Discovery, 404, "", "text/plain"));
    auto twice = Fault::Reply(Endpoint::Any, 500, "{}");
    twice.count = 2;
    server.AddFault(twice);

    // The discovery request takes its own 404, and the first versions request its 503. The next
    // versions and discovery requests each spend one use of the Any fault's 500. Only after both
    // are spent is the default versions list served.
    EXPECT_EQ(http->Get("/.well-known/openid_configuration/")->status, 404);
    EXPECT_EQ(http->Get("/soft/versions.txt")->status, 503);
    EXPECT_EQ(http->Get("/soft/versions.txt")->status, 500);  // the "any" fault, first hit
    EXPECT_EQ(http->Get("/.well-known/openid_configuration/")->status, 500);
    const auto served = http->Get("/soft/versions.txt");
    EXPECT_EQ(served->status, 200);
    EXPECT_EQ(served->body, "Marrowbill,1.0.0\r\n");

    // A drop closes the connection without a reply, which the client reports as a failed result.
    server.AddFault(Fault::Drop(Endpoint::Discovery));
    EXPECT_FALSE(http->Get("/.well-known/openid_configuration/"));
    EXPECT_EQ(http->Get("/.well-known/openid_configuration/")->status, 200);
    // Four discovery requests were made: two answered by faults, the dropped one and the last. The
    // dropped request still appears in the record.
    EXPECT_EQ(server.Requests(Endpoint::Discovery).size(), 4u);
}

// The record holds only HTTP traffic: the `Grant`'s token request and the versions request. The
// code issued in-process is not recorded.
TEST_F(Standin, TheRecordKeepsRequestsWithoutCredentials) {
    const auto tokens = Grant();
    http->Get("/soft/versions.txt?x=a%20b&y=1",
              {{"Authorization", "Bearer " + tokens["access_token"].Str()}, {"X-Probe", "p"}});
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].endpoint, Endpoint::Token);
    // Header lookup ignores case. Credential headers keep only their scheme, "Basic" or "Bearer",
    // never the secret after it.
    EXPECT_EQ(requests[0].Header("authorization"), "Basic");
    EXPECT_EQ(requests[1].endpoint, Endpoint::Versions);
    EXPECT_EQ(requests[1].path, "/soft/versions.txt");
    // The query is stored decoded, so "a%20b" reads back as "a b".
    EXPECT_EQ(requests[1].query, (standin::Fields{{"x", "a b"}, {"y", "1"}}));
    EXPECT_EQ(requests[1].Header("Authorization"), "Bearer");
    EXPECT_EQ(requests[1].Header("x-probe"), "p");
    // Checks every recorded header value of every request, so the access token is stored nowhere
    // in the record, whatever header carried it.
    for (const auto& request : requests)
        for (const auto& header : request.headers)
            EXPECT_EQ(header.second.find(tokens["access_token"].Str()), std::string::npos);
}

TEST_F(Standin, TheExecutablesKnobsAndRecordWorkOverHttpWithTheKey) {
    // One config sets the versions list, the access token lifetime and a fault that answers the
    // next token request with 429.
    const std::string config = R"({"versions":"Marrowbill,4.5\r\n","accessTtl":60,
        "faults":[{"match":"token","count":1,"action":"reply","status":429,"body":"slow down","contentType":"text/plain"}]})";
    EXPECT_EQ(http->Post("/_standin/config", knob, config, "application/json")->status, 200);
    // Each body is malformed in one way: an unknown match, an unknown action, a fault that is not
    // an object, faults not in an array, a lifetime given as a string or out of range, a release
    // that is not a bool, a top-level array, and cut-off JSON. The checks that follow show none of
    // them undid the accepted config.
    for (const char* refused : {R"({"faults":[{"match":"nothing"}]})", R"({"faults":[{"action":"shout"}]})",
                                R"({"faults":[1]})", R"({"faults":{"match":"token"}})", R"({"accessTtl":"60"})",
                                R"({"accessTtl":1e300})", R"({"release":1})", "[]", "{"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(http->Post("/_standin/config", knob, refused, "application/json")->status, 400);
    }
    EXPECT_EQ(http->Get("/soft/versions.txt")->body, "Marrowbill,4.5\r\n");
    // The 429 fault is spent on this exchange, whatever the code, so the `Grant` after it succeeds
    // with the 60-second lifetime.
    EXPECT_EQ(Token(CodeForm("x"))->status, 429);
    EXPECT_EQ(Grant()["expires_in"].Text(), "60");

    const Json record(http->Get("/_standin/requests", knob)->body);
    // Three entries: versions, the refused token request and the granted one. The knob requests
    // themselves are not recorded.
    ASSERT_EQ(record.Size(), 3u);
    EXPECT_EQ(record[0]["endpoint"].Str(), "versions");
    EXPECT_EQ(record[1]["endpoint"].Str(), "token");
    EXPECT_EQ(record[1]["headers"]["Authorization"].Str(), "Basic");

    // Reset empties the record and brings back the default versions list and token lifetime.
    EXPECT_EQ(http->Post("/_standin/reset", knob, "", "application/json")->status, 200);
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_EQ(http->Get("/soft/versions.txt")->body, "Marrowbill,1.0.0\r\n");
    EXPECT_EQ(Grant()["expires_in"].Text(), "3600");
}

TEST_F(Standin, KnobsRefuseEveryRequestWithoutTheKey) {
    // The record now holds a token request, so a refusal that leaked the record would contain
    // "code". Each refused body is searched for that word.
    Grant();  // the record now holds a code and a Basic request
    // Built from default `Options`, so no key is configured and every key is refused, an empty one
    // included.
    standin::Server keyless;  // started without a key: its knobs are off
    ASSERT_TRUE(keyless.Start());
    httplib::Client other("127.0.0.1", keyless.Port());
    struct Case {
        const char* name;
        httplib::Client* client;
        httplib::Headers headers;
    } cases[] = {
        {"no key", http.get(), {}},
        {"wrong key", http.get(), {{"X-Standin-Key", "knob-key-of-the-test"}}},
        {"key twice", http.get(), {{"X-Standin-Key", KnobKey}, {"X-Standin-Key", "x"}}},
        {"no key configured", &other, {{"X-Standin-Key", ""}}},
        {"no key configured, any key", &other, {{"X-Standin-Key", KnobKey}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both read endpoints are tried for each case, then reset and config. All four must answer
        // 403.
        for (const char* path : {"/_standin/requests", "/_standin/counters"}) {
            const auto reply = c.client->Get(path, c.headers);
            ASSERT_TRUE(reply);
            EXPECT_EQ(reply->status, 403);
            EXPECT_EQ(reply->body.find("code"), std::string::npos);
        }
        EXPECT_EQ(c.client->Post("/_standin/reset", c.headers, "", "application/json")->status, 403);
        EXPECT_EQ(c.client->Post("/_standin/config", c.headers, "{\"accessTtl\":1}", "application/json")->status, 403);
    }
    // Still the single token request from `Grant`: the refused reset did not clear it, and the
    // refused requests were not added to it.
    EXPECT_EQ(server.Requests().size(), 1u) << "the refused knob requests neither reset nor recorded";
    // The refused config's `accessTtl` of 1 did not take effect.
    EXPECT_EQ(Grant()["expires_in"].Text(), "3600");
}

TEST_F(Standin, RevocationNeedsTheClientAndEndsEveryTokenOfTheGrant) {
    const auto tokens = Grant();
    const std::string form = "token=" + tokens["refresh_token"].Str();
    // Without client authentication the revocation is refused with 401, and the tokens stay valid.
    EXPECT_EQ(http->Post("/oauth2/v1/tokens/revoke", form, "application/x-www-form-urlencoded")->status, 401);
    EXPECT_TRUE(server.AccessTokenValid(tokens["access_token"].Str()));
    const auto reply = http->Post("/oauth2/v1/tokens/revoke", {{"Authorization", Basic("standin-client", "standin-secret")}},
                                  form, "application/x-www-form-urlencoded");
    EXPECT_EQ(reply->status, 200);
    // A successful revocation answers 200 with an empty body. Revoking the refresh token also ends
    // the grant's access token.
    EXPECT_TRUE(reply->body.empty());
    EXPECT_FALSE(server.AccessTokenValid(tokens["access_token"].Str()));
    EXPECT_FALSE(server.RefreshTokenValid(tokens["refresh_token"].Str()));
}

namespace {

// The company API, with a bearer token of a fresh grant.
class StandinCompany : public Standin {
protected:
    // The base `SetUp` must run first, so that the server is started and `http` exists before
    // `Grant` uses them.
    void SetUp() override {
        Standin::SetUp();
        token = Grant()["access_token"].Str();
        // The Accept header asks for JSON replies. Requests sent without it are answered in XML,
        // as the token and fault tests show.
        bearer = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    }
    // The company API lives under the realm from the server's options, so a test that needs
    // another realm builds its path by hand.
    std::string Path(const std::string& tail) const { return "/v3/company/" + server.GetOptions().realm + tail; }

    Json Query(const std::string& text, int expectStatus = 200) {
        // The query text is percent-encoded into the query string, since it holds spaces and '*'.
        const auto reply = http->Get(Path("/query?query=" + standin::UrlEncodeComponent(text)), bearer);
        // A wrong status is reported with the body, but the parsed reply is still returned for
        // further checks.
        EXPECT_EQ(reply->status, expectStatus) << reply->body;
        return Json(reply->body);
    }
    // A string body is sent byte for byte, so malformed JSON, a byte order mark or duplicate
    // members reach the server unchanged.
    httplib::Result Post(const std::string& entity, const std::string& body) {
        return http->Post(Path("/" + entity), bearer, body, "application/json");
    }
    httplib::Result Post(const std::string& entity, const rapidjson::Value& body) {
        // A document is first written in compact form, keeping its members in their order.
        return Post(entity, standin::JsonCompact(body));
    }
    static std::string FaultCode(const httplib::Result& reply) {
        // The code of the first error in a JSON `Fault`. It is "" for no reply, a body that is not
        // JSON, or a success, which is why the sales-line test compares it with "" for accepted
        // invoices.
        return reply ? Json(reply->body)["Fault"]["Error"][0]["code"].Str() : std::string();
    }
    // The record a post's reply holds, to change and post again.
    static rapidjson::Document Created(const httplib::Result& reply, const char* entity) {
        // Stays null when the reply is missing, is not JSON or lacks the entity member. `Change`
        // then fails its object check instead of editing nothing.
        rapidjson::Document created;
        rapidjson::Document parsed;
        if (reply && standin::ParseJson(reply->body, parsed))
            if (const rapidjson::Value* record = standin::JsonMember(parsed, entity))
                created.CopyFrom(*record, created.GetAllocator());
        return created;
    }
    // Sets the member at the end of path (member names, or element indexes as numbers)
    // to the value of text.
    static void Change(rapidjson::Value& value, std::vector<std::string> path, const std::string& text,
                       rapidjson::Document& owner) {
        rapidjson::Value* at = &value;
        // The last step names the member to set. The steps before it walk down to the object that
        // holds it.
        const std::string last = path.back();
        path.pop_back();
        for (const std::string& step : path) {
            // A step that starts with a digit indexes an array, and any other step looks up a
            // member. An index past the end yields null. For {"Line","0","Amount"} the walk
            // reaches element 0 of "Line" and sets its "Amount".
            if (at && at->IsArray() && std::isdigit(static_cast<unsigned char>(step[0])))
                at = std::stoul(step) < at->Size() ? &(*at)[static_cast<rapidjson::SizeType>(std::stoul(step))] : nullptr;
            else
                at = at ? standin::JsonMember(*at, step) : nullptr;
        }
        // `ASSERT` in a helper returns from the helper only, but it still marks the test failed.
        ASSERT_TRUE(at && at->IsObject()) << last;
        // The new value is parsed with the owner's allocator, so its memory belongs to the
        // document it is moved into and does not dangle when `parsed` goes away.
        rapidjson::Document parsed(&owner.GetAllocator());
        ASSERT_TRUE(standin::ParseJson(text, parsed)) << text;
        // The cast moves the parsed root out as a plain value. `SetJsonMember` receives it with
        // the owner's allocator for any member name it must add.
        standin::SetJsonMember(*at, last, std::move(static_cast<rapidjson::Value&>(parsed)), owner.GetAllocator());
    }

    // Reassigned by tests that reset the server, since a reset ends the grant this token came
    // from.
    std::string token;
    httplib::Headers bearer;
};

}  // namespace

TEST_F(StandinCompany, QueriesPageEveryEntityAndEndWithAnEmptyResponse) {
    // With the three seeded customers, a page of 2 from position 1, then 1 from position 3, then
    // nothing from position 4. Keywords and the entity name are matched regardless of case.
    const auto first = Query("select * from Customer STARTPOSITION 1 MAXRESULTS 2");
    EXPECT_EQ(first["QueryResponse"]["Customer"].Size(), 2u);
    EXPECT_EQ(first["QueryResponse"]["maxResults"].Text(), "2");
    const auto rest = Query("SELECT * FROM customer startposition 3 maxresults 2");
    EXPECT_EQ(rest["QueryResponse"]["Customer"].Size(), 1u);
    EXPECT_EQ(rest["QueryResponse"]["startPosition"].Text(), "3");
    const auto past = Query("select * from Customer STARTPOSITION 4 MAXRESULTS 2");
    // Past the end, `QueryResponse` is an empty object rather than an empty array, yet the reply
    // still carries its time.
    EXPECT_EQ(past["QueryResponse"].Text(), "{}");
    EXPECT_FALSE(past["time"].Str().empty());
    const auto preferences = Query("select * from Preferences STARTPOSITION 1 MAXRESULTS 1000");
    EXPECT_EQ(preferences["QueryResponse"]["Preferences"].Size(), 1u);
    EXPECT_EQ(preferences["QueryResponse"]["Preferences"][0]["Id"].Str(), "1");
    // Each refused query differs from an accepted one in one way: a column list, an entity not
    // served, a start position of 0, or text after the query.
    for (const char* bad : {"select Id from Customer STARTPOSITION 1 MAXRESULTS 10",
                            "select * from Account STARTPOSITION 1 MAXRESULTS 10",
                            "select * from Customer STARTPOSITION 0 MAXRESULTS 10",
                            "select * from Customer; drop"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(Query(bad, 400)["Fault"]["Error"][0]["code"].Str(), "4000");
    }
}

TEST_F(StandinCompany, TokensAndRealmsAreChecked) {
    httplib::Headers stale{{"Authorization", "Bearer nope"}, {"Accept", "application/json"}};
    // A bad token with JSON asked for yields lower-case `fault`/`error` members and code 3200. The
    // same request without Accept is answered with an XML fault.
    auto reply = http->Get(Path("/companyinfo/" + server.GetOptions().realm), stale);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(Json(reply->body)["fault"]["error"][0]["code"].Str(), "3200");
    reply = http->Get(Path("/companyinfo/" + server.GetOptions().realm), {{"Authorization", "Bearer nope"}});
    EXPECT_EQ(reply->status, 401);
    EXPECT_NE(reply->body.find("<Fault type=\"AUTHENTICATION\">"), std::string::npos);
    // A valid token on the right company path, but asking for another company's info, is a 400,
    // not an authentication fault.
    EXPECT_EQ(http->Get(Path("/companyinfo/123"), bearer)->status, 400);
    // A token is for its own company only.
    reply = http->Get("/v3/company/123/companyinfo/123", bearer);
    EXPECT_EQ(reply->status, 401);
    EXPECT_EQ(Json(reply->body)["fault"]["error"][0]["code"].Str(), "3200");

    reply = http->Get(Path("/companyinfo/" + server.GetOptions().realm), {{"Authorization", "Bearer " + token}});
    EXPECT_EQ(reply->status, 200);
    // Without the Accept header the company info comes as XML, starting at byte 0 with the XML
    // declaration.
    EXPECT_EQ(reply->body.find("<?xml"), 0u);
    EXPECT_NE(reply->body.find("<CompanyInfo "), std::string::npos);
    EXPECT_NE(reply->body.find("<CompanyName>Demo Company Pty Ltd</CompanyName>"), std::string::npos);
}

TEST_F(StandinCompany, InvoicesAreCreatedWithTotalsAndRefusedAsTheServiceRefuses) {
    // Two sales lines, 100 and 50, plus a description line of 0. The reply carries tax 10.0 and
    // total 160.0, the lines' 150 plus the tax.
    const std::string invoice = R"({"DocNumber":"A-1","CustomerRef":{"value":"58"},"GlobalTaxCalculation":"TaxExcluded",
        "Line":[{"Amount":100.0,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"TaxCodeRef":{"value":"10"}}},
                {"Amount":50.0,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"TaxCodeRef":{"value":"4"}}},
                {"Amount":0,"DetailType":"DescriptionOnly","Description":"note"}]})";
    auto reply = Post("invoice", invoice);
    ASSERT_EQ(reply->status, 200) << reply->body;
    rapidjson::Document created = Created(reply, "Invoice");
    const JsonView view(&created);
    EXPECT_EQ(view["TxnTaxDetail"].Text(), R"({"TotalTax":10.0})");
    EXPECT_EQ(view["TotalAmt"].Text(), "160.0");
    EXPECT_EQ(view["SyncToken"].Str(), "0");
    // Lines are numbered from 1 by position, so the third line gets Id "3" and LineNum 3.
    EXPECT_EQ(view["Line"][2]["Id"].Str(), "3");
    EXPECT_EQ(view["Line"][2]["LineNum"].Text(), "3");
    EXPECT_EQ(server.Company().InvoicesCreated("A-1"), 1);

    // A second invoice of the same number is refused with 6140. The next check changes only the
    // letter case and is still refused, so numbers are compared without regard to case.
    EXPECT_EQ(FaultCode(Post("invoice", invoice)), "6140") << "number already used, in any case";
    auto with = [&](const std::string& from, const std::string& to) {
        std::string text = invoice;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    EXPECT_EQ(FaultCode(Post("invoice", with("\"A-1\"", "\"a-1\""))), "6140");
    // A new number with an unknown customer is refused with 2500.
    EXPECT_EQ(FaultCode(Post("invoice", with(R"("A-1","CustomerRef":{"value":"58"})", R"("A-2","CustomerRef":{"value":"999"})"))),
              "2500");

    // Full update: a stale SyncToken is refused, the current one moves on. A changed
    // amount goes without the tax detail, as the service's reference asks.
    Change(created, {"Line", "0", "Amount"}, "200.0", created);
    // Without the tax detail the update's tax is computed afresh. A later test shows that a detail
    // sent back is kept.
    created.EraseMember("TxnTaxDetail");
    Change(created, {"SyncToken"}, R"("7")", created);
    // SyncToken "7" does not match the stored "0", so the update is refused with 5010 and nothing
    // changes.
    EXPECT_EQ(FaultCode(Post("invoice", created)), "5010");
    Change(created, {"SyncToken"}, R"("0")", created);
    // A skew of 0.05 is added to the total. The lines are now 200 and 50, with tax 20 recomputed,
    // so 250 + 20 + 0.05 gives 270.05.
    server.Company().SetTotalSkew(0.05);
    reply = Post("invoice", created);
    ASSERT_EQ(reply->status, 200);
    const Json updated(reply->body);
    EXPECT_EQ(updated["Invoice"]["SyncToken"].Str(), "1");
    EXPECT_EQ(updated["Invoice"]["TotalAmt"].Text(), "270.05");
    // An update keeps the creation time of the record it replaces.
    EXPECT_EQ(updated["Invoice"]["MetaData"]["CreateTime"].Text(), view["MetaData"]["CreateTime"].Text());
    // Later downloads see it.
    const auto page = Query("select * from Invoice STARTPOSITION 1 MAXRESULTS 1000");
    EXPECT_EQ(page["QueryResponse"]["Invoice"].Last()["DocNumber"].Str(), "A-1");
    // The updated invoice is the last one a query lists, identical to the update's reply.
    EXPECT_EQ(page["QueryResponse"]["Invoice"].Last().Text(), updated["Invoice"].Text());
}

// A line's tax: a net line's gross at the rate to the cent, less the net; an inclusive
// line's tax from the gross it is sent; a half cent upwards, in decimals, as the GST Act
// rounds, and a credit as its charge.
TEST_F(StandinCompany, ALinesTaxIsTakenFromItsGrossAsTheGstActRoundsIt) {
    // Amount is the net, and gross is what goes in `TaxInclusiveAmt`. A negative gross leaves that
    // member out of the line.
    struct Line { double amount; double gross; const char* code; };  // gross < 0: not sent
    struct Case {
        const char* what;
        const char* mode;
        std::vector<Line> lines;
        double tax, total;
    };
    const Case cases[] = {
        {"12.25", "TaxExcluded", {{12.25, -1, "10"}}, 1.23, 13.48},
        {"0.15: the gross 0.165 goes up to 0.17", "TaxExcluded", {{0.15, -1, "10"}}, 0.02, 0.17},
        {"0.55", "TaxExcluded", {{0.55, -1, "10"}}, 0.06, 0.61},
        {"3 x 10.05", "TaxExcluded", {{30.15, -1, "10"}}, 3.02, 33.17},
        {"a credit of 0.15", "TaxExcluded", {{-0.15, -1, "10"}}, -0.02, -0.17},
        {"99.95: 109.945 is a half in decimals", "TaxExcluded", {{99.95, -1, "10"}}, 10.00, 109.95},
        {"0.25", "TaxExcluded", {{0.25, -1, "10"}}, 0.03, 0.28},
        {"two lines, each rounded", "TaxExcluded", {{1.15, -1, "10"}, {2.25, -1, "10"}}, 0.35, 3.75},
        {"inclusive, from the gross sent", "TaxInclusive",
         {{45.45, 50, "10"}, {75.75, 83.32, "10"}, {150, 150, "4"}}, 12.12, 283.32},
        {"inclusive, a gross of 1230", "TaxInclusive", {{1118.18, 1230, "10"}}, 111.82, 1230},
        {"inclusive without a gross: the net is taxed", "TaxInclusive", {{45.45, -1, "10"}}, 4.55, 50},
        {"out of scope", "NotApplicable", {{12.25, 13.48, "10"}}, 0, 12.25},
    };
    // Numbers T-1, T-2, and so on keep every case's invoice new, so the duplicate-number check
    // never fires between cases.
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string lines;
        for (const Line& l : c.lines) {
            // `Num` writes each amount as JSON writes a double. `TaxInclusiveAmt` is added only
            // for lines with a gross.
            lines += std::string(lines.empty() ? "" : ",") + R"({"Amount":)" + Num(l.amount) +
                     R"(,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"TaxCodeRef":{"value":")" + l.code +
                     "\"}" + (l.gross >= 0 ? R"(,"TaxInclusiveAmt":)" + Num(l.gross) : std::string()) + "}}";
        }
        const auto reply = Post("invoice", R"({"DocNumber":"T-)" + std::to_string(++number) +
                                               R"(","CustomerRef":{"value":"58"},"GlobalTaxCalculation":")" + c.mode +
                                               R"(","Line":[)" + lines + "]}");
        ASSERT_EQ(reply->status, 200) << reply->body;
        const Json created(reply->body);
        // A missing tax or total reads as -1e300 and fails here, even where the expected value is
        // 0.
        EXPECT_NEAR(created["Invoice"]["TxnTaxDetail"]["TotalTax"].Number(), c.tax, 1e-9);
        EXPECT_NEAR(created["Invoice"]["TotalAmt"].Number(), c.total, 1e-9);
    }
}

// An update that sends a tax back keeps it while the total follows the lines; one
// without a tax has it computed afresh.
TEST_F(StandinCompany, AnUpdateKeepsTheTaxItCarriesAndComputesItWithoutOne) {
    // The first reply carries tax 10.0 and total 110. Each case sets the line to 150.
    auto reply = Post("invoice", R"({"DocNumber":"K-1","CustomerRef":{"value":"58"},"GlobalTaxCalculation":"TaxExcluded",
        "Line":[{"Amount":100.0,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"TaxCodeRef":{"value":"10"}}}]})");
    ASSERT_EQ(reply->status, 200) << reply->body;
    const struct Case {
        const char* what;
        const char* taxDetail;  // nullptr: left out
        double tax, total;
    } cases[] = {
        {"the tax of the first reply sent back", R"({"TotalTax":10.0})", 10, 160},
        {"a tax of its own", R"({"TotalTax":3.5})", 3.5, 153.5},
        {"left out", nullptr, 15, 165},
        {"without a total tax", "{}", 15, 165},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // `reply` is reassigned after each update, so each case starts from the previous update's
        // reply and carries the current SyncToken. Starting every case from the create's reply
        // would send a stale SyncToken and draw 5010 after the first case.
        rapidjson::Document invoice = Created(reply, "Invoice");
        Change(invoice, {"Line", "0", "Amount"}, "150.0", invoice);
        // A detail sent back is kept as sent even when it no longer fits the lines: 10 stays 10 on
        // a 150 line, giving 160. A left-out detail, or one without `TotalTax`, is recomputed to
        // 15, giving 165.
        if (c.taxDetail)
            Change(invoice, {"TxnTaxDetail"}, c.taxDetail, invoice);
        else
            invoice.EraseMember("TxnTaxDetail");
        reply = Post("invoice", invoice);
        ASSERT_EQ(reply->status, 200) << reply->body;
        const Json updated(reply->body);
        EXPECT_NEAR(updated["Invoice"]["TxnTaxDetail"]["TotalTax"].Number(), c.tax, 1e-9);
        EXPECT_NEAR(updated["Invoice"]["TotalAmt"].Number(), c.total, 1e-9);
    }
}

// The balance is the service's own: an update moves it with the total, less what was
// paid, whatever Balance the body sends (the program sends back the one it was given).
TEST_F(StandinCompany, AnUpdatedInvoicesBalanceIsItsTotalLessWhatWasPaid) {
    const auto created = Post("invoice", R"({"DocNumber":"B-1","CustomerRef":{"value":"58"},"GlobalTaxCalculation":"TaxExcluded",
        "Line":[{"Amount":100.0,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"TaxCodeRef":{"value":"10"}}}]})");
    ASSERT_EQ(created->status, 200) << created->body;
    EXPECT_EQ(Json(created->body)["Invoice"]["Balance"].Text(), "110.0");
    // The stored invoice of that number, as a download sees it.
    const auto stored = [this](const std::string& number) {
        rapidjson::Document record;
        const Json page = Query("select * from Invoice STARTPOSITION 1 MAXRESULTS 1000");
        for (int i = 0; i < static_cast<int>(page["QueryResponse"]["Invoice"].Size()); ++i)
            if (page["QueryResponse"]["Invoice"][i]["DocNumber"].Str() == number)
                standin::ParseJson(page["QueryResponse"]["Invoice"][i].Text(), record);
        return record;
    };
    const struct Case {
        const char* what;
        const char* number;
        const char* sentBalance;  // nullptr: as stored
        bool paidInPart;
    } cases[] = {
        {"unpaid, its balance sent back", "B-1", nullptr, false},
        {"unpaid, another balance sent", "B-1", "0", false},
        {"part paid (a demo invoice)", "1002", nullptr, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The record is read afresh for each case, so its SyncToken is the one the previous update
        // left.
        rapidjson::Document invoice = stored(c.number);
        ASSERT_TRUE(invoice.IsObject());
        const double before = standin::JsonMember(invoice, "TotalAmt")->GetDouble();
        // What was paid, taken as total less balance: zero for B-1 and positive for the seeded
        // invoice 1002.
        const double paid = before - standin::JsonMember(invoice, "Balance")->GetDouble();
        if (c.paidInPart)
            ASSERT_GT(paid, 0);
        else
            ASSERT_EQ(paid, 0);
        // One more line, so the total moves.
        rapidjson::Document line;
        ASSERT_TRUE(standin::ParseJson(
            R"({"Amount":20.0,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"TaxCodeRef":{"value":"10"}}})",
            line));
        // The extra line is copied into the invoice's allocator before it is appended. On B-1 it
        // adds 20 net, raising the total by 22: 110 to 132, then 132 to 154 in the next case.
        standin::JsonMember(invoice, "Line")->PushBack(rapidjson::Value(line, invoice.GetAllocator()),
                                                       invoice.GetAllocator());
        // The tax detail is dropped so that the tax is computed over the new line and the total
        // actually moves.
        invoice.EraseMember("TxnTaxDetail");
        // The sent Balance of 0 is ignored. The reply's balance is still the new total less what
        // was paid.
        if (c.sentBalance) Change(invoice, {"Balance"}, c.sentBalance, invoice);
        const auto updated = Post("invoice", invoice);
        ASSERT_EQ(updated->status, 200) << updated->body;
        const Json reply(updated->body);
        const double total = reply["Invoice"]["TotalAmt"].Number();
        EXPECT_GT(total, before);
        EXPECT_NEAR(reply["Invoice"]["Balance"].Number(), total - paid, 1e-9);
        const rapidjson::Document now = stored(c.number);
        // The stored record holds the same balance as the reply, in the same written form.
        EXPECT_EQ(standin::JsonCompact(*standin::JsonMember(now, "Balance")), reply["Invoice"]["Balance"].Text());
    }
}

// A sales line whose Amount lies more than half a cent from its UnitPrice times its Qty
// (in decimals, not in their binary neighbours) is refused with the service's business
// validation fault, in a new invoice and in an update, before anything changes.
TEST_F(StandinCompany, ASalesLineWhoseAmountIsNotItsPriceTimesItsQuantityIsRefused) {
    const struct Case {
        const char* what;
        const char* amount;
        const char* detail;  // the members of the line's SalesItemLineDetail besides its tax code
        bool refused;
    } cases[] = {
        {"the product", "100.0", R"("UnitPrice":50.0,"Qty":2)", false},
        {"a product ending in half a cent, down", "83.32", R"("UnitPrice":33.33,"Qty":2.5)", false},
        {"and up", "83.33", R"("UnitPrice":33.33,"Qty":2.5)", false},
        {"exactly half a cent off in decimals", "0.15", R"("UnitPrice":0.145,"Qty":1)", false},
        {"a cent off", "100.01", R"("UnitPrice":50.0,"Qty":2)", true},
        {"a cent and a half off", "83.31", R"("UnitPrice":33.33,"Qty":2.5)", true},
        {"a credit", "-83.32", R"("UnitPrice":33.33,"Qty":-2.5)", false},
        {"a credit a cent off", "-83.34", R"("UnitPrice":33.33,"Qty":-2.5)", true},
        {"a net price of seven decimals", "1118.18", R"("UnitPrice":1.1181818,"Qty":1000)", false},
        {"a small quantity, 0.0049 off", "0.01", R"("UnitPrice":1.0,"Qty":0.0051)", false},
        {"a small quantity, 0.0051 off", "0.0", R"("UnitPrice":1.0,"Qty":0.0051)", true},
        {"no quantity", "12.0", R"("UnitPrice":5.0)", false},
        {"no price", "12.0", R"("Qty":5)", false},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string doc = "P-" + std::to_string(++number);
        // Every invoice opens with a line whose amount is exactly its price times its quantity, so
        // a refusal is owed only to the second line.
        const auto reply = Post("invoice", R"({"DocNumber":")" + doc + R"(","CustomerRef":{"value":"58"},"Line":[)"
                                               R"({"Amount":1.0,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":)"
                                               R"({"UnitPrice":1.0,"Qty":1,"TaxCodeRef":{"value":"10"}}},)"
                                               R"({"Amount":)" + std::string(c.amount) +
                                               R"(,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{)" +
                                               c.detail + R"(,"TaxCodeRef":{"value":"10"}}}]})");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.refused ? 400 : 200) << reply->body;
        // An accepted invoice has no fault, so both the code and the fault type read as "".
        EXPECT_EQ(FaultCode(reply), c.refused ? "6000" : "");
        EXPECT_EQ(Json(reply->body)["Fault"]["type"].Str(), c.refused ? "ValidationFault" : "");
        // A refused invoice is not counted as created, so the check runs before anything is made.
        EXPECT_EQ(server.Company().InvoicesCreated(doc), c.refused ? 0 : 1);
    }

    // An update that puts a line off its price is refused and leaves the record as it was.
    rapidjson::Document stored = Created(Post("invoice", R"({"DocNumber":"P-U","CustomerRef":{"value":"58"},"Line":[
        {"Amount":100.0,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"UnitPrice":50.0,"Qty":2,
         "TaxCodeRef":{"value":"10"}}}]})"), "Invoice");
    rapidjson::Document changed;
    // The edit goes to a copy, so `stored` keeps the record as it was before the refused update,
    // for the final comparison.
    changed.CopyFrom(stored, changed.GetAllocator());
    Change(changed, {"Line", "0", "Amount"}, "100.01", changed);
    const auto refused = Post("invoice", changed);
    EXPECT_EQ(FaultCode(refused), "6000");
    const auto page = Query("select * from Invoice STARTPOSITION 1 MAXRESULTS 1000");
    // After the refusal the invoice is unchanged, its SyncToken included.
    EXPECT_EQ(page["QueryResponse"]["Invoice"].Last().Text(), standin::JsonCompact(stored));
}

// A switch taxes an inclusive line on its net Amount instead of from the gross it is
// sent: in-process and over the knob endpoint, forgotten at a reset. A gross of 0.05
// holds no tax (0.0045); as a net it carries 0.01 (its gross 0.055 goes to 0.06).
TEST_F(StandinCompany, ASwitchTaxesInclusiveLinesOnTheirNet) {
    int number = 0;
    // Posts one line of net and gross 0.05 in the given tax mode, and returns the reply's tax and
    // total.
    const auto post = [&](const char* mode) {
        const auto reply = Post("invoice", R"({"DocNumber":"N-)" + std::to_string(++number) +
                                               R"(","CustomerRef":{"value":"58"},"GlobalTaxCalculation":")" + mode +
                                               R"(","Line":[{"Amount":0.05,"DetailType":"SalesItemLineDetail",)"
                                               R"("SalesItemLineDetail":{"TaxCodeRef":{"value":"10"},"TaxInclusiveAmt":0.05}}]})");
        EXPECT_EQ(reply->status, 200) << reply->body;
        const Json created(reply->body);
        return std::make_pair(created["Invoice"]["TxnTaxDetail"]["TotalTax"].Number(),
                              created["Invoice"]["TotalAmt"].Number());
    };
    // True only when both tax and total lie within 1e-9 of what is expected.
    const auto near = [](std::pair<double, double> got, double tax, double total) {
        return std::fabs(got.first - tax) < 1e-9 && std::fabs(got.second - total) < 1e-9;
    };
    EXPECT_TRUE(near(post("TaxInclusive"), 0.0, 0.05)) << "from the gross by default";
    server.Company().SetInclusiveTaxFromNet(true);
    EXPECT_TRUE(near(post("TaxInclusive"), 0.01, 0.06));
    // A net-taxed line is taxed on its Amount whether the switch is on or off.
    EXPECT_TRUE(near(post("TaxExcluded"), 0.01, 0.06)) << "a net line as ever";
    server.Company().SetInclusiveTaxFromNet(false);
    EXPECT_TRUE(near(post("TaxInclusive"), 0.0, 0.05));

    // The switch must be a JSON bool. A 1 is refused with 400, and the next post shows the setting
    // unchanged.
    EXPECT_EQ(http->Post("/_standin/config", knob, R"({"inclusiveTaxFromNet":1})", "application/json")->status, 400);
    EXPECT_TRUE(near(post("TaxInclusive"), 0.0, 0.05));
    EXPECT_EQ(http->Post("/_standin/config", knob, R"({"inclusiveTaxFromNet":true})", "application/json")->status, 200);
    EXPECT_TRUE(near(post("TaxInclusive"), 0.01, 0.06));
    // The knob reset also ends issued tokens, so a new grant and header are needed before the next
    // post.
    EXPECT_EQ(http->Post("/_standin/reset", knob, "", "application/json")->status, 200);
    token = Grant()["access_token"].Str();
    bearer = {{"Authorization", "Bearer " + token}, {"Accept", "application/json"}};
    EXPECT_TRUE(near(post("TaxInclusive"), 0.0, 0.05)) << "forgotten at a reset";
}

TEST_F(StandinCompany, CustomersNeedAUniqueDisplayName) {
    // A new customer gets an Id, its address an Id of its own, and `Active` true.
    auto reply = Post("customer", R"({"DisplayName":"Wattle & Co","BillAddr":{"Line1":"1 Main St"}})");
    ASSERT_EQ(reply->status, 200);
    const Json customer(reply->body);
    EXPECT_FALSE(customer["Customer"]["Id"].Str().empty());
    EXPECT_FALSE(customer["Customer"]["BillAddr"]["Id"].Str().empty());
    EXPECT_EQ(customer["Customer"]["Active"].Text(), "true");
    // The display name is compared without regard to case. A customer without a display name is
    // refused with the same 6240.
    EXPECT_EQ(FaultCode(Post("customer", R"({"DisplayName":"WATTLE & CO"})")), "6240");
    EXPECT_EQ(FaultCode(Post("customer", R"({"GivenName":"x"})")), "6240");
    EXPECT_EQ(server.Company().CustomersCreated("Wattle & Co"), 1);
    // The server reset returns the company to its seed of three customers and clears the created
    // counter.
    server.Reset();
    EXPECT_EQ(server.Company().CustomersCreated("Wattle & Co"), 0);
    EXPECT_EQ(server.Company().Records("Customer").Size(), 3u) << "reset goes back to the seed";
}

// What a post checks follows every change of the lists: a customer a post made, a
// number an update gave up or took, and a reset.
TEST_F(StandinCompany, PostsSeeWhatEarlierPostsChanged) {
    auto reply = Post("customer", R"({"DisplayName":"Banksia Pty"})");
    ASSERT_EQ(reply->status, 200);
    const std::string customerId = Json(reply->body)["Customer"]["Id"].Str();
    // No lines at all: only the number and the customer are checked here.
    const std::string invoice = R"({"DocNumber":"B-1","CustomerRef":{"value":")" + customerId + "\"}}";
    reply = Post("invoice", invoice);
    ASSERT_EQ(reply->status, 200) << "a customer made by a post is known to the next one";
    rapidjson::Document created = Created(reply, "Invoice");

    // `created` carries the invoice's Id and SyncToken, so posting it updates that invoice rather
    // than making a new one.
    Change(created, {"DocNumber"}, R"("B-2")", created);
    ASSERT_EQ(Post("invoice", created)->status, 200);
    EXPECT_EQ(FaultCode(Post("invoice", R"({"DocNumber":"b-2","CustomerRef":{"value":")" + customerId + "\"}}")), "6140")
        << "an update takes its new number";
    EXPECT_EQ(Post("invoice", invoice)->status, 200) << "an update gives its old number up";

    // Only the company data is reset, so the fixture's bearer token keeps working for the posts
    // below.
    server.Company().Reset();  // the company alone: the token stays valid
    EXPECT_EQ(FaultCode(Post("invoice", invoice)), "2500") << "reset forgets the posted customer";
    EXPECT_EQ(Post("customer", R"({"DisplayName":"BANKSIA PTY"})")->status, 200) << "and its name";
}

TEST(StandinFixtures, FilesReplaceTheirEntitiesAndTheRestStaysDemo) {
    // `mkdtemp` replaces the X's in `tmpl` in place and returns it, so `dir` names the folder it
    // made.
    char tmpl[] = "/tmp/mbfix.XXXXXX";
    const std::string dir = ::mkdtemp(tmpl);
    auto write = [&](const std::string& name, const std::string& text) {
        // The unnamed stream is flushed and closed at the end of the statement, before the server
        // reads the file.
        std::ofstream(dir + "/" + name) << text;
    };
    write("Customer.json", R"([{"Id":"1","DisplayName":"Only One"}])");
    standin::Options options;
    options.fixturesDir = dir;
    standin::Server server(options);
    std::string error;
    ASSERT_TRUE(server.LoadFixtures(error)) << error;
    // The file replaces only the customers. The other entities, such as the four tax codes, stay
    // as seeded.
    EXPECT_EQ(server.Company().Records("Customer").Size(), 1u);
    EXPECT_EQ(server.Company().Records("TaxCode").Size(), 4u);
    server.Reset();
    EXPECT_EQ(server.Company().Records("Customer").Size(), 1u) << "reset returns to the fixtures";

    // A record that is no object is kept as it is; one with no total gets one.
    write("Invoice.json", R"([7,{"Id":"5"}])");
    // Fixtures are read again on each load, so the new invoice file takes effect without a new
    // server.
    ASSERT_TRUE(server.LoadFixtures(error)) << error;
    // The non-object element 7 stays as it is. The object gains a zero tax detail and a zero total
    // appended after its own members.
    EXPECT_EQ(standin::JsonCompact(server.Company().Records("Invoice")),
              R"([7,{"Id":"5","TxnTaxDetail":{"TotalTax":0.0},"TotalAmt":0.0}])");

    write("Invoice.json", R"({"not":"an array"})");
    // A file that is not an array fails the load, and the error names the file.
    EXPECT_FALSE(server.LoadFixtures(error));
    EXPECT_NE(error.find("Invoice.json"), std::string::npos);
    std::filesystem::remove_all(dir);
}

TEST_F(Standin, AFaultAtARequestIndexCountsFromTheScriptsStart) {
    // This request comes before `SetFaults`, so it does not count toward any fault's index.
    http->Get("/soft/versions.txt");  // before the script: not counted
    // Indexes count from 0 from the start of the script. The Any fault counts all requests, while
    // a fault bound to an endpoint counts only that endpoint's requests.
    server.SetFaults({Fault::Reply(Endpoint::Any, 503, "{}").AtIndex(2),
                      Fault::Reply(Endpoint::Discovery, 404, "{}").AtIndex(1)});
    const char* const discovery = "/.well-known/openid_configuration/";
    // Overall, requests 0 to 2 are discovery, versions, versions, so the third gets the Any 503.
    // Discovery's own requests are numbered 0 and then 1 for the fourth request, which gets the
    // 404. Both faults are spent afterwards.
    const std::vector<std::pair<const char*, int>> run = {
        {discovery, 200}, {"/soft/versions.txt", 200}, {"/soft/versions.txt", 503},  // any: index 2
        {discovery, 404},  // discovery: index 1
        {discovery, 200}, {"/soft/versions.txt", 200}};
    for (size_t i = 0; i < run.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(http->Get(run[i].first)->status, run[i].second);
    }
    // A script started afresh counts afresh; a count hits several requests in a row.
    server.SetFaults({Fault::Reply(Endpoint::Versions, 500, "").Times(2)});
    EXPECT_EQ(http->Get("/soft/versions.txt")->status, 500);
    EXPECT_EQ(http->Get("/soft/versions.txt")->status, 500);
    EXPECT_EQ(http->Get("/soft/versions.txt")->status, 200);
}

TEST_F(Standin, RepliesAreGzippedWhenAdmittedAndNeverBrotli) {
    // A 2000-byte body, so that whether it was compressed can be seen in the raw reply.
    server.SetVersionsList(std::string(2000, 'x'));
    struct Case {
        const char* acceptEncoding;
        const char* contentEncoding;
    } cases[] = {{"gzip", "gzip"},       {"br, gzip, deflate", "gzip"}, {"br", ""},
                 {"gzip;q=0, br", ""},   {"deflate", ""},               {"", ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.acceptEncoding);
        // A fresh client per case, with decompression off, so its Content-Encoding and raw bytes
        // are seen as sent.
        httplib::Client raw("127.0.0.1", server.Port());
        raw.set_decompress(false);
        const auto reply = raw.Get("/soft/versions.txt", {{"Accept-Encoding", c.acceptEncoding}});
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->get_header_value("Content-Encoding"), c.contentEncoding);
        // Only uncompressed replies are compared byte for byte with the text.
        if (*c.contentEncoding == '\0') {
            EXPECT_EQ(reply->body, std::string(2000, 'x'));
        }
    }
    // A decompressing client gets the text back.
    http->set_decompress(true);
    EXPECT_EQ(http->Get("/soft/versions.txt", {{"Accept-Encoding", "gzip"}})->body, std::string(2000, 'x'));
}

TEST_F(Standin, EveryIssuedCodeAndTokenIsListedAcrossReset) {
    const std::string code = server.IssueCode(server.RedirectUri());
    const Json first(Token(CodeForm(code))->body);
    // The refresh exchange issues a second pair of tokens, with rotation on.
    const Json second(Token("grant_type=refresh_token&refresh_token=" + first["refresh_token"].Str())->body);
    server.Reset();
    std::vector<std::pair<standin::IssuedSecret::Kind, std::string>> issued;
    for (const auto& secret : server.IssuedSecrets()) issued.emplace_back(secret.kind, secret.value);
    using Kind = standin::IssuedSecret::Kind;
    // Secrets are listed in issue order, each reply's refresh token before its access token, and
    // the list survives `Reset`.
    const decltype(issued) expected = {
        {Kind::Code, code},
        {Kind::RefreshToken, first["refresh_token"].Str()},
        {Kind::AccessToken, first["access_token"].Str()},
        {Kind::RefreshToken, second["refresh_token"].Str()},
        {Kind::AccessToken, second["access_token"].Str()},
    };
    EXPECT_EQ(issued, expected);
}

TEST_F(StandinCompany, DropAfterWorkKeepsTheRecordAndBreaksTheReply) {
    // A drop after the work creates the customer and then closes the connection, so the client
    // sees no reply.
    server.AddFault(Fault::DropAfterWork(Endpoint::Customer));
    EXPECT_FALSE(Post("customer", R"({"DisplayName":"Half Heard"})"));
    EXPECT_EQ(server.Company().CustomersCreated("Half Heard"), 1);
    // The customer exists, so posting the same name again is refused as a duplicate.
    EXPECT_EQ(FaultCode(Post("customer", R"({"DisplayName":"Half Heard"})")), "6240");

    // A plain drop closes the connection before the work, so nothing is created.
    server.AddFault(Fault::Drop(Endpoint::Customer));
    EXPECT_FALSE(Post("customer", R"({"DisplayName":"Never Heard"})"));
    EXPECT_EQ(server.Company().CustomersCreated("Never Heard"), 0);
}

// A reply held after the work: the record exists while the client waits, a client that
// gives up loses only the reply, and the hold ends once its condition holds.
TEST_F(StandinCompany, DelayAfterWorkHoldsTheReplyOfARecordMade) {
    // Atomic because the condition is called on a server thread while the test thread reads the
    // count.
    std::atomic<int> asked{0};
    server.AddFault(Fault::DelayAfterWork(Endpoint::Customer, 600000, [&] { return ++asked > 1000000; }));
    httplib::Client impatient("127.0.0.1", server.Port());
    // Gives up after 200 ms, long before the hold or its condition could end it.
    impatient.set_read_timeout(0, 200 * 1000);
    EXPECT_FALSE(impatient.Post(Path("/customer"), bearer, R"({"DisplayName":"Held Up"})", "application/json"));
    impatient.stop();
    EXPECT_EQ(server.Company().CustomersCreated("Held Up"), 1) << "the work came before the hold";
    // The condition was asked at least once while the reply was held.
    EXPECT_GT(asked.load(), 0);

    // Far longer than any test waits: only the condition ends this hold.
    server.AddFault(Fault::DelayAfterWork(Endpoint::Customer, 600000, [&] { return ++asked > 3; }));
    // Reset just before the post, so that the count reflects only this hold, which ends on its
    // fourth question.
    asked = 0;
    const auto reply = Post("customer", R"({"DisplayName":"Patient"})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_FALSE(Json(reply->body)["Customer"]["Id"].Str().empty());
    EXPECT_EQ(asked.load(), 4);
}

TEST_F(StandinCompany, AClientThatGivesUpDuringADelayEndsItAndNothingIsCreated) {
    // A delay before the work. The client leaves after 200 ms.
    server.AddFault(Fault::Delay(Endpoint::Customer, 1500));
    httplib::Client impatient("127.0.0.1", server.Port());
    impatient.set_read_timeout(0, 200 * 1000);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(impatient.Post(Path("/customer"), bearer, R"({"DisplayName":"Gone Away"})", "application/json"));
    impatient.stop();
    // Waits until 2 seconds after the start, past the 1.5-second delay, so a delay that ran on
    // after the client left would have created the customer by now.
    std::this_thread::sleep_until(started + std::chrono::milliseconds(2000));
    EXPECT_EQ(server.Company().CustomersCreated("Gone Away"), 0) << "the work came after the wait";

    // A client that waits is served after the delay.
    server.AddFault(Fault::Delay(Endpoint::Customer, 300));
    const auto waited = std::chrono::steady_clock::now();
    EXPECT_EQ(Post("customer", R"({"DisplayName":"Patient"})")->status, 200);
    // Measured on the steady clock, which wall-clock changes cannot move.
    EXPECT_GE(std::chrono::steady_clock::now() - waited, std::chrono::milliseconds(300));
}

// A held reply waits for its release however long that takes, and is then served; a
// client that gives up ends the hold and nothing is made. The same over HTTP.
TEST_F(StandinCompany, AHeldReplyIsServedOnceReleased) {
    // Spins until the server reports `count` held replies. The hold tests wait on this rather than
    // on fixed sleeps.
    const auto untilHeld = [&](int count) {
        while (server.HeldCount() != count) std::this_thread::yield();
    };
    const auto heldOverHttp = [&] {
        // The `held` member of the counters knob, read as text.
        return Json(http->Get("/_standin/counters", knob)->body)["held"].Text();
    };
    for (const bool overHttp : {false, true}) {
        SCOPED_TRACE(overHttp ? "over HTTP" : "in process");
        const std::string name = overHttp ? "Held Over Http" : "Held In Process";
        if (overHttp) {
            // Over HTTP, the hold is set with the fault's "hold" action in a config.
            const auto set = http->Post("/_standin/config", knob,
                                        R"({"faults":[{"match":"customer","action":"hold"}]})", "application/json");
            ASSERT_EQ(set->status, 200);
        } else {
            server.AddFault(Fault::Hold(Endpoint::Customer));
        }
        int status = 0;
        // The post runs on its own thread, since it blocks until released. `status` is read only
        // after `join`, which orders the thread's write before the read.
        std::thread poster([&] {
            httplib::Client own("127.0.0.1", server.Port());
            // A read timeout of 600 seconds, so the client outwaits any hold this test keeps.
            own.set_read_timeout(600);
            const auto reply = own.Post(Path("/customer"), bearer, R"({"DisplayName":")" + name + "\"}",
                                        "application/json");
            status = reply ? reply->status : -1;
        });
        untilHeld(1);
        if (overHttp) {
            EXPECT_EQ(heldOverHttp(), "1");
        }
        // Nothing is created while the hold lasts: a hold comes before the work.
        EXPECT_EQ(server.Company().CustomersCreated(name), 0) << "held before the work";
        if (overHttp) {
            EXPECT_EQ(http->Post("/_standin/config", knob, R"({"release":true})", "application/json")->status, 200);
        } else {
            server.ReleaseHeld();
        }
        poster.join();
        EXPECT_EQ(status, 200);
        EXPECT_EQ(server.Company().CustomersCreated(name), 1);
        EXPECT_EQ(server.HeldCount(), 0);
    }

    // A release before the request comes leaves a later hold holding.
    server.ReleaseHeld();
    server.AddFault(Fault::Hold(Endpoint::Customer));
    httplib::Client impatient("127.0.0.1", server.Port());
    // Stops the client only once the server holds its request. A stop before the hold would test
    // nothing.
    std::thread giveUp([&] {
        untilHeld(1);
        impatient.stop();
    });
    EXPECT_FALSE(impatient.Post(Path("/customer"), bearer, R"({"DisplayName":"Gone Away"})", "application/json"));
    giveUp.join();
    // Waits until the server has seen the client go and ended the hold, before checking that
    // nothing was made.
    untilHeld(0);
    EXPECT_EQ(server.Company().CustomersCreated("Gone Away"), 0) << "the work came after the hold";
}

// Expiring the access tokens refuses them from then on; their refresh tokens still
// give new ones. The same over HTTP.
TEST_F(StandinCompany, ExpiredAccessTokensAreRefusedAndRefreshedTokensServe) {
    // Returns the status of a company-info request made with the given access token.
    const auto companyInfo = [&](const std::string& access) {
        return http->Get(Path("/companyinfo/" + server.GetOptions().realm),
                         {{"Authorization", "Bearer " + access}, {"Accept", "application/json"}})
            ->status;
    };
    for (const bool overHttp : {false, true}) {
        SCOPED_TRACE(overHttp ? "over HTTP" : "in process");
        const Json grant = Grant();
        const std::string access = grant["access_token"].Str();
        ASSERT_EQ(companyInfo(access), 200);
        if (overHttp) {
            ASSERT_EQ(http->Post("/_standin/config", knob, R"({"expireAccessTokens":true})", "application/json")->status,
                      200);
        } else {
            server.ExpireAccessTokens();
        }
        EXPECT_FALSE(server.AccessTokenValid(access));
        EXPECT_EQ(companyInfo(access), 401);
        // Here the refresh token is percent-encoded into the form. The refresh must succeed after
        // the expiry, and its new access token must be served.
        const auto refreshed = Token("grant_type=refresh_token&refresh_token=" +
                                     standin::UrlEncodeComponent(grant["refresh_token"].Str()));
        ASSERT_EQ(refreshed->status, 200);
        EXPECT_EQ(companyInfo(Json(refreshed->body)["access_token"].Str()), 200);
    }
}

TEST_F(StandinCompany, FaultBodiesAreTheServicesOwn) {
    httplib::Headers xmlOnly{{"Authorization", "Bearer " + token}};
    // The authentication fault: lower-case members, nulls, the time in milliseconds.
    auto reply = http->Get(Path("/companyinfo/" + server.GetOptions().realm),
                           {{"Authorization", "Bearer nope"}, {"Accept", "application/json"}});
    const Json auth(reply->body);
    // The time is written as a bare number of more than 12 digits, with no quotes.
    EXPECT_GT(auth["time"].Text().size(), 12u);
    EXPECT_EQ(auth["time"].Text().find_first_not_of("0123456789"), std::string::npos) << auth["time"].Text();
    EXPECT_TRUE(auth["intuitObject"].IsNull());
    EXPECT_EQ(auth["fault"].Text(),
              R"({"error":[{"message":"message=AuthenticationFailed; errorCode=003200; statusCode=401",)"
              R"("detail":"Token expired or invalid","code":"3200","element":null}],"type":"AUTHENTICATION"})");

    // A query without JSON asked for: the XML fault 4001.
    reply = http->Get(Path("/query?query=" + standin::UrlEncodeComponent("select * from Item STARTPOSITION 1 MAXRESULTS 10")),
                      xmlOnly);
    EXPECT_EQ(reply->status, 400);
    EXPECT_NE(reply->body.find("<Fault type=\"ValidationFault\"><Error code=\"4001\">"), std::string::npos) << reply->body;

    // Throttling, as XML or JSON, with the status the test picks.
    for (const int status : {429, 403, 200}) {
        SCOPED_TRACE(status);
        // With `true` the throttle reply is XML even though `bearer` asks for JSON. The status is
        // whatever the fault names, 200 included. The query "x" would be invalid, so the fault
        // answers before the query is read.
        server.AddFault(Fault::Throttle(Endpoint::Query, status, true));
        reply = http->Get(Path("/query?query=x"), bearer);
        EXPECT_EQ(reply->status, status);
        EXPECT_NE(reply->body.find("<Error code=\"3001\"><Message>message=ThrottleExceeded"), std::string::npos);
        // The XML fault starts within the first 200 bytes of the body.
        EXPECT_LT(reply->body.find("<Fault"), 200u);
    }
    // With `false` the throttle reply is JSON, carrying code 3001.
    server.AddFault(Fault::Throttle(Endpoint::Invoice, 429, false));
    reply = Post("invoice", "{}");
    EXPECT_EQ(reply->status, 429);
    EXPECT_EQ(FaultCode(reply), "3001");
}

TEST_F(StandinCompany, SkewedTotalsAreInCentsAndCountersAreReadable) {
    // Tax on 33.33 is 3.33 (36.663 rounds to 36.66). Adding the 0.014 skew gives 36.674, which
    // rounds to 36.67: the skewed total is rounded to cents.
    server.Company().SetTotalSkew(0.004 + 0.01);
    const std::string invoice = R"({"DocNumber":"S-1","CustomerRef":{"value":"58"},
        "Line":[{"Amount":33.33,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"TaxCodeRef":{"value":"10"}}}]})";
    const Json created(Post("invoice", invoice)->body);
    EXPECT_EQ(created["Invoice"]["TotalAmt"].Text(), "36.67");  // 33.33 + 3.33 + 0.014, to cents
    EXPECT_NE(created["Invoice"]["Id"].Str(), "130") << "new Ids stay clear of the seed's";
    Post("invoice", std::string(invoice).replace(invoice.find("S-1"), 3, "S-2"));
    Post("customer", R"({"DisplayName":"Counted Co"})");
    // Refused as a duplicate in another letter case, so not counted.
    Post("customer", R"({"DisplayName":"counted co"})");  // refused: not counted

    EXPECT_EQ(server.Company().InvoicesCreated(), (std::map<std::string, int>{{"S-1", 1}, {"S-2", 1}}));
    EXPECT_EQ(server.Company().CustomersCreated(), (std::map<std::string, int>{{"Counted Co", 1}}));
    // Counters over HTTP are the same maps, plus the number of replies held now.
    EXPECT_EQ(http->Get("/_standin/counters", knob)->body,
              R"({"invoices":{"S-1":1,"S-2":1},"customers":{"Counted Co":1},"held":0})");
}

// A post is answered with the record as it came, members in their order and numbers in
// their form; a member sent twice counts once, in its first place with its last value.
TEST_F(StandinCompany, APostIsAnsweredWithTheRecordAsItCame) {
    // Memo and CustomerRef are sent twice, CustomerRef with a duplicate inside it too. `Line`
    // holds a null, which stands for an empty line.
    const auto reply = Post("invoice", R"({"DocNumber":"M-1","Memo":"first","CustomerRef":{"value":"nobody"},
        "Whole":10.0,"Count":3,"Big":12345678901234567890,"Half":-0.5,"Text":"tab\tquote\"\u00e9",
        "Memo":"last","CustomerRef":{"value":"0","value":"58"},"Line":[null]})");
    ASSERT_EQ(reply->status, 200) << reply->body;
    // Each duplicate keeps its first place and its last value. 10.0 and a 20-digit integer keep
    // their written form. The escaped character comes back as its UTF-8 bytes. The null line
    // becomes a line with Id "1".
    const std::string sent = R"({"Invoice":{"DocNumber":"M-1","Memo":"last","CustomerRef":{"value":"58"},"Whole":10.0,)"
                             R"("Count":3,"Big":12345678901234567890,"Half":-0.5,"Text":"tab\tquote\")"
                             "\xC3\xA9"
                             R"(","Line":[{"Id":"1","LineNum":1}],"Id":")";
    EXPECT_EQ(reply->body.substr(0, sent.size()), sent);
    const Json created(reply->body);
    const std::string id = created["Invoice"]["Id"].Str();
    const std::string added = R"(","SyncToken":"0","TxnTaxDetail":{"TotalTax":0.0},"TotalAmt":0.0,"Balance":0.0,)"
                              R"("MetaData":{"CreateTime":")";
    // The server's own members follow the Id: SyncToken, tax, total, balance and metadata, in that
    // order.
    EXPECT_EQ(reply->body.substr(sent.size() + id.size(), added.size()), added);
    const auto page = Query("select * from Invoice STARTPOSITION 1 MAXRESULTS 1000");
    EXPECT_EQ(page["QueryResponse"]["Invoice"].Last().Text(), created["Invoice"].Text()) << "stored as answered";
}

TEST_F(StandinCompany, BodiesThatAreNoJsonObjectAreRefusedAndAByteOrderMarkIsSkipped) {
    const struct Case {
        const char* what;
        std::string body;
    } cases[] = {
        {"cut short", R"({"DisplayName":)"},
        {"text after the object", R"({"DisplayName":"A"} x)"},
        {"not UTF-8", "{\"DisplayName\":\"\xFF\"}"},
        {"a comment", R"({/* x */"DisplayName":"B"})"},
        {"an array", "[]"},
        {"nested a million deep", std::string(1000000, '[')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto reply = Post("customer", c.body);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 400);
        EXPECT_EQ(FaultCode(reply), "2010");
    }
    // No refused body created anything.
    EXPECT_TRUE(server.Company().CustomersCreated().empty());
    // A UTF-8 byte order mark before the object is skipped, and the customer is made.
    EXPECT_EQ(Post("customer", "\xEF\xBB\xBF{\"DisplayName\":\"Marked Co\"}")->status, 200);
}

// A line must be an object (null stands for an empty one): any other line is refused
// before anything is made.
TEST_F(StandinCompany, AnInvoiceWithALineThatIsNoObjectIsRefused) {
    // One line is an object and the other the number 7. The whole invoice is refused, so the valid
    // line creates nothing either.
    const auto reply = Post("invoice", R"({"DocNumber":"L-1","CustomerRef":{"value":"58"},"Line":[{"Amount":1},7]})");
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 400);
    EXPECT_EQ(FaultCode(reply), "2010");
    EXPECT_EQ(server.Company().InvoicesCreated("L-1"), 0);
}

namespace {

std::string FileBytes(const std::string& path) {
    // Read in binary mode, so the byte order mark and each newline are compared exactly as
    // written.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Each test gets its own temporary folder, removed in `TearDown` even when the test fails.
class CompanyGenerator : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/mbgen.XXXXXX";
        // `mkdtemp` fills in the X's of `pattern` itself, so `dir` takes the created name.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string dir;
};

}  // namespace

TEST_F(CompanyGenerator, FilesAreWrittenAsTheProgramSavesItsJson) {
    rapidjson::Document value;
    // Mixes key cases, nesting, empty containers, a 10.0 and an escaped character, so the expected
    // file below shows how each is written.
    ASSERT_TRUE(standin::ParseJson(R"({"b":1,"a":{"d":[],"c":10.0,"C":{}},"B":[{"y":true,"x":null},"\u00e9"]})", value));
    ASSERT_TRUE(gencompany::WriteJson(dir + "/v.json", value));
    // A byte order mark first, three-space indents, and members sorted by byte value, so "B" comes
    // before "a" and "C" before "c". Empty containers are written as `{}` and `[]`, 10.0 keeps its
    // decimal, and the file ends in a newline.
    EXPECT_EQ(FileBytes(dir + "/v.json"),
              "\xEF\xBB\xBF{\n"
              "   \"B\": [\n"
              "      {\n"
              "         \"x\": null,\n"
              "         \"y\": true\n"
              "      },\n"
              "      \"\xC3\xA9\"\n"
              "   ],\n"
              "   \"a\": {\n"
              "      \"C\": {},\n"
              "      \"c\": 10.0,\n"
              "      \"d\": []\n"
              "   },\n"
              "   \"b\": 1\n"
              "}\n");
    // Writing into a folder that does not exist reports failure.
    EXPECT_FALSE(gencompany::WriteJson(dir + "/no such folder/v.json", value));
}

// The fixtures are written a record at a time, with the bytes of the whole list written
// at once, and the stand-in serves each record as the generator makes it.
TEST_F(CompanyGenerator, FixturesHoldTheRecordsAndTheStandinServesThemAsMade) {
    gencompany::Options options;
    options.customers = 3;
    options.items = 4;
    options.invoices = 6;
    ASSERT_TRUE(gencompany::WriteFixtures(dir, options));
    rapidjson::Document all(rapidjson::kArrayType);
    // Rebuilds each invoice with the same options. Writing the whole array at once must give the
    // same bytes as the generator's record-at-a-time `Invoice.json`.
    for (int i = 0; i < options.invoices; ++i)
        all.PushBack(gencompany::Invoice(options, i, all.GetAllocator()), all.GetAllocator());
    ASSERT_TRUE(gencompany::WriteJson(dir + "/whole.json", all));
    EXPECT_EQ(FileBytes(dir + "/Invoice.json"), FileBytes(dir + "/whole.json"));

    standin::Options standinOptions;
    standinOptions.fixturesDir = dir;
    standin::Server server(standinOptions);
    std::string error;
    // The server loads the generated files in place of its seed.
    ASSERT_TRUE(server.LoadFixtures(error)) << error;
    const rapidjson::Document invoices = server.Company().Records("Invoice");
    const rapidjson::Document customers = server.Company().Records("Customer");
    ASSERT_EQ(invoices.Size(), 6u);
    ASSERT_EQ(customers.Size(), 3u);
    for (int i = 0; i < options.invoices; ++i) {
        SCOPED_TRACE(i);
        const std::string made = gencompany::CompactText(gencompany::Invoice(options, i));
        // Each served invoice matches the generator's record for the same index, in compact text.
        EXPECT_EQ(standin::JsonCompact(invoices[static_cast<rapidjson::SizeType>(i)]), made);
        // Generated records have their members sorted by name, so each one starts with the same
        // two leading members.
        EXPECT_EQ(made.rfind(R"({"AllowIPNPayment":false,"AllowOnlineACHPayment":false,)", 0), 0u) << "sorted by name";
    }
    // The third customer served is the generator's customer at index 2.
    EXPECT_EQ(standin::JsonCompact(customers[2]), gencompany::CompactText(gencompany::Customer(options, 2)));
}
