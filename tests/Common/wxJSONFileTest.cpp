/*
 * Checks the JSON loader, writer and member readers built on rapidjson documents. Loading from
 * memory and from a file must agree in result and in logged errors, which always come as a located
 * description followed by one fixed "not well-formed" line. The outline and streamed loads must
 * refuse exactly what the full load refuses, and a streamed array hands each element over as
 * compact text and as a depth-cut value, whether it is read straight from its bytes or through the
 * parser's events; JsonElementsReadFromBytes counts the first way. The rest pins the number
 * reading, the text the writer produces, the BOM and backup of a save, and a save that fails part
 * way.
 */
#include "Common/JsonScan.h"
#include "Common/SafeSave.h"
#include "Common/wxJSONFile.h"
#include "tests/support/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {
// Every in-memory load goes through here, so its result and log can be compared with LoadJsonFile
// on the same bytes.
bool LoadText(const std::string& text, JsonDocument& value) { return wxJSONFile::LoadFromString(text, value); }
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
    // Each text must reduce to the same one-member object with no error logged: the BOM and any
    // text before the first brace are skipped, comments are allowed and text after the closing
    // brace is ignored.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        JsonDocument v;
        EXPECT_TRUE(LoadText(c.text, v));
        EXPECT_EQ(JsonText(v), R"({"a":1})");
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
        // The escaped half of a pair alone is no character: the text would not be UTF-8.
        {"lone low surrogate", "{\"a\":\"x\\udc00\"}", "Error: line 1, col 15 - The surrogate pair in string is invalid."},
        {"lone surrogate in a name", "{\"\\udc00\":1}", ""},
        {"high surrogate without its low half", "{\"a\":\"\\ud83d x\"}", ""},
        // Bytes that are not UTF-8 are placed at their first byte.
        {"a byte that is not UTF-8", "{\"a\":\"caf\xE9\"}", "Error: line 1, col 10 - Invalid encoding in string."},
        {"an overlong form in a name", "{\"k\xC0\x80\":1}", "Error: line 1, col 4 - Invalid encoding in string."},
        {"a surrogate's own bytes", "[\n\"\xED\xA0\x80\"]", "Error: line 2, col 2 - Invalid encoding in string."},
        {"a lone surrogate before bytes that are not UTF-8", "[\"\\udc00\", \"\xFF\"]",
         "Error: line 1, col 10 - The surrogate pair in string is invalid."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        JsonDocument v;
        EXPECT_FALSE(LoadText(c.text, v));
        const auto errors = log.Errors();
        // Exactly two errors, the located description and the fixed closing line, however the text
        // fails.
        ASSERT_EQ(errors.size(), 2u);
        if (!c.firstError.empty()) {
            EXPECT_EQ(errors[0], c.firstError);
        }
        EXPECT_TRUE(errors[0].StartsWith("Error: line ")) << errors[0];
        EXPECT_EQ(errors[1], "ERROR: the JSON document is not well-formed");
    }
}

// 256 levels load; 257 do not, and the error names the first level too deep.
TEST(wxJSONFile, NestingBeyondTheLimitIsAnErrorAndTheLimitItselfLoads) {
    const auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
    {
        LogCapture log;
        JsonDocument v;
        EXPECT_TRUE(LoadText(nested(256), v));
        EXPECT_TRUE(log.Errors().empty());
    }
    TempDir dir;
    const wxString path = dir.File("deep.json");
    // A depth far beyond the limit gives the same single message at the same column as one level
    // too many.
    for (size_t depth : {257u, 100000u}) {
        SCOPED_TRACE(depth);
        const std::string text = "\n {\"a\":" + nested(depth) + "}";
        WriteBytes(path, text);
        // The file loader and the text loader must log the same pair of errors.
        for (bool fromFile : {false, true}) {
            LogCapture log;
            JsonDocument v;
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
    // Each case holds its fault below the levels the outline keeps or inside an element of the
    // streamed array, so neither may skip checking that part of the text.
    const std::string deep = std::string(300, '[') + std::string(300, ']');
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"an error below the kept levels", "{\"Q\":{\"E\":[{\"a\":1,}]}}"},
        {"too deep below the kept levels", "{\"Q\":{\"E\":" + deep + "}}"},
        {"brackets in strings and comments before", "{\"s\":\"[{\\\"[\", /* [[ */ // {{\n \"Q\":" + deep + "}"},
        {"bytes that are not UTF-8 below", "{\"Q\":{\"E\":[\"caf\xE9\"]}}"},
        {"a lone surrogate in an element", "{\"Q\":{\"E\":[{\"a\":\"x\\udc00\"}]}}"},
        {"bytes that are not UTF-8 in an element's name", "{\"Q\":{\"E\":[{\"\xC3\":1}]}}"},
        {"truncated", "{\"Q\":{\"E\":[1,2"},
        {"an object element cut off", "{\"Q\":{\"E\":[{\"a\":{\"b\":tr"},
        {"bytes that are not UTF-8 in an object element", "{\"Q\":{\"E\":[{\"a\":\"caf\xE9\"}]}}"},
        {"a control character in an object element", "{\"Q\":{\"E\":[{\"a\":\"x\x01\"}]}}"},
        {"a number without digits after its point", "{\"Q\":{\"E\":[{\"a\":1.}]}}"},
        {"a number too large", "{\"Q\":{\"E\":[{\"a\":1e999}]}}"},
        {"a comma before the brace", "{\"Q\":{\"E\":[{\"a\":[1,]}]}}"},
    };
    TempDir dir;
    const wxFileName file(dir.File("reply.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(file.GetFullPath(), c.text);
        std::vector<wxString> fullErrors;
        {
            LogCapture log;
            JsonDocument v;
            EXPECT_FALSE(LoadJsonFile(file, v));
            fullErrors = log.Errors();
        }
        {
            LogCapture log;
            JsonDocument outline;
            std::string bytes;
            // The outline is asked for two levels; on failure it must log exactly what the full
            // load logged.
            EXPECT_FALSE(LoadJsonOutline(file, outline, 2, bytes));
            EXPECT_EQ(log.Errors(), fullErrors);
        }
        LogCapture log;
        JsonDocument outline;
        // The stream is given the path Q, E, no begin callback and an element callback that
        // ignores what it gets.
        EXPECT_FALSE(LoadJsonStreamed(file, outline, {{"Q", "E"}, nullptr, [](std::string_view, const JsonValue&) {}}));
        EXPECT_EQ(log.Errors(), fullErrors);
        // Checked last, so each case first shows any difference between the three loads.
        ASSERT_EQ(fullErrors.size(), 2u);
    }
    // In the accepted document, containers at the second level ("E") become null in the outline
    // while scalars there ("n") and the array under "t" stay, and bytes receives the file's exact
    // content.
    WriteBytes(file.GetFullPath(), "{\"Q\":{\"E\":[{\"a\":[1]}],\"n\":3},\"t\":[1]}");
    JsonDocument outline;
    std::string bytes;
    ASSERT_TRUE(LoadJsonOutline(file, outline, 2, bytes));
    EXPECT_EQ(JsonText(outline), R"({"Q":{"E":null,"n":3},"t":[1]})");
    EXPECT_EQ(bytes, ReadBytes(file.GetFullPath()));
}

// Each element comes as the compact text the list keeps (members in order, a repeated
// name once with its last value) and as a value cut below the depth asked for.
TEST(wxJSONFile, AStreamedArrayHandsOverEachElementAndLeavesTheRestInTheOutline) {
    // path names the members leading to the array from the top, keepDepth cuts containers in each
    // handed value (0 keeps all), begins counts begin callbacks, and outline is what remains with
    // each streamed array emptied and members sorted.
    struct Case {
        const char* name;
        std::vector<std::string> path;
        size_t keepDepth;
        std::string text;
        std::vector<std::string> compacts, values;
        int begins;
        std::string outline;
    } cases[] = {
        {"elements of every kind", {"Q", "E"}, 0,
         R"({"Q":{"n":3,"E":[{"a":[1,{"b":2}]},[],7,"s",null,1.5,true,-2,10.0,{}],"m":{}},"t":[1]})",
         {R"({"a":[1,{"b":2}]})", "[]", "7", R"("s")", "null", "1.5", "true", "-2", "10.0", "{}"},
         {R"({"a":[1,{"b":2}]})", "[]", "7", R"("s")", "null", "1.5", "true", "-2", "10.0", "{}"}, 1,
         R"({"Q":{"E":[],"m":{},"n":3},"t":[1]})"},
        {"members sorted at every level, the last of a name kept", {"E"}, 0,
         R"({"E":[{"z":{"y":1,"b":[{"q":1,"c":2}]},"a":2,"z2":"x","a":3}]})",
         {R"({"a":3,"z":{"b":[{"c":2,"q":1}],"y":1},"z2":"x"})"},
         {R"({"a":3,"z":{"b":[{"c":2,"q":1}],"y":1},"z2":"x"})"}, 1, R"({"E":[]})"},
        {"containers below the kept depth are null", {"E"}, 1,
         R"({"E":[{"Id":"1","Line":[{"A":1},{"B":[2]}],"Ref":{"value":"7","deep":{"x":1}},"n":2}]})",
         {R"({"Id":"1","Line":[{"A":1},{"B":[2]}],"Ref":{"deep":{"x":1},"value":"7"},"n":2})"},
         {R"({"Id":"1","Line":[null,null],"Ref":{"deep":null,"value":"7"},"n":2})"}, 1, R"({"E":[]})"},
        {"a second array of the name begins again", {"E"}, 0, R"({"E":[1,2],"E":[3]})", {"1", "2", "3"},
         {"1", "2", "3"}, 2, R"({"E":[]})"},
        {"the same name elsewhere is kept", {"Q", "E"}, 0, R"({"E":[1],"Q":{"R":{"E":[2]}},"L":[{"Q":{"E":[3]}}]})",
         {}, {}, 0, R"({"E":[1],"L":[{"Q":{"E":[3]}}],"Q":{"R":{"E":[2]}}})"},
        {"no array at the place", {"Q", "E"}, 0, R"({"Q":{"E":{"x":[1]}}})", {}, {}, 0, R"({"Q":{"E":{"x":[1]}}})"},
        {"a top-level array", {}, 0, R"([{"a":1},2])", {R"({"a":1})", "2"}, {R"({"a":1})", "2"}, 1, "[]"},
    };
    TempDir dir;
    const wxFileName file(dir.File("pages.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(file.GetFullPath(), c.text);
        std::vector<std::string> compacts, values;
        int begins = 0;
        JsonDocument outline;
        LogCapture log;
        // The begin callback runs once per array at the path, so a second "E" array counts 2; each
        // element gives its compact text and its cut value.
        JsonArrayStream stream{c.path, [&] { ++begins; }, [&](std::string_view compact, const JsonValue& v) {
                                   compacts.emplace_back(compact);
                                   values.push_back(JsonText(v));
                               }};
        // With keepDepth 1, an element's own members stay, and any container below them becomes
        // null, as "Line":[null,null] and "deep":null show.
        stream.keepDepth = c.keepDepth;
        ASSERT_TRUE(LoadJsonStreamed(file, outline, stream));
        EXPECT_EQ(compacts, c.compacts);
        EXPECT_EQ(values, c.values);
        EXPECT_EQ(begins, c.begins);
        EXPECT_EQ(JsonText(outline), c.outline);
        EXPECT_TRUE(log.Errors().empty());
    }
}

namespace {
// Pairs an element's compact text with the text of its cut value, so a whole list compares at
// once; operator<< lets a failing comparison print both.
struct Element {
    std::string compact, value;
    bool operator==(const Element& o) const { return compact == o.compact && value == o.value; }
};
std::ostream& operator<<(std::ostream& out, const Element& e) { return out << e.compact << " / " << e.value; }

// The elements of the array "E" of the file, read in blocks or from the text whole.
std::vector<Element> StreamedElements(const wxFileName& file, size_t keepDepth, bool whole) {
    // Always streams the top-level "E"; whole reads the text at once through LoadJsonStreamedText,
    // otherwise the file is read in blocks.
    std::vector<Element> elements;
    JsonArrayStream stream{{"E"}, nullptr, [&](std::string_view compact, const JsonValue& v) {
                               elements.push_back({std::string(compact), JsonText(v)});
                           }};
    stream.keepDepth = keepDepth;
    JsonDocument outline;
    std::string bytes;
    const bool loaded =
        whole ? LoadJsonStreamedText(file, outline, stream, bytes) : LoadJsonStreamed(file, outline, stream);
    // Every file these helpers read is well formed, so a failed load is itself a test failure.
    EXPECT_TRUE(loaded);
    return elements;
}
}  // namespace

namespace {
// An array of numbers of every length the files hold, integers and decimals, with and
// without trailing zeros or an exponent: the scan's shortcuts for the common forms must
// write and read what the parser and writer do.
std::string ManyNumbers() {
    // A fixed seed gives the same 4000 numbers on every run.
    std::mt19937 random(61);
    // The first digit of an integer part is 1 to 9, since JSON allows no leading zero.
    const auto digits = [&](int count, bool first) {
        std::string text;
        for (int k = 0; k < count; ++k)
            text += static_cast<char>('0' + (k == 0 && first ? 1 + random() % 9 : random() % 10));
        return text;
    };
    std::string text = "{\"n\":[";
    for (int i = 0; i < 4000; ++i) {
        std::string number = random() % 4 == 0 ? "-" : "";
        // At most 40 characters, the longest the scan reads itself.
        const int integer = static_cast<int>(random() % 16);
        number += integer == 0 ? "0" : digits(integer, true);
        // Two in three numbers get a fraction, one in ten an exponent of either sign and letter
        // case.
        if (random() % 3 != 0) number += "." + digits(1 + static_cast<int>(random() % 20), false);
        if (random() % 10 == 0) number += (random() % 2 ? "e-" : "E+") + std::to_string(random() % 10);
        text += (i ? "," : "") + number;
    }
    return text + "]}";
}
}  // namespace

// An object element in the files' own form is read straight from its bytes; one in any
// other form through the parser's events. Each reads as the other does: an element is
// read through the events when a comment opens it, and as the whole tree holds it.
TEST(wxJSONFile, AStreamedElementReadsTheSameInEveryForm) {
    // Forty nested arrays around a single 1, an element deeper than the other cases reach.
    const std::string deep = std::string(40, '[') + "1" + std::string(40, ']');
    const std::string cases[] = {
        "{\n   \"Balance\": 0.0,\n   \"BillAddr\": {\n      \"City\": \"Parramatta\",\n      \"Id\": \"7\"\n   },\n"
        "   \"Line\": [\n      {\n         \"Amount\": 9207.96,\n         \"Detail\": {\"Qty\": 6.0}\n      },\n"
        "      {}\n   ],\n   \"Name\": \"Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9D\x84\x9E\",\n   \"On\": true,\n   \"Off\": false,\n"
        "   \"None\": null,\n   \"Tags\": [],\n   \"Zero\": {}\n}",
        "{\"n\":[0,7,-5,123456789,-123456789]}",
        "{\"n\":[-0.0,0.10,1e5,1E-7,2.5e+3,1.7996780000000001,1.799678,5e-324,1.5e300,100.0,0.0001,1e-5]}",
        "{\"n\":-0}",
        "{\"n\":1234567890}",
        "{\"n\":4294967296}",
        "{\"n\":-2147483649}",
        "{\"n\":12345678901234567890}",
        "{\"s\":[\"a\\nb\",\"\\u00e9\",\"\\/\",\"\\\"\",\"\\u0001\",\"tab\\t\"],\"t\":\"plain\"}",
        "{\"b\":1,\"a\":2}",
        "{\"a\":1,\"a\":2,\"b\":{\"z\":1,\"y\":{\"x\":2,\"w\":3}}}",
        "{\"\xC3\xA9\":1,\"e\":2,\"\xC3\xA8\":3}",
        "{\t\"a\" :\r\n[ 1 ,\t2 ] , \"b\":\"c\" }",
        "{\"d\":" + deep + "}",
        "{\"Id\":\"1\",\"Line\":[{\"A\":1},{\"B\":[2]}],\"Ref\":{\"deep\":{\"x\":1},\"value\":\"7\"},\"n\":2}",
        // Decimals the writer gives more digits, then some it keeps.
        "{\"n\":[246360.0481,-811541.5674,363755.0913,272613.9712,67285.6803,246360.04810000001,0.5,1200.0,0.0001]}",
        "{\"n\":[-0,0,-1,999999999999999999,-99999999999999999,-999999999999999999,1234567890123456789]}",
        ManyNumbers(),
    };
    TempDir dir;
    const wxFileName direct(dir.File("direct.json")), events(dir.File("events.json"));
    for (const std::string& element : cases) {
        SCOPED_TRACE(element);
        // The direct file holds the element twice in its own form; the events file opens each copy
        // with an empty comment, which sends it through the parser's events.
        WriteBytes(direct.GetFullPath(), "{\"E\":[" + element + "," + element + "]}");
        // substr(1) drops the element's opening brace, so every case must start with "{".
        WriteBytes(events.GetFullPath(), "{\"E\":[{/**/" + element.substr(1) + ",{/**/" + element.substr(1) + "]}");
        JsonDocument tree;
        ASSERT_TRUE(LoadJsonFile(direct, tree));
        // The tree's compact text of the element is the reference for both ways of reading.
        const std::string compact = JsonText(tree["E"][0]);
        for (size_t keepDepth : {0, 1, 2}) {
            SCOPED_TRACE(keepDepth);
            // The events reading is the expected result; with nothing cut, its value must also
            // equal the compact text.
            const std::vector<Element> expected = StreamedElements(events, keepDepth, false);
            ASSERT_EQ(expected.size(), 2u);
            EXPECT_EQ(expected[0].compact, compact);
            if (keepDepth == 0) {
                EXPECT_EQ(expected[0].value, compact);
            }
            // Element pointer identity picks out the last case, ManyNumbers: its two copies, read
            // in blocks and whole, must all come straight from the bytes, 2 × 2 = 4.
            const uint64_t before = JsonElementsReadFromBytes();
            EXPECT_EQ(StreamedElements(direct, keepDepth, false), expected);
            EXPECT_EQ(StreamedElements(direct, keepDepth, true), expected);
            if (&element == &cases[std::size(cases) - 1]) {
                EXPECT_EQ(JsonElementsReadFromBytes() - before, 4u);
            }
        }
    }
}

// The elements of a file in the files' own form, compact or indented as its writer lays
// them out, are read straight from their bytes, not through the parser's events; an
// element in another form takes the events. Should a parser release take the brace
// before it calls StartObject, or the fast way be switched off, every open of a company
// would be slower without another sign.
TEST(wxJSONFile, ElementsInTheFilesOwnFormAreReadStraightFromTheirBytes) {
    // One invoice with nested objects, arrays, empty containers and a non-ASCII name, copied five
    // times into "E".
    JsonDocument invoice;
    ASSERT_TRUE(wxJSONFile::LoadFromString(
        R"({"Balance":0.0,"BillAddr":{"City":"Parramatta","Id":"7"},"Line":[{"Amount":9207.96,"Detail":{"Qty":6.0}}],)"
        R"("Name":"Café","Tags":[],"Zero":{}})",
        invoice));
    JsonDocument file(rapidjson::kObjectType);
    JsonValue list(rapidjson::kArrayType);
    for (int i = 0; i < 5; ++i) list.PushBack(JsonValue(invoice, file.GetAllocator()), file.GetAllocator());
    SetJsonMember(file, "E", std::move(list), file.GetAllocator());
    const struct {
        const char* form;
        std::string text;
        uint64_t fromBytes;
    } cases[] = {
        {"compact", JsonText(file), 5},
        {"indented", JsonText(file, 3), 5},
        {"indented after a mark", "\xEF\xBB\xBF" + JsonText(file, 3), 5},
        {"members out of order", "{\"E\":[{\"b\":1,\"a\":2},{\"a\":1}]}", 1},
        {"a comment in each", "{\"E\":[{/**/\"a\":1},{/**/\"a\":2}]}", 0},
    };
    TempDir dir;
    const wxFileName path(dir.File("pages.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        WriteBytes(path.GetFullPath(), c.text);
        // Block reading and whole-text reading must take the fast way for the same elements.
        for (const bool whole : {false, true}) {
            const uint64_t before = JsonElementsReadFromBytes();
            StreamedElements(path, 1, whole);
            EXPECT_EQ(JsonElementsReadFromBytes() - before, c.fromBytes) << (whole ? "text" : "blocks");
        }
    }
}

// Elements that lie across the file's blocks, and one larger than a block, are read
// whole, each as the tree holds it.
TEST(wxJSONFile, StreamedElementsAcrossTheFilesBlocksReadWhole) {
    // Text lengths run from 100 to 999 x's, (i * 37) % 900 + 100, so element ends fall at many
    // places against the block ends.
    std::string text = "{\"E\":[";
    std::vector<std::string> expected;
    for (int i = 0; i < 400; ++i) {
        std::string element = "{\n   \"Amount\": " + std::to_string(i) + ".5,\n   \"Text\": \"" +
                              std::string(static_cast<size_t>(100 + (i * 37) % 900), 'x') + "\"\n}";
        // Element 200 holds 200000 bytes of text, more than one block.
        if (i == 200) element = "{\"Big\":\"" + std::string(200000, 'y') + "\",\"n\":1.25}";
        if (i > 0) text += ",\n";
        text += element;
        JsonDocument one;
        // Each element parsed on its own gives the text the streamed one must equal.
        ASSERT_TRUE(wxJSONFile::LoadFromString(element, one));
        expected.push_back(JsonText(one));
    }
    text += "]}";
    TempDir dir;
    const wxFileName file(dir.File("pages.json"));
    WriteBytes(file.GetFullPath(), text);
    const uint64_t before = JsonElementsReadFromBytes();
    const std::vector<Element> elements = StreamedElements(file, 0, false);
    // Each of them straight from the bytes, the large one once the look-ahead has grown.
    EXPECT_EQ(JsonElementsReadFromBytes() - before, expected.size());
    ASSERT_EQ(elements.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(elements[i].compact, expected[i]) << i;
        EXPECT_EQ(elements[i].value, expected[i]) << i;
    }
}

// The spaces between tokens end at the first other byte, or at the end of the bytes,
// however long their runs and wherever they lie against the reader's wide steps.
TEST(wxJSONFile, SpacesBetweenTokensEndAtTheFirstOtherByte) {
    // A fixed seed; the first three kinds are plain spaces, the last three the line breaks and
    // tab.
    std::mt19937 random(7);
    const char kinds[] = {' ', ' ', ' ', '\n', '\r', '\t'};
    for (int i = 0; i < 3000; ++i) {
        // Zero to three bytes before the run move its start against the wide steps of the scan.
        std::string text(static_cast<size_t>(random() % 4), 'x');  // an offset before the spaces
        const size_t start = text.size();
        const size_t run = random() % 48;
        for (size_t k = 0; k < run; ++k) text += kinds[random() % (random() % 4 == 0 ? 6 : 3)];
        // One run in four reaches the end of the text; the rest are followed by a string or a
        // brace.
        const bool ends = random() % 4 == 0;
        if (!ends) text += random() % 2 ? "\"a\"  " : "}";
        const char* const begin = text.data() + start;
        // The scan must stop exactly run bytes on, at the first byte that is no space, or at the
        // end.
        EXPECT_EQ(SkipJsonSpaces(begin, text.data() + text.size()) - begin, static_cast<std::ptrdiff_t>(run))
            << i << ": " << text;
    }
}

// Each number reads as its nearest value, of the kind the parser gives it; a zero with an
// exponent is a zero, and one beyond a double's range is refused as too large.
TEST(wxJSONFile, NumbersReadAsTheirNearestValue) {
    // kind lists every type test a value passes, in the order d, u, i, U, I.
    const struct {
        const char* text;
        const char* written;
        const char* kind;  // d: double, u: fits 32 bits unsigned, i: signed, U, I: 64 bits
    } cases[] = {
        {"0e300", "0.0", "d"},
        {"-0e300", "-0.0", "d"},
        {"0.000e-12", "0.0", "d"},
        {"1e-400", "0.0", "d"},
        {"-1e-400", "-0.0", "d"},
        {"2e-324", "0.0", "d"},
        {"2.5e-324", "5e-324", "d"},
        {"0.30000000000000004", "0.30000000000000004", "d"},
        {"1.7976931348623157e308", "1.7976931348623157e+308", "d"},
        {"1E2", "100.0", "d"},
        {"-0", "0", "uiUI"},
        {"4294967295", "4294967295", "uUI"},
        {"4294967296", "4294967296", "UI"},
        {"-2147483648", "-2147483648", "iI"},
        {"-2147483649", "-2147483649", "I"},
        {"18446744073709551615", "18446744073709551615", "U"},
        {"18446744073709551616", "1.8446744073709552e+19", "d"},
        {"-9223372036854775808", "-9223372036854775808", "I"},
        {"-9223372036854775809", "-9.223372036854776e+18", "d"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        JsonDocument value;
        ASSERT_TRUE(LoadText(std::string("[") + c.text + "]", value));
        EXPECT_EQ(JsonText(value), std::string("[") + c.written + "]");
        const JsonValue& n = value[0];
        std::string kind;
        for (const auto& [flag, letter] : {std::pair{n.IsDouble(), 'd'}, {n.IsUint(), 'u'}, {n.IsInt(), 'i'},
                                            {n.IsUint64(), 'U'}, {n.IsInt64(), 'I'}})
            if (flag) kind += letter;
        EXPECT_EQ(kind, c.kind);
    }
    // Against the standard library's reading, which is exact.
    const std::string many = ManyNumbers();
    // Walks the ManyNumbers array by commas; numbers with no point and no exponent are integers
    // and are skipped.
    for (size_t start = many.find('[') + 1, end = start; many[end] != ']'; start = end + 1) {
        end = std::min(many.find(',', start), many.find(']', start));
        const std::string_view text = std::string_view(many).substr(start, end - start);
        if (text.find_first_of(".eE") == std::string_view::npos) continue;
        double nearest = 0;
        // from_chars gives the correctly rounded double, compared to the last bit and sign.
        std::from_chars(text.data(), text.data() + text.size(), nearest);
        JsonValue read;
        ASSERT_TRUE(ReadJsonNumber(text, read)) << text;
        EXPECT_EQ(read.GetDouble(), nearest) << text;
        EXPECT_EQ(std::signbit(read.GetDouble()), std::signbit(nearest)) << text;
    }
    // Each overflows a double and is refused at col 2, where the number starts after the bracket.
    for (const char* text : {"[9.9e308]", "[-1.8e308]", "[1e309]"}) {
        SCOPED_TRACE(text);
        LogCapture log;
        JsonDocument value;
        EXPECT_FALSE(LoadText(text, value));
        EXPECT_EQ(log.Errors(), (std::vector<wxString>{"Error: line 1, col 2 - Number too big to be stored in double.",
                                                       "ERROR: the JSON document is not well-formed"}));
    }
}

// The parser refuses a positive exponent above 308 plus the fraction digits it counts,
// even on a zero; an invoice read straight from its bytes is refused alike, in the
// parser's words, and one within the limit reads the same both ways.
TEST(wxJSONFile, AnExponentIsRefusedWhereTheParserRefusesIt) {
    // The limit is 308 plus the number of fraction digits: 0.00e310 has two, a limit of 310, and
    // loads; 0.0e310 has one, a limit of 309, and is refused; twenty digits allow e328 but not
    // e329.
    const struct {
        const char* number;
        bool accepted;
    } cases[] = {
        {"0e400", false},
        {"0e309", false},
        {"-0E+309", false},
        {"0.0e310", false},
        {"1.0e310", false},
        {"0.00000000000000000000e329", false},
        {"0e308", true},
        {"-0.0e309", true},
        {"0.00e310", true},
        {"0.00000000000000000000e328", true},
        {"1.5e308", true},
        {"0e-400", true},
    };
    TempDir dir;
    const wxFileName file(dir.File("reply.json"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        WriteBytes(file.GetFullPath(), std::string("{\"Q\":{\"E\":[{\"a\":") + c.number + "}]}}");
        LogCapture fullLog;
        JsonDocument full;
        // The full load decides the expected result and errors; the streamed load, which reads the
        // element from its bytes, must match both.
        EXPECT_EQ(LoadJsonFile(file, full), c.accepted);
        const std::vector<wxString> fullErrors = fullLog.Errors();
        LogCapture log;
        JsonDocument outline;
        std::vector<std::string> elements;
        const JsonArrayStream stream{{"Q", "E"}, nullptr,
                                     [&](std::string_view compact, const JsonValue&) { elements.emplace_back(compact); }};
        EXPECT_EQ(LoadJsonStreamed(file, outline, stream), c.accepted);
        EXPECT_EQ(log.Errors(), fullErrors);
        if (c.accepted) {
            ASSERT_EQ(elements.size(), 1u);
            // An accepted element must read the same as the full tree holds it.
            EXPECT_EQ(elements[0], JsonText(full["Q"]["E"][0]));
        }
    }
}

// The texts the company's files have always held: every number, text and layout as
// the files were written before, so that nothing stored changes.
TEST(wxJSONFile, TextIsWrittenAsTheFilesHaveAlwaysHeldIt) {
    // The writer keeps ".0" on whole doubles, switches to an exponent at sixteen integer digits
    // (1234567890123456.0 becomes 1.234567890123456e+15), writes "\/" as "/", DEL and non-ASCII as
    // raw UTF-8, escapes other controls, keeps the last of a repeated name and sorts members
    // bytewise, "B" before "a".
    const struct {
        std::string json, compact;
    } cases[] = {
        {"[10.0, 2.5, 0.1, -0.0, 0.0, 1e2]", "[10.0,2.5,0.1,-0.0,0.0,100.0]"},
        {"[123456789012345.0, 1234567890123456.0, 1e15, 1e20, 1.5e300]",
         "[123456789012345.0,1.234567890123456e+15,1e+15,1e+20,1.5e+300]"},
        {"[0.0001, 0.00001, 1.25e-7, 5e-324, 0.30000000000000004]", "[0.0001,1e-05,1.25e-07,5e-324,0.30000000000000004]"},
        {"[-3, 0, 18446744073709551615, -9223372036854775808, 18446744073709551616]",
         "[-3,0,18446744073709551615,-9223372036854775808,1.8446744073709552e+19]"},
        {R"(["tab\t nl\n cr\r bs\b ff\f q\" bsl\\ sl\/ \u0001\u001f\u007f", "caf\u00e9 \u263a \ud83d\ude00"])",
         "[\"tab\\t nl\\n cr\\r bs\\b ff\\f q\\\" bsl\\\\ sl/ \\u0001\\u001f\x7f\",\"caf\xC3\xA9 \xE2\x98\xBA \xF0\x9F\x98\x80\"]"},
        {R"({"b":1,"a":{"d":[],"c":{}},"B":null,"a":{"z":true}})", R"({"B":null,"a":{"z":true},"b":1})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const JsonDocument value = ParseJsonText(c.json);
        EXPECT_EQ(JsonText(value), c.compact);
    }
    // With an indent of 3 each level adds three spaces, and empty containers stay on one line as
    // [] and {}.
    EXPECT_EQ(JsonText(ParseJsonText(R"({"a":[1,{"b":[]},{}],"c":{}})"), 3),
              "{\n   \"a\": [\n      1,\n      {\n         \"b\": []\n      },\n      {}\n   ],\n   \"c\": {}\n}");
    // Text built from bytes that are not UTF-8 still reads back.
    JsonDocument built(rapidjson::kObjectType);
    // Each byte that is not UTF-8 is written as U+FFFD, so "a\xE9z\xC3" reads back with two
    // replacement characters.
    SetJsonMember(built, "s", JsonString("a\xE9z\xC3", built.GetAllocator()), built.GetAllocator());
    EXPECT_EQ(JsonText(built), "{\"s\":\"a\xEF\xBF\xBDz\xEF\xBF\xBD\"}");
}

// The values put brackets, braces, quotes and colons inside strings and names, which the laying
// out must leave alone.
TEST(wxJSONFile, CompactTextIsLaidOutAsTheIndentedWriterLaysOutItsValue) {
    const char* const values[] = {
        R"({"a":[1,{"b":[]},{}],"c":{"d":null,"e":[true,false]},"f":-1.25e-7})",
        "[]",
        "{}",
        R"(["text with [brackets], {braces}, \"quotes\": and colons"])",
        R"({"k\"ey,:[":"v\\\"}","u":"caf\u00e9 \u001f \u263a","n":[[[[]]]]})",
        R"([1,[2,[3,{}]],"x"])",
    };
    for (const char* text : values) {
        SCOPED_TRACE(text);
        const JsonDocument value = ParseJsonText(text);
        for (unsigned level : {0u, 2u}) {
            std::string laidOut = "prefix";
            // Appends to what the string already holds, with the value laid out as if it sat level
            // levels deep.
            AppendIndentedJson(JsonText(value), 3, level, laidOut);
            // The indented writer's own form of the value, each line moved to that depth.
            std::string expected;
            // Built from the indented writer's own text by adding level × 3 spaces after each line
            // break.
            for (char ch : JsonText(value, 3)) {
                expected += ch;
                if (ch == '\n') expected.append(level * 3, ' ');
            }
            EXPECT_EQ(laidOut, "prefix" + expected);
        }
    }
}

TEST(wxJSONFile, AnErrorInTextThatIsNotUtf8KeepsItsDescription) {
    LogCapture log;
    JsonDocument v;
    // The parse fails at "c", col 7 after the brace, quote, name, quote, colon and space; the byte
    // that is not UTF-8 further on does not change the description.
    EXPECT_FALSE(LoadText("{\"a\": caf\xE9}", v));
    ASSERT_EQ(log.Errors().size(), 2u);
    EXPECT_EQ(log.Errors()[0], "Error: line 1, col 7 - Invalid value.");
}

TEST(wxJSONFile, ErrorNamesLineAndColumn) {
    LogCapture log;
    JsonDocument v;
    EXPECT_FALSE(LoadText("{\n  \"a\": 1,\n  \"b\" 2\n}", v));
    ASSERT_FALSE(log.Errors().empty());
    EXPECT_TRUE(log.Errors()[0].StartsWith("Error: line 3, col ")) << log.Errors()[0];
}

// Each case's text and its file give the same result, the same logged errors and, when loaded,
// equal documents.
TEST(wxJSONFile, AFileLoadsAndFailsAsTheSameTextInMemory) {
    // Beyond one read block, so that documents and errors cross block ends.
    const std::string padding(70000, ' ');
    // One token longer than a block, so a value must be carried across block ends.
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
        JsonDocument fromText, fromFile;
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
    const JsonDocument doc = ParseJsonText("{\"name\": \"Caf\xC3\xA9\", \"n\": 12, \"x\": 0.1, \"list\": [1, 2, 3]}");
    // A save writes a BOM, then the document laid out with a 3-space indent, and loads back equal.
    ASSERT_TRUE(wxJSONFile::SaveToFile(file, doc));
    const std::string bytes = ReadBytes(file.GetFullPath());
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_NE(bytes.find("\n   \"list\""), std::string::npos) << "3-space indent";
    JsonDocument back;
    ASSERT_TRUE(LoadJsonFile(file, back));
    EXPECT_EQ(back, doc);
}

TEST(wxJSONFile, SaveKeepsBackupWhenAskedAndFailedSaveKeepsOldFile) {
    TempDir dir;
    const wxFileName file(dir.File("doc.json"));
    ASSERT_TRUE(wxJSONFile::SaveToFile(file, ParseJsonText(R"({"v":1})"), true));
    // With a backup asked, the second save leaves the first content in "doc.json.bak".
    ASSERT_TRUE(wxJSONFile::SaveToFile(file, ParseJsonText(R"({"v":2})"), true));
    JsonDocument bak;
    ASSERT_TRUE(LoadJsonFile(wxFileName(dir.File("doc.json.bak")), bak));
    EXPECT_EQ(JsonText(bak), R"({"v":1})");

    const std::string before = ReadBytes(file.GetFullPath());
    LogCapture log;
    // Makes the next save fail at its write step; the file must keep its earlier bytes and two
    // errors are logged, the write error first.
    SafeSave::FailNextSaveAt(SafeSave::Step::Write);
    EXPECT_FALSE(wxJSONFile::SaveToFile(file, ParseJsonText(R"({"v":3})"), true));
    EXPECT_EQ(ReadBytes(file.GetFullPath()), before);
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_EQ(errors[0], "Error Writing to File:\n" + file.GetFullPath());
    EXPECT_EQ(errors[1], "Error saving to JSON file:\n" + file.GetFullPath());
}

TEST(wxJSONFile, FileErrors) {
    TempDir dir;
    LogCapture log;
    JsonDocument v;
    const wxString missing = dir.File("none.json");
    EXPECT_FALSE(LoadJsonFile(wxFileName(missing), v));
    // A save into a missing folder logs the open failure and then the JSON save error; with the
    // missing load, three errors in that order.
    EXPECT_FALSE(wxJSONFile::SaveToFile(wxFileName(dir.File("no/such/folder.json")), JsonDocument(rapidjson::kObjectType)));
    const auto errors = log.Errors();
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_EQ(errors[0], "Error - File not found:\n" + missing);
    EXPECT_EQ(errors[1], "Error - Failed to open file:\n" + dir.File("no/such/folder.json"));
    EXPECT_EQ(errors[2], "Error saving to JSON file:\n" + dir.File("no/such/folder.json"));
}

TEST(wxJSONFile, MemberReaders) {
    const JsonDocument obj = ParseJsonText(R"({"s":"text","i":-3,"u":18446744073709551615,"d":2.5,"b":true,
                                     "q":"12.50","n":null,"r":1,"r":"last"})");
    // A missing member leaves the preset value; a number is read as its text and a repeated name
    // as its last value.
    wxString s = "preset";
    ReadJsonString(obj, "missing", s);
    EXPECT_EQ(s, "preset");
    ReadJsonString(obj, "i", s);
    EXPECT_EQ(s, "-3");
    ReadJsonString(obj, "s", s);
    EXPECT_EQ(s, "text");
    ReadJsonString(obj, "r", s);
    EXPECT_EQ(s, "last") << "a repeated name reads as its last value";

    double d = 7;
    // Numbers of every integer type are converted, up to the largest uint64.
    ReadJsonDouble(obj, "q", d);  // a quoted amount is no number
    EXPECT_EQ(d, 7);
    ReadJsonDouble(obj, "i", d);
    EXPECT_EQ(d, -3);
    ReadJsonDouble(obj, "u", d);
    EXPECT_EQ(d, 18446744073709551615.0);
    ReadJsonDouble(obj, "d", d);
    EXPECT_EQ(d, 2.5);

    bool b = false;
    // Only a boolean member changes the flag, and a value that is no object is left alone.
    ReadJsonBool(obj, "s", b);
    EXPECT_FALSE(b) << "only a boolean sets the flag";
    ReadJsonBool(obj, "b", b);
    EXPECT_TRUE(b);
    ReadJsonBool(JsonValue(rapidjson::kArrayType), "b", b);  // not an object: nothing happens
    EXPECT_TRUE(b);
}

// Strings are widened on a short ASCII path or through the UTF-8 converter; both must
// give the same text, at and around the length where one gives way to the other.
TEST(wxJSONFile, StringMembersKeepEveryCharacter) {
    // Lengths around 128 bytes: all ASCII at 128 and 129, and 127 ASCII bytes followed by a
    // two-byte character.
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
        // The preset is always replaced, by the empty string too.
        wxString text = "preset";
        JsonDocument object(rapidjson::kObjectType);
        SetJsonMember(object, "s", JsonString(c.utf8, object.GetAllocator()), object.GetAllocator());
        ReadJsonString(object, "s", text);
        EXPECT_EQ(text, c.expected) << c.utf8.size() << " bytes";
        EXPECT_EQ(text.length(), c.expected.length());
    }
}
