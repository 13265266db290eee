// Drives a dialog inside its own modal loop: each step runs once its condition holds (by
// default: the events queued by the previous step have been handled and the dialog is
// the top modal window), never after a fixed time. A dialog that stops making progress
// is a failure that names the step it waited for, and every open dialog is closed from
// the top down, so a failure never becomes a hang; a message box that opened where no
// answer waited for it counts among them. Message boxes are answered through
// wx/testing.h; its failures and the library's assertions become test failures instead
// of boxes that would wait for a user.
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
#include <wx/evtloop.h>
#include <wx/stopwatch.h>
#include <wx/timer.h>
#include <wx/weakref.h>

#include <dlfcn.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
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

// A native message box (GTK's own dialog, run by gtk_dialog_run inside ShowModal) is
// modal to the user but not to the library: IsModal() stays false and EndModal asserts.
// Its widget exists only while it runs.
inline bool IsRunningMessageBox(wxDialog* dlg) {
    return !dlg->IsModal() && dynamic_cast<wxMessageDialogBase*>(dlg) && dlg->GetHandle();
}

// Ends a modal dialog, a running native message box as its close button would (the
// box answers Cancel), since EndModal cannot end one.
inline void EndDialog(wxDialog* dlg, int result) {
    if (!IsRunningMessageBox(dlg)) {
        dlg->EndModal(result);
        return;
    }
#ifdef __WXGTK__
    // The toolkit is loaded with the GUI library; its headers are not needed for one call.
    using Respond = void (*)(void*, int);
    static const auto respond = reinterpret_cast<Respond>(dlsym(RTLD_DEFAULT, "gtk_dialog_response"));
    constexpr int kResponseDeleteEvent = -4;  // GTK_RESPONSE_DELETE_EVENT
    if (respond) respond(dlg->GetHandle(), kResponseDeleteEvent);
#endif
}

// What a failure names a dialog by: its title, and a message box's text.
inline std::string DialogName(wxDialog* dlg) {
    std::string name = "\"" + dlg->GetTitle().utf8_string() + "\"";
    if (auto* box = dynamic_cast<wxMessageDialogBase*>(dlg)) name += " (" + box->GetMessage().utf8_string() + ")";
    return name;
}

// The modal dialogs open now, in the order they opened. Another hook may still refuse
// a dialog after this one saw it, so only dialogs that really are modal count, and
// message boxes while they run.
class ModalStack : public wxModalDialogHook {
public:
    static ModalStack& Get() {
        static ModalStack* stack = new ModalStack;  // lives as long as the library's hook list
        return *stack;
    }
    std::vector<wxDialog*> Open() {
        open_.erase(std::remove_if(open_.begin(), open_.end(), [](const wxWeakRef<wxDialog>& d) { return !d; }),
                    open_.end());
        std::vector<wxDialog*> modal;
        for (const auto& d : open_) {
            if (d->IsModal() || IsRunningMessageBox(d.get())) modal.push_back(d.get());
        }
        return modal;
    }
    wxDialog* Top() {
        const auto open = Open();
        return open.empty() ? nullptr : open.back();
    }

protected:
    int Enter(wxDialog* dlg) override {
        open_.emplace_back(dlg);
        return wxID_NONE;
    }
    void Exit(wxDialog* dlg) override {
        open_.erase(std::remove_if(open_.begin(), open_.end(), [dlg](const wxWeakRef<wxDialog>& d) { return d == dlg; }),
                    open_.end());
    }

private:
    ModalStack() { Register(); }
    std::vector<wxWeakRef<wxDialog>> open_;
};

inline ModalStack& modalStack = ModalStack::Get();

// Set once a run has failed: no further step runs and every open dialog is ended, the
// top one first (a modal loop can only end once the loops above it have).
inline bool& Aborted() {
    static bool aborted = false;
    return aborted;
}

inline void CloseOpenDialogs(int result) {
    Aborted() = true;
    static auto* closer = new StepTimer;  // outlives the test, never the library
    static wxWeakRef<wxDialog> ending;
    // Those open at the failure. One opened later, once they have gone, belongs to the
    // test's next step and is left alone.
    static std::vector<wxWeakRef<wxDialog>> failed;
    for (wxDialog* d : ModalStack::Get().Open()) failed.emplace_back(d);
    closer->action = [result] {
        failed.erase(std::remove_if(failed.begin(), failed.end(),
                                    [](const wxWeakRef<wxDialog>& d) {
                                        return !d || !(d->IsModal() || IsRunningMessageBox(d.get()));
                                    }),
                     failed.end());
        wxDialog* top = ModalStack::Get().Top();
        if (failed.empty() || !top) {
            failed.clear();
            closer->Stop();
        } else if (top != ending) {
            // Once per dialog: a second end would also quit the loop below it.
            ending = top;
            EndDialog(top, result);
        }
    };
    if (!closer->IsRunning()) closer->Start(20);
    closer->Notify();
}

}  // namespace dialogdriver

// Result of RunModal when the dialog was still open after the last step, or hung.
constexpr int kStillOpen = 31001;
constexpr int kTimedOut = 31002;

// One thing a person does in a dialog, named for the failure message, and the condition
// on the screen that must hold before it (empty: the dialog is on top and idle).
struct Step {
    std::string name;
    std::function<void()> act;
    std::function<bool()> ready;
};

namespace dialogdriver {

// Runs steps inside dlg's modal loop. The poll only looks at conditions; a step runs
// when its condition holds. With endWhenDone, a dialog still open once the last step's
// events are handled is ended with kStillOpen. No progress for stallMs is a failure.
class StepRunner {
public:
    StepRunner(wxDialog* dlg, std::vector<Step> steps, bool endWhenDone, int stallMs = 30000)
        : dlg_(dlg), steps_(std::move(steps)), endWhenDone_(endWhenDone), stallMs_(stallMs) {
        poll_.action = [this] { Poll(); };
        poll_.Start(5);
    }
    ~StepRunner() { poll_.Stop(); }
    StepRunner(const StepRunner&) = delete;
    StepRunner& operator=(const StepRunner&) = delete;

private:
    void Poll() {
        if (busy_ || ended_ || Aborted()) return;
        busy_ = true;
        // Events queued by the previous step are the loop's to handle, not this timer's:
        // one that opens a dialog would hold every step here until that dialog closed.
        const bool onTop = ModalStack::Get().Top() == dlg_ && dlg_->IsShown() && !wxTheApp->HasPendingEvents();
        if (next_ < steps_.size()) {
            const Step& step = steps_[next_];
            if (step.ready ? step.ready() : onTop) {
                ++next_;
                step.act();
                sinceProgress_.Start();
            }
        } else if (endWhenDone_ && onTop) {
            ended_ = true;
            dlg_->EndModal(kStillOpen);
        }
        if (!ended_ && sinceProgress_.Time() > stallMs_ && dlg_->IsModal()) {
            const std::string awaited = next_ < steps_.size() ? "step \"" + steps_[next_].name + "\""
                                        : next_ ? "the dialog to close after \"" + steps_[next_ - 1].name + "\""
                                                : std::string("the dialog to close");
            std::string open;
            for (wxDialog* d : ModalStack::Get().Open()) open += " " + DialogName(d);
            ADD_FAILURE() << "\"" << dlg_->GetTitle().utf8_string() << "\" waited " << stallMs_ / 1000
                          << " s for " << awaited << "; open, the top last:" << open;
            CloseOpenDialogs(kTimedOut);
        }
        busy_ = false;
    }

    wxDialog* dlg_;
    std::vector<Step> steps_;
    bool endWhenDone_;
    int stallMs_;
    size_t next_ = 0;
    bool busy_ = false;
    bool ended_ = false;
    wxStopWatch sinceProgress_;
    StepTimer poll_;
};

}  // namespace dialogdriver

// Shows dlg modally, runs the steps in order inside its modal loop and returns what
// ShowModal returned. Without endWhenDone the dialog is left to close itself.
inline int RunModal(wxDialog& dlg, std::vector<Step> steps, bool endWhenDone = true) {
    dialogdriver::Aborted() = false;
    dialogdriver::StepRunner runner(&dlg, std::move(steps), endWhenDone);
    return dlg.ShowModal();
}

inline int RunModal(wxDialog& dlg, const std::vector<std::function<void()>>& actions, bool endWhenDone = true) {
    std::vector<Step> steps;
    for (const auto& act : actions) steps.push_back({"step " + std::to_string(steps.size() + 1), act, nullptr});
    return RunModal(dlg, std::move(steps), endWhenDone);
}

// Drives the next dialog of class D that the code under test opens itself: its steps run
// in its modal loop as RunModal's do.
template <class D>
class DriveNextDialog : public wxModalDialogHook {
public:
    explicit DriveNextDialog(std::function<std::vector<Step>(D*)> steps) : steps_(std::move(steps)) { Register(); }
    ~DriveNextDialog() override { Unregister(); }
    bool seen = false;

protected:
    int Enter(wxDialog* dlg) override {
        if (auto* driven = dynamic_cast<D*>(dlg); driven && !seen) {
            seen = true;
            dialogdriver::Aborted() = false;
            dlg_ = dlg;
            runner_ = std::make_unique<dialogdriver::StepRunner>(dlg, steps_(driven), true);
        }
        return wxID_NONE;
    }
    void Exit(wxDialog* dlg) override {
        if (dlg == dlg_) runner_.reset();
    }

private:
    std::function<std::vector<Step>(D*)> steps_;
    wxDialog* dlg_ = nullptr;
    std::unique_ptr<dialogdriver::StepRunner> runner_;
};

// Runs an event loop, as the program's main loop would, until done() holds or timeoutMs
// have passed; start runs inside it first. True when done() held.
inline bool RunLoopUntil(const std::function<void()>& start, const std::function<bool()>& done,
                         int timeoutMs = 60000) {
    wxGUIEventLoop loop;
    dialogdriver::StepTimer poll;
    wxStopWatch watch;
    bool reached = false;
    bool started = false;
    poll.action = [&] {
        if (!started) {
            started = true;
            if (start) start();
        }
        reached = done();
        if (reached || watch.Time() > timeoutMs) loop.Exit();
    };
    poll.Start(5);
    loop.Run();
    poll.Stop();
    return reached;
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
