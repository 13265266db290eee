// Values that belong to the installation, not to a user: "marrowbill.conf" beside the
// executable (or the file named by MARROWBILL_INSTALL_CONF), an INI file with its keys
// at the top level. A missing file or key gives the build default.
#pragma once

#include <wx/string.h>

struct InstallConfig {
    wxString ClientId;      // Base64URL, as stored
    wxString ClientSecret;  // Base64URL, as stored
    wxString RedirectUri;
    wxString DiscoveryUrl;
    wxString ApiBaseUrl;
    wxString VersionsUrl;
    wxString WebPage;

    InstallConfig();  // the build defaults
    ~InstallConfig();  // blanks the credentials
    InstallConfig(const InstallConfig&) = default;
    InstallConfig& operator=(const InstallConfig&) = default;

    // Reads the installation file afresh; an unreadable file is reported and gives
    // the defaults.
    static InstallConfig Load();
    // The file that Load reads.
    static wxString FilePath();
};

// The folder of the executable, unless a test has pointed it elsewhere.
wxString ProgramFolder();
// "resources" in the program folder.
wxString ResourcesFolder();
// Test seam: an empty folder restores the executable's folder.
void SetProgramFolderForTests(const wxString& folder);
