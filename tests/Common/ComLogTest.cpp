#include "Common/ComLog.h"
#include "Common/SafeSave.h"
#include "Common/TextFile.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/stdpaths.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

namespace {

const std::string kBom = "\xEF\xBB\xBF";
const std::regex kStamp("\\d{4}-\\d\\d-\\d\\d,\\d\\d:\\d\\d:\\d\\d,");

// A log in a folder of its own ("logs", created by the first message).
class LogFile : public ::testing::Test {
protected:
    void SetUp() override {
        ::chmod(dir.Path().utf8_str(), 0755);
        folder = dir.File("logs");
        log.logFileName.AssignDir(folder);
        log.logFileName.SetName("Marrowbill");
        log.logFileName.SetExt("log");
        path = log.logFileName.GetFullPath();
    }
    // The lines written, each with its stamp replaced by "S,".
    std::string Unstamped() const { return std::regex_replace(ReadBytes(path), kStamp, "S,"); }
    wxArrayString FolderContent() const {
        wxArrayString names;
        if (wxDir::Exists(folder)) wxDir::GetAllFiles(folder, &names);
        return names;
    }

    TempDir dir;
    wxString folder, path;
    ComLog log;
};

}  // namespace

TEST(ComLogPlace, NamedAfterTheApplicationInAPrivateUserFolder) {
    ComLog log;
    const wxString folder = wxStandardPaths::Get().GetUserDataDir();
    EXPECT_EQ(log.logPath, folder + "/Marrowbill.log");
    ASSERT_TRUE(log.LogMessage("started"));
    struct stat st {};
    ASSERT_EQ(::stat(folder.utf8_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(log.RestartLog());
    EXPECT_FALSE(Exists(log.logPath));
    EXPECT_TRUE(log.RestartLog());  // nothing left to delete
}

TEST_F(LogFile, OneQuotedLinePerMessage) {
    LogCapture capture;
    EXPECT_TRUE(log.LogMessage(""));  // writes nothing, makes no folder
    EXPECT_FALSE(wxDir::Exists(folder));

    EXPECT_TRUE(log.LogMessage("a\r\nb\nsay \"hi\""));
    EXPECT_TRUE(log.LogMessage(wxString::FromUTF8("caf\xC3\xA9")));
    const std::string bytes = ReadBytes(path);
    EXPECT_TRUE(std::regex_match(bytes.substr(0, 20), kStamp)) << bytes;
    EXPECT_EQ(Unstamped(), "S,\"a\\nb\\nsay \"\"hi\"\"\"\nS,\"caf\xC3\xA9\"\n");  // UTF-8, no mark
    EXPECT_TRUE(capture.All().empty());
}

// The worker and the window log into the same file at once.
TEST_F(LogFile, TwoThreadsLeaveWholeLines) {
    const int perThread = 400;
    const std::string filler(300, 'x');
    auto writer = [&](const char* who) {
        ComLog own = log;
        for (int i = 0; i < perThread; ++i) own.LogMessage(wxString::Format("%s %d %s", who, i, filler));
    };
    std::thread worker(writer, "worker");
    std::thread window(writer, "window");
    worker.join();
    window.join();

    const std::regex whole("S,\"(worker|window) (\\d+) x{300}\"");
    std::map<std::string, int> next{{"worker", 0}, {"window", 0}};
    std::istringstream lines(Unstamped());
    std::string line;
    while (std::getline(lines, line)) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, whole)) << line.substr(0, 80);
        EXPECT_EQ(std::stoi(m[2]), next[m[1]]++);  // each thread's lines in its order
    }
    EXPECT_EQ(next["worker"], perThread);
    EXPECT_EQ(next["window"], perThread);
}

TEST_F(LogFile, LogErrorShowsTheTextAndKeepsIt) {
    LogCapture capture;
    EXPECT_TRUE(log.LogError("Company file missing."));
    EXPECT_EQ(capture.Errors(), std::vector<wxString>{"Company file missing."});
    EXPECT_EQ(Unstamped(), "S,\"Company file missing.\"\n");
}

// A batch writes what one LogMessage per text would, in order; its failures are those
// of one LogMessage, reported once for the batch.
TEST_F(LogFile, ManyLinesThroughOneOpening) {
    LogCapture capture;
    EXPECT_TRUE(log.LogMessages({}));
    EXPECT_TRUE(log.LogMessages({"", ""}));
    EXPECT_FALSE(wxDir::Exists(folder));

    ASSERT_TRUE(log.LogMessage("before"));
    std::vector<wxString> texts;
    for (int i = 0; i < 3000; ++i) texts.push_back(wxString::Format("Skip Invoice: %d", i));
    texts[1] = "";
    texts[2] = "a\r\nb \"q\"";
    EXPECT_TRUE(log.LogMessages(texts));
    ASSERT_TRUE(log.LogMessage("after"));

    std::string expected = "S,\"before\"\nS,\"Skip Invoice: 0\"\nS,\"a\\nb \"\"q\"\"\"\n";
    for (int i = 3; i < 3000; ++i) expected += "S,\"Skip Invoice: " + std::to_string(i) + "\"\n";
    expected += "S,\"after\"\n";
    EXPECT_EQ(Unstamped(), expected);
    // Every line keeps a stamp of its own, in the clock's order.
    std::istringstream lines(ReadBytes(path));
    std::string line, last;
    while (std::getline(lines, line)) {
        ASSERT_TRUE(std::regex_search(line.substr(0, 20), kStamp)) << line;
        EXPECT_LE(last, line.substr(0, 19));
        last = line.substr(0, 19);
    }
    EXPECT_TRUE(capture.All().empty());

    struct Case {
        wxString file;
        const char* first;
    } const cases[] = {
        {"/dev/full", "Error Writing to File:\n"},                    // every write fails
        {dir.File("no/logs/Marrowbill.log"), "Error - Failed to open file:\n"},
    };
    for (const Case& c : cases) {
        ComLog failing;
        failing.logFileName.Assign(c.file);
        LogCapture failures;
        EXPECT_FALSE(failing.LogMessages(texts)) << c.file;
        EXPECT_EQ(failures.Errors(), (std::vector<wxString>{c.first + c.file, "Error saving to log file:\n" + c.file}));
    }
}

TEST_F(LogFile, MissingParentFolderFailsWithTwoMessages) {
    log.logFileName.AssignDir(dir.File("no/logs"));
    log.logFileName.SetFullName("Marrowbill.log");
    const wxString p = log.logFileName.GetFullPath();
    LogCapture capture;
    EXPECT_FALSE(log.LogMessage("x"));
    EXPECT_EQ(capture.Errors(), (std::vector<wxString>{"Error - Failed to open file:\n" + p,
                                                       "Error saving to log file:\n" + p}));
    EXPECT_FALSE(wxDir::Exists(dir.File("no")));
}

namespace {

// Text in UTF-16 behind its byte-order mark (characters of the basic plane only).
std::string Utf16(const std::wstring& text, bool bigEndian) {
    std::string bytes = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
    for (const wchar_t c : text) {
        const char high = static_cast<char>(c >> 8), low = static_cast<char>(c & 0xFF);
        bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
}

}  // namespace

TEST_F(LogFile, PruneKeepsFromTheFirstLineAtOrAfterTheCutOff) {
    const wxDateTime cutOff(1, wxDateTime::Jun, 2024, 12, 0, 0);
    const struct {
        const char* name;
        std::string before, after;  // after empty: the file is not touched
    } cases[] = {
        {"first line new, older after it", "2024-06-01,12:00:00,\"new\"\n2024-05-01,00:00:00,\"old\"\n", ""},
        {"single old line, no line end", "2024-05-01,00:00:00,\"old\"", ""},
        {"empty lines kept when nothing goes", "2024-06-02,00:00:00,\"a\"\n\n\nb\n", ""},
        {"all old", "2024-05-01,00:00:00,\"a\"\n2024-05-31,23:59:59,\"b\"\n", kBom},
        {"unstamped lines follow the stamp before them",
         "before any stamp\n2024-05-01,00:00:00,\"old\"\n*copied\n2024-13-45,99:00:00,\"bad stamp\"\n"
         "2024-06-01,12:00:01,\"new\"\ncontinued\n\n*copied\n2024-01-01,00:00:00,\"older, stays\"\n",
         kBom + "2024-06-01,12:00:01,\"new\"\ncontinued\n*copied\n2024-01-01,00:00:00,\"older, stays\"\n"},
        {"CR LF and lone CR end lines", "2024-05-01,00:00:00,\"a\"\r\n2024-06-02,00:00:00,\"b\"\rc\r\n",
         kBom + "2024-06-02,00:00:00,\"b\"\nc\n"},
        {"an earlier prune's mark", kBom + "2024-05-01,00:00:00,\"a\"\n2024-06-02,00:00:00,\"b\"\n",
         kBom + "2024-06-02,00:00:00,\"b\"\n"},
        {"only the mark an all-old prune leaves", kBom, ""},
        {"a byte Windows-1252 leaves undefined", "2024-05-01,00:00:00,\"\x81\"\n2024-06-02,00:00:00,\"\x81\"\n",
         kBom + "2024-06-02,00:00:00,\"\xC2\x81\"\n"},
        {"a stamp at the cut-off stays, one a second before goes",
         "2024-06-01,11:59:59,\"old\"\n2024-06-01,12:00:00,\"at the cut-off\"\n",
         kBom + "2024-06-01,12:00:00,\"at the cut-off\"\n"},
        {"no such day, hour or second is a stamp",
         "2024-05-01,00:00:00,\"old\"\n2026-02-30,00:00:00,\"a\"\n2100-02-29,00:00:00,\"b\"\n"
         "2024-06-01,24:00:00,\"c\"\n2024-06-01,23:59:60,\"d\"\n2024-06-01,23:60:00,\"e\"\n"
         "2024-06-02,00:00:00,\"new\"\n",
         kBom + "2024-06-02,00:00:00,\"new\"\n"},
        {"a leap day is a stamp", "2024-05-01,00:00:00,\"old\"\n2028-02-29,00:00:00,\"leap day\"\n",
         kBom + "2028-02-29,00:00:00,\"leap day\"\n"},
        {"UTF-16 little-endian", Utf16(L"2024-05-01,00:00:00,\"old\"\r\n2024-06-02,00:00:00,\"caf\u00E9\"\r\n", false),
         kBom + "2024-06-02,00:00:00,\"caf\xC3\xA9\"\n"},
        {"UTF-16 big-endian", Utf16(L"2024-05-01,00:00:00,\"old\"\n2024-06-02,00:00:00,\"\u20AC\"\n", true),
         kBom + "2024-06-02,00:00:00,\"\xE2\x82\xAC\"\n"},
        {"Windows-1252 after kept lines that read as UTF-8",
         "2024-05-01,00:00:00,\"a\"\n2024-06-02,00:00:00,\"caf\xC3\xA9\"\n2024-06-03,00:00:00,\"\xE9\"\n",
         kBom + "2024-06-02,00:00:00,\"caf\xC3\x83\xC2\xA9\"\n2024-06-03,00:00:00,\"\xC3\xA9\"\n"},
        {"Windows-1252 only in the lines removed", "2024-05-01,00:00:00,\"caf\xE9\"\n2024-06-02,00:00:00,\"caf\xC3\xA9\"\n",
         kBom + "2024-06-02,00:00:00,\"caf\xC3\x83\xC2\xA9\"\n"},
        {"Windows-1252 text", "2024-05-01,00:00:00,\"a\"\n2024-06-02,00:00:00,\"caf\xE9 \x80\"\n",
         kBom + "2024-06-02,00:00:00,\"caf\xC3\xA9 \xE2\x82\xAC\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ::mkdir(folder.utf8_str(), 0700);
        WriteBytes(path, c.before);
        LogCapture capture;
        EXPECT_TRUE(log.DeleteOlderThan(cutOff));
        EXPECT_EQ(ReadBytes(path), c.after.empty() ? c.before : c.after);
        EXPECT_EQ(FolderContent().size(), 1u) << "scratch file left behind";
        EXPECT_TRUE(capture.All().empty());
    }
    // Lines appended after a prune carry no mark of their own.
    ASSERT_TRUE(log.LogMessage("later"));
    EXPECT_EQ(Unstamped(), kBom + "S,\"caf\xC3\xA9 \xE2\x82\xAC\"\nS,\"later\"\n");
}

// A stamp names a whole second: it is at or after a cut-off within a second exactly
// when it is at or after the cut-off's next whole second.
TEST_F(LogFile, PruneTakesACutOffWithinASecondToTheNextWholeSecond) {
    const std::string before = "2024-06-01,11:59:59,\"a\"\n2024-06-01,12:00:00,\"b\"\n2024-06-01,12:00:01,\"c\"\n";
    const struct {
        int millisecond;
        std::string after;
    } cases[] = {
        {0, kBom + "2024-06-01,12:00:00,\"b\"\n2024-06-01,12:00:01,\"c\"\n"},
        {1, kBom + "2024-06-01,12:00:01,\"c\"\n"},
        {999, kBom + "2024-06-01,12:00:01,\"c\"\n"},
    };
    ::mkdir(folder.utf8_str(), 0700);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.millisecond);
        WriteBytes(path, before);
        EXPECT_TRUE(log.DeleteOlderThan(wxDateTime(1, wxDateTime::Jun, 2024, 12, 0, 0, c.millisecond)));
        EXPECT_EQ(ReadBytes(path), c.after);
    }
}

// Lines before the first stamp count as stamped 1 January 2000, so with a cut-off before
// that the first line stays unless a stamp of its own is older; a line whose first bytes
// sort before the cut-off is old whether or not they form a stamp.
TEST_F(LogFile, PruneWithACutOffBeforeTheFirstStampsDefault) {
    const wxDateTime cutOff(1, wxDateTime::Jun, 1999, 0, 0, 0);
    const struct {
        const char* name;
        std::string before, after;  // after empty: the file is not touched
    } cases[] = {
        {"an unstamped first line stays", "before any stamp\n1998-05-01,00:00:00,\"old\"\n2024-06-01,00:00:00,\"new\"\n",
         ""},
        {"an older stamp goes, and what sorts before the cut-off after it",
         "1998-05-01,00:00:00,\"old\"\n1999-01-01,00:00:0x,\"no stamp\"\n1999-05-32,00:00:00,\"no day\"\n"
         "2024-06-01,00:00:00,\"new\"\n",
         kBom + "2024-06-01,00:00:00,\"new\"\n"},
    };
    ::mkdir(folder.utf8_str(), 0700);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(path, c.before);
        EXPECT_TRUE(log.DeleteOlderThan(cutOff));
        EXPECT_EQ(ReadBytes(path), c.after.empty() ? c.before : c.after);
    }
}

// A log far larger than the blocks it is read in: old lines at its head, then a long
// recent tail with every kind of line end, empty lines, a line longer than a block and
// (without a mark) a line in Windows-1252, which makes the whole file that.
TEST_F(LogFile, PruneOfALargeLogKeepsItsWholeRecentTail) {
    const wxDateTime cutOff(1, wxDateTime::Jun, 2024, 12, 0, 0);
    const auto makeLog = [](const std::string& mark, bool cp1252, std::string& kept) {
        std::string log = mark;
        for (int day = 1; day <= 9; ++day) log += "2024-05-0" + std::to_string(day) + ",08:00:00,\"old\"\r\n*copied\n";
        kept = "\xEF\xBB\xBF";
        const char* const ends[] = {"\n", "\r\n", "\r"};
        for (int i = 0; i < 40000; ++i) {
            std::string text = "2024-06-02,09:00:00,\"recent " + std::to_string(i) + "\"";
            std::string same = text;
            if (i == 20000) {
                text += std::string(100000, 'x');
                same = text;
            } else if (i == 30000) {
                text += cp1252 ? "caf\xE9" : "caf\xC3\xA9";
                same += "caf\xC3\xA9";
            }
            log += text + ends[i % 3];
            kept += same + "\n";
            if (i % 1000 == 0) log += "\r\n";  // empty lines go
        }
        return log;
    };
    ::mkdir(folder.utf8_str(), 0700);
    for (const auto& [mark, cp1252] : {std::pair<std::string, bool>{"", true}, {"", false}, {kBom, false}}) {
        SCOPED_TRACE(mark.empty() ? (cp1252 ? "Windows-1252" : "UTF-8") : "marked");
        std::string kept;
        WriteBytes(path, makeLog(mark, cp1252, kept));
        LogCapture capture;
        EXPECT_TRUE(log.DeleteOlderThan(cutOff));
        EXPECT_TRUE(ReadBytes(path) == kept) << "the pruned log differs";
        EXPECT_EQ(FolderContent().size(), 1u) << "scratch file left behind";
        EXPECT_TRUE(capture.All().empty());
        // All of it recent now: the file is not touched.
        EXPECT_TRUE(log.DeleteOlderThan(cutOff));
        EXPECT_TRUE(ReadBytes(path) == kept);
    }
}

// A line of tens of MiB (a run of NUL bytes, as a crash can leave) is read in pieces of
// about a block: the trim removes it or keeps it exactly, and the reader never holds more
// than a few blocks. Pieces cut a long line anywhere: its characters, and the check that
// decides the file's encoding, must come out as they would whole.
TEST_F(LogFile, PruneReadsAVeryLongLineInPieces) {
    const wxDateTime cutOff(1, wxDateTime::Jun, 2024, 12, 0, 0);
    const size_t block = 4096, length = 16u << 20;
    const std::string old = "2024-05-01,00:00:00,\"old\"\n", recent = "2024-06-02,00:00:00,\"new\"\n";
    const std::string nuls(length, '\0');
    // Three bytes a character, so that pieces of a block end inside them; and the same
    // bytes read as Windows-1252 ("\xE2\x82\xAC" is three characters there).
    std::string euros, euros1252;
    for (size_t i = 0; i < length / 3; ++i) {
        euros += "\xE2\x82\xAC";
        euros1252 += "\xC3\xA2\xE2\x80\x9A\xC2\xAC";
    }
    // Each case's log before and after, made when it runs: they are large.
    const std::pair<const char*, std::function<std::pair<std::string, std::string>()>> cases[] = {
        {"removed", [&] { return std::pair{old + nuls + "\n" + old + recent, kBom + recent}; }},
        {"kept as it is",
         [&] {
             return std::pair{old + recent + nuls + "\r\n" + euros + "\n" + recent,
                              kBom + recent + nuls + "\n" + euros + "\n" + recent};
         }},
        {"read again in Windows-1252 after a long UTF-8 line",
         [&] { return std::pair{old + recent + euros + "\n\xE9\n", kBom + recent + euros1252 + "\n\xC3\xA9\n"}; }},
        {"its bad bytes replaced in a marked log",
         [&] {
             return std::pair{kBom + old + recent + euros + "\xE2\x82\n", kBom + recent + euros + "\xEF\xBF\xBD\n"};
         }},
    };
    ::mkdir(folder.utf8_str(), 0700);
    struct Restore {
        ~Restore() { FileLineReader::SetDefaultBlockForTests(0); }
    } restore;
    for (const auto& [name, make] : cases) {
        SCOPED_TRACE(name);
        const auto [before, after] = make();
        WriteBytes(path, before);
        FileLineReader::SetDefaultBlockForTests(block);
        LogCapture capture;
        EXPECT_TRUE(log.DeleteOlderThan(cutOff));
        EXPECT_LE(FileLineReader::MostHeldForTests(), 8 * block) << "bytes held by a line reader";
        EXPECT_TRUE(ReadBytes(path) == after) << "the pruned log differs";
        EXPECT_TRUE(capture.All().empty());
    }
}

TEST_F(LogFile, PruneOfAMissingLogSucceedsAndWritesNothing) {
    ::mkdir(folder.utf8_str(), 0700);
    EXPECT_TRUE(log.DeleteOlderThan(wxDateTime::Now()));
    EXPECT_TRUE(FolderContent().empty());
}

TEST_F(LogFile, FailedPruneLeavesTheLogAsItWas) {
    const std::string before = "2024-05-01,00:00:00,\"a\"\n2024-06-02,00:00:00,\"b\"\n";
    const wxString temp = folder + "/temp.log";
    const struct {
        SafeSave::Step step;
        wxString first;
    } cases[] = {
        {SafeSave::Step::Open, "Error - Failed to open file:\n" + temp},
        {SafeSave::Step::Write, "Error Writing to File:\n" + temp},
        {SafeSave::Step::Fsync, "Error Writing to File:\n" + temp},
        {SafeSave::Step::Rename, "Error overwriting old log file:\n" + path},
    };
    ::mkdir(folder.utf8_str(), 0700);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        WriteBytes(path, before);
        LogCapture capture;
        SafeSave::FailNextSaveAt(c.step);
        EXPECT_FALSE(log.DeleteOlderThan(wxDateTime(1, wxDateTime::Jun, 2024)));
        EXPECT_EQ(capture.Errors(), (std::vector<wxString>{c.first, "Error pruning log file:\n" + path}));
        EXPECT_EQ(ReadBytes(path), before);
        EXPECT_EQ(FolderContent().size(), 1u);
    }
}

// Root opens and deletes anything, so these run as nobody on a log that root owns.
TEST_F(LogFile, FilesThatCannotBeOpenedOrDeleted) {
    ::mkdir(folder.utf8_str(), 0755);
    WriteBytes(path, "2024-05-01,00:00:00,\"a\"\n2024-06-02,00:00:00,\"b\"\n");
    ::chmod(path.utf8_str(), 0600);
    const int rc = RunInChild([&] {
        if (!DropToNobody()) return 10;
        LogCapture capture;
        if (log.LogMessage("x")) return 11;
        if (log.DeleteOlderThan(wxDateTime(1, wxDateTime::Jun, 2024))) return 12;
        if (log.RestartLog()) return 13;
        const std::vector<wxString> expected = {
            "Error - Failed to open file:\n" + path, "Error saving to log file:\n" + path,
            "Error - Failed to open file:\n" + path, "Error pruning log file:\n" + path,
            "Error deleting old log file:\n" + path,
        };
        return capture.Errors() == expected ? 0 : 14;
    });
    EXPECT_EQ(rc, 0);
}

TEST_F(LogFile, CopiesATextFileLineByLine) {
    LogCapture capture;
    EXPECT_TRUE(log.LogFromTextFile(""));
    EXPECT_FALSE(Exists(path));

    const wxString missing = dir.File("missing.txt");
    EXPECT_FALSE(log.LogFromTextFile(missing));
    EXPECT_EQ(Unstamped(), "S,\"Log From File : " + std::string(missing.utf8_str()) + "\"\nS,\"Error - File not found: " +
                               std::string(missing.utf8_str()) + "\"\n");
    ASSERT_TRUE(log.RestartLog());

    const wxString empty = dir.File("empty.txt"), trace = dir.File("curlog.txt");
    WriteBytes(empty, "");
    WriteBytes(trace, "> GET / \"x\"\r\n\r\n< caf\xE9\n");
    EXPECT_TRUE(log.LogFromTextFile(empty));
    EXPECT_TRUE(log.LogFromTextFile(trace));
    EXPECT_EQ(Unstamped(), "S,\"Log From File : " + std::string(empty.utf8_str()) + "\"\n*\n" +
                               "S,\"Log From File : " + std::string(trace.utf8_str()) + "\"\n" +
                               "*> GET / \"x\"\n*\n*< caf\xC3\xA9\n*\n");
    EXPECT_TRUE(capture.All().empty());
}
