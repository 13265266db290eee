// The copy of a company file that could not be read whole, kept as it was loaded before
// any save can drop what could not be read.
#pragma once

#include <wx/string.h>

#include <string>

// Keeps bytes beside path as "path.damaged": when a copy of these exact bytes is already
// there (".damaged", ".damaged-2", ...) it is the copy and nothing is written; otherwise
// the first free of those names takes them, so an earlier copy is never overwritten.
// Returns the copy's path; empty when it could not be written (reported).
wxString KeepDamagedCopy(const wxString& path, const std::string& bytes);
