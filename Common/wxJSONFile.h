// JSON documents as files. Loading is tolerant of what precedes the document (a
// byte-order mark, any text before the first brace or bracket), of comments and of
// text after it, and reports every parse error; saving writes a byte-order mark and
// the indented form through the safe-save helper. No exception leaves these functions.
// The values are RapidJSON's (RAPIDJSON_HAS_STDSTRING is set for every target); a
// member repeated in a document counts once, with its last value, in every reader and
// writer here.
#pragma once

#include <rapidjson/document.h>
#include <wx/filename.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

using JsonValue = rapidjson::Value;
using JsonDocument = rapidjson::Document;
using JsonAllocator = rapidjson::Document::AllocatorType;

class wxJSONFile {
public:
    static bool LoadFromFile(wxInputStream& stream, JsonDocument& value);
    // The same for a document already in memory (a reply kept out of any file).
    static bool LoadFromString(std::string_view bytes, JsonDocument& value);
    static bool SaveToFile(const wxFileName& file, const JsonValue& value, bool keepBackup = false);
    // A document's text as it is, with the same safe save and messages.
    static bool SaveBytes(const wxFileName& file, const std::string& bytes, bool keepBackup = false);
    // SaveBytes for a text too large to hold whole: write puts it into the open file a
    // piece at a time and returns false when it could not.
    static bool SaveWith(const wxFileName& file, const std::function<bool(std::FILE*)>& write, bool keepBackup = false);
};

// On a failure value is left null.
bool LoadJsonFile(const wxFileName& file, JsonDocument& value);
// LoadJsonFile for a reader of the upper levels only: the whole file is checked alike
// (same errors, same messages), but containers more than keepDepth levels down are
// kept as null. bytes receive the file's text.
bool LoadJsonOutline(const wxFileName& file, JsonDocument& outline, size_t keepDepth, std::string& bytes);

// The array of a document reached through the member names of path from the top, read
// one element at a time: begins is called where the array opens (again for a second
// array of the same name, which replaces the first), element with each element as soon
// as it is complete: its compact text, as JsonText writes it, and the element itself
// with the containers more than keepDepth levels below it kept as null (0 keeps it
// whole). Both are valid only during the call. With textInto, each element's text is
// written straight onto the end of the string it gives as the element begins (compact
// is then that string's tail, and stays there unless the reader cuts it off), instead
// of into memory of the reader's own.
struct JsonArrayStream {
    std::vector<std::string> path;
    std::function<void()> begins;
    std::function<void(std::string_view compact, const JsonValue& element)> element;
    size_t keepDepth = 0;
    std::function<std::string&()> textInto = {};
};
// LoadJsonFile for a document that is mostly one long array: the whole file is checked
// alike (same errors, same messages), but the array's elements go to stream instead of
// the tree, so they never stand in memory all at once. The outline receives the rest,
// that array left empty. On a failure, elements handed over before it must be dropped.
bool LoadJsonStreamed(const wxFileName& file, JsonDocument& outline, const JsonArrayStream& stream);
// The same over the file's text read whole into bytes (as LoadJsonOutline reads it), for
// a caller that keeps the text as well.
bool LoadJsonStreamedText(const wxFileName& file, JsonDocument& outline, const JsonArrayStream& stream,
                          std::string& bytes);
// How many streamed elements, in this process so far, were read straight from their
// bytes instead of through the parser's events: what shows that the fast way is taken.
uint64_t JsonElementsReadFromBytes();
// Test seam: the most bytes the streamed read holds to read one element straight from
// them (0 restores the default, 16 MiB), so that a small document reaches what only a
// huge element does.
void SetJsonLookAheadCapForTests(size_t bytes);

// The value's text as the company's files have always held it: members in the byte
// order of their names, numbers in their shortest form that reads back the same
// (a floating value always with a point or an exponent, as "10.0" or "1e+20"), text
// other than control characters as it is. indent < 0: compact, without any space;
// else indent spaces a level, ": " after a name, an empty container as "{}" or "[]".
std::string JsonText(const JsonValue& value, int indent = -1);
void AppendJsonText(const JsonValue& value, int indent, std::string& out);
// The same text for a body sent to a service: each floating value as the fewest digits
// that read back as it, so that a price of seven decimals is written with those seven
// (the files keep the digits they have always had, which are at times longer).
std::string JsonBodyText(const JsonValue& value, int indent = -1);

// Compact text as JsonText writes it, laid out as JsonText(value, indent) lays out the
// same value when it starts at level's depth, appended to out: a list of compact texts
// written at once without building their tree again.
void AppendIndentedJson(std::string_view compact, unsigned indent, unsigned level, std::string& out);

// Member readers: each leaves its output alone when the member is missing, so callers
// can preset defaults.
void ReadJsonString(const JsonValue& object, std::string_view key, wxString& text);
// Sets the flag only from a boolean member.
void ReadJsonBool(const JsonValue& object, std::string_view key, bool& flag);
// A number member at its value, whether held signed, unsigned or floating.
void ReadJsonDouble(const JsonValue& object, std::string_view key, double& number);

// The member's value as text: a string as it is, other values in their compact JSON form.
wxString JsonAsString(const JsonValue& value);
// The member named key (its last, if repeated), or nullptr when object is no object or
// lacks it.
const JsonValue* JsonMember(const JsonValue& object, std::string_view key);
JsonValue* JsonMember(JsonValue& object, std::string_view key);
// A string's bytes, or an empty view for any other value.
std::string_view JsonStringView(const JsonValue& value);

// Building: text and member names are copied into allocator's memory.
JsonValue JsonString(std::string_view text, JsonAllocator& allocator);
JsonValue JsonUtf8String(const wxString& text, JsonAllocator& allocator);
// Sets object's member key to value, replacing any member of that name; object must
// be an object. Returns the member's value as it now stands in object.
JsonValue& SetJsonMember(JsonValue& object, std::string_view key, JsonValue value, JsonAllocator& allocator);
