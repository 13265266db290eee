/*
 * Tests the password prompt and the new-password dialog. Each has a masked field and a plain
 * field, swapped by an unhide check box, and a validator that rejects blanks and non-ASCII
 * characters. Entries are set with ChangeValue, which sends no text event, so the tests show that
 * the dialogs copy or read whichever field is shown when the box is toggled or OK is pressed.
 * Results come from the public password and newPasswordRequested members after RunModal returns.
 * ModalCounter counts message boxes opened during an OK click, and ExpectValidationBox answers the
 * validator's box with OK.
 */
#include "Common/ui/NewPassDlg.h"
#include "Common/ui/PasswordDlg.h"

#include "tests/support/DialogDriver.h"

#include <wx/valtext.h>

// This dialog accepts an empty entry, unlike NewPassDlg.
TEST(PasswordDlg, OkReturnsTheEntryEvenEmpty) {
    for (const char* entry : {"", "s3cret!"}) {
        SCOPED_TRACE(entry);
        PasswordDlg dlg(nullptr, "Enter the password:", "Password");
        const int result = RunModal(dlg, {[&] {
            dlg.maskedField->ChangeValue(entry);
            Click(dlg.okButton);
        }});
        EXPECT_EQ(wxID_OK, result);
        EXPECT_EQ(entry, dlg.password);
        EXPECT_FALSE(dlg.newPasswordRequested);
    }
}

// The new-password button ends with the Cancel code; only newPasswordRequested distinguishes it
// from a real cancel.
TEST(PasswordDlg, NewPasswordCancelsWithTheRequestSet) {
    PasswordDlg dlg(nullptr, "Enter the password:", "Password");
    const int result = RunModal(dlg, {[&] { Click(dlg.newPasswordButton); }});
    EXPECT_EQ(wxID_CANCEL, result);
    EXPECT_TRUE(dlg.newPasswordRequested);
}

// Esc goes past the shared F1 handler to the dialog's standard Cancel.
TEST(PasswordDlg, EscCancels) {
    PasswordDlg dlg(nullptr, "Enter the password:", "Password");
    const int result = RunModal(dlg, {[&] {
        // There is text in the field, but Esc must still cancel.
        dlg.maskedField->ChangeValue("typed");
        PressKey(dlg.maskedField, WXK_ESCAPE);
    }});
    EXPECT_EQ(wxID_CANCEL, result);
    // The flag stays false, so a plain cancel is not taken for a new-password request.
    EXPECT_FALSE(dlg.newPasswordRequested);
}

// Masked entry, unhide, edit in the plain field, hide again: the edited text travels
// both ways and OK returns it.
TEST(PasswordDlg, UnhideCarriesTheEntryBothWays) {
    PasswordDlg dlg(nullptr, "Enter the password:", "Password");
    const int result = RunModal(dlg, {
        [&] {
            EXPECT_TRUE(dlg.maskedField->IsShown());
            EXPECT_FALSE(dlg.plainField->IsShown());
            dlg.maskedField->ChangeValue("abc");
            Toggle(dlg.unhideCheck, true);
            EXPECT_FALSE(dlg.maskedField->IsShown());
            EXPECT_TRUE(dlg.plainField->IsShown());
            EXPECT_EQ("abc", dlg.plainField->GetValue());
            // The caret goes to the end of the copied text: 3 for "abc".
            EXPECT_EQ(3, dlg.plainField->GetInsertionPoint());
            dlg.plainField->ChangeValue("abcD");
            // Unticking copies the edited plain text back into the masked field.
            Toggle(dlg.unhideCheck, false);
            EXPECT_TRUE(dlg.maskedField->IsShown());
            EXPECT_FALSE(dlg.plainField->IsShown());
            EXPECT_EQ("abcD", dlg.maskedField->GetValue());
        },
        [&] { Click(dlg.okButton); },
    });
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ("abcD", dlg.password);
}

// The masked field is never set, so the OK result can only come from the plain field shown at the
// time.
TEST(PasswordDlg, OkWithUnhideTickedReturnsThePlainEntry) {
    PasswordDlg dlg(nullptr, "Enter the password:", "Password");
    const int result = RunModal(dlg, {[&] {
        Toggle(dlg.unhideCheck, true);
        dlg.plainField->ChangeValue("plain1");
        Click(dlg.okButton);
    }});
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ("plain1", dlg.password);
}

// New password: OK closes only with two equal, non-empty entries, comparing exactly;
// otherwise the dialog stays open with no message and both entries kept.
TEST(NewPassDlg, OkNeedsTwoEqualEntries) {
    // Only an exact, non-empty match closes; "Secret" and "secret" differ in case and keep the
    // dialog open.
    struct Case {
        const char* first;
        const char* second;
        bool closes;
    } const cases[] = {
        {"abc", "", false},       {"", "abc", false}, {"", "", false},
        {"Secret", "secret", false}, {"Secret", "Secret", true},
    };
    // Each case runs twice, the second time with the entries typed into the plain pair.
    for (bool unhide : {false, true}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(wxString::Format("'%s' '%s' unhide %d", c.first, c.second, unhide).utf8_string());
            NewPassDlg dlg(nullptr, "Choose a password:", "New Password");
            // Starts at -1 so a step that never reaches the count fails the zero check after
            // RunModal.
            int messages = -1;
            const int result = RunModal(dlg, {[&] {
                if (unhide) Toggle(dlg.unhideCheck, true);
                wxTextCtrl* first = unhide ? dlg.plainField : dlg.maskedField;
                wxTextCtrl* second = unhide ? dlg.plainFieldAgain : dlg.maskedFieldAgain;
                first->ChangeValue(c.first);
                second->ChangeValue(c.second);
                // Counts only boxes opened by this click; any box, including a validator's, would
                // make the count non-zero.
                dialogdriver::ModalCounter boxes;
                Click(dlg.okButton);
                messages = boxes.count;
                if (!c.closes) {
                    EXPECT_EQ(c.first, first->GetValue());
                    EXPECT_EQ(c.second, second->GetValue());
                }
            }});
            EXPECT_EQ(0, messages);
            EXPECT_EQ(c.closes ? wxID_OK : kStillOpen, result);
            if (c.closes) {
                EXPECT_EQ(c.first, dlg.password);
            }
        }
    }
}

// Both pairs switch together, and the entries made in the plain fields are the ones
// compared and returned.
TEST(NewPassDlg, UnhideSwitchesBothPairs) {
    NewPassDlg dlg(nullptr, "Choose a password:", "New Password");
    const int result = RunModal(dlg, {[&] {
        // The masked pair starts unequal, and only the second plain field is corrected after
        // unhiding. OK succeeding shows that the plain fields are the ones compared.
        dlg.maskedField->ChangeValue("one");
        dlg.maskedFieldAgain->ChangeValue("two");
        Toggle(dlg.unhideCheck, true);
        EXPECT_TRUE(dlg.plainField->IsShown());
        EXPECT_TRUE(dlg.plainFieldAgain->IsShown());
        EXPECT_FALSE(dlg.maskedFieldAgain->IsShown());
        EXPECT_EQ("one", dlg.plainField->GetValue());
        EXPECT_EQ("two", dlg.plainFieldAgain->GetValue());
        dlg.plainFieldAgain->ChangeValue("one");
        Click(dlg.okButton);
    }});
    EXPECT_EQ(wxID_OK, result);
    EXPECT_EQ("one", dlg.password);
}

// Every field refuses a typed blank or non-ASCII letter and takes ordinary ones.
TEST(PasswordDialogs, FieldsRefuseBlanksAndNonAscii) {
    // These dialogs are never shown; the validators are exercised on the fields directly.
    PasswordDlg pass(nullptr, "m", "t");
    NewPassDlg fresh(nullptr, "m", "t");
    const std::vector<wxTextCtrl*> fields = {pass.maskedField,      pass.plainField,
                                             fresh.maskedField,     fresh.plainField,
                                             fresh.maskedFieldAgain, fresh.plainFieldAgain};
    for (size_t i = 0; i < fields.size(); ++i) {
        SCOPED_TRACE(i);
        // TypeCharRefused returns true when the field rejects the typed character.
        EXPECT_TRUE(TypeCharRefused(fields[i], ' '));
        EXPECT_TRUE(TypeCharRefused(fields[i], wxString::FromUTF8("\xc3\xa9")[0]));  // e acute
        EXPECT_FALSE(TypeCharRefused(fields[i], 'a'));
        EXPECT_FALSE(TypeCharRefused(fields[i], '!'));
    }
}

namespace {
// Answers the validator's message box with OK and keeps its text.
class ExpectValidationBox : public wxExpectModalBase<wxMessageDialog, ExpectValidationBox> {
public:
    // The caller owns the string, which must outlive the expectation.
    explicit ExpectValidationBox(wxString* message) : message_(message) {}

protected:
    // Returning wxID_OK closes only the message box; the dialog behind it stays open.
    int OnInvoked(wxMessageDialog* dlg) const override {
        *message_ = dlg->GetMessage();
        return wxID_OK;
    }

private:
    wxString* message_;
};
}  // namespace

// Text that got in anyway (pasted) fails the validation at OK: a message box that
// says what is wrong without quoting the entry, and the dialog stays open.
TEST(PasswordDialogs, ValidationAtOkKeepsTheDialogOpenAndQuotesNothing) {
    // ChangeValue bypasses the per-key filter, as a paste would, so only the check at OK can catch
    // these entries.
    for (const char* entry : {"two words", "caf\xC3\xA9-pw"}) {
        SCOPED_TRACE(entry);
        PasswordDlg pass(nullptr, "Enter the password:", "Password");
        NewPassDlg fresh(nullptr, "Choose a password:", "New Password");
        for (wxDialog* dlg : {static_cast<wxDialog*>(&pass), static_cast<wxDialog*>(&fresh)}) {
            wxString message;
            const int result = RunModal(*dlg, {[&] {
                const wxString text = wxString::FromUTF8(entry);
                if (dlg == &pass) {
                    pass.maskedField->ChangeValue(text);
                    // wxTEST_DIALOG fails the test if the click opens no message box.
                    wxTEST_DIALOG(Click(pass.okButton), ExpectValidationBox(&message));
                } else {
                    fresh.maskedField->ChangeValue(text);
                    // Both entries are equal, so only the validator can stop OK.
                    fresh.maskedFieldAgain->ChangeValue(text);
                    wxTEST_DIALOG(Click(fresh.okButton), ExpectValidationBox(&message));
                }
            }});
            EXPECT_EQ(kStillOpen, result);
            // The message names the rule and does not contain the entry.
            EXPECT_EQ(message, "The password may contain only ASCII characters and no blanks.");
        }
    }
}

// The shared F1 handler is bound in both dialogs.
TEST(PasswordDialogs, F1AsksTheParentForHelp) {
    // The frame is destroyed explicitly after the inner scope, so both dialogs are gone before
    // their parent.
    auto* parent = new HelpCountingFrame;
    {
        PasswordDlg pass(parent, "m", "t");
        NewPassDlg fresh(parent, "m", "t");
        for (wxDialog* dlg : {static_cast<wxDialog*>(&pass), static_cast<wxDialog*>(&fresh)}) {
            const int before = parent->helpRequests;
            // A different field in each dialog shows that F1 is caught from a child, not only from
            // the dialog itself.
            wxWindow* field = dlg == &pass ? pass.maskedField : fresh.maskedFieldAgain;
            const int result = RunModal(*dlg, {[&] { EXPECT_TRUE(PressKey(field, WXK_F1)); },
                                               [&] { EXPECT_EQ(before + 1, parent->helpRequests); }});
            EXPECT_EQ(kStillOpen, result);
        }
    }
    parent->Destroy();
}
