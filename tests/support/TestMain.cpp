// Entry point of the core test executables: a console application.
#include "tests/support/TestMain.h"

#include <wx/app.h>

namespace {
class TestApp : public wxAppConsole {
public:
    bool OnInit() override { return true; }
};
}  // namespace

int main(int argc, char** argv) {
    return RunTestMain(argc, argv, [] { return static_cast<wxAppConsole*>(new TestApp); });
}
