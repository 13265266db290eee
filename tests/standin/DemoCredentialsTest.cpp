// The demo's client credentials (scripts/demo-credentials): made once per user, kept
// private in the program's data folder, and the same at every later start, so the
// authorisations stored in one demo can be read in the next.
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

struct Outcome {
    int status;
    std::string out;
};

// The script run for a user whose home is home.
Outcome RunScript(const wxString& home) {
    const std::string command = "HOME='" + std::string(home.utf8_str()) + "' bash '" MB_SOURCE_DIR
                                "/scripts/demo-credentials' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return {-1, ""};
    std::string out;
    char buffer[256];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

bool WellFormed(const std::string& bytes) {
    return std::regex_match(bytes, std::regex("[0-9a-f]{32}\n[0-9a-f]{48}\n"));
}

TEST(DemoCredentials, MadeOnceThenKeptPrivately) {
    TempDir home;
    const wxString file = home.File(".Marrowbill/demo-standin-credentials");
    const Outcome first = RunScript(home.Path());
    ASSERT_EQ(first.status, 0);
    EXPECT_EQ(first.out, std::string(file.utf8_str()) + "\n");  // the path, never the secret
    EXPECT_EQ(FileMode(home.File(".Marrowbill")), 0700);
    EXPECT_EQ(FileMode(file), 0600);
    const std::string made = ReadBytes(file);
    EXPECT_TRUE(WellFormed(made)) << made;

    EXPECT_EQ(RunScript(home.Path()).status, 0);
    EXPECT_EQ(ReadBytes(file), made) << "a second start uses the same credentials";

    // A file left readable by others is made private again, and still used.
    ASSERT_EQ(::chmod(file.utf8_str(), 0644), 0);
    EXPECT_EQ(RunScript(home.Path()).status, 0);
    EXPECT_EQ(FileMode(file), 0600);
    EXPECT_EQ(ReadBytes(file), made);
    // Another user's home gets credentials of its own.
    TempDir other;
    EXPECT_EQ(RunScript(other.Path()).status, 0);
    EXPECT_NE(ReadBytes(other.File(".Marrowbill/demo-standin-credentials")), made);
}

TEST(DemoCredentials, ADamagedFileIsReplacedAndALinkRefused) {
    const struct {
        const char* what;
        std::string bytes;
    } damaged[] = {{"empty", ""},
                   {"one line", std::string(32, 'a') + "\n"},
                   {"not hex", std::string(32, 'g') + "\n" + std::string(48, 'a') + "\n"}};
    for (const auto& c : damaged) {
        SCOPED_TRACE(c.what);
        TempDir home;
        ASSERT_EQ(::mkdir(home.File(".Marrowbill").utf8_str(), 0700), 0);
        const wxString file = home.File(".Marrowbill/demo-standin-credentials");
        WriteBytes(file, c.bytes);
        EXPECT_EQ(RunScript(home.Path()).status, 0);
        EXPECT_TRUE(WellFormed(ReadBytes(file))) << ReadBytes(file);
        EXPECT_EQ(FileMode(file), 0600);
    }

    // A link in its place could send the secret anywhere: nothing is written.
    TempDir home, elsewhere;
    ASSERT_EQ(::mkdir(home.File(".Marrowbill").utf8_str(), 0700), 0);
    WriteBytes(elsewhere.File("target"), "keep");
    const wxString link = home.File(".Marrowbill/demo-standin-credentials");
    ASSERT_EQ(::symlink(elsewhere.File("target").utf8_str(), link.utf8_str()), 0);
    const Outcome refused = RunScript(home.Path());
    EXPECT_NE(refused.status, 0);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(ReadBytes(elsewhere.File("target")), "keep");
}

}  // namespace
