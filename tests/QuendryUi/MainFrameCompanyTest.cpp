// Selecting a company in the main window: the chooser, the password dialogs, the
// company folder and its files, with every question answered by the test hooks.
#include "tests/support/DialogDriver.h"

#include "Common/Prompts.h"
#include "Common/ui/NewPassDlg.h"
#include "Common/ui/PasswordDlg.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/ui/AuthCodeEntryDlg.h"
#include "Quendry/CompanyChecks.h"
#include "Common/DefaultApplication.h"
#include "Common/SafeSave.h"
#include "Common/ui/ModDelSelectDlg.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/FileSetMove.h"
#include "Quendry/ui/CustomerDialog.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "tests/support/FileDialogAnswer.h"
#include "Quendry/ui/MainFrame.h"
#include "tests/support/DemoCompanyFolder.h"
#include "tests/support/FastPasswordCheck.h"
#include "tests/support/InstallConf.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/SaveFaults.h"
#include "tests/support/Snapshot.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/filename.h>

#include <wx/dir.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <set>
#include <memory>
#include <vector>

#include <sys/time.h>

namespace {

// Plays the person at the new-password dialog: it records the dialog's message line when asked,
// then cancels for an empty password or puts the given one into the dialog's password field and
// returns OK.
class NewPassAnswer : public wxExpectModalBase<NewPassDlg, NewPassAnswer> {
public:
    // The messages vector is optional and is not owned; when given, it must outlive every dialog
    // this answer handles, since each invocation appends to it.
    NewPassAnswer(const wxString& password, std::vector<wxString>* messages = nullptr)
        : password_(password), messages_(messages) {}

protected:
    // The message is taken before the empty check, so a cancelled dialog still shows up in the
    // caller's list, as the new-password case reads it after cancelling.
    int OnInvoked(NewPassDlg* dlg) const override {
        if (messages_) messages_->push_back(dlg->messageText->GetLabelText());
        if (password_.empty()) return wxID_CANCEL;
        // The password goes into the dialog's own field, where the code that opened the dialog
        // reads it once OK comes back.
        dlg->password = password_;
        return wxID_OK;
    }

private:
    wxString password_;
    // Null means the messages are not recorded.
    std::vector<wxString>* messages_;
};

// Answers the authorisation-code dialog by letting the test write the company id and code straight
// into the dialog's fields, and always returns OK.
class AuthCodeAnswer : public wxExpectModalBase<AuthCodeEntryDlg, AuthCodeAnswer> {
public:
    explicit AuthCodeAnswer(std::function<void(wxString&, wxString&)> fill) : fill_(std::move(fill)) {}

protected:
    // The callback runs only when the dialog opens, so a code issued inside it is made at that
    // moment, after the browser step has started the authorisation.
    int OnInvoked(AuthCodeEntryDlg* dlg) const override {
        fill_(dlg->companyId, dlg->authCode);
        return wxID_OK;
    }

private:
    std::function<void(wxString&, wxString&)> fill_;
};

const char* const kStored = "Fernbrook Joinery";

// Each test starts with no settings file, no access file, a fresh log capture and a company
// chooser that records the names it offers and returns whatever choose picks; a test opens the
// window with Open before storing companies, since StoreCompanies reads the frame's ClientId.
class CompanySelection : public ::testing::Test {
protected:
    void SetUp() override {
        // First, so that nothing below can leave a message box waiting.
        log.reset();
        // Paths calls SetUp again inside one test while a capture is already installed, so the old
        // capture is released before the new one is made.
        log = std::make_unique<LogCapture>();
        ::unsetenv("MARROWBILL_INSTALL_CONF");
        // The path is built the way wxFileConfig builds the program's local settings file, so
        // removing it drops settings left by an earlier test.
        const wxString settings =
            wxFileConfig::GetLocalFileName(wxTheApp->GetAppName(), wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
        if (wxFileExists(settings)) wxRemoveFile(settings);
        RemoveAccessFile();
        // Kept so that TearDown can put back whatever prompts were there before this fixture
        // replaced the chooser.
        savedPrompts = GetPrompts();
        // The hook reads choose on each call, so a test can change the pick between two Selects;
        // -1 cancels the chooser.
        GetPrompts().selectCompany = [this](const wxString&, const wxString&, const wxArrayString& choices) {
            offered.push_back(choices);
            const int pick = choose(choices);
            return pick;
        };
    }
    // Destroy only schedules the deletion, which happens during the idle processing below, while
    // the test prompts are still installed.
    void TearDown() override {
        if (frame) frame->Destroy();
        frame = nullptr;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();  // the window is deleted here
        GetPrompts() = savedPrompts;
        RemoveAccessFile();
        // Opening a company makes its folder the current directory, so the next test is moved out
        // of this test's company folder.
        wxFileName::SetCwd("/tmp");
        // Released last, so anything logged while the window and the access file are removed still
        // goes to the capture.
        log.reset();
    }

    // The default AccessFile gives the file path the program uses, so deleting it leaves no stored
    // companies and no password.
    static void RemoveAccessFile() {
        const wxString path = AccessFile().FilePath();
        if (wxFileExists(path)) wxRemoveFile(path);
    }
    MainFrame* Open() {
        // The list's rows are class-wide: another test's rows must not show up here.
        InvoiceListCtrl::rows.clear();
        // The validity flags are class-wide too and must be cleared with the rows, or banding and
        // bold would follow another test's rows.
        InvoiceListCtrl::rowValid.clear();
        frame = new MainFrame;
        // DocPath is set before Show and before any selection, so every company folder is made
        // under the test's temporary directory.
        frame->DocPath = docs.Path();
        frame->Show();
        return frame;
    }
    // An access file with password "pw" that holds these companies.
    void StoreCompanies(const std::vector<wxString>& names) {
        AccessFile access;
        // An empty list still writes a file with the password but no company, which is how the
        // case without a company is set up.
        access.CreateWithPassword("pw");
        ASSERT_TRUE(access.Load(frame->ClientId));
        ASSERT_TRUE(access.CheckPassword("pw"));
        for (wxString name : names) {
            // Each company gets the same fixed id and tokens, with an expiry ninety days from now.
            ASSERT_TRUE(access.SaveCompany(name, "9130350000000001", "access", "refresh",
                                           wxDateTime::Now() + wxDateSpan::Days(90)));
        }
        // Clearing the frame's copy makes the next selection load the file just written rather
        // than state the frame already held.
        frame->Access.Clear();
    }
    // Uses the program's own folder function, so the tests follow whatever name cleaning it
    // applies.
    wxString FolderOf(const wxString& company) const { return CompanyFolderPath(docs.Path(), company); }
    // Sends the select command through the frame's handlers as a button click would; it returns
    // only after the whole selection, modal dialogs included, so dialog answers are set up around
    // it.
    void Select() {
        wxCommandEvent click(wxEVT_BUTTON, ID_SELECT_COMPANY);
        frame->ProcessWindowEvent(click);
    }
    // Chooses the stored company by name; "" picks "--NEW--", nothing cancels.
    static std::function<int(const wxArrayString&)> Pick(const wxString& name) {
        // A name that is not offered gives wxNOT_FOUND, which is -1, so the chooser then acts as
        // cancelled.
        return [name](const wxArrayString& choices) { return choices.Index(name.empty() ? "--NEW--" : name); };
    }

    TempDir docs;
    MainFrame* frame = nullptr;
    Prompts savedPrompts;
    // The default cancels the chooser.
    std::function<int(const wxArrayString&)> choose = [](const wxArrayString&) { return -1; };
    // One entry per time the chooser opened, holding the names it offered.
    std::vector<wxArrayString> offered;
    std::unique_ptr<LogCapture> log;
};

TEST_F(CompanySelection, StoredCompanyWithItsFilesOpensOffline) {
    Open();
    StoreCompanies({kStored, "Other Co"});
    WriteDemoCompanyFolder(FolderOf(kStored), kStored);
    choose = Pick(kStored);
    Select();
    // The chooser opened once, with the stored companies in stored order and the entry for a new
    // company last.
    ASSERT_EQ(offered.size(), 1u);
    EXPECT_EQ(offered[0], wxArrayString(3, std::vector<wxString>{kStored, "Other Co", "--NEW--"}.data()));
    EXPECT_TRUE(frame->CompanySelected);
    EXPECT_FALSE(frame->QBClient.connected) << "a stored company opens without connecting";
    EXPECT_EQ(frame->CompanyNameText->GetValue(), kStored);
    EXPECT_EQ(frame->CompanyFolder, FolderOf(kStored));
    EXPECT_EQ(wxFileName::GetCwd(), FolderOf(kStored));
    EXPECT_EQ(frame->LastPath, frame->CompanyFolder);
    EXPECT_TRUE(frame->RefLists.loaded);
    EXPECT_EQ(frame->FirstQBRow, 0);
    EXPECT_EQ(frame->FirstNewRow, 3);
    EXPECT_EQ(frame->InvoiceList->GetItemCount(), 3);
    EXPECT_TRUE(log->Errors().empty());
    SaveSnapshot(frame, "main-window-open-company");
}

// A new-customers row the program cannot read (a spreadsheet's extra column) never keeps
// the company closed: it opens with the good rows and its invoices, one message names
// the line and the ".damaged" copy, no download is offered, and the next save of the
// list, by New Customer, keeps the row where it was.
TEST_F(CompanySelection, ARefusedNewCustomerRowOpensTheCompanyWithTheGoodRows) {
    Open();
    StoreCompanies({kStored});
    const wxString folder = FolderOf(kStored);
    WriteDemoCompanyFolder(folder, kStored);
    // A good row is the name, 17 empty fields, then "new" and 0.
    std::string row = "\"Harbour Kites\"";
    for (int i = 0; i < 17; ++i) row += ",\"\"";
    row += ",\"new\",0";
    // The refused row copies the good row's fields after its name and adds one more, so it has
    // exactly one field too many.
    const std::string refused = "\"Orchard Lane Dental\"" + row.substr(row.find(',')) + ",\"extra\"";
    const wxString file = folder + "/" + kNewCustomersFileName;
    WriteBytes(file, "\xEF\xBB\xBF" "DisplayName, Title\n" + refused + "\n" + row + "\n");

    choose = Pick(kStored);
    // Counts every modal dialog opened during the selection; zero proves the download question
    // never came.
    dialogdriver::ModalCounter modals;
    Select();
    EXPECT_EQ(modals.count, 0) << "no download question";
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_TRUE(frame->RefLists.loaded);
    EXPECT_EQ(frame->InvoiceList->GetItemCount(), 3);
    // Only the good row is loaded; the refused one is kept aside, not dropped.
    ASSERT_EQ(frame->RefLists.newCustomers.size(), 1u);
    EXPECT_EQ(frame->RefLists.newCustomers[0].DisplayName, "Harbour Kites");
    ASSERT_EQ(log->Errors().size(), 1u);
    EXPECT_NE(log->Errors()[0].Find("Line 2: more fields than a customer row has"), wxNOT_FOUND) << log->Errors()[0];
    EXPECT_TRUE(log->Errors()[0].EndsWith(file + ".damaged")) << log->Errors()[0];

    CustomerRecord added;
    added.Id = "new";
    added.DisplayName = "Ridgeway Cafe";
    frame->RefLists.newCustomers.push_back(added);
    ASSERT_TRUE(frame->RefLists.SaveNewCustomers());
    const std::string saved = ReadBytes(file);
    // The refused row is written back right before the good row, its old place, and the added
    // customer follows.
    EXPECT_NE(saved.find("\n" + refused + "\n\"Harbour Kites\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"Ridgeway Cafe\""), std::string::npos);
}

// Saves killed midway left their temporaries in the company folder. The open removes
// those too old to be a running save of another installation that shares the storage
// folder, and the files they were saving open whole.
TEST_F(CompanySelection, OpenRemovesTheStaleTemporariesOfKilledSaves) {
    Open();
    StoreCompanies({kStored});
    const wxString folder = FolderOf(kStored);
    WriteDemoCompanyFolder(folder, kStored);
    const wxString invoices = folder + "/" + kQBInvoicesFileName;
    const std::string whole = ReadBytes(invoices);
    // Two killed saves of the same file leave two temporaries, each holding the whole file plus 1
    // MiB of spaces, so either one taken for the file would break the check that the file reads as
    // before.
    const wxString stale = KillSaveHalfway(invoices, whole + std::string(1 << 20, ' '), true);
    const wxString fresh = KillSaveHalfway(invoices, whole + std::string(1 << 20, ' '), true);
    ASSERT_FALSE(stale.empty());
    ASSERT_FALSE(fresh.empty());
    // Eleven minutes back is old enough for the open to remove the temporary, while the other one
    // keeps its current time.
    const time_t old = std::time(nullptr) - 11 * 60;
    // utimes takes the access time and then the modification time; both are set to the old time.
    const struct timeval aged[2] = {{old, 0}, {old, 0}};
    ASSERT_EQ(::utimes(stale.utf8_str(), aged), 0);

    choose = Pick(kStored);
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(fresh)) << "perhaps another installation's save";
    EXPECT_EQ(ReadBytes(invoices), whole);
    EXPECT_EQ(frame->InvoiceList->GetItemCount(), 3);
    EXPECT_TRUE(log->Errors().empty());
}

// A download's move killed with a page renamed into place and the next page lost is
// undone by the open before the lists are read: the company opens on its old pages,
// with nothing of the move left.
TEST_F(CompanySelection, OpenPutsBackAMoveAKillLeftUnfinishable) {
    Open();
    StoreCompanies({kStored});
    const wxString folder = FolderOf(kStored);
    WriteDemoCompanyFolder(folder, kStored);
    const wxString first = folder + "/" + wxString::Format(kCustomerFileName, 1);
    const std::string old = ReadBytes(first);
    // The old first page is kept under the replaced-copy name, as the move does before renaming
    // the new page into place.
    WriteBytes(first + kReplacedCopySuffix, old);
    // The first page now holds cut new content, so the company opens only if the old page is put
    // back.
    WriteBytes(first, "{\"QueryResponse\":{\"Customer\":[");  // the new page, not the old
    FileSetMove::Note note;
    note.phase = FileSetMove::Note::Phase::Moving;
    // The first page is marked as already moved and the second as not, the state a kill between
    // the two renames leaves.
    note.files = {{std::string(wxFileName(first).GetFullName().utf8_str()), true},
                  {std::string(wxString::Format(kCustomerFileName, 2).utf8_str()), false}};
    WriteBytes(folder + "/" + kFileSetMoveNoteName, FileSetMove::NoteText(note));
    // Every file's name and content before the open, to compare the folder with afterwards.
    const auto before = FilesStartingWith(folder, "");

    choose = Pick(kStored);
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_TRUE(frame->RefLists.loaded);
    EXPECT_EQ(frame->InvoiceList->GetItemCount(), 3);
    EXPECT_TRUE(log->Errors().empty()) << log->Errors().front();
    EXPECT_EQ(ReadBytes(first), old);
    // Afterwards the old copy and the note are gone and the first page holds its old bytes; every
    // other file is unchanged.
    auto expected = before;
    expected.erase(wxFileName(first).GetFullName() + kReplacedCopySuffix);
    expected.erase(kFileSetMoveNoteName);
    expected[wxFileName(first).GetFullName()] = old;
    EXPECT_EQ(FilesStartingWith(folder, ""), expected);
}

// A reference page that is there but damaged is reported with its place, and the
// download is offered because the files could not be read, not because they are
// missing; the answer No leaves every file of the folder as it was.
TEST_F(CompanySelection, DamagedReferencePagesAreNamedAsUnreadable) {
    Open();
    StoreCompanies({kStored});
    const wxString folder = FolderOf(kStored);
    const wxString page = wxString::Format(kItemFileName, 1);
    const std::string prefix = "{\"QueryResponse\":{\"Item\":";
    const struct {
        const char* what;
        std::function<std::string(const std::string&)> damage;  // of the page's bytes; null: no page
        const char* problem;
    } cases[] = {
        {"cut", [](const std::string& bytes) { return bytes.substr(0, bytes.size() / 2); }, "read"},
        {"10,000 levels deep",
         [&](const std::string&) { return prefix + std::string(10000, '[') + std::string(10000, ']') + "}}"; }, "read"},
        {"invalid UTF-8",
         [](std::string bytes) { return bytes.insert(bytes.find("\"Name\":\"") + 8, "\xC3\x28"); }, "read"},
        {"a number too large", [&](const std::string&) { return prefix + "[{\"Id\":\"1\",\"UnitPrice\":1e400}]}}"; },
         "read"},
        {"missing", nullptr, "find"},
    };
    // The demo folder is written again for each case, so one case's damage never carries into the
    // next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        WriteDemoCompanyFolder(folder, kStored);
        const wxString file = folder + "/" + page;
        if (c.damage)
            WriteBytes(file, c.damage(ReadBytes(file)));
        else
            ASSERT_EQ(::unlink(file.utf8_str()), 0);
        // Taken after the damage, so the comparison below proves that answering No changes nothing
        // further.
        const auto before = FilesStartingWith(folder, "");
        log->Clear();
        wxString asked;
        choose = Pick(kStored);
        // The download question is answered No, and its text is kept to check what was given as
        // the reason.
        wxTEST_DIALOG(Select(), Answer<wxMessageDialog>([&](wxMessageDialog* box) {
                          asked = box->GetMessage();
                          return wxID_NO;
                      }));
        // The reason reads "read the" for a damaged page and "find" for a missing one.
        EXPECT_EQ(asked, wxString::Format("Could not %s offline files for company (%s).\n\nDo you want to download "
                                          "all from QuickBooks Online now?\n",
                                          c.problem == std::string("read") ? "read the" : "find", kStored));
        EXPECT_FALSE(frame->CompanySelected);
        EXPECT_EQ(FilesStartingWith(folder, ""), before);
        const std::vector<wxString> errors = log->Errors();
        ASSERT_FALSE(errors.empty());
        // The summary error always comes last, after the per-page errors.
        EXPECT_EQ(errors.back(), "Error loading QB Ref files.");
        if (c.damage) {
            EXPECT_TRUE(std::any_of(errors.begin(), errors.end(),
                                    [](const wxString& e) { return e.StartsWith("Error: line "); }))
                << errors[0];
            // A damaged page is also named by its list and file name.
            EXPECT_NE(std::find(errors.begin(), errors.end(), "Item: Invalid JSON format:\n" + page), errors.end());
        }
    }
}

// Every way a selection can end, from a window where a company may already be open.
TEST_F(CompanySelection, Paths) {
    // A selection case: what is stored before, whether the demo company is already open, the
    // chooser's pick, an optional setup, the dialog answers wrapped around Select, and the outcome
    // expected.
    struct Case {
        const char* name;
        std::vector<wxString> stored;  // none: no access file at all
        bool emptyAccessFile;
        bool openFirst;                // the demo company is open before
        std::function<int(const wxArrayString&)> choose;
        std::function<void(CompanySelection&)> prepare;
        // When null, Select runs with no dialog answers, so the case must open no modal dialog.
        std::function<void(std::vector<wxString>&, std::vector<wxString>&)> answer;  // runs Select under hooks
        bool selected;
        wxString shownName;
        std::vector<wxString> errors;
    };
    const wxString demo = kDemoCompanyName;
    // Shared by every case and cleared before each one; the answer lambdas append to them through
    // their arguments.
    std::vector<wxString> passwordMessages, newMessages;
    const std::vector<Case> cases = {
        {"cancel keeps the open company", {demo}, false, true, [](const wxArrayString&) { return -1; }, nullptr,
         nullptr, true, demo, {}},
        {"--NEW-- then cancel", {demo}, false, true, Pick(""), nullptr,
         [this](auto& pw, auto&) { wxTEST_DIALOG(Select(), PasswordAnswer("", &pw)); }, false, "", {}},
        {"access file without a company", {}, true, false, Pick(""), nullptr,
         [this](auto& pw, auto&) { wxTEST_DIALOG(Select(), PasswordAnswer("", &pw)); }, false, "", {}},
        {"new password asked for", {demo}, false, false, Pick(""), nullptr,
         [this](auto& pw, auto& fresh) {
             wxTEST_DIALOG(Select(), PasswordAnswer("", &pw, true), NewPassAnswer("", &fresh));
         },
         false, "", {}},
        {"wrong password retried", {demo}, false, false, Pick(""), nullptr,
         [this](auto& pw, auto&) {
             // The right password then leads to the browser, which nobody opens here.
             wxTEST_DIALOG(Select(), PasswordAnswer("wrong", &pw), PasswordAnswer("pw", &pw));
         },
         false, "", {}},
        {"files missing, No", {"Empty Co"}, false, false, Pick("Empty Co"), nullptr,
         [this](auto&, auto&) { wxTEST_DIALOG(Select(), wxExpectModal<wxMessageDialog>(wxID_NO)); }, false,
         "Empty Co", {}},
        {"files missing, Yes", {"Empty Co"}, false, false, Pick("Empty Co"), nullptr,
         [this](auto&, auto&) {
             // The download needs a connection first; its password is refused here.
             wxTEST_DIALOG(Select(), wxExpectModal<wxMessageDialog>(wxID_YES), PasswordAnswer(""));
         },
         false, "Empty Co", {}},
        {"name with nothing for a folder", {demo, "***"}, false, true, Pick("***"), nullptr,
         [this](auto&, auto&) { wxTEST_DIALOG(Select(), wxExpectModal<wxMessageDialog>(wxID_NO)); }, false, "***",
         {}},
        {"unreadable new invoices", {demo}, false, false, Pick(demo),
         [this](CompanySelection&) {
             // Exists, opens, and every read fails.
             const wxString file = FolderOf(kDemoCompanyName) + "/" + kNewInvoicesFileName;
             ASSERT_EQ(::symlink("/proc/self/mem", file.utf8_str()), 0);
         },
         nullptr, false, demo, {}},
    };
    // The cases share one fixture, so each calls SetUp and TearDown itself to get a new window,
    // access file and log; the docs folder stays for the whole test.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        Open();
        // No names and no empty-file flag means no access file at all.
        if (!c.stored.empty() || c.emptyAccessFile) StoreCompanies(c.stored);
        WriteDemoCompanyFolder(FolderOf(demo));
        // Opened first so that a cancelled selection can be checked to leave the demo company open
        // with its rows.
        if (c.openFirst) {
            choose = Pick(demo);
            Select();
            ASSERT_TRUE(frame->CompanySelected);
        }
        // Taken after any first open: 3 rows when the demo company is open, 0 when not.
        const int rowsBefore = frame->InvoiceList->GetItemCount();
        if (c.prepare) c.prepare(*this);
        log->Clear();
        passwordMessages.clear();
        newMessages.clear();
        choose = c.choose;
        offered.clear();
        if (c.answer)
            c.answer(passwordMessages, newMessages);
        else
            Select();
        // A selected case keeps the rows counted before; any other leaves the list, the reference
        // lists and the company folder empty.
        EXPECT_EQ(frame->CompanySelected, c.selected);
        EXPECT_EQ(frame->CompanyNameText->GetValue(), c.shownName);
        EXPECT_EQ(frame->InvoiceList->GetItemCount(), c.selected ? rowsBefore : 0);
        if (!c.selected) {
            EXPECT_TRUE(frame->RefLists.newCustomers.empty() && frame->RefLists.items.empty());
            EXPECT_TRUE(frame->CompanyFolder.empty());
        }
        if (c.emptyAccessFile) {
            EXPECT_TRUE(offered.empty()) << "no chooser without a stored company";
        }
        const wxString name = c.name;
        if (name == "unreadable new invoices") {
            const wxString file = FolderOf(demo) + "/" + kNewInvoicesFileName;
            // Two errors are expected, the second being the exact refusal message naming the file
            // and the company.
            ASSERT_EQ(log->Errors().size(), 2u);
            EXPECT_EQ(log->Errors()[1], "Could not read the file:\n" + file + "\n\nThe company (" + demo +
                                            ") was not opened, so that nothing is saved over it.");
            // No backup shows that nothing was saved over the unreadable file.
            EXPECT_FALSE(wxFileExists(file + ".bak")) << "nothing was saved over it";
        } else if (name != "wrong password retried") {  // that one ends at the unreachable service
            EXPECT_EQ(log->Errors(), c.errors);
        }
        if (name == "wrong password retried") {
            // The first password dialog asks for the password and the second shows the retry text
            // after the wrong one.
            EXPECT_EQ(passwordMessages,
                      (std::vector<wxString>{"Please enter your password:", "Invalid Password - Please try again"}));
        }
        if (name == "new password asked for") {
            ASSERT_EQ(newMessages.size(), 1u);
            EXPECT_TRUE(newMessages[0].Contains("After password change Marrowbill must be re-authorised on QuickBooks."))
                << newMessages[0];
        }
        if (name == "files missing, No" || name == "files missing, Yes") {
            // A declined or failed download keeps the folder that the selection made.
            EXPECT_TRUE(wxFileName::DirExists(FolderOf("Empty Co"))) << "the empty folder stays";
        }
        TearDown();
    }
}

// Companies whose names clean to one folder name, or to nothing, each open a folder,
// settings and files of their own; the folder a company had keeps its name.
TEST_F(CompanySelection, DistinctCompaniesOpenDistinctFolders) {
    Open();
    // These names clean to one folder name or to nothing, yet each company must get a folder of
    // its own.
    const wxString mueller = wxString::FromUTF8("Müller GmbH");
    const std::vector<wxString> others = {wxString::FromUTF8("Möller GmbH"), wxString::FromUTF8("株式会社")};
    StoreCompanies({mueller, others[0], others[1]});
    WriteDemoCompanyFolder(FolderOf(mueller), std::string(mueller.utf8_str()));
    choose = Pick(mueller);
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    // Full paths of every folder directly under the storage folder.
    auto folders = [this] {
        std::set<wxString> found;
        wxDir dir(docs.Path());
        wxString name;
        for (bool more = dir.GetFirst(&name, "", wxDIR_DIRS); more; more = dir.GetNext(&name))
            found.insert(docs.File(name));
        return found;
    };
    std::vector<wxString> opened;
    for (const wxString& name : others) {
        SCOPED_TRACE(name.utf8_string());
        const std::set<wxString> before = folders();
        choose = Pick(name);
        // Its own folder is new and empty: the download is offered.
        wxTEST_DIALOG(Select(), wxExpectModal<wxMessageDialog>(wxID_NO));
        // The set difference gives exactly one new folder for each company, distinct from every
        // folder made before.
        std::set<wxString> made = folders();
        for (const wxString& f : before) made.erase(f);
        ASSERT_EQ(made.size(), 1u);
        const wxString folder = *made.begin();
        // With files in its new folder, the same company now opens without the download question.
        WriteDemoCompanyFolder(folder, std::string(name.utf8_str()));
        Select();
        ASSERT_TRUE(frame->CompanySelected);
        EXPECT_EQ(frame->CompanyFolder, folder);
        EXPECT_EQ(frame->RefLists.companyInfo.CompanyName, name);
        // Each folder gets its own logo path, which shows whose settings a later open reads.
        frame->LogoFile = "/logos/" + wxFileName(folder).GetFullName() + ".png";
        frame->SaveCompanyPreferences();
        opened.push_back(folder);
    }
    choose = Pick(mueller);
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->CompanyFolder, FolderOf(mueller));
    EXPECT_EQ(frame->RefLists.companyInfo.CompanyName, mueller);
    // The first company's settings carry none of the logos saved for the others.
    EXPECT_TRUE(frame->LogoFile.empty()) << "another company's settings: " << frame->LogoFile;
    choose = Pick(others[0]);
    Select();
    // The first of the others reopens in the folder it was given, with its own saved logo.
    EXPECT_EQ(frame->CompanyFolder, opened[0]);
    EXPECT_EQ(frame->LogoFile, "/logos/" + wxFileName(opened[0]).GetFullName() + ".png");
    EXPECT_TRUE(log->Errors().empty()) << log->Errors()[0];
}

TEST_F(CompanySelection, StorageFolderIsCreatedWithItsParents) {
    Open();
    StoreCompanies({"Empty Co"});
    // Two folder levels that do not exist yet under the temporary directory.
    frame->DocPath = docs.File("Documents/Marrowbill");
    choose = Pick("Empty Co");
    wxTEST_DIALOG(Select(), wxExpectModal<wxMessageDialog>(wxID_NO));
    // Opening creates the whole path; the space in the company name becomes an underscore in the
    // folder name.
    EXPECT_TRUE(wxFileName::DirExists(docs.File("Documents/Marrowbill/Empty_Co")));
}

// A first run: no access file, a new password, and the new company authorised in the
// browser against the stand-in, its code typed into the code dialog.
TEST_F(CompanySelection, NewCompanyAuthorisedAgainstTheStandin) {
    standin::Server server;
    ASSERT_TRUE(server.Start());
    ScopedInstallConf conf(ServiceConf(server.DiscoveryUrl(), server.BaseUrl() + "/v3/company/") +
                           "ClientId=c3RhbmRpbi1jbGllbnQ\nClientSecret=c3DpnsVksv9pRSYzDBW\nRedirectUri=" +
                           server.RedirectUri() + "\n");
    Prompts& p = GetPrompts();
    std::vector<wxString> browsed;
    // Every OK/Cancel question is answered OK, the browser only records its URL, and waits return
    // at once.
    p.okCancel = [](const wxString&, const wxString&) { return true; };
    p.openBrowser = [&](const wxString& url) {
        browsed.push_back(url);
        return true;
    };
    p.wait = [](int) {};
    InstallAuthCodePrompt();
    Open();
    // No access file, so the selection starts with the new-password dialog.
    ASSERT_FALSE(wxFileExists(frame->Access.FilePath()));
    // Three modal dialogs, in order: the new password, the authorisation code, and No to the
    // download question.
    wxTEST_DIALOG(Select(), NewPassAnswer("first-pw"), AuthCodeAnswer([&](wxString& id, wxString& code) {
                      id = server.GetOptions().realm;
                      code = wxString::FromUTF8(server.IssueCode(server.RedirectUri()));
                  }),
                  wxExpectModal<wxMessageDialog>(wxID_NO));
    EXPECT_EQ(browsed.size(), 1u);
    EXPECT_EQ(frame->CompanyNameText->GetValue(), kDemoCompanyName);
    EXPECT_TRUE(wxFileName::DirExists(FolderOf(kDemoCompanyName)));
    AccessFile stored;
    ASSERT_TRUE(stored.Load(frame->ClientId));
    EXPECT_TRUE(stored.CheckPassword("first-pw"));
    // The access file holds the new password and exactly one company, the one the server
    // authorised.
    EXPECT_EQ(stored.Names(), wxArrayString(1, std::vector<wxString>{kDemoCompanyName}.data()));
    EXPECT_TRUE(log->Errors().empty());
}

// The invoice commands on an open demo company, then the same invoices after the
// window was closed and opened again.
TEST_F(CompanySelection, InvoiceCommandsAndReopen) {
    Open();
    StoreCompanies({kDemoCompanyName});
    WriteDemoCompanyFolder(FolderOf(kDemoCompanyName));
    choose = Pick(kDemoCompanyName);
    Select();
    ASSERT_TRUE(frame->CompanySelected);
    auto command = [this](int id) {
        wxCommandEvent event(wxEVT_BUTTON, id);
        frame->ProcessWindowEvent(event);
    };
    auto menu = [this](int id) {
        wxCommandEvent event(wxEVT_MENU, id);
        frame->ProcessWindowEvent(event);
    };
    // Maps the selected visible line through indexMap to its data row, or -1 when no line is
    // selected.
    auto selectedIndex = [this] {
        const long line = frame->InvoiceList->GetNextItem(-1, wxLIST_NEXT_ALL, wxLIST_STATE_SELECTED);
        return line < 0 ? -1 : frame->InvoiceList->indexMap[line];
    };
    // Numbers in descending order; the new invoice and the reopened window must both keep this
    // key.
    const int sortKey = -3;
    frame->InvoiceList->SortBy(sortKey);

    // New: the next number above the listed ones, the company's default term and GST mode.
    wxTEST_DIALOG(command(ID_NEW), Answer<InvoiceDialog>([&](InvoiceDialog* d) {
                      EXPECT_EQ(d->GetTitle(), "Edit Invoice:");
                      EXPECT_TRUE(d->isNewInvoice);
                      EXPECT_EQ(d->invoiceList, frame->InvoiceList);
                      EXPECT_EQ(d->invoice.InvoiceNum, "1004");
                      EXPECT_EQ(d->invoice.taxCalcType, TaxInclusive);
                      EXPECT_FALSE(d->invoice.TermName.empty());
                      d->invoice.CustomerName = "Ridgeway Cafe";
                      d->invoice.CustomerID = "58";
                      d->invoice.InvoiceNum = "A-1004";
                      d->invoice.AddLines(2);  // the second stays empty and is dropped
                      d->invoice.lines[0].LineType = SalesItemLine;
                      d->invoice.lines[0].ItemID = "1";
                      d->invoice.lines[0].Description = "Labour";
                      d->invoice.lines[0].Qty = 2;
                      d->invoice.lines[0].Amount = 171;
                      d->invoice.lines[0].TaxCodeID = "10";
                      d->invoice.TotalAmount = 188.1;
                      d->invoice.valid = true;
                      return wxID_OK;
                  }));
    ASSERT_EQ(frame->NewInvoices.invoices.size(), 1u);
    EXPECT_EQ(frame->NewInvoices.invoices[0].lines.size(), 1u);
    EXPECT_EQ(frame->LastNewInvoice, 1004);
    // The new invoice adds a fourth row, data index 3, and becomes the selected one.
    EXPECT_EQ(frame->InvoiceList->GetItemCount(), 4);
    EXPECT_EQ(selectedIndex(), 3);
    EXPECT_EQ(InvoiceListCtrl::sortKey, sortKey);

    // Edit of the new invoice is saved; View of an online one changes nothing.
    wxTEST_DIALOG(command(ID_EDIT), Answer<InvoiceDialog>([&](InvoiceDialog* d) {
                      EXPECT_EQ(d->GetTitle(), "Edit Invoice");
                      EXPECT_TRUE(d->editable);
                      d->invoice.Message = "Edited";
                      // The size the dialog ends with is kept in the frame for the next invoice
                      // dialog.
                      d->dialogSize = wxSize(900, 700);
                      return wxID_OK;
                  }));
    EXPECT_EQ(frame->NewInvoices.invoices[0].Message, "Edited");
    EXPECT_EQ(frame->InvoiceDlgSize, wxSize(900, 700));
    EXPECT_EQ(selectedIndex(), 3);
    // Data row 0 is an online invoice, which opens read-only with no list, and whatever the dialog
    // changes is discarded.
    frame->InvoiceList->SelectDataRow(0);
    wxTEST_DIALOG(command(ID_EDIT), Answer<InvoiceDialog>([&](InvoiceDialog* d) {
                      EXPECT_EQ(d->GetTitle(), "View Invoice");
                      EXPECT_FALSE(d->editable);
                      EXPECT_EQ(d->invoiceList, nullptr);
                      EXPECT_EQ(d->invoice.CustomerID, "58");
                      EXPECT_FALSE(d->invoice.BillAddress.empty()) << "bill-to from the customer";
                      d->invoice.Message = "not kept";
                      return wxID_OK;
                  }));
    EXPECT_EQ(frame->NewInvoices.invoices.size(), 1u);
    EXPECT_EQ(selectedIndex(), 0);

    // Print through the file dialog; the viewer is a fake.
    TempDir pdfs;
    std::vector<wxString> opened;
    // The launcher is replaced so the PDF is recorded instead of shown, and put back to null right
    // after.
    SetFileLauncher([&](const wxString& path) {
        opened.push_back(path);
        return true;
    });
    frame->InvoiceList->SelectDataRow(3);
    Seen seen;
    wxTEST_DIALOG(command(ID_PRINT), FileAnswer(seen, pdfs.File("Invoice#A-1004.pdf")));
    SetFileLauncher(nullptr);
    EXPECT_EQ(seen.name, "Invoice#A-1004.pdf");
    EXPECT_EQ(seen.title, "Invoice PDF File Name...");
    EXPECT_TRUE(wxFileExists(pdfs.File("Invoice#A-1004.pdf")));
    EXPECT_EQ(opened, std::vector<wxString>{pdfs.File("Invoice#A-1004.pdf")});
    // The printed file joins the file history, and its folder becomes the last path.
    EXPECT_EQ(frame->FileHistory->GetCount(), 1u);
    EXPECT_EQ(frame->LastPath, pdfs.Path());

    // Edit New Customers: a rename reaches the invoice that names the customer.
    CustomerRecord customer;
    customer.Id = "new";
    customer.DisplayName = "Zed Pty";
    frame->RefLists.newCustomers.push_back(customer);
    ASSERT_TRUE(frame->RefLists.SaveNewCustomers());
    // The invoice names the customer in other letter case; the rename still reaches it.
    frame->NewInvoices.invoices[0].CustomerName = "zed pty";
    frame->NewInvoices.invoices[0].CustomerID = "new";
    wxTEST_DIALOG(menu(ID_EDIT_NEW_CUSTOMERS),
                  Answer<ModDelSelectDlg>([](ModDelSelectDlg* d) {
                      d->selection = 0;
                      d->selectionText = "Zed Pty";
                      // Yes on the chooser picks modify and opens the customer dialog; No picks
                      // delete.
                      return wxID_YES;
                  }),
                  Answer<CustomerDialog>([](CustomerDialog* d) {
                      d->editRecord->DisplayName = "Zed Holdings";
                      d->refLists->SaveNewCustomers();
                      return wxID_OK;
                  }));
    EXPECT_EQ(frame->NewInvoices.invoices[0].CustomerName, "Zed Holdings");
    // Deleting it asks, since a new invoice names it; the invoice loses the customer.
    wxTEST_DIALOG(menu(ID_EDIT_NEW_CUSTOMERS),
                  Answer<ModDelSelectDlg>([](ModDelSelectDlg* d) {
                      d->selection = 0;
                      d->selectionText = "Zed Holdings";
                      return wxID_NO;
                  }),
                  wxExpectModal<wxMessageDialog>(wxID_YES));
    EXPECT_TRUE(frame->RefLists.newCustomers.empty());
    EXPECT_TRUE(frame->NewInvoices.invoices[0].CustomerName.empty());
    // An invoice without a customer is marked invalid.
    EXPECT_FALSE(frame->NewInvoices.invoices[0].valid);

    // A delete whose save fails is told, and the list in memory keeps the deletion.
    log->Clear();
    frame->InvoiceList->SelectDataRow(3);
    // The next save fails at its rename step; the failure is switched off again at once so that
    // later saves work.
    SafeSave::FailNextSaveAt(SafeSave::Step::Rename);
    wxTEST_DIALOG(command(ID_DELETE), wxExpectModal<wxMessageDialog>(wxID_YES));
    SafeSave::FailNextSaveAt(SafeSave::Step::None);
    EXPECT_TRUE(frame->NewInvoices.invoices.empty());
    // The first error is the failed save and the second the message below.
    ASSERT_EQ(log->Errors().size(), 2u);
    EXPECT_EQ(log->Errors()[1], "The deletion of invoice A-1004 was not saved to \"INVOICES-New.dat\".\n"
                                "The change stays in the list and is written by the next save that succeeds.");

    // A second new invoice, then the window closes and opens again.
    wxTEST_DIALOG(command(ID_NEW), Answer<InvoiceDialog>([&](InvoiceDialog* d) {
                      EXPECT_EQ(d->invoice.InvoiceNum, "1005");
                      d->invoice.CustomerName = "Ada Quill";
                      return wxID_OK;
                  }));
    // Close deletes the window later, so the pointer is dropped here and TearDown does not destroy
    // it twice.
    ASSERT_TRUE(frame->Close());
    frame = nullptr;
    // The old window is deleted here, before a new one is opened.
    wxTheApp->ProcessIdle();
    Open();
    choose = Pick(kDemoCompanyName);
    Select();
    // The save of the second invoice also wrote the earlier deletion, so only 1005 is left after
    // the reopen.
    ASSERT_EQ(frame->NewInvoices.invoices.size(), 1u);
    EXPECT_EQ(frame->NewInvoices.invoices[0].InvoiceNum, "1005");
    EXPECT_EQ(frame->LastNewInvoice, 1005);
    EXPECT_EQ(frame->InvoiceList->GetItemCount(), 4);
    EXPECT_EQ(InvoiceListCtrl::sortKey, sortKey);
    SaveSnapshot(frame, "main-window-after-commands");
}

}  // namespace
