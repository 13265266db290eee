// The OAuth 2.0 client of the program's registration with the online service: the
// discovery document, the authorisation address, code exchange, refresh, revocation,
// and the bearer-authorised requests of the company API. One object per
// authorisation or connection; used by one thread at a time.
#pragma once

#include "Common/EasyCurl.h"
#include "Common/RunFolder.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

class QBOAuth2 {
public:
    // Results of the token operations and requests, beside libcurl's positive codes.
    static constexpr int ResultOk = 0;
    static constexpr int ResultRefused = -1;  // the service said no, or the refresh token has expired
    static constexpr int ResultMissing = -2;  // a required value is empty, no HTTP handle, or an unreadable token reply
    // The HTTP client failed on this machine (its reply file could not be opened):
    // nothing was refused, so callers try again later instead of authorising anew.
    static constexpr int ResultLocalFailure = -3;
    // A token endpoint answered, but without refusing the grant (a server error, 429,
    // any other status): the tokens are kept and the caller tries again later.
    static constexpr int ResultTryLater = -4;

    // For a new authorisation.
    QBOAuth2(std::string clientId, std::string clientSecret);
    // For stored tokens; the access token counts as expired.
    QBOAuth2(std::string clientId, std::string clientSecret, std::string refreshToken, std::string accessToken,
             const wxDateTime& refreshTokenExpiry);
    ~QBOAuth2();
    QBOAuth2(const QBOAuth2&) = delete;
    QBOAuth2& operator=(const QBOAuth2&) = delete;

    void callDiscoveryAPI();
    // The address the user opens in the browser; empty on error.
    std::string prepareAuthURL(const wxString& redirectUri, const wxString& state);
    int getBearerTokens(const wxString& authCode, const wxString& redirectUri);
    // Takes the tokens from a 200 token reply held in memory, then wipes the reply.
    bool parseTokenResponse(std::string& reply);
    // The same for a reply in a buffer of the caller's, text[size] its terminating NUL:
    // nothing past the NUL is read. The reply's bytes are blanked.
    bool parseTokenResponse(char* text, size_t size);
    int refreshAccessToken();
    int revokeTokens();
    // Company-API requests; the reply lands in responseFile, the status in lastHttpStatus.
    int getRequest(const wxString& path, const wxString& acceptType);
    int postJSON(const wxString& path, const wxString& jsonBody);
    // The refresh of a request's access token, whatever this client's clock says of it
    // (the service refused it with a 401); its result, refreshFailed set as for a request.
    int RefreshForRequest(bool traceFailure);

    std::string refreshToken;
    std::string accessToken;
    wxDateTime refreshTokenExpiry;
    int lastHttpStatus = 0;
    // The last postJSON's body went out whole (not a refresh before it).
    bool postSent = false;
    // The last request did not go out because the refresh before it failed; the
    // request's result is the refresh's.
    bool refreshFailed = false;
    // Why the last refresh failed when the service answered without refusing the grant
    // (ResultTryLater): its HTTP status and its own text; empty otherwise.
    wxString refreshFailure;
    // That answer was the service's throttling (429): the refresh may be sent again.
    bool refreshThrottled = false;
    std::string clientId;
    std::string clientSecret;
    wxDateTime accessTokenExpiry;
    wxString userDataDir;
    // Holds the response file, whose name is this client's alone.
    std::unique_ptr<RunFolder> runFolder;
    wxString responseFile;
    wxString curlLogFile;
    EasyCurl httpClient;
    std::string issuer;
    std::string authorizationEndpoint;
    std::string tokenEndpoint;
    std::string userinfoEndpoint;
    std::string revocationEndpoint;
    std::string jwksUri;
    // Runs after every successful refresh, on the thread that ran it, before the new
    // access token is used: the service has retired the old refresh token, so the new
    // one must be kept at once. False when it could not be kept: the refresh then
    // gives ResultLocalFailure, and the call is repeated before the next request goes.
    std::function<bool()> tokensRefreshed;
    // Told true while a refresh's request is out and false once it has ended, on the
    // thread that runs it: a caller waiting on a request can say what it waits for.
    std::function<void(bool)> renewingSignIn;
    // A refresh succeeded whose tokens tokensRefreshed has not yet kept.
    bool RotationPending() const { return rotationPending; }

    // From the installation file (build defaults otherwise).
    wxString discoveryUrl;
    wxString apiBaseUrl;

    static constexpr const char* Scope = "com.intuit.quickbooks.accounting";

    // Whether a service address may be used: https, or http to 127.0.0.1/localhost
    // when loopbackHttp is allowed.
    static bool AcceptableAddress(const std::string& url, bool loopbackHttp);
    static bool IsLoopbackHttp(const std::string& url);

private:
    void SetUp();
    // Sends a form to a token endpoint; the reply stays in memory. ResultOk for a 200
    // reply; otherwise the reply is wiped and any HTTP status is added to errorText: a
    // refusal (400 "invalid_grant", 401) gives ResultRefused, other statuses
    // ResultTryLater.
    int PostForm(const std::string& endpoint, wxString& body, std::string& reply, wxString& errorText);
    // The service's own words in a token endpoint's error reply, without any secret
    // this client holds; empty when it has none.
    wxString ServiceText(const std::string& reply) const;
    // Status and text of the last token reply that was not a 200.
    long formStatus = 0;
    wxString formText;
    // The checks before a company-API request, refreshing an expired access token
    // first; ResultOk when the request may go.
    int ReadyForRequest(const wxString& path, bool traceRefreshFailure);
    void ForgetTokens();
    bool HandOverTokens();

    bool rotationPending = false;
};
