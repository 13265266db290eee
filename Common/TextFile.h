// Whole-file reading and line splitting for the program's small text files.
#pragma once

#include <wx/string.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Replaces bytes with the file's content; false when the file cannot be opened or a
// read fails (bytes then hold what was read before the failure). opened, when given,
// tells the two failures apart.
bool ReadFileBytes(const wxString& path, std::string& bytes, bool* opened = nullptr);

// The lines of text, split at LF, CR LF or a lone CR. With trailingEmptyLine, a text
// that ends with a line end gives a last empty line and an empty text one empty line
// (as a line reader meets them); without it neither yields a line.
std::vector<wxString> SplitFileLines(const wxString& text, bool trailingEmptyLine);

// Where each of those lines lies in text (its start and length), for a caller that reads
// a large text in place. Char is a byte or a wide character: LF and CR are one unit in
// UTF-8 and Windows-1252 as in the decoded text.
struct LineSpan {
    size_t start;
    size_t length;
};
template <class Char>
std::vector<LineSpan> FileLineSpans(const Char* text, size_t n, bool trailingEmptyLine) {
    std::vector<LineSpan> lines;
    size_t start = 0;
    for (size_t i = 0; i < n; ++i) {
        const Char c = text[i];
        if (c != '\n' && c != '\r') continue;
        lines.push_back({start, i - start});
        if (c == '\r' && i + 1 < n && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    if (trailingEmptyLine || start < n) lines.push_back({start, n - start});
    return lines;
}

// Reads a file's lines one at a time through a buffer of a fixed size, from where the
// file stands when the reader is made, so that a large file is never held whole. Lines
// end as SplitFileLines ends them with its trailing empty line; each comes as its bytes
// without the line end. unit is the width of the text's code units (1 for UTF-8 and
// Windows-1252; 2 or 4, in the order bigEndian says, for UTF-16 and UTF-32), so that a
// line end is never found inside a character.
class FileLineReader {
public:
    explicit FileLineReader(std::FILE* file, size_t unit = 1, bool bigEndian = false, size_t blockSize = kBlock);
    // The next line; false once the last line was given or when a read failed.
    bool Next(std::string& line);
    // The same, as a view that stays valid until the next call: a line that lies whole
    // in the buffer is not copied.
    bool Next(std::string_view& line);
    // The next piece of a line, as a view that stays valid until the next call: the
    // whole line when the buffer holds it to its end, else what the buffer holds of it
    // (about a block), cut where no character is cut (a UTF-8 sequence, a UTF-16
    // surrogate pair), so that each piece decodes and checks as it would within the
    // whole line. A line of any length (a run of NUL bytes a crash left) is read in this
    // bounded room. False as Next is.
    bool NextPiece(std::string_view& piece);
    // The piece given last is its line's last (the next piece starts a line).
    bool LineEnded() const { return lineEnded_; }
    // The last line was given: the read that gave it met the end of the file.
    bool AtEnd() const { return ended_; }
    bool Failed() const { return failed_; }
    // From now on the bytes given (lines and their ends) are checked as UTF-8 on the
    // way, a buffer at a time: for short lines far cheaper than a check of each line.
    // Pieces end where no character is cut, so the check is that of the whole text.
    void CheckUtf8() {
        checking_ = true;
        checked_ = pos_;
    }
    // Every byte given since CheckUtf8 is UTF-8.
    bool Utf8SoFar();
    // Where the line that Next or NextPiece gave last starts in the file.
    uint64_t LineStart() const { return lineStart_; }

    static constexpr size_t kBlock = 1 << 16;
    // Test seam: readers made from now on with the default block read in blocks of this
    // size (0 restores the default); and the most bytes one reader has held at once in
    // its buffers since the last call of SetDefaultBlockForTests.
    static void SetDefaultBlockForTests(size_t block);
    static size_t MostHeldForTests();

private:
    bool Fill();
    uint32_t UnitAt(size_t i) const;
    size_t LineEndFrom(size_t i);
    size_t UnitLineEndFrom(size_t i) const;
    size_t CharacterCut(size_t from, size_t end) const;
    void NoteHeld();

    std::FILE* file_;
    size_t unit_;
    bool bigEndian_;
    size_t block_;
    size_t read_ = 0;  // the size of the last read; they grow up to block_
    std::string buffer_;
    size_t pos_ = 0;
    size_t nextLf_ = std::string::npos;  // in buffer_, or its size when it holds none
    size_t nextCr_ = std::string::npos;  // the same for CR
    bool checking_ = false;
    bool utf8_ = true;    // of the bytes given before checked_
    size_t checked_ = 0;  // in buffer_
    std::string held_;                   // a line the buffer did not hold whole
    uint64_t offset_ = 0;  // of the buffer's first byte in the file
    uint64_t lineStart_ = 0;
    bool lineEnded_ = true;
    bool ended_ = false;
    bool failed_ = false;
};
