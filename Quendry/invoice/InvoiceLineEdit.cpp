#include "Quendry/invoice/InvoiceLineEdit.h"

#include "Common/Numbers.h"
#include "Quendry/invoice/InvoiceLookups.h"
#include "Quendry/invoice/LineTax.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <string>
#include <utility>

namespace {

void MakeSalesLine(InvoiceLine& line, int row) {
    line.LineType = SalesItemLine;
    line.LineNum = row;
}

// A price that includes tax at rate, as the exclusive price the line stores: the gross
// keeps four decimals, as a typed price does, and the net as many as give it back.
double ExclusiveOf(double price, double rate) {
    return NetUnitPrice(RoundTo4(price), rate);
}

// The gross price an inclusive line shows: while it has no rate, its price itself.
double ShownGross(const InvoiceLine& line, double rate) {
    return rate == 0 ? line.UnitPrice : GrossUnitPrice(rate, line.UnitPrice);
}

// In inclusive mode the user sees, and typed, the gross price: when the line's rate
// changes, the price exclusive of tax follows, not the gross.
void KeepGross(InvoiceLine& line, double oldRate, double oldGross, const InvoiceLookups* lists,
               GlobalTaxCalculationEnum mode) {
    if (mode != TaxInclusive || line.UnitPrice == 0) return;
    const double rate = LineTaxRate(line, lists);
    if (rate == oldRate) return;
    line.UnitPrice = ExclusiveOf(oldGross, rate);
    line.Amount = LineProduct(line.Qty, line.UnitPrice);
}

// Digits with at most one decimal point, then an optional exponent.
bool IsPlainNumber(const std::string& s) {
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exponent = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exponent;
        if (exponent == 0) return false;
    }
    return i == s.size();
}

// Whether every amount of the line, in either tax mode, is a number.
bool AmountsComputable(const InvoiceLine& line, const InvoiceLookups* lists) {
    if (!std::isfinite(line.Amount)) return false;
    const double rate = LineTaxRate(line, lists);
    for (GlobalTaxCalculationEnum mode : {TaxExcluded, TaxInclusive}) {
        const LineAmounts a = ComputeLineAmounts(line, rate, mode);
        if (!std::isfinite(a.shown) || !std::isfinite(a.tax) || !std::isfinite(a.unitShown)) return false;
    }
    return true;
}

wxString NotANumber(const char* field, const char* what, const wxString& text) {
    return wxString::Format("Invalid %s:\n\n\"%s\" is not a number.\nThe %s stays as it was.", field,
                            text.Strip(wxString::both), what);
}

wxString TooLarge(const char* field, const char* what, const wxString& text) {
    return wxString::Format("Invalid %s:\n\n%s is too large: the amount of the line cannot be computed.\n"
                            "The %s stays as it was.",
                            field, text.Strip(wxString::both), what);
}

// The line takes the changed copy only when its amounts can be computed.
CellTake Accept(InvoiceLine& line, InvoiceLine& changed, const InvoiceLookups* lists, wxString& refusal,
                const char* field, const char* what, const wxString& text) {
    if (!AmountsComputable(changed, lists)) {
        refusal = TooLarge(field, what, text);
        return CellTake::Refused;
    }
    line = std::move(changed);
    return CellTake::Taken;
}

// The common start of a typed quantity or rate: a blank cell of a line that is no sales
// line stays as it is, text that is no number is refused, and otherwise changed is the
// line made a sales line, for the caller to fill (Taken).
CellTake StartNumberEdit(const InvoiceLine& line, const wxString& text, int row, const char* field,
                         const char* what, double& typed, InvoiceLine& changed, wxString& refusal) {
    if (text.empty() && line.LineType != SalesItemLine) return CellTake::Unchanged;
    if (!ReadLineNumber(text, typed)) {
        refusal = NotANumber(field, what, text);
        return CellTake::Refused;
    }
    changed = line;
    if (changed.LineType != SalesItemLine) MakeSalesLine(changed, row);
    return CellTake::Taken;
}

}  // namespace

double TaxCodeRate(const InvoiceLookups& lists, const wxString& codeId) {
    return lists.GetTaxRateValue(lists.GetTaxRateIdOfCode(codeId));
}

bool ReadLineNumber(const wxString& text, double& value) {
    if (text.utf8_string().find_first_not_of(" \t") == std::string::npos) {
        value = 0;
        return true;
    }
    // Commas are read as every typed number of the program reads them.
    const std::string s = TypedNumberText(text);
    double v = 0;
    if (!IsPlainNumber(s) || !ParseCDouble(wxString::FromAscii(s.c_str()), v)) return false;
    v = RoundTo4(v);
    if (!std::isfinite(v)) return false;
    value = v;
    return true;
}

void TakeItem(InvoiceLine& line, const wxString& name, int row, const InvoiceLookups& lists,
              GlobalTaxCalculationEnum mode) {
    const double oldRate = line.percentGST;
    const double oldGross = ShownGross(line, oldRate);
    line.ItemID = lists.GetItemIdByName(name);
    line.ItemName = name;
    MakeSalesLine(line, row);

    wxString description;
    double price = 0;
    wxString code;
    bool priceIncludesTax = false;
    lists.GetItemDefaults(line.ItemID, description, price, code, priceIncludesTax);

    if (!description.empty()) line.Description = description;
    if (line.Qty == 0) line.Qty = 1;
    if (code.empty()) code = lists.GetTaxCodeIdByName("GST");
    if (!code.empty()) {
        line.TaxCodeID = code;
        line.percentGST = TaxCodeRate(lists, code);
    }
    if (price > 0) {
        if (priceIncludesTax && !line.TaxCodeID.empty()) {
            line.percentGST = TaxCodeRate(lists, line.TaxCodeID);
            // Shown exclusive of tax, the net price keeps the four decimals a typed one does.
            line.UnitPrice = mode == TaxInclusive ? ExclusiveOf(price, line.percentGST)
                                                  : RoundTo4(price / (line.percentGST / 100 + 1));
        } else {
            line.UnitPrice = RoundTo4(price);
        }
    } else {
        KeepGross(line, oldRate, oldGross, &lists, mode);
    }
    line.Amount = LineProduct(line.Qty, line.UnitPrice);
}

void TakeDescription(InvoiceLine& line, const wxString& text, int row) {
    line.Description = text;
    if (line.LineType == EmptyLine) {
        line.LineType = DescriptionLine;
        line.LineNum = row;
    }
}

CellTake TakeQuantity(InvoiceLine& line, const wxString& text, int row, const InvoiceLookups* lists,
                      wxString& refusal) {
    double typed = 0;
    InvoiceLine changed;
    if (const CellTake start = StartNumberEdit(line, text, row, "Quantity", "quantity", typed, changed, refusal);
        start != CellTake::Taken)
        return start;
    changed.Qty = typed;
    // A typed line is taxed at its code's current rate.
    changed.percentGST = LineTaxRate(changed, lists);
    changed.Amount = LineProduct(changed.Qty, changed.UnitPrice);
    return Accept(line, changed, lists, refusal, "Quantity", "quantity", text);
}

CellTake TakeRate(InvoiceLine& line, const wxString& text, int row, GlobalTaxCalculationEnum mode,
                  const InvoiceLookups* lists, wxString& refusal) {
    double typed = 0;
    InvoiceLine changed;
    if (const CellTake start = StartNumberEdit(line, text, row, "Rate", "rate", typed, changed, refusal);
        start != CellTake::Taken)
        return start;
    // A typed line is taxed at its code's current rate; in inclusive mode the typed price
    // is a gross at that rate, even before the line has a tax code.
    changed.percentGST = LineTaxRate(changed, lists);
    if (typed == 0) {
        changed.UnitPrice = 0;
    } else if (mode == TaxInclusive) {
        changed.UnitPrice = ExclusiveOf(typed, changed.percentGST);
    } else {
        changed.UnitPrice = typed;
    }
    changed.Amount = LineProduct(changed.Qty, changed.UnitPrice);
    return Accept(line, changed, lists, refusal, "Rate", "rate", text);
}

void TakeTaxCodeAt(InvoiceLine& line, int position, int row, const InvoiceLookups& lists,
                   GlobalTaxCalculationEnum mode) {
    const double oldRate = line.percentGST;
    const double oldGross = ShownGross(line, oldRate);
    MakeSalesLine(line, row);
    line.TaxCodeID = lists.GetTaxCodeIdAt(position);
    line.percentGST = TaxCodeRate(lists, line.TaxCodeID);
    KeepGross(line, oldRate, oldGross, &lists, mode);
}

void MarkTypedInto(InvoiceLine& line, const wxString& text, int row) {
    if (line.LineType == EmptyLine && !text.empty()) MakeSalesLine(line, row);
}
