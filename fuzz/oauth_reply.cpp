// The OAuth 2.0 client's readers of the token endpoint's replies and of the discovery
// document. The low two bits of the first byte choose the reply (Reply below); the
// rest is its body. Bodies that come over HTTP are served by the stand-in on
// 127.0.0.1, as a scripted reply in place of its own.
// Besides the sanitizers' checks: a token reply is read within its bytes and wiped,
// and its tokens are taken exactly when it carries an access token; only the service's
// "invalid_grant" refuses a grant; the endpoints of a discovery document are taken all together, and
// only from addresses that may carry credentials.
#include "fuzz/FuzzSupport.h"

#include "Common/wxJSONFile.h"
#include "QBCommon/QBOAuth2.h"
#include "tools/standin/Standin.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <wx/datetime.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <sys/mman.h>
#include <unistd.h>

namespace {

enum class Reply : uint8_t {
    TokenReply = 0,     // a 200 reply handed to the reader
    Discovery = 1,      // the discovery document, status 200
    RefreshError = 2,   // the token endpoint's answer to a refresh, status 400
    RefreshReply = 3,   // the same, status 200
};

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "oauth reply: %s\n", what);
    std::abort();
}

// The stand-in and a client aimed at it by the installation file, made once.
struct Service {
    standin::Server server;
    std::unique_ptr<QBOAuth2> client;

    Service() {
        if (!server.Start()) Fail("the stand-in does not start");
        const std::string conf = "DiscoveryUrl=" + server.DiscoveryUrl() + "\nApiBaseUrl=" + server.BaseUrl() +
                                 "/v3/company/\n";
        const wxString path = FuzzFile("marrowbill.conf", reinterpret_cast<const uint8_t*>(conf.data()), conf.size());
        ::setenv("MARROWBILL_INSTALL_CONF", path.utf8_str(), 1);
        const standin::Options& options = server.GetOptions();
        client = std::make_unique<QBOAuth2>(options.clientId, options.clientSecret);
        if (client->tokenEndpoint.empty()) Fail("no token endpoint from the stand-in");
    }
    ~Service() {
        client.reset();
        server.Stop();
    }
};

Service& TheService() {
    static Service service;
    return service;
}

const char* const kOldAccess = "old-access";
const char* const kOldRefresh = "old-refresh";

// Tokens held before the reply, with a refresh token that has not expired.
void HoldTokens(QBOAuth2& client) {
    client.accessToken = kOldAccess;
    client.refreshToken = kOldRefresh;
    client.refreshTokenExpiry = wxDateTime::UNow() + wxDateSpan::Day();
    client.accessTokenExpiry = wxDateTime::UNow() - wxDateSpan::Day();
}

// Well-formed UTF-8: no overlong form, no surrogate, nothing past U+10FFFF.
bool WellFormedUtf8(const unsigned char* text, size_t length) {
    for (size_t i = 0; i < length;) {
        const unsigned c = text[i];
        const size_t tail = c < 0x80 ? 0 : c >= 0xC2 && c <= 0xDF ? 1 : c >= 0xE0 && c <= 0xEF ? 2
                                                                       : c >= 0xF0 && c <= 0xF4 ? 3 : 4;
        if (tail == 4 || length - i <= tail) return false;
        unsigned long point = tail == 0 ? c : c & (0x3F >> tail);
        for (size_t k = 1; k <= tail; ++k) {
            if ((text[i + k] & 0xC0) != 0x80) return false;
            point = point << 6 | (text[i + k] & 0x3F);
        }
        static const unsigned long least[] = {0, 0x80, 0x800, 0x10000};
        if (point < least[tail] || point > 0x10FFFF || (point >= 0xD800 && point <= 0xDFFF)) return false;
        i += tail + 1;
    }
    return true;
}

// Passes the reader's events on and stops at text that is not UTF-8 once decoded.
struct TextChecker : rapidjson::BaseReaderHandler<rapidjson::UTF8<>, TextChecker> {
    bool String(const char* text, rapidjson::SizeType length, bool) {
        return WellFormedUtf8(reinterpret_cast<const unsigned char*>(text), length);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }
};

// A token endpoint's reply as the client must read it: exactly one JSON value in
// UTF-8, after an optional byte-order mark; anything else is no document (null).
JsonDocument StrictDocument(const std::string& body) {
    JsonDocument document;
    const size_t start = body.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    rapidjson::MemoryStream stream(body.data() + start, body.size() - start);
    rapidjson::Reader reader;
    TextChecker checker;
    constexpr unsigned flags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;
    // The memory stream reads a NUL byte as its end.
    if (body.find('\0') != std::string::npos || reader.Parse<flags>(stream, checker).IsError()) return document;
    document.Parse<flags>(body.data() + start, body.size() - start);
    if (document.HasParseError()) Fail("the checked reply does not parse");
    return document;
}

std::string StringMember(const JsonValue& document, const char* key) {
    const JsonValue* found = JsonMember(document, key);
    return found && found->IsString() ? std::string(JsonStringView(*found)) : std::string();
}

// After a 200 reply: its tokens taken when it carries an access token, else the old
// ones kept; a missing refresh token keeps the old one.
void CheckTokens(const QBOAuth2& client, const std::string& body, bool taken) {
    const JsonDocument document = StrictDocument(body);
    const std::string access = StringMember(document, "access_token");
    const std::string refresh = StringMember(document, "refresh_token");
    if (taken != !access.empty()) Fail(taken ? "tokens taken from a reply without an access token"
                                             : "a reply with an access token refused");
    if (client.accessToken != (taken ? access : std::string(kOldAccess))) Fail("wrong access token held");
    if (client.refreshToken != (taken && !refresh.empty() ? refresh : std::string(kOldRefresh)))
        Fail("wrong refresh token held");
    if (!client.accessTokenExpiry.IsValid() || !client.refreshTokenExpiry.IsValid()) Fail("an expiry is no date");
}

// The reply's bytes and its NUL end where readable memory ends, so that a read past
// the NUL faults in any build: the sanitizers do not see every read of the parser's.
class GuardedReply {
public:
    explicit GuardedReply(const std::string& bytes)
        : page(static_cast<size_t>(sysconf(_SC_PAGESIZE))), length((bytes.size() + page) / page * page + page) {
        void* mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapped == MAP_FAILED) Fail("no memory for the reply");
        base = static_cast<char*>(mapped);
        if (mprotect(base + length - page, page, PROT_NONE) != 0) Fail("no guard page after the reply");
        text = base + length - page - bytes.size() - 1;
        std::memcpy(text, bytes.data(), bytes.size());
        text[bytes.size()] = '\0';
    }
    ~GuardedReply() { munmap(base, length); }
    GuardedReply(const GuardedReply&) = delete;
    GuardedReply& operator=(const GuardedReply&) = delete;

    const size_t page;
    const size_t length;
    char* base = nullptr;
    char* text = nullptr;
};

void TokenReply(QBOAuth2& client, const std::string& body) {
    HoldTokens(client);
    const GuardedReply reply(body);
    const bool taken = client.parseTokenResponse(reply.text, body.size());
    if (std::string(reply.text, body.size()) != std::string(body.size(), ' ')) Fail("the reply was not wiped");
    CheckTokens(client, body, taken);
}

void Discovery(standin::Server& server, QBOAuth2& client, const std::string& body) {
    const std::pair<std::string*, const char*> endpoints[] = {
        {&client.issuer, "issuer"},
        {&client.authorizationEndpoint, "authorization_endpoint"},
        {&client.tokenEndpoint, "token_endpoint"},
        {&client.userinfoEndpoint, "userinfo_endpoint"},
        {&client.revocationEndpoint, "revocation_endpoint"},
        {&client.jwksUri, "jwks_uri"}};
    const std::string unset = "unset";
    for (const auto& [endpoint, key] : endpoints) *endpoint = unset;
    server.SetFaults({standin::Fault::Reply(standin::Endpoint::Discovery, 200, body)});
    client.callDiscoveryAPI();

    // The client reads the document as the tolerant loader does.
    JsonDocument document;
    const bool parsed = wxJSONFile::LoadFromString(body, document) && document.IsObject();
    bool kept = true, taken = parsed;
    for (const auto& [endpoint, key] : endpoints) {
        kept = kept && *endpoint == unset;
        taken = taken && *endpoint == StringMember(document, key);
    }
    if (!kept && !taken) Fail("the endpoints were not taken all together from the document");
    if (kept) return;
    // Credentials and codes go to these: HTTPS, or HTTP to this machine, as the
    // document itself came over loopback HTTP.
    for (const std::string* endpoint : {&client.authorizationEndpoint, &client.tokenEndpoint, &client.revocationEndpoint})
        if (!endpoint->empty() && !QBOAuth2::AcceptableAddress(*endpoint, true))
            Fail("an endpoint that may not carry credentials was taken");
}

void Refresh(standin::Server& server, QBOAuth2& client, const std::string& body, int status) {
    HoldTokens(client);
    client.tokenEndpoint = server.BaseUrl() + "/oauth2/v1/tokens/bearer";
    server.SetFaults({standin::Fault::Reply(standin::Endpoint::Token, status, body)});
    const int result = client.refreshAccessToken();
    if (status == 200) {
        if (result != QBOAuth2::ResultOk && result != QBOAuth2::ResultMissing) Fail("a 200 reply not read");
        CheckTokens(client, body, result == QBOAuth2::ResultOk);
        if (client.RotationPending()) Fail("rotation pending without a keeper of the tokens");
        return;
    }
    const bool refused = StringMember(StrictDocument(body), "error") == "invalid_grant";
    if (result != (refused ? QBOAuth2::ResultRefused : QBOAuth2::ResultTryLater))
        Fail(refused ? "an invalid_grant reply did not refuse" : "a reply refused without invalid_grant");
    if (refused != client.refreshToken.empty() || refused != client.accessToken.empty())
        Fail(refused ? "tokens kept after a refusal" : "tokens lost without a refusal");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    if (size == 0) return 0;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    Service& service = TheService();
    QBOAuth2& client = *service.client;
    switch (static_cast<Reply>(data[0] & 3)) {
    case Reply::TokenReply:
        TokenReply(client, body);
        break;
    case Reply::Discovery:
        Discovery(service.server, client, body);
        break;
    case Reply::RefreshError:
        Refresh(service.server, client, body, 400);
        break;
    case Reply::RefreshReply:
        Refresh(service.server, client, body, 200);
        break;
    }
    service.server.ClearRequests();
    FuzzDropLog();
    return 0;
}
