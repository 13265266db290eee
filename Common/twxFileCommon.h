// File and folder dialogs, the fixed file-error messages and the write check.
// The dialogs live in the GUI target (Common/ui/twxFileDialogs.cpp); everything else
// here is base-library code.
#pragma once

#include <wx/filename.h>
#include <wx/string.h>

class wxWindow;

class twFileCommon {
public:
    // The wildcard is the file dialog's filter text ("desc|pattern|desc|pattern").
    // On wxID_OK path, extension (lower case) and folder hold the choice; on cancel
    // path and extension are emptied and folder is left alone.
    static int SelectInputFile(wxWindow* parent, wxString wildcard, wxString& folder, wxString& path,
                               wxString& extension, wxString title);
    // Runs CanWriteFile on the choice; a refused choice gives wxID_CANCEL but path,
    // extension and folder keep it. On cancel nothing changes.
    static int SelectOutputFile(wxWindow* parent, wxString wildcard, wxString& folder, wxString& path,
                                wxString& extension, wxString title);
    static int SelectFolder(wxWindow* parent, wxString& folder, wxString message);

    // The folder a file dialog starts in: the nearest existing folder of path, or the
    // application's documents folder when that is empty, relative or only "/".
    static wxString NearestExistingFolder(wxString path);
    static wxString GetFullNameOf(wxString path);
    static wxString GetExtensionOf(wxString path);

    static void OpenFailedMessage(wxString path);
    static void FileNotFoundMessage(wxString path);
    static void FileWriteErrorMessage(wxString path);
    static void DefaultViewerFailMessage(wxString path);

    // Shows its error and returns false when the file cannot be written.
    static bool CanWriteFile(wxFileName file);
};
