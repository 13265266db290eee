/*
 * Keeps the bytes of a company file that could not be read whole in a numbered copy beside it,
 * reusing an identical earlier copy.
 */
#include "Quendry/DamagedCopy.h"

#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Common/twxFileCommon.h"
#include "Quendry/CompanyFiles.h"

#include <wx/filename.h>

wxString KeepDamagedCopy(const wxString& path, const std::string& bytes) {
    // Bounded, so that a folder full of copies ends the search rather than the program.
    for (int n = 1; n <= 1000; ++n) {
        // An n of 1 gives ".damaged", later passes ".damaged-2" and up; a name held by a folder or
        // by other bytes is skipped.
        const wxString copy = path + kDamagedCopySuffix + (n == 1 ? wxString() : wxString::Format("-%i", n));
        if (wxFileName::Exists(copy)) {
            std::string held;
            if (wxFileName::FileExists(copy) && ReadFileBytes(copy, held) && held == bytes) return copy;
            continue;
        }
        if (SafeSave::SaveFile(copy, bytes, {false, false})) return copy;
        twFileCommon::FileWriteErrorMessage(copy);
        return wxString();
    }
    twFileCommon::FileWriteErrorMessage(path + kDamagedCopySuffix);
    return wxString();
}
