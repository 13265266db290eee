/*
 * Shows a modal warning box with the program icon, lifting any busy cursor while it waits.
 */
#include "Common/ui/WarningBox.h"

#include "Common/ui/Resources.h"

#include <wx/msgdlg.h>
#include <wx/utils.h>

void ShowWarning(wxWindow* parent, const wxString& message) {
    wxBusyCursorSuspender notBusy;
    wxMessageDialog box(parent, message, "Warning", wxOK | wxICON_EXCLAMATION);
    box.SetIcon(GetProgramIcon());
    box.ShowModal();
}
