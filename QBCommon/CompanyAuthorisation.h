// One company's stored authorisation, as the access file keeps it: encrypted behind a
// passphrase, Base64 on one line.
#pragma once

#include <cryptopp/secblock.h>
#include <wx/datetime.h>
#include <wx/string.h>

#include <string>

struct CompanyAuthorisation {
    wxString companyId;
    std::string accessToken;
    std::string refreshToken;
    wxDateTime expiry;  // of the refresh token; only the date is stored

    // "id,access,refresh,YYYY-MM-DD" as UTF-8 (the local date; empty when the expiry
    // is not valid).
    CryptoPP::SecByteBlock Plaintext() const;
    // Takes a plaintext apart. The expiry takes the stored year, month and day and keeps
    // its own time of day (midnight when it held no valid time); a date that does not
    // parse leaves it as it was.
    void SetFromPlaintext(const CryptoPP::byte* data, size_t size);

    // The Base64 text (no line breaks) of the encrypted plaintext; false when the
    // library failed.
    bool Encrypt(const CryptoPP::SecByteBlock& passphrase, std::string& base64) const;
    // Decodes and decrypts an entry; false on a wrong passphrase, a failed tag check or
    // damaged text. No library exception escapes.
    bool Decrypt(const std::string& base64, const CryptoPP::SecByteBlock& passphrase);

    void Wipe();
};

// The UTF-8 bytes of a text, held in memory that is wiped on release.
CryptoPP::SecByteBlock Utf8Bytes(const wxString& text);
// Text from UTF-8 bytes without leaving unwiped copies behind.
wxString TextFromUtf8(const CryptoPP::byte* data, size_t size);
