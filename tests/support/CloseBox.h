// Presses a window's close box as the window manager does (the close button, Alt+F4):
// the toolkit's "delete-event" on the native window, handled at once. wxWindow::Close
// would skip the toolkit's own test of whether the window takes the request, which is
// where a close box can do nothing while a modal dialog is open.
#pragma once

#include <wx/toplevel.h>

#include <dlfcn.h>

// False when the toolkit's signal call is not there (a port other than GTK).
inline bool PressCloseBox(wxTopLevelWindow* window) {
#ifdef __WXGTK__
    // The toolkit is loaded with the GUI library; its headers are not needed for one call.
    using EmitByName = void (*)(void* instance, const char* signal, ...);
    static const auto emit = reinterpret_cast<EmitByName>(dlsym(RTLD_DEFAULT, "g_signal_emit_by_name"));
    if (!emit || !window->GetHandle()) return false;
    int handled = 0;  // gboolean
    // The library's handler looks at the window only, never at the event.
    emit(window->GetHandle(), "delete-event", static_cast<void*>(nullptr), &handled);
    return true;
#else
    (void)window;
    return false;
#endif
}
