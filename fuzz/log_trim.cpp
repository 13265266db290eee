// The start's trim of the log (ComLog::DeleteOlderThan) on any file, read in blocks as
// small as the first byte chooses so that long lines come in pieces, against the rule
// applied to the whole text at once: decoded whole, split into lines, the first line to
// keep found by its stamp, the kept lines written in UTF-8 behind a mark, empty ones
// dropped; a file with nothing to remove is left as it was.
#include "fuzz/FuzzSupport.h"

#include "Common/ComLog.h"
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"

#include <wx/datetime.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::wstring kCutOff = L"2024-06-01,12:00:00";

// The line's first 19 characters when they are a date and time in the stamp's form.
bool StampOf(const wxString& line, std::wstring& stamp) {
    if (line.length() < kCutOff.size()) return false;
    const std::wstring text = line.ToStdWstring().substr(0, kCutOff.size());
    const std::wstring form = L"0000-00-00,00:00:00";
    for (size_t i = 0; i < form.size(); ++i)
        if (form[i] == L'0' ? text[i] < L'0' || text[i] > L'9' : text[i] != form[i]) return false;
    const auto number = [&text](size_t at, size_t digits) {
        int n = 0;
        for (size_t i = at; i < at + digits; ++i) n = n * 10 + static_cast<int>(text[i] - L'0');
        return n;
    };
    const int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (month < 1 || month > 12 || day < 1) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    const int days[] = {31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (day > days[month - 1] || number(11, 2) > 23 || number(14, 2) > 59 || number(17, 2) > 59) return false;
    stamp = text;
    return true;
}

// The file the rule leaves of bytes.
std::string Trimmed(const std::string& bytes) {
    const std::vector<wxString> lines = SplitFileLines(DecodeText(bytes.data(), bytes.size()), true);
    std::wstring stamp = L"2000-01-01,00:00:00";
    size_t keep = 0;
    for (; keep < lines.size(); ++keep) {
        StampOf(lines[keep], stamp);
        if (keep + 1 == lines.size() || stamp >= kCutOff) break;
    }
    if (keep == 0) return bytes;
    std::string out = "\xEF\xBB\xBF";
    for (size_t i = keep; i < lines.size(); ++i)
        if (!lines[i].empty()) out += lines[i].utf8_string() + "\n";
    return out;
}

std::string Content(const wxString& path) {
    std::string bytes;
    ReadFileBytes(path, bytes);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzInit();
    if (size == 0) return 0;
    const std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    const wxString path = FuzzFile("Marrowbill.log", data + 1, size - 1);
    ComLog log;
    log.logFileName.Assign(path);
    FileLineReader::SetDefaultBlockForTests(1 + data[0] % 64);
    const bool trimmed = log.DeleteOlderThan(wxDateTime(1, wxDateTime::Jun, 2024, 12, 0, 0));
    FileLineReader::SetDefaultBlockForTests(0);
    if (!trimmed || !FuzzTakeErrors().empty()) std::abort();
    if (Content(path) != Trimmed(bytes)) std::abort();
    FuzzDropLog();
    return 0;
}
