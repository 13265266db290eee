#include "Common/ComLog.h"

#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"

#include <wx/app.h>
#include <wx/log.h>
#include <wx/stdpaths.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <endian.h>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// One lock for the whole process, made before any caller can log.
std::recursive_mutex& LogLock() {
    static std::recursive_mutex lock;
    return lock;
}
[[maybe_unused]] const auto& lockAtStart = LogLock();

enum class ReadResult { Ok, OpenFailed, ReadFailed };

// An open failure and a read failure are reported with different messages.
ReadResult ReadWholeFile(const wxString& path, std::string& bytes) {
    bool opened = false;
    if (ReadFileBytes(path, bytes, &opened)) return ReadResult::Ok;
    return opened ? ReadResult::ReadFailed : ReadResult::OpenFailed;
}

}  // namespace

wxString ProductName() {
    // wxTheApp is a cast to the GUI class: undefined in a console program.
    const wxAppConsole* app = wxAppConsole::GetInstance();
    return app ? app->GetAppName() : wxString("Marrowbill");
}

wxString UserDataFolder() { return wxStandardPaths::Get().GetUserDataDir(); }

bool EnsurePrivateFolder(const wxString& folder) {
    if (wxFileName::DirExists(folder)) return true;
    return ::mkdir(folder.utf8_str(), 0700) == 0;
}

ComLog::ComLog() {
    logFileName.AssignDir(UserDataFolder());
    logFileName.SetName(ProductName());
    logFileName.SetExt("log");
    logPath = logFileName.GetFullPath();
}

void ComLog::SetPath() { logPath = logFileName.GetFullPath(); }

bool ComLog::EnsureFolder() const { return EnsurePrivateFolder(logFileName.GetPath()); }

bool ComLog::LogMessage(wxString text) { return AppendLines(&text, 1); }

bool ComLog::LogMessages(const std::vector<wxString>& texts) { return AppendLines(texts.data(), texts.size()); }

bool ComLog::AppendLines(const wxString* texts, size_t count) {
    for (size_t i = 0; i < count; ++i) wxLogDebug("%s", texts[i]);
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    SetPath();
    std::string lines;
    // The clock is read for every line; its text is made again only when the second changes.
    time_t shown = static_cast<time_t>(-1);
    std::string stamp;
    for (size_t i = 0; i < count; ++i) {
        if (texts[i].empty()) continue;
        const time_t now = std::time(nullptr);
        if (now != shown) {
            shown = now;
            stamp = wxDateTime(now).Format("%Y-%m-%d,%H:%M:%S,").utf8_string();
        }
        lines.append(stamp).append(CsvQuote(texts[i], true).utf8_string()).append(1, '\n');
    }
    if (lines.empty()) return true;
    EnsureFolder();

    bool result = false;
    FILE* f = std::fopen(logPath.utf8_str(), "ab");
    if (f) {
        result = std::fwrite(lines.data(), 1, lines.size(), f) == lines.size();
        result = (std::fclose(f) == 0) && result;
        if (!result) wxLogError("Error Writing to File:\n%s", logPath);
    } else {
        wxLogError("Error - Failed to open file:\n%s", logPath);
    }
    if (!result) wxLogError("Error saving to log file:\n%s", logPath);
    return result;
}

bool ComLog::LogError(const wxString& text) {
    wxLogError("%s", text);
    return LogMessage(text);
}

bool ComLog::RestartLog() {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    SetPath();
    if (wxFileName::FileExists(logPath) && std::remove(logPath.utf8_str()) != 0) {
        wxLogError("Error deleting old log file:\n%s", logPath);
        return false;
    }
    return true;
}

namespace {

// The width and order of a text's code units, for a line reader that must not find a
// line end inside a character.
size_t UnitOf(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE: return 2;
        case TextEncoding::Utf32LE:
        case TextEncoding::Utf32BE: return 4;
        default: return 1;
    }
}
bool BigEndian(TextEncoding encoding) {
    return encoding == TextEncoding::Utf16BE || encoding == TextEncoding::Utf32BE;
}

// The stamp's form, "YYYY-MM-DD,hh:mm:ss", sorts as text in the order of the times it
// names, so a line's stamp is compared with the cut-off as text: no line costs a parse
// into a time or a conversion from local time.
constexpr size_t kStampLength = 19;

// a < b for two texts of a stamp's length, compared as unsigned bytes (as std::string
// compares them), eight at a time: the test that most old lines of a log get.
bool StampBefore(const char* a, const char* b) {
    static_assert(kStampLength > 16 && kStampLength <= 24, "two words and a part");
    for (size_t at = 0; at < 16; at += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + at, 8);
        std::memcpy(&y, b + at, 8);
        if (x != y) return be64toh(x) < be64toh(y);
    }
    return std::memcmp(a + 16, b + 16, kStampLength - 16) < 0;
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// The first 19 characters of a line (in the file's code units) when they are a valid
// date and time in the stamp's form; a line of fewer characters has no stamp.
bool LineStamp(std::string_view raw, size_t unit, bool bigEndian, std::string& stamp) {
    if (raw.size() < kStampLength * unit) return false;
    char text[kStampLength];
    for (size_t i = 0; i < kStampLength; ++i) {
        const auto* p = reinterpret_cast<const unsigned char*>(raw.data() + i * unit);
        uint32_t c = 0;
        for (size_t k = 0; k < unit; ++k) c |= static_cast<uint32_t>(p[k]) << (8 * (bigEndian ? unit - 1 - k : k));
        if (c > 0x7F) return false;
        text[i] = static_cast<char>(c);
    }
    static const char form[] = "0000-00-00,00:00:00";
    for (size_t i = 0; i < kStampLength; ++i)
        if (form[i] == '0' ? text[i] < '0' || text[i] > '9' : text[i] != form[i]) return false;
    const auto number = [&text](size_t at, size_t digits) {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i) n = n * 10 + (text[i] - '0');
        return n;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    static const int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > monthDays[month - 1] + (month == 2 && LeapYear(year) ? 1 : 0))
        return false;
    if (number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) return false;
    stamp.assign(text, kStampLength);
    return true;
}

// The cut-off in the stamp's form, in local time as the stamps are. A stamp names a
// whole second, so it is at or after the cut-off exactly when it is at or after the
// cut-off's next whole second. A cut-off beyond the years of four digits is before
// every stamp ("") or after every one ("~" sorts after the digits).
std::string CutOffText(const wxDateTime& cutOff) {
    if (!cutOff.IsValid()) return std::string();
    wxDateTime at = cutOff;
    const int milliseconds = at.GetMillisecond();
    if (milliseconds != 0) at += wxTimeSpan::Milliseconds(1000 - milliseconds);
    const wxDateTime::Tm tm = at.GetTm();
    if (tm.year < 0) return std::string();
    if (tm.year > 9999) return "~";
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d,%02d:%02d:%02d", tm.year, static_cast<int>(tm.mon) + 1, tm.mday,
                  tm.hour, tm.min, tm.sec);
    return text;
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool ComLog::DeleteOlderThan(const wxDateTime& cutOff) {
    std::lock_guard<std::recursive_mutex> guard(LogLock());
    SetPath();
    if (!wxFileName::FileExists(logPath)) return true;

    const auto fail = [this](const char* message, const wxString& path) {
        wxLogError(message, path);
        wxLogError("Error pruning log file:\n%s", logPath);
        return false;
    };
    const std::unique_ptr<std::FILE, FileCloser> file(std::fopen(logPath.utf8_str(), "rb"));
    std::FILE* f = file.get();
    if (!f) return fail("Error - Failed to open file:\n%s", logPath);

    char head[4];
    const size_t headLength = std::fread(head, 1, sizeof head, f);
    if (std::ferror(f)) return fail("Error Reading from File:\n%s", logPath);
    TextEncoding encoding = TextEncoding::Utf8;
    size_t mark = 0;
    const bool marked = MarkedTextEncoding(head, headLength, encoding, mark);
    if (::fseeko(f, static_cast<off_t>(mark), SEEK_SET) != 0) return fail("Error Reading from File:\n%s", logPath);

    // Lines are read up to the first one to keep: a log whose first line is recent costs
    // that line alone. Stamps are digits, read alike in UTF-8 and Windows-1252. Without
    // a mark, the lines passed over are checked as UTF-8 on the way, a buffer at a time.
    // A line comes in pieces when it is long, so that no line is ever held whole: a
    // stamp needs only a line's first characters.
    const size_t unit = UnitOf(encoding);
    const bool bigEndian = BigEndian(encoding);
    FileLineReader lines(f, unit, bigEndian);
    const std::string cut = CutOffText(cutOff);
    std::string stamp = "2000-01-01,00:00:00";
    bool old = stamp < cut;  // the current stamp is before the cut-off
    size_t count = 0;
    if (!marked) lines.CheckUtf8();
    std::string_view raw;
    char first[kStampLength * 4];  // the first characters of a line that came in pieces
    size_t firstLength = 0;
    for (;;) {
        if (!lines.NextPiece(raw)) return fail("Error Reading from File:\n%s", logPath);
        std::string_view head = raw;
        if (firstLength > 0 || !lines.LineEnded()) {
            const size_t take = std::min(sizeof first - firstLength, raw.size());
            std::copy(raw.data(), raw.data() + take, first + firstLength);
            firstLength += take;
            if (!lines.LineEnded()) continue;
            head = std::string_view(first, firstLength);
            firstLength = 0;
        }
        ++count;
        // Until the first line to keep, a line whose first bytes sort before the cut-off
        // leaves the stamp before it whether or not they form a stamp: only a line at or
        // after it is parsed. That holds for text of one-byte units alone.
        const bool passed = old && unit == 1 &&
                            (head.size() < kStampLength ||
                             (cut.size() == kStampLength ? StampBefore(head.data(), cut.data())
                                                         : head.substr(0, kStampLength) < cut));
        if (!passed && LineStamp(head, unit, bigEndian, stamp)) old = stamp < cut;
        if (lines.AtEnd() || !old) break;
    }
    if (count <= 1) return true;  // the first line read stays: nothing to remove
    const uint64_t keepFrom = lines.LineStart();
    const bool headUtf8 = marked || lines.Utf8SoFar();
    // Without a mark the whole file decides between UTF-8 and Windows-1252: a head that
    // is not UTF-8 decides it at once; else the kept lines are copied as UTF-8 while they
    // prove to be, and the copy starts again in Windows-1252 once one is not.
    if (!marked && !headUtf8) encoding = TextEncoding::Cp1252;
    bool proving = !marked && headUtf8;

    // The kept lines are copied as they are read, piece by piece, re-encoded in UTF-8
    // where they are not in it already; empty lines are dropped. They are written a block
    // at a time.
    bool readFailed = false;
    std::wstring line;
    std::string block;
    const auto copy = [&](std::FILE* out) {
        for (;;) {
            if (::fseeko(f, static_cast<off_t>(keepFrom), SEEK_SET) != 0) {
                readFailed = true;
                return false;
            }
            if (std::fwrite("\xEF\xBB\xBF", 1, 3, out) != 3) return false;
            FileLineReader rest(f, UnitOf(encoding), BigEndian(encoding));
            if (proving) rest.CheckUtf8();
            const auto flush = [&] {
                const bool written = std::fwrite(block.data(), 1, block.size(), out) == block.size();
                block.clear();
                return written;
            };
            bool restart = false;
            bool empty = true;  // nothing of the line read so far
            while (!restart && rest.NextPiece(raw)) {
                if (!raw.empty()) {
                    empty = false;
                    const bool valid =
                        encoding != TextEncoding::Utf8Replacing || IsValidUtf8(raw.data(), raw.size());
                    if (encoding == TextEncoding::Utf8 || (encoding == TextEncoding::Utf8Replacing && valid)) {
                        block.append(raw);
                    } else {
                        DecodeTextAs(encoding, raw.data(), raw.size(), line);
                        block += wxString(line).utf8_string();
                    }
                }
                if (rest.LineEnded() && !empty) {
                    block += '\n';
                    empty = true;
                }
                if (block.size() >= (1u << 16)) {
                    // The lines copied so far are checked before they are written.
                    if (proving && !rest.Utf8SoFar()) {
                        restart = true;
                        break;
                    }
                    if (!flush()) return false;
                }
            }
            readFailed = rest.Failed();
            if (readFailed) return false;
            if (!restart && (!proving || rest.Utf8SoFar())) return flush();
            // Not UTF-8 after all: what was written goes, and the copy starts again.
            block.clear();
            proving = false;
            encoding = TextEncoding::Cp1252;
            if (std::fflush(out) != 0 || ::ftruncate(::fileno(out), 0) != 0) return false;
            std::rewind(out);
        }
    };
    const SafeSave::Result saved = SafeSave::SaveWith(logPath, copy);
    if (saved) return true;
    const wxString temp = logFileName.GetPathWithSep() + "temp.log";
    if (readFailed) return fail("Error Reading from File:\n%s", logPath);
    if (saved.failedAt == SafeSave::Step::Open) return fail("Error - Failed to open file:\n%s", temp);
    if (saved.failedAt == SafeSave::Step::Rename || saved.failedAt == SafeSave::Step::Link)
        return fail("Error overwriting old log file:\n%s", logPath);
    return fail("Error Writing to File:\n%s", temp);
}

bool ComLog::LogFromTextFile(const wxString& path) {
    SetPath();
    if (path.empty()) return true;
    if (!LogMessage("Log From File : " + path)) return false;
    if (!wxFileName::FileExists(path)) {
        LogMessage("Error - File not found: " + path);
        return false;
    }
    std::string bytes;
    const ReadResult read = ReadWholeFile(path, bytes);
    if (read == ReadResult::OpenFailed) {
        LogMessage("Error - Failed to open file: " + path);
        return false;
    }
    const bool decoded = read == ReadResult::Ok;
    const wxString text = decoded ? DecodeText(bytes.data(), bytes.size()) : wxString();

    std::lock_guard<std::recursive_mutex> guard(LogLock());
    EnsureFolder();
    wxString out;
    if (decoded)
        for (const wxString& line : SplitFileLines(text, true)) out += "*" + line + "\n";
    FILE* f = std::fopen(logPath.utf8_str(), "ab");
    if (!f) {
        wxLogError("Error - Failed to open file:\n%s", logPath);
        return false;
    }
    const wxScopedCharBuffer utf8 = out.utf8_str();
    bool written = std::fwrite(utf8.data(), 1, utf8.length(), f) == utf8.length();
    written = (std::fclose(f) == 0) && written;
    if (!decoded) wxLogError("Error Reading from File:\n%s", path);
    if (!written) wxLogError("Error Writing to File:\n%s", logPath);
    if (!decoded || !written) return false;
    return true;
}
