// Entry point of the GUI test executables (run under xvfb-run): a GUI application
// named like the program, with HOME in a fresh folder.
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {
class TestGuiApp : public wxApp {
public:
    bool OnInit() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TestHome home;
    wxApp::SetInstance(new TestGuiApp);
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
