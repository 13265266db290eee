#include "Common/ComLog.h"

#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <cstdio>
#include <mutex>
#include <sys/stat.h>
#include <vector>

namespace {

// One lock for the whole process, made before any caller can log.
std::recursive_mutex& LogLock() {
    static std::recursive_mutex lock;
    return lock;
}
[[maybe_unused]] const auto& lockAtStart = LogLock();

enum class ReadResult { Ok, OpenFailed, ReadFailed };

// An open failure and a read failure are reported with different messages.
ReadResult ReadWholeFile(const wxString& path, std::string& bytes) {
    bool opened = false;
    if (ReadFileBytes(path, bytes, &opened)) return ReadResult::Ok;
    return opened ? ReadResult::ReadFailed : ReadResult::OpenFailed;
}

}  // namespace

wxString ProductName() {
    // wxTheApp is a cast to the GUI class: undefined in a console program.
    const wxAppConsole* app = wxAppConsole::GetInstance();
    return app ? app->GetAppName() : wxString("Marrowbill");
}

wxString UserDataFolder() { return wxStandardPaths::Get().GetUserDataDir(); }

bool EnsurePrivateFolder(const wxString& folder) {
    if (wxFileName::DirExists(folder)) return true;
    return ::mkdir(folder.utf8_str(), 0700) == 0;
}

ComLog::ComLog() {
    logFileName.AssignDir(UserDataFolder());
    logFileName.SetName(ProductName());
    logFileName.SetExt("log");
    logPath = logFileName.GetFullPath();
}

void ComLog::SetPath() { logPath = logFileName.GetFullPath(); }

bool ComLog::EnsureFolder() const { return EnsurePrivateFolder(logFileName.GetPath()); }

bool ComLog::LogMessage(wxString text) {
    wxLogDebug("%s", text);
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    SetPath();
    if (text.empty()) return true;
    EnsureFolder();

    const wxString line = wxDateTime::Now().Format("%Y-%m-%d,%H:%M:%S,") + CsvQuote(text, true) + "\n";
    const wxScopedCharBuffer utf8 = line.utf8_str();
    bool result = false;
    FILE* f = std::fopen(logPath.utf8_str(), "ab");
    if (f) {
        result = std::fwrite(utf8.data(), 1, utf8.length(), f) == utf8.length();
        result = (std::fclose(f) == 0) && result;
        if (!result) wxLogError("Error Writing to File:\n%s", logPath);
    } else {
        wxLogError("Error - Failed to open file:\n%s", logPath);
    }
    if (!result) wxLogError("Error saving to log file:\n%s", logPath);
    return result;
}

bool ComLog::LogError(const wxString& text) {
    wxLogError("%s", text);
    return LogMessage(text);
}

bool ComLog::RestartLog() {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    SetPath();
    if (wxFileName::FileExists(logPath) && std::remove(logPath.utf8_str()) != 0) {
        wxLogError("Error deleting old log file:\n%s", logPath);
        return false;
    }
    return true;
}

bool ComLog::DeleteOlderThan(const wxDateTime& cutOff) {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    SetPath();
    if (!wxFileName::FileExists(logPath)) return true;

    bool result = false;
    std::string bytes;
    wxString text;
    const ReadResult read = ReadWholeFile(logPath, bytes);
    if (read == ReadResult::OpenFailed) {
        wxLogError("Error - Failed to open file:\n%s", logPath);
    } else if (read == ReadResult::ReadFailed) {
        wxLogError("Error Reading from File:\n%s", logPath);
    } else {
        // Every byte decodes; a log holding only its mark is an empty log.
        text = DecodeText(bytes.data(), bytes.size());
        const std::vector<wxString> lines = SplitFileLines(text, true);
        wxDateTime stamp(1, wxDateTime::Jan, 2000, 0, 0, 0);
        size_t keep = 0;
        for (;; ++keep) {
            const wxString& line = lines[keep];
            if (!line.empty() && line[0] >= '0' && line[0] <= '9') {
                const wxString head = line.Left(19);
                wxDateTime parsed;
                wxString::const_iterator end;
                if (parsed.ParseFormat(head, "%Y-%m-%d,%H:%M:%S", &end) && end == head.end()) stamp = parsed;
            }
            if (keep + 1 == lines.size() || stamp >= cutOff) break;
        }
        if (keep == 0) return true;  // the first line read stays: nothing to remove

        // Empty lines from the first kept line on are dropped.
        wxString out;
        for (size_t i = keep; i < lines.size(); ++i)
            if (!lines[i].empty()) out += lines[i] + "\n";
        const wxScopedCharBuffer utf8 = out.utf8_str();
        const std::string content = std::string("\xEF\xBB\xBF") + std::string(utf8.data(), utf8.length());
        const SafeSave::Result saved = SafeSave::SaveFile(logPath, content);
        if (saved) {
            result = true;
        } else if (saved.failedAt == SafeSave::Step::Open) {
            wxLogError("Error - Failed to open file:\n%s", logFileName.GetPathWithSep() + "temp.log");
        } else if (saved.failedAt == SafeSave::Step::Rename || saved.failedAt == SafeSave::Step::Link) {
            wxLogError("Error overwriting old log file:\n%s", logPath);
        } else {
            wxLogError("Error Writing to File:\n%s", logFileName.GetPathWithSep() + "temp.log");
        }
    }
    if (!result) wxLogError("Error pruning log file:\n%s", logPath);
    return result;
}

bool ComLog::LogFromTextFile(const wxString& path) {
    SetPath();
    if (path.empty()) return true;
    if (!LogMessage("Log From File : " + path)) return false;
    if (!wxFileName::FileExists(path)) {
        LogMessage("Error - File not found: " + path);
        return false;
    }
    std::string bytes;
    const ReadResult read = ReadWholeFile(path, bytes);
    if (read == ReadResult::OpenFailed) {
        LogMessage("Error - Failed to open file: " + path);
        return false;
    }
    const bool decoded = read == ReadResult::Ok;
    const wxString text = decoded ? DecodeText(bytes.data(), bytes.size()) : wxString();

    std::lock_guard<std::recursive_mutex> guard(LogLock());
    EnsureFolder();
    wxString out;
    if (decoded)
        for (const wxString& line : SplitFileLines(text, true)) out += "*" + line + "\n";
    FILE* f = std::fopen(logPath.utf8_str(), "ab");
    if (!f) {
        wxLogError("Error - Failed to open file:\n%s", logPath);
        return false;
    }
    const wxScopedCharBuffer utf8 = out.utf8_str();
    bool written = std::fwrite(utf8.data(), 1, utf8.length(), f) == utf8.length();
    written = (std::fclose(f) == 0) && written;
    if (!decoded) wxLogError("Error Reading from File:\n%s", path);
    if (!written) wxLogError("Error Writing to File:\n%s", logPath);
    if (!decoded || !written) return false;
    return true;
}
