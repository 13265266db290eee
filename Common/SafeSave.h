// Crash-safe file replacement: the target name always holds a complete file.
#pragma once

#include <wx/string.h>

#include <string>

namespace SafeSave {

// The steps of a save, in order; a failure names the step that failed.
enum class Step { None, Open, Write, Flush, Fsync, Close, Link, Rename };

struct Options {
    bool keepBackup = false;   // keep the previous content as "name.bak"
    bool privateFile = false;  // create the file 0600 (it holds secrets)
};

struct Result {
    bool ok = false;
    Step failedAt = Step::None;
    int error = 0;  // errno of the failed step
    explicit operator bool() const { return ok; }
};

// Writes the bytes to a temporary file beside path, flushes, fsyncs and closes it,
// keeps the old file as "path.bak" when asked (through a hard link, so the old copy
// exists until the new one is in place), renames the temporary file over path and
// fsyncs the folder. On any failure path and its ".bak" are left as they were.
Result SaveFile(const wxString& path, const std::string& bytes, const Options& options = {});

// Test seam: the next save (on any thread) fails at this step as if the system call
// had failed. Step::None clears it.
void FailNextSaveAt(Step step);

}  // namespace SafeSave
