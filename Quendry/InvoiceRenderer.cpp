/*
 * Fills an invoice layout template and turns it into a PDF file. Codes written as a tilde and one
 * character are replaced by invoice values. The template row that holds "~A" is repeated once per
 * printed line, then padded with blank copies. MakePdf runs the steps in order: check the invoice
 * and the template file, read and fill the template, check the output name, lay the markup out
 * (several times if blank rows spill onto a page), then save. While the PDF layer runs,
 * LayerMessages holds its error messages so that each failure reaches the user as a single ComLog
 * error.
 */
#include "Quendry/InvoiceRenderer.h"

#include "Common/ComLog.h"
#include "Common/InstallConfig.h"
#include "Common/Numbers.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Pdf/PdfDocument.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/LineTax.h"

#include <wx/log.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The markup entity for a non-breaking space, printed wherever a code would otherwise print
// nothing.
const wxString kBlank = "&#160;";
// The item table is padded with blank rows up to this count; LayOutPadded may later drop some of
// them.
constexpr int kMinimumRows = 15;
// The per-line codes (row number, description, quantity, price, amount, tax), reset before every
// row so one line's values never carry into the next.
const char kItemCodes[] = {'L', 'A', 'B', 'C', 'D', 'E'};

// A file path inside a double-quoted attribute: every markup character as an entity,
// an "&amp;" in the name included, since the file is named with those characters.
wxString AttributeText(const wxString& text) {
    wxString out;
    for (const wxUniChar c : text) {
        switch (static_cast<wxChar>(c)) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

// Used after escaping, so an empty field still prints as the non-breaking space.
wxString OrBlank(const wxString& text) { return text.empty() ? kBlank : text; }

// Collects the error messages of the PDF layer while it runs, so that a failed print is
// one message box (the renderer's, with the layer's detail) instead of two. Anything
// below error level goes on to the previous target at once.
class LayerMessages : public wxLog {
public:
    // Installing itself as the active target on construction and restoring the previous one on
    // destruction limits the capture to this object's scope; nested instances must end in reverse
    // order, as stack objects do.
    LayerMessages() : previous_(wxLog::SetActiveTarget(this)) {}
    ~LayerMessages() override { wxLog::SetActiveTarget(previous_); }
    LayerMessages(const LayerMessages&) = delete;
    LayerMessages& operator=(const LayerMessages&) = delete;

    const std::vector<wxString>& Errors() const { return errors_; }

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        // wx levels grow less severe as they rise, so fatal errors and errors are kept; other
        // messages are passed on, or dropped when there was no previous target.
        if (level <= wxLOG_Error)
            errors_.push_back(msg);
        else if (previous_)
            previous_->LogRecord(level, msg, info);
    }

private:
    wxLog* previous_;
    std::vector<wxString> errors_;
};

}  // namespace

wxString PrintedCustomLabel(const QBRefLists* refLists) {
    // Any missing link (no lists, no preferences, field unused) gives an empty label, which
    // HeaderValues prints as a blank.
    if (!refLists || !refLists->preferences || !refLists->preferences->UseSalesCustom1) return wxString();
    return refLists->preferences->SalesCustomName1;
}

InvoiceRenderer::InvoiceRenderer(const QBRefLists* lists, wxString logoPath, wxString formatPath, wxString block)
    : refLists(lists), addressBlock(std::move(block)) {
    logo = logoPath.empty() ? wxFileName(wxFileName::GetCwd(), "logo.png") : wxFileName(logoPath);
    format = formatPath.empty() ? wxFileName(ResourcesFolder(), "format1.xml") : wxFileName(formatPath);
    // Only a bare file name is moved to the resources folder; a relative path with a folder, such
    // as "sub/f.xml", stays relative to the working folder.
    if (!formatPath.empty() && !format.HasVolume() && format.GetDirCount() == 0 && !format.IsAbsolute())
        format.SetPath(ResourcesFolder());
    // An address is built only when none was passed and lists exist; the communication address
    // wins over the company address when it is set.
    if (addressBlock.empty() && refLists) {
        const CompanyInfoRecord& info = refLists->companyInfo;
        const wxString& address =
            info.CustomerCommunicationAddr.empty() ? info.CompanyAddr : info.CustomerCommunicationAddr;
        addressBlock = info.CompanyName + "\n" + address + "\nPhone: " + info.PrimaryPhone;
        addressBlockIsText = true;
    }
}

// Single left-to-right pass: "~" plus a known key becomes the value and both characters are
// consumed; an unknown key or a final tilde is copied as is. With '4' mapped to "X1", "~~4"
// becomes "~X1", because the first tilde's next character is not a key.
wxString InvoiceRenderer::ReplaceCodes(const wxString& text, const CodeValues& values) {
    wxString out;
    out.reserve(text.length());
    const size_t n = text.length();
    for (size_t i = 0; i < n; ++i) {
        if (text[i] == '~' && i + 1 < n) {
            const auto it = values.find(text[i + 1]);
            if (it != values.end()) {
                out += it->second;
                ++i;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

InvoiceRenderer::CodeValues InvoiceRenderer::HeaderValues(const InvoiceRecord& invoice,
                                                          const wxString& customLabel) const {
    CodeValues v;
    wxFileName logoFile(logo);
    if (logoFile.IsOk() && logoFile.IsFileReadable()) {
        // An absolute path keeps the image source independent of the folder the PDF layer resolves
        // it from.
        logoFile.MakeAbsolute();
        v['1'] = "<img src =\"" + AttributeText(logoFile.GetFullPath()) + "\" /><br/>";
    } else {
        v['1'] = wxString();
        ComLog().LogMessage("No readable logo file, invoice printed without one: " + logoFile.GetFullPath());
    }
    // A built block is plain text and is fully escaped; a given block is markup, so only its
    // ampersands are escaped.
    v['2'] = addressBlockIsText ? EscapeMarkup(addressBlock) : EscapeAmpersands(addressBlock);
    {
        // The block limits the dates object's lifetime to the two date conversions.
        ListDateLocale dates;
        v['3'] = ListDateLocale::ShortDate(invoice.InvoiceDate);
        v['8'] = ListDateLocale::ShortDate(invoice.DueDate);
    }
    v['4'] = EscapeMarkup(invoice.InvoiceNum);
    v['5'] = EscapeMarkup(invoice.BillAddress);
    // The custom field prints only when there is both a value and a label to go with it.
    v['6'] = invoice.CustomField1.empty() || customLabel.empty() ? kBlank : EscapeMarkup(invoice.CustomField1);
    v['7'] = OrBlank(EscapeMarkup(customLabel));
    v['9'] = OrBlank(EscapeMarkup(invoice.Message));
    v['F'] = FormatAmount(invoice.TotalExGST, 7);
    v['G'] = FormatAmount(invoice.GST, 7);
    v['H'] = FormatAmount(invoice.TotalAmount, 7);
    v['I'] = invoice.taxCalcType == TaxInclusive ? "(inc.GST)" : "(ex.GST)";
    return v;
}

InvoiceRenderer::Padding InvoiceRenderer::FillItemRows(const InvoiceRecord& invoice, wxString& text,
                                                       const wxString& itemRow, size_t position,
                                                       const CodeValues& header) const {
    // Starting from a copy of the header values means header codes inside the item row are filled
    // as well.
    CodeValues values = header;
    const auto blankItems = [&values] {
        for (const char code : kItemCodes) values[code] = kBlank;
    };
    wxString rows;
    int n = 0;
    // The figures the invoice shows.
    const InvoiceFigures figures = FiguresOf(invoice, refLists);
    for (size_t k = 0; k < invoice.lines.size(); ++k) {
        const InvoiceLine& line = invoice.lines[k];
        // These lines print no row and take no number, so n counts printed rows only.
        if (line.LineType == SubTotalDetailLine || line.LineType == EmptyLine) continue;
        ++n;
        blankItems();
        values['L'] = wxString::Format("%i", n);
        const wxString d = EscapeMarkup(line.Description);
        // Figures are indexed by the invoice line k, not by the printed row n, so they need one
        // entry per invoice line.
        const LineFigures& a = figures.lines[k];
        const wxString lineTax = figures.printsLineTax ? FormatAmount(a.tax, 4) : kBlank;
        // Quantities print as the invoice file keeps them, never in exponent form.
        switch (line.LineType) {
        case GroupLine:
            values['B'] = FormatFixedTrimmed(line.Qty, 4);
            values['A'] = d.empty() ? wxString("GROUP LINE") : d;
            values['E'] = lineTax;
            values['D'] = FormatAmount(a.shown, 5);
            break;
        case DescriptionLine:
            values['A'] = d;
            break;
        case SubtotalTextLine:
            values['A'] = "<p align=\"right\">" + d + "</p>";
            // A subtotal text line shows its amount only when the amount is non-zero.
            if (line.Amount != 0) values['D'] = FormatAmount(line.Amount, 5);
            break;
        case DiscountLine:
            values['A'] = d.empty() ? wxString("DISCOUNT") : d;
            if (line.PercentBased) values['B'] = FormatCompact(line.DiscountPercent, 4) + "%";
            values['E'] = lineTax;
            values['D'] = FormatAmount(a.shown, 5);
            break;
        default:
            values['A'] = d;
            values['E'] = lineTax;
            // A line with both quantity and price at zero shows neither, so the cells stay blank.
            if (line.Qty != 0 || line.UnitPrice != 0) {
                values['B'] = FormatFixedTrimmed(line.Qty, 4);
                values['C'] = FormatPrice(a.unitShown);
            }
            values['D'] = FormatAmount(a.shown, 5);
            break;
        }
        rows += ReplaceCodes(itemRow, values);
    }
    blankItems();
    // The blank row has every item code blanked but its header codes still filled.
    const wxString blankRow = ReplaceCodes(itemRow, values);
    Padding padding;
    // Blank rows follow the filled rows: with position 1000 and 600 characters of filled rows,
    // padding starts at 1600.
    padding.position = position + rows.length();
    padding.rowLength = blankRow.length();
    // With 3 printed lines this adds 12 blank rows and padding.rows ends at 12; with 15 or more
    // lines it adds none.
    for (; n < kMinimumRows; ++n, ++padding.rows) rows += blankRow;
    text.insert(position, rows);
    return padding;
}

wxString InvoiceRenderer::FillTemplate(const wxString& text, const InvoiceRecord& invoice,
                                       const wxString& customLabel, Padding* padding) const {
    const CodeValues header = HeaderValues(invoice, customLabel);
    if (padding) *padding = Padding();
    // The item row is found in the template itself, before any invoice text is in it.
    const size_t firstItem = text.find("~A");
    const size_t rowStart = firstItem == wxString::npos ? wxString::npos : text.rfind("<tr>", firstItem);
    const size_t rowEnd = rowStart == wxString::npos ? wxString::npos : text.find("</tr>", rowStart);
    if (rowEnd == wxString::npos) {
        ComLog().LogError("Found no valid format information for invoice items list.\n" + format.GetFullPath());
        return ReplaceCodes(text, header);
    }
    // The 5 is the length of "</tr>": a row at 200 whose "</tr>" starts at 290 spans 95
    // characters.
    const size_t rowLength = rowEnd + 5 - rowStart;
    // The text before and after the row is filled apart and joined, and the rows are inserted at
    // the join, so padding positions count in the filled text.
    wxString out = ReplaceCodes(text.substr(0, rowStart), header);
    const size_t position = out.length();
    out += ReplaceCodes(text.substr(rowStart + rowLength), header);
    const Padding filled = FillItemRows(invoice, out, text.substr(rowStart, rowLength), position, header);
    if (padding) *padding = filled;
    return out;
}

wxString InvoiceRenderer::WithBlankRows(const wxString& filled, const Padding& padding, int rows) {
    // Keeps the first rows blank rows: with 12 padded and rows 5, 7 rows are erased; rows of 0 or
    // less erase all, 12 or more leave the text unchanged.
    const int dropped = std::clamp(padding.rows - rows, 0, padding.rows);
    if (dropped == 0) return filled;
    wxString out = filled;
    out.erase(padding.position, static_cast<size_t>(dropped) * padding.rowLength);
    return out;
}

namespace {

// The markup laid out on A4 pages as every invoice is, not yet saved.
std::unique_ptr<PdfDocument> LaidOut(const wxString& markup) {
    auto pdf = std::make_unique<PdfDocument>(wxPORTRAIT, "mm", wxPAPER_A4);
    pdf->AddPage();
    pdf->SetDisplayMode(PdfZoom::FullPage, PdfLayout::Continuous, 100);
    pdf->SetImageScale(2.78);
    pdf->SetFont("Arial", "", 12);
    pdf->WriteXml(markup);
    return pdf;
}

// One layout of an invoice with the PDF layer's messages about it.
struct PrintLayout {
    std::unique_ptr<PdfDocument> pdf;
    std::vector<wxString> errors;
};

PrintLayout LayOut(const wxString& markup) {
    // The capture lasts through the layout, and the errors are copied out before it ends.
    LayerMessages messages;
    PrintLayout layout;
    layout.pdf = LaidOut(markup);
    layout.errors = messages.Errors();
    return layout;
}

// The invoice with as many of its blank rows as leave the page count of the invoice
// without them: a blank row never starts a page, nor pushes the totals onto one. Only
// an invoice of several pages is laid out more than once.
PrintLayout LayOutPadded(const wxString& filled, const InvoiceRenderer::Padding& padding) {
    PrintLayout full = LayOut(filled);
    // No padding or a single page leaves nothing to trim, so one layout suffices.
    if (padding.rows == 0 || full.pdf->PageCount() <= 1) return full;
    // The page count with no blank rows at all is the target the padding must not exceed.
    const int pages = LayOut(InvoiceRenderer::WithBlankRows(filled, padding, 0)).pdf->PageCount();
    if (full.pdf->PageCount() <= pages) return full;
    // More blank rows never mean fewer pages: the most that keep the count is searched.
    int fit = 0, over = padding.rows;
    while (over - fit > 1) {
        const int mid = (fit + over) / 2;
        if (LayOut(InvoiceRenderer::WithBlankRows(filled, padding, mid)).pdf->PageCount() <= pages)
            fit = mid;
        else
            over = mid;
    }
    // The layouts made during the search are discarded, so the chosen count is laid out again.
    return LayOut(InvoiceRenderer::WithBlankRows(filled, padding, fit));
}

}  // namespace

bool InvoiceRenderer::WritePdf(const wxString& markup, const wxString& path) {
    // No LayerMessages here: the layer's messages go to whatever log target is active.
    return LaidOut(markup)->SaveAsFile(path);
}

bool InvoiceRenderer::MakePdf(InvoiceRecord invoice, wxFileName output, wxString customLabel) {
    if (!invoice.valid) {
        ComLog().LogError("No invoice data to print.");
        return false;
    }
    const wxString formatPath = format.GetFullPath();
    if (!format.IsOk() || !format.FileExists() || !format.IsFileReadable()) {
        ComLog().LogError("Invoice format file not found.\n" + formatPath);
        return false;
    }
    std::string bytes;
    if (!ReadFileBytes(formatPath, bytes)) {
        ComLog().LogError("Error opening invoice format file.\n" + formatPath);
        return false;
    }
    Padding padding;
    // The template is filled before the output name is checked, so a bad name still costs one fill
    // but no layout.
    const wxString filled = FillTemplate(DecodeText(bytes.data(), bytes.size()), invoice, customLabel, &padding);

    const wxString outputPath = output.GetFullPath();
    if (!output.IsOk() || output.GetFullName().empty()) {
        ComLog().LogError("Error creating invoice PDF file.\n" + outputPath);
        return false;
    }
    PrintLayout layout = LayOutPadded(filled, padding);
    bool saved = false;
    {
        // Saving gets its own capture; its errors are appended to those from the layout.
        LayerMessages messages;
        saved = layout.pdf->SaveAsFile(outputPath);
        const std::vector<wxString>& more = messages.Errors();
        layout.errors.insert(layout.errors.end(), more.begin(), more.end());
    }
    if (!saved) {
        wxString detail;
        // Each collected layer error goes on its own line under the main message.
        for (const wxString& e : layout.errors) detail += "\n" + e;
        ComLog().LogError("Error creating invoice PDF file.\n" + outputPath + detail);
        return false;
    }
    // A saved file with a part the layer skipped (an image it could not read).
    for (const wxString& e : layout.errors) ComLog().LogError(e);
    // True even when layer errors were logged just above, since the file was saved.
    return true;
}
