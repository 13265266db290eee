#include "QBCommon/QBOAuth2.h"

#include "Common/ComLog.h"
#include "Common/InstallConfig.h"
#include "Common/TextHelpers.h"
#include "Common/wxJSONFile.h"

#include <wx/filename.h>
#include <wx/log.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

const char* const ResponseFileName = "response.txt";
const char* const TraceFileName = "curlog.txt";

wxDateTime YearAgo() { return wxDateTime::UNow() - wxDateSpan::Year(); }

std::string Encode(const std::string& utf8) {
    wxString encoded = UrlEncode(wxString::FromUTF8(utf8.data(), utf8.size()), false);
    std::string out(encoded.utf8_str());
    WipeString(encoded);
    return out;
}

std::string Encode(const wxString& text) {
    wxString encoded = UrlEncode(text, false);
    std::string out(encoded.utf8_str());
    WipeString(encoded);
    return out;
}

// The token endpoint's replies are read strictly: one JSON value in valid UTF-8, after
// an optional byte-order mark, and nothing else; any other reply reads as null. They
// are never reported: a parser's error text could quote part of a token.
constexpr unsigned kReplyFlags = rapidjson::kParseValidateEncodingFlag | rapidjson::kParseIterativeFlag;

size_t ReplyStart(const std::string& reply) { return reply.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0; }

// The parser checks the bytes it reads but lets an escaped lone low surrogate through,
// as bytes that are no UTF-8 (0xED and then 0xA0 or more; all else it writes is valid).
bool FreeOfSurrogates(std::string_view text) {
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\xED' && static_cast<unsigned char>(text[i + 1]) >= 0xA0) return false;
    return true;
}

bool AllTextValid(const JsonValue& value) {
    std::vector<const JsonValue*> pending{&value};
    while (!pending.empty()) {
        const JsonValue& v = *pending.back();
        pending.pop_back();
        if (v.IsString()) {
            if (!FreeOfSurrogates(JsonStringView(v))) return false;
        } else if (v.IsArray()) {
            for (const JsonValue& e : v.GetArray()) pending.push_back(&e);
        } else if (v.IsObject()) {
            for (const auto& m : v.GetObject()) {
                if (!FreeOfSurrogates(JsonStringView(m.name))) return false;
                pending.push_back(&m.value);
            }
        }
    }
    return true;
}

void CheckReply(bool parsed, JsonDocument& document) {
    if (!parsed || document.HasParseError() || !AllTextValid(document)) document.SetNull();
}

// A NUL byte would end the parser's read early and pass for the end of the reply.
void ParseReply(const std::string& reply, JsonDocument& document) {
    const bool read = reply.find('\0') == std::string::npos;
    const size_t start = ReplyStart(reply);
    if (read) document.Parse<kReplyFlags>(reply.data() + start, reply.size() - start);
    CheckReply(read, document);
}

// The same inside the reply itself (text[size] is its NUL): the document's strings are
// the reply's own bytes, so wiping the reply wipes every copy of its tokens. Valid
// until the reply changes. The bytes are checked here, not by the parser: its check of
// a multi-byte sequence reads (and writes back) the bytes the lead byte announces, past
// the NUL of a reply that ends inside one.
void ParseReplyInPlace(char* text, size_t size, JsonDocument& document) {
    const size_t start = size >= 3 && std::memcmp(text, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    const bool read = std::memchr(text, '\0', size) == nullptr && IsValidUtf8(text + start, size - start);
    if (read) document.ParseInsitu<kReplyFlags & ~rapidjson::kParseValidateEncodingFlag>(text + start);
    CheckReply(read, document);
}

// Narrow members as text; anything that is not a string leaves the field empty.
std::string MemberText(const JsonValue& object, const char* key) {
    const JsonValue* found = JsonMember(object, key);
    return found && found->IsString() ? std::string(JsonStringView(*found)) : std::string();
}

// A lifetime in seconds, whether held signed or unsigned; false when missing or not
// an integer. Kept within a century so the milliseconds cannot overflow.
bool MemberSeconds(const JsonValue& object, const char* key, long long& seconds) {
    const JsonValue* found = JsonMember(object, key);
    constexpr long long century = 100LL * 366 * 24 * 3600;
    if (found && found->IsUint64())
        seconds = static_cast<long long>(std::min<uint64_t>(found->GetUint64(), century));
    else if (found && found->IsInt64())
        seconds = std::clamp<long long>(found->GetInt64(), -century, century);
    else
        return false;
    return true;
}

wxDateTime Later(const wxDateTime& from, long long seconds) {
    return from + wxTimeSpan::Milliseconds(wxLongLong(seconds) * 1000);
}

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool SplitAddress(const std::string& url, std::string& scheme, std::string& host) {
    CURLU* handle = curl_url();
    if (!handle) return false;
    bool ok = curl_url_set(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
    char* part = nullptr;
    if (ok && curl_url_get(handle, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
        scheme = Lower(part);
        curl_free(part);
    } else {
        ok = false;
    }
    part = nullptr;
    if (ok && curl_url_get(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
        host = Lower(part);
        curl_free(part);
    } else {
        ok = false;
    }
    curl_url_cleanup(handle);
    return ok && !host.empty();
}

// A form whose one value is a secret: the encoded copy is wiped once in the form.
wxString SecretForm(const char* prefix, const std::string& secret) {
    std::string encoded = Encode(secret);
    wxString form = prefix + wxString::FromUTF8(encoded);
    WipeString(encoded);
    return form;
}

void AppendTrace(const wxString& traceFile) { ComLog().LogFromTextFile(traceFile); }

}  // namespace

bool QBOAuth2::IsLoopbackHttp(const std::string& url) {
    std::string scheme, host;
    return SplitAddress(url, scheme, host) && scheme == "http" && (host == "127.0.0.1" || host == "localhost");
}

bool QBOAuth2::AcceptableAddress(const std::string& url, bool loopbackHttp) {
    std::string scheme, host;
    if (!SplitAddress(url, scheme, host)) return false;
    if (scheme == "https") return true;
    return loopbackHttp && IsLoopbackHttp(url);
}

QBOAuth2::QBOAuth2(std::string id, std::string secret)
    : refreshTokenExpiry(YearAgo()),
      clientId(std::move(id)),
      clientSecret(std::move(secret)),
      accessTokenExpiry(refreshTokenExpiry),
      httpClient("Mozilla/5.0") {
    SetUp();
}

QBOAuth2::QBOAuth2(std::string id, std::string secret, std::string refresh, std::string access,
                   const wxDateTime& refreshExpiry)
    : refreshToken(std::move(refresh)),
      accessToken(std::move(access)),
      refreshTokenExpiry(refreshExpiry),
      clientId(std::move(id)),
      clientSecret(std::move(secret)),
      accessTokenExpiry(YearAgo()),
      httpClient("Mozilla/5.0") {
    SetUp();
}

QBOAuth2::~QBOAuth2() {
    WipeString(clientId);
    WipeString(clientSecret);
    WipeString(refreshToken);
    WipeString(accessToken);
}

void QBOAuth2::SetUp() {
    userDataDir = UserDataFolder();
    EnsurePrivateFolder(userDataDir);
    // A name of its own: two programs, or two clients in one, must not read each
    // other's replies.
    runFolder = std::make_unique<RunFolder>(userDataDir, RunFolder::ClientPrefix);
    responseFile = runFolder->Path().empty() ? wxFileName(userDataDir, ResponseFileName).GetFullPath()
                                             : runFolder->File(ResponseFileName);
    curlLogFile = wxFileName(userDataDir, TraceFileName).GetFullPath();
    httpClient.SetDebugFile(curlLogFile);

    const InstallConfig config = InstallConfig::Load();
    discoveryUrl = config.DiscoveryUrl;
    apiBaseUrl = config.ApiBaseUrl;
    // Plain HTTP only to this machine; everything else must be HTTPS.
    for (wxString* address : {&discoveryUrl, &apiBaseUrl}) {
        if (!address->empty() && !AcceptableAddress(std::string(address->utf8_str()), true)) {
            ComLog().LogError("Insecure service address refused:\n" + *address);
            address->clear();
        }
    }
    callDiscoveryAPI();
}

void QBOAuth2::callDiscoveryAPI() {
    if (!httpClient.curl) return;
    wxLogDebug("%s\n", "Discovery URL:\n" + discoveryUrl);
    const int rc = httpClient.GetWithAccept(discoveryUrl, responseFile, "application/json");
    const long status = httpClient.LastStatus();
    if (rc == 0 && status == 200) {
        JsonDocument document;
        if (!LoadJsonFile(wxFileName(responseFile), document) || !document.IsObject()) {
            ComLog().LogError("DiscoveryInfo: Invalid JSON format.");
            return;
        }
        const std::string authorization = MemberText(document, "authorization_endpoint");
        const std::string token = MemberText(document, "token_endpoint");
        const std::string revocation = MemberText(document, "revocation_endpoint");
        // Credentials and codes go to these: HTTPS, or loopback HTTP when the
        // document itself came from loopback HTTP (the local stand-in).
        const bool loopback = IsLoopbackHttp(std::string(discoveryUrl.utf8_str()));
        for (const std::string* endpoint : {&authorization, &token, &revocation}) {
            if (!endpoint->empty() && !AcceptableAddress(*endpoint, loopback)) {
                ComLog().LogError("DiscoveryInfo: Insecure endpoint address refused:\n" +
                                  wxString::FromUTF8(*endpoint));
                return;
            }
        }
        issuer = MemberText(document, "issuer");
        authorizationEndpoint = authorization;
        tokenEndpoint = token;
        userinfoEndpoint = MemberText(document, "userinfo_endpoint");
        revocationEndpoint = revocation;
        jwksUri = MemberText(document, "jwks_uri");
        return;
    }

    wxLogStatus("Network Error!");
    const wxString detail = rc > 0 ? wxString::FromUTF8(curl_easy_strerror(static_cast<CURLcode>(rc)))
                                   : wxString::Format("HTTP Response: %i", static_cast<int>(status));
    ComLog().LogError("Discovery File Network Error: " + detail + "\n" + discoveryUrl);
    if (rc != 0) AppendTrace(curlLogFile);
}

std::string QBOAuth2::prepareAuthURL(const wxString& redirectUri, const wxString& state) {
    wxLogDebug("%s\n", "Prepare URL:\n" + redirectUri);
    if (redirectUri.empty() || state.empty()) {
        ComLog().LogError("PrepareURL invalid request.");
        return std::string();
    }
    return authorizationEndpoint + "?client_id=" + Encode(clientId) + "&response_type=code&scope=" +
           Encode(std::string(Scope)) + "&redirect_uri=" + Encode(redirectUri) + "&state=" + Encode(state);
}

int QBOAuth2::PostForm(const std::string& endpoint, wxString& body, std::string& reply, wxString& errorText) {
    wxArrayString headers;
    headers.Add("Accept: application/json");
    headers.Add("Content-Type: application/x-www-form-urlencoded");
    std::string credential = clientId + ":" + clientSecret;
    const int rc = httpClient.PostToString(wxString::FromUTF8(endpoint), body, reply, headers, EasyCurl::AuthBasic,
                                           credential);
    WipeString(credential);
    WipeString(body);
    const long status = httpClient.LastStatus();
    formStatus = 0;
    formText.clear();
    if (rc == 0 && status == 200) return ResultOk;
    if (rc == 0) {
        formStatus = status;
        formText = ServiceText(reply);
    }
    // Only these say that the grant itself is dead; a busy or failing service has
    // refused nothing, and forgetting the tokens then would send the user back to the
    // browser for nothing.
    bool refused = status == 401;
    if (rc == 0 && status == 400) {
        JsonDocument error;
        ParseReply(reply, error);
        refused = error.IsObject() && MemberText(error, "error") == "invalid_grant";
    }
    WipeString(reply);
    // No reply file is involved: a negative code is the client's own failure.
    if (rc < 0) return ResultLocalFailure;
    if (rc != 0) return rc;
    errorText += wxString::Format("\nHTTP Response: %i", static_cast<int>(status));
    return refused ? ResultRefused : ResultTryLater;
}

wxString QBOAuth2::ServiceText(const std::string& reply) const {
    JsonDocument document;
    ParseReply(reply, document);
    wxString text;
    if (document.IsObject() && !MemberText(document, "error").empty()) {
        text = wxString::FromUTF8(MemberText(document, "error"));
        const std::string description = MemberText(document, "error_description");
        if (!description.empty()) text += ": " + wxString::FromUTF8(description);
    } else {
        text = wxString::FromUTF8(reply);
        if (text.empty()) text = wxString(reply.data(), wxConvISO8859_1, reply.size());
        // One line of it: an error page can be long.
        text.Replace("\r", " ");
        text.Replace("\n", " ");
        text.Replace("\t", " ");
        text.Trim(true).Trim(false);
        if (text.length() > 200) text = text.Left(200) + "...";
    }
    // A reply may echo what it was sent.
    for (const std::string* secret : {&refreshToken, &accessToken, &clientSecret})
        if (!secret->empty()) text.Replace(wxString::FromUTF8(*secret), "***");
    return text;
}

int QBOAuth2::getBearerTokens(const wxString& authCode, const wxString& redirectUri) {
    ComLog().LogMessage("Retrieve Bearer Tokens.");
    if (!httpClient.curl) return ResultMissing;
    std::string encodedCode = Encode(authCode);
    wxString body = "grant_type=authorization_code&code=" + wxString::FromUTF8(encodedCode) +
                    "&redirect_uri=" + UrlEncode(redirectUri, false);
    WipeString(encodedCode);
    std::string reply;
    wxString message = "Retrieve Bearer Tokens Error.";
    // A cut exchange stores nothing and a new sign-in mends it, so a Cancel ends it even
    // once it is out: a stalled service must not hold the user in the wait.
    httpClient.cancelEndsSentPosts = true;
    const int result = PostForm(tokenEndpoint, body, reply, message);
    httpClient.cancelEndsSentPosts = false;
    if (result == ResultOk) return parseTokenResponse(reply) ? ResultOk : ResultMissing;
    // The user's own cancel is no error.
    if (result == EasyCurl::Cancelled) {
        ComLog().LogMessage("Retrieve Bearer Tokens cancelled.");
        return result;
    }
    ComLog().LogError(message);
    AppendTrace(curlLogFile);
    return result;
}

bool QBOAuth2::parseTokenResponse(std::string& reply) {
    const bool taken = parseTokenResponse(&reply[0], reply.size());
    reply.clear();
    return taken;
}

bool QBOAuth2::parseTokenResponse(char* text, size_t size) {
    const wxDateTime readAt = wxDateTime::UNow();
    JsonDocument document;
    ParseReplyInPlace(text, size, document);
    std::string access = MemberText(document, "access_token");
    std::string refresh = MemberText(document, "refresh_token");
    long long refreshSeconds = 0, accessSeconds = 0;
    const bool refreshLifetime = MemberSeconds(document, "x_refresh_token_expires_in", refreshSeconds);
    const bool accessLifetime = MemberSeconds(document, "expires_in", accessSeconds);
    // The document is read in the reply's bytes, which this wipes with every token in it.
    document.SetNull();
    volatile char* bytes = text;  // not dropped as a store to memory about to go
    for (size_t i = 0; i < size; ++i) bytes[i] = ' ';
    if (access.empty()) {
        WipeString(refresh);
        refreshTokenExpiry = readAt;
        accessTokenExpiry = readAt;
        ComLog().LogError("TokenResponse: Invalid JSON format.");
        return false;
    }
    WipeString(accessToken);
    accessToken = access;
    WipeString(access);
    // A reply without a refresh token or a lifetime keeps what is held.
    if (!refresh.empty()) {
        WipeString(refreshToken);
        refreshToken = refresh;
        WipeString(refresh);
    }
    if (refreshLifetime) refreshTokenExpiry = Later(readAt, refreshSeconds);
    if (accessLifetime) accessTokenExpiry = Later(readAt, accessSeconds);
    return true;
}

void QBOAuth2::ForgetTokens() {
    rotationPending = false;
    WipeString(refreshToken);
    WipeString(accessToken);
    refreshTokenExpiry = YearAgo();
    accessTokenExpiry = refreshTokenExpiry;
}

int QBOAuth2::refreshAccessToken() {
    if (refreshToken.empty() || tokenEndpoint.empty() || clientId.empty() || clientSecret.empty())
        return ResultMissing;
    if (!(refreshTokenExpiry > wxDateTime::UNow())) return ResultRefused;
    refreshFailure.clear();
    refreshThrottled = false;
    ComLog().LogMessage("Refresh Tokens.");
    if (!httpClient.curl) return ResultMissing;

    wxString body = SecretForm("grant_type=refresh_token&refresh_token=", refreshToken);
    std::string reply;
    wxString message = "Refresh Tokens Error.";
    if (renewingSignIn) renewingSignIn(true);
    const int result = PostForm(tokenEndpoint, body, reply, message);
    if (renewingSignIn) renewingSignIn(false);
    if (result == ResultOk) {
        if (!parseTokenResponse(reply)) return ResultMissing;
        rotationPending = true;
        return HandOverTokens() ? ResultOk : ResultLocalFailure;
    }
    if (result == ResultRefused) ForgetTokens();
    if (result == ResultTryLater) {
        refreshFailure = message;
        if (!formText.empty()) refreshFailure += "\n" + formText;
        refreshThrottled = formStatus == 429;
    }
    ComLog().LogMessage(message);
    AppendTrace(curlLogFile);
    return result;
}

int QBOAuth2::revokeTokens() {
    if (refreshToken.empty() || revocationEndpoint.empty() || clientId.empty() || clientSecret.empty())
        return ResultMissing;
    ComLog().LogMessage("Revoke Tokens.");
    if (!httpClient.curl) return ResultMissing;

    wxString body = SecretForm("token=", refreshToken);
    std::string reply;
    wxString message = "Revoke Tokens Error.";
    const int result = PostForm(revocationEndpoint, body, reply, message);
    WipeString(reply);
    if (result == ResultOk) {
        ForgetTokens();
        return ResultOk;
    }
    ComLog().LogError(message);
    AppendTrace(curlLogFile);
    return result;
}

bool QBOAuth2::HandOverTokens() {
    if (rotationPending && (!tokensRefreshed || tokensRefreshed())) rotationPending = false;
    return !rotationPending;
}

int QBOAuth2::ReadyForRequest(const wxString& path, bool traceRefreshFailure) {
    lastHttpStatus = 0;
    refreshFailed = false;
    if (path.empty() || apiBaseUrl.empty() || accessToken.empty() || refreshToken.empty()) return ResultMissing;
    // Tokens that a refresh could not hand over are kept before anything else is sent.
    if (!HandOverTokens()) return ResultLocalFailure;
    if (!(accessTokenExpiry > wxDateTime::UNow())) {
        const int refreshed = RefreshForRequest(traceRefreshFailure);
        if (refreshed != 0) return refreshed;
    }
    return httpClient.curl ? ResultOk : ResultMissing;
}

int QBOAuth2::RefreshForRequest(bool traceFailure) {
    postSent = false;
    lastHttpStatus = 0;
    const int refreshed = refreshAccessToken();
    refreshFailed = refreshed != ResultOk;
    if (refreshFailed && traceFailure) AppendTrace(curlLogFile);
    return refreshed;
}

int QBOAuth2::getRequest(const wxString& path, const wxString& acceptType) {
    const int ready = ReadyForRequest(path, false);
    if (ready != ResultOk) return ready;

    wxArrayString headers;
    if (!acceptType.empty()) headers.Add("Accept: " + acceptType);
    int result = httpClient.GetToFile(apiBaseUrl + path, responseFile, headers, EasyCurl::AuthBearer, accessToken);
    lastHttpStatus = static_cast<int>(httpClient.LastStatus());
    if (result < 0) result = ResultLocalFailure;
    if (result != 0) AppendTrace(curlLogFile);
    return result;
}

int QBOAuth2::postJSON(const wxString& path, const wxString& jsonBody) {
    postSent = false;
    const int ready = ReadyForRequest(path, true);
    if (ready != ResultOk) return ready;

    wxArrayString headers;
    headers.Add("Content-Type: application/json");
    headers.Add("Accept: application/json");
    int result = httpClient.PostToFile(apiBaseUrl + path, jsonBody, responseFile, headers, EasyCurl::AuthBearer,
                                       accessToken);
    postSent = httpClient.bodySent;
    lastHttpStatus = static_cast<int>(httpClient.LastStatus());
    if (result < 0) result = ResultLocalFailure;
    return result;
}
