#include "Common/Prompts.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/UiPrompts.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/GuiWait.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Snapshot.h"

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/clipbrd.h>
#include <wx/frame.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/stattext.h>
#include <wx/testing.h>
#include <wx/uiaction.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// The main thread's log target for the scope, flushed on demand.
class ActiveLogGui {
public:
    ActiveLogGui() : previous_(wxLog::SetActiveTarget(&target_)) {}
    ~ActiveLogGui() { wxLog::SetActiveTarget(previous_); }
    void Flush() { target_.Flush(); }

private:
    MyLogGui target_;
    wxLog* previous_;
};

wxString ClipboardText() {
    wxString text;
    if (wxTheClipboard->Open()) {
        wxTextDataObject data;
        if (wxTheClipboard->GetData(data)) text = data.GetText();
        wxTheClipboard->Close();
    }
    return text;
}

void SetClipboardText(const wxString& text) {
    if (wxTheClipboard->Open()) {
        wxTheClipboard->SetData(new wxTextDataObject(text));
        wxTheClipboard->Close();
    }
}

TEST(MyLogGui, ErrorBoxCopiesTheMessage) {
    // The box's OK button is the Copy button.
    const struct {
        int answer;
        wxString clipboard;
    } cases[] = {{wxID_OK, "Disk full\nsecond line"}, {wxID_CANCEL, "before"}};
    for (const auto& c : cases) {
        SetClipboardText("before");
        ActiveLogGui log;
        wxLogError("%s", "Disk full\nsecond line");
        wxTEST_DIALOG(log.Flush(), wxExpectModal<wxMessageDialog>(c.answer).Describe("the error box"));
        EXPECT_EQ(ClipboardText(), c.clipboard);
    }
}

TEST(MyLogGui, WarningBoxHasOnlyOk) {
    class Expect : public wxExpectModalBase<wxMessageDialogBase> {
    public:
        int OnInvoked(wxMessageDialogBase* dlg) const override {
            EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxOK);
            EXPECT_FALSE(dlg->GetMessageDialogStyle() & wxCANCEL);
            EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxICON_WARNING);
            return wxID_OK;
        }
    };
    ActiveLogGui log;
    wxLogWarning("%s", "Careful");
    wxTEST_DIALOG(log.Flush(), Expect());
}

// A short message ("Marrowbill is up to date.") gets a box wide enough for its caption
// in the title bar: bold, beside the bar's icon and its three buttons.
TEST(MyLogGui, MessageBoxIsWideEnoughForItsCaption) {
    // The toolkit's own box is as wide as its text, beyond the program's reach: one that
    // opens fails here instead of waiting for a person.
    class NoNativeBox : public wxModalDialogHook {
    public:
        NoNativeBox() { Register(); }
        ~NoNativeBox() override { Unregister(); }

    protected:
        int Enter(wxDialog* dlg) override {
            if (!dynamic_cast<wxMessageDialog*>(dlg)) return wxID_NONE;
            ADD_FAILURE() << "a box as wide as its text: \"" << dlg->GetTitle().utf8_string() << "\"";
            return wxID_OK;
        }
        void Exit(wxDialog*) override {}
    } noNativeBox;
    ActiveLogGui log;
    wxLogMessage("%s is up to date.", wxTheApp->GetAppName());
    bool seen = false;
    DriveNextDialog<wxGenericMessageDialog> person([&](wxGenericMessageDialog* box) {
        return std::vector<Step>{{"look at the box, then press OK",
                                  [&, box] {
                                      seen = true;
                                      EXPECT_EQ(box->GetMessage(), wxTheApp->GetAppName() + " is up to date.");
                                      const wxString caption = box->GetTitle();
                                      EXPECT_EQ(caption, wxTheApp->GetAppDisplayName() + " Information");
                                      const wxFont bold = box->GetFont().Bold();
                                      int text = 0;
                                      box->GetTextExtent(caption, &text, nullptr, nullptr, nullptr, &bold);
                                      EXPECT_GE(box->GetSize().x, text + 4 * box->GetCharHeight());
                                      box->EndModal(wxID_OK);
                                  },
                                  [box] { return box->IsShown(); }}};
    });
    log.Flush();
    EXPECT_TRUE(seen) << "no box of ours opened";
}

// The GUI log target that notes each record reaching it, as the main thread's target
// for the scope, with the log level lowered so that debug records get that far (the
// program's information level drops them even before).
class ArrivalsLogGui : public MyLogGui {
public:
    ArrivalsLogGui() : level_(wxLog::GetLogLevel()), previous_(wxLog::SetActiveTarget(this)) {
        wxLog::SetLogLevel(wxLOG_Debug);
    }
    ~ArrivalsLogGui() override {
        wxLog::SetActiveTarget(previous_);
        wxLog::SetLogLevel(level_);
    }
    std::vector<std::pair<wxLogLevel, std::string>> arrived;  // UTF-8: readable in a failure

protected:
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        arrived.emplace_back(level, msg.utf8_string());
        MyLogGui::DoLogRecord(level, msg, info);
    }

private:
    wxLogLevel level_;
    wxLog* previous_;
};

// Notes the message of every box that tries to open, and keeps it closed.
class BoxRecorder : public wxModalDialogHook {
public:
    BoxRecorder() { Register(); }
    ~BoxRecorder() override { Unregister(); }
    std::vector<std::string> shown;  // UTF-8: readable in a failure

protected:
    int Enter(wxDialog* dlg) override {
        auto* box = dynamic_cast<wxMessageDialogBase*>(dlg);
        const wxString what = box ? box->GetMessage() : "a " + wxString(dlg->GetClassInfo()->GetClassName()) + " box";
        shown.push_back(what.utf8_string());
        return wxID_CANCEL;
    }
    void Exit(wxDialog*) override {}
};

// Debug records that reach the target show no box, and they do not ride along in the
// box of the next message.
TEST(MyLogGui, DebugMessagesArriveButAreNeverShown) {
    BoxRecorder boxes;
    ArrivalsLogGui log;
    wxLogDebug("noise");
    wxLogDebug("%s", "more noise");
    const std::vector<std::pair<wxLogLevel, std::string>> debug = {{wxLOG_Debug, "noise"}, {wxLOG_Debug, "more noise"}};
    EXPECT_EQ(log.arrived, debug);
    log.Flush();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{});
    wxLogMessage("%s", "Saved");
    log.Flush();
    EXPECT_EQ(boxes.shown, std::vector<std::string>{"Saved"});
}

// The window layer's prompts for one test; the tests after it set their own.
class ScopedUiPrompts {
public:
    ScopedUiPrompts() : saved_(GetPrompts()) { InstallPromptHandlers(); }
    ~ScopedUiPrompts() { GetPrompts() = saved_; }

private:
    Prompts saved_;
};

TEST(UiPrompts, QuestionsUseMessageBoxes) {
    ScopedUiPrompts installed;
    const Prompts& prompts = GetPrompts();
    bool answer = false;
    wxTEST_DIALOG(answer = prompts.AskYesNo("Delete?", "Warning"), wxExpectModal<wxMessageDialog>(wxID_YES));
    EXPECT_TRUE(answer);
    wxTEST_DIALOG(answer = prompts.AskYesNo("Delete?", "Warning"), wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_FALSE(answer);
    wxTEST_DIALOG(answer = prompts.AskOkCancel("Go on?", "Please confirm"), wxExpectModal<wxMessageDialog>(wxID_OK));
    EXPECT_TRUE(answer);
    wxTEST_DIALOG(answer = prompts.AskOkCancel("Go on?", "Please confirm"),
                  wxExpectModal<wxMessageDialog>(wxID_CANCEL));
    EXPECT_FALSE(answer);
}

// The wait after the browser is opened for the sign-in keeps the windows drawn but lets
// no command of the user's in until it is over: a click on a button during it, sent
// through the display server, is handled after the wait, not inside it, where it
// would start a command in the middle of the one that waits.
TEST(UiPrompts, AWaitLetsNoClickInUntilItIsOver) {
    ScopedUiPrompts installed;
    auto* frame = new wxFrame(nullptr, wxID_ANY, "Wait", wxDefaultPosition, wxSize(320, 200));
    auto* button = new wxButton(frame, wxID_ANY, "Select Company", wxPoint(20, 20), wxSize(240, 80));
    int clicks = 0, clicksInTheWait = 0;
    bool waiting = false, waited = false;
    button->Bind(wxEVT_BUTTON, [&](wxCommandEvent&) {
        ++clicks;
        if (waiting) ++clicksInTheWait;
    });
    frame->Show();
    EXPECT_TRUE(RunLoopUntil(nullptr, [&] { return guiwait::SyncDisplay(), button->IsShownOnScreen() && guiwait::Quiet(); },
                             10000));
    EXPECT_TRUE(RunLoopUntil(
        [&] {
            wxUIActionSimulator pointer;
            pointer.MouseMove(button->GetScreenRect().GetPosition() + wxPoint(120, 40));
            pointer.MouseClick();
            waiting = true;
            GetPrompts().Wait(500);
            waiting = false;
            waited = true;
        },
        [&] { return waited && clicks == 1; }, 10000));
    EXPECT_EQ(clicksInTheWait, 0);
    frame->Destroy();
}

// Drives the next dialog the code under test shows through its steps, and leaves it
// to close itself.
class DriveShownDialog : public wxModalDialogHook {
public:
    explicit DriveShownDialog(std::function<std::vector<Step>(wxDialog*)> steps) : steps_(std::move(steps)) {
        Register();
    }
    ~DriveShownDialog() override { Unregister(); }
    wxDialog* seen = nullptr;

protected:
    int Enter(wxDialog* dlg) override {
        if (!seen) {
            seen = dlg;
            dialogdriver::Aborted() = false;
            runner_ = std::make_unique<dialogdriver::StepRunner>(dlg, steps_(dlg), false);
        }
        return wxID_NONE;
    }
    void Exit(wxDialog* dlg) override {
        if (dlg == seen) runner_.reset();
    }

private:
    std::function<std::vector<Step>(wxDialog*)> steps_;
    std::unique_ptr<dialogdriver::StepRunner> runner_;
};

// Work that holds until it is cancelled, as a stalled transfer does, runs on its own
// thread while the window stays alive; Cancel reaches the work, and the window closes
// itself once the work has ended. Work that ends by itself closes it too.
TEST(UiPrompts, CancellableWorkRunsOffTheMainThreadBehindAWindow) {
    ScopedUiPrompts installed;
    const Prompts& prompts = GetPrompts();
    std::atomic<bool> cancel{false}, started{false};
    std::thread::id workThread;
    const auto held = [&] {
        workThread = std::this_thread::get_id();
        started = true;
        while (!cancel) std::this_thread::yield();
    };
    wxString textAfterCancel;
    bool buttonEnabledAfterCancel = true;
    {
        DriveShownDialog drive([&](wxDialog* dlg) {
            auto* button = static_cast<wxButton*>(dlg->FindWindow(wxID_CANCEL));
            return std::vector<Step>{
                {"the work runs behind the shown window",
                 [&, dlg, button] {
                     EXPECT_EQ(LayoutFaults(dlg), std::vector<std::string>{});
                     SaveSnapshot(dlg, "cancellable-wait");
                     ASSERT_NE(button, nullptr);
                     Click(button);
                     // Read at once: the window closes as soon as the work has seen the cancel.
                     for (wxWindow* child : dlg->GetChildren())
                         if (auto* text = dynamic_cast<wxStaticText*>(child)) textAfterCancel = text->GetLabel();
                     buttonEnabledAfterCancel = button->IsEnabled();
                 },
                 [&, dlg] { return started && dlg->IsShownOnScreen(); }},
            };
        });
        prompts.RunCancellable("Confirming authorisation with QuickBooks Online...", "Marrowbill", held, cancel);
        ASSERT_NE(drive.seen, nullptr);
    }
    EXPECT_TRUE(cancel);
    EXPECT_NE(workThread, std::this_thread::get_id());
    EXPECT_EQ(textAfterCancel, "Confirming authorisation with QuickBooks Online...\n\nCancelling...");
    EXPECT_FALSE(buttonEnabledAfterCancel);

    std::atomic<bool> notCancelled{false};
    bool ran = false;
    prompts.RunCancellable("Working...", "Marrowbill", [&] { ran = true; }, notCancelled);
    EXPECT_TRUE(ran);
    EXPECT_FALSE(notCancelled);
}

}  // namespace
