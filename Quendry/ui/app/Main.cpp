// The program's entry: silent assertions, the information log level, then the GUI
// library's main loop with MainApp as the application object.
#include "Quendry/ui/MainApp.h"

#include <wx/init.h>
#include <wx/log.h>

wxIMPLEMENT_APP_NO_MAIN(MainApp);

int main(int argc, char** argv) {
    wxSetAssertHandler(nullptr);
    wxLog::SetLogLevel(wxLOG_Info);
    return wxEntry(argc, argv);
}
