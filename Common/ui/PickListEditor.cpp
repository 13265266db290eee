/*
 * Lets a grid cell take only entries of a fixed list, through a text field whose matching entries
 * show in a virtual list box below it. The editor makes the field, hands it rows made early in the
 * window if there are any, and reads the field's text back when the edit ends. Each text change
 * runs ShowList, which rebuilds shown_ (ascending indexes into the shared entries), sizes and
 * places the frame, then highlights a row. Keys are caught by the field's char hook, and a click
 * in the rows reaches TakeRow; both end the edit through onTaken or onCanceled, which the editor
 * defers with CallAfter. EndEdit accepts the text only when NamedEntry resolves it to an entry,
 * and keeps that entry in taken_ for ApplyEdit.
 */
#include "Common/ui/PickListEditor.h"

#include "Common/ui/FilterComboBox.h"

#include <wx/dc.h>
#include <wx/dcclient.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace {

// The longest entries by character count stand for the widest: measuring every entry
// of a long list would cost more than showing it.
constexpr size_t kMeasuredEntries = 32;
// Room beside the text in a row: its indent and a little air on the right.
constexpr int kRowIndent = 3;
constexpr int kRowAir = 6;

// The frame the rows stand in.
InWindowPopup* FrameOf(const PickListRows* rows) {
    // The cast holds because the rows' constructor is private, and MakeIn, the maker shown here,
    // always gives them an InWindowPopup as parent.
    return static_cast<InWindowPopup*>(rows->GetParent());
}

}  // namespace

// --- PickListRows ---

PickListRows* PickListRows::MakeIn(wxWindow* window) {
    // The frame is made first so that the rows are created as its child.
    return new PickListRows(new InWindowPopup(window));
}

PickListRows::PickListRows(wxWindow* parent) : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0) {
    // Here, not among the initialisers: the font comes from the look, whose members are
    // set up only now.
    rowHeight = GetCharHeight() + 2;
    Bind(wxEVT_MOTION, &PickListRows::OnMotion, this);
    Bind(wxEVT_LEFT_DOWN, &PickListRows::OnLeftDown, this);
    // A double click is handled as a press, so the second click selects like the first and is not
    // passed on to the list box either.
    Bind(wxEVT_LEFT_DCLICK, &PickListRows::OnLeftDown, this);
    Bind(wxEVT_LEFT_UP, &PickListRows::OnLeftUp, this);
    Bind(wxEVT_SYS_COLOUR_CHANGED, [this](wxSysColourChangedEvent& event) {
        // Clearing the flag makes GetDefaultAttributes ask the toolkit again, and the colours are
        // read anew for the new theme.
        lookTaken_ = false;
        TakeColours();
        event.Skip();
    });
    TakeColours();
}

wxVisualAttributes PickListRows::GetDefaultAttributes() const {
    if (!lookTaken_) {
        look_ = wxVListBox::GetDefaultAttributes();
        lookTaken_ = true;
    }
    return look_;
}

void PickListRows::TakeColours() {
    text_ = GetForegroundColour();
    highlightedText_ = wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT);
}

void PickListRows::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    // Rows made ahead by the editor have no field until one claims them, so until then they draw
    // nothing.
    if (!field_) return;
    const std::vector<size_t>& shown = field_->ShownEntries();
    // The item count is set only in SizeAndPlaceList, after Filter has rebuilt shown_, so a paint
    // in between could ask for a row past its end.
    if (n >= shown.size()) return;
    dc.SetTextForeground(IsSelected(n) ? highlightedText_ : text_);
    // The text is centred in the row: with a row 18 high and a character height of 16, it is drawn
    // 1 pixel below the row's top.
    dc.DrawText(field_->Entries()[shown[n]], rect.x + kRowIndent, rect.y + (rect.height - dc.GetCharHeight()) / 2);
}

wxCoord PickListRows::OnMeasureItem(size_t) const {
    return rowHeight;
}

void PickListRows::OnMotion(wxMouseEvent& event) {
    const int row = VirtualHitTest(event.GetY());
    if (row != wxNOT_FOUND && row != GetSelection()) SetSelection(row);
    event.Skip();
}

// Not passed on: the list box would take the focus from the field, which ends the edit.
void PickListRows::OnLeftDown(wxMouseEvent& event) {
    pressed_ = true;
    const int row = VirtualHitTest(event.GetY());
    if (row != wxNOT_FOUND) SetSelection(row);
}

void PickListRows::OnLeftUp(wxMouseEvent& event) {
    // A release whose press began elsewhere, for example in the field, takes no row.
    if (!pressed_) return;
    pressed_ = false;
    const int row = VirtualHitTest(event.GetY());
    if (row != wxNOT_FOUND && field_) field_->TakeRow(row);
}

// --- PickListField ---

PickListField::PickListField(wxWindow* parent, wxWindowID id, std::shared_ptr<const wxArrayString> entries,
                             PickListRows* list)
    : wxTextCtrl(parent, id, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                 wxTE_PROCESS_ENTER | wxTE_PROCESS_TAB | wxNO_BORDER),
      entries_(std::move(entries)),
      topLevel_(wxGetTopLevelParent(parent)) {
    // Rows are made in the top-level window so the list can reach past the grid; the parent is
    // used when there is no top-level window.
    rows_ = list ? list : PickListRows::MakeIn(topLevel_ ? topLevel_ : parent);
    rows_->field_ = this;
    listFrame_ = FrameOf(rows_);
    listFrame_->SetOwner(this);
    // A press anywhere else in the window closes the list without ending the edit.
    listFrame_->onPressOutside = [this] { HideList(); };
    rows_->SetBackgroundColour(PopupListBackground(GetBackgroundColour()));
    Bind(wxEVT_TEXT, &PickListField::OnText, this);
    Bind(wxEVT_CHAR_HOOK, &PickListField::OnCharHook, this);
    Bind(wxEVT_KILL_FOCUS, &PickListField::OnKillFocus, this);
    Bind(wxEVT_MOVE, &PickListField::OnMoved, this);
    // The field listens to its window's size, so the destructor must unbind it: the window can
    // outlive the field.
    if (topLevel_) topLevel_->Bind(wxEVT_SIZE, &PickListField::OnWindowSized, this);
}

PickListField::~PickListField() {
    if (topLevel_) topLevel_->Unbind(wxEVT_SIZE, &PickListField::OnWindowSized, this);
    // listFrame_ is a weak reference: if the window has already destroyed the frame, it reads as
    // null and nothing is destroyed twice.
    if (listFrame_) listFrame_->Destroy();
}

void PickListField::Open(const wxString& value) {
    // Filter treats text equal to openedWith_ as no filter, so the list opens with every entry
    // even though the field holds the cell's value.
    openedWith_ = value;
    ChangeValue(value);
    SelectAll();
    ShowList();
}

void PickListField::ShowList() {
    Filter();
    if (shown_.empty()) {
        HideList();
        return;
    }
    listFrame_->Show();
    SizeAndPlaceList();
    // The entry the text names, else the first match of typed text, else none.
    const int named = NamedEntry();
    int row = -1;
    if (named >= 0) {
        // shown_ is ascending, so a binary search finds the named entry's row: with shown_ {2, 5,
        // 9} and entry 5 named, the row is 1.
        const auto at = std::lower_bound(shown_.begin(), shown_.end(), static_cast<size_t>(named));
        if (at != shown_.end() && *at == static_cast<size_t>(named)) row = static_cast<int>(at - shown_.begin());
    }
    // Typed text that names no entry highlights the first match, so Enter takes it; the unchanged
    // opening text highlights nothing.
    if (row < 0 && !GetValue().empty() && GetValue() != openedWith_) row = 0;
    // The highlighted row at the top, so that what follows it shows.
    rows_->ScrollToRow(std::max(row, 0));
    HighlightRow(row);
}

void PickListField::HideList() {
    if (listFrame_) listFrame_->Hide();
}

bool PickListField::IsListShown() const {
    return listFrame_ && listFrame_->IsShown();
}

int PickListField::HighlightedRow() const {
    return rows_->GetSelection();
}

void PickListField::HighlightRow(int row) {
    const int count = static_cast<int>(shown_.size());
    if (row < 0 || row >= count) {
        rows_->SetSelection(wxNOT_FOUND);
        return;
    }
    // Scrolled by as little as brings the row into view, as a list moves under the keys.
    const int page = std::max(1, rows_->GetClientSize().y / rows_->rowHeight);
    const int first = static_cast<int>(rows_->GetVisibleRowsBegin());
    if (row < first)
        rows_->ScrollToRow(row);
    else if (row >= first + page)
        rows_->ScrollToRow(row - page + 1);
    rows_->SetSelection(row);
}

int PickListField::NamedEntry() const {
    const wxString text = GetValue();
    if (text.empty()) return -1;
    const int exact = entries_->Index(text, true);
    // Index returns the first match, so among entries differing only in case, the exact spelling
    // wins, then the earliest.
    return exact != wxNOT_FOUND ? exact : entries_->Index(text, false);
}

void PickListField::TakeRow(int row) {
    if (row < 0 || row >= static_cast<int>(shown_.size())) return;
    // ChangeValue sends no text event, so OnText does not open the list again.
    ChangeValue(Entries()[shown_[row]]);
    SetInsertionPointEnd();
    HideList();
    if (onTaken) onTaken();
}

void PickListField::Filter() {
    const wxString text = GetValue();
    shown_.clear();
    // An empty or unchanged text shows every entry, as indexes 0 to size minus 1.
    if (text.empty() || text == openedWith_) {
        shown_.resize(entries_->size());
        for (size_t i = 0; i < shown_.size(); ++i) shown_[i] = i;
        return;
    }
    // The lowered copies are built once; the entries are const through the shared pointer, so the
    // copies stay in step with them.
    if (lowered_.empty()) {
        lowered_.reserve(entries_->size());
        for (const wxString& entry : *entries_) lowered_.push_back(entry.Lower());
    }
    const wxString wanted = text.Lower();
    // Both sides are lowered, so "an" matches "Banana" and "ANT"; indexes are pushed in rising
    // order, which ShowList's binary search relies on.
    for (size_t i = 0; i < lowered_.size(); ++i)
        if (lowered_[i].find(wanted) != wxString::npos) shown_.push_back(i);
}

int PickListField::WidestEntry() {
    // The width is measured once and cached in widest_, which starts at -1.
    if (widest_ >= 0) return widest_;
    std::vector<size_t> longest(entries_->size());
    for (size_t i = 0; i < longest.size(); ++i) longest[i] = i;
    // At most kMeasuredEntries are measured: of 500 entries, partial_sort brings the 32 longest by
    // length to the front.
    const size_t measured = std::min(kMeasuredEntries, longest.size());
    const auto longer = [this](size_t a, size_t b) { return (*entries_)[a].length() > (*entries_)[b].length(); };
    std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(measured), longest.end(), longer);
    // One context for all: the window's own measure makes a new one for each text.
    wxClientDC dc(rows_);
    dc.SetFont(rows_->GetFont());
    widest_ = 0;
    for (size_t i = 0; i < measured; ++i)
        widest_ = std::max(widest_, dc.GetTextExtent((*entries_)[longest[i]]).x + kRowIndent + kRowAir);
    return widest_;
}

void PickListField::SizeAndPlaceList() {
    // The list box's item count follows shown_ here, and nowhere else in this file.
    rows_->SetItemCount(shown_.size());
    const wxSize size(PopupListWidth(GetSize().x, WidestEntry(), wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this)),
                      PopupListHeight(static_cast<int>(shown_.size()), rows_->rowHeight));
    listFrame_->SetClientSize(size);
    // From the cell area, whose place is known before the field's own.
    listFrame_->PlaceBy(wxRect(GetParent()->ClientToScreen(GetPosition()), GetSize()));
    rows_->SetSize(listFrame_->GetClientSize());
    rows_->Refresh();
}

void PickListField::OnText(wxCommandEvent& event) {
    event.Skip();
    // Only while the field is shown: SetValue in StartingKey sends this event too, while
    // ChangeValue in Open and Reset does not.
    if (IsShown()) ShowList();
}

void PickListField::OnCharHook(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    // With the list closed, only the arrow keys are kept, to reopen it; every other key goes on to
    // the field, the grid and the window.
    if (!IsListShown()) {
        if (key == WXK_DOWN || key == WXK_UP || key == WXK_NUMPAD_DOWN || key == WXK_NUMPAD_UP)
            ShowList();
        else
            event.Skip();
        return;
    }
    const int count = static_cast<int>(shown_.size());
    const int row = HighlightedRow();
    // Page is the number of whole rows visible, never less than 1.
    const int page = std::max(1, rows_->GetClientSize().y / rows_->rowHeight);
    switch (key) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (row >= 0) {
            TakeRow(row);
        } else {
            // Nothing to take: the key does what it does without the list.
            HideList();
            event.Skip();
        }
        break;
    case WXK_ESCAPE:
        HideList();
        // The editor's onCanceled puts the starting value back and ends the edit.
        if (onCanceled) onCanceled();
        break;
    case WXK_UP:
    case WXK_NUMPAD_UP:
        // With nothing highlighted (row -1), Up goes to row 0.
        HighlightRow(std::max(0, row - 1));
        break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        // Down from -1 goes to row 0 and stops at the last row.
        HighlightRow(std::min(count - 1, row + 1));
        break;
    case WXK_PAGEUP:
    case WXK_NUMPAD_PAGEUP:
        HighlightRow(std::max(0, row - page));
        break;
    case WXK_PAGEDOWN:
    case WXK_NUMPAD_PAGEDOWN:
        // Page Down counts from row 0 when nothing is highlighted: with a page of 5, it lands on
        // row 5.
        HighlightRow(std::min(count - 1, std::max(row, 0) + page));
        break;
    default:
        event.Skip();
    }
}

void PickListField::OnKillFocus(wxFocusEvent& event) {
    HideList();
    event.Skip();
}

// The grid scrolled under an open list.
void PickListField::OnMoved(wxMoveEvent& event) {
    if (IsListShown()) SizeAndPlaceList();
    event.Skip();
}

// The list is cut to the window: a new size gives it new room.
void PickListField::OnWindowSized(wxSizeEvent& event) {
    event.Skip();
    // The resize is handled after the window's layout is done, and the list is checked again
    // because it may have closed in the meantime.
    if (IsListShown()) CallAfter([this] {
        if (IsListShown()) SizeAndPlaceList();
    });
}

// --- PickListEditor ---

PickListEditor::PickListEditor(const wxArrayString& entries, wxWindow* window)
    : entries_(std::make_shared<const wxArrayString>(entries)),
      list_(window ? PickListRows::MakeIn(window) : nullptr) {}

// The copy shares the entries but not list_, so the clone's field makes its own rows.
PickListEditor::PickListEditor(const PickListEditor& other) : wxGridCellEditor(other), entries_(other.entries_) {}

PickListEditor::~PickListEditor() {
    // list_ is still set only when no field took the rows, so the editor destroys their frame
    // itself.
    if (list_) list_->GetParent()->Destroy();
}

void PickListEditor::Create(wxWindow* parent, wxWindowID id, wxEvtHandler* evtHandler) {
    auto* field = new PickListField(parent, id, entries_, list_.get());
    // The field now owns the rows; clearing the weak reference keeps this editor's destructor from
    // destroying their frame too.
    list_ = nullptr;  // the field's now
    field->onTaken = [this] { EndLater(); };
    field->onCanceled = [this] {
        Reset();
        EndLater();
    };
    m_control = field;
    // The base class's Create works on m_control, so it must come after m_control is set.
    wxGridCellEditor::Create(parent, id, evtHandler);
}

void PickListEditor::Show(bool show, wxGridCellAttr* attr) {
    wxGridCellEditor::Show(show, attr);
    // When the grid hides the editor, the list is hidden with it.
    if (!show && m_control) Field()->HideList();
}

void PickListEditor::BeginEdit(int row, int col, wxGrid* grid) {
    grid_ = grid;
    // started_ is what Reset restores on Esc.
    started_ = grid->GetTable()->GetValue(row, col);
    taken_.clear();
    Field()->SetFocus();
    Field()->Open(started_);
}

bool PickListEditor::EndEdit(int, int, const wxGrid*, const wxString& oldval, wxString* newval) {
    PickListField* field = Field();
    field->HideList();
    const int named = field->NamedEntry();
    // Text that names no entry leaves the cell unchanged.
    if (named < 0) return false;
    // The cell gets the entry's own spelling: typed "apple" with an entry "Apple" stores "Apple".
    const wxString& value = field->Entries()[named];
    if (value == oldval) return false;
    taken_ = value;
    if (newval) *newval = value;
    return true;
}

void PickListEditor::ApplyEdit(int row, int col, wxGrid* grid) {
    grid->GetTable()->SetValue(row, col, taken_);
}

void PickListEditor::Reset() {
    Field()->ChangeValue(started_);
    Field()->HideList();
}

// The key that started the edit replaces the cell's text, as typing into a selected
// field would.
void PickListEditor::StartingKey(wxKeyEvent& event) {
    const int key = event.GetKeyCode();
    if (key == WXK_BACK || key == WXK_DELETE || key == WXK_NUMPAD_DELETE) {
        // SetValue sends a text event, so the list opens filtered to the new text if the field is
        // shown.
        Field()->SetValue(wxEmptyString);
        return;
    }
    const wxChar typed = event.GetUnicodeKey();
    // Control characters and DEL do not become text; they are passed on.
    if (typed == WXK_NONE || typed < WXK_SPACE || typed == WXK_DELETE) {
        event.Skip();
        return;
    }
    Field()->SetValue(wxString(typed));
    Field()->SetInsertionPointEnd();
}

wxGridCellEditor* PickListEditor::Clone() const {
    return new PickListEditor(*this);
}

wxString PickListEditor::GetValue() const {
    return Field()->GetValue();
}

void PickListEditor::EndLater() {
    // Before any BeginEdit there is no grid to end the edit in.
    if (!grid_) return;
    wxGrid* grid = grid_;
    grid->CallAfter([grid] {
        // The edit may already have ended some other way by the time this runs.
        if (grid->IsCellEditControlEnabled()) grid->DisableCellEditControl();
    });
}
