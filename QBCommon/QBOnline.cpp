/*
 * Ties one company's stored authorisation to an OAuth client and to the company API of the online
 * service. Connect reads the company's entry from the access file, refreshes its tokens and checks
 * the identifier by fetching the company information; it falls back to GetAuthorised's browser
 * sign-in when there is no entry or the grant is refused. Requests go through GetRequestToFile or
 * PostJSONResponseToFile, which resend once after a 401, sort failed refreshes with the EndedBy
 * helpers and leave the reply in the response file, where CheckFormat and the fault loggers read
 * it. Tokens rotated by any refresh come back through HandOverRefreshedTokens and are stored at
 * once, and Disconnect wipes every secret and identifier this object holds.
 */
#include "QBCommon/QBOnline.h"

#include "Common/ComLog.h"
#include "Common/EasyCurl.h"
#include "Common/Prompts.h"
#include "Common/RunFolder.h"
#include "Common/SecureWipe.h"
#include "Common/TextHelpers.h"
#include "Common/wxJSONFile.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/QBOAuth2.h"

#include <curl/curl.h>
#include <wx/log.h>
#include <wx/xml/xml.h>

#include <cstdio>
#include <random>

namespace {

// A status text goes to the status bar; most are also written to the log file.
void Status(const wxString& text, bool alsoLog = false) {
    wxLogStatus("%s", text);
    if (alsoLog) ComLog().LogMessage(text);
}

// A date that is surely past: an expiry set to it marks a refresh token that cannot be used.
wxDateTime OneYearAgo() { return wxDateTime::Now().Add(wxDateSpan(-1, 0, 0, 0)); }

// The HTTP library's text for a transfer result; nothing for the client's own codes.
wxString TransferText(int result) {
    // The OAuth client's own results (ResultOk and the negative Result codes) are zero or below;
    // only positive values are libcurl codes with a text of their own.
    if (result <= 0) return wxString();
    return wxString::FromUTF8(curl_easy_strerror(static_cast<CURLcode>(result)));
}

// Copies the UTF-8 bytes with the length the buffer reports, rather than stopping at the first
// NUL.
std::string Narrow(const wxString& text) {
    const wxScopedCharBuffer utf8 = text.utf8_str();
    return std::string(utf8.data(), utf8.length());
}

// A fresh 32-character state value for each authorisation address, every character drawn through
// std::random_device from letters and digits.
wxString RandomState() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device device;
    // sizeof counts the terminating NUL, so the highest index is sizeof minus 2: the 63-byte array
    // gives indices 0 to 61, the 62 letters and digits.
    std::uniform_int_distribution<int> pick(0, sizeof alphabet - 2);
    wxString state;
    for (int i = 0; i < 32; ++i) state += alphabet[pick(device)];
    return state;
}

// False both when the file does not parse as UTF-8 XML and when it parses without a root element,
// so callers may use GetRoot without a check.
bool LoadXml(const wxString& path, wxXmlDocument& doc) {
    wxLogNull quiet;  // the caller words the failure itself
    return doc.Load(path, "UTF-8") && doc.GetRoot();
}

// Skips text and comment nodes, such as the whitespace between tags; null when the node has no
// element child.
wxXmlNode* FirstElementChild(const wxXmlNode* node) {
    for (wxXmlNode* c = node->GetChildren(); c; c = c->GetNext())
        if (c->GetType() == wxXML_ELEMENT_NODE) return c;
    return nullptr;
}

}  // namespace

// Blanks the four strings of a rotated authorisation; refreshExpiry is left as it is.
void RotatedAuthorisation::Wipe() {
    WipeString(companyName);
    WipeString(companyId);
    WipeString(accessToken);
    WipeString(refreshToken);
}

// Starts with no tokens and an expiry in the past; the redirect is the loopback address that every
// authorisation address of this object carries.
QBOnline::QBOnline() {
    userDataDir = UserDataFolder();
    refreshExpiry = OneYearAgo();
    appName = ProductName();
    redirectUri = "http://127.0.0.1/authorised.html";
    // The user folder must exist before the run folder is made inside it.
    EnsurePrivateFolder(userDataDir);
    // Another client, in this program or another copy, must never read this one's reply.
    runFolder = std::make_unique<RunFolder>(userDataDir, RunFolder::ClientPrefix);
    // When the run folder could not be made, the reply falls back to a file directly in the user
    // folder.
    responseFile = runFolder->Path().empty() ? userDataDir + "/response.txt" : runFolder->File("response.txt");
}

// Disconnect may still save tokens read from the OAuth client, so it runs before the client is
// released.
QBOnline::~QBOnline() {
    Disconnect();
    oauthClient.reset();
}

// Accepts 1 to 32 ASCII letters or digits: "123145" passes, while an empty value, "12 34" or
// "12/34" fails, so a pasted value cannot add anything to a request path.
bool QBOnline::IsValidCompanyId(const wxString& id) {
    if (id.empty() || id.length() > 32) return false;
    for (const wxUniChar c : id)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'))) return false;
    return true;
}

// Empty when the identifier fails the check; every caller treats an empty path as a failed
// request.
wxString QBOnline::CompanyPath(const wxString& tail) const {
    if (!IsValidCompanyId(companyId)) {
        // Not quoted: a pasted identifier may be something else the user copied.
        ComLog().LogError("Invalid QuickBooks Company ID.");
        return wxString();
    }
    return companyId + tail;
}

wxString QBOnline::WithoutCompanyId(wxString text) const {
    // The service echoes the identifier it refused, and a refused one may be whatever
    // the user pasted, the authorisation code included.
    if (!companyId.empty()) text.Replace(companyId, "<Company ID>");
    return text;
}

// ---------------------------------------------------------------- connection

bool QBOnline::Connect(AccessFile* file, const wxString& clientIdText, const wxString& clientSecretText) {
    // Recorded even when null, so StoreAuthorisation and GetAuthorised later see the file of this
    // call.
    accessFile = file;
    // An open connection is ended first, which saves its tokens while its refresh token is still
    // usable.
    if (connected) {
        // Disconnecting wipes the name, which this connection still needs.
        const wxString name = companyName;
        Disconnect();
        companyName = name;
    }
    // Without an access file nothing can be read or stored.
    if (!accessFile) {
        Status(wxString());
        return false;
    }
    // The old credentials are blanked before the new ones replace them.
    WipeString(clientId);
    WipeString(clientSecret);
    clientId = Narrow(clientIdText);
    clientSecret = Narrow(clientSecretText);
    // Cleared so that a previous company's country is not reported for this one; GetCompanyInfo
    // fills it again.
    companyCountry.clear();
    if (!accessFile->IsLoaded()) accessFile->Load(clientIdText);
    Status(wxString());

    // Kept apart from companyName, which a name change accepted below replaces.
    requestedCompanyName = companyName;
    // Only what the stored entry holds may say which company this name belongs to.
    WipeString(companyId);
    // ReadCompany fills the identifier, tokens and expiry for this name, and its result says
    // whether they may be used.
    const bool stored = accessFile->ReadCompany(companyName, companyId, accessToken, refreshToken, refreshExpiry);
    WipeString(storedCompanyId);
    // The identifier of the stored entry as ReadCompany left it: GetAuthorised compares any new
    // sign-in against it.
    storedCompanyId = companyId;
    if (!stored) {
        // Only a stored entry can have expired: a company never authorised is told so.
        if (accessFile->HasCompany(companyName))
            Status("Authentication expired - need to re-Authorise!", true);
        else
            Status("Not authorised yet - need to Authorise!", true);
        // With no usable entry, a fresh sign-in alone decides the connection.
        connected = GetAuthorised();
    } else {
        Status("Connecting...", true);
        // Stored tokens give a client whose access token counts as expired, so the refresh below
        // always runs first.
        NewOAuthClient(
            std::make_unique<QBOAuth2>(clientId, clientSecret, refreshToken, accessToken, refreshExpiry));
        // The refresh proves the grant and, on success, has already stored the rotated tokens
        // through HandOverRefreshedTokens.
        const int result = oauthClient->refreshAccessToken();
        if (oauthClient->RotationPending()) {
            // Refreshed but not stored (reported): the connection must not go on
            // with tokens that exist only in memory.
            Status(wxString());
            return false;
        }
        // Only a refusal sends the user back to sign in; network, server and local failures keep
        // the stored tokens for a later try.
        if (result == QBOAuth2::ResultRefused) {
            Status("Authentication failed - need to re-Authorise!", true);
            connected = GetAuthorised();
        } else if (result != 0) {
            Status("Connect Failed - Try Again Later");
            return false;
        } else {
            // The refresh has stored the new tokens already.
            connected = true;
            wxString received;
            // Fetching the company information proves that the identifier answers for these tokens
            // and gives the service's current name; a different name is put to the user.
            if (GetCompanyInfo(received, false, false)) {
                if (received != companyName) AskAboutNameChange(received);
            } else {
                // Pending log messages are shown before the failure is handled.
                wxLog::FlushActive();
                connected = false;
                ComLog().LogMessage(received);
                // GetCompanyInfo puts "Network Error" in the name when the request itself did not
                // succeed: the grant is not blamed then and no sign-in starts.
                if (received == "Network Error") {
                    Status(wxString());
                    return false;
                }
                Status("Authentication failed - need to re-Authorise!", true);
                connected = GetAuthorised();
            }
        }
    }
    if (connected) {
        Status("Connected.", true);
        return true;
    }
    Status(wxString());
    return false;
}

const char* const QBOnline::kNameMismatchCaption = "Company Name Change";

// One question serves both the connect-time check and the sign-in check: expected is the name held
// here, received the name the service gave.
wxString QBOnline::NameMismatchQuestion(const wxString& expected, const wxString& received) {
    return "Company name mismatch!\n\nExpected: " + expected + "\nReceived: " + received +
           "\nDo you want to accept and save the new name?\n";
}

// Declined, the name held here stays; accepted, the new name is stored at once with the current
// tokens.
bool QBOnline::AskAboutNameChange(const wxString& received) {
    const wxString text = NameMismatchQuestion(companyName, received);
    ComLog().LogMessage(text);
    if (!GetPrompts().AskYesNo(text, kNameMismatchCaption)) return false;
    ComLog().LogMessage("Company Name Change to: " + received);
    companyName = received;
    return SaveAuthorisation();
}

// Every OAuth client is wired here, so each replacement shares this object's response file and
// callbacks.
void QBOnline::NewOAuthClient(std::unique_ptr<QBOAuth2> client) {
    oauthClient = std::move(client);
    // Its replies are read from this client's response file.
    oauthClient->responseFile = responseFile;
    // The callbacks capture this object, so the OAuth client must not outlive it; the destructor
    // releases the client first.
    oauthClient->tokensRefreshed = [this] { return HandOverRefreshedTokens(); };
    // The callback reads cancelRequested at each check, so a function swapped in later, as during
    // the code exchange, takes effect; when none is set, nothing is cancelled.
    oauthClient->httpClient.cancelRequested = [this] { return cancelRequested && cancelRequested(); };
    // Forwarded only when the caller has set renewingSignIn.
    oauthClient->renewingSignIn = [this](bool renewing) {
        if (renewingSignIn) renewingSignIn(renewing);
    };
}

// Run by the OAuth client after each successful refresh, on the refreshing thread: it copies the
// new tokens in and stores them at once, and its result tells the client whether they were kept.
bool QBOnline::HandOverRefreshedTokens() {
    accessToken = oauthClient->accessToken;
    refreshToken = oauthClient->refreshToken;
    refreshExpiry = oauthClient->refreshTokenExpiry;
    RotatedAuthorisation rotated = CurrentAuthorisation();
    // A caller-supplied tokenHandOver does the storing when set; otherwise the access file is
    // written here.
    return tokenHandOver ? tokenHandOver(rotated) : StoreAuthorisation(rotated);
}

// Copies the five authorisation fields into the one value that StoreAuthorisation and
// tokenHandOver take.
RotatedAuthorisation QBOnline::CurrentAuthorisation() const {
    RotatedAuthorisation current;
    current.companyName = companyName;
    current.companyId = companyId;
    current.accessToken = accessToken;
    current.refreshToken = refreshToken;
    current.refreshExpiry = refreshExpiry;
    return current;
}

bool QBOnline::GetAuthorised() {
    // A client without tokens replaces any earlier client, and the earlier tokens go with it.
    NewOAuthClient(std::make_unique<QBOAuth2>(clientId, clientSecret));
    // Without the service's endpoints (discovery failed, already reported) the browser
    // would only show an error page.
    if (oauthClient->authorizationEndpoint.empty() || oauthClient->tokenEndpoint.empty()) {
        Status(wxString());
        return false;
    }
    // The tokens must be storable before the user goes through the sign-in.
    if (!accessFile || !accessFile->IsLoaded() || !accessFile->HasPassword()) {
        ComLog().LogError("QB file not ready");
        Status(wxString());
        return false;
    }
    const wxString state = RandomState();
    const std::string url = oauthClient->prepareAuthURL(wxString::FromUTF8(redirectUri), state);
    if (url.empty()) {
        Status(wxString());
        return false;
    }
    const wxString text = appName +
                          " is about to open your default web browser to connect with QuickBooks Online.\n\n"
                          "Please note Intuit no longer supports the Internet Explorer 11 (IE11) browser for "
                          "QuickBooks Authorization screens.\n\n"
                          "When you log into QuickBooks in the browser, you will be asked to Authorise " +
                          appName +
                          " to access your account.\n"
                          "After you have Authorised access, you will receive an access code to copy from "
                          "the browser into " +
                          appName + ".\n\nPlease click OK to proceed.";
    // Cancelled here, nothing has been sent to the service yet.
    const bool proceed = GetPrompts().AskOkCancel(text, "Initiating Browser Connection");
    Status(wxString());
    if (!proceed) return false;

    Status("Starting default browser...", true);
    const wxString address = wxString::FromUTF8(url);
    wxLogDebug("%s\n", "Authorisation URL:\n" + address);
    if (GetPrompts().OpenBrowser(address)) {
        // Waits 2000 ms after the browser opens, before the code window is shown.
        GetPrompts().Wait(2000);
    } else {
        // The code window shows the address: signing in from any browser still works.
        ComLog().LogError(wxString::Format("Failed to open link in browser:\n%s\n\n"
                                           "Copy the sign-in address from the authorisation codes window into a "
                                           "web browser.",
                                           address));
    }

    wxString enteredId, code;
    // The user enters the company identifier and the authorisation code; the code is wiped on
    // every path below once it is no longer needed.
    if (!GetPrompts().EnterAuthCode(address, enteredId, code)) {
        WipeString(code);
        ComLog().LogMessage("Cancelled");
        return false;
    }
    Status("Confirming authorisation...", true);
    companyId = enteredId;
    WipeString(enteredId);
    // Checked before any exchange, so no code is sent together with an unusable identifier.
    if (!IsValidCompanyId(companyId)) {
        WipeString(code);
        ComLog().LogError("Invalid QuickBooks Company ID.");
        return false;
    }
    // The exchange runs off the main thread, behind a window whose Cancel ends the
    // transfer, so that a stalled service neither freezes nor traps the user.
    int result = QBOAuth2::ResultMissing;
    {
        // The worker only uses these locals; the window's Cancel sets the cancel flag.
        QBOAuth2* const exchange = oauthClient.get();
        const wxString redirect = wxString::FromUTF8(redirectUri);
        std::atomic<bool> cancel{false};
        // The HTTP client's cancel check, wired in NewOAuthClient, reads this window's flag during
        // the exchange; the previous function is put back afterwards.
        const auto previousCancel = cancelRequested;
        cancelRequested = [&cancel] { return cancel.load(); };
        // The lambda captures the locals of this scope by reference, so RunCancellable must return
        // only once the worker has finished.
        GetPrompts().RunCancellable("Confirming authorisation with QuickBooks Online...", appName,
                                    [&] { result = exchange->getBearerTokens(code, redirect); }, cancel);
        cancelRequested = previousCancel;
    }
    WipeString(code);
    if (result == EasyCurl::Cancelled) {
        Status(wxString());
        ComLog().LogMessage("Cancelled");
        return false;
    }
    // Any other non-zero result, the client's negative codes included, is reported as a network
    // error; TransferText adds text only for libcurl codes.
    if (result != 0) {
        Status("Network Error!");
        ComLog().LogError("Access Token: Network Error: " + TransferText(result));
        return false;
    }
    wxLogDebug("BEARER TOKEN RESPONSE");
    // The exchanged tokens are copied here but not stored: storing waits until the company checks
    // below have passed.
    accessToken = oauthClient->accessToken;
    refreshToken = oauthClient->refreshToken;
    refreshExpiry = oauthClient->refreshTokenExpiry;
    wxLogStatus("%s", "Connecting...");
    // Set before the check because GetCompanyInfo refuses to run while not connected.
    connected = true;
    wxString name;
    // Only an answer from the service for this identifier, with a non-empty name, shows that the
    // code and the identifier belong together.
    if (!GetCompanyInfo(name, true, false) || name.empty()) {
        Status("Authentication failed!");
        ComLog().LogError("Authentication failed!");
        connected = false;
        // These tokens are never stored: revoke them rather than leave a live grant
        // behind for an identifier the service would not answer for.
        oauthClient->revokeTokens();
        WipeString(accessToken);
        WipeString(refreshToken);
        return false;
    }
    // The stored entry's identifier decides; without one, what the caller knows of the
    // company (a folder of another company's, or names that differ from the one signed in).
    CompanyMatch match;
    // A stored entry's identifier decides: any other identifier is another company, whatever its
    // name.
    if (!storedCompanyId.empty()) {
        if (companyId != storedCompanyId) match = {CompanyMatch::Other, companyName};
    } else if (matchSignIn) {
        match = matchSignIn(companyId, name);
    }
    if (match.verdict == CompanyMatch::Other) {
        // Another company's sign-in: its lists and invoices must never reach this
        // company's folder, nor its authorisation this company's entry.
        ComLog().LogError(wxString::Format("The company ID entered belongs to \"%s\", not to \"%s\".\n"
                                           "The authorisation was not stored. Sign in to \"%s\" and copy its own "
                                           "company ID.",
                                           name, match.expected, match.expected));
        DropSignIn();
        return false;
    }
    // Unproven: the service's name must be accepted by the user before anything is stored.
    if (match.verdict == CompanyMatch::Unproven) {
        const wxString text = NameMismatchQuestion(match.expected, name);
        ComLog().LogMessage(text);
        if (!GetPrompts().AskYesNo(text, kNameMismatchCaption)) {
            ComLog().LogMessage("Company name not accepted: the authorisation was not stored.");
            DropSignIn();
            return false;
        }
        ComLog().LogMessage("Company Name Change to: " + name);
    }
    // Logged only once the service has answered for it.
    ComLog().LogMessage("Company ID : " + companyId);
    // The service's name replaces the one asked for, and the tokens then go to the access file.
    companyName = name;
    return SaveAuthorisation();
}

// Undoes a sign-in that is not kept: the fresh grant is revoked, its tokens are wiped and the
// stored entry's identifier is restored, so the stored entry itself stays as it was.
void QBOnline::DropSignIn() {
    Status(wxString());
    connected = false;
    oauthClient->revokeTokens();
    WipeString(accessToken);
    WipeString(refreshToken);
    WipeString(companyId);
    companyId = storedCompanyId;
}

// While connected, the OAuth client's tokens are taken first, since a refresh may have rotated
// them after they were copied; a failed write ends the connection.
bool QBOnline::SaveAuthorisation() {
    if (connected && oauthClient) {
        accessToken = oauthClient->accessToken;
        refreshToken = oauthClient->refreshToken;
        refreshExpiry = oauthClient->refreshTokenExpiry;
    }
    RotatedAuthorisation current = CurrentAuthorisation();
    if (!StoreAuthorisation(current)) {
        connected = false;
        return false;
    }
    companyName = current.companyName;
    return true;
}

// Writes only through a loaded access file; each failure is logged here, so callers only check the
// result.
bool QBOnline::StoreAuthorisation(RotatedAuthorisation& authorisation) {
    if (!accessFile || !accessFile->IsLoaded()) {
        ComLog().LogError("QB file not ready");
        return false;
    }
    if (!accessFile->SaveCompany(authorisation.companyName, authorisation.companyId, authorisation.accessToken,
                                 authorisation.refreshToken, authorisation.refreshExpiry)) {
        ComLog().LogError("Error saving authorisation.");
        return false;
    }
    return true;
}

void QBOnline::Disconnect() {
    // When not connected it does nothing, and the credentials held here are neither saved nor
    // wiped.
    if (!connected) return;
    // The client's tokens are saved only while its refresh token is non-empty and expires in the
    // future, so only a grant that can still be used is written back.
    if (oauthClient && !oauthClient->refreshToken.empty() && oauthClient->refreshTokenExpiry > wxDateTime::Now())
        SaveAuthorisation();
    connected = false;
    // The expiry is set in the past so that later reads of it find no usable token.
    refreshExpiry = OneYearAgo();
    WipeString(accessToken);
    WipeString(refreshToken);
    WipeString(clientId);
    WipeString(clientSecret);
    WipeString(companyId);
    WipeString(storedCompanyId);
    WipeString(requestedCompanyName);
    WipeString(companyName);
    oauthClient.reset();
}

bool QBOnline::DeAuthorise() {
    // Only a successful revocation (result 0) disconnects; a failed one keeps the connection and
    // its tokens.
    if (connected && oauthClient) {
        if (oauthClient->revokeTokens() == 0) {
            Disconnect();
            return true;
        }
        ComLog().LogError("Deauthorise Request Failed.");
        return false;
    }
    wxLogError("Not connected to QuickBooks.");
    return false;
}

// ---------------------------------------------------------------- requests

bool QBOnline::GetRequestToFile(const wxString& path, bool json) {
    wxLogDebug("%s\n", "Request:\n" + path);
    // Cleared first, so requestCancelled speaks of this request only.
    requestCancelled = false;
    if (!connected || !oauthClient) return false;
    // With json false no accept type is sent, and GetCompanyInfo then reads the reply as XML.
    int result = oauthClient->getRequest(path, json ? "application/json" : "");
    // A 401 on a transferred request may get one forced refresh and a single resend; a second 401
    // goes back as it is.
    if (RenewedAfterRefusal(result)) result = oauthClient->getRequest(path, json ? "application/json" : "");
    // Zero means the transfer completed, whatever the HTTP status: CheckFormat judges the status
    // and the reply afterwards.
    if (result == 0) return true;
    // The order matters: throttling is checked before the other ResultTryLater failures, and a
    // failed refresh transfer before the general network error, which takes whatever is left.
    if (EndedByCancel(result)) return false;
    if (EndedByRefusedRefresh(result)) return false;
    if (EndedByThrottledRefresh(result)) return false;
    if (EndedByFailedRefresh(result)) return false;
    if (EndedByUnansweredRefresh(result)) return false;
    Status("Network Error!");
    ComLog().LogError(WithoutCompanyId("Get File: Network Error: " + TransferText(result) + "\n" +
                                       oauthClient->apiBaseUrl + "\n" + path));
    return false;
}

bool QBOnline::PostJSONResponseToFile(const wxString& path, const wxString& body) {
    wxLogDebug("%s\n\n", "POST JSON:\n" + body);
    wxLogDebug("%s\n", "Request:\n" + path);
    requestCancelled = false;
    if (!connected || !oauthClient) return false;
    int result = oauthClient->postJSON(path, body);
    // Resends the same body once after a forced refresh, as GetRequestToFile does.
    if (RenewedAfterRefusal(result)) result = oauthClient->postJSON(path, body);
    if (result == 0) return true;
    if (EndedByCancel(result)) return false;
    if (EndedByRefusedRefresh(result)) return false;
    if (EndedByThrottledRefresh(result)) return false;
    if (EndedByFailedRefresh(result)) return false;
    if (EndedByUnansweredRefresh(result)) return false;
    Status("Network Error!");
    ComLog().LogError(WithoutCompanyId("Post Data: Network Error: " + TransferText(result) + "\n" +
                                       oauthClient->apiBaseUrl + "\n" + path));
    return false;
}

bool QBOnline::EndedByCancel(int result) {
    if (result != EasyCurl::Cancelled) return false;
    // The user asked for it: no network error.
    requestCancelled = true;
    ComLog().LogMessage("Request cancelled.");
    return true;
}

bool QBOnline::EndedByThrottledRefresh(int result) {
    // Both this check and EndedByFailedRefresh take ResultTryLater; this one runs first and takes
    // only the 429 case.
    if (result != QBOAuth2::ResultTryLater || !oauthClient->refreshThrottled) return false;
    // Sent again after the wait, as any throttled request is.
    throttled = true;
    ComLog().LogMessage("Refresh Tokens throttled.");
    return true;
}

bool QBOnline::EndedByFailedRefresh(int result) {
    if (result != QBOAuth2::ResultTryLater) return false;
    // The service answered the refresh without refusing it (a server error): no fault
    // of the network, and the request itself never went out. Its status and words.
    ComLog().LogError(oauthClient->refreshFailure + "\nThe request was not sent. Try again later.");
    return true;
}

bool QBOnline::RenewedAfterRefusal(int& result) {
    // Only a completed transfer answered with 401, and only when the caller's renewRefusedToken
    // agrees; true means the refresh succeeded and the caller resends, while a failed refresh
    // leaves its result for the EndedBy checks.
    if (result != 0 || oauthClient->lastHttpStatus != 401 || !renewRefusedToken || !renewRefusedToken()) return false;
    ComLog().LogMessage("Access token refused by QuickBooks (HTTP Response: 401): refreshing it and sending the request again.");
    result = oauthClient->RefreshForRequest(true);
    return result == 0;
}

bool QBOnline::EndedByUnansweredRefresh(int result) {
    // A positive result is a libcurl code, and with refreshFailed set it belongs to the refresh's
    // transfer, not to the request.
    if (!oauthClient->refreshFailed || result <= 0) return false;
    // The transfer of the refresh failed, not the request's: that never went out.
    Status("Network Error!");
    ComLog().LogError("Refresh Tokens: Network Error: " + TransferText(result) +
                      "\nThe request was not sent. Try again later.");
    return true;
}

bool QBOnline::EndedByRefusedRefresh(int result) {
    if (result != QBOAuth2::ResultRefused) return false;
    // The grant is dead (the OAuth client has forgotten its tokens): the connection
    // ends, so that the next Sync connects and authorises anew. Only what belongs to
    // the calling thread is touched; the OAuth client is replaced at that connect, on
    // the main thread.
    connected = false;
    WipeString(accessToken);
    WipeString(refreshToken);
    // Raised once: a status line too would stand beside it in a run's result.
    ComLog().LogError("Authentication failed - need to re-Authorise!");
    return true;
}

bool QBOnline::GetCompanyInfo(wxString& name, bool logErrors, bool json) {
    // Both flags are reset before the request, so they describe only this call.
    throttled = false;
    requestCancelled = false;
    if (!connected || !oauthClient) {
        if (logErrors) wxLogError("Not connected to QuickBooks Online!");
        return false;
    }
    // The identifier appears twice: as the path prefix CompanyPath adds and as the companyinfo
    // record's own identifier.
    const wxString path = CompanyPath("/companyinfo/" + companyId);
    if (path.empty()) return false;
    // Every request failure, cancel and refusal included, comes back as "Network Error" in name,
    // which Connect uses to tell a failed request from a bad answer.
    if (!GetRequestToFile(path, json)) {
        name = "Network Error";
        return false;
    }
    // CheckFormat also sets throttled for a 429 or a throttling fault; such a reply is not logged
    // as invalid.
    if (!CheckFormat(false, logErrors, json)) {
        if (logErrors && !throttled) ComLog().LogError("CompanyInfo: Invalid format.");
        return false;
    }
    if (json) {
        JsonDocument value;
        if (!LoadJsonFile(wxFileName(responseFile), value)) {
            if (logErrors) ComLog().LogError("CompanyInfo: Invalid JSON format.");
            return false;
        }
        // The country comes with the name and lands in companyCountry.
        return ParseCompanyInfoJSON(value, name, companyCountry);
    }
    wxXmlDocument doc;
    if (!LoadXml(responseFile, doc)) {
        if (logErrors) ComLog().LogError("CompanyInfo: Invalid XML format.");
        return false;
    }
    return ParseCompanyInfoXML(doc, name, companyCountry);
}

bool QBOnline::GetQueryToFile(const wxString& query) {
    throttled = false;
    requestCancelled = false;
    if (!connected || !oauthClient) {
        wxLogError("Not connected to QuickBooks Online!");
        return false;
    }
    // The query text is percent-encoded into the path; query replies are always asked for, and
    // checked, as JSON.
    const wxString path = CompanyPath("/query?query=" + UrlEncode(query, true));
    if (path.empty() || !GetRequestToFile(path, true)) return false;
    return CheckFormat(true, true, true);
}

bool QBOnline::PostToCompany(const wxString& endpoint, const wxString& body) {
    throttled = false;
    requestCancelled = false;
    // postSent and postStatus are reset first, so PostMayHaveReached speaks only of this post.
    postSent = false;
    postStatus = 0;
    if (!connected || !oauthClient) {
        wxLogError("Not connected to QuickBooks Online!");
        return false;
    }
    const wxString path = CompanyPath(endpoint);
    if (path.empty()) return false;
    const bool transferred = PostJSONResponseToFile(path, body);
    postSent = oauthClient->postSent;
    // postStatus stays 0 when the transfer failed, which PostMayHaveReached reads as a reply never
    // received.
    postStatus = transferred ? oauthClient->lastHttpStatus : 0;
    return transferred && CheckFormat(false, true, true);
}

bool QBOnline::PostMayHaveReached() const {
    // Sent whole, and no reply came that says no: the connection lost before the reply
    // was in, or a 200 that could not be read.
    return postSent && (postStatus == 0 || postStatus == 200);
}

bool QBOnline::PostInvoice(const wxString& body) { return PostToCompany("/invoice", body); }

bool QBOnline::PostCustomer(const wxString& body) { return PostToCompany("/customer", body); }

// Judges a completed transfer from its HTTP status and the first 200 bytes of the reply file: a
// 429 only marks throttling, and otherwise the head must open with '{' or '<' and name the
// expected record.
bool QBOnline::CheckFormat(bool isQuery, bool logErrors, bool expectJson) {
    const int status = oauthClient ? oauthClient->lastHttpStatus : 0;
    throttled = status == 429;
    // A throttled request is sent again; whatever its reply says is no fault of the run.
    if (throttled) return false;
    // A status other than 200 is logged but not decisive, since its body may be a fault to decode
    // below.
    if (logErrors && status != 200) ComLog().LogMessage(wxString::Format("HTTP Response Code: %i", status));

    FILE* f = std::fopen(responseFile.utf8_str(), "rb");
    if (!f) {
        if (logErrors) ComLog().LogError("Error - Failed to open file: " + responseFile);
        return false;
    }
    // At most 200 bytes are read; when none came, feof tells an empty file from a read error.
    char buf[200];
    const size_t n = std::fread(buf, 1, sizeof buf, f);
    const bool atEnd = std::feof(f) != 0;
    std::fclose(f);
    if (n == 0) {
        if (logErrors) ComLog().LogError(atEnd ? wxString("Empty response file.") : "Error reading file:\n" + responseFile);
        return false;
    }
    // Decoded as Latin-1 so that any bytes convert, even a multibyte UTF-8 character cut at the
    // 200-byte boundary.
    wxString head(buf, wxConvISO8859_1, n);
    // Only leading spaces and tabs are trimmed; a reply that opens with a newline fails the
    // first-character tests.
    TrimLeftChars(head, " \t");
    const wxUniChar first = head.empty() ? wxUniChar(0) : head[0];
    auto contains = [&](const char* s) { return head.find(s) != wxString::npos; };
    auto invalidContents = [&] {
        if (!logErrors) return;
        ComLog().LogError(WithoutCompanyId("Invalid response contents:\n" + head));
        wxLogError("Invalid Response File Format");
    };

    if (expectJson) {
        // For a query, a head such as {"QueryResponse":{...}} passes; a head such as {"Fault":...}
        // goes to LogJSONFault.
        if (first == '{') {
            if (isQuery ? contains("\"QueryResponse\"")
                        : contains("\"CompanyInfo\"") || contains("\"Invoice\"") || contains("\"Customer\""))
                return true;
            if (logErrors) LogJSONFault();
            return false;
        }
        // XML where JSON was asked for is still decoded for its fault.
        if (first == '<') {
            if (logErrors) LogXMLFault();
        } else {
            invalidContents();
        }
        return false;
    }
    if (first == '<') {
        if (contains(isQuery ? "<QueryResponse" : "<CompanyInfo")) return true;
        if (logErrors) LogXMLFault();
        return false;
    }
    invalidContents();
    return false;
}

// Reads the Fault elements of the reply in turn: code 3001 or a ThrottleExceeded message marks
// throttling instead of being logged, the first fault with an Error child ends the search, and
// with none the reply is reported as unreadable.
void QBOnline::LogXMLFault() {
    wxXmlDocument doc;
    if (!LoadXml(responseFile, doc)) {
        ComLog().LogError("Invalid XML format.");
        return;
    }
    const wxXmlNode* root = doc.GetRoot();
    if (root->GetName() != "IntuitResponse") {
        ComLog().LogError("XML file is not valid IntuitResponse.");
        return;
    }
    for (const wxXmlNode* fault = root->GetChildren(); fault; fault = fault->GetNext()) {
        if (fault->GetType() != wxXML_ELEMENT_NODE || fault->GetName() != "Fault") continue;
        const wxString type = fault->GetAttribute("type");
        wxString code, message, detail;
        const wxXmlNode* error = nullptr;
        for (const wxXmlNode* c = fault->GetChildren(); c; c = c->GetNext())
            if (c->GetType() == wxXML_ELEMENT_NODE && c->GetName() == "Error") {
                error = c;
                break;
            }
        if (error) {
            code = error->GetAttribute("code");
            int read = 0;
            // Stops after two Message or Detail children; a second of the same kind replaces the
            // first.
            for (const wxXmlNode* c = error->GetChildren(); c && read < 2; c = c->GetNext()) {
                if (c->GetName() == "Message") {
                    message = c->GetNodeContent();
                    ++read;
                } else if (c->GetName() == "Detail") {
                    detail = c->GetNodeContent();
                    ++read;
                }
            }
        }
        if (code == "3001" || message.Contains("ThrottleExceeded")) {
            throttled = true;
        } else {
            ComLog().LogError(WithoutCompanyId(
                wxString::Format("Intuit Fault:%s, Error Code:%s\n%s\n%s\n", type, code, message, detail)));
        }
        if (error) return;
    }
    ComLog().LogError("Unable to decipher Intuit response.");
}

void QBOnline::LogJSONFault() {
    JsonDocument value;
    if (!LoadJsonFile(wxFileName(responseFile), value) || !value.IsObject()) {
        ComLog().LogError("Invalid JSON format.");
        return;
    }
    // Validation faults come with capitalised members, authentication faults with
    // lower-case ones ("fault", "error", "message", "detail").
    const auto member = [](const JsonValue& object, const char* upper, const char* lower) {
        const JsonValue* found = JsonMember(object, upper);
        return found ? found : JsonMember(object, lower);
    };
    const JsonValue* fault = member(value, "Fault", "fault");
    if (!fault) {
        ComLog().LogError("Unknown JSON Response Type.");
        return;
    }
    const JsonValue* errors = member(*fault, "Error", "error");
    // The service's throttling fault, as the XML reader knows it: retried, not reported.
    if (errors && errors->IsArray()) {
        for (const JsonValue& e : errors->GetArray()) {
            const JsonValue* c = JsonMember(e, "code");
            const JsonValue* m = member(e, "Message", "message");
            if ((c && JsonAsString(*c) == "3001") || (m && JsonAsString(*m).Contains("ThrottleExceeded"))) {
                throttled = true;
                return;
            }
        }
    }
    wxString text;
    const auto addLine = [&text](const wxString& line) {
        if (!text.empty()) text += "\n";
        text += line;
    };
    // For example {"Fault":{"type":"ValidationFault","Error":[{"code":"6000","Message":"x"}]}}
    // gives "QB Fault type: ValidationFault", "Error Code: 6000" and "Message: x" on three lines.
    if (const JsonValue* type = JsonMember(*fault, "type")) text = "QB Fault type: " + JsonAsString(*type);
    if (errors && errors->IsArray()) {
        for (const JsonValue& e : errors->GetArray()) {
            if (const JsonValue* c = JsonMember(e, "code")) addLine("Error Code: " + JsonAsString(*c));
            if (const JsonValue* m = member(e, "Message", "message")) addLine("Message: " + JsonAsString(*m));
            if (const JsonValue* d = member(e, "Detail", "detail")) addLine("Detail: " + JsonAsString(*d));
        }
    }
    ComLog().LogError(WithoutCompanyId(text));
}

bool QBOnline::ReadQueryNumResults(const JsonValue& value, int& count) {
    // Zeroed first, so a failure or an empty page leaves a count of 0.
    count = 0;
    const JsonValue* response = JsonMember(value, "QueryResponse");
    if (!response) {
        wxLogDebug("Query: JSON Response is not QueryResponse.");
        return false;
    }
    const JsonValue* max = JsonMember(*response, "maxResults");
    // Past the last record the service answers an empty QueryResponse: no more results.
    if (!max && response->IsObject() && response->ObjectEmpty()) return true;
    if (!max) {
        wxLogDebug("Query: maxResults field not found in QueryResponse JSON file.");
        return false;
    }
    const wxString text = JsonAsString(*max);
    long n = 0;
    // A maxResults of "100" gives 100; an empty or non-numeric text fails.
    if (text.empty() || !text.ToCLong(&n, 10)) return false;
    count = static_cast<int>(n);
    return true;
}

// ---------------------------------------------------------------- company information

bool ParseCompanyInfoJSON(const JsonValue& value, wxString& name, wxString& country) {
    // Both outputs are cleared first, so after a failure they are empty.
    name.clear();
    country.clear();
    if (!value.IsObject()) {
        ComLog().LogError("CompanyInfo: Invalid JSON format.");
        return false;
    }
    const JsonValue* info = JsonMember(value, "CompanyInfo");
    if (!info) {
        ComLog().LogError("CompanyInfo: JSON Response is not CompanyInfo.");
        return false;
    }
    const JsonValue* companyName = JsonMember(*info, "CompanyName");
    if (!companyName) {
        ComLog().LogError("CompanyInfo: CompanyName field not found in CompanyInfo JSON file.");
        return false;
    }
    name = JsonAsString(*companyName);
    // An empty name or the text "null" counts as no name.
    if (name.empty() || name == "null") {
        ComLog().LogError("CompanyInfo: CompanyName value invalid.");
        return false;
    }
    // Country is optional; when it is absent, country stays empty.
    if (const JsonValue* c = JsonMember(*info, "Country")) country = JsonAsString(*c);
    return true;
}

bool ParseCompanyInfoXML(const wxXmlDocument& document, wxString& name, wxString& country) {
    name.clear();
    country.clear();
    const wxXmlNode* root = document.GetRoot();
    if (!root || root->GetName() != "IntuitResponse") {
        ComLog().LogError("CompanyInfo: XML file is not valid IntuitResponse.");
        return false;
    }
    // Only the first element under the root is looked at; text or comment nodes before it are
    // skipped.
    const wxXmlNode* info = FirstElementChild(root);
    if (!info || info->GetName() != "CompanyInfo") {
        ComLog().LogError("CompanyInfo: XML IntuitResponse is not CompanyInfo.");
        return false;
    }
    bool haveName = false;
    for (const wxXmlNode* c = info->GetChildren(); c; c = c->GetNext()) {
        if (c->GetType() != wxXML_ELEMENT_NODE) continue;
        // A repeated CompanyName element keeps the last one, and an empty one still counts as
        // found.
        if (c->GetName() == "CompanyName") {
            name = c->GetNodeContent();
            haveName = true;
        } else if (c->GetName() == "Country") {
            country = c->GetNodeContent();
        }
    }
    if (!haveName) {
        ComLog().LogError("CompanyInfo: CompanyName field not found in CompanyInfo XML file.");
        return false;
    }
    return true;
}
