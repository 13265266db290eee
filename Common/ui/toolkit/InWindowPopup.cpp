#include "Common/ui/toolkit/InWindowPopup.h"

#include <wx/eventfilter.h>
#include <wx/toplevel.h>

#include <algorithm>

// Sees every mouse press of the process before it is handled. It stays for the
// pop-up's life: one that left while its own answer ran would break the library's walk
// through the filters.
class InWindowPopup::PressWatch : public wxEventFilter {
public:
    explicit PressWatch(InWindowPopup* popup) : popup_(popup) { wxEvtHandler::AddFilter(this); }
    ~PressWatch() override { wxEvtHandler::RemoveFilter(this); }

    int FilterEvent(wxEvent& event) override {
        const wxEventType type = event.GetEventType();
        if (type != wxEVT_LEFT_DOWN && type != wxEVT_RIGHT_DOWN && type != wxEVT_MIDDLE_DOWN &&
            type != wxEVT_LEFT_DCLICK && type != wxEVT_RIGHT_DCLICK && type != wxEVT_MIDDLE_DCLICK)
            return Event_Skip;
        if (!popup_->IsShown() || !popup_->onPressOutside) return Event_Skip;
        auto* pressed = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (!pressed || wxGetTopLevelParent(pressed) != popup_->GetParent()) return Event_Skip;
        if (pressed == popup_ || popup_->IsDescendant(pressed)) return Event_Skip;
        wxWindow* owner = popup_->owner_;
        if (owner && (pressed == owner || owner->IsDescendant(pressed))) return Event_Skip;
        popup_->onPressOutside();
        return Event_Skip;
    }

private:
    InWindowPopup* popup_;
};

InWindowPopup::InWindowPopup(wxWindow* window)
    : ParkedWindow(wxGetTopLevelParent(window) ? wxGetTopLevelParent(window) : window, wxBORDER_SIMPLE),
      watch_(std::make_unique<PressWatch>(this)) {}

InWindowPopup::~InWindowPopup() = default;

bool InWindowPopup::Show(bool show) {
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
