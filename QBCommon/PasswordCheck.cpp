/*
 * Makes and checks the password check line. MakePasswordCheck derives a key from the password with
 * PBKDF2-HMAC-SHA256 under a fresh random salt, and writes the count, the salt and the key.
 * PasswordCheckMatches splits such a line, derives again with the stored salt and count, and
 * compares the keys in constant time. For lines without the mark, it falls back to an unsalted
 * SHA-256 hash. The count for new lines is an atomic shared by the process, which tests may lower.
 */
#include "QBCommon/PasswordCheck.h"

#include "Common/SecureWipe.h"
#include "QBCommon/CompanyAuthorisation.h"

#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/misc.h>
#include <cryptopp/osrng.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include <atomic>
#include <string>

namespace {

const char* const kMark = "pbkdf2-sha256:";
constexpr size_t kSaltSize = 16;
constexpr size_t kKeySize = 32;
// A stored count beyond this is taken as damage: checking it would hang the program.
constexpr unsigned long kMostIterations = 50UL * kPasswordCheckIterations;

// Read once per new line, so each line is made with a single count even if another thread changes
// the setting.
std::atomic<unsigned> iterationCount{kPasswordCheckIterations};

// Has no line breaks and trims trailing whitespace, so the text fits inside one line. Library
// exceptions propagate to the caller.
std::string Base64(const CryptoPP::byte* data, size_t size) {
    std::string encoded;
    CryptoPP::ArraySource(data, size, true, new CryptoPP::Base64Encoder(new CryptoPP::StringSink(encoded), false));
    while (!encoded.empty() && (encoded.back() == ' ' || encoded.back() == '\t' || encoded.back() == '\n'))
        encoded.pop_back();
    return encoded;
}

// Always allocates a 32-byte key, even when derivation throws, so callers must test the return
// value, not the key. A password that fails to convert is derived as empty bytes.
bool Derive(const wxString& password, const CryptoPP::byte* salt, size_t saltSize, unsigned iterations,
            CryptoPP::SecByteBlock& key) {
    const CryptoPP::SecByteBlock utf8 = Utf8Bytes(password);
    key.New(kKeySize);
    try {
        // A time limit of zero seconds means the iteration count alone decides the work.
        CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA256>().DeriveKey(key.data(), key.size(), 0, utf8.data(),
                                                                   utf8.size(), salt, saltSize, iterations, 0);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// The parts of a new-form line; false for anything else.
bool SplitLine(const wxString& line, unsigned long& iterations, std::string& salt, std::string& key) {
    if (!line.StartsWith(kMark)) return false;
    const wxString rest = line.Mid(wxStrlen(kMark));
    const wxString count = rest.BeforeFirst(':');
    const wxString saltText = rest.AfterFirst(':').BeforeFirst(':');
    const wxString keyText = rest.AfterFirst(':').AfterFirst(':');
    // Digits only, so a sign or space that ToULong would accept is refused. Zero and counts above
    // the limit are also refused.
    if (count.empty() || count.find_first_not_of("0123456789") != wxString::npos || !count.ToULong(&iterations) ||
        iterations == 0 || iterations > kMostIterations)
        return false;
    try {
        CryptoPP::StringSource(std::string(saltText.utf8_str()), true,
                               new CryptoPP::Base64Decoder(new CryptoPP::StringSink(salt)));
        CryptoPP::StringSource(std::string(keyText.utf8_str()), true,
                               new CryptoPP::Base64Decoder(new CryptoPP::StringSink(key)));
    } catch (const std::exception&) {
        return false;
    }
    // The key must decode to exactly the derived size, so the later comparison of kKeySize bytes
    // stays inside stored.
    return !salt.empty() && key.size() == kKeySize;
}

}  // namespace

// Only the encoding step is guarded. An empty result signals failure, and callers never let it
// match.
wxString HashPassword(const wxString& password) {
    CryptoPP::SecByteBlock utf8 = Utf8Bytes(password);
    CryptoPP::SecByteBlock digest(CryptoPP::SHA256::DIGESTSIZE);
    CryptoPP::SHA256().CalculateDigest(digest.data(), utf8.data(), utf8.size());
    std::string encoded;
    try {
        encoded = Base64(digest.data(), digest.size());
    } catch (const std::exception&) {
        WipeString(encoded);
        return wxString();
    }
    const wxString hash = wxString::FromUTF8(encoded.data(), encoded.size());
    WipeString(encoded);
    return hash;
}

// Zero is raised to one, since PBKDF2 needs at least one iteration.
void SetPasswordCheckIterations(unsigned iterations) { iterationCount = iterations ? iterations : 1; }

unsigned PasswordCheckIterations() { return iterationCount; }

// Any failure yields an empty string. A real line always starts with the mark, so callers can tell
// the two apart.
wxString MakePasswordCheck(const wxString& password) {
    const unsigned iterations = PasswordCheckIterations();
    CryptoPP::SecByteBlock salt(kSaltSize), key;
    try {
        CryptoPP::AutoSeededRandomPool().GenerateBlock(salt.data(), salt.size());
        if (!Derive(password, salt.data(), salt.size(), iterations, key)) return wxString();
        return wxString::Format("%s%u:%s:%s", kMark, iterations, Base64(salt.data(), salt.size()),
                                Base64(key.data(), key.size()));
    } catch (const std::exception&) {
        return wxString();
    }
}

bool PasswordCheckMatches(const wxString& password, const wxString& line) {
    unsigned long iterations = 0;
    std::string salt, stored;
    if (SplitLine(line, iterations, salt, stored)) {
        CryptoPP::SecByteBlock key;
        const bool match = Derive(password, reinterpret_cast<const CryptoPP::byte*>(salt.data()), salt.size(),
                                  static_cast<unsigned>(iterations), key) &&
                           CryptoPP::VerifyBufsEqual(key.data(), reinterpret_cast<const CryptoPP::byte*>(stored.data()),
                                                     kKeySize);
        WipeString(stored);
        return match;
    }
    // A marked line that fails to split is refused outright instead of being compared as an old
    // hash.
    if (line.StartsWith(kMark)) return false;
    wxString hash = HashPassword(password);
    // An empty hash from a failed encoding never matches, not even an empty line.
    const bool match = !hash.empty() && hash == line;
    WipeString(hash);
    return match;
}

bool PasswordCheckIsCurrent(const wxString& line) {
    unsigned long iterations = 0;
    std::string salt, key;
    // Old-form and damaged lines are never current. A new line stays current when its count is at
    // least today's setting, so lowering the count in tests keeps existing lines current.
    return SplitLine(line, iterations, salt, key) && iterations >= PasswordCheckIterations();
}
