// One invoice as the program holds it offline, with its lines.
#pragma once

#include "Common/TextHelpers.h"

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <cstdint>
#include <string_view>
#include <vector>

// The kind of an invoice line; stored as an integer in the invoice files. The fixed
// underlying type keeps any integer read from a file a well-defined value.
enum LineDetailTypeEnum : int {
    SalesItemLine = 0,
    GroupLine = 1,
    DescriptionLine = 2,
    SubtotalTextLine = 3,
    DiscountLine = 4,
    SubTotalDetailLine = 5,
    OtherDetailLine = 6,
    EmptyLine = 7,  // a blank grid line; never saved
};

// The tax mode of an invoice; stored as an integer in the invoice files.
enum GlobalTaxCalculationEnum : int {
    TaxExcluded = 0,
    TaxInclusive = 1,
    NotApplicable = 2,
};

// A line of an invoice read back from the service, as the service holds it: shown and
// printed with these figures, never worked out again from its price (the service keeps
// no gross price, and at small quantities many give one line gross). Never in a file.
struct DeliveredFigures {
    bool held = false;
    double rate = 0;          // RATE: the price typed, else one read from the service's figures
    double amount = 0;        // AMOUNT: the line's gross in inclusive mode, its Amount otherwise
    double tax = 0;           // the line's GST
    bool taxPrinted = false;  // the invoice's line GSTs add up to its TotalTax
};
inline bool operator==(const DeliveredFigures& a, const DeliveredFigures& b) {
    return a.held == b.held && a.rate == b.rate && a.amount == b.amount && a.tax == b.tax &&
           a.taxPrinted == b.taxPrinted;
}

class InvoiceLine {
public:
    InvoiceLine() = default;
    InvoiceLine(const InvoiceLine&) = default;
    InvoiceLine& operator=(const InvoiceLine&) = default;
    // wxString has no move of its own here: the moves exchange the members, so that
    // growing and sorting a list of lines never copies their texts.
    InvoiceLine(InvoiceLine&& other) noexcept { Swap(other); }
    InvoiceLine& operator=(InvoiceLine&& other) noexcept {
        Swap(other);
        return *this;
    }
    void Swap(InvoiceLine& other) noexcept;

    int32_t LineNum = -1;
    wxString ItemID;
    wxString ItemName;
    wxString Description;
    double Qty = 0;
    double UnitPrice = 0;  // always exclusive of tax
    double Amount = 0;
    double percentGST = 0;
    wxString TaxCodeID;
    LineDetailTypeEnum LineType = EmptyLine;
    bool PercentBased = false;
    double DiscountPercent = 0;
    DeliveredFigures delivered;  // only a line read back from the service holds them
};

class InvoiceRecord {
public:
    InvoiceRecord();
    InvoiceRecord(const InvoiceRecord&) = default;
    InvoiceRecord& operator=(const InvoiceRecord&) = default;
    // As for InvoiceLine: a moved invoice keeps its texts without copying them.
    InvoiceRecord(InvoiceRecord&& other) noexcept { Swap(other); }
    InvoiceRecord& operator=(InvoiceRecord&& other) noexcept {
        Swap(other);
        return *this;
    }
    void Swap(InvoiceRecord& other) noexcept;

    // Back to a fresh invoice dated now; PaidAmount and WasUploaded are kept.
    void Clear();

    // The eleven texts of the invoice list for this invoice.
    void MakeListRow(wxArrayString& row, const wxString& sourceLabel) const;

    // Lines numbered from 0 in ascending order, then the unnumbered ones (-1, -2, ...).
    void SortLines();
    void AddLines(int count);
    void RemoveEmptyLines();
    void DeleteLine(int index);

    // The check before an invoice is accepted, printed or uploaded. May turn description
    // lines that carry sales data into sales lines. On failure clears valid and gives
    // the code: -1 no number, -2 no customer, -3 no lines, -4 no complete sales line,
    // k >= 0 the sales line at k lacks an item or a tax code.
    bool IsValid(int* code = nullptr);

    // Of the first sales line that has both an item and a tax code; empty when none.
    wxString GetFirstSalesItemId() const;
    wxString GetFirstSalesTaxCodeId() const;

    // The invoice file rows.
    static wxString CsvHeader();
    // Drops this invoice's empty lines first; rows joined by "\n", no final line end.
    wxString ToCsvRows();
    // Reads one row into this invoice: the number of rows still to come, 0 when the
    // invoice is complete, -1 when the row is not acceptable.
    int ParseCsvRow(wxString row);
    int ParseCsvRow(CsvCursor row);

    wxDateTime InvoiceDate;
    wxDateTime DueDate;
    wxDateTime ModifiedDate;
    wxDateTime PaidDate;  // holds no date unless known
    wxString InvoiceNum;
    wxString CustomerID;  // "new" for a customer made here and not yet uploaded
    wxString CustomerName;
    wxString TermID;
    wxString TermName;
    double TotalExGST = 0;
    double GST = 0;
    double TotalAmount = 0;
    double PaidAmount = 0;
    GlobalTaxCalculationEnum taxCalcType = TaxExcluded;
    wxString Message;
    wxString BillAddress;
    wxString BillAddrID;  // a service identifier, "new" or "XXX" (edited by hand)
    wxString CustomField1;
    std::vector<InvoiceLine> lines;
    bool WasUploaded = false;
    bool valid = false;  // in memory only: the invoice holds complete invoice data

private:
    void RenumberLines();
};

// The short date form ("%x") of every date the program shows or prints: the list's
// rows, the printed invoice and, through the locale the invoice dialog installs, its
// date pickers. The locale is looked up once while an object lives, without touching
// the process locale and without messages (a locale that is not installed falls back
// to the C form); make one around a whole list fill. Without one, each call looks the
// locale up itself.
class ListDateLocale {
public:
    ListDateLocale();
    ~ListDateLocale();
    ListDateLocale(const ListDateLocale&) = delete;
    ListDateLocale& operator=(const ListDateLocale&) = delete;

    // Empty for a date that holds no date.
    static wxString ShortDate(const wxDateTime& date);

private:
    static wxString LocaleDate(const wxDateTime& date);
    bool owner_ = false;
};

// Appends a text to a list row by exchanging it in: a row of the main list's many is
// made of texts built for it, and copying each one would allocate it twice.
inline void AddListCell(wxArrayString& row, wxString text) {
    row.Add(wxString());
    row.Last().swap(text);
}

// While an object lives, each day read from invoice rows or the service's invoices is
// placed in the time zone once (the zone cannot change in between); make one around a
// whole file load. Without one, each date is placed on its own.
class DayScope {
public:
    DayScope();
    ~DayScope();
    DayScope(const DayScope&) = delete;
    DayScope& operator=(const DayScope&) = delete;

private:
    bool owner_ = false;
};

// "%Y-%m-%d", or empty for a date that holds no date.
wxString IsoDate(const wxDateTime& date);

// A text that begins "YYYY-MM-DD" with a real day, read as the format parser reads it
// (local midnight) without its general machinery; false for anything else, which the
// caller then gives to the parser.
bool ReadPlainIsoDate(const wxString& text, wxDateTime& date);
// The same of UTF-8 text.
bool ReadPlainIsoDate(std::string_view text, wxDateTime& date);
