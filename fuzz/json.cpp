// The JSON adapter: the tolerant load from memory and from a stream, every member
// reader on every member, and the readers of company information and query counts.
#include "fuzz/FuzzSupport.h"

#include "Common/wxJSONFile.h"
#include "QBCommon/QBOnline.h"

#include <wx/mstream.h>

#include <cstdlib>
#include <string>

namespace {

void ReadMembers(const JsonValue& value, int depth) {
    if (depth > 32) return;
    if (value.IsObject()) {
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it) {
            const std::string_view key(it->name.GetString(), it->name.GetStringLength());
            wxString text;
            bool flag = false;
            double number = 0;
            ReadJsonString(value, key, text);
            ReadJsonBool(value, key, flag);
            ReadJsonDouble(value, key, number);
            JsonAsString(it->value);
            JsonStringView(it->value);
            // A key that came from the document must be found again.
            if (!JsonMember(value, key)) std::abort();
            ReadMembers(it->value, depth + 1);
        }
    } else if (value.IsArray()) {
        for (const auto& element : value.GetArray()) ReadMembers(element, depth + 1);
    }
    JsonMember(value, "missing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    JsonDocument fromString;
    const bool parsed = wxJSONFile::LoadFromString(bytes, fromString);

    wxMemoryInputStream stream(data, size);
    JsonDocument fromStream;
    const bool streamed = wxJSONFile::LoadFromFile(stream, fromStream);
    // Both ways of loading see the same document.
    if (parsed != streamed || (parsed && fromString != fromStream)) std::abort();

    if (parsed) {
        ReadMembers(fromString, 0);
        // What is written reads back as the same value, and is written again the same.
        const std::string text = JsonText(fromString), indented = JsonText(fromString, 3);
        JsonDocument again;
        if (!wxJSONFile::LoadFromString(text, again) || JsonText(again) != text) std::abort();
        if (!wxJSONFile::LoadFromString(indented, again) || JsonText(again) != text) std::abort();
        std::string laidOut;
        AppendIndentedJson(text, 3, 0, laidOut);
        if (laidOut != indented) std::abort();
        wxString name, country;
        ParseCompanyInfoJSON(fromString, name, country);
        int count = 0;
        QBOnline::ReadQueryNumResults(fromString, count);
    }
    FuzzDropLog();
    return 0;
}
