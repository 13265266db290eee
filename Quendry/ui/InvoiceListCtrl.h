// The main window's list of invoices: a virtual report list over class-wide text
// rows, drawn from the older, the online and the new invoices, sorted through an
// index map so that sorting never moves the rows themselves.
#pragma once

#include <wx/arrstr.h>
#include <wx/listctrl.h>

#include <cstdint>
#include <vector>

class InvoiceFile;
class QBInvoiceList;

extern const int ID_INVOICE_LIST;

class InvoiceListCtrl : public wxListCtrl {
public:
    static constexpr int numColumns = 9;

    explicit InvoiceListCtrl(wxWindow* parent);
    ~InvoiceListCtrl() override;

    void ClearRows();
    // Room for count rows in all, so that a fill in several parts allocates once.
    void ReserveRows(size_t count);
    void AddInvoices(InvoiceFile& file, wxString label);
    void AddQBInvoices(QBInvoiceList& list, wxString label);
    void SetupColumns();
    // Widens each column of numbers or amounts that is narrower than its widest text to
    // it, with the room Customer can give down to its least width; called once the rows
    // are in.
    void FitColumnsToRows();
    // The least width of the Date and Due Date columns: the widest date of the user's
    // locale whole, also in the bold of an invalid row.
    int DateColumnLeastWidth() const;
    // The width of every column but Customer after the last SetupColumns.
    int otherColumnsWidth = 0;
    void SortBy(int key);
    void SelectDataRow(int dataIndex);
    void OnColumnClick(wxListEvent& event);
    // When the list's width changes the Customer column takes the room the other
    // columns leave, so that a maximised window shows no blank room; they stay put.
    void OnSize(wxSizeEvent& event);

    // The highest invoice number below limit (0: no limit) among all rows.
    static uint32_t GetHighestInvoiceNumber(uint32_t limit);
    static bool InvoiceNumberExists(wxString number);

    // The sort key of a row's invoice number: trailing letters dropped, lower case,
    // right-aligned in 21 characters.
    static wxString NumberKey(const wxString& number);

    static std::vector<wxArrayString> rows;
    static std::vector<bool> rowValid;
    static int sortKey;

    int colWidths[numColumns];
    std::vector<int> indexMap;
    wxItemAttr* invalidAttr = nullptr;
    wxItemAttr* bandAttr = nullptr;
    wxItemAttr* bandInvalidAttr = nullptr;

protected:
    wxItemAttr* OnGetItemAttr(long item) const override;
    wxString OnGetItemText(long item, long column) const override;
    wxSize DoGetBestClientSize() const override;

private:
    void AfterAdd();
    // The least width of the Customer column: its heading whole.
    int CustomerLeastWidth() const;
    // The width column c needs to show every row's text whole.
    int RowsWidth(int c) const;
    int TextWidth(const wxString& text, int bold) const;
    // Notes the widths of row d's numbers and amounts as the row comes in.
    void NoteRowWidths(size_t d);

    // The widest text of each column of numbers and amounts, as reckoned from its
    // characters, in the list's font and in the bold of invalid rows; -1: none yet.
    struct Widest {
        int width = -1;
        size_t row = 0;
    };
    Widest widestTexts[numColumns][2];
    int charWidths[2][128] = {};  // 0: not measured yet

    // The client width the columns were last fitted to; 0 before the columns exist.
    int fittedWidth = 0;

    wxDECLARE_EVENT_TABLE();
};
