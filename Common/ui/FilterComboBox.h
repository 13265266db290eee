// A text field with a pop-up list of those entries that contain the typed text,
// ignoring letter case. Arrow keys and the wheel move through the list, the pointer
// hovers over it, Enter or a click takes an entry: the text becomes the entry, the list
// closes and the parent receives a queued wxEVT_COMBOBOX command (identifier ID_CUSTOMER,
// integer value -1); it reads the entry with GetValue. A click elsewhere in the window
// closes the list.
//
// The owner fills the control: append to allItems, MeasureItems(), copy allItems,
// allWidths and allMaxWidth into shownItems, shownWidths and shownMaxWidth, then
// SizePopup(). The control keeps the owner's order. One control at a time.
#pragma once

#include "Common/ui/toolkit/InWindowPopup.h"

#include <wx/combobox.h>
#include <wx/textctrl.h>
#include <wx/vlbox.h>
#include <wx/weakref.h>

#include <vector>

// The window identifier of the invoice dialog's customer box: every FilterComboBox
// takes it, and its commands carry it.
extern const int ID_CUSTOMER;

class FilterComboBox;

// The pop-up list: draws the shown entries and hands clicks and wheel turns to owner.
class myListBox : public wxVListBox {
public:
    myListBox(wxWindow* parent, FilterComboBox* owner, wxArrayString* items);
    ~myListBox() override;

    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    // The keys stay with the text field.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    wxArrayString* items;
    int itemHeight;
    FilterComboBox* owner;

private:
    void OnMotion(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    wxDECLARE_EVENT_TABLE();
};

class FilterComboBox : public wxTextCtrl {
public:
    // Only parent, value and name are used: the identifier is always ID_CUSTOMER, and
    // position, size, choices, style and validator are the defaults.
    FilterComboBox(wxWindow* parent, wxWindowID id, const wxString& value = wxEmptyString,
                   const wxPoint& pos = wxDefaultPosition, const wxSize& size = wxDefaultSize,
                   int n = 0, const wxString choices[] = nullptr, long style = 0,
                   const wxValidator& validator = wxDefaultValidator,
                   const wxString& name = wxComboBoxNameStr);
    ~FilterComboBox() override;

    // Row to select in the list; -1 selects none.
    virtual void SetListSelection(int row);
    // Fills allWidths, allMaxWidth and widestIndex from allItems.
    void MeasureItems();
    // Sizes the list to the shown entries.
    void SizePopup();

    // The pop-up list of the control.
    myListBox* GetListBox() const;

    // The list's frame: a child of the control's window (see InWindowPopup), which
    // destroys it with the control or, closing, with its other children.
    wxWeakRef<InWindowPopup> popup;
    wxArrayString allItems;
    wxArrayString shownItems;
    wxString filterText;
    int selection;
    std::vector<int> allWidths;
    std::vector<int> shownWidths;
    int allMaxWidth;
    int shownMaxWidth;
    int widestIndex;

private:
    void OnText(wxCommandEvent& event);
    void OnSetFocus(wxFocusEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnListSelect(wxThreadEvent& event);
    void OnMouseWheel(wxMouseEvent& event);

    void MakePopup();
    void PlacePopup();
    void TakeRow(int row);

    wxDECLARE_EVENT_TABLE();
};

// The geometry and colour rules of the pop-up list, apart from any window.
// Full list height for count shown rows: whole rows up to 250 pixels, plus the border.
int PopupListHeight(int count, int rowHeight);
// List width: the control's width less 2, or the widest shown entry plus a scroll bar.
int PopupListWidth(int controlWidth, int shownMaxWidth, int scrollBarWidth);
// The list's background, a warm tint of the control's own background.
wxColour PopupListBackground(const wxColour& controlBackground);
// Entries from this index on are measured by estimate, not by their text extent.
constexpr int kExactlyMeasuredEntries = 1024;
