// The new-customers file, the new customers' bill-to texts and their deletion.
#include "Common/SafeSave.h"
#include "Quendry/CompanyFiles.h"
#include "RefListsTestHelpers.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

using namespace std::string_literals;

namespace {

// WriteFile writes this before the header; a save also starts the file with it and the header, as
// the round trip checks.
const std::string kBom = "\xEF\xBB\xBF";
// The first line of every file, naming the 18 text fields. A saved row adds two fields with no
// column here, the Id and the uploaded flag, so a full row holds 20 fields, the limit that the
// refusal messages quote.
const std::string kHeader =
    "DisplayName, Title, GivenName, MiddleName, FamilyName, Suffix, CompanyName, PrimaryPhone, Mobile, Fax, "
    "PrimaryEmailAddr, WebAddr, Line1, Line2, City, CountrySubDivisionCode, PostalCode, Country\n";

// Id "new" is what a record not yet uploaded carries, as the reload in the round trip shows.
CustomerRecord Named(const wxString& displayName) {
    CustomerRecord r;
    r.Id = "new";
    r.DisplayName = displayName;
    return r;
}

// Used to find one expected message among the child process's errors.
bool Contains(const std::vector<wxString>& texts, const wxString& text) {
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

class NewCustomers : public ::testing::Test {
protected:
    NewCustomers() { lists.companyFolder = dir.Path(); }
    wxString Path() const { return dir.File(kNewCustomersFileName); }
    void WriteFile(const std::string& rows) { WriteBytes(Path(), kBom + kHeader + rows); }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

TEST_F(NewCustomers, RoundTripKeepsEveryTextAndTheFlag) {
    // A name holding a quote, a comma, backslashes, a literal backslash-n, a line feed, a CR LF
    // and a lone CR: every kind of character that could split a row or a field if it were written
    // raw.
    CustomerRecord tricky = Named(wxString::FromUTF8("Caf\xC3\xA9 \"Lune\", Smith\\Jones \\n\nsecond line\r\nthird\rend"));
    tricky.Title = "Dr";
    tricky.GivenName = "Ada";
    tricky.MiddleName = "B";
    tricky.FamilyName = "Quill";
    tricky.Suffix = "Jr";
    tricky.CompanyName = "C:\\temp";
    tricky.PrimaryPhone = "1";
    tricky.Mobile = "2";
    tricky.Fax = "3";
    tricky.PrimaryEmailAddr = "a@b.c; d@e.f";
    tricky.WebAddr = "https://example.com/a,b";
    tricky.Line1 = "L1";
    tricky.Line2 = "L2";
    tricky.City = "Orange";
    tricky.CountrySubDivisionCode = "NSW";
    tricky.PostalCode = "2800";
    tricky.Country = "Australia";
    // An uploaded record: its real Id and its flag must be written and read back.
    CustomerRecord uploaded = Named("Zed Works");
    uploaded.Id = "412";
    uploaded.Uploaded = true;
    lists.newCustomers = {tricky, uploaded};
    ASSERT_TRUE(lists.SaveNewCustomers());

    const std::string bytes = ReadBytes(Path());
    ASSERT_EQ(bytes.compare(0, kBom.size() + kHeader.size(), kBom + kHeader), 0);
    // Two rows, each on one line.
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 3);
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\r'), 0);
    // The uploaded row: the name and 17 empty text fields, all quoted, then the quoted Id and the
    // flag as a bare 1.
    EXPECT_NE(bytes.find("\n\"Zed Works\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\","
                         "\"412\",1\n"),
              std::string::npos);

    QBRefLists reread;
    reread.companyFolder = dir.Path();
    ASSERT_TRUE(reread.LoadNewCustomers());
    ASSERT_EQ(reread.newCustomers.size(), 2u);
    const CustomerRecord& back = reread.newCustomers[0];
    // CR LF is kept as LF; everything else exactly as held.
    EXPECT_EQ(back.DisplayName, wxString::FromUTF8("Caf\xC3\xA9 \"Lune\", Smith\\Jones \\n\nsecond line\nthird\rend"));
    EXPECT_EQ(back.CompanyName, "C:\\temp");
    EXPECT_EQ(back.WebAddr, "https://example.com/a,b");
    EXPECT_EQ(back.Country, "Australia");
    EXPECT_EQ(back.Suffix, "Jr");
    EXPECT_EQ(back.Id, "new");
    EXPECT_FALSE(back.Uploaded);
    EXPECT_EQ(reread.newCustomers[1].Id, "412");
    EXPECT_TRUE(reread.newCustomers[1].Uploaded);
    EXPECT_TRUE(log.Errors().empty());
}

// A NUL is text like any other: a row that holds one keeps it, its other fields and its
// line end, so the next customer is not merged into that field.
TEST_F(NewCustomers, ANulInAFieldIsKeptAndTheRowsAfterItStayRows) {
    // The s suffix makes a std::string, which keeps the NUL; a plain char pointer would end the
    // text at it.
    const std::string nulRow = "\"Hollis Bakery\",\"Dr\0 Jo\",\"Ada\"\n"s;
    WriteFile(nulRow + "\"Second\",\"Mr\"\n\"Third\"\n");
    // The explicit length of 6 keeps the NUL for the same reason.
    const wxString title(L"Dr\0 Jo", 6);
    const auto expectThree = [&](const QBRefLists& read) {
        ASSERT_EQ(read.newCustomers.size(), 3u);
        EXPECT_EQ(read.newCustomers[0].DisplayName, "Hollis Bakery");
        EXPECT_EQ(read.newCustomers[0].Title, title);
        EXPECT_EQ(read.newCustomers[0].GivenName, "Ada");
        EXPECT_EQ(read.newCustomers[1].DisplayName, "Second");
        EXPECT_EQ(read.newCustomers[1].Title, "Mr");
        EXPECT_EQ(read.newCustomers[2].DisplayName, "Third");
    };
    ASSERT_TRUE(lists.LoadNewCustomers());
    expectThree(lists);

    // The save writes the NUL back, and the reload must again find three rows.
    ASSERT_TRUE(lists.SaveNewCustomers());
    const std::string bytes = ReadBytes(Path());
    EXPECT_EQ(std::count(bytes.begin(), bytes.end(), '\n'), 4);  // the header and three rows
    // The NUL is written as it is, inside the quoted field.
    EXPECT_NE(bytes.find("\n\"Hollis Bakery\",\"Dr\0 Jo\",\"Ada\","s), std::string::npos);
    QBRefLists reread;
    reread.companyFolder = dir.Path();
    ASSERT_TRUE(reread.LoadNewCustomers());
    expectThree(reread);
    EXPECT_TRUE(log.Errors().empty());
}

// The backup holds exactly the previous file, while the file itself holds the second save.
TEST_F(NewCustomers, SavingKeepsThePreviousFileAsBackup) {
    lists.newCustomers = {Named("First")};
    ASSERT_TRUE(lists.SaveNewCustomers());
    const std::string first = ReadBytes(Path());
    lists.newCustomers = {Named("Second"), Named("Third")};
    ASSERT_TRUE(lists.SaveNewCustomers());
    EXPECT_EQ(ReadBytes(Path() + ".bak"), first);
    EXPECT_NE(ReadBytes(Path()).find("\"Third\""), std::string::npos);
    // Each save is recorded in the log file.
    EXPECT_NE(LogFileText().find("Save new customers file"), std::string::npos);
}

// Two saves come first, so the file and its backup both exist and differ.
TEST_F(NewCustomers, FailedSavesLeaveBothFilesAsTheyWere) {
    lists.newCustomers = {Named("First")};
    ASSERT_TRUE(lists.SaveNewCustomers());
    lists.newCustomers = {Named("Second")};
    ASSERT_TRUE(lists.SaveNewCustomers());
    const std::string current = ReadBytes(Path());
    const std::string backup = ReadBytes(Path() + ".bak");
    lists.newCustomers = {Named("Third")};
    // FailNextSaveAt makes the next save fail at one step, so each pass arms it again; whichever
    // step fails, the save returns false with one message naming the file, and neither file
    // changes.
    for (SafeSave::Step step : {SafeSave::Step::Open, SafeSave::Step::Write, SafeSave::Step::Fsync,
                                SafeSave::Step::Link, SafeSave::Step::Rename}) {
        log.Clear();
        SafeSave::FailNextSaveAt(step);
        EXPECT_FALSE(lists.SaveNewCustomers()) << static_cast<int>(step);
        EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error saving New Customers list file.\n" + Path()});
        EXPECT_EQ(ReadBytes(Path()), current);
        EXPECT_EQ(ReadBytes(Path() + ".bak"), backup);
    }
    // Clears any armed failure so that none can reach a later save.
    SafeSave::FailNextSaveAt(SafeSave::Step::None);
}

TEST_F(NewCustomers, SavingOutsideAFolder) {
    // With no company folder the save fails without a message.
    lists.companyFolder.clear();
    lists.newCustomers = {Named("First")};
    EXPECT_FALSE(lists.SaveNewCustomers());
    EXPECT_TRUE(log.All().empty());

    // A folder that does not exist fails with a message naming the folder and the file name joined
    // by "/".
    lists.companyFolder = dir.File("missing");
    EXPECT_FALSE(lists.SaveNewCustomers());
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error saving New Customers list file.\n" +
                                                  dir.File("missing") + "/" + kNewCustomersFileName});
}

TEST_F(NewCustomers, SavingAnEmptyListMovesTheFileToTheBackup) {
    lists.newCustomers = {Named("First")};
    ASSERT_TRUE(lists.SaveNewCustomers());
    const std::string saved = ReadBytes(Path());
    lists.newCustomers.clear();
    // An empty list with no refused rows writes no file: the save returns false, the file goes and
    // its bytes become the backup.
    EXPECT_FALSE(lists.SaveNewCustomers());
    EXPECT_FALSE(Exists(Path()));
    EXPECT_EQ(ReadBytes(Path() + ".bak"), saved);
    EXPECT_TRUE(log.Errors().empty());
    // Again, with no file at all.
    EXPECT_FALSE(lists.SaveNewCustomers());
    EXPECT_EQ(ReadBytes(Path() + ".bak"), saved);
    // A missing file loads as an empty list.
    EXPECT_TRUE(lists.LoadNewCustomers());
}

TEST_F(NewCustomers, LoadingReadsEveryGoodRowAndReportsTheBadOnes) {
    WriteFile("\"Two Fields\",\"Mr\"\r\n"
              "\r\n"
              "\"\",\"no name\"\n"
              "\"Flag Seven\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"88\",7\r"
              "\"Flag Zero\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"\",\"new\",0\n"
              "\"Last, no line end\"");
    // The stale record shows that the load replaces the list rather than adding to it.
    lists.newCustomers = {Named("stale")};
    EXPECT_TRUE(lists.LoadNewCustomers());
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error loading New Customers list file.\nName: " + Path() +
                                                  "\nLine 4: no name\n\nThe other new customers are loaded, and "
                                                  "these lines are kept in the file as they are.\nThe file as "
                                                  "loaded is kept as:\n" +
                                                  Path() + ".damaged"});
    // Four records: the blank line yields none, and the lone CR ends the Flag Seven row, so Flag
    // Zero stands as a row of its own.
    ASSERT_EQ(lists.newCustomers.size(), 4u);
    const CustomerRecord& two = lists.newCustomers[0];
    EXPECT_EQ(two.DisplayName, "Two Fields");
    EXPECT_EQ(two.Title, "Mr");
    EXPECT_EQ(two.GivenName, "");
    // A short row leaves the Id empty, not "new".
    EXPECT_EQ(two.Id, "");
    EXPECT_FALSE(two.Uploaded);
    // Any nonzero flag, here 7, reads as uploaded.
    EXPECT_TRUE(lists.newCustomers[1].Uploaded);
    EXPECT_EQ(lists.newCustomers[1].Id, "88");
    EXPECT_FALSE(lists.newCustomers[2].Uploaded);
    EXPECT_EQ(lists.newCustomers[3].DisplayName, "Last, no line end");
}

// A row with more fields than a save writes is damage: it is refused with its line, and
// the whole file is kept as ".damaged" before any save can drop the row. Rows with
// fewer fields, or commas inside quotes, are rows as before.
TEST_F(NewCustomers, RowsWithMoreFieldsThanASaveWritesAreRefusedAndKept) {
    std::string fields20 = "\"Full Row\"";
    // The name, 18 quoted fields and the flag make 20 fields, the most a save writes.
    for (int i = 0; i < 18; ++i) fields20 += ",\"f\"";
    fields20 += ",1";
    std::string fields10000 = "\"Huge\"";
    // 10,000 bare fields.
    for (int i = 1; i < 10000; ++i) fields10000 += ",c" + std::to_string(i);
    struct Case {
        const char* what;
        std::string row;
        const char* name;  // null: refused
    } cases[] = {
        {"20 fields", fields20, "Full Row"},
        {"20 fields, commas quoted", "\"A, B\"" + fields20.substr(fields20.find(',')), "A, B"},
        {"19 fields", fields20.substr(0, fields20.rfind(',')), "Full Row"},
        {"21 fields", fields20 + ",\"extra\"", nullptr},
        {"an empty 21st field", fields20 + ",", nullptr},
        {"10,000 fields", fields10000, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir folder;
        lists.companyFolder = folder.Path();
        const wxString path = folder.File(kNewCustomersFileName);
        const std::string bytes = kBom + kHeader + "\"Before\"\n" + c.row + "\n\"After\"\n";
        WriteBytes(path, bytes);
        // A backup with other bytes shows that the load leaves it alone.
        WriteBytes(path + ".bak", "older");
        log.Clear();
        EXPECT_TRUE(lists.LoadNewCustomers());
        std::vector<wxString> names;
        for (const CustomerRecord& r : lists.newCustomers) names.push_back(r.DisplayName);
        if (c.name) {
            EXPECT_TRUE(log.Errors().empty());
            EXPECT_EQ(names, (std::vector<wxString>{"Before", c.name, "After"}));
            // With nothing refused, no .damaged copy is made.
            EXPECT_FALSE(Exists(path + ".damaged"));
            continue;
        }
        EXPECT_EQ(names, (std::vector<wxString>{"Before", "After"}));
        ASSERT_EQ(log.Errors().size(), 1u);
        EXPECT_TRUE(log.Errors()[0].StartsWith("Error loading New Customers list file.\nName: " + path +
                                               "\nLine 3: more fields than a customer row has (20)\n"))
            << log.Errors()[0];
        // The load copies the whole file, as read, to .damaged and leaves both the file and the
        // backup unchanged.
        EXPECT_EQ(ReadBytes(path + ".damaged"), bytes);
        EXPECT_EQ(ReadBytes(path), bytes);
        EXPECT_EQ(ReadBytes(path + ".bak"), "older");
        // The save writes the refused row back as it was read, in its place.
        EXPECT_TRUE(lists.SaveNewCustomers());
        EXPECT_EQ(ReadBytes(path + ".damaged"), bytes);
        // The save moves the file as read into .bak and leaves .damaged as it was.
        EXPECT_EQ(ReadBytes(path + ".bak"), bytes);
        const std::string saved = ReadBytes(path);
        // The refused row must appear unchanged, between Before and After.
        const size_t at = saved.find("\n" + c.row + "\n");
        ASSERT_NE(at, std::string::npos);
        EXPECT_LT(saved.find("\"Before\""), at);
        EXPECT_GT(saved.find("\"After\""), at);
    }
}

// Rows that cannot be read never close the company: the good ones load, one message
// names every refused line with what is wrong with it and the ".damaged" copy, and
// every later save, whatever the list went through, writes each refused row back as
// it was read among the records it stood between. The copy is made once per content:
// the same bytes again make none, other bytes a copy of their own.
TEST_F(NewCustomers, RefusedRowsAreKeptInTheirPlacesByEverySave) {
    // Alder has 18 text fields, Id new and flag 0, 20 fields in all; extra and trailing reuse
    // Alder's fields after its name and add a 21st field, a quoted one and an empty one.
    std::string full = "\"Alder\"";
    for (int i = 0; i < 17; ++i) full += ",\"\"";
    full += ",\"new\",0";
    const std::string extra = "\"Spreadsheet Col\"" + full.substr(full.find(',')) + ",\"extra\"";
    const std::string trailing = "\"Trailing Comma\"" + full.substr(full.find(',')) + ",";
    const std::string nameless = "\"\",\"Ms\",\"Ada\"";
    const std::string bytes = kBom + kHeader + full + "\n" + extra + "\n\"Birch\"\n" + nameless + "\n" + trailing +
                              "\n\"Cedar\"\n";
    // WriteFile adds the mark and header again, so taking the substring makes the file equal to
    // bytes.
    WriteFile(bytes.substr(kBom.size() + kHeader.size()));

    ASSERT_TRUE(lists.LoadNewCustomers());
    EXPECT_EQ(lists.newCustomersState, FileLoadState::Loaded);
    std::vector<wxString> names;
    for (const CustomerRecord& r : lists.newCustomers) names.push_back(r.DisplayName);
    EXPECT_EQ(names, (std::vector<wxString>{"Alder", "Birch", "Cedar"}));
    EXPECT_EQ(log.Errors(),
              std::vector<wxString>{"Error loading New Customers list file.\nName: " + Path() +
                                    "\nLine 3: more fields than a customer row has (20)\nLine 5: no name\nLine 6: "
                                    "more fields than a customer row has (20)\n\nThe other new customers are "
                                    "loaded, and these lines are kept in the file as they are.\nThe file as loaded "
                                    "is kept as:\n" +
                                    Path() + ".damaged"});
    EXPECT_EQ(ReadBytes(Path() + ".damaged"), bytes);

    // The same rows loaded again (a Sync's reload) are not reported again, and the copy
    // of the same bytes is not made again.
    log.Clear();
    ASSERT_TRUE(lists.LoadNewCustomers());
    EXPECT_TRUE(log.Errors().empty());
    EXPECT_FALSE(Exists(Path() + ".damaged-2"));
    // ForgetReportedRows clears what was reported, so the next load of the same rows reports them
    // again.
    lists.ForgetReportedRows();
    ASSERT_TRUE(lists.LoadNewCustomers());
    EXPECT_EQ(log.Errors().size(), 1u);

    // A save with nothing changed writes each refused row where it was.
    ASSERT_TRUE(lists.SaveNewCustomers());
    // A row as the save writes it: the name, 17 empty fields, the Id (new for Alder and Dune,
    // empty for Birch and Cedar, whose short rows held none) and flag 0.
    const auto rowOf = [](const std::string& name) {
        std::string row = "\"" + name + "\"";
        for (int i = 0; i < 17; ++i) row += ",\"\"";
        return row + (name == "Alder" || name == "Dune" ? ",\"new\",0\n" : ",\"\",0\n");
    };
    // Each refused row comes back in its original place among the records.
    EXPECT_EQ(ReadBytes(Path()), kBom + kHeader + rowOf("Alder") + extra + "\n" + rowOf("Birch") + nameless + "\n" +
                                     trailing + "\n" + rowOf("Cedar"));

    // Birch deleted, Alder uploaded and purged, Dune added: the refused rows stay
    // between what is left of their neighbours, and nothing of them is lost.
    EXPECT_EQ(lists.DeleteNewCustomer("birch"), 1);
    // EraseNewCustomer takes an index; 0 is Alder.
    lists.EraseNewCustomer(0);
    lists.newCustomers.push_back(Named("Dune"));
    ASSERT_TRUE(lists.SaveNewCustomers());
    // With Alder and Birch gone, the refused rows follow one another, then Cedar, then Dune at the
    // end.
    EXPECT_EQ(ReadBytes(Path()), kBom + kHeader + extra + "\n" + nameless + "\n" + trailing + "\n" + rowOf("Cedar") +
                                     rowOf("Dune"));
    // With no record left, the file still holds the refused rows rather than going.
    lists.newCustomers.clear();
    // Unlike an empty list without refused rows, this save succeeds, and the file keeps the header
    // and the three rows.
    ASSERT_TRUE(lists.SaveNewCustomers());
    EXPECT_EQ(ReadBytes(Path()), kBom + kHeader + extra + "\n" + nameless + "\n" + trailing + "\n");

    // Other bytes with refused rows take a copy of their own; the first stays.
    log.Clear();
    // The rewritten file differs from the first one, so its refused rows get a .damaged-2 copy and
    // the message names that copy.
    ASSERT_TRUE(lists.LoadNewCustomers());
    EXPECT_TRUE(lists.newCustomers.empty());
    // refusedCustomerRows holds the three rows read back.
    EXPECT_EQ(lists.refusedCustomerRows.size(), 3u);
    EXPECT_EQ(ReadBytes(Path() + ".damaged"), bytes);
    EXPECT_EQ(ReadBytes(Path() + ".damaged-2"), ReadBytes(Path()));
    ASSERT_EQ(log.Errors().size(), 1u);
    EXPECT_TRUE(log.Errors()[0].EndsWith("\n" + Path() + ".damaged-2")) << log.Errors()[0];
}

// A spreadsheet's save gives every row a 21st field: one message for all of them.
TEST_F(NewCustomers, ASpreadsheetSaveOfEveryRowIsOneMessage) {
    std::string rows;
    // Thirty rows of a name, 18 empty fields, flag 0 and a trailing comma: 21 fields each, so
    // every row is refused.
    for (int i = 0; i < 30; ++i) {
        rows += "\"Customer " + std::to_string(i) + "\"";
        for (int f = 0; f < 18; ++f) rows += ",\"\"";
        rows += ",0,\n";
    }
    WriteFile(rows);
    ASSERT_TRUE(lists.LoadNewCustomers());
    EXPECT_TRUE(lists.newCustomers.empty());
    ASSERT_EQ(log.Errors().size(), 1u);
    // The first lines, then how many more: a message that fits the screen.
    EXPECT_NE(log.Errors()[0].Find("\nLine 2: more fields"), wxNOT_FOUND);
    EXPECT_NE(log.Errors()[0].Find("\nLine 13: more fields"), wxNOT_FOUND);
    EXPECT_EQ(log.Errors()[0].Find("\nLine 14: "), wxNOT_FOUND);
    EXPECT_NE(log.Errors()[0].Find("\nand 18 more lines (every one is in the log)\n"), wxNOT_FOUND);
    EXPECT_NE(LogFileText().find("New customer refused: Line 31: more fields"), std::string::npos);
    const std::string before = ReadBytes(Path());
    // With every row refused and no records, the save writes the mark, the header and the rows
    // back byte for byte.
    ASSERT_TRUE(lists.SaveNewCustomers());
    EXPECT_EQ(ReadBytes(Path()), before) << "written back exactly as read";
}

TEST_F(NewCustomers, TheFirstLineIsAlwaysTheHeader) {
    // Without a header the first row is taken as the header, so Lost is never read.
    WriteBytes(Path(), "\"Lost\",\"\"\n\"Kept\"\n");
    ASSERT_TRUE(lists.LoadNewCustomers());
    ASSERT_EQ(lists.newCustomers.size(), 1u);
    EXPECT_EQ(lists.newCustomers[0].DisplayName, "Kept");

    // A header and nothing more loads as an empty list.
    WriteFile("");
    ASSERT_TRUE(lists.LoadNewCustomers());
    EXPECT_TRUE(lists.newCustomers.empty());
}

TEST_F(NewCustomers, TextWithoutAMarkThatIsNotUtf8IsWindows1252) {
    // No mark, and bytes that are not valid UTF-8, so the row is read as Windows-1252.
    WriteBytes(Path(), kHeader + "\"Caf\xE9 \x93Lune\x94\"\n");
    ASSERT_TRUE(lists.LoadNewCustomers());
    ASSERT_EQ(lists.newCustomers.size(), 1u);
    EXPECT_EQ(lists.newCustomers[0].DisplayName, wxString::FromUTF8("Caf\xC3\xA9 \xE2\x80\x9CLune\xE2\x80\x9D"));
}

TEST_F(NewCustomers, NoFolderNoFileAndAnUnreadableFile) {
    lists.companyFolder.clear();
    lists.newCustomers = {Named("stale")};
    // Without a folder the load fails and empties the list.
    EXPECT_FALSE(lists.LoadNewCustomers());
    EXPECT_TRUE(lists.newCustomers.empty());
    lists.companyFolder = dir.Path();
    // A folder without the file loads an empty list silently.
    EXPECT_TRUE(lists.LoadNewCustomers());
    EXPECT_TRUE(log.All().empty());

    WriteFile("\"Someone\"\n");
    // The folder stays searchable while the file gets no permissions at all, so an unprivileged
    // process finds the file but cannot open it.
    ASSERT_EQ(::chmod(dir.Path().utf8_str(), 0755), 0);
    ASSERT_EQ(::chmod(Path().utf8_str(), 0), 0);
    const wxString path = Path();
    // The check runs in a child process that drops to an unprivileged user; each nonzero return
    // code marks a different failed check, and 0 means all passed.
    const int rc = RunInChild([&] {
        if (!DropToNobody()) return 3;
        QBRefLists child;
        child.companyFolder = dir.Path();
        LogCapture childLog;
        // The load must fail and record the state Unreadable.
        if (child.LoadNewCustomers() || child.newCustomersState != FileLoadState::Unreadable) return 1;
        return Contains(childLog.Errors(), "Error opening New Customers list file.\n" + path) ? 0 : 2;
    });
    EXPECT_EQ(rc, 0);

    // The empty list such a load leaves never replaces (or removes) the file.
    const std::string before = ReadBytes(path);
    lists.newCustomers.clear();
    // Sets the state that such a load leaves, here in the parent, then saves an empty list.
    lists.newCustomersState = FileLoadState::Unreadable;
    log.Clear();
    // The save refuses: one error, the file unchanged and no backup made.
    EXPECT_FALSE(lists.SaveNewCustomers());
    EXPECT_EQ(log.Errors(), std::vector<wxString>{"Error saving New Customers list file.\n" + path});
    EXPECT_EQ(ReadBytes(path), before);
    EXPECT_FALSE(Exists(path + ".bak"));
    // A load that reads the file lifts the refusal.
    ASSERT_TRUE(lists.LoadNewCustomers());
    EXPECT_EQ(lists.newCustomersState, FileLoadState::Loaded);
    // With the state Loaded, the same save succeeds.
    EXPECT_TRUE(lists.SaveNewCustomers());
}

TEST_F(NewCustomers, ParseLine) {
    CustomerRecord r = Named("keep");
    // Empty text fails and leaves the record untouched.
    EXPECT_FALSE(ParseNewCustomerLine("", r));
    EXPECT_EQ(r.DisplayName, "keep");
    // A row without a name fails.
    EXPECT_FALSE(ParseNewCustomerLine("\"\",\"Mr\"", r));
    // Doubled quotes inside a quoted field read as one quote, and a backslash followed by n reads
    // as a line break.
    EXPECT_TRUE(ParseNewCustomerLine("\"A \"\"quoted\"\" name\",\"line\\none\"", r));
    EXPECT_EQ(r.DisplayName, "A \"quoted\" name");
    EXPECT_EQ(r.Title, "line\none");
}

TEST_F(NewCustomers, BillToTexts) {
    struct Case {
        CustomerRecord record;
        const char* billTo;
    };
    CustomerRecord full = Named("Quill Labs");
    full.Title = "Dr";
    full.GivenName = "Ada";
    full.FamilyName = "Quill";
    full.CompanyName = "Quill Labs";
    full.Line1 = "3 High St";
    full.Line2 = "Rear";
    full.City = "Orange";
    full.CountrySubDivisionCode = "NSW";
    full.PostalCode = "2800";
    full.Country = "Australia";
    CustomerRecord onlyLine2 = Named("Second Line");
    onlyLine2.Line2 = "Rear";
    CustomerRecord sameCompany = Named("Hollis");
    sameCompany.CompanyName = "Hollis";
    sameCompany.PostalCode = "2795";
    CustomerRecord padded = Named("Padded");
    padded.Suffix = "  Sr";
    padded.Country = "NZ\t";
    // As the cases show, trimmed name parts take the first line in place of the display name, a
    // company equal to that line is not repeated, empty parts leave no line, and city, state and
    // postcode share one line.
    const Case cases[] = {
        {full, "Dr Ada Quill\nQuill Labs\n3 High St\nRear\nOrange NSW 2800\nAustralia"},
        {onlyLine2, "Second Line\nRear"},
        {sameCompany, "Hollis\n2795"},
        {padded, "Sr\nNZ"},
    };
    for (const Case& c : cases) {
        lists.newCustomers = {c.record};
        // The lookup is given the name in capitals, so it must ignore case.
        EXPECT_EQ(lists.GetNewCustomerBillTo(c.record.DisplayName.Upper()), c.billTo) << c.record.DisplayName;
    }
    // An unknown or empty name gives an empty text.
    EXPECT_EQ(lists.GetNewCustomerBillTo("Nobody"), "");
    EXPECT_EQ(lists.GetNewCustomerBillTo(""), "");

    CustomerRecord a = Named("Twin");
    a.City = "First";
    CustomerRecord b = Named("TWIN");
    b.City = "Second";
    lists.newCustomers = {a, b};
    // Two names that differ only in case: the first in list order answers.
    EXPECT_EQ(lists.GetNewCustomerBillTo("twin"), "Twin\nFirst");
}

TEST_F(NewCustomers, DeleteRemovesEveryMatchAndKeepsTheOrder) {
    lists.newCustomers = {Named("A"), Named("Twin"), Named("B"), Named("TWIN"), Named("C")};
    // Both case variants of Twin go, the count returned is 2, and the other records keep their
    // order.
    EXPECT_EQ(lists.DeleteNewCustomer("twin"), 2);
    ASSERT_EQ(lists.newCustomers.size(), 3u);
    EXPECT_EQ(lists.newCustomers[0].DisplayName, "A");
    EXPECT_EQ(lists.newCustomers[1].DisplayName, "B");
    EXPECT_EQ(lists.newCustomers[2].DisplayName, "C");
    EXPECT_EQ(lists.DeleteNewCustomer("Nobody"), 0);
    // The log file records the name as it was passed.
    EXPECT_NE(LogFileText().find("Delete New Customer: twin"), std::string::npos);
}
