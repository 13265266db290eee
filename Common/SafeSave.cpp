#include "Common/SafeSave.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

Result Fail(Step step, int err) {
    Result r;
    r.failedAt = step;
    r.error = err ? err : EIO;
    return r;
}

}  // namespace

void FailNextSaveAt(Step step) { failAt.store(static_cast<int>(step)); }

Result SaveFile(const wxString& wpath, const std::string& bytes, const Options& options) {
    const Step seam = static_cast<Step>(failAt.exchange(static_cast<int>(Step::None)));
    const std::string path(wpath.utf8_str());
    if (path.empty()) return Fail(Step::Open, ENOENT);

    // A new file takes the mode an ordinary create would give it; a replaced file keeps
    // its mode; files with secrets are always 0600.
    mode_t mode;
    struct stat st {};
    if (options.privateFile) {
        mode = 0600;
    } else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }

    std::string tmp = path + ".XXXXXX";
    int fd = Injected(seam, Step::Open) ? (errno = EACCES, -1) : ::mkstemp(tmp.data());
    if (fd < 0) return Fail(Step::Open, errno);
    ::fchmod(fd, mode);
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
    if (Injected(seam, Step::Write) ||
        (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()))
        return abandon(Step::Write, errno);
    if (Injected(seam, Step::Flush) || std::fflush(f) != 0) return abandon(Step::Flush, errno);
    if (Injected(seam, Step::Fsync) || ::fsync(::fileno(f)) != 0) return abandon(Step::Fsync, errno);
    const bool closeFailed = std::fclose(f) != 0;
    f = nullptr;
    if (Injected(seam, Step::Close) || closeFailed) return abandon(Step::Close, errno);

    const std::string bakNew = path + ".bak.new";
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
    if (linked) ::rename(bakNew.c_str(), (path + ".bak").c_str());
    FsyncDir(DirOf(path));

    Result ok;
    ok.ok = true;
    return ok;
}

}  // namespace SafeSave
