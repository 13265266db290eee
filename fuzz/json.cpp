// The JSON adapter: the tolerant load from memory and from a stream, every member
// reader on every member, and the readers of company information and query counts.
#include "fuzz/FuzzSupport.h"

#include "Common/wxJSONFile.h"
#include "QBCommon/QBOnline.h"

#include <wx/mstream.h>

#include <cstdlib>
#include <string>

namespace {

void ReadMembers(const nlohmann::json& value, int depth) {
    if (depth > 32) return;
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const std::string& key = it.key();
            wxString text;
            bool flag = false;
            double number = 0;
            ReadJsonString(value, key, text);
            ReadJsonBool(value, key, flag);
            ReadJsonDouble(value, key, number);
            JsonAsString(it.value());
            // A key that came from the document must be found again.
            if (!key.empty() && !JsonMember(value, key)) std::abort();
            ReadMembers(it.value(), depth + 1);
        }
    } else if (value.is_array()) {
        for (const auto& element : value) ReadMembers(element, depth + 1);
    }
    JsonMember(value, "missing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    nlohmann::json fromString;
    const bool parsed = wxJSONFile::LoadFromString(bytes, fromString);

    wxMemoryInputStream stream(data, size);
    nlohmann::json fromStream;
    const bool streamed = wxJSONFile::LoadFromFile(stream, fromStream);
    // Both ways of loading see the same document.
    if (parsed != streamed || (parsed && fromString != fromStream)) std::abort();

    if (parsed) {
        ReadMembers(fromString, 0);
        wxString name, country;
        ParseCompanyInfoJSON(fromString, name, country);
        int count = 0;
        QBOnline::ReadQueryNumResults(fromString, count);
    }
    FuzzDropLog();
    return 0;
}
