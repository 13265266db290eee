#include "Quendry/ui/InvoiceListCtrl.h"

#include "Common/TextHelpers.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/InvoiceListSort.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/invoice/InvoiceRecord.h"
#include "Quendry/ui/MainApp.h"

#include <wx/utils.h>

#include <algorithm>
#include <string>

std::vector<wxArrayString> InvoiceListCtrl::rows;
std::vector<bool> InvoiceListCtrl::rowValid;
int InvoiceListCtrl::sortKey = 1;

namespace {

struct ColumnSpec {
    const char* heading;
    wxListColumnFormat align;
    int defaultWidth;  // -1: takes the rest of the width
};

const ColumnSpec kColumns[InvoiceListCtrl::numColumns] = {
    {"Src", wxLIST_FORMAT_CENTRE, 30},          {"Date", wxLIST_FORMAT_CENTRE, 72},
    {"No.", wxLIST_FORMAT_CENTRE, 50},          {"Customer", wxLIST_FORMAT_LEFT, -1},
    {"Due Date", wxLIST_FORMAT_CENTRE, 72},     {"Balance", wxLIST_FORMAT_RIGHT, 65},
    {"Total (ex.GST)", wxLIST_FORMAT_RIGHT, 85}, {"GST", wxLIST_FORMAT_RIGHT, 65},
    {"Total", wxLIST_FORMAT_RIGHT, 85},
};
const int kCustomerColumn = 3;
const int kDateColumns[] = {1, 4};
// The columns of numbers and amounts, whose texts the rows bring; the dates have a least
// width of their own and Src its three labels.
const int kFigureColumns[] = {2, 5, 6, 7, 8};
// What the list draws beside a cell's text, and what autosizing adds to it.
constexpr int kTextMargins = 10;
constexpr int kAutosizeSpare = 5;

unsigned char BandComponent(unsigned char c) { return c < 16 ? c + 15 : c - 15; }

const wxString& RowString(int dataIndex, size_t column) {
    static const wxString empty;
    const wxArrayString& row = InvoiceListCtrl::rows[dataIndex];
    return column < row.size() ? row[column] : empty;
}

}  // namespace

wxBEGIN_EVENT_TABLE(InvoiceListCtrl, wxListCtrl)
    EVT_LIST_COL_CLICK(wxID_ANY, InvoiceListCtrl::OnColumnClick)
    EVT_SIZE(InvoiceListCtrl::OnSize)
wxEND_EVENT_TABLE()

InvoiceListCtrl::InvoiceListCtrl(wxWindow* parent)
    : wxListCtrl(parent, ID_INVOICE_LIST, wxDefaultPosition, wxDefaultSize,
                 wxLC_REPORT | wxLC_VIRTUAL | wxLC_SINGLE_SEL, wxDefaultValidator, "listCtrl") {
    indexMap.clear();
    std::fill(std::begin(colWidths), std::end(colWidths), 0);
    sortKey = 1;

    const wxColour text = GetForegroundColour();
    const wxColour back = GetBackgroundColour();
    const wxColour band(BandComponent(back.Red()), BandComponent(back.Green()), back.Blue(), wxALPHA_OPAQUE);
    const wxColour red(255, 0, 0);
    const wxFont font = GetFont();
    wxFont bold = font;
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    bandAttr = new wxItemAttr(text, band, font);
    invalidAttr = new wxItemAttr(red, back, bold);
    bandInvalidAttr = new wxItemAttr(red, band, bold);
}

InvoiceListCtrl::~InvoiceListCtrl() {
    rows.clear();
    rowValid.clear();
    indexMap.clear();
    delete invalidAttr;
    delete bandAttr;
    delete bandInvalidAttr;
}

wxString InvoiceListCtrl::OnGetItemText(long item, long column) const {
    if (item < 0 || item >= static_cast<long>(indexMap.size()) || column < 0) return wxString();
    const int d = indexMap[item];
    if (d < 0 || d >= static_cast<int>(rows.size())) return wxString();
    return RowString(d, column);
}

wxItemAttr* InvoiceListCtrl::OnGetItemAttr(long item) const {
    if (item < 0 || item >= static_cast<long>(indexMap.size())) return nullptr;
    const int d = indexMap[item];
    const bool valid = d >= 0 && d < static_cast<int>(rowValid.size()) ? rowValid[d] : true;
    const bool even = item % 2 == 0;
    if (valid) return even ? bandAttr : nullptr;
    return even ? bandInvalidAttr : invalidAttr;
}

void InvoiceListCtrl::ClearRows() {
    rows.clear();
    rowValid.clear();
    indexMap.clear();
    for (auto& column : widestTexts) std::fill(std::begin(column), std::end(column), Widest());
    SetItemCount(0);
}

void InvoiceListCtrl::ReserveRows(size_t count) {
    rows.reserve(count);
    rowValid.reserve(count);
}

void InvoiceListCtrl::AddInvoices(InvoiceFile& file, wxString label) {
    ListDateLocale dates;  // looked up once, not for every row
    ReserveRows(rows.size() + file.invoices.size());
    // Each row is made in its place: wxArrayString has no move, so a push would copy it.
    for (const InvoiceRecord& invoice : file.invoices) {
        rows.emplace_back();
        invoice.MakeListRow(rows.back(), label);
        if (rows.back().empty()) {
            rows.pop_back();
            continue;
        }
        rowValid.push_back(invoice.valid);
        NoteRowWidths(rows.size() - 1);
    }
    AfterAdd();
}

void InvoiceListCtrl::AddQBInvoices(QBInvoiceList& list, wxString label) {
    ListDateLocale dates;
    ReserveRows(rows.size() + list.Count());
    for (size_t k = 0; k < list.Count(); ++k) {
        rows.emplace_back();
        QBInvoiceList::MakeListRow(list.Fields(k), rows.back(), label);
        rowValid.push_back(true);  // the list keeps only usable invoices
        NoteRowWidths(rows.size() - 1);
    }
    AfterAdd();
}

void InvoiceListCtrl::AfterAdd() {
    SetItemCount(static_cast<long>(rows.size()));
    indexMap.resize(rows.size());
    for (size_t i = 0; i < indexMap.size(); ++i) indexMap[i] = static_cast<int>(i);
}

void InvoiceListCtrl::SetupColumns() {
    // Clearing a virtual list also drops its item count on GTK; put it back, or the
    // list would show nothing until the next refill.
    const long count = static_cast<long>(indexMap.size());
    ClearAll();
    for (int c = 0; c < numColumns; ++c) InsertColumn(c, kColumns[c].heading, kColumns[c].align);
    SetItemCount(count);

    // The other columns first, so that the Customer column takes what they really
    // leave: summing their defaults instead would push the last columns out of sight
    // whenever autosizing made them wider.
    // The dates take the user's locale, which a width stored under another one, or
    // autosized over rows that are not shown yet, may not fit.
    const int dateWidth = DateColumnLeastWidth();
    int others = 0;
    // How much wider than stored the dates made their columns.
    int widened = 0;
    for (int c = 0; c < numColumns; ++c) {
        if (c == kCustomerColumn) continue;
        const bool isDate = std::find(std::begin(kDateColumns), std::end(kDateColumns), c) != std::end(kDateColumns);
        const int least = isDate ? dateWidth : 1;
        if (colWidths[c] >= 1) {
            SetColumnWidth(c, std::max(colWidths[c], least));
            widened += GetColumnWidth(c) - colWidths[c];
        } else {
            SetColumnWidth(c, wxLIST_AUTOSIZE_USEHEADER);
            SetColumnWidth(c, std::max({GetColumnWidth(c) + kAutosizeSpare, kColumns[c].defaultWidth, least}));
        }
        others += GetColumnWidth(c);
    }
    otherColumnsWidth = others;
    const int rest = GetClientSize().GetWidth() - others - 10;
    if (colWidths[kCustomerColumn] >= 1) {
        // The stored widths filled the list as it was; the room the dates took beyond
        // them comes out of Customer, or the last columns would run past the list's
        // edge. A Customer column the user made wider than the list stays as wide as
        // it was otherwise.
        int customer = colWidths[kCustomerColumn];
        if (widened > 0 && customer > rest) customer = std::max({customer - widened, rest, CustomerLeastWidth()});
        SetColumnWidth(kCustomerColumn, customer);
    } else if (rest >= 1) {
        SetColumnWidth(kCustomerColumn, rest);
    } else {
        // No room left: a width below 1 would be read as an autosize code, so the
        // column fits its heading instead.
        SetColumnWidth(kCustomerColumn, wxLIST_AUTOSIZE_USEHEADER);
    }
    fittedWidth = GetClientSize().GetWidth();
    // The autosizing above measures only the lines in view, and a stored width may be
    // narrower than the figures now listed.
    FitColumnsToRows();
}

int InvoiceListCtrl::TextWidth(const wxString& text, int bold) const {
    int width = 0, height = 0;
    const wxFont font = bold ? invalidAttr->GetFont() : GetFont();
    GetTextExtent(text, &width, &height, nullptr, nullptr, &font);
    return width;
}

void InvoiceListCtrl::NoteRowWidths(size_t d) {
    // A text's width is reckoned from its characters' widths, each measured once, while
    // the row is at hand: measuring every row whole, or reading them all again, would
    // take a large company's list a good part of a second.
    const int bold = d < rowValid.size() && !rowValid[d] ? 1 : 0;
    for (int c : kFigureColumns) {
        const wxString& text = RowString(static_cast<int>(d), c);
        const wchar_t* ch = text.wc_str();
        int sum = 0;
        for (size_t k = 0, n = text.length(); k < n; ++k) {
            const auto code = static_cast<wxUint32>(ch[k]);
            if (code >= 128) {
                sum = TextWidth(text, bold);
                break;
            }
            int& width = charWidths[bold][code];
            if (width == 0) width = std::max(1, TextWidth(wxString(ch[k]), bold));
            sum += width;
        }
        Widest& widest = widestTexts[c][bold];
        if (sum > widest.width) widest = {sum, d};
    }
}

int InvoiceListCtrl::RowsWidth(int c) const {
    // The widest text as reckoned, measured whole as well. Invalid rows are bold.
    int widest = 0;
    for (int bold = 0; bold < 2; ++bold) {
        const Widest& w = widestTexts[c][bold];
        if (w.width < 0 || w.row >= rows.size()) continue;
        widest = std::max({widest, w.width, TextWidth(RowString(static_cast<int>(w.row), c), bold)});
    }
    return widest > 0 ? widest + kTextMargins : 0;
}

void InvoiceListCtrl::FitColumnsToRows() {
    if (GetColumnCount() != numColumns) return;
    const int width = GetClientSize().GetWidth();
    int others = 0;
    for (int c = 0; c < numColumns; ++c) {
        if (c != kCustomerColumn) others += GetColumnWidth(c);
    }
    const int customer = GetColumnWidth(kCustomerColumn);
    // Within the list: the other columns take no more than Customer can give.
    int room = width - others - 10 - CustomerLeastWidth();
    int widened = 0;
    for (int c : kFigureColumns) {
        if (room <= 0) break;
        const int needed = RowsWidth(c);
        if (needed <= GetColumnWidth(c)) continue;
        // As wide as autosizing would make it.
        const int more = std::min(needed + kAutosizeSpare - GetColumnWidth(c), room);
        SetColumnWidth(c, GetColumnWidth(c) + more);
        room -= more;
        widened += more;
    }
    if (widened == 0) return;
    others += widened;
    otherColumnsWidth = others;
    // Customer takes what is left, as at the set-up; one wider than the list (a stored
    // width) gives only what the others took.
    const int rest = width - others - 10;
    if (customer > rest) SetColumnWidth(kCustomerColumn, std::max({customer - widened, rest, CustomerLeastWidth()}));
}

int InvoiceListCtrl::DateColumnLeastWidth() const {
    // Day 28 of every month: the widest digits and, where the form names the month,
    // the longest name.
    ListDateLocale dates;
    const wxFont bold = invalidAttr->GetFont();
    int widest = 0;
    for (int month = wxDateTime::Jan; month <= wxDateTime::Dec; ++month) {
        const wxString text = ListDateLocale::ShortDate(wxDateTime(28, static_cast<wxDateTime::Month>(month), 2026));
        int width = 0, height = 0;
        GetTextExtent(text, &width, &height, nullptr, nullptr, &bold);
        widest = std::max(widest, width);
    }
    return widest + kTextMargins + kAutosizeSpare;
}

int InvoiceListCtrl::CustomerLeastWidth() const {
    // Never so narrow that the heading is cut, nor below 1, which would read as an
    // autosize code.
    return GetTextExtent(kColumns[kCustomerColumn].heading).GetWidth() + 10;
}

void InvoiceListCtrl::OnSize(wxSizeEvent& event) {
    const int width = GetClientSize().GetWidth();
    if (fittedWidth > 0 && width > 0 && width != fittedWidth && GetColumnCount() == numColumns) {
        // The room is measured anew each time rather than moved by the change: a window
        // manager passes the window through passing sizes on its way to the final one.
        int others = 0;
        for (int c = 0; c < numColumns; ++c) {
            if (c != kCustomerColumn) others += GetColumnWidth(c);
        }
        SetColumnWidth(kCustomerColumn, std::max(width - others - 10, CustomerLeastWidth()));
        fittedWidth = width;
    }
    event.Skip();
}

wxSize InvoiceListCtrl::DoGetBestClientSize() const {
    // The list control's own answer is the sum of its column widths, which would make
    // the window grow with its columns; they scroll inside the list instead.
    return wxSize(50 * GetCharWidth(), 10 * GetCharHeight());
}

wxString InvoiceListCtrl::NumberKey(const wxString& number) { return InvoiceListNumberKey(number); }

void InvoiceListCtrl::SortBy(int key) {
    if (key == 0) return;
    const long selected = GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
    const int d = selected >= 0 && selected < static_cast<long>(indexMap.size()) ? indexMap[selected] : -1;

    Freeze();
    sortKey = key;
    SortInvoiceRows(rows, key, indexMap);
    Thaw();
    // Virtual lines are drawn from the map: repaint them in the new order.
    if (!indexMap.empty()) RefreshItems(0, static_cast<long>(indexMap.size()) - 1);

    if (d >= 0) SelectDataRow(d);
}

void InvoiceListCtrl::SelectDataRow(int dataIndex) {
    if (dataIndex < 0 || dataIndex >= static_cast<int>(indexMap.size())) return;
    const auto it = std::find(indexMap.begin(), indexMap.end(), dataIndex);
    if (it == indexMap.end()) return;
    const long line = static_cast<long>(it - indexMap.begin());
    SetItemState(line, wxLIST_STATE_SELECTED, wxLIST_STATE_SELECTED);
    EnsureVisible(line);
}

void InvoiceListCtrl::OnColumnClick(wxListEvent& event) {
    const int c = event.GetColumn() + 1;
    const int key = c == sortKey ? -c : c;
    wxBeginBusyCursor(&AppBusyCursor());
    SortBy(key);
    wxEndBusyCursor();
    event.Skip();
}

uint32_t InvoiceListCtrl::GetHighestInvoiceNumber(uint32_t limit) {
    uint32_t result = 0;
    for (size_t d = 0; d < rows.size(); ++d) {
        const wxString digits = FilterDigits(RowString(static_cast<int>(d), 2), false, false);
        if (digits.empty()) continue;
        uint64_t value = 0;
        bool fits = true;
        for (wxUniChar ch : digits) {
            value = value * 10 + static_cast<uint64_t>(ch.GetValue() - '0');
            if (value > UINT32_MAX) {
                fits = false;
                break;
            }
        }
        if (!fits) continue;
        const uint32_t number = static_cast<uint32_t>(value);
        if (limit == 0 || number < limit) result = std::max(result, number);
    }
    return result;
}

bool InvoiceListCtrl::InvoiceNumberExists(wxString number) {
    for (size_t d = 0; d < rows.size(); ++d) {
        if (RowString(static_cast<int>(d), 2).CmpNoCase(number) == 0) return true;
    }
    return false;
}
