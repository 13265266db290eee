// Crash-safe file replacement: the target name always holds a complete file.
#pragma once

#include <wx/string.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace SafeSave {

// The steps of a save, in order; a failure names the step that failed. BackupRename,
// the move of "name.bak.new" over "name.bak" once the new file is in place, fails no
// save: the seam leaves the files as a save killed between its two renames does.
enum class Step { None, Open, Write, Flush, Fsync, Close, Link, Rename, BackupRename };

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

// Writes the bytes to a temporary file beside path ("path.mb-XXXXXX.tmp"), flushes,
// fsyncs and closes it, keeps the old file as "path.bak" when asked (through a hard
// link, so the old copy exists until the new one is in place), renames the temporary
// file over path and fsyncs the folder. On any failure path and its ".bak" are left as
// they were. First it mends what an interrupted save left: a "path.bak.new" that is
// not path itself becomes "path.bak", and temporary files of path older than a few
// minutes (the marked form) are removed. A new file gets the mode an ordinary create gives it (0666 less
// the umask; the umask is never changed, so saves on several threads are safe), a
// replaced file keeps its mode, a private file is 0600.
Result SaveFile(const wxString& path, const std::string& bytes, const Options& options = {});

// SaveFile for content too large to hold whole: write puts it into the open temporary
// file a piece at a time and returns false when it could not write all of it (the save
// then fails at Step::Write).
Result SaveWith(const wxString& path, const std::function<bool(std::FILE*)>& write, const Options& options = {});

// Removes from folder the temporary files that saves killed before their rename left
// behind: every "name.mb-XXXXXX.tmp", and nothing else. The earlier versions' unmarked
// "name.XXXXXX.tmp" is left in place, as a user's copy ("notes.backup.tmp",
// "setup.dat.backup.tmp") has that form too; where name is one of ownNames, the names
// the program saves in that folder ("%i" in one stands for a number, "%s" for a word of
// letters), the log names it once in the run. Every one of them when onlyStale is
// false, for the one copy that holds the folder; else only those older than a running
// save can be, as a folder that other installations use may hold a save in progress.
void RemoveLeftTemporaries(const wxString& folder, bool onlyStale, const std::vector<std::string>& ownNames);

// Whether a file name fits such a pattern.
bool MatchesNamePattern(const std::string& name, const std::string& pattern);

// Test seam: the next save (on any thread) fails at this step as if the system call
// had failed. Step::None clears it.
void FailNextSaveAt(Step step);

}  // namespace SafeSave
