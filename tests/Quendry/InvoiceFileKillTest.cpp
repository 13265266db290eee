// A save killed at any moment leaves the invoice file and its backup complete, and
// the next save cleans up after it.
#include "Quendry/InvoiceFile.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <random>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>

namespace {

// MB_KILL_ROUNDS asks for a longer run.
int Rounds() {
    const char* env = std::getenv("MB_KILL_ROUNDS");
    return env && std::atoi(env) > 0 ? std::atoi(env) : 20;
}

// A large file: the fixture's intact invoices under many numbers.
InvoiceFile LargeFile(const TempDir& dir) {
    const wxString fixture = dir.File("fixture.dat");
    WriteBytes(fixture, ReadBytes(DataFile("invoices/legacy-cp1252.dat")));
    InvoiceFile seed;
    EXPECT_TRUE(seed.Load(fixture));
    ::unlink(fixture.utf8_str());
    InvoiceFile big;
    for (int i = 0; !seed.invoices.empty() && i < 2000; ++i) {
        big.invoices.push_back(seed.invoices[i % seed.invoices.size()]);
        big.invoices.back().InvoiceNum = wxString::Format("K-%05d", i);
    }
    return big;
}

void ExpectComplete(const wxString& path, const InvoiceFile& expected) {
    InvoiceFile loaded;
    ASSERT_TRUE(loaded.Load(path)) << path;
    ASSERT_EQ(loaded.invoices.size(), expected.invoices.size()) << path;
    EXPECT_EQ(loaded.invoices.back().InvoiceNum, expected.invoices.back().InvoiceNum) << path;
}

// Kills a child that saves the file in a loop at random moments, the given number of
// times; after each kill the file and its backup must load complete.
void KillSaves(const TempDir& dir, const InvoiceFile& big, int rounds) {
    const wxString path = dir.File("INVOICES-New.dat");
    ASSERT_TRUE(big.Save(path));
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(big.Save(path));  // now with a backup
    const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);

    std::mt19937 random(std::random_device{}());
    std::uniform_int_distribution<long> delay(0, 3 * once.count() + 1000);
    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE(round);
        std::fflush(nullptr);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (;;) big.Save(path);
        }
        ::usleep(static_cast<useconds_t>(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status));

        ExpectComplete(path, big);
        ExpectComplete(path + ".bak", big);
        EXPECT_FALSE(Exists(path + ".damaged"));
    }
}

}  // namespace

TEST(InvoiceFileKill, KilledSavesLeaveCompleteFilesAndTheNextSaveCleansUp) {
    TempDir dir;
    const InvoiceFile big = LargeFile(dir);
    ASSERT_FALSE(big.invoices.empty());
    KillSaves(dir, big, Rounds());
    // A kill between the temporary's creation and its rename leaves it behind; the
    // next save removes it only once it is too old to belong to a running save.
    const time_t old = std::time(nullptr) - 11 * 60;
    const utimbuf aged{old, old};
    for (const auto& file : FilesStartingWith(dir.Path(), "INVOICES-New.dat.")) {
        if (file.first.EndsWith(".tmp")) {
            ASSERT_EQ(::utime(dir.File(file.first).utf8_str(), &aged), 0);
        }
    }
    ASSERT_TRUE(big.Save(dir.File("INVOICES-New.dat")));
    std::vector<wxString> left;
    for (const auto& file : FilesStartingWith(dir.Path(), "")) left.push_back(file.first);
    EXPECT_EQ(left, (std::vector<wxString>{"INVOICES-New.dat", "INVOICES-New.dat.bak"}));
}
