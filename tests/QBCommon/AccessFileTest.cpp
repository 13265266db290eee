/*
 * Tests the QuickBooks access file through its public calls. The file's first line is a check line
 * made from the password. Each later line is a quoted company name, a comma and a Base64 entry
 * encrypted under the password followed by the load suffix. Each test starts with no file, a
 * restarted log and default prompts. It builds state in the order CreateWithPassword, Load,
 * CheckPassword, then drives SaveCompany, ReadCompany, SelectCompany and Write, checking file
 * bytes, file modes, log text and captured errors. SafeSave::FailNextSaveAt injects a failure at
 * one save step, and TearDown clears it again.
 */
#include "QBCommon/AccessFile.h"

#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "Common/SafeSave.h"
#include "tests/support/FastPasswordCheck.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <cryptopp/base64.h>
#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <gtest/gtest.h>
#include <wx/filename.h>
#include <wx/tokenzr.h>

#include <cstdio>

namespace {

// The suffix given to Load; the entry key is the password with this appended, so a different
// suffix makes every entry undecryptable even though the check line still matches.
const char* const kSuffix = "ABclientIdXYZ";
const char* const kPassword = "correct horse";
// The exact user-facing error text that tests expect once per load when entries cannot be
// decrypted.
const char* const kUnreadable =
    "The stored QuickBooks authorisations cannot be read with this installation's credentials.\n"
    "Each company must be authorised again.";

// Splits on LF only, so a CR stays at the end of its line; "a\nb\n" gives {"a","b"}, while
// "a\n\nb" keeps the empty middle line and gives {"a","","b"}.
std::vector<std::string> FileLines(const wxString& path) {
    std::vector<std::string> out;
    const std::string bytes = ReadBytes(path);
    size_t start = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\n') {
            out.push_back(bytes.substr(start, i - start));
            start = i + 1;
        }
    }
    // Keeps a final piece that has no closing LF; a trailing LF adds no empty last element.
    if (start < bytes.size()) out.push_back(bytes.substr(start));
    return out;
}

class AccessFileTest : public ::testing::Test {
protected:
    // Removing the file gives each test a fresh start, and resetting the prompts stops a chooser
    // callback from an earlier test being called.
    void SetUp() override {
        std::remove(path.utf8_str());
        ComLog().RestartLog();
        GetPrompts() = Prompts();
        now = wxDateTime::Now();
    }
    // Clearing the injected fault here keeps a test that stopped before its save from failing the
    // next test's first save.
    void TearDown() override {
        std::remove(path.utf8_str());
        GetPrompts() = Prompts();
        SafeSave::FailNextSaveAt(SafeSave::Step::None);
    }

    // A file with the password set and the object unlocked.
    void Unlock(AccessFile& file, const wxString& suffix = kSuffix, const wxString& pw = kPassword) {
        // Load must come first: CheckPassword compares against the check line that Load read, and
        // saving is refused until both have succeeded.
        ASSERT_TRUE(file.Load(suffix));
        ASSERT_TRUE(file.CheckPassword(pw));
    }
    void CreateAndUnlock(AccessFile& file) {
        file.CreateWithPassword(kPassword);
        Unlock(file);
    }
    // Tokens are derived from the name, so "Acme" stores id 9130, "access-Acme" and
    // "refresh-Acme", which later reads compare against.
    bool Save(AccessFile& file, wxString name, const wxDateTime& expiry) {
        return file.SaveCompany(name, "9130", "access-" + std::string(name.utf8_str()),
                                "refresh-" + std::string(name.utf8_str()), expiry);
    }
    // The lines the log file gained during the test.
    wxString LogText() const { return wxString::FromUTF8(ReadBytes(ComLog().logPath)); }

    // Declared before path so that it is constructed first; path is initialised from it.
    AccessFile probe;  // makes the folder, knows the path
    const wxString path = probe.FilePath();
    wxDateTime now;
};

// A SHA-256 digest is 32 bytes, which is 10 full groups of 3 plus 2 bytes, so its Base64 is 11 × 4
// = 44 characters with exactly one '=' of padding.
TEST_F(AccessFileTest, HashPasswordIsBase64OfSha256OfUtf8) {
    EXPECT_EQ(HashPassword("abc"), "unqTe93Cu+fGVDVoSs8bG4UBXgOMY4mlpDW/QfQCFu6=");
    EXPECT_EQ(HashPassword(wxString::FromUTF8("p\xC3\xA4ssw\xC3\xB6rd")), "RpqV32An1DLa2KCVzAC+IrqNDrYvI5ExcpGa7xsbCND=");
    // Empty, one-character and 1000-character passwords all give the same length, because the
    // digest size is fixed.
    for (const wxString& pw : {wxString(""), wxString("x"), wxString(1000, 'y')}) {
        const wxString h = HashPassword(pw);
        EXPECT_EQ(h.length(), 44u);
        EXPECT_TRUE(h.EndsWith("=") && !h.EndsWith("=="));
        // The hash must hold no line break, since it is stored as a whole line of the file.
        EXPECT_EQ(h.find_first_of("\r\n"), wxString::npos);
    }
}

TEST_F(AccessFileTest, SaveThenReadBackInAFreshObject) {
    const wxDateTime expiry = now + wxTimeSpan::Days(90);
    {
        AccessFile file;
        CreateAndUnlock(file);
        // SaveCompany takes the name by reference and trims it in place; the stored name is the
        // trimmed one.
        wxString name = wxString::FromUTF8("  Caf\xC3\xA9 Pty Ltd  ");
        ASSERT_TRUE(file.SaveCompany(name, "123145", "eyJhbGciOi.access", "AB11.refresh", expiry));
        EXPECT_EQ(name, wxString::FromUTF8("Caf\xC3\xA9 Pty Ltd"));  // trimmed in place
    }
    // The file holds one check line plus one line for the single company.
    const std::vector<std::string> lines = FileLines(path);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(PasswordCheckMatches(kPassword, wxString::FromUTF8(lines[0])));
    const std::string prefix = "\"Caf\xC3\xA9 Pty Ltd\",";
    // The entry line must begin with the name in quotes followed by a comma; the rest is the
    // encrypted entry.
    ASSERT_EQ(lines[1].compare(0, prefix.size(), prefix), 0) << lines[1];
    const std::string base64 = lines[1].substr(prefix.size());
    EXPECT_EQ(base64.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
              std::string::npos);
    // The access token must not appear in the encoded entry.
    EXPECT_EQ(base64.find("access"), std::string::npos);  // nothing in the clear
    // The entry is the library's default passphrase encryption with MAC, under the
    // password followed by the suffix.
    std::string plain;
    // Decodes the Base64, then decrypts and verifies the MAC with the password followed by the
    // suffix, and collects the plaintext in plain.
    CryptoPP::StringSource(base64, true,
                           new CryptoPP::Base64Decoder(new CryptoPP::DefaultDecryptorWithMAC(
                               (std::string(kPassword) + kSuffix).c_str(), new CryptoPP::StringSink(plain))));
    // The plaintext is id, access, refresh and the expiry date joined by commas; the date is
    // stored as year-month-day with no time.
    EXPECT_EQ(plain, "123145,eyJhbGciOi.access,AB11.refresh," + std::string(expiry.Format("%Y-%m-%d").utf8_str()));
    // The file is readable only by its owner, and its folder is usable only by its owner.
    EXPECT_EQ(FileMode(path), 0600);
    EXPECT_EQ(FileMode(wxFileName(path).GetPath()), 0700);

    AccessFile again;
    Unlock(again);
    wxString id;
    std::string access, refresh;
    // Because only the date is stored, presetting read to expiry makes the equality below hold
    // once ReadCompany keeps the caller's time of day.
    wxDateTime read = expiry;  // the time of day comes from the caller
    LogCapture log;
    // The lookup name is trimmed too, so the spaces around it still find the stored company.
    ASSERT_TRUE(again.ReadCompany(wxString::FromUTF8(" Caf\xC3\xA9 Pty Ltd "), id, access, refresh, read));
    EXPECT_EQ(id, "123145");
    EXPECT_EQ(access, "eyJhbGciOi.access");
    EXPECT_EQ(refresh, "AB11.refresh");
    EXPECT_EQ(read, expiry);
    EXPECT_TRUE(log.Errors().empty());
}

// The check line matched, so the entry was written with other credentials or damaged:
// the user is told, and nothing of the entry is taken.
TEST_F(AccessFileTest, EntriesUnderAnotherPassphraseOrDamagedAreToldAndNotRead) {
    {
        AccessFile file;
        CreateAndUnlock(file);
        ASSERT_TRUE(Save(file, "Acme", now + wxTimeSpan::Days(30)));
    }
    // A valid file to start from; its entry line is then corrupted.
    const std::vector<std::string> good = FileLines(path);
    ASSERT_EQ(good.size(), 2u);
    std::string flipped = good[1];
    const size_t mid = flipped.size() / 2;
    // Swapping one character near the middle between 'A' and 'B' keeps the text valid Base64 but
    // breaks the ciphertext and its MAC.
    flipped[mid] = flipped[mid] == 'A' ? 'B' : 'A';

    struct Case {
        const char* what;
        std::string hashLine, entry;
        const char* password;
        const char* suffix;
    };
    const std::string otherHash(HashPassword("other password").utf8_str());
    // Every case has a check line that matches the password used, so Unlock passes and only the
    // entry fails; the wrong-password case pairs a check line made for that other password.
    const Case cases[] = {
        {"wrong password", otherHash, good[1], "other password", kSuffix},
        {"wrong suffix", good[0], good[1], kPassword, "ABclientIdXYz"},
        {"flipped Base64 character", good[0], flipped, kPassword, kSuffix},
        {"empty entry", good[0], "\"Acme\",", kPassword, kSuffix},
        {"not Base64 at all", good[0], "\"Acme\",%%%%", kPassword, kSuffix},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case overwrites the whole file with its own check line and entry.
        WriteBytes(path, c.hashLine + "\n" + c.entry + "\n");
        // Restarting the log means LogText holds only this case's messages.
        ComLog().RestartLog();
        AccessFile file;
        Unlock(file, c.suffix, c.password);
        // Sentinel values that must survive a failed read, showing that nothing of the entry is
        // taken.
        wxString id = "keep";
        std::string access = "keep", refresh = "keep";
        wxDateTime expiry = now;
        LogCapture log;
        bool ok = true;
        // A throw from the decoder would also fail the test; the read must return false instead.
        EXPECT_NO_THROW(ok = file.ReadCompany("Acme", id, access, refresh, expiry));
        EXPECT_FALSE(ok);
        EXPECT_TRUE(LogText().Contains("Password decryption failed.")) << LogText();
        EXPECT_EQ(log.Errors(), std::vector<wxString>{kUnreadable});
        EXPECT_EQ(id, "keep");
        EXPECT_EQ(access, "keep");
        EXPECT_EQ(expiry, now);
    }
}

// A file written by an installation with another client identifier: the user hears it
// once for the whole file, not for every company in it, and again after a new load.
TEST_F(AccessFileTest, EntriesOfAnotherInstallationAreToldOncePerLoad) {
    {
        AccessFile file;
        CreateAndUnlock(file);
        ASSERT_TRUE(Save(file, "Acme", now + wxTimeSpan::Days(30)));
        ASSERT_TRUE(Save(file, "Birch", now + wxTimeSpan::Days(30)));
    }
    AccessFile file;
    LogCapture log;
    // Each load re-arms the message: three failed reads per load, including a repeated Acme, raise
    // the error count only to 1 after the first load and 2 after the second.
    for (int load = 0; load < 2; ++load) {
        Unlock(file, "anotherClientId");
        for (const char* name : {"Acme", "Birch", "Acme"}) {
            wxString id;
            std::string access, refresh;
            wxDateTime expiry = now;
            EXPECT_FALSE(file.ReadCompany(name, id, access, refresh, expiry)) << name;
        }
        EXPECT_EQ(log.Errors().size(), size_t(load + 1));
    }
    EXPECT_EQ(log.Errors().back(), kUnreadable);
    // With this installation's identifier the same file reads without a word.
    log.Clear();
    // Unlock reloads with this installation's suffix, which resets the once-per-load state and
    // decrypts the entries.
    Unlock(file);
    wxString id;
    std::string access, refresh;
    wxDateTime expiry = now;
    EXPECT_TRUE(file.ReadCompany("Birch", id, access, refresh, expiry));
    EXPECT_TRUE(log.Errors().empty());
}

// Only whole days left count: 30 hours is 1 day, so valid; 23 hours is 0 days, so expired; −50
// hours is −2.08 days, logged as −2, so the count is cut toward zero.
TEST_F(AccessFileTest, WholeDaysLeftDecide) {
    struct Case {
        int hours;
        bool valid;
        const char* message;
    };
    const Case cases[] = {
        {30, true, nullptr},
        {23, false, "Authentication expired 0 days"},
        {-50, false, "Authentication expired -2 days"},
    };
    AccessFile file;
    CreateAndUnlock(file);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hours);
        // Each case saves again under the same name, replacing the earlier entry.
        const wxDateTime expiry = wxDateTime::Now() + wxTimeSpan::Hours(c.hours);
        ASSERT_TRUE(Save(file, "Acme", expiry));
        ComLog().RestartLog();
        wxString id;
        std::string access, refresh;
        wxDateTime read = expiry;
        // The returned flag depends on the days left, but the outputs are filled from the entry in
        // both cases.
        EXPECT_EQ(file.ReadCompany("Acme", id, access, refresh, read), c.valid);
        // The outputs hold the stored values either way.
        EXPECT_EQ(id, "9130");
        EXPECT_EQ(refresh, "refresh-Acme");
        EXPECT_EQ(read, expiry);
        if (c.message) {
            EXPECT_TRUE(LogText().Contains(c.message)) << LogText();
        }
    }
}

TEST_F(AccessFileTest, StoredDateTakesTheCallersTimeOfDay) {
    AccessFile file;
    CreateAndUnlock(file);
    const wxDateTime stored(28, wxDateTime::Feb, 2099, 3, 0, 0);
    ASSERT_TRUE(Save(file, "Acme", stored));
    wxString id;
    std::string access, refresh;

    // A caller's date of 31 January: the day must not be applied before the month.
    wxDateTime read(31, wxDateTime::Jan, 2030, 13, 45, 10, 250);
    // Caller 31 Jan 2030 13:45:10.250 and stored 28 Feb 2099 give 28 Feb 2099 at the caller's
    // time. Setting the month first would pass through 31 February.
    ASSERT_TRUE(file.ReadCompany("Acme", id, access, refresh, read));
    EXPECT_EQ(read, wxDateTime(28, wxDateTime::Feb, 2099, 13, 45, 10, 250));

    // And a caller's February date with a stored 31st.
    ASSERT_TRUE(Save(file, "Acme", wxDateTime(31, wxDateTime::Jan, 2099)));
    // Here setting the day first would make 31 February from the caller's month. With the case
    // above, neither one-at-a-time order works, so day, month and year must be applied together.
    read = wxDateTime(15, wxDateTime::Feb, 2030, 8, 30);
    ASSERT_TRUE(file.ReadCompany("Acme", id, access, refresh, read));
    EXPECT_EQ(read, wxDateTime(31, wxDateTime::Jan, 2099, 8, 30));

    // With no valid time held by the caller, the stored date comes back at midnight.
    read = wxDateTime();  // no valid time held: midnight
    ASSERT_TRUE(file.ReadCompany("Acme", id, access, refresh, read));
    EXPECT_EQ(read, wxDateTime(31, wxDateTime::Jan, 2099));

    // An entry without a readable date leaves the caller's value, which then decides.
    ASSERT_TRUE(Save(file, "NoDate", wxDateTime()));
    read = now + wxTimeSpan::Days(3);
    // With no stored date, the caller's value decides: 3 days ahead is valid, now is 0 days and
    // expired, and an invalid date is refused.
    EXPECT_TRUE(file.ReadCompany("NoDate", id, access, refresh, read));
    EXPECT_EQ(read, now + wxTimeSpan::Days(3));
    read = now;
    EXPECT_FALSE(file.ReadCompany("NoDate", id, access, refresh, read));
    read = wxDateTime();
    EXPECT_FALSE(file.ReadCompany("NoDate", id, access, refresh, read));
}

TEST_F(AccessFileTest, SavingANameAgainMovesItLastAndCaseCounts) {
    AccessFile file;
    CreateAndUnlock(file);
    const wxDateTime expiry = now + wxTimeSpan::Days(60);
    // Saving Acme again moves it after Beta, and ACME is a separate name, giving the order Beta,
    // Acme, ACME.
    for (const char* name : {"Acme", "Beta", "Acme", "ACME"}) ASSERT_TRUE(Save(file, name, expiry));
    EXPECT_EQ(file.Names(), wxArrayString(wxSplit("Beta,Acme,ACME", ',')));

    AccessFile again;
    Unlock(again);
    EXPECT_EQ(again.Names(), file.Names());
    const std::vector<std::string> lines = FileLines(path);
    ASSERT_EQ(lines.size(), 4u);
    // Index 0 is the check line and index 1 is Beta, so Acme's entry sits at index 2.
    EXPECT_EQ(lines[2].rfind("\"Acme\",", 0), 0u);
    wxString id;
    std::string access, refresh;
    wxDateTime read = expiry;
    EXPECT_TRUE(again.ReadCompany("ACME", id, access, refresh, read));
    EXPECT_EQ(access, "access-ACME");
    ComLog().RestartLog();
    // Lookups are case-sensitive, so "acme" is not found and the not-found message is logged.
    EXPECT_FALSE(again.ReadCompany("acme", id, access, refresh, read));
    EXPECT_TRUE(LogText().Contains("Company name not found in access file."));
}

// Quotes, commas and backslashes survive in names. Each line break, including a CR LF pair,
// becomes one space: "North\r\nSouth\nEast\rWest" becomes "North South East West". A trailing
// break is trimmed away.
TEST_F(AccessFileTest, AwkwardNamesRoundTrip) {
    struct Case {
        wxString given, stored;
    };
    const Case cases[] = {
        {"Smith \"Bros\", Plumbing\\Gas", "Smith \"Bros\", Plumbing\\Gas"},
        {"\"", "\""},
        {"North\r\nSouth\nEast\rWest", "North South East West"},
        {"Trailing\n", "Trailing"},
    };
    const wxDateTime expiry = now + wxTimeSpan::Days(60);
    AccessFile file;
    CreateAndUnlock(file);
    for (const Case& c : cases) {
        wxString name = c.given;
        ASSERT_TRUE(file.SaveCompany(name, "1", "a", "r", expiry));
        EXPECT_EQ(name, c.stored);
    }
    // Four names give 1 + 4 = 5 lines, so no name split its line.
    EXPECT_EQ(FileLines(path).size(), 1 + std::size(cases));  // one line each, no breaks inside

    AccessFile again;
    Unlock(again);
    ASSERT_EQ(again.Names().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].stored);
        EXPECT_EQ(again.Names()[i], cases[i].stored);
        wxString id;
        std::string access, refresh;
        wxDateTime read = expiry;
        // Reads by the name as first given, so the same cleaning is applied when looking it up.
        EXPECT_TRUE(again.ReadCompany(cases[i].given, id, access, refresh, read));
    }
}

TEST_F(AccessFileTest, SavingIsRefusedUntilUnlockedAndComplete) {
    const wxDateTime expiry = now + wxTimeSpan::Days(60);
    AccessFile file;
    LogCapture log;
    file.CreateWithPassword(kPassword);
    EXPECT_FALSE(Save(file, "Acme", expiry));  // created, but not loaded or unlocked
    ASSERT_TRUE(file.Load(kSuffix));
    EXPECT_FALSE(Save(file, "Acme", expiry));  // loaded, no password yet
    EXPECT_FALSE(file.CheckPassword(""));
    EXPECT_FALSE(file.CheckPassword("wrong"));
    EXPECT_FALSE(Save(file, "Acme", expiry));
    ASSERT_TRUE(file.CheckPassword(kPassword));
    wxString blank = "   ";
    EXPECT_FALSE(file.SaveCompany(blank, "1", "a", "r", expiry));
    wxString name = "Acme";
    EXPECT_FALSE(file.SaveCompany(name, "1", "", "r", expiry));
    // Five refused saves each log this message, while the two failed CheckPassword calls log
    // nothing.
    EXPECT_EQ(log.Errors(), std::vector<wxString>(5, "File not loaded or no data to save."));
    // The refused saves wrote nothing, leaving only the check line.
    EXPECT_EQ(FileLines(path).size(), 1u);

    // A new load asks for the password again.
    ASSERT_TRUE(Save(file, "Acme", expiry));
    // A new Load locks the object again until CheckPassword succeeds.
    ASSERT_TRUE(file.Load(kSuffix));
    log.Clear();
    EXPECT_FALSE(Save(file, "Beta", expiry));
    EXPECT_EQ(log.Errors().size(), 1u);
}

TEST_F(AccessFileTest, ReadingTheFileShapes) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<wxString> names;
    };
    const std::string hash(HashPassword(kPassword).utf8_str());
    // Names are read at load without decrypting the entries. Blank lines are skipped, LF, CR LF
    // and bare CR all end a line, and a leading UTF-8 byte-order mark is ignored.
    const Case cases[] = {
        {"empty file", "", {}},
        {"check line only", hash, {}},
        {"check line and LF", hash + "\n", {}},
        {"LF", hash + "\n\"A\",QUJD\n\n\"B\",REVG\n", {"A", "B"}},
        {"CR LF", hash + "\r\n\"A\",QUJD\r\n\r\n\"B\",REVG\r\n", {"A", "B"}},
        {"CR", hash + "\r\"A\",QUJD\r\"B\",REVG", {"A", "B"}},
        {"byte-order mark", "\xEF\xBB\xBF" + hash + "\n\"A\",QUJD\n", {"A"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteBytes(path, c.bytes);
        AccessFile file;
        ASSERT_TRUE(file.Load(kSuffix));
        EXPECT_EQ(std::vector<wxString>(file.Names().begin(), file.Names().end()), c.names);
        // An empty file has no check line, so no password matches it.
        EXPECT_EQ(file.CheckPassword(kPassword), !c.bytes.empty());
        int asked = 0;
        GetPrompts().selectCompany = [&](const wxString&, const wxString&, const wxArrayString&) {
            ++asked;
            return -1;
        };
        wxString chosen = "untouched";
        // With no names SelectCompany returns 0 without asking; otherwise the prompt's −1 is
        // passed back and treated as a cancel.
        EXPECT_EQ(file.SelectCompany(chosen), c.names.empty() ? 0 : -1);
        EXPECT_EQ(asked, c.names.empty() ? 0 : 1);
        if (c.names.empty()) {
            EXPECT_EQ(chosen, "untouched");
        }
    }
    GetPrompts() = Prompts();

    // Rewriting keeps the check line and the entries, with LF line ends.
    WriteBytes(path, cases[4].bytes);
    AccessFile file;
    ASSERT_TRUE(file.Load(kSuffix));
    ASSERT_TRUE(file.Write());
    // The expected file is the check line, LF and the 9-character A line (hash.size() + 10 bytes
    // of the LF case), then the B line. The blank line is dropped and every CR LF becomes LF.
    EXPECT_EQ(ReadBytes(path), cases[3].bytes.substr(0, hash.size() + 10) + "\"B\",REVG\n");
}

TEST_F(AccessFileTest, NoFileMeansNotLoaded) {
    AccessFile file;
    // With no file Load fails; nothing can be unlocked and the chooser is never shown.
    EXPECT_FALSE(file.Load(kSuffix));
    EXPECT_FALSE(file.CheckPassword(kPassword));
    bool asked = false;
    GetPrompts().selectCompany = [&](const wxString&, const wxString&, const wxArrayString&) {
        asked = true;
        return 0;
    };
    wxString name;
    EXPECT_EQ(file.SelectCompany(name), -1);
    EXPECT_FALSE(asked);
}

// The choices are the names in order plus a trailing "--NEW--". A company literally named
// "--NEW--" is offered at index 1.
TEST_F(AccessFileTest, ChooserOffersTheNamesThenNew) {
    AccessFile file;
    CreateAndUnlock(file);
    const wxDateTime expiry = now + wxTimeSpan::Days(60);
    for (const char* name : {"Acme", "--NEW--", "Beta"}) ASSERT_TRUE(Save(file, name, expiry));

    int answer = 0;
    wxArrayString offered;
    GetPrompts().selectCompany = [&](const wxString& message, const wxString& caption, const wxArrayString& choices) {
        EXPECT_EQ(caption, "Select QuickBooks Company");
        EXPECT_EQ(message,
                  "Choose an existing company to access on QuickBooks,\n or select NEW to authorise access to a new "
                  "company.");
        offered = choices;
        return answer;
    };
    struct Case {
        int answer;
        int result;
        wxString name;
    };
    // Index 0 or 2 picks a name and returns 1. Index 3, or index 1 holding the "--NEW--" text,
    // means a new company: it returns 0 and clears the name. −1 or the out-of-range 9 returns −1
    // and leaves the name.
    const Case cases[] = {{0, 1, "Acme"}, {2, 1, "Beta"}, {3, 0, ""}, {1, 0, ""}, {-1, -1, "before"}, {9, -1, "before"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        answer = c.answer;
        wxString name = "before";
        EXPECT_EQ(file.SelectCompany(name), c.result);
        EXPECT_EQ(name, c.name);
    }
    EXPECT_EQ(offered, wxArrayString(wxSplit("Acme,--NEW--,Beta,--NEW--", ',')));

    // With default prompts there is no chooser, and the result is the same as a cancel.
    GetPrompts() = Prompts();  // nobody to ask: refused, like a cancel
    wxString name = "before";
    EXPECT_EQ(file.SelectCompany(name), -1);
    EXPECT_EQ(name, "before");
}

TEST_F(AccessFileTest, FailedWriteKeepsThePreviousFile) {
    const wxDateTime expiry = now + wxTimeSpan::Days(60);
    AccessFile file;
    CreateAndUnlock(file);
    ASSERT_TRUE(Save(file, "Acme", expiry));
    const std::string before = ReadBytes(path);

    using SafeSave::Step;
    for (Step step : {Step::Open, Step::Write, Step::Fsync, Step::Rename}) {
        SCOPED_TRACE(static_cast<int>(step));
        LogCapture log;
        SafeSave::FailNextSaveAt(step);
        EXPECT_FALSE(Save(file, "Beta", expiry));
        // A failure at Open logs the open message, and a failure at any later step logs the
        // writing message; in every case the earlier bytes stay on disk.
        const wxString expected = (step == Step::Open ? "Error - Failed to open file: " : "Error Writing to File: ") + path;
        EXPECT_EQ(log.Errors(), std::vector<wxString>{expected});
        EXPECT_EQ(ReadBytes(path), before);
    }

    // A failed new password leaves the old file, companies and all.
    LogCapture log;
    SafeSave::FailNextSaveAt(Step::Write);
    // A failed new password keeps the old file and leaves the object unloaded.
    file.CreateWithPassword("new password");
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error Writing to File: " + path});
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(file.IsLoaded());

    // The next good save writes what the failed ones had queued.
    Unlock(file);
    ASSERT_TRUE(Save(file, "Gamma", expiry));
    EXPECT_EQ(file.Names(), wxArrayString(wxSplit("Acme,Gamma", ',')));
}

TEST_F(AccessFileTest, NewPasswordDropsEveryCompany) {
    const wxDateTime expiry = now + wxTimeSpan::Days(60);
    AccessFile file;
    CreateAndUnlock(file);
    ASSERT_TRUE(Save(file, "Acme", expiry));
    // A new password rewrites the file as a single check line and unloads the object.
    file.CreateWithPassword("second");
    EXPECT_FALSE(file.IsLoaded());
    const std::vector<std::string> lines = FileLines(path);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(PasswordCheckMatches("second", wxString::FromUTF8(lines[0])));
    EXPECT_EQ(FileMode(path), 0600);
    ASSERT_TRUE(file.Load(kSuffix));
    EXPECT_FALSE(file.CheckPassword(kPassword));
    EXPECT_TRUE(file.CheckPassword("second"));
    EXPECT_TRUE(file.Names().empty());
}

// New check lines are salted and slow, marked with their iteration count; damaged or
// foreign lines match no password.
TEST_F(AccessFileTest, CheckLineIsSaltedAndMarked) {
    // Two lines for the same password differ only because each draws a fresh salt.
    const wxString a = MakePasswordCheck(kPassword), b = MakePasswordCheck(kPassword);
    EXPECT_NE(a, b) << "a fresh salt each time";
    for (const wxString& line : {a, b}) {
        EXPECT_TRUE(line.StartsWith("pbkdf2-sha256:1000:")) << line;
        EXPECT_EQ(line.find_first_of("\r\n "), wxString::npos);
        EXPECT_TRUE(PasswordCheckMatches(kPassword, line));
        EXPECT_FALSE(PasswordCheckMatches("correct horsE", line));
        EXPECT_FALSE(PasswordCheckMatches("", line));
        EXPECT_TRUE(PasswordCheckIsCurrent(line));
    }
    // The salt is 16 bytes: 24 characters of Base64.
    EXPECT_EQ(a.AfterFirst(':').AfterFirst(':').BeforeFirst(':').length(), 24u);

    // The line has the form pbkdf2-sha256:iterations:salt:key; the salt is the third field and the
    // key the last.
    const wxString salt = a.AfterFirst(':').AfterFirst(':').BeforeFirst(':');
    const wxString key = a.AfterLast(':');
    // Rejected forms: empty fields, zero, negative, overflowing or non-decimal counts, a shortened
    // key, a count other than the one used to make the key, and the empty string.
    for (const wxString& bad : {wxString("pbkdf2-sha256:"), "pbkdf2-sha256:1000:" + salt + ":",
                                "pbkdf2-sha256:1000::" + key, "pbkdf2-sha256:0:" + salt + ":" + key,
                                "pbkdf2-sha256:-5:" + salt + ":" + key, "pbkdf2-sha256:99999999999:" + salt + ":" + key,
                                "pbkdf2-sha256:1e3:" + salt + ":" + key, "pbkdf2-sha256:1000:" + salt + ":" + key.Mid(4),
                                "pbkdf2-sha256:1001:" + salt + ":" + key, wxString("")}) {
        SCOPED_TRACE(bad.utf8_string());
        EXPECT_FALSE(PasswordCheckMatches(kPassword, bad));
    }
    // The old form is still recognised, and is never current.
    EXPECT_TRUE(PasswordCheckMatches(kPassword, HashPassword(kPassword)));
    EXPECT_FALSE(PasswordCheckIsCurrent(HashPassword(kPassword)));
    // A line made with fewer iterations than the program now uses is due for renewal.
    SetPasswordCheckIterations(2000);
    EXPECT_TRUE(PasswordCheckMatches(kPassword, a));
    EXPECT_FALSE(PasswordCheckIsCurrent(a));
    SetPasswordCheckIterations(1000);
}

// A file with the old unsalted check line opens as before; the line is replaced by the
// new form at the first save that succeeds, and the entries stay readable.
TEST_F(AccessFileTest, OldCheckLineIsReplacedAtTheNextGoodSave) {
    const wxDateTime expiry = now + wxTimeSpan::Days(60);
    {
        AccessFile file;
        CreateAndUnlock(file);
        ASSERT_TRUE(Save(file, "Acme", expiry));
    }
    std::vector<std::string> lines = FileLines(path);
    ASSERT_EQ(lines.size(), 2u);
    const std::string oldLine(HashPassword(kPassword).utf8_str());
    // Puts the old unsalted check line back in front of the existing entry.
    WriteBytes(path, oldLine + "\n" + lines[1] + "\n");
    const std::string before = ReadBytes(path);

    AccessFile file;
    ASSERT_TRUE(file.Load(kSuffix));
    EXPECT_FALSE(file.CheckPassword("wrong"));
    ASSERT_TRUE(file.CheckPassword(kPassword));
    // A successful CheckPassword on the old form does not rewrite the file.
    EXPECT_EQ(ReadBytes(path), before) << "checking alone writes nothing";
    {
        LogCapture log;
        // A save that fails at rename keeps the old file, including its old check line.
        SafeSave::FailNextSaveAt(SafeSave::Step::Rename);
        EXPECT_FALSE(Save(file, "Beta", expiry));
        EXPECT_EQ(ReadBytes(path), before);
    }
    // The first successful save writes the new salted form; Beta is still listed and written,
    // giving four lines.
    ASSERT_TRUE(Save(file, "Gamma", expiry));
    lines = FileLines(path);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(wxString::FromUTF8(lines[0]).StartsWith("pbkdf2-sha256:")) << lines[0];
    // Later saves keep that line.
    ASSERT_TRUE(Save(file, "Delta", expiry));
    // Once written, later saves reuse the same check line rather than making a new salt.
    EXPECT_EQ(FileLines(path)[0], lines[0]);

    AccessFile again;
    ASSERT_TRUE(again.Load(kSuffix));
    EXPECT_FALSE(again.CheckPassword("wrong"));
    ASSERT_TRUE(again.CheckPassword(kPassword));
    wxString id;
    std::string access, refresh;
    wxDateTime read;
    // The caller's time is invalid, so the stored date, 60 days ahead, decides and the read
    // succeeds.
    EXPECT_TRUE(again.ReadCompany("Acme", id, access, refresh, read));
    EXPECT_EQ(refresh, "refresh-Acme");
}

}  // namespace
