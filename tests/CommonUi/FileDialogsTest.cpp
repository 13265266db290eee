/*
 * Drives the shared file and folder pickers through wxWidgets' modal test hooks. Each dialog is
 * answered with a canned choice, and what the dialog was shown is recorded in a Seen record. The
 * folder, path and extension are passed by reference, and the tests check how the picker rewrites
 * them on OK or Cancel. They also check the start folder, name, title, wildcard and style the
 * dialog received. Before each test the fixture makes a writable subfolder "a" in a temporary
 * directory; the refusal case runs in its own process under a lesser user.
 */
#include "Common/twxFileCommon.h"
#include "tests/support/FileDialogAnswer.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/dirdlg.h>
#include <wx/filedlg.h>
#include <wx/stdpaths.h>
#include <wx/testing.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Two filters; index 0 is the PNG filter, which the input test expects to be preselected.
const wxString kWildcard = "PNG files (*.png)|*.png|All files (*)|*";

class FileDialogs : public ::testing::Test {
protected:
    // The temporary directory gets 0755 and "a" gets 0777 so that the child running as another
    // user can enter the directory and create files in "a". The explicit chmod after mkdir sets
    // the exact mode whatever the umask removed. The ASSERT stops the test if "a" cannot be
    // created.
    void SetUp() override {
        ::chmod(dir.Path().utf8_str(), 0755);
        ASSERT_EQ(::mkdir(dir.File("a").utf8_str(), 0777), 0);
        ::chmod(dir.File("a").utf8_str(), 0777);
    }
    TempDir dir;
    // Filled by FileAnswer or left alone, depending on the answer used.
    Seen seen;
};

}  // namespace

// The stored folder a/gone/gone-too does not exist, so the dialog is expected to open in "a", its
// nearest existing ancestor. The old file name Old.png is still offered although its own folder b
// is elsewhere.
TEST_F(FileDialogs, InputFileChosenStartsInNearestFolder) {
    WriteBytes(dir.File("a/Logo.PNG"), "x");
    wxString folder = dir.File("a/gone/gone-too"), path = dir.File("b/Old.png"), ext;
    int result = 0;
    wxTEST_DIALOG(result = twFileCommon::SelectInputFile(nullptr, kWildcard, folder, path, ext, ""),
                  FileAnswer(seen, dir.File("a/Logo.PNG")));
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(path, dir.File("a/Logo.PNG"));
    // The chosen extension comes back in lower case: "Logo.PNG" gives "png".
    EXPECT_EQ(ext, "png");
    EXPECT_EQ(folder, dir.File("a"));

    EXPECT_EQ(seen.title, "Select Input File...");
    EXPECT_EQ(seen.folder, dir.File("a"));
    EXPECT_EQ(seen.name, "Old.png");
    EXPECT_EQ(seen.wildcard, kWildcard);
    // Only the open and save bits are masked in, so other style flags do not matter: open mode,
    // file must exist, never save.
    EXPECT_EQ(seen.style & (wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_SAVE), wxFD_OPEN | wxFD_FILE_MUST_EXIST);
    EXPECT_EQ(seen.filter, 0);
}

// A relative folder is not used as the start, so the dialog opens in the application's documents
// folder. Cancel empties path and extension but leaves the folder text as it was.
TEST_F(FileDialogs, InputFileCancelledEmptiesPathKeepsFolder) {
    wxString folder = "relative/folder", path = dir.File("a/Old.png"), ext = "png";
    int result = 0;
    wxTEST_DIALOG(result = twFileCommon::SelectInputFile(nullptr, kWildcard, folder, path, ext, "Logo"),
                  FileAnswer(seen, "", wxID_CANCEL));
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(path, "");
    EXPECT_EQ(ext, "");
    EXPECT_EQ(folder, "relative/folder");
    EXPECT_EQ(seen.title, "Logo");
    EXPECT_EQ(seen.folder, wxStandardPaths::Get().GetAppDocumentsDir());
}

TEST_F(FileDialogs, OutputFileChosenAndCancelled) {
    wxString folder = dir.File("a"), path = dir.File("elsewhere/Invoice#12.pdf"), ext;
    int result = 0;
    // Collects log output so the check at the end can confirm that a writable target raised no
    // message.
    LogCapture log;
    wxTEST_DIALOG(result = twFileCommon::SelectOutputFile(nullptr, kWildcard, folder, path, ext, ""),
                  FileAnswer(seen, dir.File("a/Out.PDF")));
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(path, dir.File("a/Out.PDF"));
    EXPECT_EQ(ext, "pdf");
    EXPECT_EQ(folder, dir.File("a"));
    EXPECT_EQ(seen.title, "Select Output File Name...");
    EXPECT_EQ(seen.name, "Invoice#12.pdf");  // the old name, in the start folder
    EXPECT_EQ(seen.style & (wxFD_SAVE | wxFD_OVERWRITE_PROMPT | wxFD_OPEN), wxFD_SAVE | wxFD_OVERWRITE_PROMPT);
    EXPECT_TRUE(log.All().empty());

    // This call reuses the results of the first. Cancel here leaves path, extension and folder
    // untouched, unlike the input picker, which empties them.
    wxTEST_DIALOG(result = twFileCommon::SelectOutputFile(nullptr, kWildcard, folder, path, ext, "Print"),
                  FileAnswer(seen, "", wxID_CANCEL));
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(path, dir.File("a/Out.PDF"));
    EXPECT_EQ(ext, "pdf");
    EXPECT_EQ(folder, dir.File("a"));
}

// Runs in the child process of the refusal test; its exit code tells what went wrong.
void ChooseLockedFileAsNobody(const TempDir& dir, const wxString& target) {
    // Each exit code names one failed step, since the parent sees only the code: 10 means the user
    // switch failed. _exit ends the child without running atexit handlers or flushing stdio.
    if (!DropToNobody()) ::_exit(10);
    Seen seen;
    wxString folder = dir.Path(), path, ext;
    int result = 0;
    LogCapture log;
    wxTEST_DIALOG(result = twFileCommon::SelectOutputFile(nullptr, kWildcard, folder, path, ext, ""),
                  FileAnswer(seen, target));
    // The only error expected is this one line, with the full path followed by a newline.
    const std::vector<wxString> expected = {
        "Error - File is in use, or you do not have write permission:\n" + target + "\n"};
    // A refused target ends as wxID_CANCEL, yet the next check expects path, extension and folder
    // to hold the refused choice.
    if (result != wxID_CANCEL) ::_exit(11);
    if (path != target || ext != "pdf" || folder != dir.File("a")) ::_exit(12);
    ::_exit(log.Errors() == expected ? 0 : 13);
}

// Root may write a read-only file, so the refusal is shown as nobody, in a fresh
// process of its own (a forked copy would share this one's display connection).
TEST_F(FileDialogs, OutputFileRefusedKeepsTheChoice) {
    const wxString target = dir.File("a/Locked.PDF");
    WriteBytes(target, "old");
    ::chmod(target.utf8_str(), 0444);
    // The "threadsafe" style runs the child as a fresh execution of the test binary rather than a
    // bare fork, as the comment above requires.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ChooseLockedFileAsNobody(dir, target), ::testing::ExitedWithCode(0), "");
    // The read-only file still holds its old content after the child has finished.
    EXPECT_EQ(ReadBytes(target), "old");
}

// An existing folder is the start and is replaced on OK; a vanished one makes the dialog start in
// the documents folder and survives Cancel unchanged.
TEST_F(FileDialogs, SelectFolder) {
    wxString folder = dir.File("a"), start;
    int result = 0;
    wxTEST_DIALOG(result = twFileCommon::SelectFolder(nullptr, folder, "Storage folder"),
                  FolderAnswer(start, dir.Path()));
    EXPECT_EQ(result, wxID_OK);
    EXPECT_EQ(folder, dir.Path());
    EXPECT_EQ(start, dir.File("a"));

    folder = dir.File("gone");  // no longer there: start in the documents folder
    wxTEST_DIALOG(result = twFileCommon::SelectFolder(nullptr, folder, "Storage folder"),
                  FolderAnswer(start, "", wxID_CANCEL));
    EXPECT_EQ(result, wxID_CANCEL);
    EXPECT_EQ(folder, dir.File("gone"));
    EXPECT_EQ(start, wxStandardPaths::Get().GetAppDocumentsDir());
}
