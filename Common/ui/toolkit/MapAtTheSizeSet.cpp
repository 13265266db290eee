#include "Common/ui/toolkit/MapAtTheSizeSet.h"

#include <wx/toplevel.h>

#ifdef __WXGTK__
#if !wxCHECK_VERSION(3, 2, 0) || wxCHECK_VERSION(3, 3, 0)
#error "made for wxWidgets 3.2: check that wxGTK still defers the first show by this flag, then the versions here"
#endif

namespace {

// The flag, reached as a class derived from the window may.
struct Deferral : wxTopLevelWindow {
    static bool& Of(wxTopLevelWindow& window) { return window.*(&Deferral::m_deferShow); }
};

}  // namespace

void MapAtTheSizeSet(wxTopLevelWindow& window) {
    Deferral::Of(window) = false;
}
#else
void MapAtTheSizeSet(wxTopLevelWindow&) {}
#endif
