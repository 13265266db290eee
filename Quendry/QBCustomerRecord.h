// One customer as last downloaded from the online service.
#pragma once

#include <wx/string.h>

struct QBCustomerRecord {
    bool Active = false;
    wxString Id;
    wxString DisplayName;
    wxString CompanyName;
    wxString SalesTermId;  // the customer's default term
    wxString BillTo;       // name line, company line and address lines joined by "\n"
    wxString BillAddrId;
};
