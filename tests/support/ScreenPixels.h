// Reads what the screen shows, as a screenshot does: from the display server's root
// window, where every window's contents are as the server shows them now. A window's
// own contents are not enough to see a fault of drawing: GTK can draw a child into
// them that never reaches the screen. The library's screen context is no help either:
// it copies through a surface the toolkit keeps, which came back unchanged once read.
#pragma once

#include <wx/gdicmn.h>
#include <wx/image.h>

// The pixels of rect (screen coordinates), cut to the screen; an empty image when the
// display is not an X server.
wxImage ScreenPixels(wxRect rect);
