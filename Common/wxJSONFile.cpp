#include "Common/wxJSONFile.h"

#include "Common/SafeSave.h"
#include "Common/twxFileCommon.h"

#include <wx/log.h>
#include <wx/wfstream.h>

#include <cstdio>

namespace {

using nlohmann::json;

// Line and column (1-based) of a byte offset, for error texts.
void LineAndColumn(const std::string& text, size_t offset, int& line, int& col) {
    line = 1;
    col = 1;
    for (size_t i = 0; i < offset && i < text.size(); ++i) {
        if (text[i] == '\n') {
            ++line;
            col = 1;
        } else {
            ++col;
        }
    }
}

// Builds the document like the library's own DOM parser, but records the error
// instead of throwing, so the caller can report it in its own words.
class TolerantSax : public nlohmann::detail::json_sax_dom_parser<json> {
public:
    explicit TolerantSax(json& value) : json_sax_dom_parser(value, false) {}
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
    size_t errorPosition = 0;
    std::string description;
};

bool Parse(const std::string& bytes, json& value) {
    value = json();
    const size_t start = bytes.find_first_of("{[");
    if (start == std::string::npos) {
        int line, col;
        LineAndColumn(bytes, bytes.size(), line, col);
        wxLogError("Error: line %d, col %d - %s", line, col, "Cannot find a start object/array character");
        wxLogError("ERROR: the JSON document is not well-formed");
        return false;
    }
    TolerantSax sax(value);
    try {
        // Not strict: text after the top-level value is ignored; comments are allowed.
        json::sax_parse(bytes.begin() + static_cast<std::ptrdiff_t>(start), bytes.end(), &sax,
                        nlohmann::detail::input_format_t::json, false, true);
    } catch (const std::exception& ex) {
        sax.failed = true;
        sax.description = ex.what();
    }
    if (!sax.failed) return true;
    int line, col;
    LineAndColumn(bytes, start + (sax.errorPosition ? sax.errorPosition - 1 : 0), line, col);
    wxLogError("Error: line %d, col %d - %s", line, col, wxString::FromUTF8(sax.description));
    wxLogError("ERROR: the JSON document is not well-formed");
    return false;
}

std::string Key(const wxString& key) { return std::string(key.utf8_str()); }

}  // namespace

const json* JsonMember(const json& object, const wxString& key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(Key(key));
    return it == object.end() ? nullptr : &*it;
}

wxString JsonAsString(const json& value) {
    if (value.is_string()) return wxString::FromUTF8(value.get_ref<const std::string&>());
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

bool LoadJsonFile(const wxFileName& file, json& value) {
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
    std::string bytes;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    const bool readError = std::ferror(f) != 0;
    std::fclose(f);
    if (readError) {
        wxLogError("JSON file input stream error!");
        return false;
    }
    return wxJSONFile::LoadFromString(bytes, value);
}

bool wxJSONFile::SaveToFile(const wxFileName& file, const json& value, bool keepBackup) {
    const wxString path = file.GetFullPath();
    if (!file.IsOk() || !file.HasName()) {
        wxLogError("Error saving to JSON file:\n%s", path);
        return false;
    }
    std::string bytes = "\xEF\xBB\xBF";
    try {
        bytes += value.dump(3, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception&) {
        wxLogError("Error saving to JSON file:\n%s", path);
        return false;
    }
    bytes += "\n";
    const SafeSave::Result saved = SafeSave::SaveFile(path, bytes, {keepBackup, false});
    if (saved) return true;
    if (saved.failedAt == SafeSave::Step::Open)
        twFileCommon::OpenFailedMessage(path);
    else
        twFileCommon::FileWriteErrorMessage(path);
    wxLogError("Error saving to JSON file:\n%s", path);
    return false;
}

void ReadJsonString(const json& object, const wxString& key, wxString& text) {
    if (const json* m = JsonMember(object, key)) text = JsonAsString(*m);
}

void ReadJsonBool(const json& object, const wxString& key, bool& flag) {
    const json* m = JsonMember(object, key);
    if (m && m->is_boolean()) flag = m->get<bool>();
}

void ReadJsonDouble(const json& object, const wxString& key, double& number) {
    const json* m = JsonMember(object, key);
    if (m && m->is_number()) number = m->get<double>();
}
