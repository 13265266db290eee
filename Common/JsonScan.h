// The quick reading of a streamed array's elements straight from the file's bytes, for
// the elements that are already in the form the company's files are written in (names
// in byte order and each once, text without escapes, no comments). Such an element's
// compact text is its bytes without the spaces between them, and nothing in it needs
// the parser's events; any other element, a fault included, is left to the parser.
// Internal to the JSON adapter.
#pragma once

#include "Common/wxJSONFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

// The high bit of each of the eight bytes at p that needs more than a copy into a JSON
// text: a control character, quote, backslash or byte of a longer UTF-8 sequence. The
// lowest bit set is that of the first such byte (a byte after it may be marked wrongly).
inline uint64_t JsonSpecialBytes(const char* p) {
    constexpr uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
    uint64_t w;
    std::memcpy(&w, p, sizeof w);
    const uint64_t quote = w ^ (ones * '"'), backslash = w ^ (ones * '\\');
    return (((w - ones * 0x20) & ~w) | ((quote - ones) & ~quote) | ((backslash - ones) & ~backslash) | w) & highs;
}
inline bool JsonPlainEight(const char* p) { return JsonSpecialBytes(p) == 0; }

// The levels an element read so may hold; a deeper one is the parser's.
constexpr size_t kMaxScanLevels = 32;

enum class ElementScan {
    done,   // the object was read whole
    more,   // the bytes end before the object does
    other,  // the object is not in the files' own form, or is faulty: the parser reads it
};

// Reads the object whose opening brace was just before begin, up to its closing brace
// (left unread: used is its offset from begin). Appends its compact text, braces
// included, to out, as JsonText writes it, and builds into root the object with the
// containers more than keepDepth levels below it as null (0 keeps it whole), its text
// and names in allocator. On anything but done, out and root hold parts to throw away.
ElementScan ScanCanonicalObject(const char* begin, const char* end, size_t keepDepth, std::string& out,
                                JsonValue& root, JsonAllocator& allocator, size_t& used);

// Past the spaces between tokens (a comment is no space).
const char* SkipJsonSpaces(const char* p, const char* end);

// A number as the files have always held it (JsonText's form).
void AppendJsonNumber(const JsonValue& number, std::string& out);
// The same into text, which has room for kJsonNumberRoom bytes; its length returned.
constexpr size_t kJsonNumberRoom = 32;
size_t JsonNumberText(const JsonValue& number, char* text);

// The value of a number that the parser found well formed, as the parser's own reading
// gives it: an integer that fits 32 or 64 bits as such (signed only when negative), any
// other as the nearest double, one too small for a double as zero. False for a number
// too large for a double, and for one whose exponent the parser itself refuses as too
// large, a zero's too ("0e400"). (The parser's own reading of the digits gets a zero
// with an exponent wrong, "0e300" as -2.2e-75.)
bool ReadJsonNumber(std::string_view text, JsonValue& number);
