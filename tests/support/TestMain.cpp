// Entry point of the core test executables: a console application named like the
// program, with HOME in a fresh folder so no test touches the real user's files.
#include "tests/support/TestHome.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

namespace {
class TestApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    TestHome home;
    wxAppConsole::SetInstance(new TestApp);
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
