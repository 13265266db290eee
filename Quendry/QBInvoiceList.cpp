#include "Quendry/QBInvoiceList.h"

#include "Common/ComLog.h"
#include "Common/Numbers.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Common/wxJSONFile.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/ParseISODateTime.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"
#include "Quendry/invoice/LineTax.h"
#include "Quendry/invoice/RecordMarkers.h"

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>

namespace {

std::string U8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

wxString Text(const JsonValue& object, std::string_view key) {
    wxString text;
    ReadJsonString(object, key, text);
    return text;
}

double Number(const JsonValue& object, std::string_view key) {
    double number = 0;
    ReadJsonDouble(object, key, number);
    return number;
}

// The member as an object, or an object without members.
const JsonValue& Object(const JsonValue& object, std::string_view key) {
    static const JsonValue empty(rapidjson::kObjectType);
    const JsonValue* member = JsonMember(object, key);
    return member && member->IsObject() ? *member : empty;
}

// A member read as an integer counts whether the parser held it signed or unsigned;
// the value is cut to 32 bits.
void ReadJsonInt(const JsonValue& object, std::string_view key, int& number) {
    const JsonValue* member = JsonMember(object, key);
    if (!member) return;
    if (member->IsUint64())
        number = static_cast<int32_t>(member->GetUint64());
    else if (member->IsInt64())
        number = static_cast<int32_t>(member->GetInt64());
}

// A "YYYY-MM-DD" date at the start of the member's text.
bool ReadJsonDate(const JsonValue& object, std::string_view key, wxDateTime& date) {
    const JsonValue* member = JsonMember(object, key);
    if (!member) return false;
    if (member->IsString() && ReadPlainIsoDate(JsonStringView(*member), date)) return true;
    const wxString text = JsonAsString(*member);
    if (ReadPlainIsoDate(text, date)) return true;
    wxDateTime parsed;
    wxString::const_iterator end;
    if (!parsed.ParseFormat(text, "%Y-%m-%d", &end) || !parsed.IsValid()) return false;
    date = parsed;
    return true;
}

// What a downloaded line carries beyond its InvoiceLine: its Id, and on an inclusive
// invoice its gross.
struct LineFacts {
    std::string id;
    const JsonValue* gross = nullptr;  // TaxInclusiveAmt, a number
};

// An identifier as text, as the list and the file of typed prices read it.
std::string IdText(const JsonValue& object) {
    const JsonValue* member = JsonMember(object, "Id");
    if (!member || member->IsNull() || member->IsObject() || member->IsArray()) return std::string();
    return member->IsString() ? std::string(JsonStringView(*member)) : U8(JsonAsString(*member));
}

InvoiceLine LineFromJson(const JsonValue& element, LineFacts& facts) {
    InvoiceLine line;
    facts.id = IdText(element);
    ReadJsonInt(element, "LineNum", line.LineNum);
    ReadJsonDouble(element, "Amount", line.Amount);
    ReadJsonString(element, "Description", line.Description);
    const wxString detailType = Text(element, "DetailType");
    const JsonValue& detail =
        Object(element, detailType == "DescriptionOnly" ? std::string("DescriptionLineDetail") : U8(detailType));

    if (detailType == "SalesItemLineDetail") {
        line.LineType = LineDetailTypeEnum::SalesItemLine;
        if (const JsonValue* item = JsonMember(detail, "ItemRef")) {
            ReadJsonString(*item, "value", line.ItemID);
            ReadJsonString(*item, "name", line.ItemName);
        } else {
            line.Amount = 0;
        }
        ReadJsonDouble(detail, "Qty", line.Qty);
        ReadJsonDouble(detail, "UnitPrice", line.UnitPrice);
        ReadJsonString(Object(detail, "TaxCodeRef"), "value", line.TaxCodeID);
        const JsonValue* gross = JsonMember(detail, "TaxInclusiveAmt");
        if (gross && gross->IsNumber() && std::isfinite(gross->GetDouble())) facts.gross = gross;
    } else if (detailType == "GroupLineDetail") {
        line.LineType = LineDetailTypeEnum::GroupLine;
        const JsonValue& group = Object(detail, "GroupItemRef");
        ReadJsonString(group, "value", line.ItemID);
        ReadJsonString(group, "name", line.ItemName);
        ReadJsonDouble(detail, "Quantity", line.Qty);
    } else if (detailType == "DescriptionOnly") {
        ReadJsonString(Object(detail, "TaxCodeRef"), "value", line.TaxCodeID);
        if (line.Description.Contains("Subtotal:")) {
            line.LineType = LineDetailTypeEnum::SubtotalTextLine;
            if (line.Amount == 0) {
                wxString number = FilterDigits(line.Description.AfterFirst(':'), true, true);
                line.Amount = ReadDoubleField(number);
            }
        } else {
            line.LineType = LineDetailTypeEnum::DescriptionLine;
        }
    } else if (detailType == "DiscountLineDetail") {
        line.LineType = LineDetailTypeEnum::DiscountLine;
        ReadJsonString(Object(detail, "TaxCodeRef"), "value", line.TaxCodeID);
        ReadJsonDouble(detail, "DiscountPercent", line.DiscountPercent);
        ReadJsonBool(detail, "PercentBased", line.PercentBased);
    } else if (detailType == "SubTotalLineDetail") {
        line.LineType = LineDetailTypeEnum::SubTotalDetailLine;
    } else {
        line.LineType = LineDetailTypeEnum::OtherDetailLine;
    }
    return line;
}

// A line gross divided by its quantity, when that is a price of four decimals exactly.
bool ExactGrossRate(double gross, double qty, double& rate) {
    long long cents = 0, qty4 = 0;
    if (!DecimalUnits(gross, 2, cents) || !DecimalUnits(qty, 4, qty4) || qty4 == 0) return false;
    const __int128 units = static_cast<__int128>(cents) * 1000000;  // the price in 10^-4, times qty4
    if (units % qty4 != 0) return false;
    rate = static_cast<double>(static_cast<long long>(units / qty4)) / 10000;
    return true;
}

// The RATE, AMOUNT and GST a downloaded line is shown and printed with. A sales line
// shows the service's Amount, or in inclusive mode its TaxInclusiveAmt, and as GST the
// difference of the two (on the net, at the code's rate, in exclusive mode). Its RATE is
// the one typed while the invoice is as this program sent it and that RATE still gives
// the line's amount back at its quantity; else, in inclusive mode, the gross of its
// UnitPrice where that gives the amount back (the price this program sent is the net of
// the one typed), else the gross divided by the quantity where that is a price of four
// decimals, else the gross of its UnitPrice all the same. Other lines keep the figures
// worked out from their Amount.
void SetDelivered(InvoiceLine& line, const LineFacts& facts, GlobalTaxCalculationEnum mode, const QBRefLists* lists,
                  const SentPriceFile::Entry* sent) {
    const double rate = LineTaxRate(line, lists);
    const LineAmounts computed = ComputeLineAmounts(line, rate, mode);
    if (!computed.counted) return;
    DeliveredFigures& d = line.delivered;
    d.held = true;
    d.rate = computed.unitShown;
    d.amount = computed.shown;
    d.tax = computed.tax;
    if (line.LineType != SalesItemLine) return;
    const double net = RoundAmount(line.Amount);
    if (mode == TaxInclusive) {
        d.amount = facts.gross ? RoundAmount(facts.gross->GetDouble()) : GrossAtRate(rate, net);
        d.tax = RoundAmount(d.amount - net);
        d.rate = GrossUnitPrice(rate, line.UnitPrice);
        double divided = 0;
        if (facts.gross && !SentPriceFile::GivesAmountBack(d.rate, line.Qty, d.amount) &&
            ExactGrossRate(d.amount, line.Qty, divided))
            d.rate = divided;
    } else {
        d.amount = net;
        d.tax = mode == NotApplicable ? 0 : TaxOfNet(net, rate);
        d.rate = line.UnitPrice;
    }
    if (!sent) return;
    // An entry of another company's invoice of the same Id, or of a line changed since,
    // must not put a price on the line that its amount contradicts.
    const auto typed = sent->rates.find(facts.id);
    if (typed != sent->rates.end() && SentPriceFile::GivesAmountBack(typed->second, line.Qty, d.amount))
        d.rate = typed->second;
}

// A number lowered for the index. ASCII, the usual case, is lowered byte by byte,
// without a round trip through wxString; the same way for the index and the look-up.
std::string DocNumberKey(std::string number) {
    for (char& c : number) {
        if (static_cast<unsigned char>(c) >= 0x80) return U8(wxString::FromUTF8(number).Lower());
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return number;
}

// A member's text as JsonAsString gives it, in UTF-8.
std::string Utf8Of(const JsonValue& member) {
    return member.IsString() ? std::string(JsonStringView(member)) : U8(JsonAsString(member));
}

constexpr size_t kChunkBytes = size_t(4) << 20;
constexpr size_t kChunkRoom = size_t(64) << 10;

// The depth of an invoice the list reads: its own members and those of CustomerRef and
// TxnTaxDetail, and the length of Line.
constexpr size_t kListDepth = 1;

}  // namespace

bool QBInvoiceList::IsUsableInvoice(const JsonValue& invoice) {
    if (!invoice.IsObject() || !JsonMember(invoice, "Id") || !JsonMember(invoice, "SyncToken")) return false;
    const JsonValue* customer = JsonMember(invoice, "CustomerRef");
    if (!customer || !JsonMember(*customer, "value")) return false;
    const JsonValue* lines = JsonMember(invoice, "Line");
    return lines && lines->IsArray() && !lines->Empty();
}

QBInvoiceList::ListFields QBInvoiceList::FieldsOf(const JsonValue& invoice) {
    ListFields fields;
    ReadJsonDate(invoice, "TxnDate", fields.date);
    ReadJsonDate(invoice, "DueDate", fields.due);
    if (const JsonValue* number = JsonMember(invoice, "DocNumber")) fields.docNumber = Utf8Of(*number);
    fields.id = IdText(invoice);
    if (const JsonValue* name = JsonMember(Object(invoice, "CustomerRef"), "name")) fields.customerName = Utf8Of(*name);
    fields.balance = Number(invoice, "Balance");
    fields.total = Number(invoice, "TotalAmt");
    fields.tax = Number(Object(invoice, "TxnTaxDetail"), "TotalTax");
    return fields;
}

void QBInvoiceList::MakeListRow(const ListFields& fields, wxArrayString& row, const wxString& sourceLabel) {
    ListDateLocale dates;
    row.Clear();
    row.Alloc(11);
    row.Add(sourceLabel);
    AddListCell(row, ListDateLocale::ShortDate(fields.date));
    AddListCell(row, FromValidUtf8(fields.docNumber));
    AddListCell(row, FromValidUtf8(fields.customerName));
    AddListCell(row, ListDateLocale::ShortDate(fields.due));
    AddListCell(row, FormatAmount(fields.balance, 4));
    AddListCell(row, FormatAmount(fields.total - fields.tax, 4));
    AddListCell(row, FormatAmount(fields.tax, 4));
    AddListCell(row, FormatAmount(fields.total, 4));
    AddListCell(row, IsoDate(fields.date));
    AddListCell(row, IsoDate(fields.due));
}

InvoiceRecord QBInvoiceList::InvoiceFromJson(const JsonValue& invoice, const QBRefLists* lists,
                                             const SentPriceFile* sentPrices) {
    InvoiceRecord record;
    ReadJsonDate(invoice, "TxnDate", record.InvoiceDate);
    ReadJsonDate(invoice, "DueDate", record.DueDate);

    ReadJsonString(invoice, "DocNumber", record.InvoiceNum);
    const JsonValue& customer = Object(invoice, "CustomerRef");
    ReadJsonString(customer, "value", record.CustomerID);
    ReadJsonString(customer, "name", record.CustomerName);
    const JsonValue& term = Object(invoice, "SalesTermRef");
    ReadJsonString(term, "value", record.TermID);
    ReadJsonString(term, "name", record.TermName);

    record.TotalAmount = Number(invoice, "TotalAmt");
    record.PaidAmount = record.TotalAmount - Number(invoice, "Balance");
    record.GST = Number(Object(invoice, "TxnTaxDetail"), "TotalTax");
    record.TotalExGST = record.TotalAmount - record.GST;

    ReadJsonString(Object(invoice, "CustomerMemo"), "value", record.Message);

    if (const JsonValue* address = JsonMember(invoice, "BillAddr")) {
        ReadJsonString(*address, "Id", record.BillAddrID);
        // The service often keeps the town, region, postcode and country in their own
        // members rather than in the lines.
        record.BillAddress = FormatAddress(*address);
    }

    const JsonValue* fields = JsonMember(invoice, "CustomField");
    if (fields && fields->IsArray()) {
        for (const JsonValue& field : fields->GetArray()) {
            if (!record.CustomField1.empty()) break;
            const JsonValue* id = JsonMember(field, "DefinitionId");
            const JsonValue* value = JsonMember(field, "StringValue");
            if (!id || !value) continue;
            if (JsonAsString(*id) == "1")
                record.CustomField1 = JsonAsString(*value);
            else
                ComLog().LogMessage(
                    wxString::Format("Unsupported CustomField %s = %s", JsonAsString(*id), JsonAsString(*value)));
        }
    }

    if (const JsonValue* mode = JsonMember(invoice, "GlobalTaxCalculation")) {
        const wxString name = JsonAsString(*mode);
        if (name == "TaxInclusive")
            record.taxCalcType = GlobalTaxCalculationEnum::TaxInclusive;
        else if (name == "TaxExcluded")
            record.taxCalcType = GlobalTaxCalculationEnum::TaxExcluded;
        else
            record.taxCalcType = GlobalTaxCalculationEnum::NotApplicable;
    }

    if (const JsonValue* meta = JsonMember(invoice, "MetaData")) {
        record.ModifiedDate = wxDateTime::Now();
        const JsonValue* updated = JsonMember(*meta, "LastUpdatedTime");
        if (updated && updated->IsString()) ParseISODateTime(JsonAsString(*updated), record.ModifiedDate);
    }

    const JsonValue* lines = JsonMember(invoice, "Line");
    if (lines && lines->IsArray()) {
        const SentPriceFile::Entry* sent = sentPrices ? sentPrices->For(invoice) : nullptr;
        double taxes = 0;
        for (const JsonValue& element : lines->GetArray()) {
            if (Text(element, "DetailType").empty()) continue;
            LineFacts facts;
            record.lines.push_back(LineFromJson(element, facts));
            SetDelivered(record.lines.back(), facts, record.taxCalcType, lists, sent);
            taxes += record.lines.back().delivered.tax;
        }
        // Line GSTs that do not make the service's total would print a tax invoice that
        // contradicts itself.
        const bool taxesAddUp = std::llround(taxes * 100) == std::llround(record.GST * 100);
        for (InvoiceLine& line : record.lines) line.delivered.taxPrinted = line.delivered.held && taxesAddUp;
    }
    if (!record.lines.empty()) {
        record.SortLines();
        record.valid = true;
    }
    return record;
}

void QBInvoiceList::Clear() {
    chunks.clear();
    held.clear();
    docNumberIndex.clear();
}

JsonArrayStream QBInvoiceList::InvoiceStream(std::vector<std::string> path) {
    const size_t before = held.size();
    return {std::move(path), [this, before] { Truncate(before); },
            [this](std::string_view compact, const JsonValue& invoice) { Append(compact, invoice); }, kListDepth,
            [this]() -> std::string& { return NextChunk(); }};
}

std::string& QBInvoiceList::NextChunk() {
    // A block with less room left than a large invoice takes is left as it is: a block
    // grows, and copies what it holds, only for an invoice larger than that.
    if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < kChunkRoom) {
        chunks.emplace_back();
        chunks.back().reserve(kChunkBytes);
    }
    return chunks.back();
}

void QBInvoiceList::Append(std::string_view compact, const JsonValue& invoice) {
    std::string& chunk = chunks.back();
    const size_t offset = chunk.size() - compact.size();
    if (!IsUsableInvoice(invoice)) {
        chunk.resize(offset);
        return;
    }
    Held entry{static_cast<uint32_t>(chunks.size() - 1), static_cast<uint32_t>(offset),
               static_cast<uint32_t>(compact.size()), FieldsOf(invoice)};
    const int position = static_cast<int>(held.size());
    docNumberIndex.emplace(DocNumberKey(entry.fields.docNumber), position);  // keeps the first
    held.push_back(std::move(entry));
}

void QBInvoiceList::Truncate(size_t count) {
    if (held.size() <= count) return;
    held.resize(count);
    for (auto it = docNumberIndex.begin(); it != docNumberIndex.end();)
        it = static_cast<size_t>(it->second) >= count ? docNumberIndex.erase(it) : std::next(it);
    // A number the dropped invoices had first may still be carried by a kept one.
    for (size_t k = 0; k < count; ++k) docNumberIndex.emplace(DocNumberKey(held[k].fields.docNumber), static_cast<int>(k));
}

std::string_view QBInvoiceList::CompactText(size_t k) const {
    const Held& entry = held[k];
    return std::string_view(chunks[entry.chunk]).substr(entry.offset, entry.length);
}

JsonDocument QBInvoiceList::Invoice(size_t k) const {
    JsonDocument invoice;
    if (k >= held.size()) return invoice;
    // The list's own text: it parsed once already, and reads back to the same numbers.
    const std::string_view text = CompactText(k);
    rapidjson::MemoryStream stream(text.data(), text.size());
    invoice.ParseStream<rapidjson::kParseFullPrecisionFlag>(stream);
    if (invoice.HasParseError()) invoice.SetNull();
    return invoice;
}

bool QBInvoiceList::LoadDownloadedPages(const wxString& folder) {
    Clear();
    if (folder.empty()) return false;
    bool result = false;
    for (int i = 1;; ++i) {
        const wxString name = wxString::Format(kInvoicePageFileName, i);
        const wxFileName page(folder, name);
        if (!page.FileExists()) return result;
        JsonDocument outline;
        switch (AddPage(page, outline)) {
        case PageFault::none: break;
        case PageFault::json: ComLog().LogError("Invoice: Invalid JSON format:\n" + name); return false;
        case PageFault::notQueryResponse: ComLog().LogError("Invoice: JSON file is not QueryResponse."); return false;
        case PageFault::notArray: ComLog().LogError("Invoice: not an array:\n" + name); return false;
        }
        result = true;
    }
}

QBInvoiceList::PageFault QBInvoiceList::AddPage(const wxFileName& page, JsonDocument& outline, std::string* bytes) {
    // One invoice at a time: neither a page nor the list is ever held as a tree.
    const DayScope days;
    const size_t before = held.size();
    const JsonArrayStream stream = InvoiceStream({"QueryResponse", "Invoice"});
    const bool parsed =
        bytes ? LoadJsonStreamedText(page, outline, stream, *bytes) : LoadJsonStreamed(page, outline, stream);
    PageFault fault = PageFault::none;
    const JsonValue* response = parsed && outline.IsObject() ? JsonMember(outline, "QueryResponse") : nullptr;
    if (!parsed || !outline.IsObject()) {
        fault = PageFault::json;
    } else if (!response || !response->IsObject()) {
        fault = PageFault::notQueryResponse;
    } else {
        // The service leaves "Invoice" out of a page past the last invoice, and the
        // download stores such a page after every full one.
        const JsonValue* found = JsonMember(*response, "Invoice");
        if (found && !found->IsArray()) fault = PageFault::notArray;
    }
    if (fault != PageFault::none) Truncate(before);
    return fault;
}

bool QBInvoiceList::LoadFile(const wxFileName& file) {
    Clear();
    if (!file.FileExists()) return false;
    const wxString path = file.GetFullPath();
    const DayScope days;
    JsonDocument outline;
    const JsonArrayStream stream = InvoiceStream({"Invoice"});
    if (!LoadJsonStreamed(file, outline, stream) || !outline.IsObject()) {
        Clear();
        ComLog().LogError("Invoice: Invalid JSON format:\n" + path);
        return false;
    }
    const JsonValue* found = JsonMember(outline, "Invoice");
    if (!found) {
        Clear();
        ComLog().LogError("Invoice: no Invoice found in JSON file.");
        return false;
    }
    if (!found->IsArray()) {
        Clear();
        ComLog().LogError("Invoice: not an array:\n" + path);
        return false;
    }
    return !held.empty();
}

bool QBInvoiceList::SaveFile(const wxFileName& file) {
    if (!file.IsOk()) return false;
    // An empty list is written too: a company whose invoices are all gone online must
    // not keep showing the old ones. The texts are laid out as the indented writer lays
    // out the whole document, without building it, and go out a block at a time: the
    // file's text never stands in memory beside the list.
    return wxJSONFile::SaveWith(
        file,
        [&](std::FILE* out) {
            constexpr size_t kBlock = size_t(1) << 20;
            std::string bytes;
            bytes.reserve(2 * kBlock);
            const auto flush = [&] {
                const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
                bytes.clear();
                return written;
            };
            bytes += "\xEF\xBB\xBF{\n   \"Invoice\": [";
            for (size_t k = 0; k < held.size(); ++k) {
                bytes += k ? ",\n      " : "\n      ";
                AppendIndentedJson(CompactText(k), 3, 2, bytes);
                if (bytes.size() >= kBlock && !flush()) return false;
            }
            bytes += held.empty() ? "]\n}\n" : "\n   ]\n}\n";
            return flush();
        },
        true);
}
int QBInvoiceList::FindByDocNumber(const wxString& number) const {
    const auto found = docNumberIndex.find(DocNumberKey(U8(number)));
    return found == docNumberIndex.end() ? -1 : found->second;
}
