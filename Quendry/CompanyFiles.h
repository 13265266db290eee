// The names of the files in a company folder, defined here once for the window, the
// sync runs and the tests. Stored folders rely on these exact texts: never change one.
#pragma once

#include <string>
#include <vector>

// "%i" is the page number, from 1.
inline constexpr const char* kTermFileName = "QuickBooks-Term-1.json";
inline constexpr const char* kTaxCodeFileName = "QuickBooks-TaxCode-1.json";
inline constexpr const char* kTaxRateFileName = "QuickBooks-TaxRate-1.json";
inline constexpr const char* kItemFileName = "QuickBooks-Item-%i.json";
inline constexpr const char* kPreferencesFileName = "QuickBooks-Preferences-1.json";
inline constexpr const char* kCustomerFileName = "QuickBooks-Customer-%i.json";
inline constexpr const char* kCompanyInfoFileName = "QuickBooks-CompanyInfo.json";
inline constexpr const char* kEmployeeFileName = "QuickBooks-Employee-%i.json";
inline constexpr const char* kVendorFileName = "QuickBooks-Vendor-%i.json";
inline constexpr const char* kNewCustomersFileName = "CUSTOMERS-new.dat";
inline constexpr const char* kNewInvoicesFileName = "INVOICES-New.dat";
inline constexpr const char* kLegacyInvoicesFileName = "INVOICES-Legacy.dat";
inline constexpr const char* kQBInvoicesFileName = "INVOICES-fromQB.json";
// The unit prices typed for the invoices this program sent (SentPriceFile).
inline constexpr const char* kSentPricesFileName = "INVOICES-sentPrices.json";
inline constexpr const char* kInvoicePageFileName = "QuickBooks-Invoice-%i.json";
// Any downloaded list's page: "%s" is the entity ("Customer", "CreditMemo", ...), "%i" the page.
inline constexpr const char* kQueryPageFileName = "QuickBooks-%s-%i.json";
// The note of a move of downloaded files into the folder, there only while one runs or
// was killed (FileSetMove).
inline constexpr const char* kFileSetMoveNoteName = "QuickBooks-Download.move";

// Every name above: the files a folder holds for a company.
inline constexpr const char* kCompanyFileNames[] = {
    kTermFileName,         kTaxCodeFileName,     kTaxRateFileName,         kItemFileName,
    kPreferencesFileName,  kCustomerFileName,    kCompanyInfoFileName,     kEmployeeFileName,
    kVendorFileName,       kNewCustomersFileName, kNewInvoicesFileName,    kLegacyInvoicesFileName,
    kQBInvoicesFileName,   kSentPricesFileName,  kInvoicePageFileName,    kQueryPageFileName,
    kFileSetMoveNoteName};

// A file that could not be read whole is kept as it was loaded under its name with this
// ending; a later copy with other bytes takes "-2", "-3", ... after it.
inline constexpr const char* kDamagedCopySuffix = ".damaged";
// A file set being moved into the folder stands under its name with this ending first.
inline constexpr const char* kStagedCopySuffix = ".new";
// A file the moved set replaces keeps its bytes under its name with this ending (a hard
// link) until the whole set is in place.
inline constexpr const char* kReplacedCopySuffix = ".old";

// The names the program saves in a company folder, as patterns ("%i" a number, "%s" a
// word): whose temporaries of the earlier unmarked form a cleanup may take.
inline std::vector<std::string> CompanySavedNames() {
    std::vector<std::string> names;
    const std::string damaged = kDamagedCopySuffix;
    for (const char* name : kCompanyFileNames)
        for (const std::string& ending : {std::string(), damaged, damaged + "-%i", std::string(kStagedCopySuffix)})
            names.push_back(name + ending);
    return names;
}

// The names of the files a folder holds for a company, with the copies the program
// makes of them (patterns as above): a folder with one of these is some company's.
inline std::vector<std::string> CompanyKeptNames() {
    std::vector<std::string> names;
    const std::string damaged = kDamagedCopySuffix;
    for (const char* name : kCompanyFileNames)
        for (const std::string& ending : {std::string(), std::string(".bak"), damaged, damaged + "-%i"})
            names.push_back(name + ending);
    return names;
}
