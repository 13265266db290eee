// Replaces a set of files in a folder as a whole: either every file of the set is in
// place or the folder is as it was, also across a kill, through a note of the move kept
// beside the files while it runs.
#pragma once

#include <wx/string.h>

#include <functional>
#include <string>
#include <vector>

namespace FileSetMove {

// The steps, per file; a test can fail any of them.
enum class Step { None, Copy, Link, Rename };

// Copies every source into folder under "name.new" (a failure removes them again);
// then, per file, hard-links the present "name" to "name.old" and renames "name.new"
// over "name"; a failure here renames the ".old" files back and removes the new ones.
// Once the whole set is in place the ".old" files go, and then the files named in
// staleNames (older pages the set no longer has); true from then on. The note of the
// move (kFileSetMoveNoteName) is saved before the first copy, again before the first
// rename and before an undo, and removed last. The sources are left alone. Every
// failure is reported with the file's path.
bool MoveFileSet(const std::vector<wxString>& sources, const wxString& folder,
                 const std::vector<wxString>& staleNames);

// Ends a move that a kill interrupted, as its note in folder tells it: forward when
// every file of the new set is there (as its ".new", or already renamed into place),
// else the old set is put back; the note's ".new" and ".old" files and the note go.
// True when the folder holds no unfinished move afterwards (also without a note); a
// note that cannot be read, or an old file that cannot be put back, is reported and
// false.
bool FinishInterruptedMove(const wxString& folder);

// The note: the move's phase, and per file of the set its name and whether it replaces
// a file of the folder, then the stale names.
struct Note {
    enum class Phase {
        Copying,  // nothing renamed yet
        Moving,   // every copy made; renames may have begun
        Undoing,  // the old set is being put back
    } phase = Phase::Copying;
    struct File {
        std::string name;
        bool replaces = false;
    };
    std::vector<File> files;
    std::vector<std::string> stale;
};
std::string NoteText(const Note& note);
// False for any text NoteText does not write, and for a name that is not one a download
// moves into a company folder.
bool ParseNote(const std::string& text, Note& note);

// Test seam: the next move fails at this step for the file at this index of the set.
void FailNextAt(Step step, size_t fileIndex);
// Test seam: called before each change the moves make to the folder, with what it is
// ("note", "copy", "link", "rename", "stale", "old", "done") and the file's name.
void SetStepHook(std::function<void(const char* what, const std::string& name)> hook);

}  // namespace FileSetMove
