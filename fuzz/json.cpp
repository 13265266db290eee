// The JSON adapter: the tolerant load from memory and from a stream, every member
// reader on every member, and the readers of company information and query counts.
#include "fuzz/FuzzSupport.h"

#include "Common/wxJSONFile.h"
#include "QBCommon/QBOnline.h"

#include <wx/mstream.h>

#include <cstdlib>
#include <string>
#include <vector>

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

// The value as the streamed reader cuts it: containers below keepDepth as null.
JsonValue Cut(const JsonValue& value, size_t keepDepth, size_t depth, JsonAllocator& allocator) {
    if (!value.IsObject() && !value.IsArray()) return JsonValue(value, allocator);
    if (keepDepth && depth > keepDepth) return JsonValue();
    JsonValue cut(value.IsObject() ? rapidjson::kObjectType : rapidjson::kArrayType);
    if (value.IsObject()) {
        for (auto it = value.MemberBegin(); it != value.MemberEnd(); ++it)
            SetJsonMember(cut, std::string_view(it->name.GetString(), it->name.GetStringLength()),
                          Cut(it->value, keepDepth, depth + 1, allocator), allocator);
    } else {
        for (const JsonValue& element : value.GetArray()) cut.PushBack(Cut(element, keepDepth, depth + 1, allocator), allocator);
    }
    return cut;
}

std::string CutText(const JsonValue& value, size_t keepDepth) {
    JsonDocument cut;
    static_cast<JsonValue&>(cut) = Cut(value, keepDepth, 0, cut.GetAllocator());
    return JsonText(cut);
}

// The streamed read of the file's "Invoice" array, in blocks or from the text whole,
// accepts what the full load accepts and hands over each element of the array the
// document keeps, as text and cut value.
void CheckStreamed(const uint8_t* data, size_t size, bool parsed, const JsonDocument& full) {
    const wxFileName file(FuzzFile("streamed.json", data, size));
    const JsonValue* list = parsed && full.IsObject() ? JsonMember(full, "Invoice") : nullptr;
    for (size_t keepDepth : {size_t(0), size_t(1)}) {
        for (const bool whole : {false, true}) {
            std::vector<std::string> compacts, values;
            JsonArrayStream stream{{"Invoice"},
                                   [&] {
                                       compacts.clear();
                                       values.clear();
                                   },
                                   [&](std::string_view compact, const JsonValue& element) {
                                       compacts.emplace_back(compact);
                                       values.push_back(JsonText(element));
                                   },
                                   keepDepth};
            JsonDocument outline;
            std::string bytes;
            const bool streamed =
                whole ? LoadJsonStreamedText(file, outline, stream, bytes) : LoadJsonStreamed(file, outline, stream);
            if (streamed != parsed) std::abort();
            // A repeated name streams each of its arrays; the last one stands, as in the document.
            if (!list || !list->IsArray()) continue;
            if (compacts.size() != list->Size()) std::abort();
            for (size_t k = 0; k < compacts.size(); ++k) {
                const JsonValue& element = (*list)[static_cast<rapidjson::SizeType>(k)];
                if (compacts[k] != JsonText(element) || values[k] != CutText(element, keepDepth)) std::abort();
            }
        }
    }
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
    if (parsed != streamed || (parsed && JsonText(fromString) != JsonText(fromStream))) std::abort();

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
    CheckStreamed(data, size, parsed, fromString);
    FuzzDropLog();
    return 0;
}
