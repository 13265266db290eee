/*
 * Turns one edited grid cell into changes on an InvoiceLine: its type, item, quantity, price, tax
 * code and amount. A function may first turn the line into a sales line through MakeSalesLine,
 * which also records the grid row as LineNum, and Amount is then recomputed as UnitPrice times
 * Qty. Tax rates come from the reference lists through TaxCodeRate. Any price given with tax
 * included is converted to an exclusive price, rounded to four decimals, before it is stored.
 */
#include "Quendry/InvoiceLineEdit.h"

#include "Common/Numbers.h"
#include "Quendry/LineTax.h"
#include "Quendry/QBRefLists.h"

namespace {

void MakeSalesLine(InvoiceLine& line, int row) {
    line.LineType = SalesItemLine;
    line.LineNum = row;
}

// A price that includes tax at rate, as the exclusive price the line stores.
double ExclusiveOf(double price, double rate) {
    // 110 at rate 10 gives 100.0000; 100 at rate 15 gives 86.9565.
    return RoundTo4(price / (rate / 100 + 1));
}

}  // namespace

double TaxCodeRate(const QBRefLists& lists, const wxString& codeId) {
    // Two lookups: the code gives its rate's identifier, and that identifier gives the percentage.
    return lists.GetTaxRateValue(lists.GetTaxRateIdOfCode(codeId));
}

void TakeItem(InvoiceLine& line, const wxString& name, int row, const QBRefLists& lists) {
    line.ItemID = lists.GetItemIdByName(name);
    line.ItemName = name;
    MakeSalesLine(line, row);

    wxString description;
    double price = 0;
    wxString code;
    bool priceIncludesTax = false;
    lists.GetItemDefaults(line.ItemID, description, price, code, priceIncludesTax);

    if (!description.empty()) line.Description = description;
    // A quantity already on the line is kept.
    if (line.Qty == 0) line.Qty = 1;
    if (code.empty()) code = lists.GetTaxCodeIdByName("GST");
    if (!code.empty()) {
        line.TaxCodeID = code;
        line.percentGST = TaxCodeRate(lists, code);
    }
    // A default price of 0 or less leaves the line's current UnitPrice.
    if (price > 0) {
        // Without a tax code there is no rate to divide by, so even an inclusive price is stored
        // unconverted.
        if (priceIncludesTax && !line.TaxCodeID.empty()) {
            line.percentGST = TaxCodeRate(lists, line.TaxCodeID);
            line.UnitPrice = ExclusiveOf(price, line.percentGST);
        } else {
            line.UnitPrice = price;
        }
    }
    // Quantity 3 at 100 gives an Amount of 300.
    line.Amount = line.UnitPrice * line.Qty;
}

void TakeDescription(InvoiceLine& line, const wxString& text, int row) {
    line.Description = text;
    // A sales line keeps its type and gets only the new text.
    if (line.LineType == EmptyLine) {
        line.LineType = DescriptionLine;
        line.LineNum = row;
    }
}

bool TakeQuantity(InvoiceLine& line, const wxString& text, int row) {
    if (!text.empty() && line.LineType != SalesItemLine) MakeSalesLine(line, row);
    if (line.LineType != SalesItemLine) return false;
    line.Qty = ReadTypedNumber(text);
    line.Amount = line.UnitPrice * line.Qty;
    return true;
}

bool TakeRate(InvoiceLine& line, const wxString& text, int row, GlobalTaxCalculationEnum mode,
              const QBRefLists* lists) {
    if (!text.empty() && line.LineType != SalesItemLine) MakeSalesLine(line, row);
    if (line.LineType != SalesItemLine) return false;
    const double typed = ReadTypedNumber(text);
    // Zero is stored directly, with no tax lookup.
    if (typed == 0) {
        line.UnitPrice = 0;
    } else if (mode == TaxInclusive && !line.TaxCodeID.empty()) {
        // The rate is read again from the line's tax code rather than taken from the stored
        // percentGST.
        line.percentGST = LineTaxRate(line, lists);
        line.UnitPrice = ExclusiveOf(typed, line.percentGST);
    } else {
        line.UnitPrice = typed;
    }
    line.Amount = line.UnitPrice * line.Qty;
    return true;
}

void TakeTaxCodeAt(InvoiceLine& line, int position, int row, const QBRefLists& lists) {
    // Any line becomes a sales line here, a description line included.
    MakeSalesLine(line, row);
    line.TaxCodeID = lists.GetTaxCodeIdAt(position);
    line.percentGST = TaxCodeRate(lists, line.TaxCodeID);
}

void MarkTypedInto(InvoiceLine& line, const wxString& text, int row) {
    // Only an empty line is promoted; a description line stays as it is.
    if (line.LineType == EmptyLine && !text.empty()) MakeSalesLine(line, row);
}

wxString FormatAmountCell(double amount) {
    // The width 6 pads on the left, so 5.5 becomes "  5.50".
    return wxString::Format("%6s", FormatFixed(amount, 2));
}
