// The access file's password check line. New lines are a salted, slow derivation
// (PBKDF2-HMAC-SHA256) marked with their iteration count; the old unsalted SHA-256
// line is still read, so files written before keep working until their next save.
#pragma once

#include <wx/string.h>

// The old check line: Base64 of the SHA-256 of the password's UTF-8 bytes.
wxString HashPassword(const wxString& password);

// A new check line with a fresh random salt:
// "pbkdf2-sha256:<iterations>:<salt, Base64>:<derived key, Base64>". Empty if the
// library failed.
wxString MakePasswordCheck(const wxString& password);
// Whether the password matches a check line of either form.
bool PasswordCheckMatches(const wxString& password, const wxString& line);
// False for the old form, and for a new one made with fewer iterations than the
// program now uses: such a line is replaced at the next save.
bool PasswordCheckIsCurrent(const wxString& line);

// Iterations for new check lines: at least this many in the program.
constexpr unsigned kPasswordCheckIterations = 200000;
// Test seam: tests and fuzz targets lower the count so they stay fast.
void SetPasswordCheckIterations(unsigned iterations);
unsigned PasswordCheckIterations();
