// Opens a file in the desktop's default application for its type (a printed invoice
// in the PDF viewer). Core code calls it; tests replace the launcher with a fake.
#pragma once

#include <wx/string.h>

#include <functional>

using FileLauncher = std::function<bool(const wxString& path)>;

// Starts xdg-open with the path as its one argument, without a shell, and does not wait
// for it; true when the program was started.
bool LaunchWithXdgOpen(const wxString& path);

// Opens the path through the process's launcher: xdg-open unless a test replaced it.
bool OpenWithDefaultApplication(const wxString& path);

// Test seam: the launcher used from now on; an empty function restores xdg-open.
void SetFileLauncher(FileLauncher launcher);
