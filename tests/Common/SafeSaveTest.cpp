#include "Common/SafeSave.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <sys/stat.h>

using SafeSave::Step;

TEST(SafeSave, WritesNewFileAndKeepsBackupOfOld) {
    TempDir dir;
    const wxString path = dir.File("a.dat");
    ASSERT_TRUE(SafeSave::SaveFile(path, "one", {true, false}));
    EXPECT_EQ(ReadBytes(path), "one");
    EXPECT_FALSE(Exists(path + ".bak"));  // nothing to keep yet

    ASSERT_TRUE(SafeSave::SaveFile(path, "two", {true, false}));
    EXPECT_EQ(ReadBytes(path), "two");
    EXPECT_EQ(ReadBytes(path + ".bak"), "one");
    EXPECT_FALSE(Exists(path + ".bak.new"));

    ASSERT_TRUE(SafeSave::SaveFile(path, "three"));  // no backup asked: .bak untouched
    EXPECT_EQ(ReadBytes(path + ".bak"), "one");
}

TEST(SafeSave, EveryFailedStepLeavesBothFilesAsTheyWere) {
    for (Step step : {Step::Open, Step::Write, Step::Flush, Step::Fsync, Step::Close, Step::Link, Step::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        TempDir dir;
        const wxString path = dir.File("a.dat");
        WriteBytes(path, "old");
        WriteBytes(path + ".bak", "older");
        SafeSave::FailNextSaveAt(step);
        const SafeSave::Result r = SafeSave::SaveFile(path, "new", {true, false});
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.failedAt, step);
        EXPECT_EQ(ReadBytes(path), "old");
        EXPECT_EQ(ReadBytes(path + ".bak"), "older");
        wxArrayString left;
        EXPECT_EQ(wxDir::GetAllFiles(dir.Path(), &left), 2u) << "temporary files left behind";
        // The seam is spent: the next save goes through.
        EXPECT_TRUE(SafeSave::SaveFile(path, "new", {true, false}));
    }
}

TEST(SafeSave, FolderInTheWayOrMissingFolderFails) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("busy").utf8_str(), 0700), 0);
    EXPECT_FALSE(SafeSave::SaveFile(dir.File("busy"), "x", {true, false}));
    EXPECT_FALSE(SafeSave::SaveFile(dir.File("busy"), "x"));
    const SafeSave::Result r = SafeSave::SaveFile(dir.File("missing/a.dat"), "x");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.failedAt, Step::Open);
}

TEST(SafeSave, PrivateFilesAre0600AndReplacedFilesKeepTheirMode) {
    TempDir dir;
    const wxString secret = dir.File("secret");
    ASSERT_TRUE(SafeSave::SaveFile(secret, "s", {false, true}));
    struct stat st {};
    ASSERT_EQ(::stat(secret.utf8_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    const wxString plain = dir.File("plain");
    WriteBytes(plain, "x");
    ::chmod(plain.utf8_str(), 0640);
    ASSERT_TRUE(SafeSave::SaveFile(plain, "y"));
    ASSERT_EQ(::stat(plain.utf8_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
