// The GUI test entry point turns a library assertion into a test failure instead of
// a box that waits for a user.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <wx/debug.h>

TEST(GuiTestMain, AnAssertionFailsTheTestInsteadOfOpeningABox) {
    EXPECT_NONFATAL_FAILURE(wxFAIL_MSG("probe"), "wx assertion");
}
