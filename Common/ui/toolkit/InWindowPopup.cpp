#include "Common/ui/toolkit/InWindowPopup.h"

#include <wx/eventfilter.h>
#include <wx/settings.h>
#include <wx/toplevel.h>

#include <algorithm>

namespace {

bool IsPress(wxEventType type) {
    return type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN ||
           type == wxEVT_LEFT_DCLICK || type == wxEVT_RIGHT_DCLICK || type == wxEVT_MIDDLE_DCLICK;
}

bool IsRelease(wxEventType type) {
    return type == wxEVT_LEFT_UP || type == wxEVT_RIGHT_UP || type == wxEVT_MIDDLE_UP;
}

}  // namespace

// Sees every mouse event of the process before it is handled. It stays for the
// pop-up's life: one that left while its own answer ran would break the library's walk
// through the filters.
class InWindowPopup::PressWatch : public wxEventFilter {
public:
    explicit PressWatch(InWindowPopup* popup) : popup_(popup) { wxEvtHandler::AddFilter(this); }
    ~PressWatch() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        const bool press = IsPress(type);
        if (!press && !IsRelease(type) && type != wxEVT_MOTION) return Event_Skip;
        auto* pressed = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (!pressed || wxGetTopLevelParent(pressed) != popup_->GetParent()) return Event_Skip;
        auto& mouse = static_cast<wxMouseEvent&>(event);
        if (popup_->closedUnder_ && !popup_->IsShown()) {
            // The rest of a click sequence that began on the pop-up, closed by its first
            // click: a double-click takes the row once, and nothing under the pop-up's
            // former place sees the second click.
            const long since = mouse.GetTimestamp() - popup_->sequenceStart_;
            const int interval = wxSystemSettings::GetMetric(wxSYS_DCLICK_MSEC);
            const wxPoint at = pressed->ClientToScreen(mouse.GetPosition());
            const long limit = interval > 0 ? interval : kDefaultInterval;
            if (since < 0 || since > limit || !popup_->formerPlace_.Contains(at)) {
                popup_->closedUnder_ = false;
            } else if (type != wxEVT_MOTION) {
                return Event_Processed;
            }
        }
        if (!press) return Event_Skip;
        if (pressed == popup_ || popup_->IsDescendant(pressed)) {
            if (type == wxEVT_LEFT_DOWN || type == wxEVT_RIGHT_DOWN || type == wxEVT_MIDDLE_DOWN) {
                popup_->sequenceStart_ = mouse.GetTimestamp();
                popup_->pressedPlace_ = popup_->GetScreenRect();
            }
            popup_->pressedOn_ = true;
            return Event_Skip;
        }
        popup_->pressedOn_ = false;
        if (!popup_->IsShown() || !popup_->onPressOutside) return Event_Skip;
        wxWindow* owner = popup_->owner_;
        if (owner && (pressed == owner || owner->IsDescendant(pressed))) return Event_Skip;
        popup_->onPressOutside();
        return Event_Skip;
    }

private:
    // GTK's own default, where the settings give none.
    static constexpr long kDefaultInterval = 400;

    InWindowPopup* popup_;
};

InWindowPopup::InWindowPopup(wxWindow* window)
    : ParkedWindow(wxGetTopLevelParent(window) ? wxGetTopLevelParent(window) : window, wxBORDER_SIMPLE),
      watch_(std::make_unique<PressWatch>(this)) {}

InWindowPopup::~InWindowPopup() = default;

bool InWindowPopup::Show(bool show) {
    // Closed by a click on it (a row taken): the rest of that click's sequence is the
    // pop-up's still, where the click found it. By now the pop-up may have shrunk to
    // the entry taken (a customer list refilled by its own text), which would leave
    // the rows below it, where the pointer is, unguarded.
    if (!show && IsShown() && pressedOn_) {
        formerPlace_ = pressedPlace_;
        closedUnder_ = true;
    }
    const bool changed = ParkedWindow::Show(show);
    if (show) Raise();
    return changed;
}

void InWindowPopup::PlaceBy(const wxRect& anchor) {
    const wxSize frame = GetSize();
    wxWindow* area = GetParent();
    const wxPoint at = area->ScreenToClient(anchor.GetPosition());
    const wxSize room = area->GetClientSize();
    const int below = room.y - (at.y + anchor.height);
    const int above = at.y;
    wxRect place(std::max(0, std::min(at.x, room.x - frame.x)), at.y + anchor.height, frame.x, frame.y);
    if (frame.y > below && above > below) {
        place.height = std::min(frame.y, above);
        place.y = at.y - place.height;
    } else {
        place.height = std::max(0, std::min(frame.y, below));
    }
    SetSize(place);
}
