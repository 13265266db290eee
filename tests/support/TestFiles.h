// Small file and process helpers shared by the tests.
#pragma once

#include <wx/string.h>

#include <functional>
#include <map>
#include <string>

// A fresh folder under /tmp, removed with its content at the end of the scope.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const wxString& Path() const { return path_; }
    wxString File(const wxString& name) const { return path_ + "/" + name; }

private:
    wxString path_;
};

std::string ReadBytes(const wxString& path);
void WriteBytes(const wxString& path, const std::string& bytes);
bool Exists(const wxString& path);
// The permission bits of a file or folder, or -1 when it cannot be examined.
int FileMode(const wxString& path);
// Name and bytes of every file in a folder whose name starts with prefix: what a
// failed save must leave exactly as it was (its temporary files carry the prefix).
std::map<wxString, std::string> FilesStartingWith(const wxString& folder, const wxString& prefix);
// The path of a fixture under tests/data (or under the folder the environment
// variable MB_TEST_DATA names).
wxString DataFile(const wxString& relative);

// Runs body in a forked child and returns its exit code (or 128 + signal). For cases
// that need another user (DropToNobody) or process limits.
int RunInChild(const std::function<int()>& body);
// In a forked child: become uid/gid 65534, so permission bits bind again.
bool DropToNobody();

// Sets TZ (and re-reads it) for the scope.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* tz);
    ~ScopedTimeZone();

private:
    std::string old_;
    bool had_;
};
