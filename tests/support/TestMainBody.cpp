#include "tests/support/TestHome.h"
#include "tests/support/TestMain.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

int RunTestMain(int argc, char** argv, wxAppConsole* (*makeApp)()) {
    ::testing::InitGoogleTest(&argc, argv);
    TestHome home;
    wxAppConsole::SetInstance(makeApp());
    if (!wxEntryStart(argc, argv)) return 2;
    // wxTheApp casts to the GUI class, which a console test program does not have.
    wxAppConsole* app = wxAppConsole::GetInstance();
    app->SetAppName("Marrowbill");
    app->SetVendorName("Tarnwick Software");
    app->CallOnInit();
    wxLog::SetLogLevel(wxLOG_Info);
    const int rc = RUN_ALL_TESTS();
    app->OnExit();
    wxEntryCleanup();
    return rc;
}
