// The questions that core code asks the user. The window layer fills these with
// dialogs; tests script the answers. Unset members refuse and write a log line, so
// core code never needs a display.
#pragma once

#include <wx/arrstr.h>
#include <wx/string.h>

#include <atomic>
#include <functional>

struct Prompts {
    // Yes/No question; true for Yes.
    std::function<bool(const wxString& message, const wxString& caption)> yesNo;
    // OK/Cancel question; true for OK.
    std::function<bool(const wxString& message, const wxString& caption)> okCancel;
    // Opens an address in the default browser; true when it could be opened.
    std::function<bool(const wxString& url)> openBrowser;
    // Waits the given milliseconds while keeping the windows alive.
    std::function<void(int milliseconds)> wait;
    // Asks for the company identifier and authorisation code shown on the redirect
    // page, showing the sign-in address for a browser that did not open; false when the
    // user cancelled.
    std::function<bool(const wxString& signInAddress, wxString& companyId, wxString& authCode)> enterAuthCode;
    // Lets the user pick one of the choices; the index chosen, or -1 when cancelled.
    std::function<int(const wxString& message, const wxString& caption, const wxArrayString& choices)>
        selectCompany;
    // Runs work off the calling thread while the windows stay painted and the user may
    // cancel, which sets cancel (the work watches it); returns once the work has ended.
    std::function<void(const wxString& message, const wxString& caption, const std::function<void()>& work,
                       std::atomic<bool>& cancel)>
        runCancellable;

    // Convenience calls that fall back to refusing when a member is unset.
    bool AskYesNo(const wxString& message, const wxString& caption) const;
    bool AskOkCancel(const wxString& message, const wxString& caption) const;
    bool OpenBrowser(const wxString& url) const;
    void Wait(int milliseconds) const;
    bool EnterAuthCode(const wxString& signInAddress, wxString& companyId, wxString& authCode) const;
    int SelectCompany(const wxString& message, const wxString& caption, const wxArrayString& choices) const;
    // Unset: the work runs on the calling thread and cannot be cancelled.
    void RunCancellable(const wxString& message, const wxString& caption, const std::function<void()>& work,
                        std::atomic<bool>& cancel) const;
};

// The process's prompts; the window layer fills them at start-up.
Prompts& GetPrompts();

// Logs that a question had nobody to answer it (the refusing default).
void LogUnansweredPrompt(const wxString& what);
