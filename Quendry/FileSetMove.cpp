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
std::function<void(const char*, const std::string&)> stepHook;

void Before(const char* what, const std::string& name) {
    std::function<void(const char*, const std::string&)> hook;
    {
        std::lock_guard<std::mutex> guard(seamLock);
        hook = stepHook;
    }
    if (hook) hook(what, name);
}

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

void FsyncFolder(const wxString& folder) {
    const int fd = ::open(folder.utf8_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

std::string InFolder(const wxString& folder, const std::string& name) {
    return std::string(wxFileName(folder, wxString::FromUTF8(name)).GetFullPath().utf8_str());
}

wxString Shown(const std::string& path) { return wxString::FromUTF8(path); }

const char* const kNoteHead = "file set move";

// Only what a download moves in: the company information and the query pages, by
// their bare names, so a note can never reach a file of another name or folder.
bool MovedName(const std::string& name) {
    return SafeSave::MatchesNamePattern(name, kCompanyInfoFileName) ||
           SafeSave::MatchesNamePattern(name, kQueryPageFileName);
}

bool SaveNote(const wxString& folder, const Note& note) {
    const std::string path = InFolder(folder, kFileSetMoveNoteName);
    Before("note", kFileSetMoveNoteName);
    if (SafeSave::SaveFile(Shown(path), NoteText(note))) return true;
    ComLog().LogError("Error saving the note of the move in Company Folder:\n" + Shown(path));
    return false;
}

void RemoveNote(const wxString& folder) {
    Before("done", kFileSetMoveNoteName);
    ::unlink(InFolder(folder, kFileSetMoveNoteName).c_str());
    FsyncFolder(folder);
}

// The rest of a move whose every new file is there: the ".new" files still waiting are
// renamed into place, then the ".old" files and the stale names go, then the note.
bool Forward(const wxString& folder, const Note& note) {
    for (const Note::File& f : note.files) {
        const std::string name = InFolder(folder, f.name);
        const std::string fresh = name + kStagedCopySuffix;
        if (!Exists(fresh)) continue;  // renamed already
        Before("rename", f.name);
        if (std::rename(fresh.c_str(), name.c_str()) != 0) {
            ComLog().LogError("Error moving downloaded file to Company Folder:\n" + Shown(name));
            return false;
        }
    }
    for (const Note::File& f : note.files) {
        Before("old", f.name);
        ::unlink((InFolder(folder, f.name) + kReplacedCopySuffix).c_str());
    }
    // The set is in place either way; a page left behind is reported, since the
    // readers would take it in.
    for (const std::string& stale : note.stale) {
        const std::string path = InFolder(folder, stale);
        Before("stale", stale);
        if (::unlink(path.c_str()) != 0 && Exists(path))
            ComLog().LogError("Error removing old download file:\n" + Shown(path));
    }
    RemoveNote(folder);
    return true;
}

// The old set back: a file renamed into place gives way to its ".old" (or goes, where it
// replaced none), a ".new" not renamed goes with the ".old" link of the file it would
// have replaced. The note says so first, so that a kill here is undone the same way.
bool PutBack(const wxString& folder, Note note) {
    if (note.phase == Note::Phase::Copying) {
        // Nothing was renamed yet: only the copies go.
        for (const Note::File& f : note.files) {
            Before("copy", f.name);
            ::unlink((InFolder(folder, f.name) + kStagedCopySuffix).c_str());
        }
        RemoveNote(folder);
        return true;
    }
    // Once a file is put back it looks as if renamed into place: only the note tells.
    if (note.phase == Note::Phase::Moving) {
        note.phase = Note::Phase::Undoing;
        SaveNote(folder, note);
    }
    bool restored = true;
    for (const Note::File& f : note.files) {
        const std::string name = InFolder(folder, f.name);
        const std::string fresh = name + kStagedCopySuffix;
        const std::string old = name + kReplacedCopySuffix;
        if (Exists(fresh)) {
            Before("rename", f.name);
            ::unlink(fresh.c_str());
            ::unlink(old.c_str());
        } else if (f.replaces) {
            // Without its ".old" it was put back before a kill ended an earlier attempt.
            if (!Exists(old)) continue;
            Before("rename", f.name);
            if (std::rename(old.c_str(), name.c_str()) != 0) {
                restored = false;
                ComLog().LogError("Error restoring file in Company Folder:\n" + Shown(name));
            }
        } else {
            Before("rename", f.name);
            if (::unlink(name.c_str()) != 0 && Exists(name)) {
                restored = false;
                ComLog().LogError("Error restoring file in Company Folder:\n" + Shown(name));
            }
        }
    }
    // Kept while a file could not be put back, so that the next open tries again.
    if (restored) RemoveNote(folder);
    return restored;
}

}  // namespace

std::string NoteText(const Note& note) {
    const char* const phase = note.phase == Note::Phase::Moving    ? "moving"
                              : note.phase == Note::Phase::Undoing ? "undoing"
                                                                   : "copying";
    std::string text = std::string(kNoteHead) + "\n" + phase + "\n";
    for (const Note::File& f : note.files) text += (f.replaces ? "+ " : "- ") + f.name + "\n";
    for (const std::string& stale : note.stale) text += "x " + stale + "\n";
    return text;
}

bool ParseNote(const std::string& text, Note& note) {
    note = Note();
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        const size_t end = text.find('\n', start);
        if (end == std::string::npos) return false;  // every line ends
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.size() < 2 || lines[0] != kNoteHead) return false;
    if (lines[1] == "moving")
        note.phase = Note::Phase::Moving;
    else if (lines[1] == "undoing")
        note.phase = Note::Phase::Undoing;
    else if (lines[1] != "copying")
        return false;
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        if (line.size() < 3 || line[1] != ' ') return false;
        const std::string name = line.substr(2);
        if (!MovedName(name)) return false;
        if (line[0] == 'x') {
            note.stale.push_back(name);
        } else if ((line[0] == '+' || line[0] == '-') && note.stale.empty()) {
            note.files.push_back({name, line[0] == '+'});
        } else {
            return false;
        }
    }
    return !note.files.empty();
}

void FailNextAt(Step step, size_t fileIndex) {
    std::lock_guard<std::mutex> guard(seamLock);
    seamStep = step;
    seamIndex = fileIndex;
}

void SetStepHook(std::function<void(const char*, const std::string&)> hook) {
    std::lock_guard<std::mutex> guard(seamLock);
    stepHook = std::move(hook);
}

bool FinishInterruptedMove(const wxString& folder) {
    const std::string path = InFolder(folder, kFileSetMoveNoteName);
    if (!Exists(path)) return true;
    std::string text;
    Note note;
    if (!ReadFileBytes(Shown(path), text) || !ParseNote(text, note)) {
        ComLog().LogError("The note of an interrupted move of downloaded files cannot be read:\n" + Shown(path) +
                          "\nThe next Sync downloads every list again.");
        return false;
    }
    // Before the renames every copy counts; once they have begun, a file without its
    // ".new" was renamed into place, if it is there.
    bool whole = note.phase != Note::Phase::Undoing;
    for (const Note::File& f : note.files) {
        const std::string name = InFolder(folder, f.name);
        if (!Exists(name + kStagedCopySuffix) && (note.phase == Note::Phase::Copying || !Exists(name))) whole = false;
    }
    if (whole) {
        ComLog().LogMessage("Finish the interrupted move of downloaded files to Company Folder");
        return Forward(folder, note);
    }
    ComLog().LogMessage("Undo the interrupted move of downloaded files to Company Folder");
    return PutBack(folder, note);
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

    Note note;
    for (const wxString& source : sources) {
        const std::string name(wxFileName(source).GetFullName().utf8_str());
        // Left over from a move of an earlier version, which kept no note.
        ::unlink((InFolder(folder, name) + kReplacedCopySuffix).c_str());
        note.files.push_back({name, Exists(InFolder(folder, name))});
    }
    for (const wxString& stale : staleNames) note.stale.push_back(std::string(stale.utf8_str()));
    const bool noted = !note.files.empty();
    if (noted && !SaveNote(folder, note)) return false;

    // The copies first: the download folder may lie on another file system, and a
    // rename within the company folder cannot half-happen.
    for (size_t i = 0; i < sources.size(); ++i) {
        const std::string fresh = InFolder(folder, note.files[i].name) + kStagedCopySuffix;
        std::string bytes;
        Before("copy", note.files[i].name);
        if (injected(Step::Copy, i) || !ReadFileBytes(sources[i], bytes) ||
            !SafeSave::SaveFile(Shown(fresh), bytes)) {
            PutBack(folder, note);
            ComLog().LogError("Error copying downloaded file to Company Folder:\n" +
                              Shown(InFolder(folder, note.files[i].name)));
            return false;
        }
    }
    note.phase = Note::Phase::Moving;
    if (noted && !SaveNote(folder, note)) {
        note.phase = Note::Phase::Copying;
        PutBack(folder, note);
        return false;
    }

    for (size_t i = 0; i < note.files.size(); ++i) {
        const Note::File& f = note.files[i];
        const std::string name = InFolder(folder, f.name);
        if (f.replaces) {
            Before("link", f.name);
            if (injected(Step::Link, i) || ::link(name.c_str(), (name + kReplacedCopySuffix).c_str()) != 0) {
                PutBack(folder, note);
                ComLog().LogError("Error keeping old file in Company Folder:\n" + Shown(name));
                return false;
            }
        }
        Before("rename", f.name);
        if (injected(Step::Rename, i) || std::rename((name + kStagedCopySuffix).c_str(), name.c_str()) != 0) {
            PutBack(folder, note);
            ComLog().LogError("Error moving downloaded file to Company Folder:\n" + Shown(name));
            return false;
        }
    }
    if (noted) return Forward(folder, note);
    // No file to move: only the stale names, as Forward removes them.
    for (const std::string& stale : note.stale) {
        const std::string path = InFolder(folder, stale);
        if (::unlink(path.c_str()) != 0 && Exists(path))
            ComLog().LogError("Error removing old download file:\n" + Shown(path));
    }
    FsyncFolder(folder);
    return true;
}

}  // namespace FileSetMove
