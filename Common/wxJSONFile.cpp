#include "Common/wxJSONFile.h"

#include "Common/DoubleDigits.h"
#include "Common/JsonScan.h"
#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Common/twxFileCommon.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Line and column (1-based) of a place in a text, moved on one byte at a time.
struct TextPlace {
    int line = 1;
    int col = 1;
    void Pass(char c) {
        if (c == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
};

TextPlace PlaceOf(std::string_view text, size_t offset) {
    TextPlace place;
    for (size_t i = 0; i < offset && i < text.size(); ++i) place.Pass(text[i]);
    return place;
}

// Deeper documents are refused while parsing: the writers walk the tree recursively
// and would overflow the stack.
constexpr size_t kMaxDepth = 256;

// The offset of the bracket that first opens a level deeper than kMaxDepth, in a text
// that parsed well up to it. Found afterwards, so the parse itself counts nothing more.
size_t TooDeepBracket(const char* first, const char* last) {
    size_t depth = 0;
    for (const char* p = first; p < last; ++p) {
        switch (*p) {
        case '"':
            for (++p; p < last && *p != '"'; ++p)
                if (*p == '\\') ++p;
            break;
        case '/':
            if (p + 1 < last && p[1] == '/') {
                while (p < last && *p != '\n') ++p;
            } else if (p + 1 < last && p[1] == '*') {
                for (p += 2; p + 1 < last && !(p[0] == '*' && p[1] == '/'); ++p) {
                }
                ++p;
            }
            break;
        case '{':
        case '[':
            if (++depth > kMaxDepth) return static_cast<size_t>(p - first);
            break;
        case '}':
        case ']':
            --depth;
            break;
        default:
            break;
        }
    }
    return static_cast<size_t>(last - first);
}

// Not strict: comments are allowed and the text after the top-level value is ignored.
// Numbers are read exactly (by ReadJsonNumber: the parser only checks their form), text
// must be UTF-8, and nesting costs no stack. The
// handlers check each text they receive, faster than the parser checks every byte
// itself; only a document they refuse is parsed again with the parser's own check, to
// report the fault as it places and words it.
constexpr unsigned kParseFlags = rapidjson::kParseCommentsFlag | rapidjson::kParseStopWhenDoneFlag |
                                 rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseIterativeFlag;
constexpr unsigned kCheckedParseFlags = kParseFlags | rapidjson::kParseValidateEncodingFlag;
using Reader = rapidjson::GenericReader<rapidjson::UTF8<>, rapidjson::UTF8<>>;

// ---------------------------------------------------------------------------
// Writing

// False when the text held something other than well-formed UTF-8, which is written as
// U+FFFD.
bool AppendEscaped(std::string_view text, std::string& out) {
    static const char hex[] = "0123456789abcdef";
    out += '"';
    bool wellFormed = true;
    size_t run = 0;  // bytes copied as they are, appended at once
    const auto flush = [&](size_t i) {
        out.append(text.data() + run, i - run);
        run = i + 1;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        while (i + 8 <= text.size() && JsonPlainEight(text.data() + i)) i += 8;
        if (i == text.size()) break;
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            if (c < 0x80) continue;
            // Anything but well-formed UTF-8 is written as U+FFFD: the file must read back.
            if (const size_t length = Utf8SequenceLength(text.data() + i, text.size() - i)) {
                i += length - 1;
                continue;
            }
            flush(i);
            out += "\xEF\xBF\xBD";
            wellFormed = false;
            continue;
        }
        flush(i);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            out += "\\u00";
            out += hex[c >> 4];
            out += hex[c & 15];
            break;
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
    return wellFormed;
}

std::string_view NameOf(const JsonValue::ConstMemberIterator& member) {
    return std::string_view(member->name.GetString(), member->name.GetStringLength());
}

// The members to write, in the byte order of their names, each name once with its last value.
std::vector<JsonValue::ConstMemberIterator> SortedMembers(const JsonValue& object) {
    std::vector<JsonValue::ConstMemberIterator> members;
    members.reserve(object.MemberCount());
    bool sorted = true;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it) {
        if (!members.empty() && !(NameOf(members.back()) < NameOf(it))) sorted = false;
        members.push_back(it);
    }
    if (sorted) return members;
    std::stable_sort(members.begin(), members.end(),
                     [](const auto& a, const auto& b) { return NameOf(a) < NameOf(b); });
    // Of equal names the last stands.
    std::vector<JsonValue::ConstMemberIterator> kept;
    kept.reserve(members.size());
    for (size_t i = 0; i < members.size(); ++i)
        if (i + 1 == members.size() || NameOf(members[i]) != NameOf(members[i + 1])) kept.push_back(members[i]);
    return kept;
}

void AppendDouble(double x, std::string& out, bool shortest);

// shortest: a double as the fewest digits that read back as it (a body for a service,
// whose numbers carry the decimals held); else as the files have always had them.
void Write(const JsonValue& value, int indent, unsigned level, std::string& out, bool shortest = false) {
    const auto newline = [&](unsigned depth) {
        out += '\n';
        out.append(static_cast<size_t>(depth) * static_cast<size_t>(indent), ' ');
    };
    switch (value.GetType()) {
    case rapidjson::kNullType:
        out += "null";
        break;
    case rapidjson::kFalseType:
        out += "false";
        break;
    case rapidjson::kTrueType:
        out += "true";
        break;
    case rapidjson::kNumberType:
        if (shortest && value.IsDouble())
            AppendDouble(value.GetDouble(), out, true);
        else
            AppendJsonNumber(value, out);
        break;
    case rapidjson::kStringType:
        AppendEscaped(JsonStringView(value), out);
        break;
    case rapidjson::kObjectType: {
        if (value.ObjectEmpty()) {
            out += "{}";
            break;
        }
        out += '{';
        bool first = true;
        for (const auto& member : SortedMembers(value)) {
            if (!first) out += ',';
            first = false;
            if (indent >= 0) newline(level + 1);
            AppendEscaped(NameOf(member), out);
            out += indent >= 0 ? ": " : ":";
            Write(member->value, indent, level + 1, out, shortest);
        }
        if (indent >= 0) newline(level);
        out += '}';
        break;
    }
    case rapidjson::kArrayType: {
        if (value.Empty()) {
            out += "[]";
            break;
        }
        out += '[';
        bool first = true;
        for (const JsonValue& element : value.GetArray()) {
            if (!first) out += ',';
            first = false;
            if (indent >= 0) newline(level + 1);
            Write(element, indent, level + 1, out, shortest);
        }
        if (indent >= 0) newline(level);
        out += ']';
        break;
    }
    }
}

std::atomic<uint64_t> elementsFromBytes{0};
// Beyond this many bytes held for one element, the parser reads the element instead.
constexpr size_t kMaxLookAhead = size_t(16) << 20;
std::atomic<size_t> lookAheadCap{kMaxLookAhead};

// ---------------------------------------------------------------------------
// The parser's input: a file read in blocks, or a text in memory. Both skip the spaces
// between tokens a run at a time, and let a reader look ahead at the bytes not yet read
// (an element read whole without the parser's events).

// The bytes not yet read, as far as they are in memory.
class LookAhead {
public:
    using Ch = char;
    const char* Data() const { return current; }
    const char* End() const { return last; }
    // Past n of the bytes in view; at least one stays in view.
    void Skip(size_t n) { current += n; }
    // More of the stream in view, after those in view; false when there is no more.
    virtual bool More() = 0;

    // A stream's members the reader never calls on an input stream.
    Ch* PutBegin() { return nullptr; }
    void Put(Ch) {}
    void Flush() {}
    size_t PutEnd(Ch*) { return 0; }

protected:
    ~LookAhead() = default;
    const char* current = nullptr;
    const char* last = nullptr;
};

// The file from its current offset, read 64 KiB at a time as RapidJSON's FileReadStream
// reads it (a NUL stands after the last byte), into a buffer that grows only for a look
// ahead that needs it.
class BlockStream : public LookAhead {
public:
    explicit BlockStream(std::FILE* file) : file(file), buffer(kBlock + 1) {
        current = last = buffer.data();
        Refill();
    }
    Ch Peek() const { return *current; }
    Ch Take() {
        const Ch c = *current;
        if (current != last && ++current == last) Refill();
        return c;
    }
    size_t Tell() const { return consumed + static_cast<size_t>(current - buffer.data()); }
    void SkipSpaces() {
        while ((current = SkipJsonSpaces(current, last)) == last && Refill()) {
        }
    }
    bool More() override {
        const size_t kept = static_cast<size_t>(last - current);
        if (kept + 1 == buffer.size()) {
            if (buffer.size() > lookAheadCap.load(std::memory_order_relaxed)) return false;
            const size_t offset = static_cast<size_t>(current - buffer.data());
            buffer.resize(2 * buffer.size() - 1);
            current = buffer.data() + offset;
        }
        consumed += static_cast<size_t>(current - buffer.data());
        std::memmove(buffer.data(), current, kept);
        current = buffer.data();
        return Read(kept) > 0;
    }

private:
    static constexpr size_t kBlock = size_t(1) << 16;
    // Called with everything in view read: the next block in view.
    bool Refill() {
        consumed += static_cast<size_t>(last - buffer.data());
        current = buffer.data();
        return Read(0) > 0;
    }
    // Reads after the kept bytes at the buffer's start.
    size_t Read(size_t kept) {
        char* data = buffer.data();
        const size_t n = std::fread(data + kept, 1, buffer.size() - 1 - kept, file);
        last = data + kept + n;
        data[kept + n] = '\0';
        return n;
    }
    std::FILE* file;
    std::vector<char> buffer;
    size_t consumed = 0;  // bytes before the buffer's start
};

// A text in memory, all of it in view.
class TextStream : public LookAhead {
public:
    explicit TextStream(std::string_view text) : begin(text.data()) {
        current = text.data();
        last = text.data() + text.size();
    }
    Ch Peek() const { return current != last ? *current : '\0'; }
    Ch Take() { return current != last ? *current++ : '\0'; }
    size_t Tell() const { return static_cast<size_t>(current - begin); }
    void SkipSpaces() { current = SkipJsonSpaces(current, last); }
    bool More() override { return false; }

private:
    const char* begin;
};

}  // namespace

namespace rapidjson {
// The parser's own skip takes one byte at a time through the stream.
template <>
inline void SkipWhitespace(BlockStream& is) {
    is.SkipSpaces();
}
template <>
inline void SkipWhitespace(TextStream& is) {
    is.SkipSpaces();
}
}  // namespace rapidjson

namespace {

// ---------------------------------------------------------------------------
// Reading: the parser's events pass through these handlers on their way into the tree.

// The parser, checking the bytes it reads, still lets a lone escaped surrogate
// ("\udc00") through as bytes that are not UTF-8; such text is refused as any other
// text that is not UTF-8 is.
bool HoldsSurrogate(const char* s, rapidjson::SizeType n) {
    const char* end = s + n;
    for (const char* p = s; (p = static_cast<const char*>(std::memchr(p, '\xED', static_cast<size_t>(end - p))));
         ++p)
        if (p + 1 < end && (static_cast<unsigned char>(p[1]) & 0xE0) == 0xA0) return true;
    return false;
}

// Into target (a document, as its own handler), refusing nesting beyond kMaxDepth. With
// keepDepth set, a container that opens deeper is checked all the same but kept as null:
// an outline for a reader that needs only the upper levels.
class TolerantHandler {
public:
    TolerantHandler(JsonDocument& target, size_t keepDepth) : target(target), keepDepth(keepDepth) {}
    bool Null() { return skipping || target.Null(); }
    bool Bool(bool b) { return skipping || target.Bool(b); }
    // The parser hands every number over as its text; these stand for its other way.
    bool Int(int i) { return skipping || target.Int(i); }
    bool Uint(unsigned u) { return skipping || target.Uint(u); }
    bool Int64(int64_t i) { return skipping || target.Int64(i); }
    bool Uint64(uint64_t u) { return skipping || target.Uint64(u); }
    bool Double(double d) { return skipping || target.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool) {
        JsonValue number;
        if (!ReadJsonNumber(std::string_view(s, n), number)) return RefuseNumber();
        if (skipping) return true;
        if (number.IsDouble()) return target.Double(number.GetDouble());
        if (number.IsUint()) return target.Uint(number.GetUint());
        if (number.IsInt()) return target.Int(number.GetInt());
        if (number.IsUint64()) return target.Uint64(number.GetUint64());
        return target.Int64(number.GetInt64());
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) {
        return Text(s, n) && (skipping || target.String(s, n, copy));
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return Text(s, n) && (skipping || target.Key(s, n, copy)); }
    bool StartObject() { return Enter() && (Skip() || target.StartObject()); }
    bool StartArray() { return Enter() && (Skip() || target.StartArray()); }
    bool EndObject(rapidjson::SizeType n) { return Leave() || target.EndObject(n); }
    bool EndArray(rapidjson::SizeType n) { return Leave() || target.EndArray(n); }

    // What the input lets a handler look ahead at; this one reads events only.
    void Source(LookAhead*) {}

    bool tooDeep = false;
    bool badText = false;   // a text was not UTF-8
    bool tooLarge = false;  // a number was too large for a double

protected:
    size_t Depth() const { return depth; }
    bool Text(const char* s, rapidjson::SizeType n) { return IsValidUtf8(s, n) || Refuse(); }
    bool Refuse() {
        badText = true;
        return false;
    }
    bool RefuseNumber() {
        tooLarge = true;
        return false;
    }
    bool Enter() {
        if (++depth <= kMaxDepth) return true;
        tooDeep = true;
        return false;
    }
    void Exit() { --depth; }
    JsonDocument& target;

private:
    // True when the container just entered is not kept (a null stands in its place).
    bool Skip() {
        if (skipping) return ++skipping, true;
        if (!keepDepth || depth <= keepDepth) return false;
        skipping = 1;
        return target.Null();
    }
    // True when the container just left was not kept.
    bool Leave() {
        --depth;
        if (!skipping) return false;
        --skipping;
        return true;
    }
    size_t keepDepth;
    size_t depth = 0;
    size_t skipping = 0;  // levels open inside a container that is not kept
};

// One element of a streamed array: its compact text, members sorted as JsonText sorts
// them, and the element itself down to keepDepth, built in memory reused for the next.
class ElementBuilder {
public:
    explicit ElementBuilder(size_t keepDepth) : keepDepth(keepDepth), allocator(buffer, sizeof buffer) {}

    // The element's text is appended to into, or to memory of the builder's own.
    void Begin(std::string* into) {
        out = into ? into : &own;
        if (!into) own.clear();
        base = out->size();
        root.SetNull();
        pendingKey.SetNull();
        keys.clear();
        open = 0;
        values.clear();
        skipping = 0;
        allocator.Clear();
    }
    std::string_view Text() const { return std::string_view(*out).substr(base); }
    const JsonValue& Value() const { return root; }

    // The element, an object whose brace was just read, straight from its bytes.
    ElementScan Scan(const char* begin, const char* end, size_t& used) {
        return ScanCanonicalObject(begin, end, keepDepth, *out, root, allocator, used);
    }
    // Back to the element's start, with nothing of it written or built.
    void Restart() {
        out->resize(base);
        root.SetNull();
        allocator.Clear();
    }

    void Scalar(JsonValue&& value, const char* json, size_t length) {
        BeforeValue();
        out->append(json, length);
        Keep(std::move(value));
    }
    void Number(JsonValue&& value) {
        BeforeValue();
        AppendJsonNumber(value, *out);
        Keep(std::move(value));
    }
    // False for text that is not UTF-8.
    bool String(const char* s, rapidjson::SizeType n) {
        BeforeValue();
        if (!AppendEscaped(std::string_view(s, n), *out)) return false;
        if (!skipping) Keep(JsonValue(s, n, allocator));
        return true;
    }
    bool Key(const char* s, rapidjson::SizeType n) {
        Frame& frame = frames[open - 1];
        if (out->back() != '{') *out += ',';
        frame.members.push_back({out->size(), keys.size(), n});
        keys.append(s, n);
        if (!AppendEscaped(std::string_view(s, n), *out)) return false;
        *out += ':';
        if (!skipping && frame.kept) pendingKey = JsonValue(s, n, allocator);
        return true;
    }
    void Start(bool object) {
        BeforeValue();
        *out += object ? '{' : '[';
        const bool kept = !skipping && (!keepDepth || open <= keepDepth);
        if (!kept && !skipping) Keep(JsonValue());  // a null in its place
        if (!kept) ++skipping;
        // The frames stay for the next element: their member lists keep their room.
        if (open == frames.size()) frames.emplace_back();
        Frame& frame = frames[open++];
        frame.members.clear();
        frame.object = object;
        frame.kept = kept;
        frame.start = out->size();
        frame.keysStart = keys.size();
        frame.keyOfParent.SetNull();
        if (kept) {
            frame.keyOfParent = std::move(pendingKey);
            values.emplace_back(object ? rapidjson::kObjectType : rapidjson::kArrayType);
        }
    }
    // True when the element is complete.
    bool End() {
        Frame& frame = frames[open - 1];
        if (frame.object) SortMembers(frame);
        *out += frame.object ? '}' : ']';
        const bool kept = frame.kept;
        keys.resize(frame.keysStart);
        JsonValue key = std::move(frame.keyOfParent);
        --open;
        if (!kept) {
            --skipping;
        } else {
            JsonValue value = std::move(values.back());
            values.pop_back();
            pendingKey = std::move(key);
            Keep(std::move(value));
        }
        return open == 0;
    }
    bool Done() const { return open == 0; }

private:
    struct Member {
        size_t start;      // of the name's quote in text
        size_t keyOffset;  // of the plain name in keys
        size_t keyLength;
    };
    struct Frame {
        bool object = false;
        bool kept = false;
        size_t start = 0;  // just past the bracket
        size_t keysStart = 0;
        std::vector<Member> members;
        JsonValue keyOfParent;  // the name this container has in its parent object
    };

    void BeforeValue() {
        if (open && !frames[open - 1].object && out->back() != '[') *out += ',';
    }
    // Into the open container, or as the element itself.
    void Keep(JsonValue&& value) {
        if (skipping) return;
        if (values.empty()) {
            root = std::move(value);
            return;
        }
        JsonValue& parent = values.back();
        if (parent.IsObject())
            parent.AddMember(pendingKey, value, allocator);
        else
            parent.PushBack(value, allocator);
    }
    std::string_view KeyOf(const Member& m) const { return std::string_view(keys).substr(m.keyOffset, m.keyLength); }
    // The object's members, written as they came, put in order; of equal names the last stays.
    void SortMembers(Frame& frame) {
        std::vector<Member>& members = frame.members;
        bool sorted = true;
        for (size_t i = 1; i < members.size() && sorted; ++i) sorted = KeyOf(members[i - 1]) < KeyOf(members[i]);
        if (sorted) return;
        const size_t end = out->size();
        spans.clear();  // of each member in text, its comma left out
        for (size_t i = 0; i < members.size(); ++i)
            spans.emplace_back(members[i].start, i + 1 < members.size() ? members[i + 1].start - 1 : end);
        order.resize(members.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = i;
        // Stable, and without the memory a library sort takes for each of the many small objects.
        for (size_t i = 1; i < order.size(); ++i) {
            const size_t moved = order[i];
            size_t j = i;
            for (; j > 0 && KeyOf(members[moved]) < KeyOf(members[order[j - 1]]); --j) order[j] = order[j - 1];
            order[j] = moved;
        }
        scratch.assign(*out, frame.start, end - frame.start);
        out->resize(frame.start);
        bool first = true;
        for (size_t i = 0; i < order.size(); ++i) {
            if (i + 1 < order.size() && KeyOf(members[order[i]]) == KeyOf(members[order[i + 1]])) continue;
            if (!first) *out += ',';
            first = false;
            const auto& span = spans[order[i]];
            out->append(scratch, span.first - frame.start, span.second - span.first);
        }
    }

    size_t keepDepth;
    char buffer[16384];  // most elements are built in it without another allocation
    JsonAllocator allocator;
    std::string own, keys, scratch;
    std::string* out = &own;
    size_t base = 0;  // where the element starts in *out
    std::vector<Frame> frames;  // the first open of them are the containers open
    size_t open = 0;
    std::vector<std::pair<size_t, size_t>> spans;
    std::vector<size_t> order;
    std::vector<JsonValue> values;  // the kept containers open
    JsonValue root, pendingKey;
    size_t skipping = 0;
};

// The document's events into the outline, but the elements of the array that stream
// names into an ElementBuilder and out to the stream one at a time.
class StreamingHandler : public TolerantHandler {
public:
    StreamingHandler(JsonDocument& outline, const JsonArrayStream& stream)
        : TolerantHandler(outline, 0), stream(stream), element(stream.keepDepth) {}

    bool Null() { return InElement() ? Scalar(JsonValue(), "null") : TolerantHandler::Null(); }
    bool Bool(bool b) { return InElement() ? Scalar(JsonValue(b), b ? "true" : "false") : TolerantHandler::Bool(b); }
    bool Int(int i) { return InElement() ? Number(JsonValue(i)) : TolerantHandler::Int(i); }
    bool Uint(unsigned u) { return InElement() ? Number(JsonValue(u)) : TolerantHandler::Uint(u); }
    bool Int64(int64_t i) { return InElement() ? Number(JsonValue(i)) : TolerantHandler::Int64(i); }
    bool Uint64(uint64_t u) { return InElement() ? Number(JsonValue(u)) : TolerantHandler::Uint64(u); }
    bool Double(double d) { return InElement() ? Number(JsonValue(d)) : TolerantHandler::Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType n, bool copy) {
        if (!InElement()) return TolerantHandler::RawNumber(s, n, copy);
        JsonValue number;
        if (!ReadJsonNumber(std::string_view(s, n), number)) return RefuseNumber();
        return Number(std::move(number));
    }
    bool String(const char* s, rapidjson::SizeType n, bool copy) {
        if (!InElement()) return TolerantHandler::String(s, n, copy);
        Open();
        if (!element.String(s, n)) return Refuse();
        return Closed();
    }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) {
        if (inElement) return element.Key(s, n) || Refuse();
        lastKey.assign(s, n);
        return TolerantHandler::Key(s, n, copy);
    }
    bool StartObject() { return Start(true); }
    bool StartArray() { return Start(false); }
    bool EndObject(rapidjson::SizeType n) { return End(n, true); }
    bool EndArray(rapidjson::SizeType n) { return End(n, false); }
    void Source(LookAhead* input) { lookAhead = input; }

private:
    // Inside an element, or at the place of the next one in the streamed array.
    bool InElement() const { return inElement || (!levels.empty() && levels.back().streamed); }
    void Open() {
        if (inElement) return;
        inElement = true;
        element.Begin(stream.textInto ? &stream.textInto() : nullptr);
    }
    // The element read straight from the bytes when it is in the files' own form. The
    // iterative parser calls StartObject before it takes the brace; that take is left to
    // it, and it then meets the closing brace at once, as of an empty object.
    bool Scanned() {
        if (!lookAhead || TolerantHandler::Depth() + kMaxScanLevels > kMaxDepth) return false;
        for (;;) {
            const char* brace = lookAhead->Data();
            if (*brace != '{') return false;
            size_t used = 0;
            const ElementScan scan = element.Scan(brace + 1, lookAhead->End(), used);
            if (scan == ElementScan::done) {
                lookAhead->Skip(used);
                elementsFromBytes.fetch_add(1, std::memory_order_relaxed);
                return scanned = true;
            }
            element.Restart();
            if (scan == ElementScan::other || !lookAhead->More()) return false;
        }
    }
    // Hands the element over once it is complete.
    bool Closed() {
        if (!element.Done()) return true;
        inElement = false;
        if (stream.element) stream.element(element.Text(), element.Value());
        return true;
    }
    bool Scalar(JsonValue&& value, const char* text) {
        Open();
        element.Scalar(std::move(value), text, std::strlen(text));
        return Closed();
    }
    bool Number(JsonValue&& value) {
        Open();
        element.Number(std::move(value));
        return Closed();
    }
    bool Start(bool object) {
        if (InElement()) {
            if (!TolerantHandler::Enter()) return false;
            const bool begins = !inElement;
            Open();
            if (begins && object && Scanned()) return true;
            element.Start(object);
            return true;
        }
        if (!(object ? TolerantHandler::StartObject() : TolerantHandler::StartArray())) return false;
        Push(!object);
        return true;
    }
    bool End(rapidjson::SizeType n, bool object) {
        if (inElement) {
            TolerantHandler::Exit();
            if (scanned)
                scanned = false;
            else
                element.End();
            return Closed();
        }
        const bool streamed = !levels.empty() && levels.back().streamed;
        if (!levels.empty()) levels.pop_back();
        // The streamed array stands empty in the outline.
        if (streamed) n = 0;
        return object ? TolerantHandler::EndObject(n) : TolerantHandler::EndArray(n);
    }
    // The outline's open containers, each with the member name it opened under.
    void Push(bool array) {
        const bool underArray = !levels.empty() && levels.back().array;
        levels.push_back({underArray ? std::string() : lastKey, array, false});
        if (array && levels.size() == stream.path.size() + 1) {
            bool same = true;
            for (size_t i = 0; i < stream.path.size() && same; ++i) same = levels[i + 1].key == stream.path[i];
            if (same) {
                levels.back().streamed = true;
                if (stream.begins) stream.begins();
            }
        }
        lastKey.clear();
    }
    struct Level {
        std::string key;
        bool array;
        bool streamed;
    };
    const JsonArrayStream& stream;
    ElementBuilder element;
    std::vector<Level> levels;
    std::string lastKey;
    bool inElement = false;
    LookAhead* lookAhead = nullptr;
    bool scanned = false;  // the element in hand was read straight from the bytes
};

struct ParseOutcome {
    bool ok = true;
    size_t errorOffset = 0;  // from the start of the document
    std::string description;
};

// The words of a parse's fault.
std::string Describe(const rapidjson::ParseResult& result, bool tooDeep, bool surrogate, bool tooLarge = false) {
    if (tooDeep) return "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
    if (tooLarge) return rapidjson::GetParseError_En(rapidjson::kParseErrorNumberTooBig);
    return rapidjson::GetParseError_En(surrogate ? rapidjson::kParseErrorStringUnicodeSurrogateInvalid : result.Code());
}

// Runs the parser over stream into handler, building target (the document the handler
// feeds) when it succeeds.
template <class Stream, class Handler>
ParseOutcome RunParser(Stream& input, Handler& handler, JsonDocument& target) {
    ParseOutcome outcome;
    {
        JsonDocument fresh;  // what target held goes, its memory with it
        fresh.Swap(target);
    }
    Reader reader;
    const auto generate = [&](JsonDocument&) {
        const rapidjson::ParseResult result = reader.Parse<kParseFlags>(input, handler);
        if (result) return true;
        outcome.ok = false;
        outcome.errorOffset = result.Offset();
        outcome.description = Describe(result, handler.tooDeep, false, handler.tooLarge);
        return false;
    };
    target.Populate(generate);
    if (!outcome.ok) target.SetNull();
    return outcome;
}

// The fault of a document whose text a handler refused, placed and worded as the
// parser's own check of the bytes it reads places and words it, or else the lone
// surrogate that check lets through.
class RecheckHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, RecheckHandler> {
public:
    bool Default() { return true; }
    bool String(const char* s, rapidjson::SizeType n, bool) { return !HoldsSurrogate(s, n) || (surrogate = true, false); }
    bool Key(const char* s, rapidjson::SizeType n, bool copy) { return String(s, n, copy); }
    bool StartObject() { return Enter(); }
    bool StartArray() { return Enter(); }
    bool EndObject(rapidjson::SizeType) { return --depth, true; }
    bool EndArray(rapidjson::SizeType) { return --depth, true; }

    bool tooDeep = false;
    bool surrogate = false;

private:
    bool Enter() {
        if (++depth <= kMaxDepth) return true;
        tooDeep = true;
        return false;
    }
    size_t depth = 0;
};

ParseOutcome Recheck(std::string_view document, bool& tooDeep) {
    rapidjson::MemoryStream input(document.data(), document.size());
    RecheckHandler handler;
    Reader reader;
    const rapidjson::ParseResult result = reader.Parse<kCheckedParseFlags>(input, handler);
    tooDeep = handler.tooDeep;
    ParseOutcome outcome;
    outcome.ok = false;
    outcome.errorOffset = result ? document.size() : result.Offset();
    outcome.description = Describe(result, handler.tooDeep, handler.surrogate || result);
    return outcome;
}

void ReportParseError(const TextPlace& place, const wxString& description) {
    wxLogError("Error: line %d, col %d - %s", place.line, place.col, description);
    wxLogError("ERROR: the JSON document is not well-formed");
}

const char* const kNoStart = "Cannot find a start object/array character";

// The error of outcome placed in the whole text, as a parse from start met it.
void ReportOutcome(std::string_view bytes, size_t start, ParseOutcome outcome, bool tooDeep, bool badText) {
    if (badText) outcome = Recheck(bytes.substr(start), tooDeep);
    if (tooDeep) outcome.errorOffset = TooDeepBracket(bytes.data() + start, bytes.data() + bytes.size());
    ReportParseError(PlaceOf(bytes, start + outcome.errorOffset), FromUtf8Replacing(outcome.description));
}

template <class Handler>
bool ParseWith(std::string_view bytes, Handler& handler, JsonDocument& target) {
    const size_t start = bytes.find_first_of("{[");
    if (start == std::string_view::npos) {
        target.SetNull();
        ReportParseError(PlaceOf(bytes, bytes.size()), kNoStart);
        return false;
    }
    TextStream input(bytes.substr(start));
    handler.Source(&input);
    const ParseOutcome outcome = RunParser(input, handler, target);
    handler.Source(nullptr);
    if (outcome.ok) return true;
    ReportOutcome(bytes, start, outcome, handler.tooDeep, handler.badText);
    return false;
}

bool Parse(std::string_view bytes, JsonDocument& value, size_t keepDepth = 0) {
    TolerantHandler handler(value, keepDepth);
    return ParseWith(bytes, handler, value);
}

// The file's bytes, each failure reported.
bool ReadJsonText(const wxFileName& file, std::string& bytes) {
    const wxString path = file.GetFullPath();
    if (!file.FileExists()) {
        twFileCommon::FileNotFoundMessage(path);
        return false;
    }
    // Read whole only where the text itself is wanted: an outline's caller, or the
    // placing of a fault found while the file was read in blocks.
    bool opened = false;
    if (ReadFileBytes(path, bytes, &opened)) return true;
    if (opened)
        wxLogError("JSON file input stream error!");
    else
        twFileCommon::OpenFailedMessage(path);
    return false;
}

// The offset of the file's first brace or bracket, or -1 when it has none.
long FindStart(FILE* file, char* buffer, size_t size) {
    long offset = 0;
    for (;;) {
        const size_t n = std::fread(buffer, 1, size, file);
        if (n == 0) return -1;
        const char* found = std::find_if(buffer, buffer + n, [](char c) { return c == '{' || c == '['; });
        if (found != buffer + n) return offset + static_cast<long>(found - buffer);
        offset += static_cast<long>(n);
    }
}

// Parses the file with handler as it is read, 64 KiB at a time: a large file's text never
// stands in memory beside what is built from it. The text is read whole only to place an
// error in it, as a parse of the whole text would have placed it.
template <class Handler>
bool ParseFileWith(const wxFileName& file, Handler& handler, JsonDocument& target) {
    target.SetNull();
    const wxString path = file.GetFullPath();
    if (!file.FileExists()) {
        twFileCommon::FileNotFoundMessage(path);
        return false;
    }
    FILE* f = std::fopen(path.utf8_str(), "rb");
    if (!f) {
        twFileCommon::OpenFailedMessage(path);
        return false;
    }
    // The blocks are read straight into the stream's buffer, not copied from stdio's.
    std::setvbuf(f, nullptr, _IONBF, 0);
    const auto buffer = std::make_unique<char[]>(size_t(1) << 16);
    const long start = FindStart(f, buffer.get(), size_t(1) << 16);
    ParseOutcome outcome;
    if (start >= 0 && std::fseek(f, start, SEEK_SET) == 0) {
        BlockStream input(f);
        handler.Source(&input);
        outcome = RunParser(input, handler, target);
        handler.Source(nullptr);
    }
    const bool failed = std::ferror(f) != 0;
    std::fclose(f);
    if (failed) {
        target.SetNull();
        wxLogError("JSON file input stream error!");
        return false;
    }
    if (start >= 0 && outcome.ok) return true;
    std::string bytes;
    if (!ReadJsonText(file, bytes)) return false;
    const size_t found = bytes.find_first_of("{[");
    if (start < 0 || found == std::string::npos) {
        ReportParseError(PlaceOf(bytes, bytes.size()), kNoStart);
        return false;
    }
    ReportOutcome(bytes, found, outcome, handler.tooDeep, handler.badText);
    return false;
}

}  // namespace

namespace {

// Digits that read back as x, laid out as the files have always had them:
// plain up to fifteen integer digits or four leading zeros, else with an exponent.
// The shortest digits that read back as value (finite, > 0), as DoubleDigits gives them.
int ShortestDigits(double value, char* digits, int& decimalExponent) {
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
    const std::string_view s(text, static_cast<size_t>(written.ptr - text));
    const size_t e = s.find('e');
    int k = 0;
    for (const char c : s.substr(0, e))
        if (c != '.') digits[k++] = c;
    int exponent = 0;
    std::from_chars(s.data() + e + 1 + (s[e + 1] == '+'), s.data() + s.size(), exponent);
    decimalExponent = exponent - (k - 1);
    return k;
}

// x as the files hold it, into text (kJsonNumberRoom bytes); its length returned.
size_t WriteDouble(double x, char* text, bool shortest) {
    char* t = text;
    const auto put = [&t](const char* bytes, size_t n) {
        std::memcpy(t, bytes, n);
        t += n;
    };
    if (!std::isfinite(x)) {
        put("null", 4);
        return 4;
    }
    if (std::signbit(x)) {
        *t++ = '-';
        x = -x;
    }
    if (x == 0) {
        put("0.0", 3);
        return static_cast<size_t>(t - text);
    }
    char digits[32];
    int decimalExponent = 0;
    const int k = shortest ? ShortestDigits(x, digits, decimalExponent) : DoubleDigits(x, digits, decimalExponent);
    const int n = k + decimalExponent;  // 10^(n-1) <= x < 10^n
    if (k <= n && n <= 15) {
        put(digits, static_cast<size_t>(k));
        std::memset(t, '0', static_cast<size_t>(n - k));
        t += n - k;
        put(".0", 2);
    } else if (0 < n && n <= 15) {
        put(digits, static_cast<size_t>(n));
        *t++ = '.';
        put(digits + n, static_cast<size_t>(k - n));
    } else if (-4 < n && n <= 0) {
        put("0.", 2);
        std::memset(t, '0', static_cast<size_t>(-n));
        t += -n;
        put(digits, static_cast<size_t>(k));
    } else {
        *t++ = digits[0];
        if (k > 1) {
            *t++ = '.';
            put(digits + 1, static_cast<size_t>(k - 1));
        }
        int shown = n - 1;
        put(shown < 0 ? "e-" : "e+", 2);
        if (shown < 0) shown = -shown;
        if (shown < 10) *t++ = '0';
        t = std::to_chars(t, text + kJsonNumberRoom, shown).ptr;
    }
    return static_cast<size_t>(t - text);
}

void AppendDouble(double x, std::string& out, bool shortest) {
    char text[kJsonNumberRoom];
    out.append(text, WriteDouble(x, text, shortest));
}

}  // namespace

size_t JsonNumberText(const JsonValue& value, char* text) {
    if (value.IsDouble()) return WriteDouble(value.GetDouble(), text, false);
    char* const end = text + kJsonNumberRoom;
    return static_cast<size_t>(
        (value.IsUint64() ? std::to_chars(text, end, value.GetUint64()) : std::to_chars(text, end, value.GetInt64())).ptr -
        text);
}

void AppendJsonNumber(const JsonValue& value, std::string& out) {
    char text[kJsonNumberRoom];
    out.append(text, JsonNumberText(value, text));
}

// ---------------------------------------------------------------------------

std::string JsonText(const JsonValue& value, int indent) {
    std::string out;
    AppendJsonText(value, indent, out);
    return out;
}

void AppendJsonText(const JsonValue& value, int indent, std::string& out) { Write(value, indent, 0, out); }

std::string JsonBodyText(const JsonValue& value, int indent) {
    std::string out;
    Write(value, indent, 0, out, true);
    return out;
}

std::string_view JsonStringView(const JsonValue& value) {
    return value.IsString() ? std::string_view(value.GetString(), value.GetStringLength()) : std::string_view();
}

const JsonValue* JsonMember(const JsonValue& object, std::string_view key) {
    if (!object.IsObject()) return nullptr;
    // From the end: the last of a name is its value, and the search ends there.
    for (auto it = object.MemberEnd(); it != object.MemberBegin();) {
        --it;
        if (it->name.GetStringLength() == key.size() && std::memcmp(it->name.GetString(), key.data(), key.size()) == 0)
            return &it->value;
    }
    return nullptr;
}

JsonValue* JsonMember(JsonValue& object, std::string_view key) {
    return const_cast<JsonValue*>(JsonMember(static_cast<const JsonValue&>(object), key));
}

JsonValue JsonString(std::string_view text, JsonAllocator& allocator) {
    return JsonValue(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

JsonValue JsonUtf8String(const wxString& text, JsonAllocator& allocator) {
    const wxScopedCharBuffer bytes = text.utf8_str();
    return JsonString(std::string_view(bytes.data(), bytes.length()), allocator);
}

JsonValue& SetJsonMember(JsonValue& object, std::string_view key, JsonValue value, JsonAllocator& allocator) {
    JsonValue* kept = nullptr;
    for (auto it = object.MemberBegin(); it != object.MemberEnd();) {
        if (it->name.GetStringLength() != key.size() || std::memcmp(it->name.GetString(), key.data(), key.size()) != 0) {
            ++it;
        } else if (kept) {
            it = object.EraseMember(it);  // a repeated name goes: the member has one value
        } else {
            kept = &it->value;
            ++it;
        }
    }
    if (kept) return *kept = value;
    object.AddMember(JsonString(key, allocator), value, allocator);
    return (object.MemberEnd() - 1)->value;
}

wxString JsonAsString(const JsonValue& value) {
    if (value.IsString()) return FromValidUtf8(JsonStringView(value));
    return wxString::FromUTF8(JsonText(value));
}

bool wxJSONFile::LoadFromString(std::string_view bytes, JsonDocument& value) { return Parse(bytes, value); }

bool wxJSONFile::LoadFromFile(wxInputStream& stream, JsonDocument& value) {
    if (!stream.IsOk()) {
        value.SetNull();
        wxLogError("JSON file input stream error!");
        return false;
    }
    std::string bytes;
    char buf[65536];
    while (true) {
        stream.Read(buf, sizeof buf);
        const size_t n = stream.LastRead();
        if (n == 0) break;
        bytes.append(buf, n);
    }
    if (stream.GetLastError() == wxSTREAM_READ_ERROR) {
        value.SetNull();
        wxLogError("JSON file input stream error!");
        return false;
    }
    return LoadFromString(bytes, value);
}

bool LoadJsonFile(const wxFileName& file, JsonDocument& value) {
    TolerantHandler handler(value, 0);
    return ParseFileWith(file, handler, value);
}

uint64_t JsonElementsReadFromBytes() { return elementsFromBytes.load(std::memory_order_relaxed); }

void SetJsonLookAheadCapForTests(size_t bytes) { lookAheadCap = bytes ? bytes : kMaxLookAhead; }

bool LoadJsonStreamed(const wxFileName& file, JsonDocument& outline, const JsonArrayStream& stream) {
    StreamingHandler handler(outline, stream);
    return ParseFileWith(file, handler, outline);
}

bool LoadJsonStreamedText(const wxFileName& file, JsonDocument& outline, const JsonArrayStream& stream,
                          std::string& bytes) {
    bytes.clear();
    if (!ReadJsonText(file, bytes)) {
        outline.SetNull();
        return false;
    }
    StreamingHandler handler(outline, stream);
    return ParseWith(bytes, handler, outline);
}

bool LoadJsonOutline(const wxFileName& file, JsonDocument& outline, size_t keepDepth, std::string& bytes) {
    bytes.clear();
    if (!ReadJsonText(file, bytes)) {
        outline.SetNull();
        return false;
    }
    return Parse(bytes, outline, keepDepth);
}

bool wxJSONFile::SaveToFile(const wxFileName& file, const JsonValue& value, bool keepBackup) {
    const wxString path = file.GetFullPath();
    if (!file.IsOk() || !file.HasName()) {
        wxLogError("Error saving to JSON file:\n%s", path);
        return false;
    }
    std::string bytes = "\xEF\xBB\xBF";
    AppendJsonText(value, 3, bytes);
    bytes += "\n";
    return SaveBytes(file, bytes, keepBackup);
}

void AppendIndentedJson(std::string_view compact, unsigned indent, unsigned level, std::string& out) {
    unsigned depth = level;
    const auto newline = [&](unsigned levels) {
        out += '\n';
        out.append(static_cast<size_t>(levels) * indent, ' ');
    };
    const char* const data = compact.data();
    const size_t size = compact.size();
    for (size_t i = 0; i < size; ++i) {
        const char c = data[i];
        switch (c) {
        case '"': {
            // Copied whole: the compact text escaped every quote and backslash inside, so
            // the closing quote is the first one after an even run of backslashes.
            size_t end = i + 1;
            for (;;) {
                const void* quote = std::memchr(data + end, '"', size - end);
                if (!quote) {
                    end = size;
                    break;
                }
                end = static_cast<size_t>(static_cast<const char*>(quote) - data);
                size_t backslashes = 0;
                while (data[end - 1 - backslashes] == '\\') ++backslashes;
                if (backslashes % 2 == 0) break;
                ++end;
            }
            out.append(data + i, std::min(end + 1, size) - i);
            i = end;
            break;
        }
        case '{':
        case '[':
            out += c;
            // An empty container stays on its line, as the indented text writes it.
            if (i + 1 < compact.size() && (compact[i + 1] == '}' || compact[i + 1] == ']')) {
                out += compact[++i];
            } else {
                newline(++depth);
            }
            break;
        case '}':
        case ']':
            newline(depth ? --depth : 0);
            out += c;
            break;
        case ',':
            out += ',';
            newline(depth);
            break;
        case ':':
            out += ": ";
            break;
        default: {
            // A number or a literal, copied to its end at once.
            size_t end = i + 1;
            while (end < size && !std::strchr(",]}", data[end])) ++end;
            out.append(data + i, end - i);
            i = end - 1;
            break;
        }
        }
    }
}

namespace {

// The messages of a save that failed; true when it did not.
bool Saved(const SafeSave::Result& saved, const wxString& path) {
    if (saved) return true;
    if (saved.failedAt == SafeSave::Step::Open)
        twFileCommon::OpenFailedMessage(path);
    else
        twFileCommon::FileWriteErrorMessage(path);
    wxLogError("Error saving to JSON file:\n%s", path);
    return false;
}

bool Nameless(const wxFileName& file) {
    if (file.IsOk() && file.HasName()) return false;
    wxLogError("Error saving to JSON file:\n%s", file.GetFullPath());
    return true;
}

}  // namespace

bool wxJSONFile::SaveBytes(const wxFileName& file, const std::string& bytes, bool keepBackup) {
    if (Nameless(file)) return false;
    const wxString path = file.GetFullPath();
    return Saved(SafeSave::SaveFile(path, bytes, {keepBackup, false}), path);
}

bool wxJSONFile::SaveWith(const wxFileName& file, const std::function<bool(std::FILE*)>& write, bool keepBackup) {
    if (Nameless(file)) return false;
    const wxString path = file.GetFullPath();
    return Saved(SafeSave::SaveWith(path, write, {keepBackup, false}), path);
}

void ReadJsonString(const JsonValue& object, std::string_view key, wxString& text) {
    if (const JsonValue* m = JsonMember(object, key)) text = JsonAsString(*m);
}

void ReadJsonBool(const JsonValue& object, std::string_view key, bool& flag) {
    const JsonValue* m = JsonMember(object, key);
    if (m && m->IsBool()) flag = m->GetBool();
}

void ReadJsonDouble(const JsonValue& object, std::string_view key, double& number) {
    const JsonValue* m = JsonMember(object, key);
    if (m && m->IsNumber()) number = m->GetDouble();
}
