// What the invoice arithmetic asks of a company's reference lists: tax codes and their
// rates, items and customers. The company's lists (QBRefLists) answer it; the arithmetic
// itself reads no file.
#pragma once

#include <wx/string.h>

class InvoiceLookups {
public:
    virtual ~InvoiceLookups() = default;

    // Whether the lists are loaded and hold the tax code.
    virtual bool HoldsTaxCode(wxString codeId) const = 0;
    virtual wxString GetTaxCodeIdByName(wxString name) const = 0;
    virtual wxString GetTaxRateIdOfCode(wxString codeId) const = 0;
    virtual double GetTaxRateValue(wxString rateId) const = 0;
    // The identifier of the code at that position of the tax-code label list.
    virtual wxString GetTaxCodeIdAt(int position) const = 0;

    virtual wxString GetItemIdByName(wxString name) const = 0;
    // Leaves the outputs untouched when the item is not loaded.
    virtual void GetItemDefaults(wxString itemId, wxString& description, double& unitPrice, wxString& taxCodeId,
                                 bool& priceIncludesTax) const = 0;

    virtual wxString FindCustomerIdByName(wxString displayName) const = 0;
};
