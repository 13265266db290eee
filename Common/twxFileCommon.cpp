/*
 * Implements the non-dialog part of twFileCommon: a start folder for file dialogs, the name and
 * extension of a normalised path, fixed error messages, and a write check. Every message goes
 * through RaiseError, which logs at error level through wxLog with the calling method as the
 * record's source.
 */
#include "Common/twxFileCommon.h"

#include <wx/filefn.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

namespace {

// The error, with the operation that raised it as the log record's source.
void RaiseError(const char* source, const wxString& format, const wxString& path) {
    // File and line are this helper's for every message, so only source tells the callers apart;
    // path goes in as an argument to format, never as the format itself.
    wxLogger(wxLOG_Error, __FILE__, __LINE__, source, wxLOG_COMPONENT).Log(format, path);
}

// Everything Normalize offers but case folding and environment-variable expansion:
// a "$" in a file name is part of the name.
constexpr int kNormalize = wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE | wxPATH_NORM_LONG | wxPATH_NORM_SHORTCUT;

}  // namespace

wxString twFileCommon::NearestExistingFolder(wxString path) {
    wxFileName name;
    name.AssignDir(path);
    wxString result = path;
    // Strips one trailing folder at a time: for /home/u/gone/deeper with only /home/u existing, it
    // tries /home/u/gone/deeper, then /home/u/gone, then keeps /home/u.
    while (!result.empty() && !wxFileName::DirExists(result) && name.GetDirCount() > 0) {
        name.RemoveLastDir();
        result = name.GetPath(wxPATH_GET_VOLUME | wxPATH_GET_SEPARATOR);
        // Keep the root's separator; drop it everywhere else.
        if (result.length() > 1 && wxFileName::IsPathSeparator(result.Last())) result.RemoveLast();
    }
    // A relative path falls back even when its folder exists. An absolute path with no existing
    // folder is cut down to the root and falls back too.
    if (result.empty() || !name.IsAbsolute() || result == wxFileName::GetPathSeparator())
        return wxStandardPaths::Get().GetAppDocumentsDir();
    while (result.length() > 1 && wxFileName::IsPathSeparator(result.Last())) result.RemoveLast();
    return result;
}

wxString twFileCommon::GetFullNameOf(wxString path) {
    wxFileName name(path);
    // Normalize makes a relative path absolute against the working folder and resolves . and ..;
    // when it fails the result is empty.
    if (!name.Normalize(kNormalize)) return wxString();
    return name.GetFullName();
}

wxString twFileCommon::GetExtensionOf(wxString path) {
    wxFileName name(path);
    if (!name.Normalize(kNormalize)) return wxString();
    return name.GetExt();
}

void twFileCommon::OpenFailedMessage(wxString path) {
    RaiseError("twFileCommon::OpenFailedMessage", "Error - Failed to open file:\n%s", path);
}

void twFileCommon::FileNotFoundMessage(wxString path) {
    RaiseError("twFileCommon::FileNotFoundMessage", "Error - File not found:\n%s", path);
}

void twFileCommon::FileWriteErrorMessage(wxString path) {
    RaiseError("twFileCommon::FileWriteErrorMessage", "Error Writing to File:\n%s", path);
}

void twFileCommon::DefaultViewerFailMessage(wxString path) {
    RaiseError("twFileCommon::DefaultViewerFailMessage", "Failed to open file in default viewer:\n%s", path);
}

bool twFileCommon::CanWriteFile(wxFileName file) {
    const wxString full = file.GetFullPath();
    const char* source = "twFileCommon::CanWriteFile";
    if (!file.IsOk()) {
        RaiseError(source, "Error - invalid filename:\n%s\n", full);
        return false;
    }
    if (!file.DirExists()) {
        RaiseError(source, "Error - folder does not exist:\n%s\n", full);
        return false;
    }
    if (!file.IsDirWritable()) {
        RaiseError(source, "Error - no write permission on this folder:\n%s\n", full);
        return false;
    }
    // A file that does not exist yet passes on the folder checks alone.
    if (file.FileExists() && !wxIsWritable(full)) {
        RaiseError(source, "Error - File is in use, or you do not have write permission:\n%s\n", full);
        return false;
    }
    return true;
}
