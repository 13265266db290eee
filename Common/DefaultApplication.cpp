#include "Common/DefaultApplication.h"

#include <spawn.h>
#include <sys/wait.h>

#include <mutex>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::mutex launcherLock;
FileLauncher launcherOverride;

}  // namespace

bool LaunchWithXdgOpen(const wxString& path) {
    if (path.empty()) return false;
    std::string program = "xdg-open";
    std::string argument(path.utf8_str());
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv, environ) != 0) return false;
    // xdg-open may wait for the viewer to close; reap it in the background so that
    // neither the caller waits nor a zombie stays behind.
    std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
    return true;
}

bool OpenWithDefaultApplication(const wxString& path) {
    FileLauncher launcher;
    {
        std::lock_guard<std::mutex> guard(launcherLock);
        launcher = launcherOverride;
    }
    return launcher ? launcher(path) : LaunchWithXdgOpen(path);
}

void SetFileLauncher(FileLauncher launcher) {
    std::lock_guard<std::mutex> guard(launcherLock);
    launcherOverride = std::move(launcher);
}
