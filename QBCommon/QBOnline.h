// The client of the online service's company API for one company at a time: connects
// with stored or new authorisations, runs the requests and judges every reply.
#pragma once

#include "Common/wxJSONFile.h"

#include <wx/datetime.h>
#include <wx/string.h>

#include <functional>
#include <memory>
#include <string>

class AccessFile;
class QBOAuth2;
class RunFolder;
class wxXmlDocument;

// One company's authorisation as the access file stores it. Holds secrets: it is
// wiped when released, and whoever copies it wipes the copy.
struct RotatedAuthorisation {
    wxString companyName;
    wxString companyId;
    std::string accessToken;
    std::string refreshToken;
    wxDateTime refreshExpiry;

    RotatedAuthorisation() = default;
    RotatedAuthorisation(const RotatedAuthorisation&) = default;
    RotatedAuthorisation& operator=(const RotatedAuthorisation&) = default;
    ~RotatedAuthorisation() { Wipe(); }
    void Wipe();
};

// Whether a signed-in company is the one expected: shown to be (or nothing tells
// otherwise), another company by its identifier, or a company of another name that
// nothing shows to be the expected one, which only the user can confirm.
struct CompanyMatch {
    enum Verdict { Same, Other, Unproven };
    Verdict verdict = Same;
    // Other: the company expected; Unproven: the expected name that differs.
    wxString expected;
};

class QBOnline {
public:
    QBOnline();
    ~QBOnline();
    QBOnline(const QBOnline&) = delete;
    QBOnline& operator=(const QBOnline&) = delete;

    // Connection and authorisation.
    bool Connect(AccessFile* accessFile, const wxString& clientIdText, const wxString& clientSecretText);
    bool GetAuthorised();
    bool SaveAuthorisation();
    // Writes an authorisation into the access file; only on the thread that owns the
    // access file (the main thread). The name is left as stored (trimmed). Reports
    // "QB file not ready" or "Error saving authorisation." and returns false on failure.
    bool StoreAuthorisation(RotatedAuthorisation& authorisation);
    void Disconnect();
    bool DeAuthorise();

    // Requests; the reply stays in the response file for the caller.
    bool GetCompanyInfo(wxString& name, bool logErrors, bool json);
    bool GetQueryToFile(const wxString& query);
    bool PostInvoice(const wxString& body);
    bool PostCustomer(const wxString& body);
    bool GetRequestToFile(const wxString& path, bool json);
    bool PostJSONResponseToFile(const wxString& path, const wxString& body);
    bool CheckFormat(bool isQuery, bool logErrors, bool expectJson);
    void LogXMLFault();
    void LogJSONFault();
    static bool ReadQueryNumResults(const JsonValue& value, int& count);

    // A company identifier that may go into a URL path: 1 to 32 letters and digits.
    static bool IsValidCompanyId(const wxString& id);
    // The question asked when the service names the company otherwise than expected,
    // and its caption; Yes takes the received name.
    static wxString NameMismatchQuestion(const wxString& expected, const wxString& received);
    static const char* const kNameMismatchCaption;

    wxString userDataDir;
    bool throttled = false;
    // The last request was ended by cancelRequested (logged, not reported).
    bool requestCancelled = false;
    // How far the last post (PostInvoice, PostCustomer) got: its body went out whole, and
    // the HTTP status of its reply (0 when no reply came in whole).
    bool postSent = false;
    int postStatus = 0;
    // The last post failed, or its reply cannot be read, after the service had it whole
    // and without a reply that says no: it may have been carried out.
    bool PostMayHaveReached() const;
    // Asked while a request runs, on its thread; true ends the request at once. A run
    // installs its cancel flag here for its duration. Empty: requests run to the end.
    std::function<bool()> cancelRequested;
    // Asked when the service refuses a request's access token (401) before this client
    // counts it as expired (a clock put back, access revoked online): true refreshes the
    // tokens and sends the request again, which the 401 shows the service did not carry
    // out. A run allows it once. Empty: the 401 is reported as it came.
    std::function<bool()> renewRefusedToken;
    std::string accessToken;
    std::string refreshToken;
    std::string clientId;
    std::string clientSecret;
    wxString companyId;
    // The identifier the stored entry of companyName held at the last Connect; empty
    // when there was none. A new authorisation for that name must be for that company.
    wxString storedCompanyId;
    // The name companyName held when the last Connect began: the company the caller
    // asked for, whatever name the connection took since.
    wxString requestedCompanyName;
    wxString companyName;
    wxString companyCountry;
    wxString responseFile;
    bool connected = false;
    AccessFile* accessFile = nullptr;
    wxString appName;
    wxDateTime refreshExpiry;
    std::unique_ptr<QBOAuth2> oauthClient;
    std::string redirectUri;
    // Holds the response file; its name is this client's alone.
    std::unique_ptr<RunFolder> runFolder;

    // The token hand-over. The service retires a refresh token as soon as it has
    // issued the next one, so after every successful refresh (at Connect, and before
    // any request whose access token has expired) this is called with the rotated
    // authorisation, on the thread that ran the refresh, before the new access token
    // is used. It returns true once the authorisation is in "setup.dat"; false keeps
    // the request from going out (it fails as a local failure) and the hand-over is
    // repeated before the next request.
    // Empty (the default): StoreAuthorisation at once, on the calling thread, which is
    // then the owning thread. A run on a worker thread installs a hook that passes a
    // copy to the main thread, where StoreAuthorisation writes the file, and blocks
    // until the main thread answers; so the access file is written on one thread only.
    std::function<bool(RotatedAuthorisation&)> tokenHandOver;
    // Told true while a refresh of the access token is out and false once it has ended,
    // on the thread that runs it (QBOAuth2::renewingSignIn). Empty: nobody is told.
    std::function<void(bool)> renewingSignIn;

    // Asked by a new authorisation that no stored identifier speaks for, with the
    // signed-in company's identifier and name, before anything is stored: Other refuses
    // the sign-in, Unproven asks the name question first (No refuses it). A refused
    // sign-in is revoked and nothing of it is kept. Empty: every such sign-in is taken.
    std::function<CompanyMatch(const wxString& id, const wxString& name)> matchSignIn;

private:
    // The path under the company API base for this company, or empty (and an error
    // raised) when the company identifier is not safe in a URL.
    wxString CompanyPath(const wxString& tail) const;
    bool PostToCompany(const wxString& endpoint, const wxString& body);
    // For a request refused because its refresh was: reports it and ends the
    // connection (true); false for any other result.
    bool EndedByRefusedRefresh(int result);
    // For a request whose refresh the service throttled: sets throttled (true); false
    // for any other result.
    bool EndedByThrottledRefresh(int result);
    // For a request whose refresh the service answered without refusing it (a server
    // error): reports it as the refresh's failure (true); false for any other result.
    bool EndedByFailedRefresh(int result);
    // For a request whose refresh had no answer (its transfer failed): reports it as the
    // refresh's failure (true); false for any other result.
    bool EndedByUnansweredRefresh(int result);
    // After a request's reply: when the service refused its access token and
    // renewRefusedToken allows it, refreshes the tokens (result := the refresh's) and
    // returns whether the request may be sent again.
    bool RenewedAfterRefusal(int& result);
    // For a request the cancel ended: notes it (true); false for any other result.
    bool EndedByCancel(int result);
    // A text for the user or the log with the company identifier left out.
    wxString WithoutCompanyId(wxString text) const;
    bool AskAboutNameChange(const wxString& received);
    // Ends a new authorisation that must not be kept: its tokens revoked and wiped, the
    // identifier as the stored entry had it.
    void DropSignIn();
    // A new OAuth client whose refreshes hand their tokens over.
    void NewOAuthClient(std::unique_ptr<QBOAuth2> client);
    bool HandOverRefreshedTokens();
    RotatedAuthorisation CurrentAuthorisation() const;
};

bool ParseCompanyInfoXML(const wxXmlDocument& document, wxString& name, wxString& country);
bool ParseCompanyInfoJSON(const JsonValue& value, wxString& name, wxString& country);
