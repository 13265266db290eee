// JSON documents as files. Loading is tolerant of what precedes the document (a
// byte-order mark, any text before the first brace or bracket), of comments and of
// text after it, and reports every parse error; saving writes a byte-order mark and
// the indented form through the safe-save helper. No exception leaves these functions.
#pragma once

#include <nlohmann/json.hpp>
#include <wx/filename.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

class wxJSONFile {
public:
    static bool LoadFromFile(wxInputStream& stream, nlohmann::json& value);
    // The same for a document already in memory (a reply kept out of any file).
    static bool LoadFromString(const std::string& bytes, nlohmann::json& value);
    static bool SaveToFile(const wxFileName& file, const nlohmann::json& value, bool keepBackup = false);
    // A document's text as it is, with the same safe save and messages.
    static bool SaveBytes(const wxFileName& file, const std::string& bytes, bool keepBackup = false);
};

bool LoadJsonFile(const wxFileName& file, nlohmann::json& value);
// LoadJsonFile for a reader of the upper levels only: the whole file is checked alike
// (same errors, same messages), but containers more than keepDepth levels down are
// kept as null. bytes receive the file's text.
bool LoadJsonOutline(const wxFileName& file, nlohmann::json& outline, size_t keepDepth, std::string& bytes);

// The array of a document reached through the member names of path from the top, read
// one element at a time: begins is called where the array opens (again for a second
// array of the same name, which replaces the first), element with each element as soon
// as it is complete.
struct JsonArrayStream {
    std::vector<std::string> path;
    std::function<void()> begins;
    std::function<void(nlohmann::json&&)> element;
};
// LoadJsonFile for a document that is mostly one long array: the whole file is checked
// alike (same errors, same messages), but the array's elements go to stream instead of
// the tree, so they never stand in memory all at once. The outline receives the rest,
// that array left empty. On a failure, elements handed over before it must be dropped.
bool LoadJsonStreamed(const wxFileName& file, nlohmann::json& outline, const JsonArrayStream& stream);

// Text written by nlohmann's compact dump, laid out as the indented dump lays out the
// same value (indent spaces a level) when it starts at level's depth, appended to out:
// a list of compact texts written at once without building their tree again.
void AppendIndentedJson(std::string_view compact, unsigned indent, unsigned level, std::string& out);

// Member readers: each leaves its output alone when the member is missing, so callers
// can preset defaults.
void ReadJsonString(const nlohmann::json& object, std::string_view key, wxString& text);
// Sets the flag only from a boolean member.
void ReadJsonBool(const nlohmann::json& object, std::string_view key, bool& flag);
// A number member at its value, whether held signed, unsigned or floating.
void ReadJsonDouble(const nlohmann::json& object, std::string_view key, double& number);

// The member's value as text: a string as it is, other values in their JSON form.
wxString JsonAsString(const nlohmann::json& value);
// The member named key, or nullptr when object is no object or lacks it.
const nlohmann::json* JsonMember(const nlohmann::json& object, std::string_view key);
