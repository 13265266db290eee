#include "Common/Prompts.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/UiPrompts.h"

#include <gtest/gtest.h>
#include <wx/clipbrd.h>
#include <wx/msgdlg.h>
#include <wx/testing.h>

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
    class Expect : public wxExpectModalBase<wxMessageDialog> {
    public:
        int OnInvoked(wxMessageDialog* dlg) const override {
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

TEST(MyLogGui, DebugMessagesNeverArrive) {
    // The information level drops debug messages before any box could show them.
    ActiveLogGui log;
    wxLogDebug("noise");
    wxLogVerbose("more noise");
    log.Flush();  // an unexpected box would fail the test
    SUCCEED();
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
