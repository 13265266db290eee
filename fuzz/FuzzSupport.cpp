/*
 * Builds one temporary home folder per process for fuzz targets, created lazily by the first call
 * that needs it and removed at exit. HOME and XDG_CONFIG_HOME point into it, the GUI library is
 * initialised, and error-level log messages are kept instead of shown. Inputs are written as files
 * under its scratch folder.
 */
#include "fuzz/FuzzSupport.h"

#include "Common/ComLog.h"

#include <wx/app.h>
#include <wx/init.h>
#include <wx/log.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>
#include <unistd.h>

namespace {

// Filled by SilentLog and emptied only by FuzzDropLog or FuzzTakeErrors, so errors pile up across
// inputs until one of those runs.
std::vector<wxString> errors;

// Shows nothing; keeps the errors for FuzzTakeErrors.
class SilentLog : public wxLog {
protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
        // Fatal and error records have the lowest level values, so warnings and info messages are
        // dropped.
        if (level <= wxLOG_Error) errors.push_back(message);
    }
};

// A failed assertion of the GUI library is a fault of ours, not a rejected input.
void AbortOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond, const wxString& msg) {
    std::fprintf(stderr, "wx assertion %s failed in %s (%s:%d): %s\n", static_cast<const char*>(cond.utf8_str()),
                 static_cast<const char*>(func.utf8_str()), static_cast<const char*>(file.utf8_str()), line,
                 static_cast<const char*>(msg.utf8_str()));
    std::abort();
}

struct Scratch {
    std::string home;
    std::unique_ptr<wxInitializer> init;

    Scratch() {
        char tmpl[] = "/tmp/mbfuzz.XXXXXX";
        home = ::mkdtemp(tmpl);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/.config").c_str(), 1);
        std::filesystem::create_directories(home + "/scratch");
        init = std::make_unique<wxInitializer>();
        wxAppConsole::GetInstance()->SetAppName("Marrowbill");
        wxAppConsole::GetInstance()->SetVendorName("Tarnwick Software");
        // SetActiveTarget returns the previous target, which is freed here.
        delete wxLog::SetActiveTarget(new SilentLog);
        wxSetAssertHandler(AbortOnAssert);
        EnsurePrivateFolder(UserDataFolder());
    }
    ~Scratch() {
        std::error_code ignored;
        std::filesystem::remove_all(home, ignored);
    }
};

Scratch& TheScratch() {
    static Scratch scratch;
    return scratch;
}

}  // namespace

void FuzzInit() { TheScratch(); }

wxString FuzzFolder() { return wxString::FromUTF8(TheScratch().home + "/scratch"); }

wxString FuzzFile(const wxString& name, const uint8_t* data, size_t size) {
    const wxString path = FuzzFolder() + "/" + name;
    FILE* f = std::fopen(path.utf8_str(), "wb");
    if (!f) std::abort();
    // A zero size skips fwrite, leaving an empty file.
    if (size && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

void FuzzDropLog() {
    wxLog::FlushActive();
    ComLog().RestartLog();
    errors.clear();
}

std::vector<wxString> FuzzTakeErrors() {
    wxLog::FlushActive();
    std::vector<wxString> taken;
    // The swap leaves errors empty for the next input.
    taken.swap(errors);
    return taken;
}
