#include "Quendry/FileSetMove.h"

#include "Common/ComLog.h"
#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Quendry/CompanyFiles.h"

#include <wx/filename.h>

#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace FileSetMove {
namespace {

std::mutex seamLock;
Step seamStep = Step::None;
size_t seamIndex = 0;

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void FsyncFolder(const wxString& folder) {
    const int fd = ::open(folder.utf8_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

struct Entry {
    std::string name;   // the file in the folder
    std::string fresh;  // name + ".new"
    std::string old;    // name + ".old"
    bool hadOld = false;
    bool placed = false;
};

}  // namespace

void FailNextAt(Step step, size_t fileIndex) {
    std::lock_guard<std::mutex> guard(seamLock);
    seamStep = step;
    seamIndex = fileIndex;
}

bool MoveFileSet(const std::vector<wxString>& sources, const wxString& folder,
                 const std::vector<wxString>& staleNames) {
    Step failStep;
    size_t failIndex;
    {
        std::lock_guard<std::mutex> guard(seamLock);
        failStep = seamStep;
        failIndex = seamIndex;
        seamStep = Step::None;
    }
    const auto injected = [&](Step step, size_t i) { return failStep == step && failIndex == i; };

    std::vector<Entry> set;
    for (const wxString& source : sources) {
        Entry e;
        e.name = std::string(wxFileName(folder, wxFileName(source).GetFullName()).GetFullPath().utf8_str());
        e.fresh = e.name + kStagedCopySuffix;
        e.old = e.name + ".old";
        set.push_back(e);
    }
    const auto removeFresh = [&set] {
        for (const Entry& e : set) ::unlink(e.fresh.c_str());
    };

    // The copies first: the download folder may lie on another file system, and a
    // rename within the company folder cannot half-happen.
    for (size_t i = 0; i < set.size(); ++i) {
        std::string bytes;
        if (injected(Step::Copy, i) || !ReadFileBytes(sources[i], bytes) ||
            !SafeSave::SaveFile(wxString::FromUTF8(set[i].fresh), bytes)) {
            removeFresh();
            ComLog().LogError("Error copying downloaded file to Company Folder:\n" + wxString::FromUTF8(set[i].name));
            return false;
        }
    }

    const auto rollBack = [&](size_t failed) {
        bool restored = true;
        for (size_t j = 0; j <= failed && j < set.size(); ++j) {
            Entry& e = set[j];
            if (e.placed) {
                // The new file goes; the old one, where there was one, comes back.
                const bool ok = e.hadOld ? std::rename(e.old.c_str(), e.name.c_str()) == 0
                                         : ::unlink(e.name.c_str()) == 0;
                if (!ok) {
                    restored = false;
                    ComLog().LogError("Error restoring file in Company Folder:\n" + wxString::FromUTF8(e.name));
                }
            } else if (e.hadOld) {
                ::unlink(e.old.c_str());
            }
        }
        removeFresh();
        FsyncFolder(folder);
        return restored;
    };

    for (size_t i = 0; i < set.size(); ++i) {
        Entry& e = set[i];
        if (Exists(e.name)) {
            ::unlink(e.old.c_str());  // left over from an interrupted move
            if (injected(Step::Link, i) || ::link(e.name.c_str(), e.old.c_str()) != 0) {
                rollBack(i);
                ComLog().LogError("Error keeping old file in Company Folder:\n" + wxString::FromUTF8(e.name));
                return false;
            }
            e.hadOld = true;
        }
        if (injected(Step::Rename, i) || std::rename(e.fresh.c_str(), e.name.c_str()) != 0) {
            rollBack(i);
            ComLog().LogError("Error moving downloaded file to Company Folder:\n" + wxString::FromUTF8(e.name));
            return false;
        }
        e.placed = true;
    }

    for (const Entry& e : set)
        if (e.hadOld) ::unlink(e.old.c_str());
    // The set is in place either way; a page left behind is reported, since the
    // readers would take it in.
    for (const wxString& stale : staleNames) {
        const wxString path = wxFileName(folder, stale).GetFullPath();
        if (::unlink(path.utf8_str()) != 0 && Exists(std::string(path.utf8_str())))
            ComLog().LogError("Error removing old download file:\n" + path);
    }
    FsyncFolder(folder);
    return true;
}

}  // namespace FileSetMove
