// Saves a picture of a shown window as a PNG in the folder named by MB_SNAPSHOT_DIR,
// so a person can look at a dialog as Xvfb drew it. Does nothing when the variable is
// not set, which is how the tests normally run.
#pragma once

#include "tests/support/GuiWait.h"

#include <wx/bitmap.h>
#include <wx/dcmemory.h>
#include <wx/dcclient.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/utils.h>
#include <wx/window.h>

inline void SaveSnapshot(wxWindow* window, const wxString& name) {
    wxString folder;
    if (!wxGetEnv("MB_SNAPSHOT_DIR", &folder) || folder.empty()) return;
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxImage::AddHandler(new wxPNGHandler);
    window->Raise();
    // Xvfb draws a window a little later than it is shown or changed.
    if (!WaitUntilDrawn(window)) return;
    // Read from the window itself: a copy of the screen came back unchanged for a
    // second window shown where the first had been.
    // That is the drawing area: for a frame it leaves out the menu bar.
    const wxSize size = window->GetClientSize();
    const wxRect rect(wxPoint(0, 0), size);
    wxBitmap bitmap(size);
    {
        wxWindowDC source(window);
        wxMemoryDC memory(bitmap);
        memory.Blit(0, 0, rect.width, rect.height, &source, 0, 0);
    }
    bitmap.ConvertToImage().SaveFile(wxFileName(folder, name + ".png").GetFullPath(), wxBITMAP_TYPE_PNG);
}
