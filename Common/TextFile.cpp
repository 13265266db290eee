#include "Common/TextFile.h"

#include "Common/TextHelpers.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

bool ReadFileBytes(const wxString& path, std::string& bytes, bool* opened) {
    bytes.clear();
    FILE* f = std::fopen(path.utf8_str(), "rb");
    if (opened) *opened = f != nullptr;
    if (!f) return false;
    // Room for the whole file at once: growing by doubling would hold two copies of a
    // large file for a moment.
    struct stat info;
    if (::fstat(::fileno(f), &info) == 0 && info.st_size > 0) bytes.reserve(static_cast<size_t>(info.st_size));
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

std::vector<wxString> SplitFileLines(const wxString& text, bool trailingEmptyLine) {
    const wchar_t* wide = text.wc_str();
    std::vector<wxString> lines;
    for (const LineSpan& span : FileLineSpans(wide, text.length(), trailingEmptyLine))
        lines.emplace_back(wide + span.start, span.length);
    return lines;
}

namespace {
std::atomic<size_t> blockForTests{0};
std::atomic<size_t> mostHeldForTests{0};
}  // namespace

void FileLineReader::SetDefaultBlockForTests(size_t block) {
    blockForTests = block;
    mostHeldForTests = 0;
}

size_t FileLineReader::MostHeldForTests() { return mostHeldForTests; }

FileLineReader::FileLineReader(std::FILE* file, size_t unit, bool bigEndian, size_t blockSize)
    : file_(file), unit_(unit), bigEndian_(bigEndian), block_(blockSize) {
    if (block_ == kBlock && blockForTests.load() != 0) block_ = blockForTests;
    const off_t at = ::ftello(file);
    offset_ = at > 0 ? static_cast<uint64_t>(at) : 0;
}

void FileLineReader::NoteHeld() {
    const size_t held = buffer_.capacity() + held_.capacity();
    size_t most = mostHeldForTests.load(std::memory_order_relaxed);
    while (held > most && !mostHeldForTests.compare_exchange_weak(most, held, std::memory_order_relaxed)) {
    }
}

uint32_t FileLineReader::UnitAt(size_t i) const {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + i);
    uint32_t c = 0;
    for (size_t k = 0; k < unit_; ++k) c |= static_cast<uint32_t>(p[k]) << (8 * (bigEndian_ ? unit_ - 1 - k : k));
    return c;
}

// The first LF or CR at or after i in a buffer of single bytes, or the buffer's end:
// each is searched for alone at the pace of memchr, and where the next of each lies is
// kept until a line passes it or the buffer changes, so that a text of LF alone is
// searched for a CR once a block, and a text of lone CRs is not searched to its block's
// end for an LF on every line.
size_t FileLineReader::LineEndFrom(size_t i) {
    const char* data = buffer_.data();
    const size_t size = buffer_.size();
    const auto next = [&](size_t& at, char c) {
        if (at != std::string::npos && at >= i) return;
        const void* found = std::memchr(data + i, c, size - i);
        at = found ? static_cast<size_t>(static_cast<const char*>(found) - data) : size;
    };
    next(nextLf_, '\n');
    next(nextCr_, '\r');
    return std::min(nextLf_, nextCr_);
}

// The same in units of two or four bytes: the first LF or CR unit at or after i, or
// where less than a whole unit is left.
size_t FileLineReader::UnitLineEndFrom(size_t i) const {
    for (; i + unit_ <= buffer_.size(); i += unit_) {
        const uint32_t c = UnitAt(i);
        if (c == '\n' || c == '\r') break;
    }
    return i;
}

// Where a piece of the bytes from..end may end so as to cut no character: before a
// UTF-8 lead byte whose sequence the piece does not hold whole, or before a UTF-16 high
// surrogate. A lead byte is never part of an earlier sequence, so the bytes before it
// read alike with or without those after it; in Windows-1252 the cut changes nothing.
size_t FileLineReader::CharacterCut(size_t from, size_t end) const {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data());
    if (unit_ == 1) {
        for (size_t k = end; k > from && k + 3 >= end;) {
            const unsigned char b = p[--k];
            if (b < 0x80) break;
            if (b < 0xC0) continue;  // a continuation byte: look further back
            const size_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : 2;
            return k + length > end ? k : end;
        }
        return end;
    }
    if (unit_ == 2 && end - from >= 2) {
        const uint32_t last = UnitAt(end - 2);
        if (last >= 0xD800 && last <= 0xDBFF) return end - 2;
    }
    return end;
}

// Keeps the bytes not yet taken and reads a block after them; false at the end of the
// file or on a read error.
bool FileLineReader::Fill() {
    nextLf_ = nextCr_ = std::string::npos;
    if (checking_ && utf8_) utf8_ = IsValidUtf8(buffer_.data() + checked_, pos_ - checked_);
    checked_ = 0;
    if (pos_ > 0) {
        buffer_.erase(0, pos_);
        offset_ += pos_;
        pos_ = 0;
    }
    // Small reads first: a caller that wants only the first line reads little more.
    const size_t block = read_ = std::min(block_, read_ ? read_ * 2 : size_t{4096});
    const size_t kept = buffer_.size();
    buffer_.resize(kept + block);
    const size_t n = std::fread(&buffer_[kept], 1, block, file_);
    buffer_.resize(kept + n);
    NoteHeld();
    if (n == 0 && std::ferror(file_)) failed_ = true;
    return n > 0;
}

bool FileLineReader::Utf8SoFar() {
    if (checking_ && utf8_) utf8_ = IsValidUtf8(buffer_.data() + checked_, pos_ - checked_);
    checked_ = pos_;
    return utf8_;
}

bool FileLineReader::NextPiece(std::string_view& piece) {
    if (ended_ || failed_) return false;
    if (lineEnded_) lineStart_ = offset_ + pos_;
    for (;;) {
        const size_t size = buffer_.size();
        const size_t i = unit_ == 1 ? LineEndFrom(pos_) : UnitLineEndFrom(pos_);
        const bool found = i + unit_ <= size;  // i is a line end's unit
        // A CR in the buffer's last whole unit may be the first half of a CR LF in the
        // next block; at the end of the file it ends its line.
        const bool crAtEnd = found && i + 2 * unit_ > size && UnitAt(i) == '\r';
        bool more = false;
        if (!found || crAtEnd) {
            // A piece of a long line is given once the buffer holds a block of it.
            const size_t cut = CharacterCut(pos_, i);
            if (size - pos_ >= block_ && cut > pos_) {
                piece = std::string_view(buffer_.data() + pos_, cut - pos_);
                pos_ = cut;
                lineEnded_ = false;
                return true;
            }
            more = Fill();
            if (failed_) return false;
            if (more) continue;
            if (!found) {
                // What is left, a part of a code unit too, ends the last line.
                piece = std::string_view(buffer_.data() + pos_, buffer_.size() - pos_);
                pos_ = buffer_.size();
                ended_ = lineEnded_ = true;
                return true;
            }
        }
        // Fill may have moved the line to the buffer's start.
        const size_t end = i - (size - buffer_.size());
        piece = std::string_view(buffer_.data() + pos_, end - pos_);
        pos_ = end + unit_;
        if (UnitAt(end) == '\r' && pos_ + unit_ <= buffer_.size() && UnitAt(pos_) == '\n') pos_ += unit_;
        lineEnded_ = true;
        return true;
    }
}

bool FileLineReader::Next(std::string_view& line) {
    if (!NextPiece(line)) return false;
    if (lineEnded_) return true;
    held_.assign(line);
    std::string_view piece;
    do {
        if (!NextPiece(piece)) return false;
        held_.append(piece);
        NoteHeld();
    } while (!lineEnded_);
    line = held_;
    return true;
}

bool FileLineReader::Next(std::string& line) {
    std::string_view piece;
    if (!NextPiece(piece)) return false;
    line.assign(piece);
    while (!lineEnded_) {
        if (!NextPiece(piece)) return false;
        line.append(piece);
    }
    return true;
}
