// The open company's reference lists, read from the files the download wrote into the
// company folder: terms, tax codes and rates, items, customers, preferences, company
// information, employee and vendor names, and the customers created offline.
//
// Every downloaded list is an ordered map keyed by the UTF-8 bytes of the online
// identifier, and every walk over a list goes in that byte order ("10" before "9").
#pragma once

#include "Common/wxJSONFile.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/CompanyInfoRecord.h"
#include "Quendry/CustomerRecord.h"
#include "Quendry/FileLoadState.h"
#include "Quendry/ItemRecord.h"
#include "Quendry/PreferencesRecord.h"
#include "Quendry/QBCustomerRecord.h"
#include "Quendry/TaxCodeRecord.h"
#include "Quendry/TaxRateRecord.h"
#include "Quendry/TermRecord.h"
#include "Quendry/invoice/InvoiceLookups.h"
#include "Quendry/invoice/RecordMarkers.h"

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// A row of the new-customers file that could not be read. It is kept as it was read and
// written back in its place by every save, so that nothing is lost until it is mended.
struct RefusedCustomerRow {
    size_t before = 0;  // the new customers before it in the list
    int line = 0;       // its line in the file as loaded, the header being line 1
    wxString text;      // the line as read, without its line end
    wxString problem;   // what is wrong with it
};

class QBRefLists : public InvoiceLookups {
public:
    QBRefLists();
    ~QBRefLists() override;
    QBRefLists(const QBRefLists&) = delete;
    QBRefLists& operator=(const QBRefLists&) = delete;

    // Empties every list; companyFolder keeps its value.
    void Clear();

    // Loads every list of the folder in its fixed order, stopping at the first failure;
    // the new customers are loaded whatever failed before them, so that a save never
    // writes their file without them. False when any list failed.
    bool LoadRefFiles(const wxString& folder);
    // True when every file LoadRefFiles reads is in the folder (a paged list's first
    // page): a failed load of such a folder met a damaged file, not a missing one.
    static bool RefFilesPresent(const wxString& folder);

    bool LoadTerms();
    bool LoadTaxCodes();
    bool LoadTaxRates();
    bool LoadItems();
    bool LoadPreferences();
    bool LoadCompanyInfo();
    bool LoadCustomers();
    bool LoadEmployeeNames();
    bool LoadVendorNames();
    // Sets newCustomersState. Rows that cannot be read are refused (refusedCustomerRows),
    // the file as loaded is kept as its ".damaged" copy and one message names them; the
    // other rows load and the result is still true. False only when the file cannot be
    // read at all (newCustomersState Unreadable).
    bool LoadNewCustomers();
    // Refused (false, reported) while newCustomersState is Unreadable. Writes the refused
    // rows back as they were read, in their places.
    bool SaveNewCustomers();
    // Removes the new customer at that position; the refused rows keep their places.
    void EraseNewCustomer(size_t index);
    // The next load reports its refused rows again, even when they are those reported.
    void ForgetReportedRows();

    // Terms and due dates.
    wxString GetTermName(wxString termId) const;
    wxString GetTermIdByName(wxString name) const;
    wxDateTime CalcDueDate(wxString termId, const wxDateTime& invoiceDate) const;

    // Tax codes and rates.
    wxString GetTaxCodeName(wxString codeId) const;
    bool HoldsTaxCode(wxString codeId) const override;
    wxString GetTaxCodeIdByName(wxString name) const override;
    wxString GetTaxRateIdOfCode(wxString codeId) const override;
    double GetTaxRateValue(wxString rateId) const override;
    // "name (rate%)"; empty for an unknown or unnamed code.
    wxString GetTaxCodeLabel(wxString codeId) const;
    // The labels of the active, named codes in key order ...
    wxArrayString GetTaxCodeLabels() const;
    // ... and the identifier of the code at that position of that list.
    wxString GetTaxCodeIdAt(int position) const override;

    // Items.
    wxString GetItemName(wxString itemId) const;
    wxString GetItemIdByName(wxString name) const override;
    // Leaves the outputs untouched when the item is not loaded.
    void GetItemDefaults(wxString itemId, wxString& description, double& unitPrice, wxString& taxCodeId,
                         bool& priceIncludesTax) const override;

    // Customers: the downloaded ones first, then "new" for a new customer of that name.
    wxString FindCustomerIdByName(wxString displayName) const override;
    wxString GetCustomerBillTo(wxString customerId) const;
    wxString GetCustomerBillAddrId(wxString customerId) const;
    wxString GetCustomerTermId(wxString customerId) const;

    // New customers.
    wxString GetNewCustomerBillTo(wxString displayName) const;
    // Removes every new customer of that name (without regard to case); does not save.
    int DeleteNewCustomer(wxString displayName);

    // The body that creates the customer online; false (and a null body) without a
    // display name.
    static bool MakeCustomerJson(const CustomerRecord& customer, JsonDocument& body);

    std::unique_ptr<PreferencesRecord> preferences;
    CompanyInfoRecord companyInfo;
    std::vector<CustomerRecord> newCustomers;
    FileLoadState newCustomersState = FileLoadState::NotLoaded;  // how newCustomers was last loaded
    std::vector<RefusedCustomerRow> refusedCustomerRows;          // of that load
    wxString refusedCustomersCopy;  // the ".damaged" copy of that load; empty without one
    bool loaded = false;
    wxString companyFolder;
    std::map<std::string, TermRecord> terms;
    std::map<std::string, TaxCodeRecord> taxCodes;
    std::map<std::string, TaxRateRecord> taxRates;
    std::map<std::string, ItemRecord> items;
    std::map<std::string, QBCustomerRecord> customers;
    std::vector<wxString> employeeNames;
    std::vector<wxString> vendorNames;

private:
    // What the last report of refused rows named: a later load of the same rows (a Sync's
    // reload) says nothing again.
    wxString reportedRows;
    bool LoadNamePages(const wxString& fileNameFormat, const char* entity, std::vector<wxString>& names);
};

// FindCustomerIdByName's answers for many names in a row, from one index of the lists
// as they are when it is made (a walk over every customer per name costs a large
// company seconds). It must not outlive a change of the lists.
class CustomerNameIndex {
public:
    explicit CustomerNameIndex(const QBRefLists& lists);
    wxString FindCustomerIdByName(const wxString& displayName) const;

private:
    // Lower-cased names, as the lists compare them.
    std::unordered_map<std::wstring, wxString> online;  // the first identifier in key order
    std::unordered_set<std::wstring> fresh;             // the new customers
};

// An online address object as lines joined by "\n".
wxString FormatAddress(const JsonValue& address);

// One row of the new-customers file into record; true when it yields a display name
// and holds no more fields than a saved row (20). Otherwise problem, when given, says
// what is wrong with the row.
bool ParseNewCustomerLine(wxString line, CustomerRecord& record, wxString* problem = nullptr);
