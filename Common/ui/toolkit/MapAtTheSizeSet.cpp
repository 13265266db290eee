#include "Common/ui/toolkit/MapAtTheSizeSet.h"

#include <wx/toplevel.h>

#if defined(__WXGTK__) && MB_TOOLKIT_WORKAROUNDS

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
