#include "Quendry/ui/UiPrompts.h"

#include "Common/Prompts.h"
#include "Common/ui/Resources.h"
#include "QBCommon/ui/AuthCodeEntryDlg.h"
#include "QBCommon/ui/SelectCompanyDlg.h"

#include <wx/app.h>
#include <wx/msgdlg.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

namespace {

// Questions show the program icon, and the busy cursor gives way while they wait.
bool Ask(const wxString& message, const wxString& caption, long buttons, int yes) {
    wxBusyCursorSuspender notBusy;
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxMessageDialog box(parent, message, caption, buttons | wxICON_QUESTION);
    box.SetIcon(GetProgramIcon());
    return box.ShowModal() == yes;
}

}  // namespace

void InstallPromptHandlers() {
    Prompts& prompts = GetPrompts();
    prompts.yesNo = [](const wxString& message, const wxString& caption) {
        return Ask(message, caption, wxYES_NO, wxID_YES);
    };
    prompts.okCancel = [](const wxString& message, const wxString& caption) {
        return Ask(message, caption, wxOK | wxCANCEL, wxID_OK);
    };
    prompts.openBrowser = [](const wxString& url) { return wxLaunchDefaultBrowser(url); };
    prompts.wait = [](int milliseconds) {
        wxStopWatch watch;
        while (watch.Time() < milliseconds) {
            if (wxTheApp) wxTheApp->Yield(true);
            wxMilliSleep(10);
        }
    };
    InstallAuthCodePrompt();
    InstallSelectCompanyPrompt();
}
