#include "Quendry/QBRefLists.h"

#include "Common/ComLog.h"
#include "Common/Numbers.h"
#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Common/twxFileCommon.h"
#include "Common/wxJSONFile.h"
#include "Quendry/DamagedCopy.h"

#include <wx/filename.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>

namespace {

// utf8_string keeps the text whole; std::string(text.utf8_str()) stops at a NUL.
std::string Key(const wxString& id) { return id.utf8_string(); }
wxString IdOfKey(const std::string& key) { return wxString::FromUTF8(key); }

// Names of different lengths never match, and the lookups by name walk whole lists:
// the length is compared first.
bool SameName(const wxString& a, const wxString& b) { return a.IsSameAs(b, false); }

// Wide literals here and below: a narrow one is converted through the C library's
// locale on every use, and these run a few times for every customer loaded.
void TrimBlanks(wxString& text) {
    static const wxString blanks(wxS(" \t"));
    TrimLeftChars(text, blanks);
    TrimRightChars(text, blanks);
}

// An integer member as a 32-bit value (its low 32 bits), whether held signed or
// unsigned; any other kind leaves value alone.
bool ReadJsonInt32(const JsonValue& object, const char* key, int32_t& value) {
    const JsonValue* m = JsonMember(object, key);
    if (!m || !(m->IsUint64() || m->IsInt64())) return false;
    const uint64_t bits = m->IsUint64() ? m->GetUint64() : static_cast<uint64_t>(m->GetInt64());
    value = static_cast<int32_t>(static_cast<uint32_t>(bits));
    return true;
}

// "Active" absent counts as active.
bool IsActive(const JsonValue& element) {
    bool active = true;
    ReadJsonBool(element, "Active", active);
    return active;
}

// The "value" of a reference member such as "SalesTaxCodeRef".
void ReadRefValue(const JsonValue& element, const char* member, wxString& id) {
    if (const JsonValue* ref = JsonMember(element, member)) ReadJsonString(*ref, "value", id);
}

void ReportError(const wxString& text) { ComLog().LogError(text); }

// The words one list's loader reports its failures in.
struct ListMessages {
    const char* prefix;    // "Terms", "Item", ...
    const char* nothing;   // "no valid sales terms found in file:\n"; null when not checked
};

enum class PageResult { Missing, Failed, Loaded };

// The checks of one downloaded query page, read whole or streamed: entities is set to
// the array named after the entity inside "QueryResponse". A reply without that array is
// a page with no entries (the service answers so for an empty list and past the last
// page), so entities is null then.
PageResult CheckQueryPage(bool parsed, const JsonValue& document, const wxString& fileName, const char* entity,
                          const ListMessages& words, const JsonValue*& entities) {
    entities = nullptr;
    const wxString prefix = words.prefix;
    if (!parsed || !document.IsObject()) {
        ReportError(prefix + ": Invalid JSON format:\n" + fileName);
        return PageResult::Failed;
    }
    const JsonValue* response = JsonMember(document, "QueryResponse");
    if (!response || !response->IsObject()) {
        ReportError(prefix + ": JSON file is not QueryResponse.");
        return PageResult::Failed;
    }
    entities = JsonMember(*response, entity);
    if (entities && !entities->IsArray()) {
        ReportError(prefix + ": not an array:\n" + fileName);
        return PageResult::Failed;
    }
    return PageResult::Loaded;
}

// Reads one downloaded query page whole; entities is null for a page with no entries.
PageResult LoadQueryPage(const wxString& folder, const wxString& fileName, const char* entity,
                         const ListMessages& words, JsonDocument& document, const JsonValue*& entities) {
    entities = nullptr;
    const wxFileName file(folder, fileName);
    if (!file.FileExists()) return PageResult::Missing;
    const PageResult result = CheckQueryPage(LoadJsonFile(file, document), document, fileName, entity, words, entities);
    if (result != PageResult::Loaded || (entities && entities->Empty())) entities = nullptr;
    return result;
}

// The same page streamed: each entry of the array goes to take as it is read, never the
// page as a tree (the customers' pages are most of a company's lists). begin is called
// where an array of that name starts, which voids the entries taken before it; listed
// says whether the page has that array at all, as the tree's last member of the name.
template <class BeginFn, class TakeFn>
PageResult StreamQueryPage(const wxString& folder, const wxString& fileName, const char* entity,
                           const ListMessages& words, BeginFn begin, TakeFn take, bool& listed) {
    listed = false;
    const wxFileName file(folder, fileName);
    if (!file.FileExists()) return PageResult::Missing;
    JsonDocument outline;
    const JsonArrayStream stream{
        {"QueryResponse", entity}, begin, [&](std::string_view, const JsonValue& element) { take(element); }, 0};
    const JsonValue* entities = nullptr;
    const PageResult result =
        CheckQueryPage(LoadJsonStreamed(file, outline, stream), outline, fileName, entity, words, entities);
    listed = entities != nullptr;
    return result;
}

// The loader frame of the paged lists: pages fileNameFormat ("%i" from 1) until one is
// missing, each page's entries read into a Page of their own by read, which the page
// once read whole goes to commit, which may refuse it (it reports why): a page that
// fails to load adds nothing. True when at least one page was there and none failed or
// was refused.
template <class Page, class ReadFn, class CommitFn>
bool LoadPagedList(const wxString& folder, const wxString& fileNameFormat, const char* entity,
                   const ListMessages& words, ReadFn read, CommitFn commit) {
    for (int number = 1;; ++number) {
        const wxString fileName = wxString::Format(fileNameFormat, number);
        Page page;
        size_t entries = 0;
        bool listed = false;
        const PageResult result = StreamQueryPage(
            folder, fileName, entity, words,
            [&] {
                page = Page();
                entries = 0;
            },
            [&](const JsonValue& element) {
                ++entries;
                read(element, page);
            },
            listed);
        if (result == PageResult::Missing) return number > 1;
        if (result == PageResult::Failed) return false;
        if (listed && entries > 0 && !commit(page, fileName)) return false;
    }
}

// A page's records into the list, each replacing whole a record of its Id: the nodes
// move across, as a record of wxStrings cannot.
template <class Record>
void MergePage(std::map<std::string, Record>& page, std::map<std::string, Record>& list) {
    while (!page.empty()) {
        auto node = page.extract(page.begin());
        list.erase(node.key());
        list.insert(std::move(node));
    }
}

// The loader frame of the single-page lists: empties the map, reads the file and hands
// each element with an Id that is active to read, which fills the record and says
// whether to keep it.
template <class Record, class ReadFn>
bool LoadSinglePageList(const wxString& folder, const char* fileName, const char* entity,
                        const ListMessages& words, std::map<std::string, Record>& list, ReadFn read) {
    list.clear();
    if (folder.empty()) return false;
    JsonDocument document;
    const JsonValue* entities = nullptr;
    if (LoadQueryPage(folder, fileName, entity, words, document, entities) != PageResult::Loaded) return false;
    if (!entities) return true;
    for (const JsonValue& element : entities->GetArray()) {
        Record record;
        ReadJsonString(element, "Id", record.Id);
        if (record.Id.empty() || !IsActive(element)) continue;
        record.Active = true;
        if (!read(element, record)) continue;
        list[Key(record.Id)] = record;
    }
    if (list.empty()) {
        ReportError(wxString(words.prefix) + ": " + words.nothing + fileName);
        return false;
    }
    return true;
}

// Look-up by name: the first record in key order whose Name matches without regard
// to case.
template <class Record>
wxString IdByName(const std::map<std::string, Record>& list, const wxString& name) {
    if (name.empty()) return wxString();
    for (const auto& [key, record] : list)
        if (SameName(record.Name, name)) return IdOfKey(key);
    return wxString();
}

template <class Record>
const Record* Find(const std::map<std::string, Record>& list, const wxString& id) {
    if (id.empty() || list.empty()) return nullptr;
    const auto it = list.find(Key(id));
    return it == list.end() ? nullptr : &it->second;
}

// Title, given, middle and family name, suffix; or else the display name.
wxString NameLine(const wxString& title, const wxString& given, const wxString& middle, const wxString& family,
                  const wxString& suffix, const wxString& displayName) {
    wxString line;
    for (const wxString* part : {&title, &given, &middle, &family})
        if (!part->empty()) {
            line += *part;
            line += wxS(' ');
        }
    if (!suffix.empty()) line += suffix;
    TrimBlanks(line);
    return line.empty() ? displayName : line;
}

// The company joins the name line only when it says something the name does not.
wxString NameAndCompany(const wxString& nameLine, const wxString& companyName) {
    if (!companyName.empty() && companyName != nameLine) return nameLine + wxS('\n') + companyName;
    return nameLine;
}

wxString CityLine(const wxString& city, const wxString& state, const wxString& postcode) {
    wxString line = city;
    for (const wxString* part : {&state, &postcode})
        if (!part->empty()) {
            line += wxS(' ');
            line += *part;
        }
    TrimBlanks(line);
    return line;
}

// Terms longer than a century are data errors; the cap keeps the date arithmetic
// in range.
constexpr int32_t kMaxTermDays = 36525;

int32_t ClampDays(int32_t days) { return std::clamp(days, -kMaxTermDays, kMaxTermDays); }

// The custom-field entry of that name: an exact match first, else the last entry when
// its name matches without regard to case.
const JsonValue* FindCustomField(const JsonValue& entries, const char* name) {
    for (const JsonValue& entry : entries.GetArray()) {
        wxString entryName;
        ReadJsonString(entry, "Name", entryName);
        if (entryName == name) return &entry;
    }
    wxString lastName;
    const JsonValue& last = entries[entries.Size() - 1];
    ReadJsonString(last, "Name", lastName);
    return SameName(lastName, name) ? &last : nullptr;
}

// The "CustomField" array of one element of the custom-field list, or null when it
// has none or it is empty.
const JsonValue* CustomFieldEntries(const JsonValue& group) {
    const JsonValue* entries = JsonMember(group, "CustomField");
    return entries && entries->IsArray() && !entries->Empty() ? entries : nullptr;
}

const char* const kNewCustomersHeader =
    "DisplayName, Title, GivenName, MiddleName, FamilyName, Suffix, CompanyName, PrimaryPhone, Mobile, Fax, "
    "PrimaryEmailAddr, WebAddr, Line1, Line2, City, CountrySubDivisionCode, PostalCode, Country\n";

// The text fields of a new-customers row after the display name, in file order.
std::vector<wxString*> RowFieldsAfterName(CustomerRecord& r) {
    return {&r.Title, &r.GivenName, &r.MiddleName, &r.FamilyName, &r.Suffix, &r.CompanyName,
            &r.PrimaryPhone, &r.Mobile, &r.Fax, &r.PrimaryEmailAddr, &r.WebAddr, &r.Line1,
            &r.Line2, &r.City, &r.CountrySubDivisionCode, &r.PostalCode, &r.Country, &r.Id};
}

// Quoted so that the field reads back unchanged: backslashes, CRs and line breaks
// escaped, quotes doubled.
wxString QuoteField(const wxString& text) { return CsvQuote(text, true, true); }

wxString NewCustomerRow(const CustomerRecord& r) {
    CustomerRecord copy = r;
    wxString row = QuoteField(copy.DisplayName);
    for (wxString* field : RowFieldsAfterName(copy)) row += "," + QuoteField(*field);
    row += wxString::Format(",%i\n", r.Uploaded ? 1 : 0);
    return row;
}

}  // namespace

// ---------------------------------------------------------------------------------
// The store

QBRefLists::QBRefLists() { Clear(); }

QBRefLists::~QBRefLists() { Clear(); }

void QBRefLists::Clear() {
    loaded = false;
    terms.clear();
    taxCodes.clear();
    taxRates.clear();
    items.clear();
    customers.clear();
    newCustomers.clear();
    newCustomersState = FileLoadState::NotLoaded;
    refusedCustomerRows.clear();
    refusedCustomersCopy.clear();
    employeeNames.clear();
    vendorNames.clear();
    preferences.reset();
    companyInfo.Clear();
}

bool QBRefLists::LoadRefFiles(const wxString& folder) {
    // Emptied first, so that a failed load never leaves another company's lists behind.
    Clear();
    companyFolder = folder;
    bool ok = LoadTerms() && LoadCompanyInfo() && LoadTaxCodes() && LoadTaxRates() && LoadItems() &&
              LoadPreferences() && LoadCustomers();
    // Always: the user adds new customers whatever else failed, and a save of a list
    // that was never loaded would drop the ones in the file.
    ok = LoadNewCustomers() && ok;
    if (ok) {
        // Loaded here only to prove the pages readable; the customer dialog reloads them.
        ok = LoadEmployeeNames();
        employeeNames.clear();
        if (ok) {
            ok = LoadVendorNames();
            vendorNames.clear();
        }
    }
    loaded = ok;
    return ok;
}

bool QBRefLists::RefFilesPresent(const wxString& folder) {
    for (const char* name :
         {kTermFileName, kCompanyInfoFileName, kTaxCodeFileName, kTaxRateFileName, kPreferencesFileName})
        if (!wxFileName::FileExists(wxFileName(folder, name).GetFullPath())) return false;
    for (const char* pages : {kItemFileName, kCustomerFileName, kEmployeeFileName, kVendorFileName})
        if (!wxFileName::FileExists(wxFileName(folder, wxString::Format(pages, 1)).GetFullPath())) return false;
    return true;
}

// ---------------------------------------------------------------------------------
// Terms and due dates

bool QBRefLists::LoadTerms() {
    return LoadSinglePageList(companyFolder, kTermFileName, "Term", {"Terms", "no valid sales terms found in file:\n"},
                              terms, [](const JsonValue& element, TermRecord& term) {
                                  ReadJsonString(element, "Name", term.Name);
                                  // The kind follows from "DueDays" alone; "Type" is not consulted.
                                  if (JsonMember(element, "DueDays")) {
                                      term.IsStandard = true;
                                      ReadJsonInt32(element, "DueDays", term.DueDays);
                                  } else {
                                      term.IsStandard = false;
                                      ReadJsonInt32(element, "DayOfMonthDue", term.DayOfMonthDue);
                                      ReadJsonInt32(element, "DueNextMonthDays", term.DueNextMonthDays);
                                  }
                                  return true;
                              });
}

wxString QBRefLists::GetTermName(wxString termId) const {
    const TermRecord* term = Find(terms, termId);
    return term ? term->Name : wxString();
}

wxString QBRefLists::GetTermIdByName(wxString name) const { return IdByName(terms, name); }

wxDateTime QBRefLists::CalcDueDate(wxString termId, const wxDateTime& invoiceDate) const {
    if (!invoiceDate.IsValid()) return wxDateTime::Now();
    const TermRecord* term = Find(terms, termId);
    if (!term) return invoiceDate;
    if (term->IsStandard) return invoiceDate + wxDateSpan::Days(ClampDays(term->DueDays));

    // Date-driven: the due day of the invoice's month, moved on a month at a time
    // until it is no earlier than the limit. Each month's date comes from the due day
    // itself, clamped to that month's length, so a short month never shifts the later
    // ones (31 January, 29 February, 31 March).
    const wxDateTime::Tm tm = invoiceDate.GetTm();
    const int dueDay = std::clamp<int32_t>(term->DayOfMonthDue, 1, 31);
    const wxDateTime limit = invoiceDate + wxDateSpan::Days(ClampDays(term->DueNextMonthDays));
    int year = tm.year;
    int month = tm.mon;
    while (true) {
        const auto m = static_cast<wxDateTime::Month>(month);
        const int day = std::min<int>(dueDay, wxDateTime::GetNumberOfDays(m, year));
        wxDateTime due(static_cast<wxDateTime::wxDateTime_t>(day), m, year, tm.hour, tm.min, tm.sec, tm.msec);
        if (!due.IsValid() || !due.IsEarlierThan(limit)) return due.IsValid() ? due : invoiceDate;
        if (++month > wxDateTime::Dec) {
            month = wxDateTime::Jan;
            ++year;
        }
    }
}

// ---------------------------------------------------------------------------------
// Tax codes and tax rates

bool QBRefLists::LoadTaxCodes() {
    return LoadSinglePageList(
        companyFolder, kTaxCodeFileName, "TaxCode", {"TaxCode", "no valid tax codes found in file:\n"}, taxCodes,
        [](const JsonValue& element, TaxCodeRecord& code) {
            ReadJsonString(element, "Name", code.Name);
            ReadJsonString(element, "Description", code.Description);
            ReadJsonBool(element, "Taxable", code.Taxable);
            ReadJsonBool(element, "TaxGroup", code.TaxGroup);
            if (!code.Taxable || !code.TaxGroup) return false;
            const JsonValue* rateList = JsonMember(element, "SalesTaxRateList");
            const JsonValue* details = rateList ? JsonMember(*rateList, "TaxRateDetail") : nullptr;
            if (!details || !details->IsArray() || details->Empty()) return false;

            const int64_t slots = static_cast<int64_t>(details->Size());
            code.TaxRateIds.assign(details->Size(), wxString());
            // An absent tax order means the slot after the previous entry's.
            int64_t position = 0;
            for (const JsonValue& entry : details->GetArray()) {
                const JsonValue* rateRef = JsonMember(entry, "TaxRateRef");
                if (!rateRef) continue;
                int32_t order = 0;
                if (ReadJsonInt32(entry, "TaxOrder", order)) position = order;
                wxString rateId;
                ReadJsonString(*rateRef, "value", rateId);
                // Diagnostics for the log file only: raised as errors they would end
                // every upload run of such a company with an error.
                if (position >= 0 && position < slots)
                    code.TaxRateIds[static_cast<size_t>(position)] = rateId;
                else
                    ComLog().LogMessage("TaxCode: invalid Tax Order in " + code.Name);
                ++position;
            }
            if (code.TaxRateIds.size() > 1)
                ComLog().LogMessage("Multiple tax rates per tax code not currently supported: " + code.Id);
            return true;
        });
}

bool QBRefLists::LoadTaxRates() {
    return LoadSinglePageList(companyFolder, kTaxRateFileName, "TaxRate",
                              {"TaxRate", "no valid tax rates found in file:\n"}, taxRates,
                              [](const JsonValue& element, TaxRateRecord& rate) {
                                  ReadJsonString(element, "Name", rate.Name);
                                  ReadJsonString(element, "Description", rate.Description);
                                  ReadJsonDouble(element, "RateValue", rate.RateValue);
                                  return true;
                              });
}

wxString QBRefLists::GetTaxCodeName(wxString codeId) const {
    const TaxCodeRecord* code = Find(taxCodes, codeId);
    return code ? code->Name : wxString();
}

bool QBRefLists::HoldsTaxCode(wxString codeId) const { return loaded && taxCodes.count(codeId.utf8_string()) != 0; }

wxString QBRefLists::GetTaxCodeIdByName(wxString name) const { return IdByName(taxCodes, name); }

wxString QBRefLists::GetTaxRateIdOfCode(wxString codeId) const {
    const TaxCodeRecord* code = Find(taxCodes, codeId);
    return code && !code->TaxRateIds.empty() ? code->TaxRateIds.front() : wxString();
}

double QBRefLists::GetTaxRateValue(wxString rateId) const {
    const TaxRateRecord* rate = Find(taxRates, rateId);
    return rate ? rate->RateValue : 0;
}

namespace {

// The codes the label list shows; GetTaxCodeIdAt counts exactly these, so a label's
// position and the identifier at that position always name the same code.
bool IsListedTaxCode(const TaxCodeRecord& code) { return code.Active && !code.Name.empty(); }

}  // namespace

wxString QBRefLists::GetTaxCodeLabel(wxString codeId) const {
    const TaxCodeRecord* code = Find(taxCodes, codeId);
    if (!code || code->Name.empty()) return wxString();
    const double rate = GetTaxRateValue(code->TaxRateIds.empty() ? wxString() : code->TaxRateIds.front());
    return wxString::Format("%s (%s%%)", code->Name, FormatCompact(rate, 4));
}

wxArrayString QBRefLists::GetTaxCodeLabels() const {
    wxArrayString labels;
    for (const auto& [key, code] : taxCodes)
        if (IsListedTaxCode(code)) labels.Add(GetTaxCodeLabel(code.Id));
    return labels;
}

wxString QBRefLists::GetTaxCodeIdAt(int position) const {
    if (position < 0) return wxString();
    int at = 0;
    for (const auto& [key, code] : taxCodes) {
        if (!IsListedTaxCode(code)) continue;
        if (at++ == position) return IdOfKey(key);
    }
    return wxString();
}

// ---------------------------------------------------------------------------------
// Items

bool QBRefLists::LoadItems() {
    items.clear();
    if (companyFolder.empty()) return false;
    const ListMessages words{"Item", "no valid Item found in file:\n"};
    using Page = std::map<std::string, ItemRecord>;
    const auto read = [](const JsonValue& element, Page& page) {
        wxString id;
        ReadJsonString(element, "Id", id);
        // An item without an income account cannot be sold.
        if (id.empty() || !IsActive(element) || !JsonMember(element, "IncomeAccountRef")) return;
        // Filled in place, as the customers are.
        ItemRecord& item = page[Key(id)];
        item = ItemRecord();
        item.Id.swap(id);
        item.Active = true;
        ReadJsonString(element, "Name", item.Name);
        ReadJsonString(element, "Description", item.Description);
        ReadJsonString(element, "FullyQualifiedName", item.FullyQualifiedName);
        ReadJsonString(element, "Type", item.Type);
        ReadJsonBool(element, "SalesTaxIncluded", item.SalesTaxIncluded);
        ReadJsonDouble(element, "UnitPrice", item.UnitPrice);
        ReadRefValue(element, "SalesTaxCodeRef", item.SalesTaxCodeId);
    };
    const auto commit = [&](Page& page, const wxString& fileName) {
        MergePage(page, items);
        if (items.empty()) {
            ReportError(wxString("Item: ") + words.nothing + fileName);
            return false;
        }
        return true;
    };
    return LoadPagedList<Page>(companyFolder, kItemFileName, "Item", words, read, commit);
}

wxString QBRefLists::GetItemName(wxString itemId) const {
    const ItemRecord* item = Find(items, itemId);
    return item ? item->Name : wxString();
}

wxString QBRefLists::GetItemIdByName(wxString name) const { return IdByName(items, name); }

void QBRefLists::GetItemDefaults(wxString itemId, wxString& description, double& unitPrice, wxString& taxCodeId,
                                 bool& priceIncludesTax) const {
    const ItemRecord* item = Find(items, itemId);
    if (!item) return;
    description = item->Description;
    unitPrice = item->UnitPrice;
    taxCodeId = item->SalesTaxCodeId;
    priceIncludesTax = item->SalesTaxIncluded;
}

// ---------------------------------------------------------------------------------
// Preferences and company information

bool QBRefLists::LoadPreferences() {
    // From here on preferences is never null, whatever the outcome.
    preferences = std::make_unique<PreferencesRecord>();
    if (companyFolder.empty()) return false;
    JsonDocument document;
    const JsonValue* entities = nullptr;
    if (LoadQueryPage(companyFolder, kPreferencesFileName, "Preferences", {"Prefs", nullptr}, document, entities) !=
        PageResult::Loaded)
        return false;
    if (!entities) return true;

    PreferencesRecord& prefs = *preferences;
    prefs.Loaded = true;
    const JsonValue& p = (*entities)[0];
    if (const JsonValue* sales = JsonMember(p, "SalesFormsPrefs")) {
        ReadJsonBool(*sales, "AllowDiscount", prefs.AllowDiscount);
        ReadJsonBool(*sales, "CustomTxnNumbers", prefs.CustomTxnNumbers);
        ReadJsonString(*sales, "DefaultCustomerMessage", prefs.DefaultCustomerMessage);
        ReadRefValue(*sales, "DefaultTerms", prefs.DefaultTermId);
        prefs.UseSalesCustom1 = false;
        const JsonValue* groups = JsonMember(*sales, "CustomField");
        if (groups && groups->IsArray() && !groups->Empty()) {
            if (const JsonValue* entries = CustomFieldEntries((*groups)[0]))
                if (const JsonValue* use = FindCustomField(*entries, "SalesFormsPrefs.UseSalesCustom1"))
                    ReadJsonBool(*use, "BooleanValue", prefs.UseSalesCustom1);
            if (prefs.UseSalesCustom1 && groups->Size() > 1)
                if (const JsonValue* entries = CustomFieldEntries((*groups)[1]))
                    if (const JsonValue* name = FindCustomField(*entries, "SalesFormsPrefs.SalesCustomName1"))
                        ReadJsonString(*name, "StringValue", prefs.SalesCustomName1);
        }
    }
    if (const JsonValue* accounting = JsonMember(p, "AccountingInfoPrefs"))
        ReadJsonString(*accounting, "CustomerTerminology", prefs.CustomerTerminology);
    return true;
}

bool QBRefLists::LoadCompanyInfo() {
    companyInfo.Clear();
    if (companyFolder.empty()) return false;
    const wxFileName file(companyFolder, kCompanyInfoFileName);
    if (!file.FileExists()) return false;
    JsonDocument document;
    if (!LoadJsonFile(file, document) || !document.IsObject()) {
        ReportError(wxString("CompanyInfo: Invalid JSON format:\n") + kCompanyInfoFileName);
        return false;
    }
    const JsonValue* info = JsonMember(document, "CompanyInfo");
    if (!info) {
        ReportError("CompanyInfo: JSON file is not CompanyInfo.");
        return false;
    }
    ReadJsonString(*info, "CompanyName", companyInfo.CompanyName);
    ReadJsonString(*info, "LegalName", companyInfo.LegalName);
    if (const JsonValue* phone = JsonMember(*info, "PrimaryPhone"))
        ReadJsonString(*phone, "FreeFormNumber", companyInfo.PrimaryPhone);
    if (const JsonValue* addr = JsonMember(*info, "CompanyAddr")) companyInfo.CompanyAddr = FormatAddress(*addr);
    if (const JsonValue* addr = JsonMember(*info, "CustomerCommunicationAddr"))
        companyInfo.CustomerCommunicationAddr = FormatAddress(*addr);
    return true;
}

// ---------------------------------------------------------------------------------
// Online customers, employees and vendors

wxString FormatAddress(const JsonValue& address) {
    auto member = [&address](const char* key) {
        wxString text;
        ReadJsonString(address, key, text);
        return text;
    };
    wxString result = member("Line1");
    for (const char* key : {"Line2", "Line3", "Line4", "Line5"}) {
        const wxString line = member(key);
        if (!line.empty()) result << wxS('\n') << line;
    }
    const wxString city = CityLine(member("City"), member("CountrySubDivisionCode"), member("PostalCode"));
    if (!city.empty()) result << wxS('\n') << city;
    const wxString country = member("Country");
    if (!country.empty()) result << wxS('\n') << country;
    return result;
}

bool QBRefLists::LoadCustomers() {
    customers.clear();
    if (companyFolder.empty()) return false;
    const ListMessages words{"Customer", "no valid Customer found in file:\n"};
    using Page = std::map<std::string, QBCustomerRecord>;
    const auto read = [](const JsonValue& element, Page& page) {
        wxString id;
        ReadJsonString(element, "Id", id);
        if (id.empty() || !IsActive(element)) return;
        // Filled where it stays: a record of wxStrings is copied, not moved. A later
        // record of the same Id replaces the earlier one whole.
        QBCustomerRecord& customer = page[Key(id)];
        customer = QBCustomerRecord();
        customer.Active = true;
        customer.Id.swap(id);
        ReadJsonString(element, "DisplayName", customer.DisplayName);
        ReadJsonString(element, "CompanyName", customer.CompanyName);
        ReadRefValue(element, "SalesTermRef", customer.SalesTermId);

        wxString title, given, middle, family, suffix;
        ReadJsonString(element, "Title", title);
        ReadJsonString(element, "GivenName", given);
        ReadJsonString(element, "MiddleName", middle);
        ReadJsonString(element, "FamilyName", family);
        ReadJsonString(element, "Suffix", suffix);
        customer.BillTo =
            NameAndCompany(NameLine(title, given, middle, family, suffix, customer.DisplayName), customer.CompanyName);
        if (const JsonValue* billAddr = JsonMember(element, "BillAddr")) {
            wxString address = FormatAddress(*billAddr);
            TrimBlanks(address);
            if (!address.empty()) customer.BillTo << wxS('\n') << address;
            ReadJsonString(*billAddr, "Id", customer.BillAddrId);
        }
    };
    const auto commit = [&](Page& page, const wxString& fileName) {
        MergePage(page, customers);
        if (customers.empty()) {
            ReportError(wxString("Customer: ") + words.nothing + fileName);
            return false;
        }
        return true;
    };
    return LoadPagedList<Page>(companyFolder, kCustomerFileName, "Customer", words, read, commit);
}

bool QBRefLists::LoadNamePages(const wxString& fileNameFormat, const char* entity, std::vector<wxString>& names) {
    names.clear();
    if (companyFolder.empty()) return false;
    const ListMessages words{entity, nullptr};
    using Page = std::vector<wxString>;
    const auto read = [](const JsonValue& element, Page& page) {
        wxString name;
        ReadJsonString(element, "DisplayName", name);
        TrimBlanks(name);
        if (!name.empty()) {
            page.emplace_back();
            page.back().swap(name);
        }
    };
    const auto commit = [&](Page& page, const wxString&) {
        for (wxString& name : page) {
            names.emplace_back();
            names.back().swap(name);
        }
        return true;
    };
    return LoadPagedList<Page>(companyFolder, fileNameFormat, entity, words, read, commit);
}

bool QBRefLists::LoadEmployeeNames() { return LoadNamePages(kEmployeeFileName, "Employee", employeeNames); }

bool QBRefLists::LoadVendorNames() { return LoadNamePages(kVendorFileName, "Vendor", vendorNames); }

wxString QBRefLists::FindCustomerIdByName(wxString displayName) const {
    if (displayName.empty()) return wxString();
    for (const auto& [key, customer] : customers)
        if (SameName(customer.DisplayName, displayName)) return IdOfKey(key);
    for (const CustomerRecord& customer : newCustomers)
        if (SameName(customer.DisplayName, displayName)) return kNewCustomerMarker;
    return wxString();
}

CustomerNameIndex::CustomerNameIndex(const QBRefLists& lists) {
    online.reserve(lists.customers.size());
    // In key order, so that a name held twice keeps the identifier the walk finds first.
    for (const auto& [key, customer] : lists.customers)
        online.emplace(customer.DisplayName.Lower().ToStdWstring(), IdOfKey(key));
    for (const CustomerRecord& customer : lists.newCustomers) fresh.insert(customer.DisplayName.Lower().ToStdWstring());
}

wxString CustomerNameIndex::FindCustomerIdByName(const wxString& displayName) const {
    if (displayName.empty()) return wxString();
    const std::wstring name = displayName.Lower().ToStdWstring();
    const auto found = online.find(name);
    if (found != online.end()) return found->second;
    return fresh.count(name) ? wxString(kNewCustomerMarker) : wxString();
}

wxString QBRefLists::GetCustomerBillTo(wxString customerId) const {
    const QBCustomerRecord* customer = Find(customers, customerId);
    return customer ? customer->BillTo : wxString();
}

wxString QBRefLists::GetCustomerBillAddrId(wxString customerId) const {
    if (customerId.empty()) return wxString();
    if (customerId == kNewCustomerMarker) return kNewCustomerMarker;
    const QBCustomerRecord* customer = Find(customers, customerId);
    return customer ? customer->BillAddrId : wxString();
}

wxString QBRefLists::GetCustomerTermId(wxString customerId) const {
    if (customerId.empty() || customerId == kNewCustomerMarker) return wxString();
    const QBCustomerRecord* customer = Find(customers, customerId);
    return customer ? customer->SalesTermId : wxString();
}

// ---------------------------------------------------------------------------------
// New customers and their file

bool ParseNewCustomerLine(wxString line, CustomerRecord& record, wxString* problem) {
    auto refuse = [problem](const char* why) {
        if (problem) *problem = why;
        return false;
    };
    if (line.empty()) return refuse("an empty line");
    record.DisplayName = GetCsvField(line, ',', true);
    for (wxString* field : RowFieldsAfterName(record)) {
        if (line.empty()) break;
        *field = GetCsvField(line, ',', true);
    }
    if (!line.empty()) {
        // A field after the flag was never written: the row is damaged, and what it
        // holds would be lost by the next save.
        wxString rest = line;
        GetCsvField(rest, ',', true);
        if (!rest.empty() || line[line.length() - 1] == ',')
            return refuse("more fields than a customer row has (20)");
        record.Uploaded = ReadIntField(line) != 0;
    }
    if (record.DisplayName.empty()) return refuse("no name");
    return true;
}

bool QBRefLists::LoadNewCustomers() {
    newCustomers.clear();
    refusedCustomerRows.clear();
    refusedCustomersCopy.clear();
    newCustomersState = FileLoadState::NotLoaded;
    if (companyFolder.empty()) return false;
    const wxString path = wxFileName(companyFolder, kNewCustomersFileName).GetFullPath();
    // A company without new customers has no file.
    newCustomersState = FileLoadState::Missing;
    if (!wxFileName::FileExists(path)) {
        reportedRows.clear();
        return true;
    }
    std::string bytes;
    bool opened = false;
    const bool readError = !ReadFileBytes(path, bytes, &opened);
    if (!opened) {
        newCustomersState = FileLoadState::Unreadable;
        ReportError("Error opening New Customers list file.\n" + path);
        return false;
    }

    if (readError) {
        // Nothing past the header could be read.
        newCustomersState = FileLoadState::Unreadable;
        ReportError(wxString::Format("Error loading New Customers list file.\nName: %s\nLine: %i", path, 2));
        return false;
    }
    newCustomersState = FileLoadState::Loaded;
    const wxString text = DecodeText(bytes.data(), bytes.size());
    const std::vector<wxString> lines = SplitFileLines(text, false);
    // The first line is the header, whatever it holds.
    for (size_t i = 1; i < lines.size(); ++i) {
        if (lines[i].empty()) continue;
        CustomerRecord record;
        wxString problem;
        if (!ParseNewCustomerLine(lines[i], record, &problem)) {
            refusedCustomerRows.push_back({newCustomers.size(), static_cast<int>(i + 1), lines[i], problem});
            continue;
        }
        newCustomers.push_back(record);
    }
    if (refusedCustomerRows.empty()) {
        reportedRows.clear();
        return true;
    }

    // The refused rows are written back as they were read, and the file as loaded is
    // kept besides, should the user want to mend it by hand.
    refusedCustomersCopy = KeepDamagedCopy(path, bytes);
    wxString message = "Error loading New Customers list file.\nName: " + path;
    // A message of a few lines fits the screen; the log holds every one of them.
    constexpr size_t kListed = 12;
    for (size_t i = 0; i < refusedCustomerRows.size(); ++i) {
        const RefusedCustomerRow& row = refusedCustomerRows[i];
        const wxString line = wxString::Format("Line %i: %s", row.line, row.problem);
        ComLog().LogMessage("New customer refused: " + line);
        if (i < kListed) message += "\n" + line;
    }
    if (refusedCustomerRows.size() > kListed)
        message += wxString::Format("\nand %zu more lines (every one is in the log)",
                                    refusedCustomerRows.size() - kListed);
    message += "\n\nThe other new customers are loaded, and these lines are kept in the file as they are.";
    if (!refusedCustomersCopy.empty()) {
        message += "\nThe file as loaded is kept as:\n" + refusedCustomersCopy;
        ComLog().LogMessage("New customers could not be read; the file as loaded is kept as: " + refusedCustomersCopy);
    } else {
        ComLog().LogMessage("New customers could not be read, and the copy of the file failed: " + path +
                            kDamagedCopySuffix);
    }
    // Said once for these rows: a reload by a Sync finds them again.
    wxString key = path;
    for (const RefusedCustomerRow& row : refusedCustomerRows)
        key += wxString::Format("\n%i\t", row.line) + row.text;
    if (key != reportedRows) ReportError(message);
    reportedRows = key;
    return true;
}

void QBRefLists::ForgetReportedRows() { reportedRows.clear(); }

void QBRefLists::EraseNewCustomer(size_t index) {
    if (index >= newCustomers.size()) return;
    newCustomers.erase(newCustomers.begin() + static_cast<long>(index));
    for (RefusedCustomerRow& row : refusedCustomerRows)
        if (row.before > index) --row.before;
}

bool QBRefLists::SaveNewCustomers() {
    if (companyFolder.empty()) return false;
    const wxFileName file(companyFolder, kNewCustomersFileName);
    const wxString path = file.GetFullPath();
    ComLog().LogMessage("Save new customers file");
    if (!file.IsOk() || !file.HasName()) {
        ReportError("Error saving New Customers list file.\n" + path);
        return false;
    }
    if (newCustomersState == FileLoadState::Unreadable) {
        // The customers of the file that could not be read are not in the list.
        ComLog().LogMessage("Not saved: the new customers file could not be read when it was loaded.");
        ReportError("Error saving New Customers list file.\n" + path);
        return false;
    }
    if (newCustomers.empty() && refusedCustomerRows.empty()) {
        // The last list saved stays as the ".bak" copy; the outcome of the move is not
        // needed, as a file still in place is removed below.
        if (wxFileName::FileExists(path)) std::rename(path.utf8_str(), (path + ".bak").utf8_str());
        if (wxFileName::FileExists(path)) {
            ComLog().LogMessage("No New Customers - Deleting new customer file");
            if (std::remove(path.utf8_str()) != 0) ReportError("Error deleting New Customers list file.\n" + path);
        }
        return false;
    }
    std::string bytes = "\xEF\xBB\xBF";
    bytes += kNewCustomersHeader;
    // Each refused row goes where it was among the records: after the ones that were
    // before it, those appended since come after it.
    auto refused = refusedCustomerRows.begin();
    for (size_t i = 0; i <= newCustomers.size(); ++i) {
        for (; refused != refusedCustomerRows.end() && refused->before <= i; ++refused)
            bytes += refused->text.utf8_string() + "\n";
        if (i < newCustomers.size()) bytes += NewCustomerRow(newCustomers[i]).utf8_string();
    }
    for (; refused != refusedCustomerRows.end(); ++refused) bytes += refused->text.utf8_string() + "\n";
    // The previous file becomes the ".bak" copy only once the new one is complete.
    if (!SafeSave::SaveFile(path, bytes, {true, false})) {
        ReportError("Error saving New Customers list file.\n" + path);
        return false;
    }
    return true;
}

wxString QBRefLists::GetNewCustomerBillTo(wxString displayName) const {
    if (displayName.empty()) return wxString();
    const auto it = std::find_if(newCustomers.begin(), newCustomers.end(),
                                 [&](const CustomerRecord& c) { return SameName(c.DisplayName, displayName); });
    if (it == newCustomers.end()) return wxString();
    const CustomerRecord& c = *it;
    wxString billTo = NameAndCompany(NameLine(c.Title, c.GivenName, c.MiddleName, c.FamilyName, c.Suffix, c.DisplayName),
                                     c.CompanyName);
    for (const wxString* line : {&c.Line1, &c.Line2})
        if (!line->empty()) billTo += "\n" + *line;
    const wxString city = CityLine(c.City, c.CountrySubDivisionCode, c.PostalCode);
    if (!city.empty()) billTo += "\n" + city;
    if (!c.Country.empty()) billTo += "\n" + c.Country;
    TrimBlanks(billTo);
    return billTo;
}

int QBRefLists::DeleteNewCustomer(wxString displayName) {
    ComLog().LogMessage("Delete New Customer: " + displayName);
    int removed = 0;
    for (size_t i = newCustomers.size(); i-- > 0;)
        if (SameName(newCustomers[i].DisplayName, displayName)) {
            EraseNewCustomer(i);
            ++removed;
        }
    return removed;
}

// ---------------------------------------------------------------------------------
// Customer upload body

bool QBRefLists::MakeCustomerJson(const CustomerRecord& customer, JsonDocument& body) {
    body.SetNull();
    if (customer.DisplayName.empty()) return false;
    body.SetObject();
    JsonAllocator& a = body.GetAllocator();
    SetJsonMember(body, "DisplayName", JsonUtf8String(customer.DisplayName, a), a);
    const std::pair<const char*, const wxString*> names[] = {
        {"Title", &customer.Title},           {"GivenName", &customer.GivenName},
        {"MiddleName", &customer.MiddleName}, {"FamilyName", &customer.FamilyName},
        {"Suffix", &customer.Suffix},         {"CompanyName", &customer.CompanyName}};
    for (const auto& [key, value] : names)
        if (!value->empty()) SetJsonMember(body, key, JsonUtf8String(*value, a), a);

    struct Wrapped {
        const char* key;
        const char* member;
        const wxString* value;
    };
    const Wrapped contacts[] = {{"PrimaryPhone", "FreeFormNumber", &customer.PrimaryPhone},
                                {"Mobile", "FreeFormNumber", &customer.Mobile},
                                {"Fax", "FreeFormNumber", &customer.Fax},
                                {"PrimaryEmailAddr", "Address", &customer.PrimaryEmailAddr},
                                {"WebAddr", "URI", &customer.WebAddr}};
    for (const Wrapped& c : contacts) {
        if (c.value->empty()) continue;
        JsonValue wrapped(rapidjson::kObjectType);
        SetJsonMember(wrapped, c.member, JsonUtf8String(*c.value, a), a);
        SetJsonMember(body, c.key, std::move(wrapped), a);
    }

    const std::pair<const char*, const wxString*> address[] = {
        {"Line1", &customer.Line1},   {"Line2", &customer.Line2},           {"City", &customer.City},
        {"Country", &customer.Country}, {"PostalCode", &customer.PostalCode},
        {"CountrySubDivisionCode", &customer.CountrySubDivisionCode}};
    JsonValue billAddr(rapidjson::kObjectType);
    for (const auto& [key, value] : address)
        if (!value->empty()) SetJsonMember(billAddr, key, JsonUtf8String(*value, a), a);
    if (!billAddr.ObjectEmpty()) SetJsonMember(body, "BillAddr", std::move(billAddr), a);
    return true;
}
