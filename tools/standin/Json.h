// JSON as the stand-in reads and writes it, on RapidJSON: documents keep their members
// in the order they were read or added, replies are written in that order, and a member
// repeated in a request counts once, in its first place with its last value.
#pragma once

#include <rapidjson/document.h>
#include <rapidjson/writer.h>

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace standin {

using JsonAllocator = rapidjson::Document::AllocatorType;

// A RapidJSON output stream that appends to a string.
class JsonOut {
public:
    using Ch = char;
    explicit JsonOut(std::string& text) : text_(&text) {}
    void Put(char c) { text_->push_back(c); }
    void Flush() {}

private:
    std::string* text_;
};

using JsonWriter = rapidjson::Writer<JsonOut>;

inline void AppendJson(const rapidjson::Value& value, std::string& out) {
    JsonOut stream(out);
    JsonWriter writer(stream);
    value.Accept(writer);
}

// Compact text, members in their stored order.
inline std::string JsonCompact(const rapidjson::Value& value) {
    std::string text;
    AppendJson(value, text);
    return text;
}

inline bool JsonKey(JsonWriter& writer, std::string_view key) {
    return writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()), true);
}

inline bool JsonString(JsonWriter& writer, std::string_view text) {
    return writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()), true);
}

inline rapidjson::Value JsonString(std::string_view text, JsonAllocator& allocator) {
    return rapidjson::Value(text.data(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

inline std::string_view JsonStringView(const rapidjson::Value& value) {
    return value.IsString() ? std::string_view(value.GetString(), value.GetStringLength()) : std::string_view();
}

// The member of that name, or nullptr when object is no object or lacks it.
inline const rapidjson::Value* JsonMember(const rapidjson::Value& object, std::string_view key) {
    if (!object.IsObject()) return nullptr;
    const rapidjson::Value name(rapidjson::StringRef(key.data(), key.size()));
    const auto it = object.FindMember(name);
    return it == object.MemberEnd() ? nullptr : &it->value;
}

inline rapidjson::Value* JsonMember(rapidjson::Value& object, std::string_view key) {
    return const_cast<rapidjson::Value*>(JsonMember(static_cast<const rapidjson::Value&>(object), key));
}

// Sets object's member key to value: in the member's place when it has one, else added
// last. object must be an object. Returns the value as it now stands in object.
inline rapidjson::Value& SetJsonMember(rapidjson::Value& object, std::string_view key, rapidjson::Value value,
                                       JsonAllocator& allocator) {
    if (rapidjson::Value* member = JsonMember(object, key)) {
        *member = value;  // moves
        return *member;
    }
    object.AddMember(JsonString(key, allocator), value, allocator);
    return (object.MemberEnd() - 1)->value;
}

// Every object in value keeps one member of each name: in the place of its first, with
// the value of its last.
inline void MergeRepeatedMembers(rapidjson::Value& value) {
    if (value.IsArray()) {
        for (rapidjson::Value& element : value.GetArray()) MergeRepeatedMembers(element);
        return;
    }
    if (!value.IsObject()) return;
    std::unordered_map<std::string_view, rapidjson::Value*> seen;
    const bool small = value.MemberCount() <= 16;
    for (auto it = value.MemberBegin(); it != value.MemberEnd();) {
        const std::string_view name = JsonStringView(it->name);
        rapidjson::Value* first = nullptr;
        if (small) {
            for (auto earlier = value.MemberBegin(); earlier != it && !first; ++earlier)
                if (earlier->name.GetStringLength() == name.size() &&
                    std::memcmp(earlier->name.GetString(), name.data(), name.size()) == 0)
                    first = &earlier->value;
        } else {
            const auto found = seen.emplace(name, &it->value);
            if (!found.second) first = found.first->second;
        }
        if (first) {
            *first = it->value;  // moves
            MergeRepeatedMembers(*first);
            it = value.EraseMember(it);
        } else {
            MergeRepeatedMembers(it->value);
            ++it;
        }
    }
}

// Parses text (after a byte-order mark, if any) as strict JSON in valid UTF-8, numbers
// read exactly; the document's objects then hold no repeated member. Nesting costs no
// stack while parsing. False when the text is not one such document.
inline bool ParseJson(std::string_view text, rapidjson::Document& document) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    constexpr unsigned flags =
        rapidjson::kParseValidateEncodingFlag | rapidjson::kParseFullPrecisionFlag | rapidjson::kParseIterativeFlag;
    document.Parse<flags>(text.data(), text.size());
    if (document.HasParseError()) return false;
    MergeRepeatedMembers(document);
    return true;
}

}  // namespace standin
