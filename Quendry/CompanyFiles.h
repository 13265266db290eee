// The names of the files in a company folder, defined here once for the window, the
// sync runs and the tests. Stored folders rely on these exact texts: never change one.
#pragma once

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
