// One product or service that invoice lines sell.
#pragma once

#include <wx/string.h>

struct ItemRecord {
    wxString Id;
    wxString Name;
    wxString Description;  // the default description of a line
    wxString FullyQualifiedName;
    wxString Type;
    wxString SalesTaxCodeId;  // the item's default tax code
    bool Active = false;
    double UnitPrice = 0;
    bool SalesTaxIncluded = false;  // UnitPrice includes tax
};
