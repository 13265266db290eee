// The GUI tests' waits: for a window to be shown and laid out, or drawn, by the main
// loop's own events, with the main loop's work done between the checks.
#pragma once

#include "tests/support/WaitFor.h"

#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/utils.h>
#include <wx/window.h>

#include <dlfcn.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace guiwait {

// Nothing left for the main loop: no window-system event (expose, size, map) and no
// queued event. Asked of a loop even when none runs, as in a test outside a dialog.
inline bool Quiet() {
    if (wxTheApp->HasPendingEvents()) return false;
    if (wxEventLoopBase* active = wxEventLoopBase::GetActive()) return !active->Pending();
    wxGUIEventLoop probe;
    return !probe.Pending();
}

// The condition is checked right after the yield, before a repeating timer (a dialog
// driver's poll) is due again and would keep the loop from ever looking quiet.
inline void Step() {
    // Xvfb works in its own process: leave it the processor while nothing is due here.
    if (Quiet()) wxMilliSleep(2);
    wxTheApp->Yield(true);
}

// Waits for the display server to have handled every request made so far, so that the
// events they cause (a window's new size, its mapping) are queued here before Quiet()
// is asked: without it a loaded machine can look quiet while a size event is still on
// its way, and that late event then undoes a size set after it.
inline void SyncDisplay() {
#ifdef __WXGTK__
    // The toolkit is loaded with the GUI library; its headers are not needed for two calls.
    using GetDefault = void* (*)();
    using Sync = void (*)(void*);
    static const auto display = reinterpret_cast<GetDefault>(dlsym(RTLD_DEFAULT, "gdk_display_get_default"));
    static const auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "gdk_display_sync"));
    if (display && sync) {
        if (void* d = display()) sync(d);
    }
#endif
}

inline std::string Name(const wxWindow* window) {
    return (wxString(window->GetClassInfo()->GetClassName()) + " \"" + window->GetLabel() + "\"").utf8_string();
}

// Counts the paint events a window handles and passes them on to its own painter.
class PaintCounter : public wxEvtHandler {
public:
    explicit PaintCounter(wxWindow* window) : window_(window) {
        window_->Bind(wxEVT_PAINT, &PaintCounter::OnPaint, this);
    }
    ~PaintCounter() override { window_->Unbind(wxEVT_PAINT, &PaintCounter::OnPaint, this); }
    PaintCounter(const PaintCounter&) = delete;
    PaintCounter& operator=(const PaintCounter&) = delete;
    int paints = 0;

private:
    void OnPaint(wxPaintEvent& event) {
        ++paints;
        event.Skip();
    }
    wxWindow* window_;
};

}  // namespace guiwait

// Runs the main loop's pending work until done holds.
inline bool WaitForGui(const std::function<bool()>& done, const std::string& what) {
    return WaitFor(done, what, guiwait::Step);
}

// Until the window is on screen with its size and the main loop has handled what
// showing it caused (its size events, so its sizers have placed the children).
inline bool WaitUntilShown(wxWindow* window) {
    return WaitForGui(
        [window] {
            guiwait::SyncDisplay();
            const wxSize size = window->GetClientSize();
            return window->IsShownOnScreen() && size.x > 0 && size.y > 0 && guiwait::Quiet();
        },
        guiwait::Name(window) + " to be shown and laid out");
}

// Sizes a shown window as a user would drag it, and waits until the display server has
// settled on that size; a size undone by a late event of the display is set again.
inline bool WaitUntilSized(wxWindow* window, const wxSize& wanted) {
    window->SetSize(wanted);
    return WaitForGui(
        [window, wanted] {
            guiwait::SyncDisplay();
            if (!guiwait::Quiet()) return false;
            if (window->GetSize() == wanted) return true;
            window->SetSize(wanted);
            return false;
        },
        guiwait::Name(window) + wxString::Format(" to take the size %d x %d", wanted.x, wanted.y).utf8_string());
}

// Until the window, shown, has been painted anew (and each of painted, windows whose
// own painter matters, too) and the loop is quiet: what it shows is on the screen.
inline bool WaitUntilDrawn(wxWindow* window, const std::vector<wxWindow*>& painted = {}) {
    std::vector<std::unique_ptr<guiwait::PaintCounter>> counters;
    counters.push_back(std::make_unique<guiwait::PaintCounter>(window));
    for (wxWindow* w : painted) counters.push_back(std::make_unique<guiwait::PaintCounter>(w));
    window->Refresh();
    return WaitForGui(
        [&] {
            for (const auto& c : counters)
                if (c->paints == 0) return false;
            return window->IsShownOnScreen() && guiwait::Quiet();
        },
        guiwait::Name(window) + " to be drawn");
}
