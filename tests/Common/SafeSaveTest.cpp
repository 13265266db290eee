#include "Common/ComLog.h"
#include "Common/SafeSave.h"
#include "tests/support/SaveFaults.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <atomic>
#include <functional>
#include <vector>
#include <ctime>
#include <string>
#include <thread>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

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

TEST(SafeSave, TheNextSaveFinishesTheBackupOfASaveInterruptedBetweenItsRenames) {
    TempDir dir;
    const wxString path = dir.File("a.dat");
    ASSERT_TRUE(SafeSave::SaveFile(path, "one", {true, false}));
    ASSERT_TRUE(SafeSave::SaveFile(path, "two", {true, false}));
    SafeSave::FailNextSaveAt(Step::BackupRename);
    ASSERT_TRUE(SafeSave::SaveFile(path, "three", {true, false}));
    ASSERT_EQ(ReadBytes(path + ".bak.new"), "two");  // as a save killed there leaves it
    ASSERT_EQ(ReadBytes(path + ".bak"), "one");

    // Even a save that then fails keeps the previous generation as ".bak".
    SafeSave::FailNextSaveAt(Step::Write);
    EXPECT_FALSE(SafeSave::SaveFile(path, "four", {true, false}));
    EXPECT_EQ(ReadBytes(path), "three");
    EXPECT_EQ(ReadBytes(path + ".bak"), "two");
    EXPECT_FALSE(Exists(path + ".bak.new"));

    // Killed after the link, before the first rename: "a.dat.bak.new" is "a.dat" itself
    // and ".bak" is already right.
    ASSERT_EQ(::link(path.utf8_str(), (path + ".bak.new").utf8_str()), 0);
    SafeSave::FailNextSaveAt(Step::Write);
    EXPECT_FALSE(SafeSave::SaveFile(path, "four", {true, false}));
    EXPECT_EQ(ReadBytes(path + ".bak"), "two");
    ASSERT_TRUE(SafeSave::SaveFile(path, "four", {true, false}));
    EXPECT_EQ(ReadBytes(path), "four");
    EXPECT_EQ(ReadBytes(path + ".bak"), "three");
    EXPECT_FALSE(Exists(path + ".bak.new"));
}

TEST(SafeSave, LeftoverTemporariesOfTheFileGoOnceTheyAreOld) {
    TempDir dir;
    const wxString path = dir.File("a.dat");
    const auto age = [](const wxString& file, time_t seconds) {
        const struct timeval times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
        ::utimes(file.utf8_str(), times);
    };
    const wxString stale = dir.File("a.dat.mb-Ab12Yz.tmp"), fresh = dir.File("a.dat.mb-Qw34Er.tmp");
    // Not temporaries of this file's saves: another file's, or the user's own; an
    // unmarked one of the earlier form is the folder cleanup's to judge.
    const wxString others[] = {dir.File("b.dat.mb-Ab12Yz.tmp"), dir.File("a.dat.backup"),
                               dir.File("a.dat.mb-Ab12Yz.tmp.x"), dir.File("a.dat.mb-Ab-2Yz.tmp"),
                               dir.File("a.dat.Ab12Yz.tmp")};
    for (const wxString& file : {stale, fresh}) WriteBytes(file, "partial");
    for (const wxString& file : others) WriteBytes(file, "keep");
    for (const wxString& file : others) age(file, 3600);
    age(stale, 3600);
    age(fresh, 60);  // perhaps another instance's save in progress

    ASSERT_TRUE(SafeSave::SaveFile(path, "x"));
    EXPECT_FALSE(Exists(stale));
    EXPECT_TRUE(Exists(fresh));
    for (const wxString& file : others) EXPECT_TRUE(Exists(file)) << file;
}

// A save killed midway leaves its temporary for good. The one copy that holds a folder
// removes every such file there; an open of a folder that other installations may
// share, only those too old to be a running save's. Nothing else in the folder goes.
TEST(SafeSave, TemporariesThatKilledSavesLeftAreRemovedFromTheirFolder) {
    struct Case {
        bool onlyStale;
        time_t age;
        bool removed;
    };
    for (const Case& c : {Case{false, 0, true}, Case{true, 60, false}, Case{true, 3600, true}}) {
        SCOPED_TRACE(::testing::Message() << c.onlyStale << " " << c.age);
        TempDir dir;
        const wxString path = dir.File("a.dat");
        WriteBytes(path, "current");
        WriteBytes(path + ".bak", "older");
        // The user's own files and another program's, however old.
        for (const char* other :
             {"b.dat.mb-Ab-2Yz.tmp", "a.dat.backup", "notes.tmp", ".mb-Ab12Yz.tmp", "a.dat.mb-Ab12Yz.tmpx",
             "notes.backup.tmp", "b.dat.Ab12Yz.tmp"}) {
            WriteBytes(dir.File(other), "keep");
            const struct timeval old[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
            ::utimes(dir.File(other).utf8_str(), old);
        }
        ASSERT_TRUE(wxFileName::Mkdir(dir.File("c.dat.mb-Ab12Yz.tmp")));
        ASSERT_EQ(::symlink(path.utf8_str(), dir.File("d.dat.mb-Ab12Yz.tmp").utf8_str()), 0);

        const wxString left = KillSaveHalfway(path, std::string(1 << 20, 'n'), true);
        ASSERT_FALSE(left.empty());
        EXPECT_EQ(ReadBytes(left).size(), 1u << 19);
        const struct timeval times[2] = {{std::time(nullptr) - c.age, 0}, {std::time(nullptr) - c.age, 0}};
        ::utimes(left.utf8_str(), times);
        auto before = FilesStartingWith(dir.Path(), "");
        before.erase(wxFileName(left).GetFullName());

        SafeSave::RemoveLeftTemporaries(dir.Path(), c.onlyStale, {"a.dat"});
        EXPECT_EQ(Exists(left), !c.removed);
        auto after = FilesStartingWith(dir.Path(), "");
        after.erase(wxFileName(left).GetFullName());
        EXPECT_EQ(after, before);
        EXPECT_EQ(ReadBytes(path), "current");
        EXPECT_TRUE(wxFileName::DirExists(dir.File("c.dat.mb-Ab12Yz.tmp")));
    }
}

// A killed save's temporary carries the program's mark and goes. The earlier versions'
// unmarked form stays, as a user's own copy has it too ("setup.dat.backup.tmp",
// "Report.draft1.tmp"); the log names one of a name the program saves in that folder,
// once however often the folder is cleaned.
TEST(SafeSave, AFolderCleanupTakesOnlyMarkedTemporariesAndNamesTheOlderFormOfItsOwnNamesOnce) {
    const std::vector<std::string> own = {"setup.dat", "Page-%i.json", "List-%s-%i.json", "a.dat.damaged-%i"};
    struct Case {
        const char* name;
        bool removed;
        bool named;
    };
    const Case cases[] = {
        // The program's own, marked: whatever the name, a PDF's of the user's choosing too.
        {"Invoice 42.pdf.mb-Ab12Yz.tmp", true, false},
        {"setup.dat.mb-0aZ9xy.tmp", true, false},
        // The earlier form, of names the program saves here, and a user's copy alike.
        {"setup.dat.Ab12Yz.tmp", false, true},
        {"setup.dat.backup.tmp", false, true},
        {"Page-12.json.Qw34Er.tmp", false, true},
        {"List-Customer-3.json.Qw34Er.tmp", false, true},
        {"a.dat.damaged-2.Qw34Er.tmp", false, true},
        // The earlier form of any other name, and the user's files.
        {"Invoice 42.pdf.Ab12Yz.tmp", false, false},
        {"notes.backup.tmp", false, false},
        {"Report.draft1.tmp", false, false},
        {"budget.2026Q1.tmp", false, false},
        {"photo.IMG001.tmp", false, false},
        {"setup.dat.bak.Ab12Yz.tmp", false, false},
        {"Page-.json.Ab12Yz.tmp", false, false},
        {"Page-07.json.Ab12Yz.tmp", false, false},
        {"Page-1x.json.Ab12Yz.tmp", false, false},
        {"List-Cus tomer-3.json.Ab12Yz.tmp", false, false},
        {"a.dat.damaged.Ab12Yz.tmp", false, false},
        {"setup.dat.mb-Ab12Y.tmp", false, false},
        {"setup.dat.mb-Ab1-Yz.tmp", false, false},
        {".mb-Ab12Yz.tmp", false, false},
    };
    TempDir dir;
    const auto age = [&dir](const char* name, time_t seconds) {
        const struct timeval times[2] = {{std::time(nullptr) - seconds, 0}, {std::time(nullptr) - seconds, 0}};
        ::utimes(dir.File(name).utf8_str(), times);
    };
    for (const Case& c : cases) {
        WriteBytes(dir.File(c.name), "x");
        age(c.name, 3600);
    }
    // One of the earlier form still young may belong to a running save: not named yet.
    WriteBytes(dir.File("setup.dat.Zx98Wv.tmp"), "x");
    const wxString logPath = ComLog().logFileName.GetFullPath();
    const std::string logBefore = Exists(logPath) ? ReadBytes(logPath) : std::string();
    SafeSave::RemoveLeftTemporaries(dir.Path(), true, own);
    SafeSave::RemoveLeftTemporaries(dir.Path(), true, own);
    age("setup.dat.Zx98Wv.tmp", 3600);
    SafeSave::RemoveLeftTemporaries(dir.Path(), true, own);
    const std::string logged = ReadBytes(logPath).substr(logBefore.size());
    const auto mentions = [&logged](const wxString& path) {
        const std::string text(path.utf8_str());
        size_t count = 0;
        for (size_t at = logged.find(text); at != std::string::npos; at = logged.find(text, at + 1)) ++count;
        return count;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Exists(dir.File(c.name)), !c.removed);
        EXPECT_EQ(mentions(dir.File(c.name) + " has the form of an earlier version's unfinished save"), c.named ? 1u : 0u);
    }
    EXPECT_TRUE(Exists(dir.File("setup.dat.Zx98Wv.tmp")));
    EXPECT_EQ(mentions(dir.File("setup.dat.Zx98Wv.tmp")), 1u);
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

    // The umask narrows new files only.
    const mode_t original = ::umask(077);
    ::chmod(plain.utf8_str(), 0664);
    const bool replaced = SafeSave::SaveFile(plain, "z").ok, created = SafeSave::SaveFile(dir.File("new"), "n").ok;
    ::umask(original);
    ASSERT_TRUE(replaced && created);
    EXPECT_EQ(FileMode(plain), 0664);
    EXPECT_EQ(FileMode(dir.File("new")), 0600);
}

// A folder on a memory file system when there is one: the fsyncs of a save cost nothing
// there, so a run of many saves stays short.
class MemoryTempDir {
public:
    MemoryTempDir() {
        char memory[] = "/dev/shm/mbtest.XXXXXX", disk[] = "/tmp/mbtest.XXXXXX";
        const char* made = ::mkdtemp(memory);
        if (!made) made = ::mkdtemp(disk);
        path_ = made ? wxString::FromUTF8(made) : wxString();
    }
    ~MemoryTempDir() { wxFileName::Rmdir(path_, wxPATH_RMDIR_RECURSIVE); }
    wxString File(const wxString& name) const { return path_ + "/" + name; }

private:
    wxString path_;
};

namespace {

// Every umask call of this executable (the program's code is linked in statically)
// comes here first. While a test arms it, the moment a save changes the umask another
// thread's save is run there and then: the interleaving that two threads meet only now
// and then, made every time.
std::function<void()> atUmask;
bool inUmaskHook = false;

}  // namespace

extern "C" mode_t umask(mode_t mask) noexcept {
    const auto previous = static_cast<mode_t>(::syscall(SYS_umask, mask));
    if (atUmask && !inUmaskHook) {
        inUmaskHook = true;
        atUmask();
        inUmaskHook = false;
    }
    return previous;
}

// A save that changes the umask, even for a moment, makes a file saved on another
// thread in that moment world-writable, and can leave the process at 000 for good.
TEST(SafeSave, ASaveOnAnotherThreadWhileASaveRunsGetsTheUmasksMode) {
    const mode_t original = ::umask(022);
    TempDir dir;
    int otherSaves = 0;
    std::vector<int> otherModes;
    atUmask = [&] {
        const wxString other = dir.File(wxString::Format("other-%d.dat", otherSaves++));
        if (SafeSave::SaveFile(other, "x")) otherModes.push_back(FileMode(other));
    };
    const bool created = SafeSave::SaveFile(dir.File("new.dat"), "n").ok;
    WriteBytes(dir.File("old.dat"), "o");
    const bool replaced = SafeSave::SaveFile(dir.File("old.dat"), "r").ok;
    const bool secret = SafeSave::SaveFile(dir.File("secret.dat"), "s", {true, true}).ok;
    atUmask = nullptr;
    const mode_t left = ::umask(original);
    EXPECT_TRUE(created && replaced && secret);
    for (const int mode : otherModes) EXPECT_EQ(mode, 0644);
    EXPECT_EQ(otherSaves, 0) << "the saves changed the umask";
    EXPECT_EQ(left, 022u);
    EXPECT_EQ(FileMode(dir.File("new.dat")), 0644);
}

// Reading the umask means setting it; two saves doing so at once could leave it 000
// for good, and every later file and folder world-writable.
TEST(SafeSave, NewFilesSavedOnTwoThreadsGetTheUmasksModeAndTheUmaskStays) {
    const mode_t original = ::umask(022);  // no other thread runs yet
    struct Restore {
        mode_t mask;
        ~Restore() { ::umask(mask); }
    } restore{original};
    MemoryTempDir dir;
    constexpr int kSaves = 2000;
    std::atomic<int> failed{0}, wrongMode{0};
    // Each save makes a new file, which is checked and removed again.
    const auto saveNewFiles = [&](const wxString& path) {
        const std::string name(path.utf8_str());
        for (int i = 0; i < kSaves; ++i) {
            if (!SafeSave::SaveFile(path, "x")) {
                ++failed;
                continue;
            }
            struct stat st {};
            if (::stat(name.c_str(), &st) != 0 || (st.st_mode & 07777) != 0644) ++wrongMode;
            ::unlink(name.c_str());
        }
    };
    std::thread first(saveNewFiles, dir.File("first.dat")), second(saveNewFiles, dir.File("second.dat"));
    first.join();
    second.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrongMode.load(), 0) << "of " << 2 * kSaves << " new files not 0644";
    EXPECT_EQ(::umask(022), 022u);
}
