/*
 * Checks the path and message helpers of twFileCommon against fixed cases: the nearest folder that
 * still exists, the name and extension taken from a path, the error text and source function each
 * message logs, and when CanWriteFile refuses a target. The permission cases run in a child
 * process as another user, because root passes every write check. SourceLog puts itself in as
 * wxLog's active target for its lifetime and puts the previous target back when it is destroyed,
 * so its records hold only what was logged in between.
 */
#include "Common/twxFileCommon.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/stdpaths.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The fallback the cases expect once no absolute folder along the path exists, and for every
// relative or empty path.
wxString Docs() { return wxStandardPaths::Get().GetAppDocumentsDir(); }

// Gives a folder exactly the asked mode: mkdir's mode is masked by the process umask, so 0777
// could come out as 0755 without the chmod after it.
void MakeDir(const wxString& path, int mode = 0755) {
    // Inside a void helper this ASSERT returns from MakeDir alone, but it still marks the test as
    // failed.
    ASSERT_EQ(::mkdir(path.utf8_str(), mode), 0) << path;
    ::chmod(path.utf8_str(), mode);
}

}  // namespace

// The path is cut back one level at a time until an existing folder remains; a trailing separator
// is dropped from the result.
TEST(TwFileCommon, NearestExistingFolder) {
    TempDir dir;
    MakeDir(dir.File("a"));
    const struct {
        wxString path, expected;
    } cases[] = {
        {dir.File("a"), dir.File("a")},
        {dir.File("a/"), dir.File("a")},                // no trailing separator
        {dir.File("a/gone/also-gone"), dir.File("a")},  // last two levels deleted
        {dir.File("a/file.pdf"), dir.File("a")},        // a file name counts as a missing level
        {"/no-such-top/x/y", Docs()},                   // only the root is left
        {"/", Docs()},
        {"a", Docs()},  // relative, whether it exists or not
        {".", Docs()},
        {"", Docs()},
    };
    for (const auto& c : cases) EXPECT_EQ(twFileCommon::NearestExistingFolder(c.path), c.expected) << c.path;
}

// The extension is the text after the last dot only, so "a.tar.gz" gives "gz"; "..", "$HOME" and
// the letter case pass through unchanged.
TEST(TwFileCommon, FullNameAndExtension) {
    const struct {
        wxString path, fullName, ext;
    } cases[] = {
        {"/tmp/x/Report.PDF", "Report.PDF", "PDF"},  // case kept: the dialogs lower it
        {"/tmp/x/../y/a.tar.gz", "a.tar.gz", "gz"},
        {"sub/name.txt", "name.txt", "txt"},
        {"/tmp/noext", "noext", ""},
        {"/tmp/$HOME.pdf", "$HOME.pdf", "pdf"},  // no environment expansion
        {"", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(twFileCommon::GetFullNameOf(c.path), c.fullName) << c.path;
        EXPECT_EQ(twFileCommon::GetExtensionOf(c.path), c.ext) << c.path;
    }
}

namespace {
// Keeps the source function of each record, which LogCapture does not.
class SourceLog : public wxLog {
public:
    // SetActiveTarget returns the target it replaces, which the destructor puts back.
    SourceLog() { previous_ = wxLog::SetActiveTarget(this); }
    ~SourceLog() override { wxLog::SetActiveTarget(previous_); }
    std::vector<std::pair<wxString, wxString>> records;  // text, source

protected:
    // Only error-level records are kept, each paired with the function the logging call recorded,
    // so the test can check which helper logged it.
    void DoLogRecord(wxLogLevel level, const wxString& msg, const wxLogRecordInfo& info) override {
        if (level == wxLOG_Error) records.emplace_back(msg, wxString(info.func));
    }

private:
    wxLog* previous_;
};
}  // namespace

TEST(TwFileCommon, MessagesAreErrorsNamingTheirOperation) {
    const wxString path = "/tmp/x.pdf";
    SourceLog log;
    twFileCommon::OpenFailedMessage(path);
    twFileCommon::FileNotFoundMessage(path);
    twFileCommon::FileWriteErrorMessage(path);
    twFileCommon::DefaultViewerFailMessage(path);
    // Delivers any records wxLog still holds before they are compared.
    wxLog::FlushActive();
    const std::vector<std::pair<wxString, wxString>> expected = {
        {"Error - Failed to open file:\n/tmp/x.pdf", "twFileCommon::OpenFailedMessage"},
        {"Error - File not found:\n/tmp/x.pdf", "twFileCommon::FileNotFoundMessage"},
        {"Error Writing to File:\n/tmp/x.pdf", "twFileCommon::FileWriteErrorMessage"},
        {"Failed to open file in default viewer:\n/tmp/x.pdf", "twFileCommon::DefaultViewerFailMessage"},
    };
    EXPECT_EQ(log.records, expected);
}

// A new name and an existing file in an existing folder both pass with nothing logged; only the
// failures log an error.
TEST(TwFileCommon, CanWriteFileChecksNameAndFolder) {
    TempDir dir;
    WriteBytes(dir.File("old.pdf"), "x");
    {
        LogCapture log;
        EXPECT_TRUE(twFileCommon::CanWriteFile(wxFileName(dir.File("new.pdf"))));
        EXPECT_TRUE(twFileCommon::CanWriteFile(wxFileName(dir.File("old.pdf"))));
        EXPECT_TRUE(log.All().empty());
    }
    LogCapture log;
    // An empty wxFileName is refused as an invalid name, and the message holds the empty path
    // between its two line breaks.
    EXPECT_FALSE(twFileCommon::CanWriteFile(wxFileName()));
    const wxString missing = dir.File("missing/new.pdf");
    EXPECT_FALSE(twFileCommon::CanWriteFile(wxFileName(missing)));
    EXPECT_EQ(log.Errors(), (std::vector<wxString>{"Error - invalid filename:\n\n",
                                                   "Error - folder does not exist:\n" + missing + "\n"}));
}

// Root writes anywhere, so the permission checks are run as nobody.
TEST(TwFileCommon, CanWriteFileChecksPermissionsAsAnotherUser) {
    // The temporary folder must be searchable by others, or the unprivileged child could not reach
    // either folder below it.
    TempDir dir;
    ::chmod(dir.Path().utf8_str(), 0755);
    MakeDir(dir.File("locked"), 0755);   // root's, not writable by others
    MakeDir(dir.File("open"), 0777);
    // A read-only file in a folder anyone can write to is still refused: the check looks at the
    // file as well as its folder.
    WriteBytes(dir.File("open/readonly.pdf"), "x");
    ::chmod(dir.File("open/readonly.pdf").utf8_str(), 0444);

    // Each check the child fails returns its own code from 10 to 14, so rc tells which step went
    // wrong; 0 only when every check and both logged errors match.
    const int rc = RunInChild([&] {
        if (!DropToNobody()) return 10;
        LogCapture log;
        if (!twFileCommon::CanWriteFile(wxFileName(dir.File("open/new.pdf")))) return 11;
        if (twFileCommon::CanWriteFile(wxFileName(dir.File("locked/new.pdf")))) return 12;
        if (twFileCommon::CanWriteFile(wxFileName(dir.File("open/readonly.pdf")))) return 13;
        const std::vector<wxString> expected = {
            "Error - no write permission on this folder:\n" + dir.File("locked/new.pdf") + "\n",
            "Error - File is in use, or you do not have write permission:\n" + dir.File("open/readonly.pdf") + "\n",
        };
        return log.Errors() == expected ? 0 : 14;
    });
    EXPECT_EQ(rc, 0);
}
