// A child window that is hidden by putting it out of sight instead of unmapping it.
//
// Workaround: under GTK, showing or hiding a child (wxWindow::Show, which calls
// gtk_widget_show or gtk_widget_hide and so queues a resize of every parent) makes its
// whole top-level window lay itself out and draw itself again, which made a list's first
// opening in a large dialog slow. A ParkedWindow stays mapped; hidden, it waits beyond
// the window's top left corner and reports itself hidden (IsShown and so
// IsShownOnScreen), so the library and its callers treat it as any hidden window. It
// never unmaps, so showing it changes nothing but its place: its owner places it after
// Show().
//
// Without MB_TOOLKIT_WORKAROUNDS (a configure option, on by default, which stops the
// configure outside wxWidgets 3.2) the plain path: the window is shown and hidden by the
// toolkit's own Show.
//
// Made and tested for wxWidgets 3.2.2 (wxGTK) on GTK 3.24.38; no release is known to
// change the behaviour.
// Pinned by its speed: bench/ProductListBench's first opening of the product list, built
// with the option on and off, under a window manager (docs/toolkit-workarounds.md).
// PickListEditorTest.AClosedListCoversNothing and
// FilterComboBox.FiltersByCaseInsensitiveSubstring check that a closed list is gone on
// either path.
#pragma once

#include <wx/window.h>

class ParkedWindow : public wxWindow {
public:
    ParkedWindow(wxWindow* parent, long style);

    bool Show(bool show = true) override;
    bool IsShown() const override;

private:
    void Park();

    bool open_ = false;
};
