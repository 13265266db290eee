/*
 * Turns one company's authorisation into its stored one-line form and back. Plaintext joins the
 * id, both tokens and the expiry date with commas in a block that is wiped on release. Encrypt
 * passes that block through the library's passphrase encryptor with MAC and then Base64. Decrypt
 * runs the reverse chain into a block sized from the Base64 text, and SetFromPlaintext splits the
 * result back into the fields. The two UTF-8 helpers move text between wxString and such blocks.
 */
#include "QBCommon/CompanyAuthorisation.h"

#include "Common/SecureWipe.h"

#include <cryptopp/base64.h>
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hmac.h>
#include <cryptopp/rijndael.h>
#include <cryptopp/sha.h>
#include <wx/strconv.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Rijndael (AES-128) in CBC mode, SHA-256 key derivation with an 8-byte salt and 2500
// iterations, HMAC-SHA-256 tag: the layout every stored entry has.
using EntryParameters = CryptoPP::DataParametersInfo<16, 16, 32, 8, 2500>;
using EntryEncryptor =
    CryptoPP::DataEncryptorWithMAC<CryptoPP::Rijndael, CryptoPP::SHA256, CryptoPP::HMAC<CryptoPP::SHA256>,
                                   EntryParameters>;
using EntryDecryptor =
    CryptoPP::DataDecryptorWithMAC<CryptoPP::Rijndael, CryptoPP::SHA256, CryptoPP::HMAC<CryptoPP::SHA256>,
                                   EntryParameters>;

// Stored files are read by the library's default passphrase decryptor with MAC.
static_assert(std::is_same<EntryEncryptor, CryptoPP::DefaultEncryptorWithMAC>::value &&
                  std::is_same<EntryDecryptor, CryptoPP::DefaultDecryptorWithMAC>::value,
              "entry layout differs from the library default");

// Copies size bytes at offset used and advances used. The caller must size the block beforehand,
// because nothing here checks for room. The test keeps memcpy from being called with an empty
// field's possibly null pointer.
void Append(CryptoPP::SecByteBlock& block, size_t& used, const void* data, size_t size) {
    if (size) std::memcpy(block.data() + used, data, size);
    used += size;
}

}  // namespace

// Asks the converter for the length first, then converts into a block of exactly that size. A
// failed conversion and empty text both give an empty block.
CryptoPP::SecByteBlock Utf8Bytes(const wxString& text) {
    wxMBConvUTF8 conv;
    const size_t n = conv.FromWChar(nullptr, 0, text.wc_str(), text.length());
    if (n == wxCONV_FAILED || n == 0) return CryptoPP::SecByteBlock();
    CryptoPP::SecByteBlock bytes(n);
    conv.FromWChar(reinterpret_cast<char*>(bytes.data()), n, text.wc_str(), text.length());
    return bytes;
}

// The same two-pass conversion in the other direction, with the wide characters held in a
// SecBlock. Invalid UTF-8 gives an empty string, not a partial one.
wxString TextFromUtf8(const CryptoPP::byte* data, size_t size) {
    if (size == 0) return wxString();
    wxMBConvUTF8 conv;
    const char* src = reinterpret_cast<const char*>(data);
    const size_t n = conv.ToWChar(nullptr, 0, src, size);
    if (n == wxCONV_FAILED || n == 0) return wxString();
    CryptoPP::SecBlock<wchar_t> wide(n);
    conv.ToWChar(wide.data(), n, src, size);
    return wxString(wide.data(), n);
}

// The block is sized exactly: three separators plus each field's bytes. For example, id "12",
// access "ab", refresh "cd" and a ten-character date give 2+2+2+10+3 = 19 bytes.
CryptoPP::SecByteBlock CompanyAuthorisation::Plaintext() const {
    const CryptoPP::SecByteBlock id = Utf8Bytes(companyId);
    // The date is formatted in local time. An invalid expiry leaves the last field empty, so the
    // text ends in a comma.
    const std::string date = expiry.IsValid() ? std::string(expiry.Format("%Y-%m-%d").utf8_str()) : std::string();
    CryptoPP::SecByteBlock plain(id.size() + accessToken.size() + refreshToken.size() + date.size() + 3);
    size_t used = 0;
    Append(plain, used, id.data(), id.size());
    Append(plain, used, ",", 1);
    Append(plain, used, accessToken.data(), accessToken.size());
    Append(plain, used, ",", 1);
    Append(plain, used, refreshToken.data(), refreshToken.size());
    Append(plain, used, ",", 1);
    Append(plain, used, date.data(), date.size());
    return plain;
}

void CompanyAuthorisation::SetFromPlaintext(const CryptoPP::byte* data, size_t size) {
    // Fields are split at the commas: none of the stored values holds one, and none is
    // quoted when written.
    const CryptoPP::byte* end = data + size;
    // Returns the bytes up to the next comma and moves from past that comma. When no comma is
    // left, it returns everything remaining and parks from at end. A plaintext with fewer commas
    // therefore gives empty later fields instead of reading past size.
    auto field = [&](const CryptoPP::byte*& from) {
        const CryptoPP::byte* stop = std::find(from, end, ',');
        const CryptoPP::byte* start = from;
        from = stop == end ? end : stop + 1;
        return std::make_pair(start, stop);
    };
    const CryptoPP::byte* at = data;
    auto f = field(at);
    WipeString(companyId);
    companyId = TextFromUtf8(f.first, f.second - f.first);
    f = field(at);
    WipeString(accessToken);
    accessToken.assign(reinterpret_cast<const char*>(f.first), f.second - f.first);
    f = field(at);
    WipeString(refreshToken);
    refreshToken.assign(reinterpret_cast<const char*>(f.first), f.second - f.first);

    // Everything after the third comma is the date text, so a fourth comma makes the parse fail.
    const wxString dateText = wxString::FromUTF8(reinterpret_cast<const char*>(at), end - at);
    wxDateTime date;
    wxString::const_iterator parsedTo;
    // The parse must consume the whole text. On rejection only the expiry keeps its old value; the
    // three other fields have already been replaced.
    if (!date.ParseFormat(dateText, "%Y-%m-%d", wxDefaultDateTime, &parsedTo) || parsedTo != dateText.end() ||
        !date.IsValid())
        return;
    // Year, month and day are set together, so no intermediate date can be invalid
    // (31 January moved to February), and the time of day stays as it was.
    wxDateTime::Tm time;
    if (expiry.IsValid()) time = expiry.GetTm();
    const bool keepTime = expiry.IsValid();
    expiry = wxDateTime(date.GetDay(), date.GetMonth(), date.GetYear(), keepTime ? time.hour : 0,
                        keepTime ? time.min : 0, keepTime ? time.sec : 0, keepTime ? time.msec : 0);
}

bool CompanyAuthorisation::Encrypt(const CryptoPP::SecByteBlock& passphrase, std::string& base64) const {
    base64.clear();
    try {
        const CryptoPP::SecByteBlock plain = Plaintext();
        // The source pumps everything at construction and owns the chained encryptor, encoder and
        // sink. The encoder's false argument turns off line breaks. Any exception clears whatever
        // partial output was written.
        CryptoPP::ArraySource source(
            plain.data(), plain.size(), true,
            new EntryEncryptor(passphrase.data(), passphrase.size(),
                               new CryptoPP::Base64Encoder(new CryptoPP::StringSink(base64), false)));
    } catch (const std::exception&) {
        base64.clear();
        return false;
    }
    // Trailing whitespace is trimmed so the entry stays on one line. An empty result counts as
    // failure.
    while (!base64.empty() && (base64.back() == ' ' || base64.back() == '\t' || base64.back() == '\n'))
        base64.pop_back();
    return !base64.empty();
}

bool CompanyAuthorisation::Decrypt(const std::string& base64, const CryptoPP::SecByteBlock& passphrase) {
    // The plaintext is never longer than the ciphertext, which is never longer than the
    // Base64 text.
    CryptoPP::SecByteBlock plain(base64.size());
    size_t size = 0;
    try {
        // The sink writes into plain and is owned by the chain, so its count is read while source
        // still exists.
        auto* sink = new CryptoPP::ArraySink(plain.data(), plain.size());
        CryptoPP::StringSource source(
            base64, false,
            new CryptoPP::Base64Decoder(new EntryDecryptor(passphrase.data(), passphrase.size(), sink, true)));
        source.PumpAll();
        size = static_cast<size_t>(sink->TotalPutLength());
    } catch (const std::exception&) {
        return false;
    }
    // The sink's count includes bytes it had no room for. A count past the buffer therefore
    // rejects the result instead of parsing a truncated plaintext.
    if (size > plain.size()) return false;
    SetFromPlaintext(plain.data(), size);
    return true;
}

// Only the three text fields are cleared; expiry is left as it was.
void CompanyAuthorisation::Wipe() {
    WipeString(companyId);
    WipeString(accessToken);
    WipeString(refreshToken);
}
