// One customer created offline, kept in the new-customers file until the online
// service has created it. The text fields carry the names of the file's header
// columns and of the upload body's keys.
#pragma once

#include <wx/string.h>

class CustomerRecord {
public:
    CustomerRecord() = default;
    CustomerRecord(const CustomerRecord&) = default;
    CustomerRecord& operator=(const CustomerRecord&) = default;
    ~CustomerRecord() = default;

    bool Uploaded = false;
    wxString Id;  // "new" until uploaded, then the online identifier
    wxString DisplayName;
    wxString Title;
    wxString GivenName;
    wxString MiddleName;
    wxString FamilyName;
    wxString Suffix;
    wxString CompanyName;
    wxString PrimaryPhone;
    wxString Mobile;
    wxString Fax;
    wxString PrimaryEmailAddr;
    wxString WebAddr;
    wxString Line1;
    wxString Line2;
    wxString City;
    wxString CountrySubDivisionCode;
    wxString PostalCode;
    wxString Country;
};
