// The main window's menu commands and help, with every question, file and folder dialog
// answered by hooks, the help controller replaced by a recording one and the service
// (versions list, revocation) played by the stand-in.
// The standard label first: the About box's generic label header breaks it otherwise.
#include <wx/stattext.h>

#include "Common/ComLog.h"
#include "Common/DefaultApplication.h"
#include "Common/InstallConfig.h"
#include "Common/Prompts.h"
#include "Common/TextHelpers.h"
#include "Common/ui/AboutDialog.h"
#include "Common/ui/ModDelSelectDlg.h"
#include "Common/ui/NewPassDlg.h"
#include "Common/ui/PasswordDlg.h"
#include "QBCommon/ui/AuthCodeEntryDlg.h"
#include "Quendry/ui/CompPrefDlg.h"
#include "Quendry/ui/CustomerDialog.h"
#include "Quendry/ui/InvoiceDialog.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/MainFrame.h"
#include "tests/support/DialogDriver.h"
#include "tests/support/FastPasswordCheck.h"
#include "tests/support/FileDialogAnswer.h"
#include "tests/support/InstallConf.h"
#include "tests/support/LogCapture.h"
#include "tests/support/ModalAnswers.h"
#include "tests/support/Snapshot.h"
#include "tests/support/StandinOptions.h"
#include "tests/support/StandinPorts.h"
#include "tests/support/TestFiles.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>
#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/filesys.h>
#include <wx/fs_arc.h>
#include <wx/html/helpctrl.h>
#include <wx/html/helpwnd.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// Records what the main window asks the help viewer for: -1 stands for the contents.
class RecordingHelp : public wxHtmlHelpController {
public:
    // Records -1 instead of opening a viewer, and returns true so the main window sees the request
    // as successful.
    bool DisplayContents() override {
        shown.push_back(-1);
        return true;
    }
    // Records the section number exactly as the main window passes it.
    bool DisplaySection(int section) override {
        shown.push_back(section);
        return true;
    }
    // Requests in the order they arrived; tests clear it before each case so that only that case's
    // requests are compared.
    std::vector<int> shown;
};

// A message box answered with `answer`, noting its text, caption and style.
class BoxAnswer : public wxExpectModalBase<wxMessageDialog, BoxAnswer> {
public:
    // Holds what the last box showed. count is carried forward, so several boxes answered through
    // the same Seen add up, e.g. a second box leaves count at 2.
    struct Seen {
        wxString message, caption;
        long style = 0;
        int count = 0;
    };
    // seen is kept by pointer, so the Seen must outlive the wxTEST_DIALOG expectation that uses
    // it.
    BoxAnswer(Seen& seen, int answer) : seen_(&seen), answer_(answer) {}

protected:
    // Replaces every field of the Seen at once but bumps count from its previous value, then gives
    // `answer` back as the box's result (wxID_YES, wxID_NO and so on).
    int OnInvoked(wxMessageDialog* dlg) const override {
        *seen_ = {dlg->GetMessage(), dlg->GetTitle(), dlg->GetMessageDialogStyle(), seen_->count + 1};
        return answer_;
    }

private:
    BoxAnswer::Seen* seen_;
    int answer_;
};

// Exact, case-sensitive match anywhere in the list.
bool Contains(const std::vector<wxString>& texts, const wxString& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// The settings group of the test company.
const wxString kGroup = CleanFileName("Fernbrook Joinery");

// Uses the same name and flags as the wxFileConfig readers below, so the file SetUp deletes is the
// one the tests later read.
wxString SettingsPath() {
    return wxFileConfig::GetLocalFileName(wxTheApp->GetAppName(), wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
}

// Runs queued events first and idle handlers next, so that work the frame defers lands before the
// test asserts.
void Idle() {
    wxTheApp->ProcessPendingEvents();
    wxTheApp->ProcessIdle();
}

class MainFrameMenusTest : public ::testing::Test {
protected:
    // The log capture starts before the frame exists, so messages from its construction are
    // caught. Removing the settings file means every frame starts from defaults, and a settings
    // entry can only exist if the test's own command wrote it.
    void SetUp() override {
        log = std::make_unique<LogCapture>();
        if (wxFileExists(SettingsPath())) wxRemoveFile(SettingsPath());
        ::unsetenv("MARROWBILL_INSTALL_CONF");
        // Installed before the frame is built, so every help request from the frame or its dialogs
        // reaches the recorder.
        SetHelpControllerForTests(&help);
        savedPrompts = GetPrompts();
        // The browser is never launched. The page is noted, and the result follows browserWorks,
        // which a test may set to false to simulate a failing browser.
        GetPrompts().openBrowser = [this](const wxString& url) {
            browsed.push_back(url);
            return browserWorks;
        };
        // Shown and idled so that key handling and IsShownOnScreen see a live window.
        frame = new MainFrame;
        frame->Show();
        Idle();
    }
    void TearDown() override {
        // A test that closed the frame itself sets frame to null. Destroy is deferred, so the Idle
        // afterwards lets it finish before the hooks it used are removed.
        if (frame) frame->Destroy();
        Idle();
        SetHelpControllerForTests(nullptr);
        SetFileLauncher({});
        GetPrompts() = savedPrompts;
        ::unsetenv("MARROWBILL_INSTALL_CONF");
        log.reset();
    }

    // Sends the menu event straight into the frame's handlers, as a menu click would. `extra`
    // travels as the event's int, which is how a dialog's help request such as ID_AUTH_CODE_HELP
    // reaches wxID_HELP_CONTEXT.
    void Command(int id, int extra = 0) {
        wxCommandEvent event(wxEVT_MENU, id);
        event.SetInt(extra);
        event.SetEventObject(frame);
        frame->ProcessWindowEvent(event);
        Idle();
    }
    // Runs the command with its one question answered; what the question said.
    BoxAnswer::Seen Answered(int id, int answer) {
        // wxTEST_DIALOG fails the test unless the command shows exactly one message box.
        BoxAnswer::Seen seen;
        wxTEST_DIALOG(Command(id), BoxAnswer(seen, answer));
        return seen;
    }
    // A selected company with its folder, as company selection leaves it.
    void SelectCompany() {
        // Sets the fields company selection would fill. TransferDataToWindow then puts them into
        // the controls, e.g. CompanyNameText.
        frame->CompanySelected = true;
        frame->SelectedCompany = "Fernbrook Joinery";
        frame->CompanyFolder = companyDir.Path();
        frame->LastPath = companyDir.Path();
        frame->TransferDataToWindow();
    }
    // Informational messages only; errors are read separately through log->Errors().
    std::vector<wxString> Infos() const { return log->Texts(wxLOG_Message); }
    std::vector<wxString> Statuses() const { return log->Texts(wxLOG_Status); }
    // Reads the application's own log file from disk, not the captured wx log.
    std::string LogFile() const { return ReadBytes(ComLog().logPath); }

    // Held by pointer so SetUp builds a fresh capture and TearDown drops it before the next test.
    std::unique_ptr<LogCapture> log;
    RecordingHelp help;
    Prompts savedPrompts;
    std::vector<wxString> browsed;
    bool browserWorks = true;
    MainFrame* frame = nullptr;
    // The open company's folder, named as selection names it.
    struct CompanyDir {
        // The folder is made inside a TempDir when the fixture is built. It is named through
        // kGroup, so the folder name equals the settings group the frame writes to.
        CompanyDir() { wxFileName::Mkdir(Path()); }
        wxString Path() const { return parent.File(kGroup); }
        wxString File(const wxString& name) const { return Path() + "/" + name; }
        TempDir parent;
    } companyDir;
};

// ---------------------------------------------------------------- help

TEST_F(MainFrameMenusTest, HelpContextOpensTheSectionOfTheTopic) {
    // Each case sets HelpTopic, sends wxID_HELP_CONTEXT with `extra`, and expects either one
    // section or one error.
    struct Case {
        int topic;
        int extra;
        int section;  // -1 contents; -2 none (the error instead)
        // The topic number quoted in the error. Topic -1 maps to 7 plus extra: extra 0 gives 7,
        // extra 1 gives 8, extra 4 gives 11, which is unknown and reported as 11, and extra -8
        // gives -1. Topic 0 opens the contents.
        int reported;
    };
    std::vector<Case> cases = {
        {0, 0, -1, 0},   {1, 0, 1, 0},    {2, 0, 2, 0},    {3, 0, 3, 0},
        {4, 0, 4, 0},    {5, 0, 5, 0},    {8, 0, 8, 0},    {9, 0, 9, 0},
        {10, 0, 10, 0},  {-1, 0, 7, 0},   {-1, 1, 8, 0},   {-1, 4, -2, 11},
        {-1, -8, -2, -1}, {11, 0, -2, 11}, {-5, 0, -2, -5},
        // The authorisation-code dialog, whatever the topic of the dialog behind it.
        {0, ID_AUTH_CODE_HELP, 6, 0}, {4, ID_AUTH_CODE_HELP, 6, 0}, {-1, ID_AUTH_CODE_HELP, 6, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "topic " << c.topic << " extra " << c.extra);
        // Both recorders are cleared per case, so each case sees only its own single request or
        // error.
        help.shown.clear();
        log->Clear();
        frame->HelpTopic = c.topic;
        Command(wxID_HELP_CONTEXT, c.extra);
        if (c.section == -2) {
            EXPECT_TRUE(help.shown.empty());
            EXPECT_EQ(log->Errors(), std::vector<wxString>{wxString::Format("Unknown Help Topic %i.", c.reported)});
        } else {
            EXPECT_EQ(help.shown, std::vector<int>{c.section});
            EXPECT_TRUE(log->Errors().empty());
        }
    }
    // wxID_HELP opens the contents whatever HelpTopic holds (9 here), and ID_LICENCE always opens
    // section 2.
    frame->HelpTopic = 9;
    help.shown.clear();
    Command(wxID_HELP);
    Command(ID_LICENCE);
    EXPECT_EQ(help.shown, (std::vector<int>{-1, 2}));
}

TEST_F(MainFrameMenusTest, F1InTheMainWindowAsksForTheCurrentTopic) {
    // Yield lets the window system map the frame; without it IsShownOnScreen can still be false.
    wxTheApp->Yield(true);
    ASSERT_TRUE(frame->IsShownOnScreen());
    // PressKey reports whether someone handled the key: F1 is taken by the frame, a plain letter
    // is not.
    EXPECT_TRUE(PressKey(frame, WXK_F1));
    EXPECT_FALSE(PressKey(frame, 'A'));
    Idle();
    EXPECT_EQ(help.shown, std::vector<int>{-1});

    // A hidden frame must not take F1, and no second request may be recorded.
    frame->Hide();
    EXPECT_FALSE(PressKey(frame, WXK_F1));
    Idle();
    EXPECT_EQ(help.shown, std::vector<int>{-1});
}

// Each dialog passes F1 (and the new-customer dialog its Help button) to the main
// window, which opens the section its command set.
TEST_F(MainFrameMenusTest, DialogsF1AndHelpButtonOpenTheirSection) {
    // `topic` is what the frame's HelpTopic holds while the dialog is open; `section` is what F1
    // in that dialog must request.
    struct Case {
        const char* name;
        int topic;
        std::function<wxDialog*()> make;
        int section;
    };
    // The authorisation-code dialog asks for section 6 even though topic 4 is set, and the invoice
    // dialog with topic -1 leads to section 7 through the mapping above.
    const Case cases[] = {
        {"password", 4, [&] { return new PasswordDlg(frame, "Password", "Enter Password"); }, 4},
        {"new password", 5, [&] { return new NewPassDlg(frame, "New password", "New Password"); }, 5},
        {"authorisation code", 4, [&] { return new AuthCodeEntryDlg(frame, wxID_ANY, "Authorise"); }, 6},
        {"invoice", -1, [&] { return new InvoiceDialog(frame, "Invoice", true); }, 7},
        {"new customer", 8, [&] { return new CustomerDialog(frame, "New Customer"); }, 8},
        {"edit new customers", 10,
         [&] {
             wxArrayString names;
             names.Add("Zoe");
             return new ModDelSelectDlg(frame, names, "Edit New Customers");
         },
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        help.shown.clear();
        frame->HelpTopic = c.topic;
        // The dialog is created but never shown modally, so keys and clicks are delivered directly
        // and no hook is needed.
        wxDialog* dlg = c.make();
        EXPECT_TRUE(PressKey(dlg, WXK_F1));
        Idle();
        EXPECT_EQ(help.shown, std::vector<int>{c.section});
        // Only the customer dialog has a Help button. Its click must append the same section a
        // second time.
        if (auto* customer = dynamic_cast<CustomerDialog*>(dlg)) {
            Click(customer->helpButton);
            Idle();
            EXPECT_EQ(help.shown, (std::vector<int>{c.section, c.section}));
        }
        // Each dialog is destroyed and idled away before the next case, so stray events cannot
        // reach the next dialog.
        dlg->Destroy();
        Idle();
    }
    EXPECT_TRUE(log->Errors().empty());
}

// The real help window at a section, as the user sees it.
TEST_F(MainFrameMenusTest, HelpWindowShowsTheSectionPage) {
    // The help book is a zip archive, so the archive handler is needed. The probe path keeps the
    // handler from being added twice when tests repeat in one process.
    if (!wxFileSystem::HasHandlerForPath("file:/x.htb#zip:a.htm")) wxFileSystem::AddHandler(new wxArchiveFSHandler);
    wxHtmlHelpController real;
    // The book is looked up in the resources folder under the application's name with the .htb
    // extension.
    ASSERT_TRUE(real.AddBook(wxFileName(ResourcesFolder(), wxTheApp->GetAppName(), "htb")));
    // Replaces the recorder for this test only; TearDown puts nullptr back.
    SetHelpControllerForTests(&real);
    frame->HelpTopic = 9;
    Command(wxID_HELP_CONTEXT);
    ASSERT_NE(real.GetHelpWindow(), nullptr);
    // The page title shows that topic 9 reached the right page, not just some page.
    EXPECT_EQ(real.GetHelpWindow()->GetHtmlWindow()->GetOpenedPageTitle(), "9. Company preferences");
    // A snapshot is taken only when the controller shows its own frame, sized so pictures are
    // comparable.
    if (real.GetFrame()) {
        real.GetFrame()->SetSize(900, 650);
        SaveSnapshot(real.GetFrame(), "help-section-9");
    }
    // Off the screen before the next picture is taken.
    if (real.GetFrame()) real.GetFrame()->Hide();
    // Quit closes the help window before the controller, a local, goes away at the end of the
    // test.
    real.Quit();
    Idle();
}

// ---------------------------------------------------------------- About

TEST_F(MainFrameMenusTest, AboutShowsTheBoxWithItsOkButton) {
    // Checks that the box comes up in its normal mode rather than as a splash, shows it just long
    // enough for the snapshot, then closes it with OK.
    class Expect : public wxExpectModalBase<AboutDialog, Expect> {
    protected:
        int OnInvoked(AboutDialog* dlg) const override {
            EXPECT_EQ(dlg->GetTitle(), "About Marrowbill...");
            EXPECT_FALSE(dlg->splash);
            dlg->Show();
            SaveSnapshot(dlg, "about");
            dlg->Hide();
            return wxID_OK;
        }
    };
    // Both the menu item and the system-menu item must open the same box.
    wxTEST_DIALOG(Command(wxID_ABOUT), Expect());
    wxTEST_DIALOG(Command(ID_SYSMENU_ABOUT), Expect());
}

// ---------------------------------------------------------------- update check

class UpdateCheckTest : public MainFrameMenusTest {
protected:
    void SetUp() override {
        // The server must be running before the frame and its configuration exist; a failed start
        // stops the test in SetUp.
        ASSERT_TRUE(server.Start());
        MainFrameMenusTest::SetUp();
    }
    // The installation aims the check at the stand-in's list (or elsewhere).
    void AimAt(const std::string& versionsUrl) {
        // The previous configuration is dropped first, so it is undone before the new one is
        // created.
        conf.reset();
        conf = std::make_unique<ScopedInstallConf>("VersionsUrl=" + versionsUrl + "\nWebPage=" + kWebPage + "\n");
    }
    // The page the browser is given when the user agrees to update, whatever the list itself
    // names.
    static constexpr const char* kWebPage = "https://www.example.com/soft/Quendry/";
    standin::Server server;
    std::unique_ptr<ScopedInstallConf> conf;
};

TEST_F(UpdateCheckTest, ComparesTheListedVersionAsANumber) {
    // `list` is the body the server returns; `info` is the one informational message expected when
    // no question is asked.
    struct Case {
        const char* name;
        const char* list;
        int answer;  // 0: no question expected
        const char* info;
    };
    // The cases imply the running version compares equal to 2.1. "2.10" counts as equal because
    // versions are compared as numbers, text that is not a plain number such as "inf" or "2.1.1"
    // counts as no update, and a listed download address is ignored.
    const Case cases[] = {
        {"newer", "Other,9.0\r\nMarrowbill,2.2\r\n", wxID_YES, nullptr},
        {"newer, declined", "Other,1\r\nMarrowbill,3\r\n", wxID_NO, nullptr},
        {"newer, the list names an address", "Other,1\r\nMarrowbill,2.5\r\nDownload,https://elsewhere.example/x\r\n",
         wxID_YES, nullptr},
        {"same text", "Marrowbill,2.1\r\n", 0, "Marrowbill is up to date."},
        {"same number", "Marrowbill,2.10\r\n", 0, "Marrowbill is up to date."},
        {"older", "Marrowbill,1.9\r\n", 0, "Marrowbill is up to date."},
        {"not a number", "Marrowbill,2.2 beta\r\n", 0, "No updates found."},
        {"two points", "Marrowbill,2.1.1\r\n", 0, "No updates found."},
        {"a word strtod reads", "Marrowbill,inf\r\n", 0, "No updates found."},
        {"not listed", "Other,2.2\r\n", 0, "No updates found."},
    };
    AimAt(server.BaseUrl() + "/soft/versions.txt");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log->Clear();
        browsed.clear();
        // Each case replaces the server's reply; the configuration aimed at it stays the same.
        server.SetVersionsList(c.list);
        if (c.answer) {
            BoxAnswer::Seen seen;
            wxTEST_DIALOG(Command(ID_CHECK_UPDATE), BoxAnswer(seen, c.answer));
            EXPECT_EQ(seen.caption, "Update Available");
            // Takes the second line, drops the CR, then keeps what follows the comma. For
            // "Other,9.0\r\nMarrowbill,2.2\r\n" this gives "2.2". It relies on the Marrowbill line
            // being second in every question case.
            const wxString version = wxString(c.list).AfterFirst('\n').BeforeFirst('\r').AfterFirst(',');
            EXPECT_EQ(seen.message, "A newer version of Marrowbill (" + version +
                                        ") is available.\n\nDo you want to go online to download it?\n");
            EXPECT_TRUE(seen.style & wxYES_NO);
            // The browser is opened only on Yes, and always with kWebPage.
            EXPECT_EQ(browsed, c.answer == wxID_YES ? std::vector<wxString>{kWebPage} : std::vector<wxString>{});
            EXPECT_TRUE(Infos().empty());
        } else {
            Command(ID_CHECK_UPDATE);
            EXPECT_EQ(Infos(), std::vector<wxString>{c.info});
            EXPECT_TRUE(browsed.empty());
        }
        EXPECT_TRUE(log->Errors().empty());
    }
}

TEST_F(UpdateCheckTest, FailuresAreReportedAndNothingIsOpened) {
    // A URL on the port returned by DeadPort, for which the check must end in a network error.
    const std::string deadUrl = "http://127.0.0.1:" + std::to_string(DeadPort()) + "/soft/versions.txt";
    AimAt(deadUrl);
    Command(ID_CHECK_UPDATE);
    const std::vector<wxString> errors = log->Errors();
    // The fetch produces two errors; only the second, with the URL, is compared here.
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[1], "Network Error!\n\nURL:\n" + deadUrl);
    // Even after a network failure the command ends with the ordinary no-update message.
    EXPECT_EQ(Infos(), std::vector<wxString>{"No updates found."});

    // A browser that cannot start is reported with the page it was given.
    AimAt(server.BaseUrl() + "/soft/versions.txt");
    // A list with LF-only line ends is still read and leads to the question.
    server.SetVersionsList("Marrowbill,2.2\n");
    browserWorks = false;
    log->Clear();
    BoxAnswer::Seen seen;
    wxTEST_DIALOG(Command(ID_CHECK_UPDATE), BoxAnswer(seen, wxID_YES));
    EXPECT_EQ(log->Errors(), std::vector<wxString>{wxString("Failed to open link in browser:\n") + kWebPage + "\n"});
}

// ---------------------------------------------------------------- de-authorise

class DeauthoriseTest : public MainFrameMenusTest {
protected:
    // Credentials the server is built with and Connect later presents; kRealm is also the company
    // identifier the auth-code prompt returns.
    static constexpr const char* kClientId = "client-7";
    static constexpr const char* kClientSecret = "secret-7";
    static constexpr const char* kRealm = "9130350000000001";

    DeauthoriseTest() : server(StandinOptions(kClientId, kClientSecret, kRealm, "Fernbrook Joinery")) {}

    void SetUp() override {
        ASSERT_TRUE(server.Start());
        MainFrameMenusTest::SetUp();
        // Configuration is installed after the base SetUp, pointing discovery and the company API
        // at this server.
        conf = std::make_unique<ScopedInstallConf>(
            ServiceConf(server.DiscoveryUrl(), server.BaseUrl() + "/v3/company/"));
        Prompts& p = GetPrompts();
        // Waits are skipped and confirmations accepted. The auth-code prompt answers with a code
        // the server issued for its own redirect URI, so authorisation succeeds without user
        // input.
        p.wait = [](int) {};
        p.okCancel = [](const wxString&, const wxString&) { return true; };
        p.enterAuthCode = [this](const wxString&, wxString& id, wxString& code) {
            id = kRealm;
            code = wxString::FromUTF8(server.IssueCode(server.RedirectUri()));
            return true;
        };
        AccessFile& access = frame->Access;
        // The access file needs its private folder. It is created with password "pw", loaded for
        // kClientId and unlocked, so Connect can store tokens.
        ASSERT_TRUE(EnsurePrivateFolder(wxFileName(access.FilePath()).GetPath()));
        access.CreateWithPassword("pw");
        ASSERT_TRUE(access.Load(kClientId));
        ASSERT_TRUE(access.CheckPassword("pw"));
        // Must match the URI the codes were issued for, or exchanging them fails.
        frame->QBClient.redirectUri = server.RedirectUri();
        SelectCompany();
    }
    void TearDown() override {
        // The frame goes first, then the access file it used, so the next test starts without
        // stored credentials.
        MainFrameMenusTest::TearDown();
        wxRemoveFile(AccessFile().FilePath());
    }
    void Connect() {
        // The company name must match the one the server was built with.
        frame->QBClient.companyName = frame->SelectedCompany;
        // On failure the message carries every captured log line to show why.
        ASSERT_TRUE(frame->QBClient.Connect(&frame->Access, kClientId, kClientSecret)) << [&] {
            std::string all;
            for (const wxString& t : log->All()) all += t.utf8_string() + "\n";
            return all;
        }();
        // Requests and log are cleared after connecting, so later assertions see only the
        // deauthorise command's traffic and messages.
        frame->RealmId = frame->QBClient.companyId;
        server.ClearRequests();
        log->Clear();
    }
    // Runs the command with the question answered; the question's text is checked.
    void Deauthorise(int answer) {
        const BoxAnswer::Seen seen = Answered(ID_DEAUTHORISE, answer);
        EXPECT_EQ(seen.caption, "Warning");
        EXPECT_EQ(seen.message,
                  "This will deauthorise Marrowbill access to QuickBooks company: Fernbrook Joinery\n\nAre you sure "
                  "you want to proceed?");
        // The question must carry the exclamation icon; the expected text names the selected
        // company.
        EXPECT_TRUE(seen.style & wxICON_EXCLAMATION);
    }

    standin::Server server;
    std::unique_ptr<ScopedInstallConf> conf;
};

TEST_F(DeauthoriseTest, AcceptedRevocationForgetsTheCompanyIdentifier) {
    Connect();
    Deauthorise(wxID_YES);
    // Exactly one revocation request reached the server.
    EXPECT_EQ(server.Requests(standin::Endpoint::Revoke).size(), 1u);
    EXPECT_FALSE(frame->QBClient.connected);
    EXPECT_TRUE(frame->RealmId.empty());
    EXPECT_EQ(Infos(), std::vector<wxString>{"Marrowbill access to this company (Fernbrook Joinery) on QuickBooks has "
                                             "now been revoked.\nNext time you want to Sync with Quickbooks you will "
                                             "need to Authorise access."});
    // The status line announces the company first and ends with "Done." only on success.
    EXPECT_TRUE(Contains(Statuses(), "De-Authorising Access To Fernbrook Joinery"));
    EXPECT_EQ(Statuses().back(), "Done.");
    EXPECT_TRUE(log->Errors().empty());
    // The company stays open.
    EXPECT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->CompanyNameText->GetValue(), "Fernbrook Joinery");
    // Both the confirmation and the status text are written to the application's log file.
    const std::string lines = LogFile();
    EXPECT_NE(lines.find("Deauthorise confirmed"), std::string::npos);
    EXPECT_NE(lines.find("De-Authorising Access To Fernbrook Joinery"), std::string::npos);
}

TEST_F(DeauthoriseTest, FailedRevocationIsReportedAndNeverShownAsDone) {
    // Each fault makes the revocation fail in a different way: an error reply, or a dropped
    // connection.
    const struct {
        const char* name;
        standin::Fault fault;
    } cases[] = {
        {"refused", standin::Fault::Reply(standin::Endpoint::Revoke, 400, "{\"error\":\"invalid_request\"}")},
        {"connection dropped", standin::Fault::Drop(standin::Endpoint::Revoke)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Connect();
        server.SetFaults({c.fault});
        Deauthorise(wxID_YES);
        EXPECT_TRUE(Contains(log->Errors(), "Deauthorise Request Failed."));
        // The connection is dropped even on failure, but RealmId keeps kRealm, no success message
        // appears and "Done." is never shown.
        EXPECT_FALSE(frame->QBClient.connected);
        EXPECT_EQ(frame->RealmId, kRealm);
        EXPECT_TRUE(Infos().empty());
        EXPECT_FALSE(Contains(Statuses(), "Done."));
        // Faults are cleared so the next case's Connect succeeds.
        server.SetFaults({});
    }
}

TEST_F(DeauthoriseTest, DeclinedOrUnconnectedEndsCancelled) {
    Connect();
    Deauthorise(wxID_NO);
    // Declining the question leaves the connection untouched.
    EXPECT_TRUE(frame->QBClient.connected);
    frame->QBClient.Disconnect();
    // Without the password nothing connects: the command ends there too.
    BoxAnswer::Seen seen;
    // After Disconnect the command asks the question, then the password. An empty password fails
    // to connect, so no revocation is sent.
    wxTEST_DIALOG(Command(ID_DEAUTHORISE), BoxAnswer(seen, wxID_YES), PasswordAnswer(""));
    EXPECT_TRUE(server.Requests(standin::Endpoint::Revoke).empty());
    EXPECT_TRUE(Infos().empty());
    const std::string lines = LogFile();
    // Counts every occurrence in the log file: one for the declined question and one for the
    // failed password.
    size_t cancelled = 0;
    for (size_t at = lines.find("Deauthorise cancelled"); at != std::string::npos;
         at = lines.find("Deauthorise cancelled", at + 1)) {
        ++cancelled;
    }
    EXPECT_EQ(cancelled, 2u);

    // No company: no question at all.
    frame->CompanySelected = false;
    dialogdriver::ModalCounter modals;
    Command(ID_DEAUTHORISE);
    EXPECT_EQ(modals.count, 0);
}

// ---------------------------------------------------------------- storage folder

TEST_F(MainFrameMenusTest, StorageFolderChangeKeepsTheOpenCompany) {
    SelectCompany();
    TempDir storage;
    const wxString oldDocPath = frame->DocPath;

    // Declining the warning leaves DocPath unchanged.
    BoxAnswer::Seen seen = Answered(ID_FOLDER, wxID_NO);
    EXPECT_EQ(seen.caption, "Please confirm");
    EXPECT_EQ(seen.message,
              "Warning: Changing the Database Storage folder may result in loss of any invoices or customers not "
              "already synced with QuickBooks.\n\nAre you sure?\n");
    EXPECT_EQ(frame->DocPath, oldDocPath);

    wxString start;
    // Cancelling the folder picker also changes nothing and writes no settings file.
    wxTEST_DIALOG(Command(ID_FOLDER), BoxAnswer(seen, wxID_YES), FolderAnswer(start, storage.Path(), wxID_CANCEL));
    EXPECT_EQ(frame->DocPath, oldDocPath);
    EXPECT_FALSE(wxFileExists(SettingsPath()));

    // A chosen folder becomes DocPath and is saved under INIT/DocPath. The open company keeps its
    // folder, and its LAST_PATH entry is written under its group.
    wxTEST_DIALOG(Command(ID_FOLDER), BoxAnswer(seen, wxID_YES), FolderAnswer(start, storage.Path()));
    EXPECT_EQ(frame->DocPath, storage.Path());
    EXPECT_TRUE(Contains(Statuses(), "Set Storage Folder: " + storage.Path()));
    EXPECT_TRUE(frame->CompanySelected);
    EXPECT_EQ(frame->CompanyFolder, companyDir.Path());
    wxFileConfig settings(wxTheApp->GetAppName(), wxTheApp->GetVendorName(), "", "",
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
    EXPECT_EQ(settings.Read("INIT/DocPath"), storage.Path());
    EXPECT_EQ(settings.Read(kGroup + "/LAST_PATH"), companyDir.Path());

    // A folder that cannot take company folders is refused with the file helpers' message.
    const wxString gone = storage.File("gone");
    log->Clear();
    wxTEST_DIALOG(Command(ID_FOLDER), BoxAnswer(seen, wxID_YES), FolderAnswer(start, gone));
    EXPECT_EQ(frame->DocPath, storage.Path());
    EXPECT_EQ(log->Errors(), std::vector<wxString>{"Error - folder does not exist:\n" + gone + "/\n"});
}

// ---------------------------------------------------------------- recent invoices

TEST_F(MainFrameMenusTest, RecentInvoicesOpenOnlyExistingPdfFiles) {
    TempDir dir;
    // One lower-case and one upper-case .PDF file exist; the third invoice is never written and
    // run.sh is not a PDF.
    const wxString pdf = dir.File("Invoice#1001.pdf"), upper = dir.File("Invoice#1002.PDF");
    const wxString missing = dir.File("Invoice#1000.pdf"), script = dir.File("run.sh");
    WriteBytes(pdf, "%PDF-1.4\n");
    WriteBytes(upper, "%PDF-1.4\n");
    WriteBytes(script, "#!/bin/sh\n");
    std::vector<wxString> opened;
    bool launches = true;
    // The launcher records paths instead of opening them, and its result follows `launches`.
    SetFileLauncher([&](const wxString& path) {
        opened.push_back(path);
        return launches;
    });
    wxFileHistory* history = frame->FileHistory;
    ASSERT_NE(history, nullptr);
    for (const wxString& f : {pdf, upper, missing, script}) history->AddFileToHistory(f);

    // The menu ID is wxID_FILE1 plus the entry's current index. Indices shift as entries are added
    // and removed, so the entry is looked up on each call.
    auto choose = [&](const wxString& path) {
        for (size_t i = 0; i < history->GetCount(); ++i) {
            if (history->GetHistoryFile(i) == path) return Command(wxID_FILE1 + static_cast<int>(i));
        }
        ADD_FAILURE() << "not in the history: " << path;
    };
    const struct {
        wxString path;
        bool opens;
        bool stays;
    } cases[] = {{pdf, true, true}, {upper, true, true}, {missing, false, false}, {script, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.utf8_string());
        opened.clear();
        log->Clear();
        choose(c.path);
        EXPECT_EQ(opened, c.opens ? std::vector<wxString>{c.path} : std::vector<wxString>{});
        if (!c.opens) {
            EXPECT_EQ(log->Errors(), std::vector<wxString>{"Error - File not found:\n" + c.path});
        }
        bool listed = false;
        for (size_t i = 0; i < history->GetCount(); ++i) listed = listed || history->GetHistoryFile(i) == c.path;
        EXPECT_EQ(listed, c.stays);
    }
    // Only the two PDFs remain.
    EXPECT_EQ(history->GetCount(), 2u);

    // A viewer that cannot start is reported; the entry stays.
    launches = false;
    log->Clear();
    choose(pdf);
    EXPECT_EQ(log->Errors(), std::vector<wxString>{"Failed to open file in default viewer:\n" + pdf});
    EXPECT_EQ(history->GetCount(), 2u);

    // An item beyond the history does nothing.
    opened.clear();
    // wxID_FILE9 refers to index 8, beyond the two entries, so nothing opens.
    Command(wxID_FILE9);
    EXPECT_TRUE(opened.empty());

    Command(ID_CLEAR_RECENT);
    EXPECT_EQ(history->GetCount(), 0u);
    // Clearing an already empty history is harmless.
    Command(ID_CLEAR_RECENT);
    EXPECT_EQ(history->GetCount(), 0u);
}

// ---------------------------------------------------------------- preferences

TEST_F(MainFrameMenusTest, PreferencesGoBothWaysAndKeepUsualFoldersBare) {
    SelectCompany();
    frame->AddBlock = "Own block";
    frame->LogoFile = "logo.png";
    frame->FormatFile = "format1.xml";
    frame->GSTPref = false;
    frame->InvoiceLimit = 5000;
    // LastPath differs from CompanyFolder, so the dialog must open with useCompanyFolder false.
    frame->LastPath = "/elsewhere";
    frame->RefLists.loaded = true;
    // The default address block is built from these fields: name, then address lines, then the
    // phone with a "Phone: " prefix.
    frame->RefLists.companyInfo.CompanyName = "Fernbrook Joinery Pty Ltd";
    frame->RefLists.companyInfo.CompanyAddr = "1 Mill Rd\nOrange NSW 2800";
    frame->RefLists.companyInfo.PrimaryPhone = "02 6300 0000";

    struct Answer {
        const char* name;
        int result;
        wxString logo, format;
        bool useCompanyFolder;
        wxString wantLogo, wantFormat, wantLastPath;
    };
    // A logo inside a subfolder of the company folder, and a format file inside the resources
    // folder.
    const wxString sub = companyDir.File("art/logo.png");
    const wxString resources = wxFileName(ResourcesFolder(), "mine.xml").GetFullPath();
    // Cancel keeps the old values. Files directly in the company folder or the resources folder
    // are stored as bare names. Other paths are kept whole. useCompanyFolder true moves LastPath
    // to the company folder; false leaves it.
    const Answer answers[] = {
        {"cancelled", wxID_CANCEL, companyDir.File("x.png"), "", true, "logo.png", "format1.xml", "/elsewhere"},
        {"files in the usual folders", wxID_OK, companyDir.File("new.png"), resources, false, "new.png", "mine.xml",
         "/elsewhere"},
        {"a subfolder keeps its path", wxID_OK, sub, "/tmp/own.xml", true, sub, "/tmp/own.xml", companyDir.Path()},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.name);
        class Expect : public wxExpectModalBase<CompPrefDlg, Expect> {
        public:
            Expect(MainFrame* frame, RecordingHelp& help, const Answer& answer)
                : frame_(frame), help_(&help), answer_(answer) {}

        protected:
            // First checks that the dialog was loaded from the frame, then writes the case's
            // answers into it as a user would.
            int OnInvoked(CompPrefDlg* dlg) const override {
                EXPECT_EQ(dlg->GetTitle(), "Company Preferences");
                EXPECT_EQ(dlg->companyName, frame_->SelectedCompany);
                EXPECT_EQ(dlg->addressBlock, frame_->AddBlock);
                EXPECT_EQ(dlg->logoFile, frame_->LogoFile);
                EXPECT_EQ(dlg->formatFile, frame_->FormatFile);
                EXPECT_EQ(dlg->gstIncluded, frame_->GSTPref);
                EXPECT_EQ(dlg->invoiceLimit, frame_->InvoiceLimit);
                EXPECT_EQ(dlg->useCompanyFolder, frame_->LastPath == frame_->CompanyFolder);
                EXPECT_EQ(dlg->defaultAddressBlock,
                          "Fernbrook Joinery Pty Ltd\n1 Mill Rd\nOrange NSW 2800\nPhone: 02 6300 0000");
                // F1 while the dialog is open asks for its section.
                help_->shown.clear();
                EXPECT_TRUE(PressKey(dlg, WXK_F1));
                // Only pending events are processed, since the modal hook is still inside the
                // command.
                wxTheApp->ProcessPendingEvents();
                // Section 9 is asked for while the dialog is open, even though HelpTopic is back
                // to 0 after it closes.
                EXPECT_EQ(help_->shown, std::vector<int>{9});
                dlg->logoFile = answer_.logo;
                dlg->formatFile = answer_.format;
                dlg->useCompanyFolder = answer_.useCompanyFolder;
                // The case name in the block shows which case's answer was stored.
                dlg->addressBlock = "Block " + wxString(answer_.name);
                dlg->gstIncluded = true;
                dlg->invoiceLimit = 777;
                return answer_.result;
            }

        private:
            MainFrame* frame_;
            RecordingHelp* help_;
            Answer answer_;
        };
        log->Clear();
        wxTEST_DIALOG(Command(ID_PREFERENCES), Expect(frame, help, a));
        EXPECT_EQ(frame->HelpTopic, 0);
        EXPECT_EQ(frame->LogoFile, a.wantLogo);
        EXPECT_EQ(frame->FormatFile, a.wantFormat);
        EXPECT_EQ(frame->LastPath, a.wantLastPath);
        // The status line starts with the editing notice and is cleared at the end, whether OK or
        // Cancel.
        EXPECT_EQ(Statuses().front(), "Edit Company Preferences...");
        EXPECT_EQ(Statuses().back(), "");
        wxFileConfig settings(wxTheApp->GetAppName(), wxTheApp->GetVendorName(), "", "",
                              wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
        // OK stores the values in the frame and in the company's settings group. Cancel writes no
        // LogoFile entry, which is reliable because SetUp removed the settings file.
        if (a.result == wxID_OK) {
            EXPECT_EQ(frame->AddBlock, "Block " + wxString(a.name));
            EXPECT_TRUE(frame->GSTPref);
            EXPECT_EQ(frame->InvoiceLimit, 777u);
            EXPECT_EQ(settings.Read(kGroup + "/LogoFile"), a.wantLogo);
            EXPECT_EQ(settings.ReadLong(kGroup + "/InvoiceLimit", 0), 777);
        } else {
            EXPECT_EQ(frame->AddBlock, "Own block");
            EXPECT_FALSE(frame->GSTPref);
            EXPECT_FALSE(settings.HasEntry(kGroup + "/LogoFile"));
        }
    }
}

// ---------------------------------------------------------------- invoice dialog size, log file

TEST_F(MainFrameMenusTest, ResetInvoiceDialogSizeIsStoredAtClose) {
    frame->InvoiceDlgSize = wxSize(900, 700);
    for (int32_t& w : frame->InvoiceColWidths) w = 120;
    // The reset zeroes the size and all column widths in memory only, and shows no status.
    Command(ID_RESET_INVOICE_DLG);
    EXPECT_EQ(frame->InvoiceDlgSize, wxSize(0, 0));
    for (int32_t w : frame->InvoiceColWidths) EXPECT_EQ(w, 0);
    EXPECT_TRUE(Statuses().empty());

    // Closing destroys the frame, so frame is cleared to stop TearDown from destroying it again.
    ASSERT_TRUE(frame->Close());
    frame = nullptr;
    Idle();
    wxFileConfig settings(wxTheApp->GetAppName(), wxTheApp->GetVendorName(), "", "",
                          wxCONFIG_USE_LOCAL_FILE | wxCONFIG_USE_SUBDIR);
    // The default -5 tells a missing entry from a stored 0; all six column widths must have been
    // written as 0.
    EXPECT_EQ(settings.ReadLong("Invoice/XSize", -5), 0);
    EXPECT_EQ(settings.ReadLong("Invoice/YSize", -5), 0);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(settings.ReadLong(wxString::Format("Invoice/ColSize%i", i), -5), 0) << i;
}

TEST_F(MainFrameMenusTest, ClearLogWipesOnlyWhenConfirmed) {
    // Puts a known line into the log file before the wipe is tried.
    ComLog().LogMessage("an old line");
    // No keeps the old line and adds a cancellation line.
    const BoxAnswer::Seen seen = Answered(ID_CLEAR_LOG, wxID_NO);
    EXPECT_EQ(seen.caption, "Warning");
    EXPECT_EQ(seen.message, "This will wipe the Marrowbill log file.\n\nAre you sure you want to proceed?");
    EXPECT_TRUE(seen.style & wxICON_EXCLAMATION);
    EXPECT_NE(LogFile().find("an old line"), std::string::npos);
    EXPECT_NE(LogFile().find("Wipe log command cancelled."), std::string::npos);

    // Yes empties the file and writes one line, so exactly one newline remains.
    Answered(ID_CLEAR_LOG, wxID_YES);
    const std::string lines = LogFile();
    EXPECT_EQ(lines.find("an old line"), std::string::npos);
    EXPECT_NE(lines.find("User wiped log file."), std::string::npos);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1);
    EXPECT_TRUE(log->Errors().empty());
}

}  // namespace
