/*
 * Finds the program folder and reads the installation file into an InstallConfig. ProgramFolder
 * returns a test override, guarded by a mutex, or else the executable's folder; ResourcesFolder
 * and FilePath build on it, and an environment variable names the file instead when set. Load
 * reads the whole file into memory, parses it as INI and copies each key it finds over the build
 * default, blanking the raw bytes and each value read.
 */
#include "Common/InstallConfig.h"

#include "Common/EasyCurl.h"

#include <wx/fileconf.h>
#include <wx/filename.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/stdpaths.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#ifndef MB_DISCOVERY_URL
// An empty build default leaves the value empty unless the file supplies it.
#define MB_DISCOVERY_URL ""
#endif
#ifndef MB_API_BASE_URL
#define MB_API_BASE_URL ""
#endif

namespace {

std::mutex folderLock;
wxString folderOverride;

}  // namespace

wxString ProgramFolder() {
    {
        std::lock_guard<std::mutex> guard(folderLock);
        // Only the override is read under the lock; the executable's path is looked up after it is
        // released.
        if (!folderOverride.empty()) return folderOverride;
    }
    return wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
}

wxString ResourcesFolder() {
    wxFileName name = wxFileName::DirName(ProgramFolder());
    name.AppendDir("resources");
    return name.GetPath();
}

void SetProgramFolderForTests(const wxString& folder) {
    std::lock_guard<std::mutex> guard(folderLock);
    folderOverride = folder;
}

InstallConfig::InstallConfig()
    : DiscoveryUrl(wxString::FromUTF8(MB_DISCOVERY_URL)), ApiBaseUrl(wxString::FromUTF8(MB_API_BASE_URL)) {}

InstallConfig::~InstallConfig() {
    WipeString(ClientId);
    WipeString(ClientSecret);
}

wxString InstallConfig::FilePath() {
    const char* env = std::getenv("MARROWBILL_INSTALL_CONF");
    // A variable that is set but empty falls back to the program folder.
    if (env && *env) return wxString::FromUTF8(env);
    return wxFileName(ProgramFolder(), "marrowbill.conf").GetFullPath();
}

InstallConfig InstallConfig::Load() {
    InstallConfig config;
    const wxString path = FilePath();
    // A missing file gives the defaults without a message; only a failed open or read is logged.
    if (!wxFileName::FileExists(path)) return config;

    std::string bytes;
    FILE* f = std::fopen(path.utf8_str(), "rb");
    bool readOk = f != nullptr;
    if (f) {
        char buf[8192];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
        // A read error after some bytes came in discards them all, so no partial configuration is
        // parsed.
        readOk = !std::ferror(f);
        std::fclose(f);
    }
    if (!readOk) {
        wxLogError("Error - Failed to open file:\n%s", path);
        WipeString(bytes);
        return config;
    }

    // Read from memory: the file is never written back, and values are taken
    // literally (no environment-variable expansion).
    wxMemoryInputStream stream(bytes.data(), bytes.size());
    wxFileConfig file(stream, wxConvUTF8);
    file.SetExpandEnvVars(false);
    file.SetPath("/");
    const auto take = [&file](const char* key, wxString& value) {
        wxString read;
        // An absent key keeps the default, while a present but empty key overwrites it with empty
        // text.
        if (file.Read(key, &read)) value = read;
        WipeString(read);
    };
    take("ClientId", config.ClientId);
    take("ClientSecret", config.ClientSecret);
    take("RedirectUri", config.RedirectUri);
    take("DiscoveryUrl", config.DiscoveryUrl);
    take("ApiBaseUrl", config.ApiBaseUrl);
    take("VersionsUrl", config.VersionsUrl);
    take("WebPage", config.WebPage);
    WipeString(bytes);
    return config;
}
