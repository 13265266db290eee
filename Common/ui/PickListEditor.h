// A grid cell editor that lets the user pick one entry of a fixed list and nothing
// else. Its field shows the cell's entry with a list of every entry below it as editing
// starts; typing filters the list (entries that contain the text, ignoring case). The
// list draws only the rows on the screen, so a long list opens as fast as a short one.
//
// The list is drawn inside the field's window, over its other controls, and never
// takes the focus. Closed, it waits out of sight rather than hidden: showing or hiding
// a child makes the whole window draw itself again.
//
// Keys while the list is shown: Up, Down, Page Up and Page Down move the highlight,
// Enter takes the highlighted entry, Esc closes the list and ends the edit unchanged.
// Without the list, Up or Down shows it again, and Enter, Tab and Esc are the grid's
// and its window's. A click takes the row; a click elsewhere in the window closes the
// list. Taking an entry ends the edit with that entry in the cell; an edit ended
// otherwise keeps the text only when it names an entry (exactly, else ignoring case:
// the cell gets the entry's own spelling), and leaves the cell unchanged when it does
// not.
#pragma once

#include "Common/ui/toolkit/InWindowPopup.h"

#include <wx/arrstr.h>
#include <wx/grid.h>
#include <wx/weakref.h>
#include <wx/textctrl.h>
#include <wx/vlbox.h>

#include <functional>
#include <memory>
#include <vector>

class PickListField;

// The rows of the field's list: the field's shown entries, drawn on demand.
class PickListRows : public wxVListBox {
public:
    // Rows in a frame of their own, out of sight in window until a field shows them.
    static PickListRows* MakeIn(wxWindow* window);

    void OnDrawItem(wxDC& dc, const wxRect& rect, size_t n) const override;
    wxCoord OnMeasureItem(size_t n) const override;
    // The keys stay with the field: taking the focus would end the edit.
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }
    // The toolkit's list look, asked for once: the toolkit builds a list widget of its
    // own for each question, and the font alone is asked for at every paint.
    wxVisualAttributes GetDefaultAttributes() const override;

    int rowHeight = 0;

private:
    friend class PickListField;  // which takes the rows for its own
    explicit PickListRows(wxWindow* frame);

    void OnMotion(wxMouseEvent& event);
    void OnLeftDown(wxMouseEvent& event);
    void OnLeftUp(wxMouseEvent& event);

    // The texts' colours, asked for once: the toolkit makes a widget of its own for
    // each question, which for every row drawn slowed the list's first showing.
    void TakeColours();

    PickListField* field_ = nullptr;
    bool pressed_ = false;  // a release takes a row only after a press in the list
    wxColour text_, highlightedText_;
    mutable wxVisualAttributes look_;
    mutable bool lookTaken_ = false;  // until the theme changes
};

// The editor's window: a text field with its pop-up list.
class PickListField : public wxTextCtrl {
public:
    // Shows its entries in list, or in rows of its own when there is none.
    PickListField(wxWindow* parent, wxWindowID id, std::shared_ptr<const wxArrayString> entries,
                  PickListRows* list = nullptr);
    ~PickListField() override;

    // Starts a pick: the field shows value, selected, and the list every entry with
    // value's highlighted.
    void Open(const wxString& value);
    // Shows the entries the text matches; hides the list when none does.
    void ShowList();
    void HideList();
    bool IsListShown() const;

    // Entries shown in the list, as indexes into the entries, in their order.
    const std::vector<size_t>& ShownEntries() const { return shown_; }
    const wxArrayString& Entries() const { return *entries_; }
    // The highlighted row of the list, or -1; moving it scrolls it into view.
    int HighlightedRow() const;
    void HighlightRow(int row);
    // The entry the text names, exactly or else ignoring case; -1 when none.
    int NamedEntry() const;
    // The row's entry becomes the text, the list closes and onTaken runs.
    void TakeRow(int row);

    PickListRows* GetList() const { return rows_; }
    // The frame around the rows, in the field's window.
    wxWindow* GetListFrame() const { return listFrame_; }

    std::function<void()> onTaken;     // an entry was taken: the edit ends
    std::function<void()> onCanceled;  // Esc closed the list: the edit ends unchanged

private:
    void OnText(wxCommandEvent& event);
    void OnCharHook(wxKeyEvent& event);
    void OnKillFocus(wxFocusEvent& event);
    void OnMoved(wxMoveEvent& event);
    void OnWindowSized(wxSizeEvent& event);

    void Filter();
    void SizeAndPlaceList();
    int WidestEntry();

    std::shared_ptr<const wxArrayString> entries_;
    std::vector<wxString> lowered_;  // made at the first filtering
    std::vector<size_t> shown_;
    wxString openedWith_;            // the text as the pick started: the whole list
    int widest_ = -1;                // pixels, measured at the first showing
    wxWindow* topLevel_;
    // A child of the window, not a window of its own (see InWindowPopup). The window
    // destroys it when it closes.
    wxWeakRef<InWindowPopup> listFrame_;
    PickListRows* rows_;
};

class PickListEditor : public wxGridCellEditor {
public:
    // With window, the list's rows are made in it at once, for the first field: a window
    // that gains a child draws itself whole, so the rows are best made before it shows.
    explicit PickListEditor(const wxArrayString& entries, wxWindow* window = nullptr);

    void Create(wxWindow* parent, wxWindowID id, wxEvtHandler* evtHandler) override;
    void Show(bool show, wxGridCellAttr* attr = nullptr) override;
    void BeginEdit(int row, int col, wxGrid* grid) override;
    bool EndEdit(int row, int col, const wxGrid* grid, const wxString& oldval, wxString* newval) override;
    void ApplyEdit(int row, int col, wxGrid* grid) override;
    void Reset() override;
    void StartingKey(wxKeyEvent& event) override;
    wxGridCellEditor* Clone() const override;
    wxString GetValue() const override;

    PickListField* Field() const { return static_cast<PickListField*>(m_control); }

protected:
    ~PickListEditor() override;  // DecRef deletes it, as every grid worker

private:
    PickListEditor(const PickListEditor& other);
    // Ends the edit once the event that asked for it is done: the grid hides the field.
    void EndLater();

    std::shared_ptr<const wxArrayString> entries_;
    wxWeakRef<PickListRows> list_;  // made in the window, until the field takes them
    wxString started_;  // the cell's value as the edit began
    wxString taken_;    // the value EndEdit accepted, for ApplyEdit
    wxGrid* grid_ = nullptr;
};
