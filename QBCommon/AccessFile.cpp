/*
 * Keeps QuickBooks authorisations per company in a private file whose first line is a password
 * check and whose other lines each hold a CSV-quoted company name and a base64 encrypted entry.
 * Load fills two parallel arrays, lines and names, kept index for index. CheckPassword must then
 * succeed to store the password, which is joined with the suffix given to Load to form the
 * passphrase that SaveCompany and ReadCompany encrypt and decrypt with. SaveCompany rewrites the
 * whole file through Write, and secret buffers are wiped once used.
 */
#include "QBCommon/AccessFile.h"

#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "Common/SafeSave.h"
#include "Common/SecureWipe.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "QBCommon/CompanyAuthorisation.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <cstring>

namespace {

const char* const kFileName = kAccessFileName;
// Appended after the names in SelectCompany; a stored company with exactly this name would be
// taken as the new choice.
const char* const kNewChoice = "--NEW--";

// Only spaces are trimmed, not tabs or other blanks.
void TrimBlanks(wxString& text) {
    TrimLeftChars(text, " ");
    TrimRightChars(text, " ");
}

// A name as the file keeps it: one line, no blanks at the ends.
void NormaliseName(wxString& name) {
    // "\r\n" is replaced first so that a CRLF becomes one space, not two.
    name.Replace("\r\n", " ");
    name.Replace("\r", " ");
    name.Replace("\n", " ");
    TrimBlanks(name);
}

// Password bytes come first, then suffix bytes, both UTF-8: "ab" and "cd" give the four bytes
// "abcd". The size checks keep memcpy from being called for an empty part.
CryptoPP::SecByteBlock Passphrase(const wxString& password, const wxString& suffix) {
    const CryptoPP::SecByteBlock a = Utf8Bytes(password);
    const CryptoPP::SecByteBlock b = Utf8Bytes(suffix);
    CryptoPP::SecByteBlock joined(a.size() + b.size());
    if (a.size()) std::memcpy(joined.data(), a.data(), a.size());
    if (b.size()) std::memcpy(joined.data() + a.size(), b.data(), b.size());
    return joined;
}

void AppendUtf8(std::string& bytes, const wxString& text) {
    const CryptoPP::SecByteBlock utf8 = Utf8Bytes(text);
    bytes.append(reinterpret_cast<const char*>(utf8.data()), utf8.size());
}

}  // namespace

// Clear runs first so that every flag starts false and the wipes act on empty strings.
AccessFile::AccessFile() {
    Clear();
    dataDir = wxStandardPaths::Get().GetUserLocalDataDir();
    EnsurePrivateFolder(dataDir);
}

AccessFile::~AccessFile() {
    WipeString(hashLine);
    WipeString(passphraseSuffix);
    WipeString(password);
}

void AccessFile::Clear() {
    loaded = false;
    WipeString(hashLine);
    WipeString(passphraseSuffix);
    WipeString(password);
    checkLineOutdated = false;
    unreadableReported = false;
    lines.clear();
    names.clear();
}

wxString AccessFile::FilePath() const { return wxFileName(dataDir, kFileName).GetFullPath(); }

// When the file is missing only loaded is reset; the lines, names and password of an earlier load
// stay.
bool AccessFile::Load(const wxString& suffix) {
    const wxString path = FilePath();
    if (!wxFileName::FileExists(path)) {
        loaded = false;
        return false;
    }
    Clear();
    passphraseSuffix = suffix;
    std::string bytes;
    bool opened = false;
    // A read failure keeps what was read: the file is taken as far as it goes.
    ReadFileBytes(path, bytes, &opened);
    if (!opened) return false;

    wxString text = DecodeText(bytes.data(), bytes.size());
    WipeString(bytes);
    std::vector<wxString> fileLines = SplitFileLines(text, true);
    WipeString(text);
    // An empty file gives an empty check line, which no password will match. Blank entry lines are
    // skipped in both arrays so they stay aligned.
    hashLine = fileLines.empty() ? wxString() : fileLines[0];
    for (size_t i = 1; i < fileLines.size(); ++i) {
        if (fileLines[i].empty()) continue;
        lines.Add(fileLines[i]);
        wxString rest = fileLines[i];
        // The name is taken from a copy, since GetCsvField consumes the field from the string it
        // is given; the stored line stays whole.
        names.Add(GetCsvField(rest, ',', false));
    }
    loaded = true;
    return true;
}

bool AccessFile::CheckPassword(const wxString& candidate) {
    if (candidate.empty() || !loaded) return false;
    const bool match = PasswordCheckMatches(candidate, hashLine);
    // SaveCompany passes the stored password itself, and wiping it before the copy would destroy
    // the candidate; the address test skips the copy then.
    if (match && &candidate != &password) {
        WipeString(password);
        password = candidate;
    }
    // A match on an older form of check line is remembered so that the next Write replaces it.
    if (match) checkLineOutdated = !PasswordCheckIsCurrent(hashLine);
    return match;
}

// Clear leaves loaded false, so the file holds only the check line and the caller must Load and
// CheckPassword before companies can be saved. An empty check is never written and is logged as a
// write error.
void AccessFile::CreateWithPassword(const wxString& newPassword) {
    Clear();
    EnsurePrivateFolder(dataDir);
    const wxString path = FilePath();
    const wxString check = MakePasswordCheck(newPassword);
    std::string bytes;
    AppendUtf8(bytes, check);
    bytes += "\n";
    const bool saved = !check.empty() && SafeSave::SaveFile(path, bytes, {false, true}).ok;
    WipeString(bytes);
    if (!saved) ComLog().LogError("Error Writing to File: " + path);
}

bool AccessFile::SaveCompany(wxString& companyName, const wxString& companyId, const std::string& accessToken,
                             const std::string& refreshToken, const wxDateTime& expiry) {
    // The name is normalised in place, so the caller gets back the form that is stored and
    // matched.
    NormaliseName(companyName);
    if (!loaded || companyName.empty() || companyId.empty() || accessToken.empty() || refreshToken.empty() ||
        password.empty()) {
        ComLog().LogError("File not loaded or no data to save.");
        return false;
    }
    if (!CheckPassword(password)) {
        ComLog().LogError("Failed password check before saving.");
        return false;
    }

    CompanyAuthorisation entry;
    entry.companyId = companyId;
    entry.accessToken = accessToken;
    entry.refreshToken = refreshToken;
    entry.expiry = expiry;
    std::string base64;
    const bool encrypted = entry.Encrypt(Passphrase(password, passphraseSuffix), base64);
    // The plain entry is wiped whether encryption succeeded or not.
    entry.Wipe();
    if (!encrypted) {
        ComLog().LogError("Password encryption failed.");
        return false;
    }

    // Names are written so that the CSV reader without escapes gives them back: quotes
    // doubled, nothing else escaped.
    const wxString line = CsvQuote(companyName, false) + "," + wxString::FromUTF8(base64.data(), base64.size());
    WipeString(base64);
    // Matching is case-sensitive; an existing entry is removed and the new one appended, so a
    // resaved company moves to the end of the list.
    const int at = names.Index(companyName, true);
    if (at != wxNOT_FOUND) {
        names.RemoveAt(at);
        lines.RemoveAt(at);
    }
    names.Add(companyName);
    lines.Add(line);
    return Write();
}

bool AccessFile::ReadCompany(const wxString& companyName, wxString& companyId, std::string& accessToken,
                             std::string& refreshToken, wxDateTime& expiry) {
    wxString name = companyName;
    NormaliseName(name);
    // Unlike SaveCompany, reading also needs a non-empty suffix.
    if (!loaded || name.empty() || password.empty() || passphraseSuffix.empty()) return false;
    const int at = names.Index(name, true);
    if (at == wxNOT_FOUND) {
        ComLog().LogMessage("Company name not found in access file.");
        return false;
    }

    wxString rest = lines[at];
    // Drops the name field, leaving only the base64 entry in rest.
    GetCsvField(rest, ',', false);
    std::string base64(rest.utf8_str());
    WipeString(rest);
    CompanyAuthorisation entry;
    entry.expiry = expiry;
    const bool decrypted = entry.Decrypt(base64, Passphrase(password, passphraseSuffix));
    WipeString(base64);
    if (!decrypted) {
        entry.Wipe();
        ComLog().LogMessage("Password decryption failed.");
        // The password matched, so the entries were written with other credentials (an
        // installation with another client identifier) or were damaged. Without a word
        // the user would only be sent to sign in again; once per loaded file is enough.
        if (!unreadableReported) {
            unreadableReported = true;
            ComLog().LogError(
                "The stored QuickBooks authorisations cannot be read with this installation's credentials.\n"
                "Each company must be authorised again.");
        }
        return false;
    }
    companyId = entry.companyId;
    accessToken = entry.accessToken;
    refreshToken = entry.refreshToken;
    expiry = entry.expiry;
    entry.Wipe();

    // An expiry that is still no valid date-time counts as expired.
    int32_t days = 0;
    if (expiry.IsValid()) {
        // Whole days are taken by truncation: 2879 minutes left gives 1 day and passes, 1439 gives
        // 0 and is refused, and a past expiry gives a negative count.
        const int32_t minutes = static_cast<int32_t>((expiry - wxDateTime::Now()).GetMinutes());
        days = minutes / 1440;
    }
    if (days < 1) {
        ComLog().LogMessage(wxString::Format("Authentication expired %i days", days));
        return false;
    }
    // Even an unexpired entry fails when any of the three decrypted values is empty.
    return !companyId.empty() && !accessToken.empty() && !refreshToken.empty();
}

bool AccessFile::HasCompany(const wxString& companyName) const {
    wxString name = companyName;
    NormaliseName(name);
    return !name.empty() && names.Index(name, true) != wxNOT_FOUND;
}

bool AccessFile::Write() {
    EnsurePrivateFolder(dataDir);
    const wxString path = FilePath();
    // An old check line lets guesses be tested fast: the current form replaces it, but
    // only once the file holding it has been written.
    wxString check = checkLineOutdated && !password.empty() ? MakePasswordCheck(password) : wxString();
    if (check.empty()) check = hashLine;
    std::string bytes;
    AppendUtf8(bytes, check);
    bytes += "\n";
    // When the arrays are empty or out of step only the check line is written, dropping every
    // entry.
    if (!lines.empty() && lines.size() == names.size()) {
        for (const wxString& line : lines) {
            AppendUtf8(bytes, line);
            bytes += "\n";
        }
    }
    const SafeSave::Result saved = SafeSave::SaveFile(path, bytes, {false, true});
    WipeString(bytes);
    if (saved.ok) {
        // hashLine and the flag change only after a successful save, so a failed write keeps the
        // old line and retries the upgrade next time.
        if (check != hashLine) {
            hashLine = check;
            checkLineOutdated = false;
        }
        return true;
    }
    if (saved.failedAt == SafeSave::Step::Open)
        ComLog().LogError("Error - Failed to open file: " + path);
    else
        ComLog().LogError("Error Writing to File: " + path);
    return false;
}

// Gives -1 when nothing is loaded or the prompt returns no valid index, 0 when there are no
// companies or NEW was chosen (the name is then cleared), and 1 with companyName set to a stored
// name.
int AccessFile::SelectCompany(wxString& companyName) {
    if (!loaded) return -1;
    if (lines.empty()) return 0;
    wxArrayString choices = names;
    choices.Add(kNewChoice);
    const int chosen = GetPrompts().SelectCompany(
        "Choose an existing company to access on QuickBooks,\n or select NEW to authorise access to a new company.",
        "Select QuickBooks Company", choices);
    if (chosen < 0 || chosen >= static_cast<int>(choices.size())) return -1;
    companyName = choices[chosen];
    if (companyName == kNewChoice) {
        companyName.clear();
        return 0;
    }
    return 1;
}
