#include "Common/Prompts.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/UiPrompts.h"

#include "tests/support/DialogDriver.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/generic/msgdlgg.h>
#include <wx/testing.h>

#include <string>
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

TEST(UiPrompts, QuestionsUseMessageBoxes) {
    InstallPromptHandlers();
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

}  // namespace
