// The company's names, telephone number and addresses (addresses as lines joined
// by line feeds).
#pragma once

#include <wx/string.h>

struct CompanyInfoRecord {
    wxString CompanyName;
    wxString LegalName;
    wxString PrimaryPhone;
    wxString CompanyAddr;
    wxString CustomerCommunicationAddr;

    void Clear() {
        CompanyName.clear();
        LegalName.clear();
        PrimaryPhone.clear();
        CompanyAddr.clear();
        CustomerCommunicationAddr.clear();
    }
};
