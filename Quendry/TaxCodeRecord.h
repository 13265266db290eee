// One tax code of the company.
#pragma once

#include <wx/string.h>

#include <vector>

struct TaxCodeRecord {
    wxString Id;
    wxString Name;
    wxString Description;
    bool Active = false;
    bool Taxable = true;
    bool TaxGroup = true;
    // One slot per rate entry of the code, each rate in the slot its tax order names;
    // only the first slot is used.
    std::vector<wxString> TaxRateIds;
};
