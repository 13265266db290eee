// Drives a dialog inside its own modal loop: each step runs from a short timer, so the
// events queued by the previous step have been handled before it. Message boxes are
// answered through wx/testing.h; its failures and the library's assertions become test
// failures instead of boxes that would wait for a user.
#pragma once

#include "tests/support/WxAsserts.h"

#include <gtest/gtest.h>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/dialog.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/timer.h>

#include <functional>
#include <vector>

class GTestModalHook;
#define wxTEST_DIALOG_HOOK_CLASS GTestModalHook
#include <wx/testing.h>

class GTestModalHook : public wxTestingModalHook {
public:
    GTestModalHook(const char* file, int line, const char* func) : wxTestingModalHook(file, line, func) {}

protected:
    void ReportFailure(const wxString& msg) override { ADD_FAILURE() << msg.utf8_string(); }
};

namespace dialogdriver {

inline const bool assertsFailTests = (InstallAssertsFailTests(), true);

// Counts modal dialogs that try to open and refuses them; the dialog under test is
// already modal when a step installs one.
class ModalCounter : public wxModalDialogHook {
public:
    ModalCounter() { Register(); }
    ~ModalCounter() override { Unregister(); }
    int count = 0;

protected:
    int Enter(wxDialog*) override {
        ++count;
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

class StepTimer : public wxTimer {
public:
    std::function<void()> action;
    void Notify() override { action(); }
};

}  // namespace dialogdriver

// Result of RunModal when the dialog was still open after the last step, or hung.
constexpr int kStillOpen = 31001;
constexpr int kTimedOut = 31002;

// Shows dlg modally, runs the steps in order inside its modal loop and returns what
// ShowModal returned.
inline int RunModal(wxDialog& dlg, std::vector<std::function<void()>> steps, int stepMs = 20) {
    dialogdriver::StepTimer stepper;
    dialogdriver::StepTimer watchdog;
    size_t next = 0;
    stepper.action = [&] {
        // A timer can fire before events queued by the previous step are delivered.
        wxTheApp->ProcessPendingEvents();
        if (next < steps.size()) {
            steps[next++]();
            stepper.StartOnce(stepMs);
        } else if (dlg.IsModal()) {
            dlg.EndModal(kStillOpen);
        }
    };
    watchdog.action = [&] {
        ADD_FAILURE() << "dialog did not close";
        if (dlg.IsModal()) dlg.EndModal(kTimedOut);
    };
    stepper.StartOnce(stepMs);
    watchdog.StartOnce(15000);
    const int result = dlg.ShowModal();
    stepper.Stop();
    watchdog.Stop();
    return result;
}

// Synthetic user actions: the events a click or a key would send.
inline void Click(wxButton* button) {
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(event);
}

inline void Toggle(wxCheckBox* box, bool on) {
    box->SetValue(on);
    wxCommandEvent event(wxEVT_CHECKBOX, box->GetId());
    event.SetEventObject(box);
    event.SetInt(on ? 1 : 0);
    box->GetEventHandler()->ProcessEvent(event);
}

// A char-hook key as the focused window would receive it; true when it was consumed.
inline bool PressKey(wxWindow* window, int keyCode) {
    wxKeyEvent event(wxEVT_CHAR_HOOK);
    event.m_keyCode = keyCode;
    event.SetEventObject(window);
    return window->GetEventHandler()->ProcessEvent(event) && !event.GetSkipped();
}

// A typed character; true when the window refused it (its validator consumed it).
inline bool TypeCharRefused(wxWindow* window, wxChar ch) {
    wxKeyEvent event(wxEVT_CHAR);
    event.m_keyCode = ch < 128 ? static_cast<int>(ch) : WXK_NONE;
    event.m_uniChar = ch;
    event.SetEventObject(window);
    return window->GetEventHandler()->ProcessEvent(event);
}

// A frame that counts the help-context commands it receives.
class HelpCountingFrame : public wxFrame {
public:
    HelpCountingFrame() : wxFrame(nullptr, wxID_ANY, "parent") {
        Bind(wxEVT_MENU, [this](wxCommandEvent&) { ++helpRequests; }, wxID_HELP_CONTEXT);
    }
    int helpRequests = 0;
};
