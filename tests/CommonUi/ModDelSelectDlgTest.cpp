/*
 * Tests the sorted chooser that ends with an edit or delete request for one entry. It also tests
 * the shared F1-key and help-button handlers from DialogHelp. Each dialog runs through RunModal,
 * which performs the queued steps while the dialog is modal and returns its end code, or
 * kStillOpen if no step ended it. The tests read the dialog's public list, buttons, selection and
 * selectionText directly. ButtonsEnabled runs an update-UI pass before reading the button state,
 * so the state reflects the current selection.
 */
#include "Common/ui/DialogHelp.h"
#include "Common/ui/ModDelSelectDlg.h"

#include "tests/support/DialogDriver.h"

namespace {

// Keeps the given order, so the dialog itself must do the sorting the first test checks.
wxArrayString Names(std::initializer_list<const char*> names) {
    wxArrayString items;
    for (const char* n : names) items.Add(n);
    return items;
}

// Returns the edit button's state and also fails the test if the two buttons disagree.
bool ButtonsEnabled(ModDelSelectDlg& dlg) {
    dlg.UpdateWindowUI(wxUPDATE_UI_RECURSE);
    EXPECT_EQ(dlg.editButton->IsEnabled(), dlg.deleteButton->IsEnabled());
    return dlg.editButton->IsEnabled();
}

}  // namespace

// The list is sorted, EDIT and DELETE follow the selection, and both buttons end the
// dialog themselves with their identifier and the chosen entry.
TEST(ModDelSelectDlg, ButtonsEndWithSortedSelection) {
    // Maps each button to the end code it must produce: EDIT gives wxID_YES, DELETE gives wxID_NO.
    struct Case {
        const char* name;
        int button;
    } const cases[] = {{"EDIT", wxID_YES}, {"DELETE", wxID_NO}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Input order Zoe, Adam, Mia sorts to Adam, Mia, Zoe, so row 2 is Zoe.
        ModDelSelectDlg dlg(nullptr, Names({"Zoe", "Adam", "Mia"}), "Customers");
        const int result = RunModal(dlg, {[&] {
            ASSERT_EQ(3u, dlg.list->GetCount());
            EXPECT_EQ("Adam", dlg.list->GetString(0));
            EXPECT_EQ("Zoe", dlg.list->GetString(2));
            // GTK selects the first row when the list takes the focus.
            dlg.list->SetSelection(wxNOT_FOUND);
            EXPECT_FALSE(ButtonsEnabled(dlg));
            dlg.list->SetSelection(2);
            EXPECT_TRUE(ButtonsEnabled(dlg));
            Click(c.button == wxID_YES ? dlg.editButton : dlg.deleteButton);
        }});
        EXPECT_EQ(c.button, result);
        // The reported index is the row in the sorted list, not Zoe's input position 0.
        EXPECT_EQ(2, dlg.selection);
        EXPECT_EQ("Zoe", dlg.selectionText);
    }
}

// Row 1 after sorting is Mia; a double-click on it must end the dialog exactly like EDIT.
TEST(ModDelSelectDlg, DoubleClickMeansEdit) {
    ModDelSelectDlg dlg(nullptr, Names({"Zoe", "Adam", "Mia"}), "Customers");
    const int result = RunModal(dlg, {[&] {
        dlg.list->SetSelection(1);
        wxCommandEvent dclick(wxEVT_LISTBOX_DCLICK, dlg.list->GetId());
        dclick.SetEventObject(dlg.list);
        // Carries the row index, as a real double-click event would.
        dclick.SetInt(1);
        dlg.list->GetEventHandler()->ProcessEvent(dclick);
    }});
    EXPECT_EQ(wxID_YES, result);
    EXPECT_EQ(1, dlg.selection);
    EXPECT_EQ("Mia", dlg.selectionText);
}

// Esc, Cancel and the close box all cancel and leave nothing chosen, even with an
// entry selected in the list.
TEST(ModDelSelectDlg, CancelWaysLeaveNothingChosen) {
    const char* const ways[] = {"Esc", "Cancel", "close box"};
    for (int way = 0; way < 3; ++way) {
        SCOPED_TRACE(ways[way]);
        ModDelSelectDlg dlg(nullptr, Names({"Zoe", "Adam"}), "Customers");
        const int result = RunModal(dlg, {[&] {
            dlg.list->SetSelection(0);
            if (way == 0) {
                EXPECT_TRUE(PressKey(dlg.list, WXK_ESCAPE));
            }
            if (way == 1) Click(dlg.cancelButton);
            if (way == 2) dlg.Close();
        }});
        EXPECT_EQ(wxID_CANCEL, result);
        // Nothing is chosen even though row 0 was selected before cancelling.
        EXPECT_EQ(-1, dlg.selection);
        EXPECT_TRUE(dlg.selectionText.empty());
    }
}

// With no rows nothing can be selected, and since no step ends the dialog RunModal reports
// kStillOpen.
TEST(ModDelSelectDlg, EmptyListKeepsEditAndDeleteDisabled) {
    ModDelSelectDlg dlg(nullptr, wxArrayString(), "Customers");
    const int result = RunModal(dlg, {[&] {
        EXPECT_EQ(0u, dlg.list->GetCount());
        EXPECT_FALSE(ButtonsEnabled(dlg));
    }});
    EXPECT_EQ(kStillOpen, result);
}

// F1 sends one help-context command to the parent and leaves the dialog open; without
// a parent it does nothing. Both the chooser's own key handler and the shared one.
TEST(DialogHelpKeys, F1GoesToTheParentOnly) {
    // The false pass uses ModDelSelectDlg's own key handling; the true pass uses a plain dialog
    // with OnDialogF1Key bound to the char hook.
    for (bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "OnDialogF1Key" : "ModDelSelectDlg");
        // One counting parent serves both owner cases of a pass and is destroyed after them.
        auto* parent = new HelpCountingFrame;
        for (wxWindow* owner : {static_cast<wxWindow*>(parent), static_cast<wxWindow*>(nullptr)}) {
            SCOPED_TRACE(owner ? "with parent" : "without parent");
            std::unique_ptr<wxDialog> dlg;
            if (shared) {
                dlg = std::make_unique<wxDialog>(owner, wxID_ANY, "dialog");
                // Gives the key a child window to start from; the press goes to the OK button if
                // there is one, otherwise to the dialog itself.
                new wxButton(dlg.get(), wxID_OK);
                dlg->Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);
            } else {
                dlg = std::make_unique<ModDelSelectDlg>(owner, Names({"Adam"}), "Customers");
            }
            // The count is taken first because the owner-less run shares the same counter and must
            // leave it unchanged.
            const int before = parent->helpRequests;
            const int result = RunModal(*dlg, {
                [&] { EXPECT_TRUE(PressKey(dlg->FindWindow(wxID_OK) ? dlg->FindWindow(wxID_OK) : dlg.get(), WXK_F1)); },
                [&] { EXPECT_EQ(owner ? before + 1 : before, parent->helpRequests); },
            });
            EXPECT_EQ(kStillOpen, result);
        }
        parent->Destroy();
    }
}

// Other keys pass on: Esc still reaches the dialog's standard handling.
TEST(DialogHelpKeys, OtherKeysPassOn) {
    wxDialog dlg(nullptr, wxID_ANY, "dialog");
    auto* ok = new wxButton(&dlg, wxID_OK);
    new wxButton(&dlg, wxID_CANCEL);
    dlg.Bind(wxEVT_CHAR_HOOK, &OnDialogF1Key);
    const int result = RunModal(dlg, {[&] {
        // A hand-built hook event lets the test read GetSkipped, which is true when the handler
        // passed the key on.
        wxKeyEvent key(wxEVT_CHAR_HOOK);
        key.m_keyCode = 'a';
        key.SetEventObject(ok);
        ok->GetEventHandler()->ProcessEvent(key);
        EXPECT_TRUE(key.GetSkipped());
        // Esc must still reach the standard handling and end the dialog with wxID_CANCEL.
        PressKey(ok, WXK_ESCAPE);
    }});
    EXPECT_EQ(wxID_CANCEL, result);
}

TEST(DialogHelpKeys, HelpButtonGoesToTheParent) {
    auto* parent = new HelpCountingFrame;
    wxDialog dlg(parent, wxID_ANY, "dialog");
    auto* help = new wxButton(&dlg, wxID_HELP);
    // Bound only for wxID_HELP, so other buttons keep their normal handling.
    dlg.Bind(wxEVT_BUTTON, &OnDialogHelpButton, wxID_HELP);
    // The count is checked in a later step, after the click has been processed.
    const int result = RunModal(dlg, {[&] { Click(help); }, [&] { EXPECT_EQ(1, parent->helpRequests); }});
    EXPECT_EQ(kStillOpen, result);
    parent->Destroy();
}
