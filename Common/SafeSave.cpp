#include "Common/SafeSave.h"

#include "Common/ComLog.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace SafeSave {
namespace {

std::atomic<int> failAt{static_cast<int>(Step::None)};

// True when the seam asks this step to fail; the seam is spent by the first save.
bool Injected(Step seam, Step step) { return seam != Step::None && seam == step; }

std::string DirOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void FsyncDir(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Leftover temporaries younger than this may belong to a save of another running
// instance, which must not be broken.
constexpr time_t kStaleTemporarySeconds = 10 * 60;

constexpr const char* kTemporarySuffix = ".tmp";
// The program's own mark before the random part: a name the user chose never carries
// it by chance, so a folder's cleanup can tell the program's temporaries from the user's
// files ("report.draft1.tmp").
constexpr const char* kTemporaryMark = "mb-";
constexpr size_t kTemporaryRandom = 6;  // mkstemps' "XXXXXX", drawn from this alphabet
constexpr const char* kTemporaryAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

std::string NameOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The saved file's name of a temporary: for "name.mb-XXXXXX.tmp" (marked true) or the
// earlier versions' "name.XXXXXX.tmp" (marked false) the "name"; false when the entry
// is neither.
bool SplitTemporary(const std::string& entry, std::string& name, bool& marked) {
    const size_t suffix = std::strlen(kTemporarySuffix);
    if (entry.size() < 2 + kTemporaryRandom + suffix) return false;
    if (entry.compare(entry.size() - suffix, suffix, kTemporarySuffix) != 0) return false;
    const size_t random = entry.size() - suffix - kTemporaryRandom;
    for (size_t i = random; i < random + kTemporaryRandom; ++i)
        if (!(std::strchr(kTemporaryAlphabet, entry[i]) && entry[i])) return false;
    const size_t mark = std::strlen(kTemporaryMark);
    marked = random > mark + 1 && entry.compare(random - mark, mark, kTemporaryMark) == 0 &&
             entry[random - mark - 1] == '.';
    const size_t dot = marked ? random - mark - 1 : random - 1;
    if (entry[dot] != '.') return false;
    name = entry.substr(0, dot);
    return !name.empty();
}

// "%i" stands for a number (digits, no leading zero), "%s" for a word of letters;
// every other character for itself.
bool MatchesPattern(const char* name, const char* pattern) {
    if (*pattern == '\0') return *name == '\0';
    if (pattern[0] == '%' && (pattern[1] == 'i' || pattern[1] == 's')) {
        const bool digits = pattern[1] == 'i';
        auto fits = [digits](char c) {
            return digits ? (c >= '0' && c <= '9') : ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        };
        if (digits && *name == '0') return false;
        for (size_t n = 0; name[n] && fits(name[n]);)
            if (MatchesPattern(name + ++n, pattern + 2)) return true;
        return false;
    }
    return *name == *pattern && MatchesPattern(name + 1, pattern + 1);
}

// Removes the marked temporaries of killed saves whose name is taken. The earlier
// versions' unmarked ones cannot be told from a user's file ("notes.backup.tmp") and are
// left; with unmarked, those that would be old enough are listed there (the saved file's
// name and the entry).
void RemoveTemporaries(const std::string& dir, const std::function<bool(const std::string&)>& take, bool onlyStale,
                       std::vector<std::pair<std::string, std::string>>* unmarked = nullptr) {
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    const time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(d)) {
        std::string name;
        bool marked = false;
        if (!SplitTemporary(entry->d_name, name, marked) || (marked ? !take(name) : !unmarked)) continue;
        const std::string full = dir + "/" + entry->d_name;
        struct stat st {};
        if (::lstat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
            (onlyStale && now - st.st_mtime <= kStaleTemporarySeconds))
            continue;
        if (marked)
            ::unlink(full.c_str());
        else
            unmarked->emplace_back(name, entry->d_name);
    }
    ::closedir(d);
}

// True the first time in the run that path is asked about: a leftover is named once,
// not at every open of its folder.
bool FirstMention(const std::string& path) {
    static std::mutex mutex;
    static std::set<std::string> named;
    const std::lock_guard<std::mutex> hold(mutex);
    return named.insert(path).second;
}

// A save killed between its two renames leaves the previous copy only in
// "name.bak.new" (the next link step would delete it) and ".bak" a generation old.
// When "name.bak.new" is still name itself, the save died before its first rename and
// ".bak" is right as it is.
void FinishBackupRename(const std::string& path, const std::string& bakNew) {
    struct stat leftover {}, current {};
    if (::lstat(bakNew.c_str(), &leftover) != 0 || !S_ISREG(leftover.st_mode)) return;
    if (::stat(path.c_str(), &current) == 0 && current.st_dev == leftover.st_dev && current.st_ino == leftover.st_ino)
        return;
    ::rename(bakNew.c_str(), (path + ".bak").c_str());
}

// Creates "path.mb-XXXXXX.tmp" as mkstemps would, but with the given creation mode (which
// the umask narrows): mkstemps always creates 0600. Returns the descriptor, or -1 with
// errno set.
int CreateTemporary(const std::string& path, mode_t mode, std::string& tmp) {
    const uint64_t alphabet = std::strlen(kTemporaryAlphabet);
    for (unsigned attempt = 0; attempt < 1000; ++attempt) {
        // Without the system's randomness the clock varies the names; O_EXCL settles a
        // clash either way.
        uint64_t noise = 0;
        if (::getrandom(&noise, sizeof noise, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof noise))
            noise = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) * 31 + attempt;
        tmp = path + '.' + kTemporaryMark;
        for (size_t i = 0; i < kTemporaryRandom; ++i, noise /= alphabet) tmp += kTemporaryAlphabet[noise % alphabet];
        tmp += kTemporarySuffix;
        const int fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

Result Fail(Step step, int err) {
    Result r;
    r.failedAt = step;
    r.error = err ? err : EIO;
    return r;
}

}  // namespace

void RemoveLeftTemporaries(const wxString& folder, bool onlyStale, const std::vector<std::string>& ownNames) {
    const std::string dir(folder.utf8_str());
    if (dir.empty()) return;
    std::vector<std::pair<std::string, std::string>> unmarked;
    RemoveTemporaries(dir, [](const std::string&) { return true; }, onlyStale, &unmarked);
    for (const auto& [name, entry] : unmarked) {
        bool own = false;
        for (const std::string& pattern : ownNames) own = own || MatchesNamePattern(name, pattern);
        const std::string full = dir + "/" + entry;
        if (own && FirstMention(full))
            ComLog().LogMessage("Left in place: " + wxString::FromUTF8(full) +
                                " has the form of an earlier version's unfinished save, and may be a copy of your own.");
    }
}

bool MatchesNamePattern(const std::string& name, const std::string& pattern) {
    return MatchesPattern(name.c_str(), pattern.c_str());
}

void FailNextSaveAt(Step step) { failAt.store(static_cast<int>(step)); }

Result SaveFile(const wxString& path, const std::string& bytes, const Options& options) {
    return SaveWith(
        path, [&bytes](std::FILE* f) { return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size(); },
        options);
}

Result SaveWith(const wxString& wpath, const std::function<bool(std::FILE*)>& write, const Options& options) {
    const Step seam = static_cast<Step>(failAt.exchange(static_cast<int>(Step::None)));
    const std::string path(wpath.utf8_str());
    if (path.empty()) return Fail(Step::Open, ENOENT);

    // A new file takes the mode an ordinary create gives it: it is created 0666 and the
    // kernel applies the umask, which is never read (reading it means setting it, and a
    // save on another thread could then leave the process at 000 for good). A replaced
    // file keeps its mode; files with secrets are always 0600. Created no wider than its
    // final mode, the temporary file is never open to others in between.
    mode_t createMode = 0666;
    mode_t exactMode = 0;  // set on the open file when not 0
    struct stat st {};
    if (options.privateFile) {
        createMode = exactMode = 0600;
    } else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        exactMode = st.st_mode & 07777;
        createMode = exactMode & 0777;
    }

    // Mended by the next save, never by a load, which could race a save of another
    // running instance.
    const std::string bakNew = path + ".bak.new";
    if (options.keepBackup) FinishBackupRename(path, bakNew);
    // This name's own marked temporaries; unmarked ones are left to the folder's
    // cleanup, which names those of the names the program saves there.
    const std::string own = NameOf(path);
    RemoveTemporaries(DirOf(path), [&own](const std::string& name) { return name == own; }, true);

    std::string tmp;
    int fd = Injected(seam, Step::Open) ? (errno = EACCES, -1) : CreateTemporary(path, createMode, tmp);
    if (fd < 0) return Fail(Step::Open, errno);
    // Gives back only bits that the umask took off createMode (and setuid, setgid,
    // sticky of a replaced file); should it fail, the file stays narrower.
    if (exactMode != 0) ::fchmod(fd, exactMode);
    FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return Fail(Step::Open, err);
    }

    auto abandon = [&](Step step, int err) {
        if (f) std::fclose(f);
        ::unlink(tmp.c_str());
        return Fail(step, err);
    };
    errno = 0;
    if (Injected(seam, Step::Write) || !write(f)) return abandon(Step::Write, errno);
    if (Injected(seam, Step::Flush) || std::fflush(f) != 0) return abandon(Step::Flush, errno);
    if (Injected(seam, Step::Fsync) || ::fsync(::fileno(f)) != 0) return abandon(Step::Fsync, errno);
    const bool closeFailed = std::fclose(f) != 0;
    f = nullptr;
    if (Injected(seam, Step::Close) || closeFailed) return abandon(Step::Close, errno);

    bool linked = false;
    if (options.keepBackup && ::lstat(path.c_str(), &st) == 0) {
        ::unlink(bakNew.c_str());
        if (Injected(seam, Step::Link) || ::link(path.c_str(), bakNew.c_str()) != 0)
            return abandon(Step::Link, errno);
        linked = true;
    }
    if (Injected(seam, Step::Rename) || ::rename(tmp.c_str(), path.c_str()) != 0) {
        const int err = errno;
        if (linked) ::unlink(bakNew.c_str());
        return abandon(Step::Rename, err);
    }
    // Should this rename fail (or the process die before it), the next save finishes it.
    if (linked && !Injected(seam, Step::BackupRename)) ::rename(bakNew.c_str(), (path + ".bak").c_str());
    FsyncDir(DirOf(path));

    Result ok;
    ok.ok = true;
    return ok;
}

}  // namespace SafeSave
