// Tests of what only shows under a window manager (the size a window is mapped at, what
// the manager does to it afterwards). They run in the CTest entries that start one
// (tests/support/WindowManager.sh, which sets MB_WINDOW_MANAGER); elsewhere they skip.
#pragma once

#include "tests/support/GuiWait.h"

#include <gtest/gtest.h>
#include <wx/gdicmn.h>
#include <wx/window.h>

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace windowmanager {

// The toolkit is loaded with the GUI library; its headers are not needed for a few calls.
template <class F>
F Gdk(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// A manager has taken the screen: it names itself through the root window's
// _NET_SUPPORTING_WM_CHECK window.
inline bool Running() {
    static const auto screen = Gdk<void* (*)()>("gdk_screen_get_default");
    static const auto name = Gdk<const char* (*)(void*)>("gdk_x11_screen_get_window_manager_name");
    if (!screen || !name) return false;
    void* s = screen();
    const char* wm = s ? name(s) : nullptr;
    return wm && std::strcmp(wm, "unknown") != 0;
}

// The display server has mapped the window: the manager has framed and placed it (it
// does so before it maps the window), and the toolkit has handled that.
inline bool Mapped(wxWindow* window) {
    static const auto gdkWindow = Gdk<void* (*)(void*)>("gtk_widget_get_window");
    static const auto state = Gdk<int (*)(void*)>("gdk_window_get_state");
    if (!gdkWindow || !state || !window->GetHandle()) return false;
    void* w = gdkWindow(window->GetHandle());
    const int withdrawn = 1 << 0;  // GDK_WINDOW_STATE_WITHDRAWN
    return w && (state(w) & withdrawn) == 0;
}

// The window on the screen as the display server has it: the rectangle of the frame the
// manager draws around it, and the size of the window inside that frame.
inline wxRect FrameOnScreen(wxWindow* window) {
    struct Rectangle {
        int x, y, width, height;
    };
    static const auto gdkWindow = Gdk<void* (*)(void*)>("gtk_widget_get_window");
    static const auto extents = Gdk<void (*)(void*, Rectangle*)>("gdk_window_get_frame_extents");
    void* w = gdkWindow && extents && window->GetHandle() ? gdkWindow(window->GetHandle()) : nullptr;
    if (!w) return wxRect();
    Rectangle r{};
    extents(w, &r);
    return wxRect(r.x, r.y, r.width, r.height);
}

inline wxSize AreaOnScreen(wxWindow* window) {
    static const auto gdkWindow = Gdk<void* (*)(void*)>("gtk_widget_get_window");
    static const auto geometry = Gdk<void (*)(void*, int*, int*, int*, int*)>("gdk_window_get_geometry");
    void* w = gdkWindow && geometry && window->GetHandle() ? gdkWindow(window->GetHandle()) : nullptr;
    int x = 0, y = 0, width = 0, height = 0;
    if (w) geometry(w, &x, &y, &width, &height);
    return wxSize(width, height);
}

// Asks the manager to close the window, as its title-bar close or Alt+F4 does: a
// _NET_CLOSE_WINDOW message to the root window, which the manager answers with a
// WM_DELETE_WINDOW message to the window. False when it could not be sent.
inline bool SendClose(wxWindow* window) {
    struct ClientMessage {
        int type;
        unsigned long serial;
        int sendEvent;
        void* display;
        unsigned long window;
        unsigned long messageType;
        int format;
        long data[5];
        long pad[24];  // as large as any X event
    };
    static const auto gdkWindow = Gdk<void* (*)(void*)>("gtk_widget_get_window");
    static const auto xid = Gdk<unsigned long (*)(void*)>("gdk_x11_window_get_xid");
    static const auto gdkDisplay = Gdk<void* (*)()>("gdk_display_get_default");
    static const auto xDisplay = Gdk<void* (*)(void*)>("gdk_x11_display_get_xdisplay");
    static const auto atom = Gdk<unsigned long (*)(void*, const char*, int)>("XInternAtom");
    static const auto root = Gdk<unsigned long (*)(void*)>("XDefaultRootWindow");
    static const auto send = Gdk<int (*)(void*, unsigned long, int, long, ClientMessage*)>("XSendEvent");
    static const auto flush = Gdk<int (*)(void*)>("XFlush");
    if (!gdkWindow || !xid || !gdkDisplay || !xDisplay || !atom || !root || !send || !flush || !window->GetHandle())
        return false;
    void* w = gdkWindow(window->GetHandle());
    void* display = gdkDisplay() ? xDisplay(gdkDisplay()) : nullptr;
    if (!w || !display) return false;
    ClientMessage message{};
    message.type = 33;  // ClientMessage
    message.display = display;
    message.window = xid(w);
    message.messageType = atom(display, "_NET_CLOSE_WINDOW", 0);
    message.format = 32;
    message.data[0] = 0;  // CurrentTime
    message.data[1] = 2;  // from a pager or a task bar: the user's own request
    const long substructure = (1L << 19) | (1L << 20);  // SubstructureNotify, SubstructureRedirect
    const int sent = send(display, root(display), 0, substructure, &message);
    flush(display);
    return sent != 0;
}

// Mapped, and the manager has carried out the last size asked for: the frame on the
// screen is as large as the toolkit says the window is, and the area inside it too.
// Without a manager the server's window is the whole window.
inline bool Settled(wxWindow* window) {
    guiwait::SyncDisplay();
    return window->IsShownOnScreen() && Mapped(window) && guiwait::Quiet() &&
           FrameOnScreen(window).GetSize() == window->GetSize() && AreaOnScreen(window) == window->GetClientSize();
}

}  // namespace windowmanager

// Until the window is mapped under the manager and the main loop has handled all that
// mapping it caused.
inline bool WaitUntilMapped(wxWindow* window) {
    return WaitForGui(
        [window] {
            guiwait::SyncDisplay();
            return window->IsShownOnScreen() && windowmanager::Mapped(window) && guiwait::Quiet();
        },
        guiwait::Name(window) + " to be mapped by the window manager");
}

#define REQUIRE_WINDOW_MANAGER()                                                                  \
    do {                                                                                          \
        if (!std::getenv("MB_WINDOW_MANAGER")) GTEST_SKIP() << "runs under a window manager only"; \
        ASSERT_TRUE(windowmanager::Running()) << "no window manager on the display";              \
    } while (0)
