// Synchronisation with the online service.
#include "Common/ComLog.h"
#include "Quendry/ui/MainFrame.h"

bool MainFrame::DownloadFiles() {
    // The download run is not part of this build yet: say so rather than pretend.
    ComLog().LogError("Downloading from QuickBooks Online is not available yet.");
    return false;
}
