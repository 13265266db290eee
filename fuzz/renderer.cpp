// The renderer's template fill: a fuzzed layout template filled with a fuzzed invoice.
// The input is the template, then NUL-separated invoice fields in this order: number,
// bill address, custom field, message, custom label, address block, invoice date, due
// date (ISO), totals "ex|gst|total|mode", then one field per line
// "type|qty|unit|amount|rate|discount|description". Missing fields stay empty.
// Besides the sanitizers' checks: text from the invoice cannot add codes of its own, so
// the fill with every tilde of the invoice's texts turned into a dash must differ from
// the plain fill only in those characters.
#include "fuzz/FuzzSupport.h"

#include "Common/TextHelpers.h"
#include "Quendry/InvoiceRenderer.h"

#include <wx/datetime.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::vector<std::string> SplitAtNul(const uint8_t* data, size_t size) {
    std::vector<std::string> parts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            parts.emplace_back();
        } else {
            parts.back() += static_cast<char>(data[i]);
        }
    }
    return parts;
}

// The '|'-separated values of a field; the last one takes the rest of the field.
std::vector<wxString> Values(const wxString& field, size_t count) {
    std::vector<wxString> values;
    wxString rest = field;
    while (values.size() + 1 < count) {
        values.push_back(rest.BeforeFirst('|'));
        rest = rest.Find('|') == wxNOT_FOUND ? wxString() : rest.AfterFirst('|');
    }
    values.push_back(rest);
    return values;
}

double Number(const wxString& text) {
    double value = 0;
    return text.ToCDouble(&value) ? value : 0;
}

wxDateTime Date(const wxString& text) {
    wxDateTime date;
    date.ParseISODate(text);
    return date;  // invalid when the text is not a date
}

InvoiceLine Line(const wxString& field) {
    const std::vector<wxString> v = Values(field, 7);
    InvoiceLine line;
    long type = 0;
    line.LineType = v[0].ToLong(&type) && type >= 0 && type <= EmptyLine ? static_cast<LineDetailTypeEnum>(type)
                                                                         : SalesItemLine;
    line.Qty = Number(v[1]);
    line.UnitPrice = Number(v[2]);
    line.Amount = Number(v[3]);
    line.percentGST = Number(v[4]);
    line.PercentBased = !v[5].empty();
    line.DiscountPercent = Number(v[5]);
    line.Description = v[6];
    return line;
}

wxString Dashed(wxString text) {
    text.Replace("~", "-");
    return text;
}

// The invoice of the fields; with dash, every tilde of its texts is a dash.
InvoiceRecord MakeInvoice(const std::vector<wxString>& fields, bool dash) {
    const auto textOf = [dash](const wxString& field) { return dash ? Dashed(field) : field; };
    InvoiceRecord invoice;
    invoice.InvoiceNum = textOf(fields[0]);
    invoice.BillAddress = textOf(fields[1]);
    invoice.CustomField1 = textOf(fields[2]);
    invoice.Message = textOf(fields[3]);
    invoice.InvoiceDate = Date(fields[6]);
    invoice.DueDate = Date(fields[7]);
    const std::vector<wxString> totals = Values(fields[8], 4);
    invoice.TotalExGST = Number(totals[0]);
    invoice.GST = Number(totals[1]);
    invoice.TotalAmount = Number(totals[2]);
    invoice.taxCalcType = totals[3] == "1" ? TaxInclusive : totals[3] == "2" ? NotApplicable : TaxExcluded;
    for (size_t i = 9; i < fields.size(); ++i) {
        invoice.lines.push_back(Line(fields[i]));
        invoice.lines.back().Description = textOf(invoice.lines.back().Description);
    }
    return invoice;
}

wxString Filled(const wxString& text, const std::vector<wxString>& fields, bool dash) {
    // A logo whose path needs escaping in the image's attribute.
    static const wxString logo = FuzzFile("lo&go \"<1>\".png", nullptr, 0);
    const InvoiceRenderer renderer(nullptr, logo, FuzzFolder() + "/format.xml", dash ? Dashed(fields[5]) : fields[5]);
    return renderer.FillTemplate(text, MakeInvoice(fields, dash), dash ? Dashed(fields[4]) : fields[4]);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    const std::vector<std::string> parts = SplitAtNul(data, size);
    std::vector<wxString> fields;
    for (size_t i = 1; i < parts.size(); ++i) {
        fields.push_back(wxString::FromUTF8(parts[i]));
    }
    fields.resize(std::max<size_t>(fields.size(), 9));

    const wxString text = DecodeText(parts[0].data(), parts[0].size());
    if (Dashed(Filled(text, fields, false)) != Dashed(Filled(text, fields, true))) {
        std::fprintf(stderr, "renderer: a tilde from the invoice was taken for a code\n");
        std::abort();
    }
    FuzzDropLog();
    return 0;
}
