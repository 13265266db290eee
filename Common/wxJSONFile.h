// JSON documents as files. Loading is tolerant of what precedes the document (a
// byte-order mark, any text before the first brace or bracket), of comments and of
// text after it, and reports every parse error; saving writes a byte-order mark and
// the indented form through the safe-save helper. No exception leaves these functions.
#pragma once

#include <nlohmann/json.hpp>
#include <wx/filename.h>
#include <wx/stream.h>
#include <wx/string.h>

#include <string>
#include <string_view>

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
