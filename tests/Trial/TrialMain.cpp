// Entry point of the trial: the program's own application object, started and quit by
// the test itself (OnInit runs inside it, twice), with HOME in a fresh folder.
#include "Quendry/ui/MainApp.h"
#include "tests/support/ActiveEventLoop.h"
#include "tests/support/TestHome.h"
#include "tests/support/WxAsserts.h"

#include <gtest/gtest.h>
#include <wx/init.h>
#include <wx/log.h>

int main(int argc, char** argv) {
    InstallAssertsFailTests();
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new ActiveEventLoop);
    TestHome home;
    auto* app = new MainApp;
    wxAppConsole::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return 2;
    wxLog::SetLogLevel(wxLOG_Info);
    const int rc = RUN_ALL_TESTS();
    wxEntryCleanup();
    return rc;
}
