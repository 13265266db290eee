// Replaces a set of files in a folder as a whole: either every file of the set is in
// place or the folder is as it was.
#pragma once

#include <wx/string.h>

#include <vector>

namespace FileSetMove {

// The steps, per file; a test can fail any of them.
enum class Step { None, Copy, Link, Rename };

// Copies every source into folder under "name.new" (a failure removes them again);
// then, per file, hard-links the present "name" to "name.old" and renames "name.new"
// over "name"; a failure here renames the ".old" files back and removes the new ones.
// Once the whole set is in place the ".old" files go, and then the files named in
// staleNames (older pages the set no longer has); true from then on. The sources are
// left alone. Every failure is reported with the file's path.
bool MoveFileSet(const std::vector<wxString>& sources, const wxString& folder,
                 const std::vector<wxString>& staleNames);

// Test seam: the next move fails at this step for the file at this index of the set.
void FailNextAt(Step step, size_t fileIndex);

}  // namespace FileSetMove
