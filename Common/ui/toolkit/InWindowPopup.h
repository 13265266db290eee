// A pop-up list's frame that is a plain child of its top-level window, not a window of
// its own.
//
// Workaround: a modal dialog under GTK grabs the pointer for its own windows
// (wxDialog::ShowModal makes the window modal, gtk_window_set_modal, which adds a GTK
// grab), so a pop-up window (wxPopupWindow) over it never sees the pointer: hovering, clicks and
// double-clicks go to the dialog, and a click outside it does not close it. A child of
// the dialog takes the pointer as any control does. What a pop-up did of itself is done
// here: it is raised over its siblings for the pointer, never takes the focus, is
// placed beside the window it belongs to (cut to the top-level window's client area,
// which it cannot leave), and a press of a mouse button anywhere else in that window,
// also on a label or on the window's bare background, closes it. Closed, it is parked
// out of sight (ParkedWindow). A click on it that closes it (a row taken) keeps the
// rest of its click sequence: until the double-click interval has passed or the pointer
// leaves the place the pop-up covered at that click's press, presses and releases there
// reach nothing, so a double-click takes a row once and never clicks the button or the
// text that lay beneath; a press anywhere else acts at once. GTK
// draws a window's children in the order they were made, whatever their stacking: make
// the pop-up after the controls it is to cover.
//
// It uses the toolkit's public interface only and works on any port and version, so it
// has no plain path: it is built whatever MB_TOOLKIT_WORKAROUNDS says.
//
// Made and tested for wxWidgets 3.2.2 (wxGTK) on GTK 3.24.38; no release is known to
// change the behaviour.
// Pinned by InvoiceDialogTest.TheProductListTakesThePointer,
// InvoiceDialogTest.TheCustomerListTakesThePointer and
// InvoiceDialogTest.AClickOutsideASuggestionListClosesIt,
// InvoiceDialogTest.ADoubleClickOnAListEntryReachesNothingBeneath and
// InvoiceDialogTest.ADoubleClickOnACustomerLeavesBillToAlone.
#pragma once

#include "Common/ui/toolkit/ParkedWindow.h"

#include <wx/weakref.h>

#include <functional>
#include <memory>

class InWindowPopup : public ParkedWindow {
public:
    // In window's top-level window (in window itself when it has none).
    explicit InWindowPopup(wxWindow* window);
    ~InWindowPopup() override;

    // A press on owner (the field whose list this is) leaves the pop-up open.
    void SetOwner(wxWindow* owner) { owner_ = owner; }

    // Shown, it is raised over its siblings (which orders the pointer's view, not the
    // drawing).
    bool Show(bool show = true) override;
    bool AcceptsFocus() const override { return false; }
    bool AcceptsFocusFromKeyboard() const override { return false; }

    // Places the pop-up, at its present size, below anchor (a rectangle on the screen),
    // else above it when there is more room there, cut to the window's client area.
    void PlaceBy(const wxRect& anchor);

    // Runs, while the pop-up is shown, when a mouse button goes down elsewhere in its
    // window, before the press goes on to where it went; it closes the pop-up.
    std::function<void()> onPressOutside;

private:
    class PressWatch;

    wxWeakRef<wxWindow> owner_;
    bool pressedOn_ = false;    // the last press was on the pop-up
    long sequenceStart_ = 0;    // the display server's time of that click's first press
    bool closedUnder_ = false;  // closed by that click, whose sequence may go on
    wxRect pressedPlace_;       // on the screen, at that click's first press
    wxRect formerPlace_;        // pressedPlace_ of the click that closed it
    std::unique_ptr<PressWatch> watch_;
};
