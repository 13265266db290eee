/*
 * Checks that AccessFile::SelectCompany shows the company dialog modally and turns the user's
 * choice into a result code and a company name. Each test writes an access file (a password hash
 * line, then one line per company) to the probe's path and loads it. wxTEST_DIALOG then runs
 * SelectCompany while the wxExpectModal specialisation below records what the dialog shows, picks
 * an entry and closes it with a chosen button. SetUp turns wx assertions into test failures and
 * installs the select-company prompt. TearDown resets the prompts and deletes the file so no test
 * sees another's.
 */
#include "QBCommon/ui/SelectCompanyDlg.h"

#include "Common/Prompts.h"
#include "QBCommon/AccessFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/listbox.h>
#include <wx/stattext.h>
#include <wx/testing.h>

#include <cstdio>

namespace {

// What the dialog looked like when it came up.
struct Seen {
    wxString title;
    wxString message;
    wxArrayString choices;
    // Starts at -2 rather than -1, which is wxNOT_FOUND, so a dialog that was never inspected
    // cannot pass for one reporting no selection.
    int selection = -2;
    bool iconOk = false;
    // Starts true so that the EXPECT_FALSE on it passes only once the dialog's parent was really
    // read as null.
    bool hasParent = true;
};

// Joins the labels of the dialog's static texts in child order; the escape character 0 leaves any
// newline inside a label unescaped.
wxString MessageOf(wxWindow* dlg) {
    // The dialog shows each line of its message as a label of its own.
    wxArrayString lines;
    for (wxWindow* child : dlg->GetChildren())
        if (auto* label = dynamic_cast<wxStaticText*>(child)) lines.Add(label->GetLabel());
    return wxJoin(lines, '\n', 0);
}

}  // namespace

// Picks the entry at index (or cancels) and records what was shown.
template <>
class wxExpectModal<SelectCompanyDlg> : public wxExpectModalBase<SelectCompanyDlg> {
public:
    wxExpectModal(int index, Seen* seen, int id = wxID_OK) : index_(index), seen_(seen), id_(id) {}

protected:
    // Everything is read before SetSelection, so the recorded selection is the one the dialog
    // opened with. The returned id becomes the modal result.
    int OnInvoked(SelectCompanyDlg* dlg) const override {
        seen_->title = dlg->GetTitle();
        seen_->message = MessageOf(dlg);
        seen_->selection = dlg->GetSelection();
        // The bundle's emptiness is checked first, so index 0 is only read from a bundle that
        // holds an icon.
        seen_->iconOk = !dlg->GetIcons().IsEmpty() && dlg->GetIcons().GetIconByIndex(0).IsOk();
        seen_->hasParent = dlg->GetParent() != nullptr;
        for (wxWindow* child : dlg->GetChildren())
            if (auto* list = dynamic_cast<wxListBox*>(child)) seen_->choices = list->GetStrings();
        // A negative index leaves the dialog's own selection in place, for cases that only cancel.
        if (index_ >= 0) dlg->SetSelection(index_);
        return id_;
    }

private:
    int index_;
    Seen* seen_;
    int id_;
};

namespace {

class SelectCompanyDlgTest : public ::testing::Test {
protected:
    void SetUp() override {
        wxSetAssertHandler([](const wxString& file, int line, const wxString& func, const wxString& cond,
                              const wxString& msg) {
            ADD_FAILURE() << file << ":" << line << " " << func << " " << cond << " " << msg;
        });
        InstallSelectCompanyPrompt();
        // Deletes any file left at the probe's path, so the test's own write is the only content
        // Load can see.
        std::remove(probe.FilePath().utf8_str());
    }
    void TearDown() override {
        // Assigning a default-constructed Prompts undoes the InstallSelectCompanyPrompt of SetUp.
        GetPrompts() = Prompts();
        std::remove(probe.FilePath().utf8_str());
        wxSetDefaultAssertHandler();
    }
    AccessFile probe;
};

TEST_F(SelectCompanyDlgTest, ChoosesAStoredCompanyOrNew) {
    const wxString hash = HashPassword("pw");
    WriteBytes(probe.FilePath(), std::string(hash.utf8_str()) + "\n\"Acme\",QUJD\n\"Beta Pty\",REVG\n");
    AccessFile file;
    ASSERT_TRUE(file.Load("suffix"));

    struct Case {
        int pick;
        int button;
        int result;
        wxString name;
    };
    // Index 2 is the "--NEW--" entry and gives result 0 with an empty name; a stored entry gives 1
    // and its name; Cancel gives -1 and leaves the name as "before".
    const Case cases[] = {
        {1, wxID_OK, 1, "Beta Pty"},
        {0, wxID_OK, 1, "Acme"},
        {2, wxID_OK, 0, ""},
        {1, wxID_CANCEL, -1, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pick);
        Seen seen;
        wxString name = "before";
        // -9 matches no case's result, so a passing check shows the assignment inside
        // wxTEST_DIALOG really happened.
        int result = -9;
        wxTEST_DIALOG(result = file.SelectCompany(name), wxExpectModal<SelectCompanyDlg>(c.pick, &seen, c.button));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(name, c.name);
        EXPECT_EQ(seen.title, "Select QuickBooks Company");
        EXPECT_EQ(seen.message.ToStdString(),
                  "Choose an existing company to access on QuickBooks,\n or select NEW to authorise access to a new "
                  "company.");
        EXPECT_EQ(seen.choices, wxArrayString(wxSplit("Acme,Beta Pty,--NEW--", ',')));
        EXPECT_EQ(seen.selection, 0);  // the first entry starts selected
        EXPECT_FALSE(seen.hasParent);
        EXPECT_TRUE(seen.iconOk);
    }
}

}  // namespace
