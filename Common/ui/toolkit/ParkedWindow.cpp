#include "Common/ui/toolkit/ParkedWindow.h"

namespace {

// How far beyond the corner a parked window waits, so that not even its border shows.
constexpr int kAway = 100;

}  // namespace

ParkedWindow::ParkedWindow(wxWindow* parent, long style)
    : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, style) {
    Park();
#if !MB_TOOLKIT_WORKAROUNDS
    wxWindow::Show(false);
#endif
}

#if MB_TOOLKIT_WORKAROUNDS
bool ParkedWindow::Show(bool show) {
    if (show == open_) return false;
    open_ = show;
    if (!show) Park();
    return true;
}

bool ParkedWindow::IsShown() const {
    return open_ && wxWindow::IsShown();
}

#else
// The toolkit's own showing and hiding, which lays the window out and draws it again.
bool ParkedWindow::Show(bool show) {
    open_ = show;
    return wxWindow::Show(show);
}

bool ParkedWindow::IsShown() const {
    return wxWindow::IsShown();
}
#endif

void ParkedWindow::Park() {
    const wxSize size = GetSize();
    SetSize(-size.x - kAway, -size.y - kAway, size.x, size.y, wxSIZE_ALLOW_MINUS_ONE);
}
