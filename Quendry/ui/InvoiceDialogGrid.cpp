// The invoice dialog's line grid: set-up, the cells of each line, cell changes, Add Line
// and Delete Line, and the totals.
#include "Common/Numbers.h"
#include "Common/ui/PickListEditor.h"
#include "Common/ui/WarningBox.h"
#include "Quendry/InvoiceHeader.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/invoice/InvoiceChecks.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/InvoiceLineEdit.h"
#include "Quendry/invoice/LineTax.h"
#include "Quendry/ui/GridWrapRenderer.h"
#include "Quendry/ui/InvoiceDialog.h"

#include <wx/grid.h>
#include <wx/generic/gridctrl.h>
#include <wx/textctrl.h>
#include <wx/validate.h>

#include <algorithm>

namespace {

enum Column { kItemCol, kDescriptionCol, kQtyCol, kRateCol, kAmountCol, kTaxCol, kColumns };

const char* const kColumnLabels[kColumns] = {"PRODUCT/SERVICE", "DESCRIPTION", "QTY", "RATE", "AMOUNT", "TAX-TYPE"};
constexpr int kShownRows = 10;

wxGridCellAttr* ColumnAttr(int horizontal) {
    auto* attr = new wxGridCellAttr;
    attr->SetAlignment(horizontal, wxALIGN_TOP);
    return attr;
}

// The least room of the line grid.
constexpr int kMinShownLines = 6;
constexpr int kMinGridWidth = 300;

// A cell's text is drawn inside its grid line and a pixel's margin all round; a little
// to spare beyond that.
constexpr int kCellTextMargins = 8;

// DESCRIPTION gives RATE and AMOUNT their room down to this width.
constexpr int kLeastDescriptionWidth = 150;

// The least width of a column that shows the text whole, in the cells' font.
int LeastColumnWidth(const wxGrid* grid, const wxString& text) {
    const wxFont font = grid->GetDefaultCellFont();
    int width = 0, height = 0;
    grid->GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
    return width + kCellTextMargins;
}

}  // namespace

void InvoiceDialog::SetUpGrid() {
    lineGrid->CreateGrid(kShownRows, kColumns, wxGrid::wxGridSelectCells);
    lineGrid->EnableEditing(true);
    lineGrid->EnableGridLines(true);
    lineGrid->SetMargins(0, 0);
    lineGrid->EnableDragGridSize(false);
    lineGrid->EnableDragColMove(false);
    lineGrid->EnableDragColSize(true);
    lineGrid->EnableDragRowSize(true);
    // The user cannot drag RATE and AMOUNT narrower than their least either.
    lineGrid->SetColMinimalWidth(kRateCol, LeastGridColumnWidth(kRateCol));
    lineGrid->SetColMinimalWidth(kAmountCol, LeastGridColumnWidth(kAmountCol));
    ApplyGridColumnWidths(colWidths);
    for (int col = 0; col < kColumns; ++col) lineGrid->SetColLabelValue(col, kColumnLabels[col]);
    // As tall as the bold labels need: the height goes to the lines.
    lineGrid->SetColLabelSize(lineGrid->GetLabelFont().Bold().GetPixelSize().y + 8);
    lineGrid->SetRowLabelSize(30);
    lineGrid->SetColLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    lineGrid->SetRowLabelAlignment(wxALIGN_CENTRE, wxALIGN_CENTRE);
    lineGrid->SetDefaultCellAlignment(wxALIGN_CENTRE, wxALIGN_TOP);
    lineGrid->AutoSizeRows(true);
    lineGrid->SetTabBehaviour(wxGrid::Tab_Wrap);
    // The grid scrolls: its least size is a few lines, not all of them at their widths,
    // so that neither many lines nor wide columns make the dialog's least size outgrow
    // the screen.
    lineGrid->SetMinSize(wxSize(kMinGridWidth, lineGrid->GetColLabelSize() + kMinShownLines * lineGrid->GetDefaultRowSize() +
                                                   lineGrid->GetWindowBorderSize().y));
}

namespace {

// A typed price to its four decimals: in full for every figure the service takes,
// though it has more integer digits than the compact form writes out.
wxString CellFigure(double x) {
    return WithinServiceLimit(x) && std::fabs(x) >= 0.001 ? FormatFixedTrimmed(x, 4) : FormatCompact(x, 4);
}

// A quantity as the invoice file keeps it, whatever its size: an exponent form would
// hide what is saved and sent.
wxString QuantityFigure(double qty) { return FormatFixedTrimmed(qty, 4); }

// What the QTY cell of a line shows, for its width; empty for a line without one.
wxString QuantityCellText(const InvoiceLine& line) {
    switch (line.LineType) {
    case SubTotalDetailLine:
    case EmptyLine:
    case DescriptionLine:
    case SubtotalTextLine:
        return wxString();
    case DiscountLine:
        return line.PercentBased ? FormatCompact(line.DiscountPercent, 4) + "%" : wxString();
    default:
        return QuantityFigure(line.Qty);
    }
}

}  // namespace

// RATE and AMOUNT are never too narrow for a common amount, with the minus sign of a
// discount or a credit, nor for a figure of the invoice; a width stored by an older
// version may be. QTY is never too narrow for the invoice's quantities.
int InvoiceDialog::LeastGridColumnWidth(int col) const {
    if (col == kQtyCol) {
        int least = 0;
        for (const InvoiceLine& line : invoice.lines) {
            const wxString text = QuantityCellText(line);
            if (!text.empty()) least = std::max(least, LeastColumnWidth(lineGrid, text));
        }
        return least;
    }
    if (col != kRateCol && col != kAmountCol) return 0;
    const auto text = [col](double x) { return col == kRateCol ? CellFigure(x) : FormatAmount(x, 4); };
    int least = LeastColumnWidth(lineGrid, text(-commonShownAmount));
    for (const InvoiceLine& line : invoice.lines) {
        const LineAmounts a = ComputeLineAmounts(line, LineTaxRate(line, refLists), invoice.taxCalcType);
        const double x = col == kRateCol ? a.unitShown : a.shown;
        if (a.counted && std::fabs(x) > commonShownAmount) least = std::max(least, LeastColumnWidth(lineGrid, text(x)));
    }
    return least;
}

void InvoiceDialog::ApplyGridColumnWidths(const std::array<int, 6>& widths) {
    // What QTY, RATE and AMOUNT need beyond the asked widths comes out of DESCRIPTION,
    // which wraps its text: the grid stays as wide as asked, and TAX-TYPE stays in view.
    int widened = 0;
    for (int col : {kQtyCol, kRateCol, kAmountCol}) {
        if (widths[col] > 0) widened += std::max(0, LeastGridColumnWidth(col) - widths[col]);
    }
    for (int col = 0; col < kColumns; ++col) {
        if (widths[col] <= 0) continue;
        int width = std::max(widths[col], LeastGridColumnWidth(col));
        if (col == kDescriptionCol) width = std::max(width - widened, std::min(width, kLeastDescriptionWidth));
        lineGrid->SetColSize(col, width);
    }
}

void InvoiceDialog::InitGrid() {
    wxGridCellAttr* item = ColumnAttr(wxALIGN_LEFT);
    // The toolkit's own choice editor builds a menu row for every product at its first
    // opening, which takes seconds with a long product list. The list's window is made
    // now, before the dialog shows: made at the first opening, it would have the whole
    // dialog drawn again.
    if (editable) item->SetEditor(new PickListEditor(itemNames, this));
    lineGrid->SetColAttr(kItemCol, item);

    wxGridCellAttr* description = ColumnAttr(wxALIGN_LEFT);
    description->SetRenderer(new GridWrapRenderer);
    description->SetEditor(new wxGridCellAutoWrapStringEditor);
    lineGrid->SetColAttr(kDescriptionCol, description);

    if (editable) {
        // The cells hold their text as every amount of the program is written: a
        // floating-point renderer would write them anew in the C library's locale.
        auto* amount = new wxGridCellAttr;
        amount->SetReadOnly();
        lineGrid->SetColAttr(kAmountCol, amount);
        wxGridCellAttr* tax = new wxGridCellAttr;
        tax->SetEditor(new wxGridCellChoiceEditor(taxCodeLabels, false));
        lineGrid->SetColAttr(kTaxCol, tax);
    } else {
        lineGrid->EnableEditing(false);
    }

    const int lines = static_cast<int>(invoice.lines.size());
    if (editable && lines < kShownRows) invoice.AddLines(kShownRows - lines);
    if (lines > kShownRows) lineGrid->AppendRows(lines - kShownRows);
    if (editable || lines > 0) {
        ShowSavedFigures();
        lineGrid->AutoSizeRows(false);
    }
}

void InvoiceDialog::ShowLine(int row) {
    InvoiceLine& line = invoice.lines[row];
    if (line.LineType == SubTotalDetailLine || line.LineType == EmptyLine) return;
    const QBRefLists* lists = LoadedLists(refLists);

    lineGrid->SetCellValue(row, kItemCol, line.ItemName);
    lineGrid->SetCellValue(row, kDescriptionCol, line.Description);
    if (lists && !line.TaxCodeID.empty()) lineGrid->SetCellValue(row, kTaxCol, lists->GetTaxCodeLabel(line.TaxCodeID));
    const LineFigures amounts = static_cast<size_t>(row) < figures.lines.size() ? figures.lines[row] : LineFigures();

    switch (line.LineType) {
    case GroupLine:
        lineGrid->SetCellValue(row, kQtyCol, QuantityFigure(line.Qty));
        if (line.Description.empty()) lineGrid->SetCellValue(row, kDescriptionCol, "GROUP LINE");
        break;
    case DiscountLine:
        if (line.Description.empty()) lineGrid->SetCellValue(row, kDescriptionCol, "DISCOUNT");
        if (line.PercentBased) lineGrid->SetCellValue(row, kQtyCol, FormatCompact(line.DiscountPercent, 4) + "%");
        break;
    case DescriptionLine:
        break;
    case SubtotalTextLine:
        lineGrid->SetCellAlignment(row, kDescriptionCol, wxALIGN_RIGHT, wxALIGN_TOP);
        break;
    default:
        if (line.Qty != 0 || amounts.unitShown != 0) {
            lineGrid->SetCellValue(row, kQtyCol, QuantityFigure(line.Qty));
            // The four decimals a typed price keeps, gross or net.
            lineGrid->SetCellValue(row, kRateCol, CellFigure(amounts.unitShown));
        }
        break;
    }
    if (amounts.counted) lineGrid->SetCellValue(row, kAmountCol, FormatAmount(amounts.shown, 4));
}

void InvoiceDialog::ShowLines() {
    const int rows = std::min(static_cast<int>(invoice.lines.size()), lineGrid->GetNumberRows());
    for (int row = 0; row < rows; ++row) ShowLine(row);
    // A figure wider than its column widens it, out of DESCRIPTION, whose rows then fit
    // their text again.
    if (lineGrid->GetColSize(kQtyCol) < LeastGridColumnWidth(kQtyCol) ||
        lineGrid->GetColSize(kRateCol) < LeastGridColumnWidth(kRateCol) ||
        lineGrid->GetColSize(kAmountCol) < LeastGridColumnWidth(kAmountCol)) {
        std::array<int, 6> widths{};
        for (int col = 0; col < kColumns; ++col) widths[col] = lineGrid->GetColSize(col);
        ApplyGridColumnWidths(widths);
        for (int row = 0; row < rows; ++row) lineGrid->AutoSizeRow(row, false);
    }
}

void InvoiceDialog::ShowSavedFigures() {
    figures = FiguresOf(invoice, refLists);
    ShowLines();
}

void InvoiceDialog::ShowTotals(const InvoiceTotals& totals) {
    figures.totals = totals;
    subtotal = totals.shown;
    invoice.GST = totals.tax;
    invoice.TotalAmount = totals.total;
    invoice.TotalExGST = totals.exTax;
    // Only the amounts: a full transfer would put back the number and custom field as
    // they were before the user typed.
    for (wxTextCtrl* box : {subtotalText, gstText, totalText}) box->GetValidator()->TransferToWindow();
}

void InvoiceDialog::RecalcTotals() {
    if (!editable) {
        ShowSavedFigures();  // a view-only invoice keeps the figures it came with
        return;
    }
    // A new tax mode: every line as if its RATE were typed again in it, each at its own
    // rate (the lists' rate came in only where a line was typed or its tax code chosen).
    for (InvoiceLine& line : invoice.lines) RetypeShownRate(line, invoice.taxCalcType);
    figures = FiguresUnder(invoice, FigureRule::Today);
    ShowLines();
    ShowTotals(figures.totals);
}

void InvoiceDialog::RecalcLine(int row) {
    if (!editable) return;
    // Only the changed line is computed, under today's rule; the others keep the figures
    // they show, and the totals move by this line's difference. An invoice that no rule
    // reads shows its lines' stored amounts beside totals they need not add up to: its
    // totals become the sums of the lines as shown.
    InvoiceLine& line = invoice.lines[row];
    SettleInclusiveLine(line, line.percentGST, invoice.taxCalcType);
    if (figures.lines.size() < invoice.lines.size()) figures.lines.resize(invoice.lines.size());
    const LineFigures before = figures.lines[row];
    figures.lines[row] = TodaysLineFigures(line, invoice.taxCalcType);
    InvoiceTotals totals = TotalsAsStored(invoice);
    if (figures.rule == FigureRule::Stored)
        totals = SumOfLines(figures.lines, invoice.taxCalcType);
    else
        MoveTotals(totals, invoice.taxCalcType, before, figures.lines[row]);
    ShowLines();
    ShowTotals(totals);
}

void InvoiceDialog::OnCellChanged(wxGridEvent& event) {
    if (cellChangeBusy) return;
    cellChangeBusy = true;
    TransferDataFromWindow();
    const int row = event.GetRow();
    const int col = event.GetCol();
    if (row < 0 || row >= static_cast<int>(invoice.lines.size())) {
        event.Skip();
        return;
    }
    InvoiceLine& line = invoice.lines[row];
    const wxString text = lineGrid->GetCellValue(row, col);
    const QBRefLists* lists = LoadedLists(refLists);
    // A line changed in another cell than RATE goes on from the RATE it showed, which an
    // earlier version's rule may have shown otherwise than today's reads its price.
    const auto fromShownRate = [&] {
        if (static_cast<size_t>(row) < figures.lines.size() && figures.lines[row].counted)
            RetypeRate(line, figures.lines[row].unitShown, invoice.taxCalcType);
    };
    switch (col) {
    case kItemCol:
        if (lists) {
            fromShownRate();
            TakeItem(line, text, row, *lists, invoice.taxCalcType);
            RecalcLine(row);
        }
        break;
    case kDescriptionCol:
        lineGrid->AutoSizeRow(row, false);
        TakeDescription(line, text, row);
        break;
    case kQtyCol:
    case kRateCol: {
        wxString refusal;
        const InvoiceLine before = line;
        const bool withinBefore = CheckServiceAmounts(invoice, refLists).field == AmountRefusal::None;
        if (col == kQtyCol) fromShownRate();
        CellTake taken = col == kQtyCol ? TakeQuantity(line, text, row, refLists, refusal)
                                        : TakeRate(line, text, row, invoice.taxCalcType, refLists, refusal);
        // A number the line could not take is too large for any amount: so is one that
        // takes the line, or the totals, beyond what the service takes. An invoice stored
        // beyond it still takes changes to its other lines.
        double typed = 0;
        if (taken == CellTake::Refused && ReadLineNumber(text, typed))
            refusal = CellBeyondServiceLimit(col == kQtyCol, text);
        const AmountRefusal beyond =
            taken == CellTake::Taken ? CheckServiceAmounts(invoice, refLists) : AmountRefusal();
        if (beyond.field != AmountRefusal::None && (withinBefore || !LineWithinServiceLimit(invoice, row, refLists))) {
            line = before;
            refusal = CellBeyondServiceLimit(col == kQtyCol, text);
            taken = CellTake::Refused;
        }
        if (taken != CellTake::Taken) line = before;
        if (taken == CellTake::Refused) {
            // The line is as it was; so is its cell. The grid gives the text it replaced.
            event.Veto();
            lineGrid->SetCellValue(row, col, event.GetString());
            ShowWarning(this, refusal);
            Refresh();
            return;
        }
        if (taken == CellTake::Taken) RecalcLine(row);
        break;
    }
    case kTaxCol: {
        const int position = taxCodeLabels.Index(text, true);
        fromShownRate();
        if (position != wxNOT_FOUND && lists) TakeTaxCodeAt(line, position, row, *lists, invoice.taxCalcType);
        RecalcLine(row);
        break;
    }
    default:
        break;
    }
    MarkTypedInto(line, text, row);
    if (col == kDescriptionCol) lineGrid->AutoSizeRow(row, false);
    event.Skip();
    Refresh();
}

void InvoiceDialog::OnAddLine(wxCommandEvent&) {
    if (!editable) return;
    TransferDataFromWindow();
    // An empty line: no figure changes.
    invoice.AddLines(1);
    lineGrid->AppendRows(1);
    figures.lines.resize(invoice.lines.size());
    Refresh();
}

void InvoiceDialog::OnDeleteLine(wxCommandEvent&) {
    if (!editable) return;
    TransferDataFromWindow();
    const wxArrayInt selected = lineGrid->GetSelectedRows();
    const int row = selected.empty() ? lineGrid->GetGridCursorRow() : selected[0];
    if (row >= 0 && row < lineGrid->GetNumberRows()) {
        lineGrid->DeleteRows(row);
        invoice.DeleteLine(row);
        gridHasFocus = false;
        // The totals are those of the lines left, which keep their figures.
        if (static_cast<size_t>(row) < figures.lines.size()) {
            figures.lines.erase(figures.lines.begin() + row);
            ShowTotals(SumOfLines(figures.lines, invoice.taxCalcType));
        }
    }
    Refresh();
}

// The hidden button of a view-only dialog is left alone (a skipped event changes nothing).
void InvoiceDialog::OnUpdateDeleteLine(wxUpdateUIEvent& event) {
    if (editable)
        event.Enable(gridHasFocus);
    else
        event.Skip();
}

void InvoiceDialog::OnLabelClick(wxGridEvent& event) {
    lineGrid->ClearSelection();
    const int row = event.GetRow();
    if (row >= 0) {
        lineGrid->SetGridCursor(row, 0);
        lineGrid->SelectRow(row, false);
    }
}

void InvoiceDialog::SelectGridRow(int row) {
    if (row < 0 || row >= lineGrid->GetNumberRows()) return;
    lineGrid->ClearSelection();
    lineGrid->SelectRow(row, false);
    lineGrid->MakeCellVisible(row, 0);
}
