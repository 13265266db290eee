#include "Common/JsonScan.h"

#include "Common/TextHelpers.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if !defined(__BYTE_ORDER__) || __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the eight-byte scans take the first byte as the lowest"
#endif

namespace {

constexpr size_t kWriteBlock = 1024;

constexpr uint64_t kSpaces = 0x2020202020202020ULL, kLows = 0x7F7F7F7F7F7F7F7FULL, kHighs = 0x8080808080808080ULL;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The offset of the first byte the mask marks.
size_t FirstMarked(uint64_t mask) { return static_cast<size_t>(__builtin_ctzll(mask)) >> 3; }

// a before b in the byte order of names.
bool Before(std::string_view a, std::string_view b) {
    const size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; ++i)
        if (a[i] != b[i]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[i]);
    return a.size() < b.size();
}

bool WrittenAsItStands(std::string_view u, double x);

struct Frame {
    bool object = false;
    bool kept = false;  // built into the value, or a null in its place
    size_t count = 0;   // members or elements read
    std::string_view lastName;
    JsonValue value;  // when kept
    JsonValue name;   // of the member being read, when kept
};

// One element's reading. The compact text of the files' own form is the bytes without
// the spaces between tokens, so the bytes are copied a run at a time between spaces;
// only a number whose bytes are not the writer's form is written anew.
class Scanner {
public:
    Scanner(const char* begin, const char* end, size_t keepDepth, std::string& out, JsonAllocator& allocator)
        : p(begin), end(end), run(begin), keepDepth(keepDepth), out(out), allocator(allocator) {
        w = wEnd = out.data() + out.size();
    }
    // out ends where the writing does, whatever the element's reading came to.
    ~Scanner() { out.resize(static_cast<size_t>(w - out.data())); }

    ElementScan Object(JsonValue& root, const char* begin, size_t& used) {
        Put("{", 1);
        Enter(true);  // the element, whose brace comes before begin
        for (;;) {
            if (!Spaces()) return ElementScan::more;
            Frame& frame = frames[open - 1];
            if (*p == (frame.object ? '}' : ']')) {
                JsonValue value;
                if (frame.kept) value = std::move(frame.value);
                ++p;
                if (--open == 0) {
                    Flush(p);
                    root = std::move(value);
                    // The parser takes the closing brace itself.
                    used = static_cast<size_t>(p - 1 - begin);
                    return ElementScan::done;
                }
                Keep(value);
                continue;
            }
            if (frame.count > 0) {
                if (*p != ',') return ElementScan::other;
                ++p;
                if (!Spaces()) return ElementScan::more;
            }
            if (frame.object) {
                if (*p != '"') return ElementScan::other;
                std::string_view name;
                if (const ElementScan s = String(name); s != ElementScan::done) return s;
                // In byte order and each once, as the writer puts them; else the parser sorts.
                if (frame.count > 0 && !Before(frame.lastName, name)) return ElementScan::other;
                frame.lastName = name;
                if (!Spaces()) return ElementScan::more;
                if (*p != ':') return ElementScan::other;
                ++p;
                if (!Spaces()) return ElementScan::more;
                if (frame.kept)
                    frame.name.SetString(name.data(), static_cast<rapidjson::SizeType>(name.size()), allocator);
            }
            ++frame.count;
            JsonValue value;
            ElementScan s = ElementScan::done;
            switch (*p) {
            case '{':
            case '[':
                if (open == kMaxScanLevels) return ElementScan::other;
                Enter(*p++ == '{');
                continue;
            case '"': {
                std::string_view text;
                s = String(text);
                if (s == ElementScan::done && frame.kept)
                    value.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
                break;
            }
            case 't':
                s = Word("true");
                value.SetBool(true);
                break;
            case 'f':
                s = Word("false");
                value.SetBool(false);
                break;
            case 'n':
                s = Word("null");
                break;
            default:
                s = Number(value);
                break;
            }
            if (s != ElementScan::done) return s;
            Keep(value);
        }
    }

private:
    void Enter(bool object) {
        Frame& frame = frames[open];
        frame.object = object;
        frame.kept = (open == 0 || frames[open - 1].kept) && (keepDepth == 0 || open <= keepDepth);
        frame.count = 0;
        frame.lastName = {};
        if (frame.kept) {
            if (object)
                frame.value.SetObject();
            else
                frame.value.SetArray();
        }
        ++open;
    }
    // A value complete in the innermost container.
    void Keep(JsonValue& value) {
        Frame& frame = frames[open - 1];
        if (!frame.kept) return;
        if (frame.object)
            frame.value.AddMember(frame.name, value, allocator);
        else
            frame.value.PushBack(value, allocator);
    }
    // The bytes read since the last flush, onto out as they are.
    void Flush(const char* upTo) {
        const size_t n = static_cast<size_t>(upTo - run);
        // Most runs are a token or two: one fixed copy, without a call.
        if (n <= 16 && wEnd - w >= 16 && end - run >= 16) {
            std::memcpy(w, run, 16);
            w += n;
        } else {
            Put(run, n);
        }
        run = upTo;
    }
    // out is written through w, and made longer a block at a time rather than at every
    // run: the appends were a tenth of an open's work.
    void Put(const char* bytes, size_t n) {
        if (static_cast<size_t>(wEnd - w) < n) Grow(n);
        std::memcpy(w, bytes, n);
        w += n;
    }
    void Grow(size_t n) {
        const size_t used = static_cast<size_t>(w - out.data());
        // Within the room out already has where it can: a block of text grows only for
        // an element larger than its room.
        const size_t room = out.capacity() - used;
        out.resize(used + std::max(n, std::min(room, kWriteBlock)));
        w = out.data() + used;
        wEnd = out.data() + out.size();
    }
    // Past the spaces between tokens (a comment is none); false at the end of the bytes.
    bool Spaces() {
        if (p == end) return false;
        if (static_cast<unsigned char>(*p) > ' ') return true;
        Flush(p);
        if (*p == ' ' && end - p > 1 && static_cast<unsigned char>(p[1]) > ' ')
            ++p;  // the one space after a name's colon
        else
            p = SkipJsonSpaces(p, end);
        run = p;
        return p != end;
    }
    // A string at its quote, written as it stands: well-formed UTF-8 without escapes or
    // control characters.
    ElementScan String(std::string_view& text) {
        const char* q = p + 1;
        for (;;) {
            if (end - q >= 8) {
                const uint64_t special = JsonSpecialBytes(q);
                if (special == 0) {
                    q += 8;
                    continue;
                }
                q += FirstMarked(special);
            } else if (q == end) {
                return ElementScan::more;
            }
            const auto c = static_cast<unsigned char>(*q);
            if (c == '"') break;
            if (c < 0x80) {
                if (c < 0x20 || c == '\\') return ElementScan::other;
                ++q;
                continue;
            }
            const size_t sequence = Utf8SequenceLength(q, static_cast<size_t>(end - q));
            if (sequence == 0) return end - q < 4 ? ElementScan::more : ElementScan::other;
            q += sequence;
        }
        text = std::string_view(p + 1, static_cast<size_t>(q - p - 1));
        p = q + 1;
        return ElementScan::done;
    }
    ElementScan Word(std::string_view word) {
        if (static_cast<size_t>(end - p) < word.size()) return ElementScan::more;
        if (std::memcmp(p, word.data(), word.size()) != 0) return ElementScan::other;
        p += word.size();
        return ElementScan::done;
    }
    // A number, checked as the parser checks it and read as ReadJsonNumber reads it,
    // written as JsonText writes it.
    ElementScan Number(JsonValue& value) {
        const char* q = p;
        if (*q == '-') ++q;
        if (q == end) return ElementScan::more;
        if (*q == '0') {
            ++q;
        } else if (*q >= '1' && *q <= '9') {
            while (q < end && IsDigit(*q)) ++q;
        } else {
            return ElementScan::other;
        }
        const char* const integerEnd = q;
        bool hasExponent = false;
        if (q < end && *q == '.') {
            const char* fraction = ++q;
            while (q < end && IsDigit(*q)) ++q;
            if (q < end && q == fraction) return ElementScan::other;
        }
        if (q < end && (*q == 'e' || *q == 'E')) {
            hasExponent = true;
            ++q;
            if (q < end && (*q == '+' || *q == '-')) ++q;
            const char* exponent = q;
            while (q < end && IsDigit(*q)) ++q;
            if (q < end && q == exponent) return ElementScan::other;
        }
        // The number's end must be in view: the next bytes may still be its digits.
        if (q == end) return ElementScan::more;
        const std::string_view text(p, static_cast<size_t>(q - p));
        // An integer of up to 18 digits is written with its own digits, but for "-0";
        // its value is needed only where it is kept.
        if (integerEnd == q && text.size() <= 18 && (text.size() != 2 || text[0] != '-' || text[1] != '0')) {
            if (frames[open - 1].kept) ReadJsonNumber(text, value);
            p = q;
            return ElementScan::done;
        }
        // The parser's limits on exponents and long integers are its own to report.
        if (text.size() > 40 || !ReadJsonNumber(text, value)) return ElementScan::other;
        if (!hasExponent && integerEnd != q && value.IsDouble() &&
            WrittenAsItStands(text.substr(*p == '-' ? 1 : 0), value.GetDouble())) {
            p = q;
            return ElementScan::done;
        }
        char written[kJsonNumberRoom];
        const size_t length = JsonNumberText(value, written);
        if (text != std::string_view(written, length)) {
            Flush(p);
            Put(written, length);
            run = q;
        }
        p = q;
        return ElementScan::done;
    }

    const char* p;
    const char* const end;
    const char* run;  // the first byte not yet on out
    const size_t keepDepth;
    std::string& out;
    char* w;     // where out's next byte goes
    char* wEnd;  // the end of out's bytes made ready for writing
    JsonAllocator& allocator;
    Frame frames[kMaxScanLevels];
    size_t open = 0;
};

// Of a number out of a double's range: whether it is too small rather than too large.
bool TooSmall(std::string_view text) {
    const size_t e = text.find_first_of("eE");
    long exponent = 0;
    if (e != std::string_view::npos) {
        size_t k = e + 1;
        const bool negative = k < text.size() && text[k] == '-';
        if (k < text.size() && (text[k] == '-' || text[k] == '+')) ++k;
        for (; k < text.size() && exponent < 100000; ++k) exponent = exponent * 10 + (text[k] - '0');
        if (negative) exponent = -exponent;
    }
    std::string_view mantissa = text.substr(0, e);
    if (!mantissa.empty() && mantissa[0] == '-') mantissa.remove_prefix(1);
    const size_t point = std::min(mantissa.find('.'), mantissa.size());
    const size_t first = mantissa.find_first_not_of("0.");
    if (first == std::string_view::npos) return true;  // zero
    // The power of ten of the first digit that is not zero, plus one.
    const long scale = first < point ? static_cast<long>(point - first) : -static_cast<long>(first - point - 1);
    return scale + exponent <= 0;
}

// Whether the parser refuses the number for its positive exponent: it allows at most
// 308 plus the fraction digits it took into its significand, whatever the digits are
// (so 0e400 too). Its significand holds the integer digits that fit 64 bits, then
// fraction digits while the integer stays below 2^53, then more until it has 17
// significant digits; those taken count, the rest are skipped.
bool ExponentRefused(std::string_view text) {
    const size_t e = text.find_first_of("eE");
    if (e == std::string_view::npos || (e + 1 < text.size() && text[e + 1] == '-')) return false;
    const auto digitAt = [&text](size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
    size_t k = 0;
    const bool minus = !text.empty() && text[0] == '-';
    if (minus) ++k;
    const uint64_t limit = minus ? uint64_t(1) << 63 : std::numeric_limits<uint64_t>::max();
    uint64_t significand = 0;
    bool asDouble = false;
    int significant = 0;  // the parser's count: the integer's digits after its first, then others
    if (digitAt(k)) {
        significand = static_cast<uint64_t>(text[k++] - '0');
        for (; significand != 0 && digitAt(k); ++k) {
            const unsigned digit = static_cast<unsigned>(text[k] - '0');
            if (significand > (limit - digit) / 10) {
                asDouble = true;
                break;
            }
            significand = significand * 10 + digit;
            ++significant;
        }
        while (digitAt(k)) ++k;
    }
    long fractionTaken = 0;
    if (k < text.size() && text[k] == '.') {
        ++k;
        bool nonZero = asDouble || significand != 0;
        if (!asDouble) {
            for (; digitAt(k) && significand <= (uint64_t(1) << 53) - 1; ++k) {
                significand = significand * 10 + static_cast<unsigned>(text[k] - '0');
                ++fractionTaken;
                if (significand != 0) ++significant;
            }
            nonZero = significand != 0;
        }
        for (; digitAt(k); ++k) {
            if (significant >= 17) continue;
            nonZero = nonZero || text[k] != '0';
            ++fractionTaken;
            if (nonZero) ++significant;
        }
    }
    k = e + 1;
    if (k < text.size() && text[k] == '+') ++k;
    const long most = 308 + fractionTaken;
    long exponent = 0;
    for (; digitAt(k); ++k) {
        exponent = exponent * 10 + (text[k] - '0');
        if (exponent > most) return true;
    }
    return false;
}

// A decimal without an exponent whose digits make an integer below 2^53, with at most
// 22 after the point: both it and the power of ten are doubles exactly, so their
// quotient is the nearest double to the number, as from_chars reads it, at a tenth of
// the cost. False for any other text, which from_chars reads.
bool ExactDecimal(std::string_view digits, double& x) {
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64_t kExact = uint64_t(1) << 53;
    const size_t point = digits.find('.');
    if (point == 0 || point == std::string_view::npos || point + 1 == digits.size() ||
        digits.size() - point - 1 > 22)
        return false;
    uint64_t m = 0;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k == point) continue;
        if (!IsDigit(digits[k]) || m >= kExact / 10) return false;
        m = m * 10 + static_cast<unsigned>(digits[k] - '0');
    }
    x = static_cast<double>(m) / kPowers[digits.size() - point - 1];
    return true;
}

// Whether the writer writes x, the double nearest the decimal u (a number's text
// without its sign, digits '.' digits), as u itself, known without writing it. It does
// when u is laid out as the writer lays out numbers, has at most 15 significant digits
// and lies well inside x's rounding interval: no other decimal of 15 digits or fewer
// rounds to x, and the writer's digits are the fewest it finds inside a slightly
// narrowed interval, so they are u's. Near the interval's ends the writer may give more
// digits (246360.0481 as 246360.04810000001): false there, and wherever unsure.
bool WrittenAsItStands(std::string_view u, double x) {
    static constexpr uint64_t kPowers[] = {1ULL, 10ULL, 100ULL, 1000ULL, 10000ULL, 100000ULL, 1000000ULL, 10000000ULL,
        100000000ULL, 1000000000ULL, 10000000000ULL, 100000000000ULL, 1000000000000ULL, 10000000000000ULL,
        100000000000000ULL, 1000000000000000ULL, 10000000000000000ULL, 100000000000000000ULL, 1000000000000000000ULL};
    const size_t point = u.find('.');
    if (point == std::string_view::npos || point == 0) return false;
    const std::string_view whole = u.substr(0, point), fraction = u.substr(point + 1);
    if (x == 0) return u == "0.0";
    if (fraction.empty() || whole.size() > 15 || fraction.size() > 18) return false;
    size_t significant = 0;
    if (whole == "0") {
        const size_t zeros = fraction.find_first_not_of('0');
        if (zeros == std::string_view::npos || zeros > 3 || fraction.back() == '0') return false;
        significant = fraction.size() - zeros;
    } else if (fraction == "0") {
        significant = whole.find_last_not_of('0') + 1;
    } else {
        if (fraction.back() == '0') return false;
        significant = whole.size() + fraction.size();
    }
    if (significant > 15) return false;
    uint64_t m = 0;
    for (const char c : whole) m = m * 10 + static_cast<unsigned>(c - '0');
    for (const char c : fraction) m = m * 10 + static_cast<unsigned>(c - '0');
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    const uint64_t f = bits & ((uint64_t(1) << 52) - 1);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    const int shift = 1075 - biased;  // x = (f + 2^52) / 2^shift
    if (biased == 0 || shift <= 0 || shift > 70) return false;
    // Both sides times 10^decimals × 2^shift, where x's last place is 10^decimals: as u
    // rounds to x, each is below 2^53 × 10^18, well within 128 bits.
    const __int128 scale = static_cast<__int128>(kPowers[fraction.size()]);
    const __int128 diff = static_cast<__int128>(f | (uint64_t(1) << 52)) * scale - (static_cast<__int128>(m) << shift);
    const __int128 distance = diff < 0 ? -diff : diff;
    // Within 15/16 of half the gap to the neighbour on u's side (a quarter of it below a
    // power of two).
    const bool narrowBelow = f == 0 && diff > 0;
    return distance * (narrowBelow ? 64 : 32) < scale * 15;
}

}  // namespace

bool ReadJsonNumber(std::string_view text, JsonValue& number) {
    const char* const begin = text.data();
    const char* const end = begin + text.size();
    const bool minus = !text.empty() && text[0] == '-';
    // Not find_first_of, which calls the C library once for each byte.
    const bool integer = std::none_of(text.begin(), text.end(), [](char c) { return c == '.' || c == 'e' || c == 'E'; });
    if (integer) {
        uint64_t magnitude = 0;
        const std::from_chars_result read = std::from_chars(begin + (minus ? 1 : 0), end, magnitude);
        if (read.ec == std::errc() && read.ptr == end) {
            if (!minus && magnitude <= std::numeric_limits<uint32_t>::max()) {
                number.SetUint(static_cast<uint32_t>(magnitude));
                return true;
            }
            if (!minus) {
                number.SetUint64(magnitude);
                return true;
            }
            if (magnitude <= uint64_t(1) << 31) {
                number.SetInt(static_cast<int32_t>(-static_cast<int64_t>(magnitude)));
                return true;
            }
            if (magnitude <= uint64_t(1) << 63) {
                number.SetInt64(static_cast<int64_t>(~magnitude + 1));
                return true;
            }
        }
        // Wider than 64 bits: a double.
    } else if (double x = 0; ExactDecimal(text.substr(minus ? 1 : 0), x)) {
        number.SetDouble(minus ? -x : x);
        return true;
    }
    if (ExponentRefused(text)) return false;
    double x = 0;
    const std::from_chars_result read = std::from_chars(begin, end, x);
    if (read.ptr != end) return false;
    if (read.ec == std::errc::result_out_of_range) {
        if (!TooSmall(text)) return false;
        x = minus ? -0.0 : 0.0;
    } else if (read.ec != std::errc()) {
        return false;
    }
    number.SetDouble(x);
    return true;
}

namespace {

// The first byte from p that is not a space: an indented file's runs of them, sixteen or
// eight bytes at a time.
const char* PastSpaceRun(const char* p, const char* end) {
#if defined(__SSE2__)
    const __m128i spaces = _mm_set1_epi8(' ');
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const unsigned other = ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, spaces))) & 0xFFFFu;
        if (other != 0) return p + __builtin_ctz(other);
        p += 16;
    }
#endif
    while (end - p >= 8) {
        uint64_t w;
        std::memcpy(&w, p, sizeof w);
        w ^= kSpaces;
        const uint64_t other = (((w & kLows) + kLows) | w) & kHighs;
        if (other != 0) return p + FirstMarked(other);
        p += 8;
    }
    while (p != end && *p == ' ') ++p;
    return p;
}

}  // namespace

const char* SkipJsonSpaces(const char* p, const char* end) {
    while (p != end) {
        const char c = *p;
        if (c == ' ')
            p = PastSpaceRun(p, end);
        else if (c == '\n' || c == '\r' || c == '\t')
            ++p;
        else
            break;
    }
    return p;
}

ElementScan ScanCanonicalObject(const char* begin, const char* end, size_t keepDepth, std::string& out,
                                JsonValue& root, JsonAllocator& allocator, size_t& used) {
    Scanner scanner(begin, end, keepDepth, out, allocator);
    return scanner.Object(root, begin, used);
}
