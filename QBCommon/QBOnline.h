// The client of the online service's company API for one company at a time: connects
// with stored or new authorisations, runs the requests and judges every reply.
#pragma once

#include <nlohmann/json.hpp>
#include <wx/datetime.h>
#include <wx/string.h>

#include <memory>
#include <string>

class AccessFile;
class QBOAuth2;
class wxXmlDocument;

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
    static bool ReadQueryNumResults(const nlohmann::json& value, int& count);

    // A company identifier that may go into a URL path: 1 to 32 letters and digits.
    static bool IsValidCompanyId(const wxString& id);

    wxString userDataDir;
    bool throttled = false;
    std::string accessToken;
    std::string refreshToken;
    std::string clientId;
    std::string clientSecret;
    wxString companyId;
    wxString companyName;
    wxString companyCountry;
    wxString responseFile;
    bool connected = false;
    AccessFile* accessFile = nullptr;
    wxString appName;
    wxDateTime refreshExpiry;
    std::unique_ptr<QBOAuth2> oauthClient;
    std::string redirectUri;

private:
    // The path under the company API base for this company, or empty (and an error
    // raised) when the company identifier is not safe in a URL.
    wxString CompanyPath(const wxString& tail) const;
    bool PostToCompany(const wxString& endpoint, const wxString& body);
    bool AskAboutNameChange(const wxString& received);
};

bool ParseCompanyInfoXML(const wxXmlDocument& document, wxString& name, wxString& country);
bool ParseCompanyInfoJSON(const nlohmann::json& value, wxString& name, wxString& country);
