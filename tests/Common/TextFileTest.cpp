#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

// The lines a reader with blocks of the given size gives, decoded, and where each starts.
struct ReadLines {
    std::vector<wxString> lines;
    std::vector<uint64_t> starts;
    bool failed = false;
};
// The lines are taken as copies, as views, by turns one way and the other, or in pieces
// (each piece decoded and checked on its own, as the log's trim takes them).
enum class Take { Copies, Views, ByTurns, Pieces };
ReadLines ReadWithBlocks(const wxString& path, size_t mark, TextEncoding encoding, size_t unit, bool bigEndian,
                         size_t block, Take take = Take::Copies) {
    ReadLines read;
    std::FILE* f = std::fopen(path.utf8_str(), "rb");
    if (!f) return read;
    std::fseek(f, static_cast<long>(mark), SEEK_SET);
    FileLineReader reader(f, unit, bigEndian, block);
    std::string raw;
    std::string_view view;
    std::wstring wide;
    for (size_t n = 0;; ++n) {
        if (take == Take::Pieces) {
            // Decoded and checked piece by piece, a line reads as it does whole.
            std::wstring line, piece;
            std::string bytes;
            bool valid = true, more = false;
            do {
                more = reader.NextPiece(view);
                if (!more) break;
                DecodeTextAs(encoding, view.data(), view.size(), piece);
                line += piece;
                bytes.append(view);
                valid = IsValidUtf8(view.data(), view.size()) && valid;
            } while (!reader.LineEnded());
            if (!more) break;
            if (encoding == TextEncoding::Utf8 || encoding == TextEncoding::Cp1252) {
                EXPECT_EQ(valid, IsValidUtf8(bytes.data(), bytes.size())) << "line " << n;
            }
            read.lines.emplace_back(line);
            read.starts.push_back(reader.LineStart());
            if (reader.AtEnd()) break;
            continue;
        }
        const bool asView = take == Take::Views || (take == Take::ByTurns && n % 2 == 1);
        if (asView ? !reader.Next(view) : !reader.Next(raw)) break;
        if (!asView) view = raw;
        DecodeTextAs(encoding, view.data(), view.size(), wide);
        read.lines.emplace_back(wide);
        read.starts.push_back(reader.LineStart());
        if (reader.AtEnd()) break;
    }
    read.failed = reader.Failed();
    EXPECT_FALSE(reader.Next(raw)) << "a line after the last";
    std::fclose(f);
    return read;
}

std::string Utf16Le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string{c, '\0'};
    return out;
}

}  // namespace

// However the blocks cut the file (a CR LF, a character or a code unit across two of
// them, a line longer than a block), the reader gives the lines the whole text splits
// into, and each line's place in the file.
TEST(FileLineReader, GivesTheLinesOfTheWholeTextWhateverTheBlocks) {
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"no line end", "abc"},
        {"line ends of each kind", "a\nb\r\nc\rd\r\n"},
        {"empty lines and a lone CR before LF", "\n\n\r\r\n\nx"},
        {"UTF-8 and Windows-1252 bytes", "caf\xC3\xA9\r\n\xE9t\xE9\n"},
        {"UTF-8 of two to four bytes, and cut sequences", "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80-\xE2\x82\n\xF0\x9F\x98x"},
        {"Windows-1252 with lead-like bytes", "\xC3\xE2\x80\xF0\xC0\xFF\x82\r\xE9\xE9"},
        {"a mark", "\xEF\xBB\xBF" "2024\r\nz"},
        {"UTF-16 LE", "\xFF\xFE" + Utf16Le("ab\r\ncd\n\xC4") + std::string("\x0A\x01\r\0", 4)},
        {"UTF-16 LE surrogate pairs and a lone one",
         "\xFF\xFE" + Utf16Le("a") + std::string("\x3D\xD8\x00\xDE\x3D\xD8\x01\xDE\x3D\xD8", 10) + Utf16Le("\nz")},
        {"UTF-16 BE with an odd last byte", std::string("\xFE\xFF\0a\0\r\0\n\x01\x0A\0\nq", 13)},
        {"UTF-32 LE", std::string("\xFF\xFE\0\0", 4) + std::string("a\0\0\0\r\0\0\0\n\0\0\0\x0A\x01\0\0", 16)},
    };
    TempDir dir;
    const wxString path = dir.File("lines.txt");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.bytes);
        size_t mark = 0;
        const TextEncoding encoding = DetectTextEncoding(c.bytes.data(), c.bytes.size(), mark);
        const size_t unit = encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE   ? 2
                            : encoding == TextEncoding::Utf32LE || encoding == TextEncoding::Utf32BE ? 4
                                                                                                      : 1;
        const bool bigEndian = encoding == TextEncoding::Utf16BE || encoding == TextEncoding::Utf32BE;
        const std::vector<wxString> expected = SplitFileLines(DecodeText(c.bytes.data(), c.bytes.size()), true);
        for (size_t block = 1; block <= c.bytes.size() + 1; ++block) {
            SCOPED_TRACE(block);
            const ReadLines read = ReadWithBlocks(path, mark, encoding, unit, bigEndian, block);
            EXPECT_FALSE(read.failed);
            ASSERT_EQ(read.lines, expected);
            for (const Take take : {Take::Views, Take::ByTurns, Take::Pieces}) {
                const char* how = take == Take::Views ? "as views" : take == Take::ByTurns ? "by turns" : "in pieces";
                const ReadLines taken = ReadWithBlocks(path, mark, encoding, unit, bigEndian, block, take);
                EXPECT_FALSE(taken.failed);
                EXPECT_EQ(taken.lines, expected) << how;
                EXPECT_EQ(taken.starts, read.starts) << how;
            }
            // Each line starts where the file holds it: reading from there gives it first.
            for (size_t i = 0; i < read.starts.size(); ++i) {
                const ReadLines from = ReadWithBlocks(path, read.starts[i], encoding, unit, bigEndian, block);
                ASSERT_FALSE(from.lines.empty());
                EXPECT_EQ(from.lines[0], expected[i]) << "line " << i;
            }
        }
    }
}
