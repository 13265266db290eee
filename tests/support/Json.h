// JSON in tests: documents written as text, and values printed as text when an
// expectation fails.
#pragma once

#include "Common/wxJSONFile.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string_view>

// The document of text; a text that does not parse fails the test and gives null.
inline JsonDocument ParseJsonText(std::string_view text) {
    JsonDocument document;
    EXPECT_TRUE(wxJSONFile::LoadFromString(text, document)) << text;
    return document;
}

namespace rapidjson {
inline void PrintTo(const Value& value, std::ostream* out) { *out << JsonText(value); }
inline void PrintTo(const Document& value, std::ostream* out) { *out << JsonText(value); }
}  // namespace rapidjson
