#include "Common/TextFile.h"

#include <algorithm>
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

FileLineReader::FileLineReader(std::FILE* file, size_t unit, bool bigEndian, size_t blockSize)
    : file_(file), unit_(unit), bigEndian_(bigEndian), block_(blockSize) {
    const off_t at = ::ftello(file);
    offset_ = at > 0 ? static_cast<uint64_t>(at) : 0;
}

uint32_t FileLineReader::UnitAt(size_t i) const {
    const auto* p = reinterpret_cast<const unsigned char*>(buffer_.data() + i);
    uint32_t c = 0;
    for (size_t k = 0; k < unit_; ++k) c |= static_cast<uint32_t>(p[k]) << (8 * (bigEndian_ ? unit_ - 1 - k : k));
    return c;
}

// The first LF or CR at or after i in a buffer of single bytes, or the buffer's end:
// LF is searched for alone, then a CR before it, so that a long read goes at the pace
// of memchr. Where the next LF lies is kept until the buffer changes, so that a text of
// lone CRs is not searched to its block's end for every line.
size_t FileLineReader::LineEndFrom(size_t i) {
    const char* data = buffer_.data();
    const size_t size = buffer_.size();
    if (nextLf_ == std::string::npos || nextLf_ < i) {
        const void* lf = std::memchr(data + i, '\n', size - i);
        nextLf_ = lf ? static_cast<size_t>(static_cast<const char*>(lf) - data) : size;
    }
    const void* cr = std::memchr(data + i, '\r', nextLf_ - i);
    return cr ? static_cast<size_t>(static_cast<const char*>(cr) - data) : nextLf_;
}

// Keeps the bytes not yet taken (at most a part of a code unit) and reads a block
// after them; false at the end of the file or on a read error.
bool FileLineReader::Fill() {
    nextLf_ = std::string::npos;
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
    if (n == 0 && std::ferror(file_)) failed_ = true;
    return n > 0;
}

bool FileLineReader::Next(std::string_view& line) {
    if (ended_ || failed_) return false;
    if (unit_ == 1) {
        const size_t i = LineEndFrom(pos_);
        // A CR at the buffer's end may be the first half of a CR LF in the next block.
        if (i < buffer_.size() && !(buffer_[i] == '\r' && i + 1 == buffer_.size())) {
            lineStart_ = offset_ + pos_;
            line = std::string_view(buffer_.data() + pos_, i - pos_);
            pos_ = i + 1;
            if (buffer_[i] == '\r' && buffer_[pos_] == '\n') ++pos_;
            return true;
        }
    }
    if (!Next(held_)) return false;
    line = held_;
    return true;
}

bool FileLineReader::Next(std::string& line) {
    if (ended_ || failed_) return false;
    line.clear();
    lineStart_ = offset_ + pos_;
    for (;;) {
        size_t i = pos_;
        if (unit_ == 1) i = LineEndFrom(i);
        for (; i + unit_ <= buffer_.size(); i += unit_) {
            const uint32_t c = UnitAt(i);
            if (c != '\n' && c != '\r') continue;
            line.append(buffer_, pos_, i - pos_);
            pos_ = i + unit_;
            if (c == '\r') {
                // A CR LF split between two blocks is still one line end.
                while (pos_ + unit_ > buffer_.size() && Fill()) {
                }
                if (pos_ + unit_ <= buffer_.size() && UnitAt(pos_) == '\n') pos_ += unit_;
            }
            return !failed_;
        }
        line.append(buffer_, pos_, i - pos_);
        pos_ = i;
        if (!Fill()) {
            if (failed_) return false;
            // What is left, a part of a code unit too, ends the last line.
            line.append(buffer_, pos_, std::string::npos);
            pos_ = buffer_.size();
            ended_ = true;
            return true;
        }
    }
}
