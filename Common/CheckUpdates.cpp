/*
 * Fetches the installation's versions list over HTTP and looks up one product's version in it.
 * GetVersion downloads the list with EasyCurl, reports a transfer error or a status other than 200
 * through the error log, and passes the reply text to FindVersion. FindVersion scans the text line
 * by line for the first line whose trimmed first field equals the key.
 */
#include "Common/CheckUpdates.h"

#include "Common/EasyCurl.h"
#include "Common/InstallConfig.h"
#include "Common/TextHelpers.h"

#include <wx/arrstr.h>
#include <wx/log.h>

bool CheckUpdates::FindVersion(const wxString& list, const wxString& key, wxString& version) {
    // An empty key would otherwise match any line whose first field is blank.
    if (key.empty()) return false;
    // Lines are split plainly, so a stray quote cannot swallow the lines after it.
    for (wxString line : wxSplit(list, '\n', '\0')) {
        // Keys are whole first fields: a longer product name that contains the key
        // is another product.
        wxString first = GetCsvField(line, ',', false);
        TrimLeftChars(first, " \t\r");
        TrimRightChars(first, " \t\r");
        if (first != key) continue;
        wxString value = GetCsvField(line, '\n', false);
        TrimLeftChars(value, " ,\t\r\n");
        TrimRightChars(value, " ,\t\r\n");
        version = value.Left(MaxVersionLength);
        // The first matching line decides: an empty value still sets version to empty, returns
        // false and ends the search.
        return !version.empty();
    }
    return false;
}

bool CheckUpdates::GetVersion(const wxString& key, wxString& version) {
    EasyCurl client("Mozilla/5.0");
    if (!client.curl) return false;
    const wxString url = InstallConfig::Load().VersionsUrl;
    wxLogDebug("URL:\n%s\n", url);

    wxString reply;
    const int rc = client.GetToString(url, reply);
    const long status = client.LastStatus();
    if (rc != 0 || status != 200) {
        if (rc > 0)
            wxLogError("%s", wxString::FromUTF8(curl_easy_strerror(static_cast<CURLcode>(rc))));
        else
            wxLogError("HTTP Response: %i", static_cast<int>(status));
        wxLogError("%s", "Network Error!\n\nURL:\n" + url);
        return false;
    }
    wxLogDebug("RESPONSE:\n%s\n", reply);
    return FindVersion(reply, key, version);
}
