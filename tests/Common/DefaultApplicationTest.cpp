#include "Common/DefaultApplication.h"

#include "tests/support/TestFiles.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

// PATH holding only the given folder for the scope.
class ScopedPath {
public:
    explicit ScopedPath(const wxString& folder) : old_(std::getenv("PATH") ? std::getenv("PATH") : "") {
        ::setenv("PATH", folder.utf8_str(), 1);
    }
    ~ScopedPath() { ::setenv("PATH", old_.c_str(), 1); }

private:
    std::string old_;
};

}  // namespace

TEST(DefaultApplication, XdgOpenGetsThePathAsItsOneArgument) {
    TempDir dir;
    const wxString record = dir.File("args");
    // The fake writes its argument count and first argument, then moves the record in place.
    const std::string r(record.utf8_str());
    WriteBytes(dir.File("xdg-open"),
               "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$1\" > '" + r + ".tmp'\n/bin/mv '" + r + ".tmp' '" + r + "'\n");
    ASSERT_EQ(::chmod(dir.File("xdg-open").utf8_str(), 0755), 0);
    // Blanks, quotes and shell syntax stay part of the one argument.
    const wxString path = dir.File("Invoice#1 a'b $(touch pwned);x.pdf");
    {
        ScopedPath onlyFake(dir.Path());
        ASSERT_TRUE(LaunchWithXdgOpen(path));
    }
    // xdg-open runs on its own; the record appears once the fake has run.
    ASSERT_TRUE(WaitFor([&] { return Exists(record); }, "the fake xdg-open to write its record"));
    EXPECT_EQ(ReadBytes(record), "1\n" + std::string(path.utf8_str()) + "\n");
    EXPECT_FALSE(Exists(dir.File("pwned")));

    ScopedPath none(dir.File("empty"));
    EXPECT_FALSE(LaunchWithXdgOpen(path));
    EXPECT_FALSE(LaunchWithXdgOpen(""));
}

TEST(DefaultApplication, TestsReplaceTheLauncher) {
    std::vector<wxString> opened;
    SetFileLauncher([&](const wxString& p) {
        opened.push_back(p);
        return p.EndsWith(".pdf");
    });
    EXPECT_TRUE(OpenWithDefaultApplication("/tmp/a.pdf"));
    EXPECT_FALSE(OpenWithDefaultApplication("/tmp/b.txt"));
    SetFileLauncher({});
    EXPECT_EQ(opened, (std::vector<wxString>{"/tmp/a.pdf", "/tmp/b.txt"}));
    TempDir dir;
    ScopedPath none(dir.Path());
    EXPECT_FALSE(OpenWithDefaultApplication("/tmp/a.pdf"));  // xdg-open again, and there is none
}
