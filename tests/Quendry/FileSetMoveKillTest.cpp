// A move of downloaded pages killed at any of its steps leaves, once the next open has
// ended it, the folder's old set or the new one whole, and nothing beside it; so does an
// undo killed at any of its steps.
#include "Quendry/CompanyFiles.h"
#include "Quendry/FileSetMove.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/filename.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Files = std::map<wxString, std::string>;

// The folder's pages before the move: Item-3 is stale once the new set has two item
// pages, and Customer-2 is new to the folder.
const Files kOldSet = {
    {kCompanyInfoFileName, "old info"},
    {"QuickBooks-Item-1.json", "old item 1"},
    {"QuickBooks-Item-2.json", "old item 2"},
    {"QuickBooks-Item-3.json", "old item 3"},
    {"QuickBooks-Customer-1.json", "old customer 1"},
};
const Files kNewSet = {
    {kCompanyInfoFileName, "new info"},
    {"QuickBooks-Item-1.json", "new item 1"},
    {"QuickBooks-Item-2.json", "new item 2"},
    {"QuickBooks-Customer-1.json", "new customer 1"},
    {"QuickBooks-Customer-2.json", "new customer 2"},
};
const std::vector<wxString> kStale = {"QuickBooks-Item-3.json"};

class FileSetMoveKill : public ::testing::Test {
protected:
    wxString Company() const { return dir.File("company"); }

    // The company folder as before the move, the downloads beside it; the sources.
    std::vector<wxString> Reset() {
        for (const wxString& folder : {Company(), dir.File("download")}) {
            wxFileName::Rmdir(folder, wxPATH_RMDIR_RECURSIVE);
            wxFileName::Mkdir(folder);
        }
        for (const auto& [name, bytes] : kOldSet) WriteBytes(Company() + "/" + name, bytes);
        std::vector<wxString> sources;
        for (const auto& [name, bytes] : kNewSet) {
            sources.push_back(dir.File("download/" + name));
            WriteBytes(sources.back(), bytes);
        }
        return sources;
    }

    // Runs body in a child that is killed at the step hook's call number `at`; false
    // when the body ended before it.
    static bool KilledAt(int at, const std::function<void()>& body) {
        int report[2];
        if (::pipe(report) != 0) return false;
        std::fflush(nullptr);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(report[0]);
            int calls = 0;
            FileSetMove::SetStepHook([&](const char*, const std::string&) {
                if (calls++ != at) return;
                const char said = 'k';
                if (::write(report[1], &said, 1) != 1) ::_exit(2);
                for (;;) ::pause();
            });
            body();
            const char said = 'e';
            ::_exit(::write(report[1], &said, 1) == 1 ? 0 : 2);
        }
        ::close(report[1]);
        char said = 0;
        const bool read = ::read(report[0], &said, 1) == 1;
        ::close(report[0]);
        if (read && said == 'k') ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        EXPECT_TRUE(read) << "the child ended without a word";
        return read && said == 'k' && WIFSIGNALED(status);
    }

    // The steps of a whole move, in order, as the hook names them.
    std::vector<std::string> Steps() {
        std::vector<std::string> steps;
        const std::vector<wxString> sources = Reset();
        FileSetMove::SetStepHook([&](const char* what, const std::string&) { steps.push_back(what); });
        EXPECT_TRUE(FileSetMove::MoveFileSet(sources, Company(), kStale));
        FileSetMove::SetStepHook(nullptr);
        EXPECT_EQ(FilesStartingWith(Company(), ""), kNewSet);
        return steps;
    }

    TempDir dir;
};

TEST_F(FileSetMoveKill, AMoveKilledAtAnyStepIsEndedWholeByTheNextOpen) {
    const std::vector<std::string> steps = Steps();
    size_t lastCopy = 0;
    for (size_t i = 0; i < steps.size(); ++i)
        if (steps[i] == "copy") lastCopy = i;
    ASSERT_GT(lastCopy, 0u);
    for (int at = 0;; ++at) {
        SCOPED_TRACE("killed before step " + std::to_string(at) +
                     (static_cast<size_t>(at) < steps.size() ? " (" + steps[at] + ")" : std::string()));
        const std::vector<wxString> sources = Reset();
        const bool killed = KilledAt(at, [&] { FileSetMove::MoveFileSet(sources, Company(), kStale); });
        if (!killed) {
            EXPECT_EQ(static_cast<size_t>(at), steps.size()) << "a step was not reached";
            break;
        }
        LogCapture log;
        EXPECT_TRUE(FileSetMove::FinishInterruptedMove(Company()));
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        // Once every copy is made the move goes forward; before, the copies go.
        EXPECT_EQ(FilesStartingWith(Company(), ""), static_cast<size_t>(at) > lastCopy ? kNewSet : kOldSet);
        // Ended: a second open finds nothing to do.
        EXPECT_TRUE(FileSetMove::FinishInterruptedMove(Company()));
        EXPECT_EQ(FilesStartingWith(Company(), ""), static_cast<size_t>(at) > lastCopy ? kNewSet : kOldSet);
        if (HasFailure()) break;
    }
}

// A page of the new set gone after the kill (the move cannot be finished) puts the old
// set back, and that undo, killed at any of its steps, is ended the same way.
TEST_F(FileSetMoveKill, AMoveThatCannotBeFinishedPutsTheOldSetBackAcrossKills) {
    const std::vector<std::string> steps = Steps();
    // Killed between the second page's rename and the third's: both kinds of file left.
    int renames = 0, at = 0;
    for (size_t i = 0; i < steps.size() && renames < 3; ++i)
        if (steps[i] == "rename" && ++renames == 3) at = static_cast<int>(i);
    ASSERT_GT(at, 0);
    for (int undoAt = 0;; ++undoAt) {
        SCOPED_TRACE("the undo killed before its step " + std::to_string(undoAt));
        const std::vector<wxString> sources = Reset();
        ASSERT_TRUE(KilledAt(at, [&] { FileSetMove::MoveFileSet(sources, Company(), kStale); }));
        ASSERT_TRUE(Exists(Company() + "/QuickBooks-Customer-2.json.new"));
        ::unlink((Company() + "/QuickBooks-Customer-2.json.new").utf8_str());
        const bool killed = KilledAt(undoAt, [&] { FileSetMove::FinishInterruptedMove(Company()); });
        LogCapture log;
        EXPECT_TRUE(FileSetMove::FinishInterruptedMove(Company()));
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
        EXPECT_EQ(FilesStartingWith(Company(), ""), kOldSet);
        if (!killed || HasFailure()) break;
    }
}

// A note that is not one the move writes touches nothing and is reported; names that
// are not a download's pages (another folder, another file) are never acted on.
TEST(FileSetMoveNote, OnlyANoteOfDownloadedPagesIsActedOn) {
    FileSetMove::Note note;
    note.phase = FileSetMove::Note::Phase::Moving;
    note.files = {{kCompanyInfoFileName, true}, {"QuickBooks-Item-2.json", false}};
    note.stale = {"QuickBooks-Item-3.json"};
    FileSetMove::Note read;
    ASSERT_TRUE(FileSetMove::ParseNote(FileSetMove::NoteText(note), read));
    EXPECT_EQ(FileSetMove::NoteText(read), FileSetMove::NoteText(note));

    const std::string good = FileSetMove::NoteText(note);
    const struct {
        const char* what;
        std::string text;
    } refused[] = {
        {"empty", ""},
        {"another head", "set move\nmoving\n+ QuickBooks-Item-1.json\n"},
        {"another phase", "file set move\ndone\n+ QuickBooks-Item-1.json\n"},
        {"no file", "file set move\nmoving\n"},
        {"cut in a line", good.substr(0, good.size() - 3)},
        {"a path", "file set move\nmoving\n+ ../QuickBooks-Item-1.json\n"},
        {"another file", "file set move\nmoving\n+ INVOICES-New.dat\n"},
        {"a stale path", "file set move\nmoving\n+ QuickBooks-Item-1.json\nx /etc/QuickBooks-Item-1.json\n"},
        {"a file after the stale", "file set move\nmoving\nx QuickBooks-Item-3.json\n+ QuickBooks-Item-1.json\n"},
        {"CR LF", "file set move\r\nmoving\r\n+ QuickBooks-Item-1.json\r\n"},
    };
    TempDir dir;
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        EXPECT_FALSE(FileSetMove::ParseNote(c.text, read));
        WriteBytes(dir.File(kFileSetMoveNoteName), c.text);
        WriteBytes(dir.File("INVOICES-New.dat"), "kept");
        LogCapture log;
        EXPECT_FALSE(FileSetMove::FinishInterruptedMove(dir.Path()));
        EXPECT_EQ(log.Errors(), std::vector<wxString>{
                                    "The note of an interrupted move of downloaded files cannot be read:\n" +
                                    dir.File(kFileSetMoveNoteName) + "\nThe next Sync downloads every list again."});
        EXPECT_EQ(FilesStartingWith(dir.Path(), ""),
                  (Files{{kFileSetMoveNoteName, c.text}, {"INVOICES-New.dat", "kept"}}));
    }
}

}  // namespace
