// One tax rate of the company.
#pragma once

#include <wx/string.h>

struct TaxRateRecord {
    wxString Id;
    wxString Name;
    wxString Description;
    bool Active = false;
    double RateValue = 0;  // percent: 10 for 10 %
};
