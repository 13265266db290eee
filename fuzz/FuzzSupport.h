// What every fuzz target needs: the GUI library's base set up once in a private HOME,
// a log that swallows the messages of rejected input, and a scratch folder for
// readers that take a file.
#pragma once

#include <wx/string.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Idempotent; call first in LLVMFuzzerTestOneInput.
void FuzzInit();

// Writes the bytes to a file of that name in the scratch folder and returns its path.
wxString FuzzFile(const wxString& name, const uint8_t* data, size_t size);
wxString FuzzFolder();

// The log file grows with every input that is logged; drop it between inputs. The
// errors not yet taken go with it.
void FuzzDropLog();

// The error messages raised since the last call (or FuzzDropLog), in their order: what
// a target compares between two readers that must refuse alike.
std::vector<wxString> FuzzTakeErrors();

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
