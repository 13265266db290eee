#include "QBCommon/AccessFile.h"

#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "Common/SafeSave.h"
#include "Common/SecureWipe.h"
#include "Common/TextHelpers.h"
#include "QBCommon/CompanyAuthorisation.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/sha.h>
#include <wx/filename.h>
#include <wx/stdpaths.h>

#include <cstdio>
#include <cstring>

namespace {

const char* const kFileName = "setup.dat";
const char* const kNewChoice = "--NEW--";

void TrimBlanks(wxString& text) {
    TrimLeftChars(text, " ");
    TrimRightChars(text, " ");
}

// A name as the file keeps it: one line, no blanks at the ends.
void NormaliseName(wxString& name) {
    name.Replace("\r\n", " ");
    name.Replace("\r", " ");
    name.Replace("\n", " ");
    TrimBlanks(name);
}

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

// Lines split at LF, CR LF or a lone CR.
wxArrayString SplitTextLines(const wxString& text) {
    wxArrayString out;
    wxString line;
    const size_t n = text.length();
    for (size_t i = 0; i < n; ++i) {
        const wxUniChar c = text[i];
        if (c == '\n' || c == '\r') {
            out.Add(line);
            line.clear();
            if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        } else {
            line += c;
        }
    }
    out.Add(line);
    return out;
}

}  // namespace

wxString HashPassword(const wxString& password) {
    CryptoPP::SecByteBlock utf8 = Utf8Bytes(password);
    CryptoPP::SecByteBlock digest(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(digest.data(), utf8.data(), utf8.size());
    std::string encoded;
    try {
        CryptoPP::ArraySource(digest.data(), digest.size(), true,
                              new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
    } catch (const std::exception&) {
        WipeString(encoded);
        return wxString();
    }
    while (!encoded.empty() && (encoded.back() == ' ' || encoded.back() == '\t' || encoded.back() == '\n'))
        encoded.pop_back();
    const wxString hash = wxString::FromUTF8(encoded.data(), encoded.size());
    WipeString(encoded);
    return hash;
}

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
    lines.clear();
    names.clear();
}

wxString AccessFile::FilePath() const { return wxFileName(dataDir, kFileName).GetFullPath(); }

bool AccessFile::Load(const wxString& suffix) {
    const wxString path = FilePath();
    if (!wxFileName::FileExists(path)) {
        loaded = false;
        return false;
    }
    Clear();
    passphraseSuffix = suffix;
    FILE* f = std::fopen(path.utf8_str(), "rb");
    if (!f) return false;
    std::string bytes;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    std::fclose(f);

    wxString text = DecodeText(bytes.data(), bytes.size());
    WipeString(bytes);
    wxArrayString fileLines = SplitTextLines(text);
    WipeString(text);
    hashLine = fileLines.empty() ? wxString() : fileLines[0];
    for (size_t i = 1; i < fileLines.size(); ++i) {
        if (fileLines[i].empty()) continue;
        lines.Add(fileLines[i]);
        wxString rest = fileLines[i];
        names.Add(GetCsvField(rest, ',', false));
    }
    loaded = true;
    return true;
}

bool AccessFile::CheckPassword(const wxString& candidate) {
    if (candidate.empty() || !loaded) return false;
    wxString hash = HashPassword(candidate);
    const bool match = !hash.empty() && hash == hashLine;
    WipeString(hash);
    if (match && &candidate != &password) {
        WipeString(password);
        password = candidate;
    }
    return match;
}

void AccessFile::CreateWithPassword(const wxString& newPassword) {
    Clear();
    EnsurePrivateFolder(dataDir);
    const wxString path = FilePath();
    wxString hash = HashPassword(newPassword);
    std::string bytes;
    AppendUtf8(bytes, hash);
    bytes += "\n";
    WipeString(hash);
    const SafeSave::Result saved = SafeSave::SaveFile(path, bytes, {false, true});
    WipeString(bytes);
    if (!saved.ok) ComLog().LogError("Error Writing to File: " + path);
}

bool AccessFile::SaveCompany(wxString& companyName, const wxString& companyId, const std::string& accessToken,
                             const std::string& refreshToken, const wxDateTime& expiry) {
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
    entry.Wipe();
    if (!encrypted) {
        ComLog().LogError("Password encryption failed.");
        return false;
    }

    // Names are written so that the CSV reader without escapes gives them back: quotes
    // doubled, nothing else escaped.
    const wxString line = CsvQuote(companyName, false) + "," + wxString::FromUTF8(base64.data(), base64.size());
    WipeString(base64);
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
    if (!loaded || name.empty() || password.empty() || passphraseSuffix.empty()) return false;
    const int at = names.Index(name, true);
    if (at == wxNOT_FOUND) {
        ComLog().LogMessage("Company name not found in access file.");
        return false;
    }

    wxString rest = lines[at];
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
        const int32_t minutes = static_cast<int32_t>((expiry - wxDateTime::Now()).GetMinutes());
        days = minutes / 1440;
    }
    if (days < 1) {
        ComLog().LogMessage(wxString::Format("Authentication expired %i days", days));
        return false;
    }
    return !companyId.empty() && !accessToken.empty() && !refreshToken.empty();
}

bool AccessFile::Write() {
    EnsurePrivateFolder(dataDir);
    const wxString path = FilePath();
    std::string bytes;
    AppendUtf8(bytes, hashLine);
    bytes += "\n";
    if (!lines.empty() && lines.size() == names.size()) {
        for (const wxString& line : lines) {
            AppendUtf8(bytes, line);
            bytes += "\n";
        }
    }
    const SafeSave::Result saved = SafeSave::SaveFile(path, bytes, {false, true});
    WipeString(bytes);
    if (saved.ok) return true;
    if (saved.failedAt == SafeSave::Step::Open)
        ComLog().LogError("Error - Failed to open file: " + path);
    else
        ComLog().LogError("Error Writing to File: " + path);
    return false;
}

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
