#include "tests/support/TestHome.h"
#include "tests/support/TestMain.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

int RunTestMain(int argc, char** argv, wxAppConsole* (*makeApp)()) {
    ::testing::InitGoogleTest(&argc, argv);
    TestHome home;
    // Through the console class: wxTheApp is a cast to the GUI class, undefined in the
    // core executables.
    wxAppConsole* const app = makeApp();
    wxAppConsole::SetInstance(app);
    if (!wxEntryStart(argc, argv)) return 2;
    app->SetAppName("Marrowbill");
    app->SetVendorName("Tarnwick Software");
    app->CallOnInit();
    wxLog::SetLogLevel(wxLOG_Info);
    const int rc = RUN_ALL_TESTS();
    app->OnExit();
    wxEntryCleanup();
    return rc;
}
