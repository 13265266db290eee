#include "Common/RunFolder.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <memory>

// Two runs with the same prefix in one parent get folders of their own, private, and
// each goes with everything in it when its run ends.
TEST(RunFolder, EachRunHasItsOwnPrivateFolderRemovedAtItsEnd) {
    TempDir parent;
    auto first = std::make_unique<RunFolder>(parent.Path() + "/data", "Download-");
    RunFolder second(parent.Path() + "/data", "Download-");
    ASSERT_FALSE(first->Path().empty());
    ASSERT_FALSE(second.Path().empty());
    EXPECT_NE(first->Path().utf8_string(), second.Path().utf8_string());
    EXPECT_EQ(FileMode(parent.Path() + "/data"), 0700);
    EXPECT_EQ(FileMode(first->Path()), 0700);
    EXPECT_TRUE(first->Path().StartsWith(parent.Path() + "/data/Download-"));

    WriteBytes(first->File("response.txt"), "mine");
    WriteBytes(second.File("response.txt"), "theirs");
    const wxString gone = first->Path();
    first.reset();
    EXPECT_FALSE(Exists(gone));
    EXPECT_EQ(ReadBytes(second.File("response.txt")), "theirs");
}

TEST(RunFolder, AFolderThatCannotBeMadeIsReported) {
    TempDir parent;
    WriteBytes(parent.File("file"), "");
    LogCapture log;
    RunFolder run(parent.File("file"), "Run-");
    EXPECT_TRUE(run.Path().empty());
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error creating folder in:\n" + parent.File("file")});
}
