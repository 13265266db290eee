#include "Common/wxJSONFile.h"

#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Common/twxFileCommon.h"

#include <wx/log.h>
#include <wx/wfstream.h>

#include <string>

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

private:
    bool Enter() {
        if (++depth <= kMaxDepth) return true;
        failed = tooDeep = true;
        description = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
        return false;
    }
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

struct ParseOutcome {
    bool ok = true;
    size_t errorOffset = 0;  // from the start of the document
    std::string description;
};

// Parses the document that starts at first; not strict: text after the top-level value
// is ignored, and comments are allowed.
ParseOutcome ParseDocument(const char* first, const char* last, json& value, size_t keepDepth) {
    TolerantSax sax(value, keepDepth);
    try {
        json::sax_parse(first, last, &sax, nlohmann::detail::input_format_t::json, false, true);
    } catch (const std::exception& ex) {
        sax.failed = true;
        sax.description = ex.what();
    }
    ParseOutcome outcome;
    if (!sax.failed) return outcome;
    outcome.ok = false;
    if (sax.tooDeep) sax.errorPosition = TooDeepBracket(first, last) + 1;  // just past the bracket
    outcome.errorOffset = sax.errorPosition ? sax.errorPosition - 1 : 0;
    outcome.description = sax.description;
    return outcome;
}

void ReportParseError(const TextPlace& place, const wxString& description) {
    wxLogError("Error: line %d, col %d - %s", place.line, place.col, description);
    wxLogError("ERROR: the JSON document is not well-formed");
}

const char* const kNoStart = "Cannot find a start object/array character";

bool Parse(const std::string& bytes, json& value, size_t keepDepth = 0) {
    value = json();
    const size_t start = bytes.find_first_of("{[");
    if (start == std::string::npos) {
        ReportParseError(PlaceOf(bytes, bytes.size()), kNoStart);
        return false;
    }
    const ParseOutcome outcome = ParseDocument(bytes.data() + start, bytes.data() + bytes.size(), value, keepDepth);
    if (outcome.ok) return true;
    ReportParseError(PlaceOf(bytes, start + outcome.errorOffset), FromUtf8Replacing(outcome.description));
    return false;
}

}  // namespace

const json* JsonMember(const json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    // The library's maps compare keys transparently: no string is made for the look-up.
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

wxString JsonAsString(const json& value) {
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        // Most members are short and ASCII: widened on the stack, the string costs one
        // allocation instead of the converter's count, buffer and copy.
        constexpr size_t kShort = 128;
        if (text.size() <= kShort) {
            wchar_t wide[kShort];
            size_t n = 0;
            for (; n < text.size() && static_cast<unsigned char>(text[n]) < 0x80; ++n) wide[n] = text[n];
            if (n == text.size()) return wxString(wide, n);
        }
        return wxString::FromUTF8(text);
    }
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
    // Held whole while the tree is built: the parser then reads plain memory, and the
    // text is never more than a fraction of the tree made from it.
    bool opened = false;
    if (ReadFileBytes(path, bytes, &opened)) return true;
    if (opened)
        wxLogError("JSON file input stream error!");
    else
        twFileCommon::OpenFailedMessage(path);
    return false;
}

}  // namespace

bool LoadJsonFile(const wxFileName& file, json& value) {
    std::string bytes;
    return ReadJsonText(file, bytes) && Parse(bytes, value);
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
