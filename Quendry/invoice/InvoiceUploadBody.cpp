/*
 * Builds the JSON body that creates an invoice in the online service from a copy of an
 * InvoiceRecord. MakeInvoiceUploadBody clears the output, refuses invalid records or dates, then
 * fills a fresh document with header fields, an optional billing address, one custom field and the
 * tax-mode name. Line amounts come from FiguresOf, so each sales line carries the saved Amount,
 * its inclusive gross and a unit price checked against that Amount. Every number passes through
 * Significant15 before it is written.
 */
#include "Quendry/invoice/InvoiceUploadBody.h"

#include "Common/ComLog.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/LineTax.h"
#include "Quendry/invoice/RecordMarkers.h"

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// Turns a wxString into UTF-8 bytes; used here to build the member keys Line1 to Line5.
std::string U8(const wxString& text) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return std::string(bytes.data(), bytes.length());
}

// Fifteen significant digits: every cent of any amount the program handles, and none
// of the binary noise of sums such as 0.1 + 0.2 in the written body.
double Significant15(double x) {
    if (!std::isfinite(x)) return x;
    char buffer[64];
    // Example: 0.1 + 0.2 is stored as 0.30000000000000004; at 15 significant digits it prints as
    // "0.3" and reads back as exactly 0.3.
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::general, 15);
    double rounded = x;
    // If the text cannot be parsed, rounded keeps the value x it started with.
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
        // Any mode other than the two named ones is sent as TaxExcluded.
        return "TaxExcluded";
    }
}

// The unit price sent: one whose product with the quantity rounds to the Amount sent.
double SentUnitPrice(const InvoiceLine& line, const LineFigures& f, GlobalTaxCalculationEnum mode) {
    // The copy takes the Amount from the figures, so PostedUnitPrice checks the price against the
    // Amount actually sent. In inclusive mode it clamps a sales line's price into the interval
    // whose product with Qty rounds to that Amount. In every other case it returns the stored
    // price unchanged.
    InvoiceLine sent = line;
    sent.Amount = f.amount;
    return PostedUnitPrice(sent, mode);
}

}  // namespace

void MakeInvoiceUploadBody(JsonDocument& body, InvoiceRecord invoice) {
    // Cleared first so that each early return leaves body null.
    body.SetNull();
    // Both the valid flag and IsValid() must hold.
    if (!invoice.valid || !invoice.IsValid()) return;
    // A body with a date made up by the date library would create a wrong invoice.
    if (!invoice.InvoiceDate.IsValid() || !invoice.DueDate.IsValid()) {
        // Names the invoice date when that one is invalid, otherwise the due date.
        ComLog().LogError(wxString::Format("Invoice %s: Invalid %s for new invoice upload.", invoice.InvoiceNum,
                                           invoice.InvoiceDate.IsValid() ? "due date" : "invoice date"));
        return;
    }

    JsonDocument out(rapidjson::kObjectType);
    JsonAllocator& a = out.GetAllocator();
    const auto text = [&a](const wxString& value) { return JsonUtf8String(value, a); };
    // An object of one member.
    const auto single = [&a](std::string_view key, JsonValue value) {
        JsonValue object(rapidjson::kObjectType);
        SetJsonMember(object, key, std::move(value), a);
        return object;
    };
    SetJsonMember(out, "TxnDate", text(IsoDate(invoice.InvoiceDate)), a);
    SetJsonMember(out, "DueDate", text(IsoDate(invoice.DueDate)), a);
    SetJsonMember(out, "DocNumber", text(invoice.InvoiceNum), a);
    JsonValue& customer = SetJsonMember(out, "CustomerRef", single("value", text(invoice.CustomerID)), a);
    SetJsonMember(customer, "name", text(invoice.CustomerName), a);
    // With no term ID, SalesTermRef is written as JSON null rather than left out.
    SetJsonMember(out, "SalesTermRef", invoice.TermID.empty() ? JsonValue() : single("value", text(invoice.TermID)),
                  a);
    SetJsonMember(out, "TotalAmt", JsonValue(Significant15(invoice.TotalAmount)), a);
    SetJsonMember(out, "TxnTaxDetail", single("TotalTax", JsonValue(Significant15(invoice.GST))), a);
    SetJsonMember(out, "CustomerMemo", single("value", text(invoice.Message)), a);
    JsonValue& currency = SetJsonMember(out, "CurrencyRef", single("value", JsonString("AUD", a)), a);
    SetJsonMember(currency, "name", JsonString("Australian Dollar", a), a);
    // BillAddr is written only for the new-customer and hand-edited bill-to markers; any other
    // BillAddrID sends no BillAddr member.
    if (invoice.BillAddrID == kNewCustomerMarker || invoice.BillAddrID == kHandEditedBillToMarker) {
        JsonValue address(rapidjson::kObjectType);
        // Line breaks alone divide it: a double quote is part of the address.
        const std::vector<wxString> lines = SplitFileLines(invoice.BillAddress, false);
        // At most five lines are kept: a six-line address sends Line1 to Line5 and drops the last
        // line.
        for (size_t k = 0; k < lines.size() && k < 5; ++k)
            SetJsonMember(address, U8(wxString::Format("Line%d", static_cast<int>(k + 1))), text(lines[k]), a);
        // An empty address still sends Line1 as an empty string, so the object is never empty.
        if (address.ObjectEmpty()) SetJsonMember(address, "Line1", JsonString("", a), a);
        SetJsonMember(out, "BillAddr", std::move(address), a);
    }
    JsonValue field = single("StringValue", text(invoice.CustomField1));
    SetJsonMember(field, "DefinitionId", JsonString("1", a), a);
    JsonValue fields(rapidjson::kArrayType);
    fields.PushBack(std::move(field), a);
    SetJsonMember(out, "CustomField", std::move(fields), a);
    SetJsonMember(out, "GlobalTaxCalculation", JsonString(TaxCalculationName(invoice.taxCalcType), a), a);

    // Each line goes with the figures the invoice was saved with and shows: its Amount,
    // in inclusive mode its gross, and a price whose product with the quantity rounds
    // to the Amount; the service is told the gross, from which it takes the tax.
    const InvoiceFigures figures = FiguresOf(invoice, nullptr);
    JsonValue lines(rapidjson::kArrayType);
    for (size_t k = 0; k < invoice.lines.size(); ++k) {
        const InvoiceLine& line = invoice.lines[k];
        // The figures are read at the same index as invoice.lines, so both must list the lines in
        // the same order.
        const LineFigures& f = figures.lines[k];
        // Lines with a negative LineNum and empty lines are skipped silently; any other type that
        // is neither a sales line nor a description line is logged below and left out.
        if (line.LineNum < 0 || line.LineType == LineDetailTypeEnum::EmptyLine) continue;
        if (line.LineType == LineDetailTypeEnum::SalesItemLine) {
            JsonValue detail(rapidjson::kObjectType);
            JsonValue& item = SetJsonMember(detail, "ItemRef", single("value", text(line.ItemID)), a);
            SetJsonMember(item, "name", text(line.ItemName), a);
            SetJsonMember(detail, "UnitPrice", JsonValue(Significant15(SentUnitPrice(line, f, invoice.taxCalcType))), a);
            SetJsonMember(detail, "Qty", JsonValue(Significant15(line.Qty)), a);
            SetJsonMember(detail, "TaxCodeRef", single("value", text(line.TaxCodeID)), a);
            if (invoice.taxCalcType == GlobalTaxCalculationEnum::TaxInclusive)
                SetJsonMember(detail, "TaxInclusiveAmt", JsonValue(Significant15(f.shown)), a);
            JsonValue element = single("Amount", JsonValue(Significant15(f.amount)));
            SetJsonMember(element, "Description", text(line.Description), a);
            SetJsonMember(element, "DetailType", JsonString("SalesItemLineDetail", a), a);
            SetJsonMember(element, "SalesItemLineDetail", std::move(detail), a);
            lines.PushBack(std::move(element), a);
        } else if (line.LineType == LineDetailTypeEnum::DescriptionLine) {
            JsonValue element = single("Description", text(line.Description));
            // Description-only lines always carry an Amount of 0 and a null detail.
            SetJsonMember(element, "Amount", JsonValue(0), a);
            SetJsonMember(element, "DetailType", JsonString("DescriptionOnly", a), a);
            SetJsonMember(element, "DescriptionLineDetail", JsonValue(), a);
            lines.PushBack(std::move(element), a);
        } else {
            ComLog().LogError(wxString::Format("Invoice %s: Invalid line type for new invoice upload: %i",
                                               invoice.InvoiceNum, static_cast<int>(line.LineType)));
        }
    }
    // If no line qualified, the Line member is left out entirely.
    if (!lines.Empty()) SetJsonMember(out, "Line", std::move(lines), a);
    // body is replaced only here, after the whole document has been built.
    body = std::move(out);
}

