// Lets a close from the window manager (its title-bar close, Alt+F4) reach a top-level
// window that an application-modal window without a modal loop has disabled: a progress
// dialog made with wxPD_APP_MODAL, which disables every other window (wxWindowDisabler)
// and is no modal dialog.
//
// Workaround: wxGTK answers a window's "delete-event" (what the manager's
// WM_DELETE_WINDOW becomes) in its own handler (connected in
// wxTopLevelWindowGTK::Create), which calls wxWindow::Close() only for an enabled window
// while no modal dialog is open, and drops the close otherwise. This handler runs before
// that one, on the widget's generic "event" signal. For a window that is disabled while
// taking() holds and no modal window is shown (a modal dialog or a message box, which
// keep dropping the close), it calls Close() itself; in every other case the toolkit's
// handler does what it did. Elsewhere than wxGTK it does nothing.
//
// Without MB_TOOLKIT_WORKAROUNDS (a configure option, on by default, which stops the
// configure outside wxWidgets 3.2) the plain path: no handler is added, and such a close
// is dropped as the toolkit has it.
//
// Made and tested for wxWidgets 3.2.2 (wxGTK) on GTK 3.24.38, under openbox 3.6.1; no
// release is known to change the behaviour.
// Pinned by SyncTest.AWindowManagerCloseDuringASyncUnderWindowManager (run by the CTest
// entries test_quendry_ui_wm/*, under a window manager).
#pragma once

#include <functional>
#include <memory>

class wxTopLevelWindow;

class WindowManagerCloses {
public:
    // For window's life (the handler leaves with this object).
    WindowManagerCloses(wxTopLevelWindow& window, std::function<bool()> taking);
    ~WindowManagerCloses();
    WindowManagerCloses(const WindowManagerCloses&) = delete;
    WindowManagerCloses& operator=(const WindowManagerCloses&) = delete;

    // Whether a close from the manager now would be handed to Close() by this handler.
    bool Takes() const;

private:
    struct Hook;
    std::unique_ptr<Hook> hook_;
};
