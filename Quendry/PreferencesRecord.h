// The few company preferences that invoices need.
#pragma once

#include <wx/string.h>

struct PreferencesRecord {
    bool Loaded = false;  // the preferences file held a record
    wxString CustomerTerminology = "Customers";
    bool AllowDiscount = false;
    bool CustomTxnNumbers = false;
    wxString DefaultTermId;
    wxString DefaultCustomerMessage;
    bool UseSalesCustom1 = true;
    wxString SalesCustomName1;  // the label of custom field 1
};
