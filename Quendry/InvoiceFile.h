// A company's CSV invoice file ("INVOICES-New.dat" or "INVOICES-Legacy.dat") in memory.
#pragma once

#include "Quendry/CustomerRecord.h"
#include "Quendry/FileLoadState.h"
#include "Quendry/invoice/InvoiceRecord.h"

#include <wx/string.h>

#include <vector>

class InvoiceFile {
public:
    // Replaces the list with the file's invoices; true when at least one was read. When
    // invoices had to be dropped, the file as loaded is kept as "<name>.damaged" (a copy
    // of other bytes already there: "<name>.damaged-2", ...).
    // loadState tells a missing file from one that exists but could not be read.
    bool Load(const wxString& fileName);
    // Writes every invoice; the previous file is kept as "<name>.bak". On failure the
    // file and its ".bak" stay as they were. Refused (false, reported) while loadState
    // is Unreadable: the list does not hold the file's invoices.
    bool Save(const wxString& fileName) const;

    // The first invoice whose number matches without regard to case, or -1.
    int FindByNumber(const wxString& number) const;
    // Removes the invoice at index; an index outside the list removes nothing.
    void DeleteAt(int index);

    // A deleted new customer: its name, identifier and address leave the invoices.
    void WipeCustomer(const wxString& name);
    // A changed new customer: its name and identifier, and the bill-to text where the
    // address came from the customer ("new"), go into the invoices that name it.
    // Only the customer's Id and DisplayName are read.
    void UpdateCustomer(const wxString& oldName, const CustomerRecord& customer, const wxString& billTo);

    std::vector<InvoiceRecord> invoices;
    FileLoadState loadState = FileLoadState::NotLoaded;  // set by every Load
    bool damaged = false;  // the last Load dropped invoices it could not read
};
