// A save killed at any moment leaves the invoice file and its backup complete and of
// the right generations, and the next save cleans up after it.
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// MB_KILL_ROUNDS asks for a longer run.
int Rounds() {
    const char* env = std::getenv("MB_KILL_ROUNDS");
    return env && std::atoi(env) > 0 ? std::atoi(env) : 20;
}

// A large file: the fixture's intact invoices under many numbers. Large enough that a
// save takes a while to write; the kill's moment is drawn from the save's own length,
// so every step of a save is hit alike whatever the size.
InvoiceFile LargeFile(const TempDir& dir) {
    const wxString fixture = dir.File("fixture.dat");
    WriteBytes(fixture, ReadBytes(DataFile("invoices/legacy-cp1252.dat")));
    InvoiceFile seed;
    EXPECT_TRUE(seed.Load(fixture));
    ::unlink(fixture.utf8_str());
    InvoiceFile big;
    for (int i = 0; !seed.invoices.empty() && i < 600; ++i) {
        big.invoices.push_back(seed.invoices[i % seed.invoices.size()]);
        big.invoices.back().InvoiceNum = wxString::Format("K-%05d", i);
    }
    return big;
}

// Each save stamps its generation into the last invoice, so that a file one save
// behind (or ahead) is told apart from the right one.
void Stamp(InvoiceFile& file, long generation) {
    file.invoices.back().Message = wxString::Format("generation %ld", generation);
}

// Loads a file that must be complete (every invoice, the last one's number) and
// returns the generation its save stamped, or -1.
long CompleteGeneration(const wxString& path, const InvoiceFile& expected) {
    InvoiceFile loaded;
    EXPECT_TRUE(loaded.Load(path)) << path;
    EXPECT_EQ(loaded.invoices.size(), expected.invoices.size()) << path;
    if (loaded.invoices.size() != expected.invoices.size()) return -1;
    EXPECT_EQ(loaded.invoices.back().InvoiceNum, expected.invoices.back().InvoiceNum) << path;
    long generation = -1;
    EXPECT_TRUE(loaded.invoices.back().Message.AfterLast(' ').ToLong(&generation)) << path;
    return generation;
}

// A save killed between its two renames leaves the previous file in ".bak.new" (and
// ".bak" a generation older) for the next save to move over ".bak"; one killed before
// its first rename leaves ".bak.new" as a second name of the file itself.
bool BackupPending(const wxString& path) {
    struct stat pending {}, current {};
    return ::stat((path + ".bak.new").utf8_str(), &pending) == 0 && ::stat(path.utf8_str(), &current) == 0 &&
           (pending.st_dev != current.st_dev || pending.st_ino != current.st_ino);
}

// Kills a child that saves the file in a loop, a generation further each time, at
// random moments, the given number of times. After each kill the file holds the last
// save the child reported complete or the one it was writing, and the backup the one
// before the file's, both complete. held is the file's generation at the end.
void KillSaves(const TempDir& dir, InvoiceFile big, int rounds, long& held) {
    const wxString path = dir.File(kNewInvoicesFileName);
    Stamp(big, 1);
    ASSERT_TRUE(big.Save(path));
    Stamp(big, 2);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(big.Save(path));  // now with a backup
    const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
    held = 2;

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> delay(0, 3 * once.count() + 1000);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        int report[2];
        ASSERT_EQ(::pipe(report), 0);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(report[0]);
            for (long generation = held + 1;; ++generation) {
                Stamp(big, generation);
                if (!big.Save(path)) ::_exit(1);
                // One write of a few bytes to a pipe is never torn.
                if (::write(report[1], &generation, sizeof generation) != sizeof generation) ::_exit(2);
            }
        }
        ::close(report[1]);
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        long completed = held, reported = 0;
        while (::read(report[0], &reported, sizeof reported) == sizeof reported) completed = reported;
        ::close(report[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "a save of the child failed";

        const long file = CompleteGeneration(path, big);
        EXPECT_TRUE(file == completed || file == completed + 1)
            << "the file holds generation " << file << ", the last completed save was " << completed;
        if (BackupPending(path)) {
            EXPECT_EQ(CompleteGeneration(path + ".bak.new", big), file - 1);
            EXPECT_EQ(CompleteGeneration(path + ".bak", big), file - 2);
        } else {
            EXPECT_EQ(CompleteGeneration(path + ".bak", big), file - 1);
        }
        EXPECT_FALSE(Exists(path + ".damaged"));
        if (::testing::Test::HasFailure()) return;
        held = file;
    }
}

}  // namespace

TEST(InvoiceFileKill, KilledSavesLeaveCompleteFilesAndTheNextSaveCleansUp) {
    TempDir dir;
    const InvoiceFile big = LargeFile(dir);
    ASSERT_FALSE(big.invoices.empty());
    long held = 0;
    KillSaves(dir, big, Rounds(), held);
    // A kill between the temporary's creation and its rename leaves it behind; the
    // next save removes it only once it is too old to belong to a running save.
    const time_t old = std::time(nullptr) - 11 * 60;
    const utimbuf aged{old, old};
    for (const auto& file : FilesStartingWith(dir.Path(), wxString(kNewInvoicesFileName) + ".")) {
        if (file.first.EndsWith(".tmp")) {
            ASSERT_EQ(::utime(dir.File(file.first).utf8_str(), &aged), 0);
        }
    }
    InvoiceFile next = big;
    Stamp(next, held + 1);
    ASSERT_TRUE(next.Save(dir.File(kNewInvoicesFileName)));
    // The backup it kept is the file as the last kill left it.
    EXPECT_EQ(CompleteGeneration(dir.File(wxString(kNewInvoicesFileName) + ".bak"), big), held);
    std::vector<wxString> left;
    for (const auto& file : FilesStartingWith(dir.Path(), "")) left.push_back(file.first);
    EXPECT_EQ(left, (std::vector<wxString>{kNewInvoicesFileName, wxString(kNewInvoicesFileName) + ".bak"}));
}
