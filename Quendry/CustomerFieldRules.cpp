/*
 * Builds the display names offered for a new customer and checks its display name, e-mail and web
 * address; the e-mail check refuses by character set and judges each comma-separated field, and
 * the web check lets wxURI parse and rebuild the address.
 */
#include "Quendry/CustomerFieldRules.h"

#include "Common/TextHelpers.h"

#include <wx/uri.h>

namespace {

wxString Trimmed(wxString text, const wxString& chars) {
    TrimLeftChars(text, chars);
    TrimRightChars(text, chars);
    return text;
}

// Refused anywhere in an e-mail field. Comma, full stop and "@" are the syntax itself;
// "-", "_" and "+" are judged by their side of the "@".
const wxString kEmailRefused = " ;!#$%^&*()=[{]}:'\"\\<>?/`~";
// Allowed in the local part only.
const wxString kLocalPartOnly = "_+";

bool HasAnyOf(const wxString& text, const wxString& chars) {
    return text.find_first_of(chars) != wxString::npos;
}

// A parsed address that names a supported scheme and, but for files, a host.
bool ParsesAsWebAddress(const wxString& text, wxURI& uri) {
    if (!uri.Create(text) || !uri.HasScheme()) return false;
    const wxString scheme = uri.GetScheme().Lower();
    if (scheme == "file") return true;
    if (scheme != "http" && scheme != "https" && scheme != "ftp") return false;
    return uri.HasServer() && !uri.GetServer().empty();
}

}  // namespace

wxArrayString BuildNameSuggestions(const CustomerRecord& r) {
    wxArrayString list;
    if (!r.CompanyName.empty()) list.Add(r.CompanyName);

    wxString full = Trimmed(r.Title + " " + r.GivenName + " " + r.MiddleName + " " + r.FamilyName + " " + r.Suffix, " \t");
    if (!full.empty()) {
        // Empty fields leave runs of blanks: with only GivenName "Ann" and FamilyName "Lee" the
        // text trims to "Ann  Lee", and the loop repeats until no double blank remains, giving
        // "Ann Lee".
        while (full.Replace("  ", " ") > 0) {
        }
        list.Add(full);
    }

    const wxString shortName = Trimmed(r.GivenName + " " + r.FamilyName, " \t");
    if (!shortName.empty()) {
        list.Add(shortName);
        if (!r.CompanyName.empty()) list.Add(shortName + " (" + r.CompanyName + ")");
        if (!r.MiddleName.empty()) {
            const wxString three = Trimmed(r.GivenName + " " + r.MiddleName + " " + r.FamilyName, " \t");
            if (!three.empty()) list.Add(three);
        }
    }

    // Commas are trimmed too, so a missing part leaves no stray separator: only FamilyName "Lee"
    // gives "Lee", only GivenName "Ann" gives "Ann", and neither gives nothing.
    const wxString reversed = Trimmed(r.FamilyName + ", " + r.GivenName, " ,\t");
    if (!reversed.empty()) list.Add(reversed);
    return list;
}

bool DisplayNameAllowed(const wxString& name) { return name.find(':') == wxString::npos; }

bool EmailLengthAllowed(const wxString& text) { return text.length() <= kMaxEmailLength; }

bool ValidateEmailAddress(wxString text) {
    if (text.empty()) return true;
    if (HasAnyOf(text, kEmailRefused)) return false;
    bool anyGood = false;
    while (!text.empty()) {
        const wxString part = GetCsvField(text, ',', false);
        const size_t at = part.find('@');
        // A field without "@", or starting with it, is passed over rather than refusing the text;
        // if no field is good, the result is false.
        if (at == wxString::npos || at == 0) continue;
        const wxString domain = part.substr(at + 1);
        // Example: "a@host" refuses the whole text even beside a good address, since its domain
        // has no full stop.
        if (domain.find('.') == wxString::npos) return false;
        if (HasAnyOf(domain, kLocalPartOnly)) return false;
        anyGood = true;
    }
    return anyGood;
}

bool ValidateWebAddress(wxString& text) {
    if (text.empty()) return true;
    wxURI uri;
    if (ParsesAsWebAddress(text, uri)) {
        text = uri.BuildURI();
        return true;
    }
    if (text.find("://") == wxString::npos && ParsesAsWebAddress("http://" + text, uri)) {
        text = uri.BuildURI();
        return true;
    }
    return false;
}
