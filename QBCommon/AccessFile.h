// The access file "setup.dat": a password check line, then one encrypted authorisation
// per company, the company name beside it in clear.
#pragma once

#include "QBCommon/PasswordCheck.h"

#include <wx/arrstr.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <string>

// Its name in the user data folder.
inline constexpr const char* kAccessFileName = "setup.dat";

class AccessFile {
public:
    AccessFile();
    ~AccessFile();
    AccessFile(const AccessFile&) = delete;
    AccessFile& operator=(const AccessFile&) = delete;

    void Clear();
    // Reads the file; the suffix completes the password to the encryption passphrase.
    bool Load(const wxString& passphraseSuffix);
    bool CheckPassword(const wxString& password);
    // Replaces the file with one that holds only the new check line; every stored
    // company is dropped. The object is left unloaded.
    void CreateWithPassword(const wxString& password);
    // Stores the entry as the file's last line and rewrites the file. The name is
    // trimmed in place to the name stored.
    bool SaveCompany(wxString& companyName, const wxString& companyId, const std::string& accessToken,
                     const std::string& refreshToken, const wxDateTime& expiry);
    // True when the entry is found, decrypts, is complete and has at least one more
    // whole day to run; the outputs hold what was stored whenever it decrypted. The
    // first entry that does not decrypt after a load is reported to the user.
    bool ReadCompany(const wxString& companyName, wxString& companyId, std::string& accessToken,
                     std::string& refreshToken, wxDateTime& expiry);
    // An entry of that name is stored, whether or not it is still usable.
    bool HasCompany(const wxString& companyName) const;
    // Rewrites the file; a check line of an older form is replaced by the current one
    // when the password is held.
    bool Write();
    // 1 a stored company was chosen, 0 none stored or a new one asked for, -1 not
    // loaded or cancelled.
    int SelectCompany(wxString& companyName);

    bool IsLoaded() const { return loaded; }
    // A password was checked, so entries can be encrypted.
    bool HasPassword() const { return !password.empty(); }
    const wxArrayString& Names() const { return names; }
    wxString FilePath() const;

private:
    wxString hashLine;
    wxString passphraseSuffix;
    bool loaded = false;
    wxString dataDir;
    wxArrayString lines;
    wxArrayString names;
    wxString password;
    // The check line matched the held password but is of an older form.
    bool checkLineOutdated = false;
    // An entry that did not decrypt has been reported since the last load.
    bool unreadableReported = false;
};
