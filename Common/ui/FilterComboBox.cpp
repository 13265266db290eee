#include "Common/ui/FilterComboBox.h"

#include <wx/dcclient.h>
#include <wx/settings.h>

#include <algorithm>

const int ID_CUSTOMER = wxNewId();

namespace {

const wxWindowID ID_LIST_SELECT = wxNewId();

// The one list of the process and the identifier its commands carry.
myListBox* theListBox = nullptr;
int filterComboId = -1;

}  // namespace

int PopupListHeight(int count, int rowHeight) {
    int height = rowHeight;
    if (count > 0) {
        height = count * rowHeight + 3;
        if (height > 250 && rowHeight > 0) height = 250 - 250 % rowHeight;
    }
    return height + 2;
}

int PopupListWidth(int controlWidth, int shownMaxWidth, int scrollBarWidth) {
    return std::max(controlWidth - 2, shownMaxWidth + scrollBarWidth);
}

wxColour PopupListBackground(const wxColour& controlBackground) {
    auto shift = [](int value, int low, int high) { return value <= 128 ? value + low : value - high; };
    return wxColour(shift(controlBackground.Red(), 57, 4), shift(controlBackground.Green(), 39, 22),
                    shift(controlBackground.Blue(), 4, 57), 255);
}

// --- myListBox ---

wxBEGIN_EVENT_TABLE(myListBox, wxVListBox)
    EVT_MOTION(myListBox::OnMotion)
    EVT_LEFT_DOWN(myListBox::OnLeftDown)
    EVT_LEFT_DCLICK(myListBox::OnLeftDown)
    EVT_LEFT_UP(myListBox::OnLeftUp)
    EVT_MOUSEWHEEL(myListBox::OnMouseWheel)
wxEND_EVENT_TABLE()

myListBox::myListBox(wxWindow* parent, FilterComboBox* owner, wxArrayString* items)
    : wxVListBox(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0, "wxVListBox"),
      items(items),
      itemHeight(0),
      owner(owner) {
    SetItemCount(items->size());
    itemHeight = GetCharHeight();
}

myListBox::~myListBox() = default;

void myListBox::OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const {
    if (n >= items->size()) return;
    dc.SetTextForeground(IsSelected(n) ? wxSystemSettings::GetColour(wxSYS_COLOUR_HIGHLIGHTTEXT)
                                       : GetForegroundColour());
    dc.DrawText((*items)[n], rect.x + 3, rect.y + (rect.height - dc.GetCharHeight()) / 2);
}

wxCoord myListBox::OnMeasureItem(size_t) const {
    return itemHeight;
}

void myListBox::OnMotion(wxMouseEvent& event) {
    event.Skip();
    int y = event.GetY();
    if (y < 0) return;
    const int clientHeight = GetClientSize().y;
    int top = 0;
    for (size_t row = GetVisibleRowsBegin(); row < GetItemCount(); ++row) {
        const int height = OnMeasureItem(row);
        if (y < height) {
            // A row cut off at the bottom edge is not taken.
            if (top + height <= clientHeight) SetSelection(static_cast<int>(row));
            return;
        }
        y -= height;
        top += height;
    }
}

// The row under the pointer, also without a motion before; not passed on: the list box
// would take the focus from the text field, which closes the list.
void myListBox::OnLeftDown(wxMouseEvent& event) {
    const int row = VirtualHitTest(event.GetY());
    if (row != wxNOT_FOUND) SetSelection(row);
}

void myListBox::OnLeftUp(wxMouseEvent&) {
    owner->GetEventHandler()->QueueEvent(new wxThreadEvent(wxEVT_THREAD, ID_LIST_SELECT));
}

void myListBox::OnMouseWheel(wxMouseEvent& event) {
    if (event.GetWheelAxis() == wxMOUSE_WHEEL_HORIZONTAL) return;
    auto* key = new wxKeyEvent(wxEVT_CHAR_HOOK);
    key->m_keyCode = event.GetWheelRotation() > 0 ? WXK_UP : WXK_DOWN;
    key->SetEventObject(owner);
    owner->GetEventHandler()->QueueEvent(key);
}

// --- FilterComboBox ---

wxBEGIN_EVENT_TABLE(FilterComboBox, wxTextCtrl)
    EVT_TEXT(wxID_ANY, FilterComboBox::OnText)
    EVT_SET_FOCUS(FilterComboBox::OnSetFocus)
    EVT_KILL_FOCUS(FilterComboBox::OnKillFocus)
    EVT_CHAR_HOOK(FilterComboBox::OnCharHook)
    EVT_THREAD(ID_LIST_SELECT, FilterComboBox::OnListSelect)
    EVT_MOUSEWHEEL(FilterComboBox::OnMouseWheel)
wxEND_EVENT_TABLE()

FilterComboBox::FilterComboBox(wxWindow* parent, wxWindowID, const wxString& value, const wxPoint&,
                               const wxSize&, int, const wxString[], long, const wxValidator&,
                               const wxString& name)
    : wxTextCtrl(parent, ID_CUSTOMER, value, wxDefaultPosition, wxDefaultSize, 0,
                 wxDefaultValidator, name),
      selection(0),
      allMaxWidth(0),
      shownMaxWidth(0),
      widestIndex(0) {
    filterComboId = GetId();
}

// At the first filling or text change, not with the control: GTK draws a window's
// children in the order they were made, so the list, made after the controls that the
// owner makes after the box, draws over them.
void FilterComboBox::MakePopup() {
    if (popup) return;
    popup = new InWindowPopup(this);
    popup->SetOwner(this);
    popup->onPressOutside = [this] { popup->Hide(); };
    theListBox = new myListBox(popup, this, &shownItems);
    theListBox->SetBackgroundColour(PopupListBackground(GetBackgroundColour()));
    popup->SetClientSize(theListBox->GetSize());
}

FilterComboBox::~FilterComboBox() {
    if (!popup) return;
    // Only our own list: forgetting another control's would leave it unreachable.
    if (theListBox && theListBox->GetParent() == popup) theListBox = nullptr;
    popup->Destroy();  // with the list in it
}

myListBox* FilterComboBox::GetListBox() const {
    return theListBox;
}

void FilterComboBox::SetListSelection(int row) {
    selection = row;
    if (!theListBox) return;
    if (row >= 0 && static_cast<size_t>(row) >= theListBox->GetItemCount()) return;
    theListBox->SetSelection(row);
}

void FilterComboBox::MeasureItems() {
    allWidths.clear();
    allMaxWidth = 0;
    if (allItems.empty()) return;
    wxClientDC dc(this);
    dc.SetFont(GetFont());
    const int estimate = dc.GetCharWidth() + 1;
    for (size_t i = 0; i < allItems.size(); ++i) {
        const int width = i < static_cast<size_t>(kExactlyMeasuredEntries)
                              ? dc.GetTextExtent(allItems[i]).x + 4
                              : estimate * static_cast<int>(allItems[i].length());
        allWidths.push_back(width);
        if (width >= allMaxWidth) {
            allMaxWidth = width;
            widestIndex = static_cast<int>(i);
        }
    }
}

void FilterComboBox::SizePopup() {
    MakePopup();
    if (!theListBox) return;
    const int count = static_cast<int>(shownItems.size());
    theListBox->SetItemCount(count);
    const int width = PopupListWidth(GetSize().x, shownMaxWidth,
                                     wxSystemSettings::GetMetric(wxSYS_VSCROLL_X, this));
    theListBox->SetSize(width, PopupListHeight(count, theListBox->itemHeight));
    popup->SetClientSize(theListBox->GetSize());
    if (popup->IsShown()) {
        PlacePopup();
        // The window's edge may cut the list.
        theListBox->SetSize(popup->GetClientSize());
    }
    popup->Refresh();
}

// Below the box, its corner 2 pixels left of and above the box's bottom left corner,
// else above the box when there is more room there.
void FilterComboBox::PlacePopup() {
    const wxPoint origin = ClientToScreen(wxPoint(0, 0));
    const wxSize size = GetSize();
    popup->PlaceBy(wxRect(origin.x - 2, origin.y, size.x, size.y - 2));
}

void FilterComboBox::OnText(wxCommandEvent& event) {
    event.Skip();
    MakePopup();
    if (!theListBox) return;
    const wxString text = GetValue();
    if (text.empty()) {
        filterText.clear();
        shownItems = allItems;
        shownWidths = allWidths;
        shownMaxWidth = allMaxWidth;
    } else {
        if (text.CmpNoCase(filterText) != 0) {
            shownItems.clear();
            shownWidths.clear();
            shownMaxWidth = 0;
            const wxString lowered = text.Lower();
            for (size_t i = 0; i < allItems.size(); ++i) {
                if (allItems[i].Lower().Find(lowered) == wxNOT_FOUND) continue;
                shownItems.push_back(allItems[i]);
                const int width = i < allWidths.size() ? allWidths[i] : 0;
                shownWidths.push_back(width);
                shownMaxWidth = std::max(shownMaxWidth, width);
            }
        }
        filterText = text;
    }
    SetListSelection(-1);
    // A list with nothing to offer would only cover what lies below the box.
    popup->Show(!shownItems.empty());
    SizePopup();
}

void FilterComboBox::OnSetFocus(wxFocusEvent& event) {
    SetListSelection(-1);
    event.Skip();
}

void FilterComboBox::OnKillFocus(wxFocusEvent& event) {
    SetListSelection(-1);
    if (popup) popup->Hide();
    event.Skip();
}

void FilterComboBox::OnCharHook(wxKeyEvent& event) {
    if (!IsShownOnScreen() || !theListBox) {
        event.Skip();
        return;
    }
    const int count = static_cast<int>(shownItems.size());
    const int row = theListBox->GetSelection();
    switch (event.GetKeyCode()) {
    case WXK_RETURN:
    case WXK_NUMPAD_ENTER:
        if (row >= 0 && row < count) TakeRow(row);
        break;
    case WXK_ESCAPE:
        popup->Hide();
        break;
    case WXK_UP:
    case WXK_NUMPAD_UP:
        if (row > 0 && row < count) SetListSelection(row - 1);
        break;
    case WXK_DOWN:
    case WXK_NUMPAD_DOWN:
        if (row < count - 1) SetListSelection(row + 1);
        break;
    default:
        event.Skip();
    }
}

void FilterComboBox::TakeRow(int row) {
    // A copy: the text change below refills shownItems.
    const wxString entry = shownItems[row];
    SetValue(entry);
    // The text change shows the list again, now of the one name taken: it would only
    // cover what lies below the box until the focus leaves.
    if (popup) popup->Hide();
    SetInsertionPointEnd();
    auto* command = new wxCommandEvent(wxEVT_COMBOBOX, filterComboId);
    command->SetInt(-1);
    GetParent()->GetEventHandler()->QueueEvent(command);
}

void FilterComboBox::OnListSelect(wxThreadEvent&) {
    if (!theListBox) return;
    const int row = theListBox->GetSelection();
    if (row >= 0 && row < static_cast<int>(shownItems.size())) TakeRow(row);
}

void FilterComboBox::OnMouseWheel(wxMouseEvent& event) {
    if (theListBox) theListBox->GetEventHandler()->QueueEvent(event.Clone());
}
