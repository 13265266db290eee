/*
 * Keeps the unit prices typed for sent invoices in a JSON file, keyed by the service's invoice Id
 * and line Id. Load, or LoadWhenNeeded followed by the first call to For, reads the file through
 * Parse into entries, and keeps them only for the matching company. Record adds an entry from a
 * create reply and notes its Id in recorded. SetSyncToken follows later posts, and KeepOnly prunes
 * entries against a downloaded list. Text, through Save, writes the map back in Id order, so
 * entries and companyId are the state every call shares.
 */
#include "Quendry/SentPriceFile.h"

#include "Common/ComLog.h"
#include "Common/TextFile.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/DamagedCopy.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/LineTax.h"

#include <wx/log.h>

#include <cmath>
#include <unordered_set>
#include <utility>

namespace {

// Parse requires this array even when it is empty, and Text always writes it.
constexpr const char* kInvoices = "SentInvoice";
// The company the entries were written for, as the company information names it.
constexpr const char* kCompany = "RealmId";

// A member that must be a string, as the service's identifiers are.
bool ReadText(const JsonValue& object, std::string_view key, std::string& text) {
    const JsonValue* member = JsonMember(object, key);
    if (!member || !member->IsString()) return false;
    text = std::string(JsonStringView(*member));
    // An empty string counts as missing, so an entry with an empty Id, SyncToken or line Id, or an
    // empty RealmId, spoils the whole file in Parse.
    return !text.empty();
}

// An identifier of the service's reply as text, as the list reads it.
std::string IdText(const JsonValue& object) {
    const JsonValue* member = JsonMember(object, "Id");
    // A numeric Id is turned into text, so a reply's Id and a stored string Id can match. Null,
    // objects and arrays give an empty Id, which For never finds (Parse stores no empty Id) and
    // Record refuses.
    if (!member || member->IsNull() || member->IsObject() || member->IsArray()) return std::string();
    return JsonAsString(*member).utf8_string();
}

}  // namespace

// Resets all state, including recorded and any pending deferred read, so a direct Load replaces an
// earlier LoadWhenNeeded.
void SentPriceFile::Load(const wxFileName& file, const std::string& ownCompanyId) {
    entries.clear();
    recorded.clear();
    companyId = ownCompanyId;
    damaged = otherCompany = false;
    damagedCopy.clear();
    deferred = false;
    const wxString path = file.GetFullPath();
    // A missing file is not damage: no entries, no flags, and companyId stays ownCompanyId.
    if (!file.FileExists()) return;
    std::string bytes;
    if (!ReadFileBytes(path, bytes) || !Parse(bytes)) {
        entries.clear();
        // Parse cleared companyId, so it is set again and a later Text names the own company.
        companyId = ownCompanyId;
        damaged = true;
        // A later save would replace what could not be read.
        if (!bytes.empty()) damagedCopy = KeepDamagedCopy(path, bytes);
        ComLog().LogMessage("The typed unit prices of uploaded invoices could not be read and are not used: " + path +
                            (damagedCopy.empty() ? wxString() : "; the file as loaded is kept as: " + damagedCopy));
        return;
    }
    // A file naming no company gives its entries and takes ownCompanyId, so the next save names
    // it. If the file names "123" and ownCompanyId is empty, the names differ and the entries are
    // dropped below.
    if (companyId.empty() || companyId == ownCompanyId) {
        companyId = ownCompanyId;
        return;
    }
    ComLog().LogMessage("The typed unit prices in " + path + " were kept for another company (" +
                        wxString::FromUTF8(companyId) + ") and are not used");
    entries.clear();
    companyId = ownCompanyId;
    otherCompany = true;
}

// Nothing is read here, and the entries stay empty until For calls LoadDeferred.
void SentPriceFile::LoadWhenNeeded(const wxFileName& file, const std::string& signedInCompanyId) {
    entries.clear();
    recorded.clear();
    companyId.clear();
    damaged = otherCompany = false;
    damagedCopy.clear();
    deferred = true;
    deferredFile = file;
    deferredCompanyId = signedInCompanyId;
}

void SentPriceFile::LoadDeferred() const {
    deferred = false;
    // The file is read on behalf of a const look-up; the object itself is never const.
    auto* self = const_cast<SentPriceFile*>(this);
    std::string own = deferredCompanyId;
    // If the folder's company information also gives no id, Load runs with an empty id and keeps
    // only a file that names no company.
    if (own.empty()) own = ReadFolderOwner(deferredFile.GetPath()).id.utf8_string();
    self->Load(deferredFile, own);
}

bool SentPriceFile::Save(const wxFileName& file) const { return wxJSONFile::SaveBytes(file, Text(), true); }

std::string SentPriceFile::Text() const {
    JsonDocument document(rapidjson::kObjectType);
    JsonAllocator& a = document.GetAllocator();
    // Without a company the member is left out, which Parse reads as a file of the previous
    // version.
    if (!companyId.empty()) SetJsonMember(document, kCompany, JsonString(companyId, a), a);
    JsonValue invoices(rapidjson::kArrayType);
    for (const auto& [id, entry] : entries) {
        JsonValue invoice(rapidjson::kObjectType);
        SetJsonMember(invoice, "Id", JsonString(id, a), a);
        SetJsonMember(invoice, "SyncToken", JsonString(entry.syncToken, a), a);
        JsonValue lines(rapidjson::kArrayType);
        for (const auto& [lineId, rate] : entry.rates) {
            JsonValue line(rapidjson::kObjectType);
            SetJsonMember(line, "Id", JsonString(lineId, a), a);
            SetJsonMember(line, "Rate", JsonValue(rate), a);
            lines.PushBack(std::move(line), a);
        }
        SetJsonMember(invoice, "Line", std::move(lines), a);
        invoices.PushBack(std::move(invoice), a);
    }
    SetJsonMember(document, kInvoices, std::move(invoices), a);
    // Compact: the file of a large company is read whole by every uploading Sync.
    return "\xEF\xBB\xBF" + JsonText(document, -1) + "\n";
}

// Builds into a local map and commits only when every entry is well formed. On failure, entries
// and companyId are left cleared.
bool SentPriceFile::Parse(std::string_view bytes) {
    entries.clear();
    companyId.clear();
    JsonDocument document;
    bool loaded;
    {
        wxLogNull quiet;  // a damaged file costs only the typed prices: Load logs it
        loaded = wxJSONFile::LoadFromString(bytes, document) && document.IsObject();
    }
    const JsonValue* invoices = loaded ? JsonMember(document, kInvoices) : nullptr;
    bool whole = invoices && invoices->IsArray();
    std::string company;
    // RealmId is optional, but when present it must be a non-empty string.
    if (whole && JsonMember(document, kCompany)) whole = ReadText(document, kCompany, company);
    std::map<std::string, Entry> read;
    // Stops at the first malformed invoice or line. A repeated invoice Id or line Id keeps the
    // last value read.
    for (rapidjson::SizeType k = 0; whole && k < invoices->Size(); ++k) {
        const JsonValue& invoice = (*invoices)[k];
        std::string id;
        Entry entry;
        const JsonValue* lines = JsonMember(invoice, "Line");
        whole = ReadText(invoice, "Id", id) && ReadText(invoice, "SyncToken", entry.syncToken) && lines &&
                lines->IsArray();
        for (rapidjson::SizeType j = 0; whole && j < lines->Size(); ++j) {
            const JsonValue& line = (*lines)[j];
            std::string lineId;
            const JsonValue* rate = JsonMember(line, "Rate");
            // A Rate must be a finite number, so NaN or infinity spoils the file.
            whole = ReadText(line, "Id", lineId) && rate && rate->IsNumber() && std::isfinite(rate->GetDouble());
            if (whole) entry.rates[lineId] = rate->GetDouble();
        }
        if (whole) read[id] = std::move(entry);
    }
    if (!whole) return false;
    entries = std::move(read);
    companyId = std::move(company);
    return true;
}

const SentPriceFile::Entry* SentPriceFile::For(const JsonValue& invoice) const {
    if (deferred) LoadDeferred();
    const auto found = entries.find(IdText(invoice));
    if (found == entries.end()) return nullptr;
    const JsonValue* token = JsonMember(invoice, "SyncToken");
    // Both the Id and the SyncToken, compared as text, must match. For example, if the entry holds
    // "2" and the downloaded invoice now has "3" after an edit made elsewhere, no entry is given.
    if (!token || JsonAsString(*token).utf8_string() != found->second.syncToken) return nullptr;
    return &found->second;
}

std::vector<double> SentPriceFile::TypedRates(const InvoiceRecord& invoice) {
    // The RATE each sales line was shown with, as the body takes its figures.
    const InvoiceFigures figures = FiguresOf(invoice, nullptr);
    std::vector<double> rates;
    for (size_t k = 0; k < invoice.lines.size(); ++k) {
        const InvoiceLine& line = invoice.lines[k];
        if (line.LineNum < 0 || line.LineType != SalesItemLine) continue;
        rates.push_back(figures.lines[k].unitShown);
    }
    return rates;
}

// Pairs the reply's SalesItemLineDetail lines, in reply order, one by one with TypedRates. Three
// sales lines sent against two in the reply ends with k at 2, not 3, and returns false. A success
// replaces any earlier entry for that Id.
bool SentPriceFile::Record(const JsonValue& created, const InvoiceRecord& sent) {
    const std::string id = IdText(created);
    const JsonValue* token = JsonMember(created, "SyncToken");
    const JsonValue* lines = JsonMember(created, "Line");
    if (id.empty() || !token || !lines || !lines->IsArray()) return false;
    const std::vector<double> rates = TypedRates(sent);
    Entry entry;
    entry.syncToken = JsonAsString(*token).utf8_string();
    size_t k = 0;
    for (const JsonValue& line : lines->GetArray()) {
        const JsonValue* kind = JsonMember(line, "DetailType");
        if (!kind || JsonStringView(*kind) != "SalesItemLineDetail") continue;
        const std::string lineId = IdText(line);
        // Returns before anything is stored, because entry is still local.
        if (k >= rates.size() || lineId.empty() || entry.rates.count(lineId)) return false;
        entry.rates[lineId] = rates[k++];
    }
    if (k != rates.size()) return false;
    entries[id] = std::move(entry);
    recorded.insert(id);
    return true;
}

// Returns false for an unknown Id, and also when the token is unchanged, so a caller saves only on
// a real change.
bool SentPriceFile::SetSyncToken(const std::string& id, const std::string& token) {
    const auto found = entries.find(id);
    if (found == entries.end() || found->second.syncToken == token) return false;
    found->second.syncToken = token;
    return true;
}

bool SentPriceFile::KeepOnly(const QBInvoiceList& online) {
    // An empty answer to the query says nothing of what the service holds.
    if (entries.empty() || online.Count() == 0) return false;
    std::unordered_set<std::string_view> listed;
    listed.reserve(online.Count());
    for (size_t k = 0; k < online.Count(); ++k) listed.insert(online.IdOf(k));
    bool dropped = false;
    for (auto it = entries.begin(); it != entries.end();) {
        // An Id recorded since the load survives even when this list does not hold it.
        if (listed.count(it->first) || recorded.count(it->first)) {
            ++it;
        } else {
            it = entries.erase(it);
            dropped = true;
        }
    }
    return dropped;
}

bool SentPriceFile::GivesAmountBack(double rate, double qty, double shownAmount) {
    const double product = LineProduct(qty, rate);
    // The product must be finite and lie within half a cent of the shown amount rounded by
    // RoundAmount.
    return std::isfinite(product) && std::fabs(product - RoundAmount(shownAmount)) < 0.005;
}
