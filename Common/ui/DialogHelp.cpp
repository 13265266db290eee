/*
 * Turns F1 and Help-button events into a queued wxID_HELP_CONTEXT menu command on the dialog's
 * parent, finding the dialog from whichever child raised the event.
 */
#include "Common/ui/DialogHelp.h"

#include <wx/toplevel.h>
#include <wx/window.h>

namespace {

// The dialog an event belongs to: key events start at the focused child.
wxWindow* DialogOf(const wxEvent& event) {
    wxWindow* window = wxDynamicCast(event.GetEventObject(), wxWindow);
    return window ? wxGetTopLevelParent(window) : nullptr;
}

}  // namespace

void QueueHelpContextToParent(wxWindow* window, long extra) {
    wxWindow* parent = window ? window->GetParent() : nullptr;
    if (!parent) return;
    // Allocated on the heap because QueueEvent takes ownership and deletes it after delivery.
    auto* command = new wxCommandEvent(wxEVT_MENU, wxID_HELP_CONTEXT);
    command->SetExtraLong(extra);
    parent->GetEventHandler()->QueueEvent(command);
}

void OnDialogF1Key(wxKeyEvent& event) {
    if (event.GetKeyCode() != WXK_F1) {
        event.Skip();
        return;
    }
    // No Skip here, so F1 goes no further.
    QueueHelpContextToParent(DialogOf(event));
}

void OnDialogHelpButton(wxCommandEvent& event) {
    QueueHelpContextToParent(DialogOf(event));
}
