/*
 * Each convenience call forwards to its member when one is set; otherwise it logs the refusal and
 * gives the negative answer (false, or -1 for a choice). Wait instead sleeps the thread, and
 * RunCancellable runs the work inline. GetPrompts hands out one process-wide instance whose
 * members any layer may assign.
 */
#include "Common/Prompts.h"

#include "Common/ComLog.h"

#include <wx/utils.h>

// Built on the first call, with initialisation that the language makes thread-safe, and kept until
// exit, so handlers assigned through it reach every later caller.
Prompts& GetPrompts() {
    static Prompts prompts;
    return prompts;
}

void LogUnansweredPrompt(const wxString& what) {
    ComLog().LogMessage("No prompt handler, refused: " + what);
}

bool Prompts::AskYesNo(const wxString& message, const wxString& caption) const {
    if (yesNo) return yesNo(message, caption);
    LogUnansweredPrompt(caption + ": " + message);
    return false;
}

bool Prompts::AskOkCancel(const wxString& message, const wxString& caption) const {
    if (okCancel) return okCancel(message, caption);
    LogUnansweredPrompt(caption + ": " + message);
    return false;
}

bool Prompts::OpenBrowser(const wxString& url) const {
    if (openBrowser) return openBrowser(url);
    LogUnansweredPrompt("open browser");
    return false;
}

void Prompts::Wait(int milliseconds) const {
    if (wait) {
        wait(milliseconds);
        return;
    }
    // With no handler, the calling thread blocks and no window events are handled during the
    // pause.
    wxMilliSleep(milliseconds);
}

bool Prompts::EnterAuthCode(const wxString& signInAddress, wxString& companyId, wxString& authCode) const {
    if (enterAuthCode) return enterAuthCode(signInAddress, companyId, authCode);
    LogUnansweredPrompt("authorisation code");
    return false;
}

int Prompts::SelectCompany(const wxString& message, const wxString& caption,
                           const wxArrayString& choices) const {
    if (selectCompany) return selectCompany(message, caption, choices);
    LogUnansweredPrompt(caption);
    // This is the same -1 that a cancelling handler returns, so a caller cannot tell a refusal
    // from a cancel.
    return -1;
}

void Prompts::RunCancellable(const wxString& message, const wxString& caption, const std::function<void()>& work,
                             std::atomic<bool>& cancel) const {
    if (runCancellable) {
        runCancellable(message, caption, work, cancel);
        return;
    }
    // Here cancel is never set, so the work always runs to its end.
    work();
}
