#include "Common/wxJSONFile.h"

#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Common/twxFileCommon.h"

#include <wx/log.h>
#include <wx/wfstream.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using nlohmann::json;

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

TextPlace PlaceOf(const std::string& text, size_t offset) {
    TextPlace place;
    for (size_t i = 0; i < offset && i < text.size(); ++i) place.Pass(text[i]);
    return place;
}

// Deeper documents are refused while parsing: every later walk over the tree (dump,
// compare) recurses, and would overflow the stack.
constexpr size_t kMaxDepth = 256;

// The offset of the bracket that first opens a level deeper than kMaxDepth, in a text
// that parsed well up to it. Found afterwards, so the parse itself reads plain memory
// and counts nothing.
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

// Builds the document like the library's own DOM parser, but records the error
// instead of throwing, so the caller can report it in its own words. With keepDepth
// set, a container that opens deeper is parsed and checked all the same but kept as
// null: an outline for a reader that needs only the upper levels.
class TolerantSax : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    using Base = nlohmann::detail::json_sax_dom_parser<json>;
    TolerantSax(json& value, size_t keepDepth) : Base(value, false), keepDepth(keepDepth) {}
    bool null() { return skipping || Base::null(); }
    bool boolean(bool v) { return skipping || Base::boolean(v); }
    bool number_integer(json::number_integer_t v) { return skipping || Base::number_integer(v); }
    bool number_unsigned(json::number_unsigned_t v) { return skipping || Base::number_unsigned(v); }
    bool number_float(json::number_float_t v, const std::string& text) {
        return skipping || Base::number_float(v, text);
    }
    bool string(std::string& v) { return skipping || Base::string(v); }
    bool key(std::string& v) { return skipping || Base::key(v); }
    bool start_object(std::size_t length) { return Enter() && (Skip() || Base::start_object(length)); }
    bool start_array(std::size_t length) { return Enter() && (Skip() || Base::start_array(length)); }
    bool end_object() { return Leave() || Base::end_object(); }
    bool end_array() { return Leave() || Base::end_array(); }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& ex) {
        failed = true;
        errorPosition = position;
        const std::string what = ex.what();
        // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ..."
        const auto colon = what.find(": ", what.find("column"));
        description = colon == std::string::npos ? what : what.substr(colon + 2);
        return false;
    }
    bool failed = false;
    bool tooDeep = false;  // errorPosition is then left to the caller
    size_t errorPosition = 0;
    std::string description;

protected:
    bool Enter() {
        if (++depth <= kMaxDepth) return true;
        failed = tooDeep = true;
        description = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
    void Exit() { --depth; }

private:
    // True when the container just entered is not kept (a null stands in its place).
    bool Skip() {
        if (skipping) return ++skipping, true;
        if (!keepDepth || depth <= keepDepth) return false;
        skipping = 1;
        return Base::null();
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

// The same checks, but each element of the array that stream names is built on its
// own, handed over and dropped: a document of one long list never stands whole in
// memory. Everything else, the array itself left empty, is the outline.
class StreamingSax : public TolerantSax {
public:
    StreamingSax(json& outline, const JsonArrayStream& stream) : TolerantSax(outline, 0), stream(stream) {}
    bool null() { return InElement() ? Scalar([&] { return element->null(); }) : TolerantSax::null(); }
    bool boolean(bool v) { return InElement() ? Scalar([&] { return element->boolean(v); }) : TolerantSax::boolean(v); }
    bool number_integer(json::number_integer_t v) {
        return InElement() ? Scalar([&] { return element->number_integer(v); }) : TolerantSax::number_integer(v);
    }
    bool number_unsigned(json::number_unsigned_t v) {
        return InElement() ? Scalar([&] { return element->number_unsigned(v); }) : TolerantSax::number_unsigned(v);
    }
    bool number_float(json::number_float_t v, const std::string& text) {
        return InElement() ? Scalar([&] { return element->number_float(v, text); })
                           : TolerantSax::number_float(v, text);
    }
    bool string(std::string& v) {
        return InElement() ? Scalar([&] { return element->string(v); }) : TolerantSax::string(v);
    }
    bool key(std::string& v) {
        if (elementDepth) return element->key(v);
        lastKey = v;
        return TolerantSax::key(v);
    }
    bool start_object(std::size_t length) {
        if (InElement()) return Enter() && Open() && element->start_object(length);
        return TolerantSax::start_object(length) && Push(false);
    }
    bool start_array(std::size_t length) {
        if (InElement()) return Enter() && Open() && element->start_array(length);
        return TolerantSax::start_array(length) && Push(true);
    }
    bool end_object() { return elementDepth ? Close(element->end_object()) : Pop() && TolerantSax::end_object(); }
    bool end_array() { return elementDepth ? Close(element->end_array()) : Pop() && TolerantSax::end_array(); }

private:
    // Inside an element, or at the place of the next one in the streamed array.
    bool InElement() const { return elementDepth || (!levels.empty() && levels.back().streamed); }
    bool Open() {
        if (!elementDepth++) element.emplace(value, false);
        return true;
    }
    bool Close(bool closed) {
        Exit();
        if (--elementDepth == 0) Hand();
        return closed;
    }
    template <class Event>
    bool Scalar(Event event) {
        if (elementDepth) return event();
        element.emplace(value, false);
        const bool taken = event();
        Hand();
        return taken;
    }
    void Hand() {
        element.reset();
        stream.element(std::move(value));
        value = json();
    }
    // The outline's open containers, each with the member name it opened under.
    bool Push(bool array) {
        const bool underArray = !levels.empty() && levels.back().array;
        levels.push_back({underArray ? std::string() : std::move(lastKey), array, false});
        if (array && levels.size() == stream.path.size() + 1) {
            bool same = true;
            for (size_t i = 0; i < stream.path.size() && same; ++i) same = levels[i + 1].key == stream.path[i];
            if (same) {
                levels.back().streamed = true;
                if (stream.begins) stream.begins();
            }
        }
        lastKey.clear();
        return true;
    }
    bool Pop() {
        if (!levels.empty()) levels.pop_back();
        return true;
    }
    struct Level {
        std::string key;
        bool array;
        bool streamed;
    };
    const JsonArrayStream& stream;
    std::vector<Level> levels;
    std::string lastKey;
    json value;
    std::optional<Base> element;
    size_t elementDepth = 0;
};

struct ParseOutcome {
    bool ok = true;
    size_t errorOffset = 0;  // from the start of the document
    std::string description;
};

// Parses the document that starts at first; not strict: text after the top-level value
// is ignored, and comments are allowed.
// Runs the parser over [first, last) into sax; the text after the value is ignored, and
// comments are allowed.
template <class Iterator, class Sax>
void RunParser(Iterator first, Iterator last, Sax& sax) {
    try {
        json::sax_parse(first, last, &sax, nlohmann::detail::input_format_t::json, false, true);
    } catch (const std::exception& ex) {
        sax.failed = true;
        sax.description = ex.what();
    }
}

// What a parse of the document at first came to, its error placed in that text.
ParseOutcome OutcomeOf(TolerantSax& sax, const char* first, const char* last) {
    ParseOutcome outcome;
    if (!sax.failed) return outcome;
    outcome.ok = false;
    if (sax.tooDeep) sax.errorPosition = TooDeepBracket(first, last) + 1;  // just past the bracket
    outcome.errorOffset = sax.errorPosition ? sax.errorPosition - 1 : 0;
    outcome.description = sax.description;
    return outcome;
}

template <class Sax>
ParseOutcome ParseDocument(const char* first, const char* last, Sax& sax) {
    RunParser(first, last, sax);
    return OutcomeOf(sax, first, last);
}

void ReportParseError(const TextPlace& place, const wxString& description) {
    wxLogError("Error: line %d, col %d - %s", place.line, place.col, description);
    wxLogError("ERROR: the JSON document is not well-formed");
}

const char* const kNoStart = "Cannot find a start object/array character";

template <class Sax>
bool ParseWith(const std::string& bytes, Sax& sax) {
    const size_t start = bytes.find_first_of("{[");
    if (start == std::string::npos) {
        ReportParseError(PlaceOf(bytes, bytes.size()), kNoStart);
        return false;
    }
    const ParseOutcome outcome = ParseDocument(bytes.data() + start, bytes.data() + bytes.size(), sax);
    if (outcome.ok) return true;
    ReportParseError(PlaceOf(bytes, start + outcome.errorOffset), FromUtf8Replacing(outcome.description));
    return false;
}

bool Parse(const std::string& bytes, json& value, size_t keepDepth = 0) {
    value = json();
    TolerantSax sax(value, keepDepth);
    return ParseWith(bytes, sax);
}

}  // namespace

const json* JsonMember(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    // The library's maps compare keys transparently: no string is made for the look-up.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

wxString JsonAsString(const json& value) {
    if (value.is_string()) return FromValidUtf8(value.get_ref<const std::string&>());
    return wxString::FromUTF8(value.dump(-1, ' ', false, json::error_handler_t::replace));
}

bool wxJSONFile::LoadFromString(const std::string& bytes, json& value) {
    return Parse(bytes, value);
}

bool wxJSONFile::LoadFromFile(wxInputStream& stream, json& value) {
    if (!stream.IsOk()) {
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
        wxLogError("JSON file input stream error!");
        return false;
    }
    return LoadFromString(bytes, value);
}

namespace {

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

// A file read a block at a time for the parser, from its first brace or bracket on: a
// large file's text never stands in memory beside what is built from it.
class FileBlocks {
public:
    explicit FileBlocks(FILE* file) : file(file) {}
    // False when the file holds no brace or bracket (or could not be read).
    bool SkipToStart() {
        while (Fill()) {
            const char* found = std::find_if(cur, last, [](char c) { return c == '{' || c == '['; });
            skipped += static_cast<size_t>(found - cur);
            cur = found;
            if (cur != last) return true;
        }
        return false;
    }
    bool Failed() const { return std::ferror(file) != 0; }

    // The parser's view: an input iterator over the bytes left.
    class Iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = char;
        using difference_type = std::ptrdiff_t;
        using pointer = const char*;
        using reference = const char&;
        explicit Iterator(FileBlocks* blocks = nullptr) : blocks(blocks) {}
        const char& operator*() const { return *blocks->cur; }
        Iterator& operator++() {
            if (++blocks->cur == blocks->last) blocks->Fill();
            return *this;
        }
        bool operator==(const Iterator& other) const { return AtEnd() == other.AtEnd(); }
        bool operator!=(const Iterator& other) const { return AtEnd() != other.AtEnd(); }

    private:
        bool AtEnd() const { return !blocks || blocks->cur == blocks->last; }
        FileBlocks* blocks;
    };

private:
    bool Fill() {
        if (cur != last) return true;
        const size_t n = std::fread(buffer, 1, sizeof buffer, file);
        cur = buffer;
        last = buffer + n;
        return n > 0;
    }
    FILE* file;
    char buffer[1 << 16];
    const char* cur = buffer;
    const char* last = buffer;
    size_t skipped = 0;
};

// Parses the file with sax as it is read. The text is read whole only to place an error
// in it, as a parse of the whole text would have placed it.
template <class Sax>
bool ParseFileWith(const wxFileName& file, Sax& sax) {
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
    const auto blocks = std::make_unique<FileBlocks>(f);
    const bool started = blocks->SkipToStart();
    if (started) RunParser(FileBlocks::Iterator(blocks.get()), FileBlocks::Iterator(), sax);
    const bool failed = blocks->Failed();
    std::fclose(f);
    if (failed) {
        wxLogError("JSON file input stream error!");
        return false;
    }
    if (started && !sax.failed) return true;
    // Only a fault needs the whole text: to place it as a parse of that text would.
    std::string bytes;
    if (!ReadJsonText(file, bytes)) return false;
    const size_t start = bytes.find_first_of("{[");
    if (!started || start == std::string::npos) {
        ReportParseError(PlaceOf(bytes, bytes.size()), kNoStart);
        return false;
    }
    const ParseOutcome outcome = OutcomeOf(sax, bytes.data() + start, bytes.data() + bytes.size());
    ReportParseError(PlaceOf(bytes, start + outcome.errorOffset), FromUtf8Replacing(outcome.description));
    return false;
}

}  // namespace

bool LoadJsonFile(const wxFileName& file, json& value) {
    value = json();
    TolerantSax sax(value, 0);
    if (ParseFileWith(file, sax)) return true;
    value = json();
    return false;
}

bool LoadJsonStreamed(const wxFileName& file, json& outline, const JsonArrayStream& stream) {
    outline = json();
    StreamingSax sax(outline, stream);
    return ParseFileWith(file, sax);
}

bool LoadJsonOutline(const wxFileName& file, json& outline, size_t keepDepth, std::string& bytes) {
    bytes.clear();
    return ReadJsonText(file, bytes) && Parse(bytes, outline, keepDepth);
}

bool wxJSONFile::SaveToFile(const wxFileName& file, const json& value, bool keepBackup) {
    const wxString path = file.GetFullPath();
    if (!file.IsOk() || !file.HasName()) {
        wxLogError("Error saving to JSON file:\n%s", path);
        return false;
    }
    std::string bytes = "\xEF\xBB\xBF";
    try {
        // Straight into the buffer after the mark: no second copy of a large document.
        nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(bytes), ' ',
                                                  json::error_handler_t::replace);
        writer.dump(value, true, false, 3);
    } catch (const std::exception&) {
        wxLogError("Error saving to JSON file:\n%s", path);
        return false;
    }
    bytes += "\n";
    return SaveBytes(file, bytes, keepBackup);
}

void AppendIndentedJson(std::string_view compact, unsigned indent, unsigned level, std::string& out) {
    unsigned depth = level;
    const auto newline = [&](unsigned levels) {
        out += '\n';
        out.append(static_cast<size_t>(levels) * indent, ' ');
    };
    for (size_t i = 0; i < compact.size(); ++i) {
        const char c = compact[i];
        switch (c) {
        case '"': {
            // Copied whole: the compact dump escaped every quote and backslash inside.
            size_t end = i + 1;
            while (end < compact.size() && compact[end] != '"') end += compact[end] == '\\' ? 2 : 1;
            out.append(compact.substr(i, end + 1 - i));
            i = end;
            break;
        }
        case '{':
        case '[':
            out += c;
            // An empty container stays on its line, as the indented dump writes it.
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
        default:
            out += c;
            break;
        }
    }
}

bool wxJSONFile::SaveBytes(const wxFileName& file, const std::string& bytes, bool keepBackup) {
    const wxString path = file.GetFullPath();
    if (!file.IsOk() || !file.HasName()) {
        wxLogError("Error saving to JSON file:\n%s", path);
        return false;
    }
    const SafeSave::Result saved = SafeSave::SaveFile(path, bytes, {keepBackup, false});
    if (saved) return true;
    if (saved.failedAt == SafeSave::Step::Open)
        twFileCommon::OpenFailedMessage(path);
    else
        twFileCommon::FileWriteErrorMessage(path);
    wxLogError("Error saving to JSON file:\n%s", path);
    return false;
}

void ReadJsonString(const json& object, std::string_view key, wxString& text) {
    if (const json* m = JsonMember(object, key)) text = JsonAsString(*m);
}

void ReadJsonBool(const json& object, std::string_view key, bool& flag) {
    const json* m = JsonMember(object, key);
    if (m && m->is_boolean()) flag = m->get<bool>();
}

void ReadJsonDouble(const json& object, std::string_view key, double& number) {
    const json* m = JsonMember(object, key);
    if (m && m->is_number()) number = m->get<double>();
}
