#include "Quendry/ui/UiPrompts.h"

#include "Common/Prompts.h"
#include "Common/ui/Resources.h"
#include "QBCommon/ui/AuthCodeEntryDlg.h"
#include "QBCommon/ui/SelectCompanyDlg.h"

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/msgdlg.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/stopwatch.h>
#include <wx/utils.h>

#include <thread>

namespace {

// Questions show the program icon, and the busy cursor gives way while they wait.
bool Ask(const wxString& message, const wxString& caption, long buttons, int yes) {
    wxBusyCursorSuspender notBusy;
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxMessageDialog box(parent, message, caption, buttons | wxICON_QUESTION);
    box.SetIcon(GetProgramIcon());
    return box.ShowModal() == yes;
}

// The work runs on a thread of its own behind a small modal window, so the program
// stays painted. Cancel only asks the work to end; the window closes once it has, and
// the thread is joined before the window goes.
void RunCancellable(const wxString& message, const wxString& caption, const std::function<void()>& work,
                    std::atomic<bool>& cancel) {
    wxBusyCursorSuspender notBusy;
    wxWindow* parent = wxTheApp ? wxTheApp->GetTopWindow() : nullptr;
    wxDialog window(parent, wxID_ANY, caption, wxDefaultPosition, wxDefaultSize, wxCAPTION);
    window.SetIcon(GetProgramIcon());
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    auto* text = new wxStaticText(&window, wxID_ANY, message + "\n\nPlease wait or press [Cancel]");
    sizer->Add(text, 0, wxALL, 15);
    auto* button = new wxButton(&window, wxID_CANCEL, "Cancel");
    sizer->Add(button, 0, wxALIGN_RIGHT | wxLEFT | wxRIGHT | wxBOTTOM, 15);
    window.SetSizerAndFit(sizer);
    window.CentreOnParent();
    // Escape and the window manager's close come here too.
    window.Bind(
        wxEVT_BUTTON,
        [&](wxCommandEvent&) {
            cancel = true;
            button->Disable();
            text->SetLabel(message + "\n\nCancelling...");
        },
        wxID_CANCEL);

    std::atomic<bool> finished{false};
    // Started from inside the modal loop, so that its end always finds the loop running.
    std::thread worker;
    window.CallAfter([&] {
        worker = std::thread([&] {
            work();
            finished = true;
            window.CallAfter([&window] { window.EndModal(wxID_OK); });
        });
    });
    window.ShowModal();
    // Ended some other way (it should not be): the work counts as cancelled.
    if (!finished) cancel = true;
    if (worker.joinable())
        worker.join();
    else
        work();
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
            // The windows are drawn, but what the user does waits until the command
            // that waits here is over: a menu command in the middle of it would start
            // inside it.
            if (wxEventLoopBase* loop = wxEventLoopBase::GetActive())
                loop->YieldFor(wxEVT_CATEGORY_ALL & ~wxEVT_CATEGORY_USER_INPUT);
            wxMilliSleep(10);
        }
    };
    prompts.runCancellable = RunCancellable;
    InstallAuthCodePrompt();
    InstallSelectCompanyPrompt();
}
