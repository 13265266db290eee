/*
 * Lets a close from the window manager reach Close() on a disabled top-level window. On wxGTK with
 * the workarounds on, it hooks the widget's generic "event" signal, which GTK emits before
 * "delete-event". GTK and GLib functions are looked up by name at run time, and a missing one
 * makes the hook decline. Elsewhere every call is empty.
 */
#include "Common/ui/toolkit/WindowManagerCloses.h"

#include <wx/toplevel.h>

#if defined(__WXGTK__) && MB_TOOLKIT_WORKAROUNDS

#include <dlfcn.h>

namespace {

// The toolkit is loaded with the GUI library; its headers are not needed for a few
// calls.
template <class F>
F Gtk(const char* name) {
    // A null result means the symbol is absent from the loaded libraries; callers check for it.
    return reinterpret_cast<F>(dlsym(RTLD_DEFAULT, name));
}

// Laid out as GLib's list node; only data and next are read.
struct List {
    void* data;
    List* next;
    List* prev;
};

constexpr int kDelete = 0;  // GDK_DELETE

// A modal window is shown: a modal dialog's or a message box's own loop runs.
bool ModalWindowShown() {
    static const auto toplevels = Gtk<List* (*)()>("gtk_window_list_toplevels");
    static const auto freeList = Gtk<void (*)(List*)>("g_list_free");
    static const auto visible = Gtk<int (*)(void*)>("gtk_widget_get_visible");
    static const auto modal = Gtk<int (*)(void*)>("gtk_window_get_modal");
    // Claiming a modal window keeps Takes() false, so the toolkit's own handler decides as before.
    if (!toplevels || !freeList || !visible || !modal) return true;  // unknown: as the toolkit does
    List* windows = toplevels();
    bool shown = false;
    for (List* w = windows; w && !shown; w = w->next) shown = visible(w->data) && modal(w->data);
    freeList(windows);
    return shown;
}

}  // namespace

struct WindowManagerCloses::Hook {
    wxTopLevelWindow* window;
    std::function<bool()> taking;
    unsigned long handler = 0;

    static int OnEvent(void*, void* event, void* data) {
        static const auto type = Gtk<int (*)(const void*)>("gdk_event_get_event_type");
        auto* hook = static_cast<Hook*>(data);
        if (!type || type(event) != kDelete) return 0;
        // Returning 1 stops the event, so the toolkit's delete-event handler never sees it;
        // returning 0 passes it on.
        if (!hook->Takes()) return 0;
        hook->window->Close();
        return 1;
    }

    // The caller's predicate runs only for a disabled window, and the list of top-level windows is
    // walked last.
    bool Takes() const { return !window->IsEnabled() && taking && taking() && !ModalWindowShown(); }
};

WindowManagerCloses::WindowManagerCloses(wxTopLevelWindow& window, std::function<bool()> taking)
    : hook_(new Hook{&window, std::move(taking)}) {
    using Connect = unsigned long (*)(void*, const char*, void*, void*, void*, int);
    static const auto connect = Gtk<Connect>("g_signal_connect_data");
    // Without a native widget no handler is connected and handler stays 0, which the destructor
    // checks.
    if (connect && window.GetHandle())
        hook_->handler = connect(window.GetHandle(), "event", reinterpret_cast<void*>(&Hook::OnEvent), hook_.get(),
                                 nullptr, 0);
}

WindowManagerCloses::~WindowManagerCloses() {
    static const auto disconnect = Gtk<void (*)(void*, unsigned long)>("g_signal_handler_disconnect");
    if (hook_->handler && disconnect && hook_->window->GetHandle())
        disconnect(hook_->window->GetHandle(), hook_->handler);
}

bool WindowManagerCloses::Takes() const {
    return hook_->Takes();
}
#else
struct WindowManagerCloses::Hook {};

WindowManagerCloses::WindowManagerCloses(wxTopLevelWindow&, std::function<bool()>) {}
WindowManagerCloses::~WindowManagerCloses() = default;
// Without the hook no close is ever taken.
bool WindowManagerCloses::Takes() const {
    return false;
}
#endif
