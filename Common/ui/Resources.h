// The program's pictures, carried inside the executable as PNG data. Each call decodes
// a fresh copy; call from the main thread.
#pragma once

#include <wx/bitmap.h>
#include <wx/icon.h>

// "programicon", 16 x 16: the window icon of every window and message box.
wxIcon GetProgramIcon();
// "programiconbmp", 32 x 32: the program icon as the About box shows it.
wxBitmap GetProgramIconBitmap();
// "aboutback", 33 x 211: the About box background, meant to be stretched.
wxBitmap GetAboutBackground();
// The maker's logo, 60 x 62.
wxBitmap GetMakerLogo();
