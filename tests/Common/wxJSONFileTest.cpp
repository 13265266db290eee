#include "Common/SafeSave.h"
#include "Common/wxJSONFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {
bool LoadText(const std::string& text, json& value) { return wxJSONFile::LoadFromString(text, value); }
}  // namespace

TEST(wxJSONFile, LoadsPastLeadingTextCommentsAndTrailingText) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"bom", "\xEF\xBB\xBF{\"a\":1}"},
        {"leading text", "HTTP junk before {\"a\":1}"},
        {"comments", "{ // why\n \"a\": /* one */ 1 }"},
        {"trailing text", "{\"a\":1} and then some"},
        {"crlf", "{\r\n\"a\":\r\n1\r\n}\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        json v;
        EXPECT_TRUE(LoadText(c.text, v));
        EXPECT_EQ(v, json({{"a", 1}}));
        EXPECT_TRUE(log.Errors().empty());
    }
}

TEST(wxJSONFile, ParseErrorsAreReportedAndFail) {
    struct Case {
        const char* name;
        std::string text;
        wxString firstError;
    } cases[] = {
        {"empty", "", "Error: line 1, col 1 - Cannot find a start object/array character"},
        {"no brace", "just text\n", "Error: line 2, col 1 - Cannot find a start object/array character"},
        {"truncated", "{\"a\":[1,2", ""},
        {"bad member", "{\n\"a\" 1}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        json v;
        EXPECT_FALSE(LoadText(c.text, v));
        const auto errors = log.Errors();
        ASSERT_EQ(errors.size(), 2u);
        if (!c.firstError.empty()) {
            EXPECT_EQ(errors[0], c.firstError);
        }
        EXPECT_TRUE(errors[0].StartsWith("Error: line ")) << errors[0];
        EXPECT_EQ(errors[1], "ERROR: the JSON document is not well-formed");
    }
}

TEST(wxJSONFile, NestingBeyondTheLimitIsAnErrorAndTheLimitItselfLoads) {
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    {
        LogCapture log;
        json v;
        EXPECT_TRUE(LoadText(nested(256), v));
        EXPECT_TRUE(log.Errors().empty());
    }
    TempDir dir;
    const wxString path = dir.File("deep.json");
    for (size_t depth : {257u, 100000u}) {
        SCOPED_TRACE(depth);
        const std::string text = "\n {\"a\":" + nested(depth) + "}";
        WriteBytes(path, text);
        for (bool fromFile : {false, true}) {
            LogCapture log;
            json v;
            EXPECT_FALSE(fromFile ? LoadJsonFile(wxFileName(path), v) : LoadText(text, v));
            // The brace is the first level, so the 256th bracket is the one too deep.
            EXPECT_EQ(log.Errors(), (std::vector<wxString>{"Error: line 2, col 262 - nesting deeper than 256 levels",
                                                           "ERROR: the JSON document is not well-formed"}));
        }
    }
}

// The outline checks the whole text as the full load does, so it refuses the same
// documents with the same messages, and keeps only the upper levels.
TEST(wxJSONFile, AnOutlineOrAStreamRefusesWhatTheFullLoadRefuses) {
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"an error below the kept levels", "{\"Q\":{\"E\":[{\"a\":1,}]}}"},
        {"too deep below the kept levels", "{\"Q\":{\"E\":" + deep + "}}"},
        {"brackets in strings and comments before", "{\"s\":\"[{\\\"[\", /* [[ */ // {{\n \"Q\":" + deep + "}"},
        {"bytes that are not UTF-8 below", "{\"Q\":{\"E\":[\"caf\xE9\"]}}"},
        {"truncated", "{\"Q\":{\"E\":[1,2"},
    };
    TempDir dir;
    const wxFileName file(dir.File("reply.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(file.GetFullPath(), c.text);
        std::vector<wxString> fullErrors;
        {
            LogCapture log;
            json v;
            EXPECT_FALSE(LoadJsonFile(file, v));
            fullErrors = log.Errors();
        }
        {
            LogCapture log;
            json outline;
            std::string bytes;
            EXPECT_FALSE(LoadJsonOutline(file, outline, 2, bytes));
            EXPECT_EQ(log.Errors(), fullErrors);
        }
        LogCapture log;
        json outline;
        EXPECT_FALSE(LoadJsonStreamed(file, outline, {{"Q", "E"}, nullptr, [](json&&) {}}));
        EXPECT_EQ(log.Errors(), fullErrors);
        ASSERT_EQ(fullErrors.size(), 2u);
    }
    WriteBytes(file.GetFullPath(), "{\"Q\":{\"E\":[{\"a\":[1]}],\"n\":3},\"t\":[1]}");
    json outline;
    std::string bytes;
    ASSERT_TRUE(LoadJsonOutline(file, outline, 2, bytes));
    EXPECT_EQ(outline, json::parse(R"({"Q":{"E":null,"n":3},"t":[1]})"));
    EXPECT_EQ(bytes, ReadBytes(file.GetFullPath()));
}

TEST(wxJSONFile, AStreamedArrayHandsOverEachElementAndLeavesTheRestInTheOutline) {
    struct Case {
        const char* name;
        std::vector<std::string> path;
        std::string text;
        std::vector<json> elements;
        int begins;
        json outline;
    } cases[] = {
        {"elements of every kind", {"Q", "E"}, R"({"Q":{"n":3,"E":[{"a":[1,{"b":2}]},[],7,"s",null,1.5,true],"m":{}},"t":[1]})",
         {json{{"a", json::array({1, {{"b", 2}}})}}, json::array(), 7, "s", nullptr, 1.5, true}, 1,
         json::parse(R"({"Q":{"n":3,"E":[],"m":{}},"t":[1]})")},
        {"a second array of the name begins again", {"E"}, R"({"E":[1,2],"E":[3]})", {1, 2, 3}, 2,
         json::parse(R"({"E":[]})")},
        {"the same name elsewhere is kept", {"Q", "E"}, R"({"E":[1],"Q":{"R":{"E":[2]}},"L":[{"Q":{"E":[3]}}]})", {},
         0, json::parse(R"({"E":[1],"Q":{"R":{"E":[2]}},"L":[{"Q":{"E":[3]}}]})")},
        {"no array at the place", {"Q", "E"}, R"({"Q":{"E":{"x":[1]}}})", {}, 0,
         json::parse(R"({"Q":{"E":{"x":[1]}}})")},
        {"a top-level array", {}, R"([{"a":1},2])", {json{{"a", 1}}, 2}, 1, json::array()},
    };
    TempDir dir;
    const wxFileName file(dir.File("pages.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(file.GetFullPath(), c.text);
        std::vector<json> elements;
        int begins = 0;
        json outline;
        LogCapture log;
        ASSERT_TRUE(LoadJsonStreamed(file, outline, {c.path, [&] { ++begins; }, [&](json&& v) {
                                                         elements.push_back(std::move(v));
                                                     }}));
        EXPECT_EQ(elements, c.elements);
        EXPECT_EQ(begins, c.begins);
        EXPECT_EQ(outline, c.outline);
        EXPECT_TRUE(log.Errors().empty());
    }
}

TEST(wxJSONFile, CompactTextIsLaidOutAsTheIndentedWriterLaysOutItsValue) {
    const json values[] = {
        json::parse(R"({"a":[1,{"b":[]},{}],"c":{"d":null,"e":[true,false]},"f":-1.25e-7})"),
        json::array(),
        json::object(),
        json("text with [brackets], {braces}, \"quotes\": and colons"),
        json::parse(R"({"k\"ey,:[":"v\\\"}","u":"caf\u00e9 \u001f \u263a","n":[[[[]]]]})"),
        json::parse(R"([1,[2,[3,{}]],"x"])"),
    };
    for (const json& value : values) {
        SCOPED_TRACE(value.dump());
        for (unsigned level : {0u, 2u}) {
            std::string laidOut = "prefix";
            AppendIndentedJson(value.dump(), 3, level, laidOut);
            // The indented writer's own form of the value at that depth.
            std::string expected;
            nlohmann::detail::serializer<json> writer(nlohmann::detail::output_adapter<char>(expected), ' ',
                                                      json::error_handler_t::strict);
            writer.dump(value, true, false, 3, level * 3);
            EXPECT_EQ(laidOut, "prefix" + expected);
        }
    }
}

TEST(wxJSONFile, AnErrorInTextThatIsNotUtf8KeepsItsDescription) {
    LogCapture log;
    json v;
    EXPECT_FALSE(LoadText("{\"a\": caf\xE9}", v));
    ASSERT_EQ(log.Errors().size(), 2u);
    EXPECT_TRUE(log.Errors()[0].StartsWith("Error: line 1, col ")) << log.Errors()[0];
    EXPECT_NE(log.Errors()[0].find("last read"), wxString::npos) << log.Errors()[0];
}

TEST(wxJSONFile, ErrorNamesLineAndColumn) {
    LogCapture log;
    json v;
    EXPECT_FALSE(LoadText("{\n  \"a\": 1,\n  \"b\" 2\n}", v));
    ASSERT_FALSE(log.Errors().empty());
    EXPECT_TRUE(log.Errors()[0].StartsWith("Error: line 3, col ")) << log.Errors()[0];
}

TEST(wxJSONFile, AFileLoadsAndFailsAsTheSameTextInMemory) {
    // Beyond one read block, so that documents and errors cross block ends.
    const std::string padding(70000, ' ');
    const std::string longList = "[" + std::string(80000, '1') + "]";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"no brace", "just text\nand more"},
        {"leading text", "HTTP junk\r\nbefore {\"a\":1} after"},
        {"start beyond a block", padding + "\n" + padding + "{\"a\":1}"},
        {"no brace in blocks", padding + padding},
        {"bad member", "junk\n{\n  \"a\": 1,\n  \"b\" 2\n}"},
        {"late error", "{\"a\":\n" + padding + "\n" + padding + "x}"},
        {"long value", longList},
        {"truncated", "\xEF\xBB\xBF{\"a\":[1,2"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const wxString path = dir.File("doc.json");
        WriteBytes(path, c.text);
        json fromText, fromFile;
        std::vector<wxString> textErrors, fileErrors;
        bool textOk, fileOk;
        {
            LogCapture log;
            textOk = LoadText(c.text, fromText);
            textErrors = log.Errors();
        }
        {
            LogCapture log;
            fileOk = LoadJsonFile(wxFileName(path), fromFile);
            fileErrors = log.Errors();
        }
        EXPECT_EQ(fileOk, textOk);
        EXPECT_EQ(fileErrors, textErrors);
        if (textOk) {
            EXPECT_EQ(fromFile, fromText);
        }
    }
}

TEST(wxJSONFile, SaveWritesBomAndLoadsBack) {
    TempDir dir;
    const wxFileName file(dir.File("doc.json"));
    const json doc = {{"name", "Caf\xC3\xA9"}, {"n", 12}, {"x", 0.1}, {"list", {1, 2, 3}}};
    ASSERT_TRUE(wxJSONFile::SaveToFile(file, doc));
    const std::string bytes = ReadBytes(file.GetFullPath());
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("\n   \"list\""), std::string::npos) << "3-space indent";
    json back;
    ASSERT_TRUE(LoadJsonFile(file, back));
    EXPECT_EQ(back, doc);
}

TEST(wxJSONFile, SaveKeepsBackupWhenAskedAndFailedSaveKeepsOldFile) {
    TempDir dir;
    const wxFileName file(dir.File("doc.json"));
    ASSERT_TRUE(wxJSONFile::SaveToFile(file, json{{"v", 1}}, true));
    ASSERT_TRUE(wxJSONFile::SaveToFile(file, json{{"v", 2}}, true));
    json bak;
    ASSERT_TRUE(LoadJsonFile(wxFileName(dir.File("doc.json.bak")), bak));
    EXPECT_EQ(bak["v"], 1);

    const std::string before = ReadBytes(file.GetFullPath());
    LogCapture log;
    SafeSave::FailNextSaveAt(SafeSave::Step::Write);
    EXPECT_FALSE(wxJSONFile::SaveToFile(file, json{{"v", 3}}, true));
    EXPECT_EQ(ReadBytes(file.GetFullPath()), before);
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error Writing to File:\n" + file.GetFullPath());
    EXPECT_EQ(errors[1], "Error saving to JSON file:\n" + file.GetFullPath());
}

TEST(wxJSONFile, FileErrors) {
    TempDir dir;
    LogCapture log;
    json v;
    const wxString missing = dir.File("none.json");
    EXPECT_FALSE(LoadJsonFile(wxFileName(missing), v));
    EXPECT_FALSE(wxJSONFile::SaveToFile(wxFileName(dir.File("no/such/folder.json")), json::object()));
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Error - File not found:\n" + missing);
    EXPECT_EQ(errors[1], "Error - Failed to open file:\n" + dir.File("no/such/folder.json"));
    EXPECT_EQ(errors[2], "Error saving to JSON file:\n" + dir.File("no/such/folder.json"));
}

TEST(wxJSONFile, MemberReaders) {
    const json obj = json::parse(R"({"s":"text","i":-3,"u":18446744073709551615,"d":2.5,"b":true,
                                     "q":"12.50","n":null})");
    wxString s = "preset";
    ReadJsonString(obj, "missing", s);
    EXPECT_EQ(s, "preset");
    ReadJsonString(obj, "i", s);
    EXPECT_EQ(s, "-3");
    ReadJsonString(obj, "s", s);
    EXPECT_EQ(s, "text");

    double d = 7;
    ReadJsonDouble(obj, "q", d);  // a quoted amount is no number
    EXPECT_EQ(d, 7);
    ReadJsonDouble(obj, "i", d);
    EXPECT_EQ(d, -3);
    ReadJsonDouble(obj, "u", d);
    EXPECT_EQ(d, 18446744073709551615.0);
    ReadJsonDouble(obj, "d", d);
    EXPECT_EQ(d, 2.5);

    bool b = false;
    ReadJsonBool(obj, "s", b);
    EXPECT_FALSE(b) << "only a boolean sets the flag";
    ReadJsonBool(obj, "b", b);
    EXPECT_TRUE(b);
    ReadJsonBool(json::array(), "b", b);  // not an object: nothing happens
    EXPECT_TRUE(b);
}

// Strings are widened on a short ASCII path or through the UTF-8 converter; both must
// give the same text, at and around the length where one gives way to the other.
TEST(wxJSONFile, StringMembersKeepEveryCharacter) {
    const std::string ascii128(128, 'a'), ascii129(129, 'b');
    const std::string accented127 = std::string(127, 'c') + "\xC3\xA9";
    const struct {
        std::string utf8;
        wxString expected;
    } cases[] = {
        {"", wxString()},
        {"Caf\xC3\xA9", wxString::FromUTF8("Caf\xC3\xA9")},
        {ascii128, wxString(ascii128)},
        {ascii129, wxString(ascii129)},
        {accented127, wxString::FromUTF8(accented127)},
        {std::string("a\0b", 3), wxString(L"a\0b", 3)},
        {"\xE2\x82\xAC 5", wxString(L"\u20AC 5")},
    };
    for (const auto& c : cases) {
        wxString text = "preset";
        ReadJsonString(json{{"s", c.utf8}}, "s", text);
        EXPECT_EQ(text, c.expected) << c.utf8.size() << " bytes";
        EXPECT_EQ(text.length(), c.expected.length());
    }
}
