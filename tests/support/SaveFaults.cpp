/*
 * Checks SafeSave's failure handling in two ways. ExpectFailedSavesLeaveTheFiles arms a fault at
 * each step through SafeSave::FailNextSaveAt and expects the writer to return false, log an error
 * and leave every prefixed file byte for byte. It then repeats the save without the fault and
 * expects the files to change. KillSaveHalfway forks a child that writes half the bytes through
 * SafeSave::SaveWith, signals over a pipe and blocks, so the parent can kill it mid-write and find
 * the leftover temporary.
 */
#include "tests/support/SaveFaults.h"

#include "Common/SafeSave.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <csignal>
#include <cstdio>
#include <sys/wait.h>
#include <unistd.h>

void ExpectFailedSavesLeaveTheFiles(const std::vector<SaveWriter>& writers) {
    using SafeSave::Step;
    for (const SaveWriter& w : writers) {
        for (Step step : {Step::Open, Step::Write, Step::Flush, Step::Fsync, Step::Close, Step::Link, Step::Rename}) {
            // Writers without a backup have no link step, so that step is skipped for them.
            if (step == Step::Link && !w.keepsBackup) continue;
            SCOPED_TRACE(::testing::Message() << w.what << ", step " << static_cast<int>(step));
            TempDir dir;
            const wxString folder = w.folder ? w.folder() : dir.Path();
            if (w.prepare) {
                w.prepare(folder);
            } else {
                WriteBytes(folder + "/" + w.file, "current");
                WriteBytes(folder + "/" + w.file + ".bak", "older");
            }
            const auto before = FilesStartingWith(folder, w.file);
            {
                LogCapture log;
                SafeSave::FailNextSaveAt(step);
                EXPECT_FALSE(w.save(folder));
                // Disarmed at once, so a fault that was never consumed cannot carry into the retry
                // below or into the next writer.
                SafeSave::FailNextSaveAt(Step::None);
                EXPECT_FALSE(log.Errors().empty()) << "failure not reported";
                EXPECT_EQ(FilesStartingWith(folder, w.file), before);
            }
            // The same save goes through once the fault is gone, so the step was reached.
            EXPECT_TRUE(w.save(folder));
            // The retry replaces "current" with the writer's new contents, so the snapshot taken
            // before must differ.
            EXPECT_NE(FilesStartingWith(folder, w.file), before);
        }
    }
}

wxString KillSaveHalfway(const wxString& path, const std::string& bytes, bool keepBackup) {
    const wxFileName name(path);
    const auto before = FilesStartingWith(name.GetPath(), name.GetFullName() + ".");
    int halfway[2];
    if (::pipe(halfway) != 0) return wxString();
    // Flushing stdio before fork keeps buffered output from being written twice, once by each
    // process.
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child < 0) return wxString();
    if (child == 0) {
        ::close(halfway[0]);
        SafeSave::SaveWith(
            path,
            [&](std::FILE* f) {
                const size_t half = bytes.size() / 2;
                if (std::fwrite(bytes.data(), 1, half, f) != half || std::fflush(f) != 0) ::_exit(1);
                const char said = 'h';
                if (::write(halfway[1], &said, 1) != 1) ::_exit(2);
                // The writer never returns; the child waits here until the parent's SIGKILL.
                for (;;) ::pause();
                return false;
            },
            {keepBackup, false});
        ::_exit(3);
    }
    ::close(halfway[1]);
    char said = 0;
    const bool reached = ::read(halfway[0], &said, 1) == 1;
    ::close(halfway[0]);
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Only a death by signal after the half-way byte arrived counts as a kill at that point.
    if (!reached || !WIFSIGNALED(status)) return wxString();
    for (const auto& [file, content] : FilesStartingWith(name.GetPath(), name.GetFullName() + "."))
        if (!before.count(file) && file.EndsWith(".tmp")) return name.GetPath() + "/" + file;
    return wxString();
}
