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
    wxTheApp->SetAppName("Marrowbill");
    wxTheApp->SetVendorName("Tarnwick Software");
    wxTheApp->CallOnInit();
    wxLog::SetLogLevel(wxLOG_Info);
    const int rc = RUN_ALL_TESTS();
    wxTheApp->OnExit();
    wxEntryCleanup();
    return rc;
}
