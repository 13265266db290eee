/*
 * Provides file, environment and process helpers for tests, built on POSIX calls and wxWidgets
 * file classes. TempDir and ScopedTimeZone are scope guards: each sets something up in its
 * constructor and undoes it in its destructor. FilesStartingWith reads whole files through
 * ReadBytes, so callers compare folder snapshots by value.
 */
#include "tests/support/TestFiles.h"

#include <wx/dir.h>
#include <wx/filename.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

TempDir::TempDir() {
    // mkdtemp replaces the six X's in place, so the template must be a writable array.
    char tmpl[] = "/tmp/mbtest.XXXXXX";
    path_ = wxString::FromUTF8(::mkdtemp(tmpl));
}

TempDir::~TempDir() { wxFileName::Rmdir(path_, wxPATH_RMDIR_RECURSIVE); }

std::string ReadBytes(const wxString& path) {
    std::ifstream in(std::string(path.utf8_str()), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void WriteBytes(const wxString& path, const std::string& bytes) {
    std::ofstream out(std::string(path.utf8_str()), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

bool Exists(const wxString& path) { return ::access(path.utf8_str(), F_OK) == 0; }

int FileMode(const wxString& path) {
    struct stat st {};
    return ::stat(path.utf8_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

std::map<wxString, std::string> FilesStartingWith(const wxString& folder, const wxString& prefix) {
    std::map<wxString, std::string> files;
    wxDir dir(folder);
    wxString name;
    // Regular files including dot-files are listed and subfolders are skipped; a folder that
    // cannot be opened gives an empty map.
    for (bool more = dir.IsOpened() && dir.GetFirst(&name, "", wxDIR_FILES | wxDIR_HIDDEN); more;
         more = dir.GetNext(&name))
        if (name.StartsWith(prefix)) files[name] = ReadBytes(folder + "/" + name);
    return files;
}

wxString DataFile(const wxString& relative) {
    const char* dir = std::getenv("MB_TEST_DATA");
    // An empty MB_TEST_DATA counts as unset and falls back to the compiled-in MB_TEST_DATA path.
    return wxString::FromUTF8(dir && *dir ? dir : MB_TEST_DATA) + "/" + relative;
}

int RunInChild(const std::function<int()>& body) {
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        // 125 is what the parent sees when body throws.
        int rc = 125;
        try {
            rc = body();
        } catch (...) {
        }
        std::fflush(nullptr);
        ::_exit(rc);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A child killed by a signal reports 128 plus its number, e.g. 137 for SIGKILL (9).
    return 128 + WTERMSIG(status);
}

// The group goes first, because once setuid drops root the process may no longer change its group.
bool DropToNobody() { return ::setgid(65534) == 0 && ::setuid(65534) == 0; }

ScopedTimeZone::ScopedTimeZone(const char* tz) {
    const char* old = std::getenv("TZ");
    // had_ tells an unset TZ from an empty one, so the destructor can unset TZ rather than set it
    // to an empty value.
    had_ = old != nullptr;
    if (had_) old_ = old;
    ::setenv("TZ", tz, 1);
    ::tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
    if (had_)
        ::setenv("TZ", old_.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}
