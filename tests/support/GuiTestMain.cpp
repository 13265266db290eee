// Entry point of the GUI test executables (run under xvfb-run): a GUI application
// whose assertions fail the test that raised them.
#include "tests/support/ActiveEventLoop.h"
#include "tests/support/TestMain.h"
#include "tests/support/WxAsserts.h"

#include <wx/app.h>

namespace {
class TestGuiApp : public wxApp {
public:
    bool OnInit() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
    InstallAssertsFailTests();
    ::testing::AddGlobalTestEnvironment(new ActiveEventLoop);
    return RunTestMain(argc, argv, [] { return static_cast<wxAppConsole*>(new TestGuiApp); });
}
