/*
 * Drives AuthCodeEntryDlg modally: RunModal runs scripted steps while the dialog is open and
 * returns how it ended. The tests check that OK hands over a trimmed company identifier and code,
 * and that Escape or the close box hands over nothing. They also cover the cap on the code field,
 * the read-only but copyable sign-in address field, where the focus starts, and how F1 reaches the
 * parent. The last test checks that the installed auth-code prompt answers through this dialog.
 */
#include "Common/Prompts.h"
#include "QBCommon/ui/AuthCodeEntryDlg.h"

#include "tests/support/CloseBox.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/GuiWait.h"
#include "tests/support/LayoutCheck.h"
#include "tests/support/Snapshot.h"

#include <wx/textctrl.h>

TEST(AuthCodeEntryDlg, OkHandsOverTrimmedTexts) {
    // Trimming removes blanks, tabs and line ends only at both ends: "  AB12cd34\r\n" becomes
    // "AB12cd34", while "AB\nCD\n" keeps its inner line feed and becomes "AB\nCD".
    struct Case {
        const char* name;
        wxString id, code, wantId, wantCode;
    } cases[] = {
        {"pasted with line end and blanks", "\t9130350000000001 ", "  AB12cd34\r\n", "9130350000000001", "AB12cd34"},
        {"line feeds inside stay", "1", "AB\nCD\n", "1", "AB\nCD"},
        {"both empty", "", "", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AuthCodeEntryDlg dlg(nullptr, wxID_ANY, "Enter QuickBooks Authorisation Codes");
        const int result = RunModal(dlg, {[&] {
            // ChangeValue sets the text without sending the text event, so only trimming on OK
            // shapes the handed-over values here.
            dlg.companyField->ChangeValue(c.id);
            dlg.codeField->ChangeValue(c.code);
            Click(static_cast<wxButton*>(dlg.FindWindow(wxID_OK)));
        }});
        // The title passed to the constructor is checked too, to confirm it is shown unchanged.
        EXPECT_EQ(result, wxID_OK);
        EXPECT_EQ(dlg.companyId, c.wantId);
        EXPECT_EQ(dlg.authCode, c.wantCode);
        EXPECT_EQ(dlg.GetTitle(), "Enter QuickBooks Authorisation Codes");
    }
}

TEST(AuthCodeEntryDlg, CodeFieldKeepsAtMost520Characters) {
    AuthCodeEntryDlg dlg(nullptr, wxID_ANY, "t");
    const int result = RunModal(dlg, {[&] {
        // 600 characters go in, and the event handling cuts them to 520.
        dlg.codeField->SetValue(wxString('x', 600));  // SetValue sends the text event, as pasting does
        EXPECT_EQ(dlg.codeField->GetValue().length(), 520u);
        PressKey(&dlg, WXK_ESCAPE);
    }});
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(dlg.authCode.empty()) << "cancel hands nothing over";
}

// The sign-in address, for a browser that did not open, is shown in a field that can be
// selected and copied whole but not changed; without one the dialog shows no such field.
TEST(AuthCodeEntryDlg, ShowsTheSignInAddressToCopy) {
    // As long as the service's: client, scope, redirect address and state.
    const wxString address = "http://127.0.0.1:40123/connect/oauth2?client_id=" + wxString('A', 40) +
                             "&response_type=code&scope=com.intuit.quickbooks.accounting%20openid%20profile%20"
                             "email%20phone%20address&redirect_uri=https%3A%2F%2Fwww.example.com%2Fsoft%2F"
                             "Marrowbill%2Fauthorised.html&state=" + wxString('s', 64);
    // Passing an address is what gives the dialog its address field.
    AuthCodeEntryDlg dlg(nullptr, wxID_ANY, "Enter QuickBooks Authorisation Codes", address);
    const int result = RunModal(dlg, {[&] {
        EXPECT_TRUE(WaitUntilShown(&dlg));
        ASSERT_TRUE(dlg.addressField);
        EXPECT_EQ(dlg.addressField->GetValue(), address);
        // The field is read-only, yet selecting all must return the whole address, and copying
        // must be possible.
        EXPECT_FALSE(dlg.addressField->IsEditable());
        dlg.addressField->SelectAll();
        EXPECT_EQ(dlg.addressField->GetStringSelection(), address);
        EXPECT_TRUE(dlg.addressField->CanCopy());
        // Each layout fault becomes a separate failure, so the step still goes on to the snapshot
        // and the Escape key.
        for (const std::string& fault : LayoutFaults(&dlg)) ADD_FAILURE() << fault;
        SaveSnapshot(&dlg, "AuthCodeEntryDlg");
        PressKey(&dlg, WXK_ESCAPE);
    }});
    EXPECT_EQ(result, wxID_CANCEL);

    AuthCodeEntryDlg plain(nullptr, wxID_ANY, "t");
    // Without an address the field pointer stays null.
    EXPECT_FALSE(plain.addressField);
}

// The user types the company identifier first: the dialog opens with the focus there,
// also when the read-only sign-in address comes before it.
TEST(AuthCodeEntryDlg, OpensWithTheFocusOnCompanyId) {
    // The same check runs with an address, where the read-only field comes first, and with an
    // empty one.
    for (const wxString& address : {wxString("https://appcenter.example.com/connect/oauth2?client_id=c"), wxString()}) {
        SCOPED_TRACE(address.empty() ? "without an address" : "with an address");
        AuthCodeEntryDlg dlg(nullptr, wxID_ANY, "Enter QuickBooks Authorisation Codes", address);
        wxWindow* focused = nullptr;
        // The focus is read only once the dialog is shown, events are quiet and the focus is
        // inside the dialog, so a focus that is still moving is not recorded.
        const int result = RunModal(dlg, std::vector<Step>{
            {"look where the focus is",
             [&] {
                 focused = wxWindow::FindFocus();
                 PressKey(&dlg, WXK_ESCAPE);
             },
             [&] {
                 // Shown, and the focus settled on some field of the dialog.
                 if (!dlg.IsShownOnScreen() || !guiwait::Quiet()) return false;
                 wxWindow* now = wxWindow::FindFocus();
                 return now && wxGetTopLevelParent(now) == &dlg;
             }}});
        EXPECT_EQ(result, wxID_CANCEL);
        // On a mismatch the message names the window that did have the focus.
        EXPECT_EQ(focused, dlg.companyField) << (focused ? guiwait::Name(focused) : std::string("no focus"));
    }
}

// The close box, as the window manager presses it, ends the dialog as Cancel does.
TEST(AuthCodeEntryDlg, CloseBoxCancels) {
    HelpCountingFrame parent;
    AuthCodeEntryDlg dlg(&parent, wxID_ANY, "t");
    const int result = RunModal(dlg, {[&] {
        // The fields are filled before the close box is pressed, so the empty results show that
        // the typed values were discarded.
        dlg.companyField->ChangeValue("42");
        dlg.codeField->ChangeValue("code");
        EXPECT_TRUE(PressCloseBox(&dlg));
    }});
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_TRUE(dlg.companyId.empty());
    EXPECT_TRUE(dlg.authCode.empty());
}

TEST(AuthCodeEntryDlg, F1AsksTheParentForHelpOnce) {
    HelpCountingFrame parent;
    int topic = 0;
    // The handler records the help topic, and Skip lets the event go on to the frame's other
    // handlers.
    parent.Bind(wxEVT_MENU, [&](wxCommandEvent& e) {
        topic = e.GetInt();
        e.Skip();
    }, wxID_HELP_CONTEXT);
    {
        // The dialog lives in its own scope, so it is destroyed before the help count is read.
        AuthCodeEntryDlg dlg(&parent, wxID_ANY, "t");
        RunModal(dlg, {[&] { EXPECT_TRUE(PressKey(&dlg, WXK_F1)) << "F1 is not passed on"; },
                       [&] { dlg.EndModal(wxID_CANCEL); }});
    }
    // Queued events are processed here, so a posted help request reaches the parent before it is
    // counted.
    wxYield();
    EXPECT_EQ(parent.helpRequests, 1);
    EXPECT_EQ(topic, ID_AUTH_CODE_HELP);

    // With no parent, F1 must still be taken by the dialog.
    AuthCodeEntryDlg orphan(nullptr, wxID_ANY, "t");
    RunModal(orphan, {[&] { EXPECT_TRUE(PressKey(&orphan, WXK_F1)); }, [&] { orphan.EndModal(wxID_CANCEL); }});
}

TEST(AuthCodeEntryDlg, PromptAnswersThroughTheDialog) {
    // The prompt table is saved so it can be restored at the end for later tests.
    const Prompts saved = GetPrompts();
    InstallAuthCodePrompt();
    wxString id, code;
    const wxString address = "https://appcenter.example.com/connect/oauth2?client_id=c&state=s";
    // The steps run on the next AuthCodeEntryDlg that opens. No wait condition is given, and
    // person.seen records that the dialog appeared.
    DriveNextDialog<AuthCodeEntryDlg> person([&](AuthCodeEntryDlg* dlg) {
        return std::vector<Step>{{"paste the company and the code and press OK",
                                  [dlg, &address] {
                                      ASSERT_TRUE(dlg->addressField);
                                      EXPECT_EQ(dlg->addressField->GetValue(), address);
                                      dlg->companyField->ChangeValue(" 42 ");
                                      dlg->codeField->ChangeValue("code\n");
                                      Click(static_cast<wxButton*>(dlg->FindWindow(wxID_OK)));
                                  },
                                  nullptr}};
    });
    // The address given to the prompt must show up in the dialog, and the typed values come back
    // trimmed: " 42 " becomes "42" and "code\n" becomes "code".
    EXPECT_TRUE(GetPrompts().EnterAuthCode(address, id, code));
    EXPECT_EQ(id, "42");
    EXPECT_EQ(code, "code");
    EXPECT_TRUE(person.seen);
    GetPrompts() = saved;
}
