// The readers of a company folder's files: every downloaded list of QBRefLists, the
// new-customers file, the downloaded invoice pages and the invoices file, the outline
// reader of query pages, the storage folder's company index, the file of the prices
// typed for sent invoices and the note of an interrupted move of downloaded pages. The low four bits of the first byte choose the
// reader (Reader below); the rest of the input is the file, for the paged lists pages
// 1, 2, ... divided at NUL bytes. For the outline the high four bits are the depth kept.
// Besides the sanitizers' checks: every record is found again under its own
// identifier, and what a reader saves loads back to the same data.
#include "fuzz/FuzzSupport.h"

#include "Common/TextFile.h"
#include "Common/wxJSONFile.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/FileSetMove.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"
#include "Quendry/invoice/InvoiceUploadBody.h"
#include "Quendry/invoice/LineTax.h"

#include <wx/datetime.h>
#include <wx/filename.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

enum class Reader : uint8_t {
    Terms = 0,
    TaxCodes = 1,
    TaxRates = 2,
    Items = 3,
    Preferences = 4,
    CompanyInfo = 5,
    Customers = 6,
    Employees = 7,
    Vendors = 8,
    NewCustomers = 9,
    InvoicePages = 10,
    InvoicesFile = 11,
    QueryOutline = 12,
    CompanyIndex = 13,
    SentPrices = 14,
    MoveNote = 15,
};

[[noreturn]] void Fail(const char* reader, const std::string& what) {
    std::fprintf(stderr, "company lists, %s: %s\n", reader, what.c_str());
    std::abort();
}

std::string Utf8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// The company folder, inside the scratch folder.
const char* const kCompany = "company";

// An empty company folder for each input: no page of an earlier input may stay.
wxString FreshFolder() {
    const wxString folder = FuzzFolder() + "/" + kCompany;
    std::error_code ignored;
    std::filesystem::remove_all(Utf8(folder), ignored);
    std::filesystem::create_directory(Utf8(folder));
    return folder;
}

void WriteFile(const wxString& name, const std::string& bytes) {
    FuzzFile(wxString(kCompany) + "/" + name, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// Pages 1, 2, ... of a paged list, named by the list's file name format.
void WritePages(const char* format, const std::string& bytes) {
    int page = 1;
    size_t start = 0;
    while (true) {
        const size_t end = bytes.find('\0', start);
        WriteFile(wxString::Format(format, page++), bytes.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Every record of a list is filed under the UTF-8 bytes of its own identifier, and the
// look-up by that identifier finds it.
template <class Record, class Found>
void CheckKeys(const char* reader, const std::map<std::string, Record>& list, Found found) {
    for (const auto& [key, record] : list) {
        if (Utf8(record.Id) != key) Fail(reader, "record filed under another key than its Id");
        if (!found(record)) Fail(reader, "record not found by its Id: " + key);
    }
}

void CheckTerms(const QBRefLists& lists) {
    CheckKeys("terms", lists.terms, [&](const TermRecord& t) { return lists.GetTermName(t.Id) == t.Name; });
    const wxDateTime dates[] = {wxDateTime(31, wxDateTime::Jan, 2024), wxDateTime(29, wxDateTime::Feb, 2024),
                                wxDateTime(31, wxDateTime::Dec, 2023, 23, 59, 59)};
    for (const auto& [key, term] : lists.terms) {
        for (const wxDateTime& date : dates) {
            const wxDateTime due = lists.CalcDueDate(term.Id, date);
            // Terms are capped at a century; a due date must always be a date near it.
            if (!due.IsValid() || std::abs((due - date).GetDays()) > 2 * 36525)
                Fail("terms", "due date out of range for term " + key);
        }
    }
}

void CheckTaxCodes(const QBRefLists& lists) {
    CheckKeys("tax codes", lists.taxCodes,
              [&](const TaxCodeRecord& c) { return lists.GetTaxCodeName(c.Id) == c.Name; });
    // A label's position and the identifier at that position name the same code.
    const wxArrayString labels = lists.GetTaxCodeLabels();
    for (size_t i = 0; i < labels.size(); ++i) {
        const wxString id = lists.GetTaxCodeIdAt(static_cast<int>(i));
        if (id.empty() || lists.GetTaxCodeLabel(id) != labels[i]) Fail("tax codes", "label and position disagree");
    }
    if (!lists.GetTaxCodeIdAt(static_cast<int>(labels.size())).empty()) Fail("tax codes", "a code past the labels");
    for (const auto& [key, code] : lists.taxCodes) lists.GetTaxRateIdOfCode(code.Id);
}

void CheckItems(const QBRefLists& lists) {
    CheckKeys("items", lists.items, [&](const ItemRecord& item) {
        wxString description, taxCode;
        double price = -1;
        bool included = !item.SalesTaxIncluded;
        lists.GetItemDefaults(item.Id, description, price, taxCode, included);
        return lists.GetItemName(item.Id) == item.Name && description == item.Description &&
               taxCode == item.SalesTaxCodeId && included == item.SalesTaxIncluded && price == item.UnitPrice;
    });
    for (const auto& [key, item] : lists.items) {
        const wxString id = lists.GetItemIdByName(item.Name);
        if (!item.Name.empty() && !lists.GetItemName(id).IsSameAs(item.Name, false))
            Fail("items", "the look-up by name gives another name");
    }
}

void CheckCustomers(const QBRefLists& lists) {
    CheckKeys("customers", lists.customers, [&](const QBCustomerRecord& c) {
        return lists.GetCustomerBillTo(c.Id) == c.BillTo && lists.GetCustomerBillAddrId(c.Id) == c.BillAddrId &&
               lists.GetCustomerTermId(c.Id) == c.SalesTermId;
    });
    for (const auto& [key, customer] : lists.customers)
        if (!customer.DisplayName.empty() && lists.FindCustomerIdByName(customer.DisplayName).empty())
            Fail("customers", "customer not found by its display name");
}

// The fields of the new-customers file, in a table so that a mismatch names its field.
void SameCustomer(const CustomerRecord& a, const CustomerRecord& b, size_t index) {
    static const std::pair<const char*, wxString CustomerRecord::*> fields[] = {
        {"Id", &CustomerRecord::Id},
        {"DisplayName", &CustomerRecord::DisplayName},
        {"Title", &CustomerRecord::Title},
        {"GivenName", &CustomerRecord::GivenName},
        {"MiddleName", &CustomerRecord::MiddleName},
        {"FamilyName", &CustomerRecord::FamilyName},
        {"Suffix", &CustomerRecord::Suffix},
        {"CompanyName", &CustomerRecord::CompanyName},
        {"PrimaryPhone", &CustomerRecord::PrimaryPhone},
        {"Mobile", &CustomerRecord::Mobile},
        {"Fax", &CustomerRecord::Fax},
        {"PrimaryEmailAddr", &CustomerRecord::PrimaryEmailAddr},
        {"WebAddr", &CustomerRecord::WebAddr},
        {"Line1", &CustomerRecord::Line1},
        {"Line2", &CustomerRecord::Line2},
        {"City", &CustomerRecord::City},
        {"CountrySubDivisionCode", &CustomerRecord::CountrySubDivisionCode},
        {"PostalCode", &CustomerRecord::PostalCode},
        {"Country", &CustomerRecord::Country},
    };
    for (const auto& [name, field] : fields)
        if (a.*field != b.*field)
            Fail("new customers", "customer " + std::to_string(index) + ": " + name + " differs: saved \"" +
                                      Utf8(a.*field) + "\", loaded \"" + Utf8(b.*field) + "\"");
    if (a.Uploaded != b.Uploaded) Fail("new customers", "customer " + std::to_string(index) + ": Uploaded differs");
}

void RoundTripNewCustomers(QBRefLists& lists) {
    for (const CustomerRecord& customer : lists.newCustomers) {
        lists.GetNewCustomerBillTo(customer.DisplayName);
        if (lists.FindCustomerIdByName(customer.DisplayName).empty()) Fail("new customers", "name not found");
    }
    if (lists.newCustomersState != FileLoadState::Loaded ||
        (lists.newCustomers.empty() && lists.refusedCustomerRows.empty()))
        return;
    const std::vector<CustomerRecord> saved = lists.newCustomers;
    // Refused rows go back into the file as they were read, and are refused again.
    std::vector<wxString> refused;
    for (const RefusedCustomerRow& row : lists.refusedCustomerRows) refused.push_back(row.text);
    if (!lists.SaveNewCustomers()) Fail("new customers", "save failed");
    if (!lists.LoadNewCustomers()) Fail("new customers", "the saved file does not load cleanly");
    if (lists.newCustomers.size() != saved.size())
        Fail("new customers", std::to_string(saved.size()) + " saved, " + std::to_string(lists.newCustomers.size()) +
                                  " loaded");
    for (size_t i = 0; i < saved.size(); ++i) SameCustomer(saved[i], lists.newCustomers[i], i);
    std::vector<wxString> again;
    for (const RefusedCustomerRow& row : lists.refusedCustomerRows) again.push_back(row.text);
    if (again != refused) Fail("new customers", "a refused row changed on the way through a save");
}

void ReadInvoices(const QBInvoiceList& list) {
    for (size_t i = 0; i < list.Count(); ++i) {
        const JsonDocument invoice = list.Invoice(i);
        if (!QBInvoiceList::IsUsableInvoice(invoice)) Fail("invoices", "an unusable invoice was kept");
        wxArrayString row, held;
        QBInvoiceList::MakeListRow(invoice, row, "QB");
        // The row the list shows from what it kept is the row of the invoice itself.
        QBInvoiceList::MakeListRow(list.Fields(i), held, "QB");
        if (row != held) Fail("invoices", "the kept list row differs from the invoice's");
        const InvoiceRecord record = QBInvoiceList::InvoiceFromJson(invoice);
        JsonDocument body;
        MakeInvoiceUploadBody(body, record);
        // The first invoice of a number is the one the index gives.
        const int found = list.FindByDocNumber(row[2]);
        if (found < 0 || static_cast<size_t>(found) > i) Fail("invoices", "invoice not found by its number");
    }
}

// The invoices file as the list saves it loads back to the same invoices.
void RoundTripInvoices(QBInvoiceList& list, const wxString& folder) {
    const wxFileName file(folder, kQBInvoicesFileName);
    if (!list.SaveFile(file)) Fail("invoices", "save failed");
    QBInvoiceList again;
    again.LoadFile(file);
    if (list.Count() != again.Count())
        Fail("invoices", std::to_string(list.Count()) + " saved, " + std::to_string(again.Count()) + " loaded");
    for (size_t i = 0; i < list.Count(); ++i) {
        // As text: the file must give back the same bytes, not merely an equal value.
        const std::string a = JsonText(list.Invoice(i)), b = JsonText(again.Invoice(i));
        if (a == b) continue;
        const size_t at = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
        const size_t from = at > 100 ? at - 100 : 0;
        Fail("invoices", "invoice " + std::to_string(i) + " differs after the save at byte " + std::to_string(at) +
                             ": saved \"" + a.substr(from, 200) + "\", loaded \"" + b.substr(from, 200) + "\"");
    }
    ReadInvoices(again);
}

// The document with every container deeper than keepDepth levels as null.
JsonValue Outline(const JsonValue& value, size_t keepDepth, JsonAllocator& allocator, size_t depth = 1) {
    if (!value.IsObject() && !value.IsArray()) return JsonValue(value, allocator);
    if (keepDepth && depth > keepDepth) return JsonValue();
    if (value.IsArray()) {
        JsonValue out(rapidjson::kArrayType);
        for (const JsonValue& element : value.GetArray())
            out.PushBack(Outline(element, keepDepth, allocator, depth + 1), allocator);
        return out;
    }
    JsonValue out(rapidjson::kObjectType);
    for (const auto& member : value.GetObject())
        out.AddMember(JsonValue(member.name, allocator), Outline(member.value, keepDepth, allocator, depth + 1),
                      allocator);
    return out;
}

// The outline checks the file as the full load does and holds its upper levels.
void CheckOutline(const wxString& folder, const std::string& bytes, size_t keepDepth) {
    const wxFileName file(folder, "response.txt");
    WriteFile(file.GetFullName(), bytes);
    JsonDocument outline, full;
    std::string kept;
    const bool outlined = LoadJsonOutline(file, outline, keepDepth, kept);
    const bool loaded = LoadJsonFile(file, full);
    if (outlined != loaded) Fail("outline", "the outline and the full load disagree on the file");
    if (kept != bytes) Fail("outline", "the text kept is not the file's");
    if (loaded && JsonText(outline) != JsonText(Outline(full, keepDepth, full.GetAllocator())))
        Fail("outline", "the outline is not the document's upper levels");
}

// Whatever the note names, the move it ends touches only a download's pages in the
// company folder, and a note it reads is the one its writer would write.
void CheckMoveNote(const wxString& folder, const std::string& bytes) {
    const wxString outside = FuzzFolder() + "/QuickBooks-Item-1.json";
    FuzzFile("QuickBooks-Item-1.json", reinterpret_cast<const uint8_t*>("outside"), 7);
    WriteFile(kNewInvoicesFileName, "kept");
    WriteFile("QuickBooks-Item-1.json.new", "new page");
    WriteFile("QuickBooks-Item-1.json.old", "old page");
    WriteFile(kFileSetMoveNoteName, bytes);
    FileSetMove::Note note;
    const bool parsed = FileSetMove::ParseNote(bytes, note);
    if (parsed) {
        FileSetMove::Note again;
        if (!FileSetMove::ParseNote(FileSetMove::NoteText(note), again) ||
            FileSetMove::NoteText(again) != FileSetMove::NoteText(note))
            Fail("move note", "the note read does not write back as read");
    }
    const bool ended = FileSetMove::FinishInterruptedMove(folder);
    if (!parsed && ended) Fail("move note", "a note that cannot be read was acted on");
    std::string kept;
    if (!ReadFileBytes(outside, kept) || kept != "outside") Fail("move note", "a file outside the folder changed");
    if (!ReadFileBytes(wxFileName(folder, kNewInvoicesFileName).GetFullPath(), kept) || kept != "kept")
        Fail("move note", "a file no download moves changed");
    std::remove(outside.utf8_str());
}

// Whatever the index holds, every folder it gives is a child of the storage folder,
// and what it writes reads back the same.
void CheckCompanyIndex(const wxString& docs, const std::string& bytes) {
    ::CompanyIndex index;
    if (!index.Parse(bytes)) return;
    const wxFileName storage = wxFileName::DirName(docs);
    for (const CompanyIndexEntry& entry : index.entries) {
        const wxString folder = ChooseCompanyFolder(docs, index, entry.name, entry.id);
        wxFileName path = wxFileName::DirName(CompanyFolderIn(docs, folder));
        if (folder.empty() || path.GetDirCount() != storage.GetDirCount() + 1 || path.GetDirs().Last() != folder)
            Fail("company index", "a folder outside the storage folder: " + Utf8(folder));
        path.RemoveLastDir();
        if (!path.SameAs(storage)) Fail("company index", "a folder outside the storage folder: " + Utf8(folder));
    }
    ::CompanyIndex again;
    if (!again.Parse(index.Text()) || again.Text() != index.Text()) Fail("company index", "the saved index differs");
}

// The typed prices of sent invoices: the load gives what the reading of the text gives,
// a damaged file nothing; what is saved reads back the same; and each entry speaks for an
// invoice of its Id while it has the entry's SyncToken, and gives its lines their RATE.
void CheckSentPrices(const wxString& folder, const std::string& bytes) {
    const wxFileName file(folder, kSentPricesFileName);
    WriteFile(file.GetFullName(), bytes);
    SentPriceFile loaded, parsed;
    const bool whole = parsed.Parse(bytes);
    loaded.Load(file, parsed.companyId);
    if (loaded.Text() != parsed.Text()) Fail("sent prices", "the file's load and the reading of its text differ");
    if (!whole && !parsed.entries.empty()) Fail("sent prices", "a damaged file gave entries");
    if (!whole) return;
    if (!parsed.Save(file)) Fail("sent prices", "save failed");
    SentPriceFile again;
    again.Load(file, parsed.companyId);
    if (again.Text() != parsed.Text()) Fail("sent prices", "the saved file reads back otherwise");
    SentPriceFile other;
    other.Load(file, parsed.companyId + "9");
    if (!other.entries.empty() && !parsed.companyId.empty())
        Fail("sent prices", "another company's file gave entries");
    size_t checked = 0;
    for (const auto& [id, entry] : parsed.entries) {
        if (++checked > 8) break;
        JsonDocument invoice(rapidjson::kObjectType);
        JsonAllocator& a = invoice.GetAllocator();
        SetJsonMember(invoice, "Id", JsonString(id, a), a);
        SetJsonMember(invoice, "SyncToken", JsonString(entry.syncToken, a), a);
        JsonValue customer(rapidjson::kObjectType);
        SetJsonMember(customer, "value", JsonString("1", a), a);
        SetJsonMember(invoice, "CustomerRef", std::move(customer), a);
        JsonValue lines(rapidjson::kArrayType);
        std::multiset<double> rates;
        for (const auto& [lineId, rate] : entry.rates) {
            JsonValue line(rapidjson::kObjectType);
            SetJsonMember(line, "Id", JsonString(lineId, a), a);
            // A line whose amount the entry's RATE gives back.
            SetJsonMember(line, "Amount", JsonValue(LineProduct(1, rate)), a);
            SetJsonMember(line, "DetailType", JsonString("SalesItemLineDetail", a), a);
            JsonValue detail(rapidjson::kObjectType);
            SetJsonMember(detail, "Qty", JsonValue(1), a);
            SetJsonMember(detail, "UnitPrice", JsonValue(rate), a);
            SetJsonMember(line, "SalesItemLineDetail", std::move(detail), a);
            lines.PushBack(std::move(line), a);
            rates.insert(rate);
        }
        SetJsonMember(invoice, "Line", std::move(lines), a);
        if (parsed.For(invoice) != &entry) Fail("sent prices", "an entry does not speak for its invoice");
        std::multiset<double> shown;
        for (const InvoiceLine& line : QBInvoiceList::InvoiceFromJson(invoice, nullptr, &parsed).lines)
            shown.insert(line.delivered.rate);
        if (shown != rates) Fail("sent prices", "the lines do not show the entry's rates");
        SetJsonMember(invoice, "SyncToken", JsonString(entry.syncToken + "1", a), a);
        if (parsed.For(invoice)) Fail("sent prices", "an entry speaks for an invoice changed since");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    if (size == 0) return 0;
    const auto reader = static_cast<Reader>(data[0] & 0x0F);
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const wxString folder = FreshFolder();

    QBRefLists lists;
    lists.companyFolder = folder;
    switch (reader) {
    case Reader::Terms:
        WriteFile(kTermFileName, bytes);
        if (lists.LoadTerms()) CheckTerms(lists);
        break;
    case Reader::TaxCodes:
        WriteFile(kTaxCodeFileName, bytes);
        if (lists.LoadTaxCodes()) CheckTaxCodes(lists);
        break;
    case Reader::TaxRates:
        WriteFile(kTaxRateFileName, bytes);
        if (lists.LoadTaxRates())
            CheckKeys("tax rates", lists.taxRates, [&](const TaxRateRecord& r) {
                return lists.GetTaxRateValue(r.Id) == r.RateValue;
            });
        break;
    case Reader::Items:
        WritePages(kItemFileName, bytes);
        if (lists.LoadItems()) CheckItems(lists);
        break;
    case Reader::Preferences:
        WriteFile(kPreferencesFileName, bytes);
        lists.LoadPreferences();
        break;
    case Reader::CompanyInfo:
        WriteFile(kCompanyInfoFileName, bytes);
        lists.LoadCompanyInfo();
        break;
    case Reader::Customers:
        WritePages(kCustomerFileName, bytes);
        if (lists.LoadCustomers()) CheckCustomers(lists);
        break;
    case Reader::Employees:
        WritePages(kEmployeeFileName, bytes);
        lists.LoadEmployeeNames();
        break;
    case Reader::Vendors:
        WritePages(kVendorFileName, bytes);
        lists.LoadVendorNames();
        break;
    case Reader::NewCustomers:
        WriteFile(kNewCustomersFileName, bytes);
        lists.LoadNewCustomers();
        RoundTripNewCustomers(lists);
        break;
    case Reader::InvoicePages: {
        WritePages(kInvoicePageFileName, bytes);
        QBInvoiceList list;
        if (list.LoadDownloadedPages(folder)) {
            ReadInvoices(list);
            RoundTripInvoices(list, folder);
        }
        break;
    }
    case Reader::InvoicesFile: {
        WriteFile(kQBInvoicesFileName, bytes);
        QBInvoiceList list;
        if (list.LoadFile(wxFileName(folder, kQBInvoicesFileName))) {
            ReadInvoices(list);
            RoundTripInvoices(list, folder);
        }
        break;
    }
    case Reader::QueryOutline:
        CheckOutline(folder, bytes, data[0] >> 4);
        break;
    case Reader::CompanyIndex:
        CheckCompanyIndex(folder, bytes);
        break;
    case Reader::SentPrices:
        CheckSentPrices(folder, bytes);
        break;
    case Reader::MoveNote:
        CheckMoveNote(folder, bytes);
        break;
    default:
        break;
    }
    FuzzDropLog();
    return 0;
}
