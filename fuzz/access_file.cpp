// A damaged access file: load it, check the password of the seeds, read every entry.
#include "fuzz/FuzzSupport.h"

#include "QBCommon/AccessFile.h"

#include <wx/filename.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    AccessFile file;
    const wxFileName path(file.FilePath());
    FuzzFile("setup.dat", data, size);
    // The input reaches the loader only by being moved over the path the access file reads from,
    // overwriting any file there; if the move fails, the input is skipped.
    if (!wxRenameFile(FuzzFolder() + "/setup.dat", path.GetFullPath(), true)) return 0;
    if (file.Load("ABclientIdXYZ")) {
        // A wrong password is tried before the right one, so both the refusing and the accepting
        // path run on the same loaded file.
        file.CheckPassword("wrong");
        if (file.CheckPassword("correct horse")) {
            const wxArrayString names = file.Names();
            for (const wxString& name : names) {
                wxString id;
                std::string access, refresh;
                wxDateTime expiry;
                file.ReadCompany(name, id, access, refresh, expiry);
            }
        }
    }
    // Drops the log this input's messages grew, along with any errors not yet taken.
    FuzzDropLog();
    return 0;
}
