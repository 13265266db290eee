// A second copy of the program started on a data folder that a running copy holds:
// the start says so in an error box and ends before any window or file is made.
#include "Common/ComLog.h"
#include "Quendry/ui/MainApp.h"
#include "tests/support/SaveFaults.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/msgdlg.h>
#include <wx/snglinst.h>
#include <wx/testing.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// The box's message, noted, answered with the button that copies nothing.
class ErrorBox : public wxExpectModalBase<wxMessageDialog, ErrorBox> {
public:
    explicit ErrorBox(wxString* message) : message_(message) {}

protected:
    int OnInvoked(wxMessageDialog* dlg) const override {
        *message_ = dlg->GetMessage();
        EXPECT_TRUE(dlg->GetMessageDialogStyle() & wxICON_ERROR);
        return wxID_CANCEL;
    }

private:
    wxString* message_;
};

TEST(SecondCopy, IsRefusedWhileAnotherCopyRunsOnTheDataFolder) {
    MainApp& app = *GetMainApp();
    app.SetAppName(app.AppName);
    const wxString data = UserDataFolder();

    // The other copy: a process of its own that holds the folder until told to end.
    int held[2], release[2];
    ASSERT_EQ(::pipe(held), 0);
    ASSERT_EQ(::pipe(release), 0);
    std::fflush(nullptr);
    const pid_t other = ::fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        auto lock = ClaimUserDataFolder(data);
        const char ok = lock ? 'y' : 'n';
        char go = 0;
        if (::write(held[1], &ok, 1) == 1) (void)!::read(release[0], &go, 1);
        lock.reset();
        ::_exit(0);
    }
    char ok = 0;
    ASSERT_EQ(::read(held[0], &ok, 1), 1);
    ASSERT_EQ(ok, 'y');
    // Run folders as the other copy uses them, or as a killed copy left them.
    const wxString runs[] = {data + "/Run-a1B2c3", data + "/Download-x9Y8z7"};
    for (const wxString& run : runs) {
        ASSERT_TRUE(wxFileName::Mkdir(run, 0700));
        WriteBytes(run + "/response.txt", "{}");
    }
    const wxString notARun = data + "/Download-old-pages";
    ASSERT_TRUE(wxFileName::Mkdir(notARun, 0700));

    const wxString log = wxFileName(data, app.AppName, "log").GetFullPath();
    const std::string logBefore = Exists(log) ? ReadBytes(log) : std::string();
    // A trim of the log killed midway, or the other copy's own still running.
    const wxString leftTemporary = KillSaveHalfway(log, std::string(1 << 20, 'x'), false);
    ASSERT_FALSE(leftTemporary.empty());
    wxString shown;
    bool started = true;
    wxTEST_DIALOG(started = app.CallOnInit(), ErrorBox(&shown));
    EXPECT_FALSE(started);
    EXPECT_EQ(shown.utf8_string(),
              "Marrowbill is already running.\nOnly one copy at a time can work with your company files.");
    EXPECT_EQ(app.GetTopWindow(), nullptr);
    EXPECT_EQ(wxTopLevelWindows.GetCount(), 0u);
    // Only the refusal reaches the shared log: no start line of a run that never was.
    const std::string logAfter = ReadBytes(log);
    EXPECT_EQ(logAfter.find("START PROGRAM", logBefore.size()), std::string::npos);
    EXPECT_NE(logAfter.find("already running", logBefore.size()), std::string::npos);
    for (const wxString& run : runs) EXPECT_TRUE(Exists(run + "/response.txt")) << "the other copy's";
    EXPECT_TRUE(Exists(leftTemporary)) << "perhaps the other copy's save";

    const char go = 'g';
    ASSERT_EQ(::write(release[1], &go, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(other, &status, 0), other);
    for (int fd : {held[0], held[1], release[0], release[1]}) ::close(fd);

    // Once the other copy has ended, the folder is free again, and what that copy's
    // runs and saves left behind goes, however new.
    EXPECT_TRUE(ClaimUserDataFolder(data));
    for (const wxString& run : runs) EXPECT_FALSE(Exists(run));
    EXPECT_FALSE(Exists(leftTemporary));
    EXPECT_EQ(ReadBytes(log).compare(0, logAfter.size(), logAfter), 0) << "the log as it was";
    EXPECT_TRUE(Exists(notARun));
    wxFileName::Rmdir(notARun);
}

}  // namespace
