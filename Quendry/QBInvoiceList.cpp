#include "Quendry/QBInvoiceList.h"

#include "Common/ComLog.h"
#include "Common/Numbers.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Common/wxJSONFile.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/LineTax.h"
#include "Quendry/ParseISODateTime.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/RecordMarkers.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <utility>

namespace {

using nlohmann::json;

std::string U8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

wxString Text(const json& object, std::string_view key) {
    wxString text;
    ReadJsonString(object, key, text);
    return text;
}

double Number(const json& object, std::string_view key) {
    double number = 0;
    ReadJsonDouble(object, key, number);
    return number;
}

// The member as an object, or an object without members.
const json& Object(const json& object, std::string_view key) {
    static const json empty = json::object();
    const json* member = JsonMember(object, key);
    return member && member->is_object() ? *member : empty;
}

// A member read as an integer counts whether the parser held it signed or unsigned;
// the value is cut to 32 bits.
void ReadJsonInt(const json& object, std::string_view key, int& number) {
    const json* member = JsonMember(object, key);
    if (!member) return;
    if (member->is_number_unsigned())
        number = static_cast<int32_t>(member->get<uint64_t>());
    else if (member->is_number_integer())
        number = static_cast<int32_t>(member->get<int64_t>());
}

// A "YYYY-MM-DD" date at the start of the member's text.
bool ReadJsonDate(const json& object, std::string_view key, wxDateTime& date) {
    const json* member = JsonMember(object, key);
    if (!member) return false;
    const wxString text = JsonAsString(*member);
    if (ReadPlainIsoDate(text, date)) return true;
    wxDateTime parsed;
    wxString::const_iterator end;
    if (!parsed.ParseFormat(text, "%Y-%m-%d", &end) || !parsed.IsValid()) return false;
    date = parsed;
    return true;
}

// Fifteen significant digits: every cent of any amount the program handles, and none
// of the binary noise of sums such as 0.1 + 0.2 in the written body.
double Significant15(double x) {
    if (!std::isfinite(x)) return x;
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    double rounded = x;
    std::from_chars(buffer, written.ptr, rounded);
    return rounded;
}

const char* TaxCalculationName(GlobalTaxCalculationEnum mode) {
    switch (mode) {
    case GlobalTaxCalculationEnum::TaxInclusive:
        return "TaxInclusive";
    case GlobalTaxCalculationEnum::NotApplicable:
        return "NotApplicable";
    default:
        return "TaxExcluded";
    }
}

InvoiceLine LineFromJson(const json& element) {
    InvoiceLine line;
    ReadJsonInt(element, "LineNum", line.LineNum);
    ReadJsonDouble(element, "Amount", line.Amount);
    ReadJsonString(element, "Description", line.Description);
    const wxString detailType = Text(element, "DetailType");
    const json& detail =
        Object(element, detailType == "DescriptionOnly" ? std::string("DescriptionLineDetail") : U8(detailType));

    if (detailType == "SalesItemLineDetail") {
        line.LineType = LineDetailTypeEnum::SalesItemLine;
        if (const json* item = JsonMember(detail, "ItemRef")) {
            ReadJsonString(*item, "value", line.ItemID);
            ReadJsonString(*item, "name", line.ItemName);
        } else {
            line.Amount = 0;
        }
        ReadJsonDouble(detail, "Qty", line.Qty);
        ReadJsonDouble(detail, "UnitPrice", line.UnitPrice);
        ReadJsonString(Object(detail, "TaxCodeRef"), "value", line.TaxCodeID);
    } else if (detailType == "GroupLineDetail") {
        line.LineType = LineDetailTypeEnum::GroupLine;
        const json& group = Object(detail, "GroupItemRef");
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
std::string Utf8Of(const json& member) {
    return member.is_string() ? member.get_ref<const std::string&>() : U8(JsonAsString(member));
}

constexpr size_t kChunkBytes = size_t(4) << 20;

}  // namespace

bool QBInvoiceList::IsUsableInvoice(const json& invoice) {
    if (!invoice.is_object() || !JsonMember(invoice, "Id") || !JsonMember(invoice, "SyncToken")) return false;
    const json* customer = JsonMember(invoice, "CustomerRef");
    if (!customer || !JsonMember(*customer, "value")) return false;
    const json* lines = JsonMember(invoice, "Line");
    return lines && lines->is_array() && !lines->empty();
}

QBInvoiceList::ListFields QBInvoiceList::FieldsOf(const json& invoice) {
    ListFields fields;
    ReadJsonDate(invoice, "TxnDate", fields.date);
    ReadJsonDate(invoice, "DueDate", fields.due);
    if (const json* number = JsonMember(invoice, "DocNumber")) fields.docNumber = Utf8Of(*number);
    if (const json* name = JsonMember(Object(invoice, "CustomerRef"), "name")) fields.customerName = Utf8Of(*name);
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

InvoiceRecord QBInvoiceList::InvoiceFromJson(const json& invoice) {
    InvoiceRecord record;
    ReadJsonDate(invoice, "TxnDate", record.InvoiceDate);
    ReadJsonDate(invoice, "DueDate", record.DueDate);

    ReadJsonString(invoice, "DocNumber", record.InvoiceNum);
    const json& customer = Object(invoice, "CustomerRef");
    ReadJsonString(customer, "value", record.CustomerID);
    ReadJsonString(customer, "name", record.CustomerName);
    const json& term = Object(invoice, "SalesTermRef");
    ReadJsonString(term, "value", record.TermID);
    ReadJsonString(term, "name", record.TermName);

    record.TotalAmount = Number(invoice, "TotalAmt");
    record.PaidAmount = record.TotalAmount - Number(invoice, "Balance");
    record.GST = Number(Object(invoice, "TxnTaxDetail"), "TotalTax");
    record.TotalExGST = record.TotalAmount - record.GST;

    ReadJsonString(Object(invoice, "CustomerMemo"), "value", record.Message);

    if (const json* address = JsonMember(invoice, "BillAddr")) {
        ReadJsonString(*address, "Id", record.BillAddrID);
        // The service often keeps the town, region, postcode and country in their own
        // members rather than in the lines.
        record.BillAddress = FormatAddress(*address);
    }

    const json* fields = JsonMember(invoice, "CustomField");
    if (fields && fields->is_array()) {
        for (const json& field : *fields) {
            if (!record.CustomField1.empty()) break;
            const json* id = JsonMember(field, "DefinitionId");
            const json* value = JsonMember(field, "StringValue");
            if (!id || !value) continue;
            if (JsonAsString(*id) == "1")
                record.CustomField1 = JsonAsString(*value);
            else
                ComLog().LogMessage(
                    wxString::Format("Unsupported CustomField %s = %s", JsonAsString(*id), JsonAsString(*value)));
        }
    }

    if (const json* mode = JsonMember(invoice, "GlobalTaxCalculation")) {
        const wxString name = JsonAsString(*mode);
        if (name == "TaxInclusive")
            record.taxCalcType = GlobalTaxCalculationEnum::TaxInclusive;
        else if (name == "TaxExcluded")
            record.taxCalcType = GlobalTaxCalculationEnum::TaxExcluded;
        else
            record.taxCalcType = GlobalTaxCalculationEnum::NotApplicable;
    }

    if (const json* meta = JsonMember(invoice, "MetaData")) {
        record.ModifiedDate = wxDateTime::Now();
        const json* updated = JsonMember(*meta, "LastUpdatedTime");
        if (updated && updated->is_string()) ParseISODateTime(JsonAsString(*updated), record.ModifiedDate);
    }

    const json* lines = JsonMember(invoice, "Line");
    if (lines && lines->is_array()) {
        for (const json& element : *lines) {
            if (Text(element, "DetailType").empty()) continue;
            record.lines.push_back(LineFromJson(element));
        }
    }
    if (!record.lines.empty()) {
        record.SortLines();
        record.valid = true;
    }
    return record;
}

void QBInvoiceList::InvoiceToJson(json& body, InvoiceRecord invoice) {
    body = json();
    if (!invoice.valid || !invoice.IsValid()) return;
    // A body with a date made up by the date library would create a wrong invoice.
    if (!invoice.InvoiceDate.IsValid() || !invoice.DueDate.IsValid()) {
        ComLog().LogError(wxString::Format("Invoice %s: Invalid %s for new invoice upload.", invoice.InvoiceNum,
                                           invoice.InvoiceDate.IsValid() ? "due date" : "invoice date"));
        return;
    }

    json out = json::object();
    out["TxnDate"] = U8(IsoDate(invoice.InvoiceDate));
    out["DueDate"] = U8(IsoDate(invoice.DueDate));
    out["DocNumber"] = U8(invoice.InvoiceNum);
    out["CustomerRef"] = {{"value", U8(invoice.CustomerID)}, {"name", U8(invoice.CustomerName)}};
    out["SalesTermRef"] = invoice.TermID.empty() ? json() : json{{"value", U8(invoice.TermID)}};
    out["TotalAmt"] = Significant15(invoice.TotalAmount);
    out["TxnTaxDetail"] = {{"TotalTax", Significant15(invoice.GST)}};
    out["CustomerMemo"] = {{"value", U8(invoice.Message)}};
    out["CurrencyRef"] = {{"value", "AUD"}, {"name", "Australian Dollar"}};
    if (invoice.BillAddrID == kNewCustomerMarker || invoice.BillAddrID == kHandEditedBillToMarker) {
        json address = json::object();
        // Line breaks alone divide it: a double quote is part of the address.
        const std::vector<wxString> lines = SplitFileLines(invoice.BillAddress, false);
        for (size_t k = 0; k < lines.size() && k < 5; ++k)
            address[U8(wxString::Format("Line%d", static_cast<int>(k + 1)))] = U8(lines[k]);
        if (address.empty()) address["Line1"] = "";
        out["BillAddr"] = std::move(address);
    }
    out["CustomField"] = json::array({{{"StringValue", U8(invoice.CustomField1)}, {"DefinitionId", "1"}}});
    out["GlobalTaxCalculation"] = TaxCalculationName(invoice.taxCalcType);

    // An inclusive line goes as the gross the user saw, its net and a price that gives
    // the net, also when the file was written before lines were kept so; the service is
    // told the gross, from which it takes the tax.
    SettleLines(invoice, nullptr);
    json lines = json::array();
    for (const InvoiceLine& line : invoice.lines) {
        if (line.LineNum < 0 || line.LineType == LineDetailTypeEnum::EmptyLine) continue;
        if (line.LineType == LineDetailTypeEnum::SalesItemLine) {
            json detail = {{"ItemRef", {{"value", U8(line.ItemID)}, {"name", U8(line.ItemName)}}},
                           {"UnitPrice", Significant15(line.UnitPrice)},
                           {"Qty", Significant15(line.Qty)},
                           {"TaxCodeRef", {{"value", U8(line.TaxCodeID)}}}};
            if (invoice.taxCalcType == GlobalTaxCalculationEnum::TaxInclusive)
                detail["TaxInclusiveAmt"] =
                    Significant15(ComputeLineAmounts(line, LineTaxRate(line, nullptr), invoice.taxCalcType).shown);
            lines.push_back({{"Amount", Significant15(line.Amount)},
                             {"Description", U8(line.Description)},
                             {"DetailType", "SalesItemLineDetail"},
                             {"SalesItemLineDetail", std::move(detail)}});
        } else if (line.LineType == LineDetailTypeEnum::DescriptionLine) {
            lines.push_back({{"Description", U8(line.Description)},
                             {"Amount", 0},
                             {"DetailType", "DescriptionOnly"},
                             {"DescriptionLineDetail", nullptr}});
        } else {
            ComLog().LogError(wxString::Format("Invoice %s: Invalid line type for new invoice upload: %i",
                                               invoice.InvoiceNum, static_cast<int>(line.LineType)));
        }
    }
    if (!lines.empty()) out["Line"] = std::move(lines);
    body = std::move(out);
}

void QBInvoiceList::Clear() {
    chunks.clear();
    held.clear();
    docNumberIndex.clear();
}

void QBInvoiceList::Append(json&& invoice) {
    scratch.clear();
    nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(scratch), ' ',
                                              json::error_handler_t::replace);
    writer.dump(invoice, false, false, 0);
    if (chunks.empty() || chunks.back().size() + scratch.size() > chunks.back().capacity()) {
        chunks.emplace_back();
        chunks.back().reserve(std::max(kChunkBytes, scratch.size()));
    }
    std::string& chunk = chunks.back();
    Held entry{static_cast<uint32_t>(chunks.size() - 1), static_cast<uint32_t>(chunk.size()),
               static_cast<uint32_t>(scratch.size()), FieldsOf(invoice)};
    chunk += scratch;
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

json QBInvoiceList::Invoice(size_t k) const {
    if (k >= held.size()) return json();
    const std::string_view text = CompactText(k);
    return json::parse(text.begin(), text.end(), nullptr, false);
}

bool QBInvoiceList::LoadDownloadedPages(const wxString& folder) {
    Clear();
    if (folder.empty()) return false;
    bool result = false;
    for (int i = 1;; ++i) {
        const wxString name = wxString::Format(kInvoicePageFileName, i);
        const wxFileName page(folder, name);
        if (!page.FileExists()) return result;

        // One invoice at a time: neither a page nor the list is ever held as a tree.
        const DayScope days;
        const size_t before = held.size();
        json outline;
        const JsonArrayStream stream{{"QueryResponse", "Invoice"},
                                     [&] { Truncate(before); },
                                     [&](json&& invoice) {
                                         if (IsUsableInvoice(invoice)) Append(std::move(invoice));
                                     }};
        if (!LoadJsonStreamed(page, outline, stream) || !outline.is_object()) {
            Truncate(before);
            ComLog().LogError("Invoice: Invalid JSON format:\n" + name);
            return false;
        }
        const json* response = JsonMember(outline, "QueryResponse");
        if (!response || !response->is_object()) {
            Truncate(before);
            ComLog().LogError("Invoice: JSON file is not QueryResponse.");
            return false;
        }
        // The service leaves "Invoice" out of a page past the last invoice, and the
        // download stores such a page after every full one.
        const json* found = JsonMember(*response, "Invoice");
        if (found && !found->is_array()) {
            Truncate(before);
            ComLog().LogError("Invoice: not an array:\n" + name);
            return false;
        }
        result = true;
    }
}

bool QBInvoiceList::LoadFile(const wxFileName& file) {
    Clear();
    if (!file.FileExists()) return false;
    const wxString path = file.GetFullPath();
    const DayScope days;
    json outline;
    const JsonArrayStream stream{{"Invoice"}, [&] { Truncate(0); }, [&](json&& invoice) {
                                     if (IsUsableInvoice(invoice)) Append(std::move(invoice));
                                 }};
    if (!LoadJsonStreamed(file, outline, stream) || !outline.is_object()) {
        Clear();
        ComLog().LogError("Invoice: Invalid JSON format:\n" + path);
        return false;
    }
    const json* found = JsonMember(outline, "Invoice");
    if (!found) {
        Clear();
        ComLog().LogError("Invoice: no Invoice found in JSON file.");
        return false;
    }
    if (!found->is_array()) {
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
    // out the whole document, without building it.
    size_t compact = 0;
    for (const std::string& chunk : chunks) compact += chunk.size();
    std::string bytes;
    bytes.reserve(compact * 2 + 64);
    bytes += "\xEF\xBB\xBF{\n   \"Invoice\": [";
    for (size_t k = 0; k < held.size(); ++k) {
        bytes += k ? ",\n      " : "\n      ";
        AppendIndentedJson(CompactText(k), 3, 2, bytes);
    }
    bytes += held.empty() ? "]\n}\n" : "\n   ]\n}\n";
    return wxJSONFile::SaveBytes(file, bytes, true);
}
int QBInvoiceList::FindByDocNumber(const wxString& number) const {
    const auto found = docNumberIndex.find(DocNumberKey(U8(number)));
    return found == docNumberIndex.end() ? -1 : found->second;
}
