// A large generated company folder for the benches, as a download leaves it, with the
// local invoice files beside it: new invoices (INVOICES-New.dat) and older ones
// (INVOICES-Legacy.dat) whose numbers collide neither with the online invoices nor with
// each other, made as the invoice dialog makes them, so that the new ones upload cleanly
// to a stand-in serving the same generated company. Header-only: each bench is one file.
#pragma once

#include "Common/wxJSONFile.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "bench/TypedPrices.h"
#include "tools/standin/DemoCompany.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <wx/filename.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>

namespace benchcompany {

struct Shape {
    int customers = 20000;
    int items = 2000;
    int online = 50000;  // in INVOICES-fromQB.json, numbered from 100001
    int fresh = 20000;   // new invoices, numbered after the online ones
    int older = 5000;    // older invoices, numbered from 1 (below the online ones: at most 100000)
    uint64_t seed = 1;
    // The company INVOICES-sentPrices.json names, with an entry for every online invoice;
    // empty: no such file.
    std::string typedPricesCompany = "9130350000000077";

    // The usual proportions: 40 % new and 10 % older invoices beside the online ones.
    static Shape ForOnline(int online) {
        Shape shape;
        shape.online = online;
        shape.fresh = online * 2 / 5;
        shape.older = online / 10;
        return shape;
    }
    // The options that the stand-in's fixtures must be made with to serve this company.
    gencompany::Options Generator() const {
        gencompany::Options options;
        options.customers = customers;
        options.items = items;
        options.invoices = online;
        options.seed = seed;
        return options;
    }
};

inline constexpr int kFirstOnlineNumber = 100001;

inline wxString FreshNumber(const Shape& shape, int k) { return std::to_string(kFirstOnlineNumber + shape.online + k); }
inline wxString OlderNumber(int k) { return std::to_string(1 + k); }

inline wxDateTime IsoDay(const std::string& text) {
    wxDateTime date;
    date.ParseISODate(wxString::FromUTF8(text));
    return date;
}

// A local invoice numbered number, with the customer, lines and dates that the generator
// gives invoice `index`; an index past the online invoices is no copy of one of them and
// is dated after them. Only sales lines, numbered from 0, tax exclusive, with the totals
// the dialog computes.
inline InvoiceRecord LocalInvoice(const gencompany::Options& options, int index, const wxString& number) {
    const JsonDocument source = gencompany::Invoice(options, index);
    const auto text = [](const JsonValue& object, const char* key) {
        wxString value;
        ReadJsonString(object, key, value);
        return value;
    };
    const auto member = [](const JsonValue& object, const char* key) -> const JsonValue& {
        static const JsonValue none(rapidjson::kObjectType);
        const JsonValue* found = JsonMember(object, key);
        return found ? *found : none;
    };
    InvoiceRecord invoice;
    invoice.InvoiceNum = number;
    invoice.InvoiceDate = IsoDay(text(source, "TxnDate").utf8_string());
    invoice.DueDate = IsoDay(text(source, "DueDate").utf8_string());
    invoice.ModifiedDate = invoice.InvoiceDate;
    invoice.ModifiedDate.SetHour(10);
    const JsonValue& customer = member(source, "CustomerRef");
    invoice.CustomerID = text(customer, "value");
    invoice.CustomerName = text(customer, "name");
    invoice.BillAddrID = text(member(source, "BillAddr"), "Id");
    invoice.BillAddress = FormatAddress(member(source, "BillAddr"));
    invoice.TermID = "3";
    invoice.TermName = "Net 30";
    invoice.taxCalcType = TaxExcluded;
    invoice.Message = "Thank you for your business.\nPayment within 30 days, please.";
    invoice.CustomField1 = "PO-" + std::to_string(10000 + index % 90000);
    static const JsonValue noLines(rapidjson::kArrayType);
    const JsonValue* found = JsonMember(source, "Line");
    const JsonValue& lines = found && found->IsArray() ? *found : noLines;
    for (const JsonValue& element : lines.GetArray()) {
        if (text(element, "DetailType") != "SalesItemLineDetail") continue;
        const JsonValue& detail = member(element, "SalesItemLineDetail");
        InvoiceLine line;
        line.LineNum = static_cast<int32_t>(invoice.lines.size());
        line.LineType = SalesItemLine;
        line.ItemID = text(member(detail, "ItemRef"), "value");
        line.ItemName = text(member(detail, "ItemRef"), "name");
        line.Description = text(element, "Description");
        ReadJsonDouble(detail, "Qty", line.Qty);
        ReadJsonDouble(detail, "UnitPrice", line.UnitPrice);
        line.Amount = RoundAmount(line.Qty * line.UnitPrice);
        line.TaxCodeID = text(member(detail, "TaxCodeRef"), "value");
        line.percentGST = line.TaxCodeID == "10" ? 10 : 0;
        invoice.lines.push_back(std::move(line));
    }
    const InvoiceTotals totals = FiguresUnder(invoice, FigureRule::Today).totals;
    invoice.TotalExGST = totals.exTax;
    invoice.GST = totals.tax;
    invoice.TotalAmount = totals.total;
    invoice.valid = invoice.IsValid();
    return invoice;
}

inline bool WriteLocalInvoices(const std::string& path, const gencompany::Options& options, int first, int count,
                               const std::function<wxString(int)>& number) {
    InvoiceFile file;
    file.invoices.reserve(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) file.invoices.push_back(LocalInvoice(options, first + k, number(k)));
    return file.Save(wxString::FromUTF8(path));
}

// Records as the download stores query pages of 1000.
inline bool WritePages(const std::string& folder, const char* entity, int count,
                       const std::function<JsonValue(int, JsonAllocator&)>& record) {
    int page = 0;
    for (int start = 0;; start += 1000) {
        const int end = std::min(start + 1000, count);
        JsonDocument reply(rapidjson::kObjectType);
        JsonAllocator& allocator = reply.GetAllocator();
        JsonValue response(rapidjson::kObjectType);
        if (start < end) {
            JsonValue list(rapidjson::kArrayType);
            for (int i = start; i < end; ++i) list.PushBack(record(i, allocator), allocator);
            SetJsonMember(response, entity, std::move(list), allocator);
            SetJsonMember(response, "startPosition", JsonValue(start + 1), allocator);
            SetJsonMember(response, "maxResults", JsonValue(end - start), allocator);
        }
        SetJsonMember(reply, "QueryResponse", std::move(response), allocator);
        SetJsonMember(reply, "time", JsonString("2020-09-05T10:15:30.123-07:00", allocator), allocator);
        const std::string name = folder + "/" + wxString::Format(kQueryPageFileName, entity, ++page).utf8_string();
        if (!gencompany::WriteJson(name, reply)) return false;
        if (end - start < 1000) return true;
    }
}

// Fills folder (which must exist) with the company; false, with a line on stderr, when
// a file could not be written. The online invoices go through the program's own
// conversion of the downloaded pages, as the download leaves them; the pages themselves
// are removed afterwards, since nothing but that conversion reads them.
inline bool WriteCompanyFolder(const std::string& folder, const Shape& shape) {
    const gencompany::Options options = shape.Generator();
    const JsonDocument demo = standin::DemoCompany("Bench Company");
    bool ok = true;
    auto single = [&](const char* entity) {
        const std::string name = folder + "/" + wxString::Format(kQueryPageFileName, entity, 1).utf8_string();
        JsonDocument reply(rapidjson::kObjectType);
        JsonAllocator& allocator = reply.GetAllocator();
        JsonValue list(rapidjson::kArrayType);
        if (const JsonValue* records = JsonMember(demo, entity)) {
            if (records->IsArray())
                for (const JsonValue& record : records->GetArray()) list.PushBack(JsonValue(record, allocator), allocator);
            else
                list.PushBack(JsonValue(*records, allocator), allocator);
        }
        JsonValue response(rapidjson::kObjectType);
        const int size = static_cast<int>(list.Size());
        SetJsonMember(response, entity, std::move(list), allocator);
        SetJsonMember(response, "startPosition", JsonValue(1), allocator);
        SetJsonMember(response, "maxResults", JsonValue(size), allocator);
        SetJsonMember(reply, "QueryResponse", std::move(response), allocator);
        ok = gencompany::WriteJson(name, reply) && ok;
    };
    for (const char* entity : {"Term", "TaxCode", "TaxRate", "Preferences", "Employee", "Vendor"}) single(entity);
    {
        JsonDocument info(rapidjson::kObjectType);
        const JsonValue* record = JsonMember(demo, "CompanyInfo");
        SetJsonMember(info, "CompanyInfo", record ? JsonValue(*record, info.GetAllocator()) : JsonValue(rapidjson::kObjectType),
                      info.GetAllocator());
        ok = gencompany::WriteJson(folder + "/" + kCompanyInfoFileName, info) && ok;
    }
    ok = WritePages(folder, "Customer", shape.customers,
                    [&](int i, JsonAllocator& allocator) { return gencompany::Customer(options, i, allocator); }) && ok;
    ok = WritePages(folder, "Item", shape.items,
                    [&](int i, JsonAllocator& allocator) { return gencompany::Item(options, i, allocator); }) && ok;

    const int pages = gencompany::WriteInvoicePages(folder, options);
    if (pages < 0) ok = false;
    {
        QBInvoiceList list;
        ok = list.LoadDownloadedPages(wxString::FromUTF8(folder)) &&
             list.SaveFile(wxFileName(wxString::FromUTF8(folder), kQBInvoicesFileName)) && ok;
        if (!shape.typedPricesCompany.empty()) ok = WriteTypedPrices(folder, list, shape.typedPricesCompany) && ok;
    }
    for (int page = 1; page <= pages; ++page)
        std::remove((folder + "/" + wxString::Format(kInvoicePageFileName, page).utf8_string()).c_str());

    ok = WriteLocalInvoices(folder + "/" + kNewInvoicesFileName, options, shape.online, shape.fresh,
                            [&](int k) { return FreshNumber(shape, k); }) && ok;
    ok = WriteLocalInvoices(folder + "/" + kLegacyInvoicesFileName, options, shape.online + shape.fresh, shape.older,
                            [](int k) { return OlderNumber(k); }) && ok;
    if (!ok) std::fprintf(stderr, "the company in %s could not be written whole\n", folder.c_str());
    return ok;
}

}  // namespace benchcompany
