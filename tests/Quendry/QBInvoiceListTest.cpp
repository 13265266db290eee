/*
 * Exercises QBInvoiceList, which keeps invoices as JSON documents. The tests cover which invoices
 * it keeps and how it reads the downloaded query pages, numbered from 1 until one is missing. They
 * also cover taking in a reply as SaveQueryResponse saves it as a page, saving and loading the
 * invoice file with a backup, finding by DocNumber, list rows, and conversion to an InvoiceRecord.
 * Invoices start as text from InvoiceText, get members set or removed by With, and are wrapped
 * into query pages by Page and written with WritePage. Errors are checked through LogCapture, and
 * the conversion's notes through the text of ComLog's file.
 */
#include "Quendry/QBInvoiceList.h"

#include "Common/ComLog.h"
#include "Common/SafeSave.h"
#include "Common/wxJSONFile.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/SyncRun.h"
#include "tests/support/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>

namespace {

// The smallest invoice the list keeps: an Id, a SyncToken, a CustomerRef with a value and a
// non-empty Line array. The UsableInvoices cases take each of these away in turn.
std::string InvoiceText(const std::string& id, const std::string& docNumber) {
    return R"({"CustomerRef":{"name":"Harbour","value":"58"},"DocNumber":")" + docNumber + R"(","Id":")" + id +
           R"(","Line":[{"Amount":10,"DetailType":"SalesItemLineDetail"}],"SyncToken":"0"})";
}

JsonDocument Invoice(const std::string& id, const std::string& docNumber) {
    return ParseJsonText(InvoiceText(id, docNumber));
}

// The invoice with each member named set to the value of its JSON text, or removed
// for nullptr.
JsonDocument With(JsonDocument invoice, std::initializer_list<std::pair<const char*, const char*>> members) {
    // Pairs are applied in order, so a later pair for the same key wins.
    for (const auto& [key, text] : members) {
        if (!text) {
            invoice.RemoveMember(key);
            continue;
        }
        // Within an array, since a document read from text starts with a bracket.
        const JsonDocument value = ParseJsonText(std::string("[") + text + "]");
        EXPECT_TRUE(value.IsArray() && value.Size() == 1) << text;
        // A text that does not parse to exactly one value fails the test and leaves the member as
        // it was. The value is copied with the invoice's own allocator, so it lives as long as the
        // invoice does.
        if (value.IsArray() && value.Size() == 1)
            SetJsonMember(invoice, key, JsonValue(value[0], invoice.GetAllocator()), invoice.GetAllocator());
    }
    return invoice;
}

std::string Page(const std::vector<std::string>& invoices) {
    std::string list;
    // Joins the invoice texts with commas. An empty vector gives an empty Invoice array, which is
    // not the same as kEmptyPage, where QueryResponse has no Invoice member at all.
    for (const std::string& invoice : invoices) list += (list.empty() ? "" : ",") + invoice;
    return R"({"QueryResponse":{"Invoice":[)" + list + R"(]},"time":"2020-09-05T10:15:30.123-07:00"})";
}

// The page that comes after the last invoice: a QueryResponse with no Invoice member.
const std::string kEmptyPage = R"({"QueryResponse":{},"time":"2020-09-05T10:15:30.123-07:00"})";

void WritePage(const TempDir& dir, int i, const std::string& bytes) {
    WriteBytes(dir.File(wxString::Format(kInvoicePageFileName, i)), bytes);
}

// Each kept invoice's DocNumber in list order, "" where it is missing, so order and contents are
// checked in one comparison.
std::vector<std::string> DocNumbers(const QBInvoiceList& list) {
    std::vector<std::string> out;
    for (size_t k = 0; k < list.Count(); ++k) {
        const JsonDocument invoice = list.Invoice(k);
        const JsonValue* number = JsonMember(invoice, "DocNumber");
        out.emplace_back(number ? JsonStringView(*number) : "");
    }
    return out;
}

// A file from the test data's qbinvoices folder; a failed read flags the test and gives an empty
// document.
JsonDocument Fixture(const char* name) {
    JsonDocument value;
    EXPECT_TRUE(LoadJsonFile(wxFileName(DataFile(wxString("qbinvoices/") + name)), value));
    return value;
}

// The log file outlives each test, so callers count before and after and compare. The search
// resumes one byte past each hit, so overlapping occurrences count too.
size_t CountInLog(const std::string& needle) {
    const std::string log = ReadBytes(ComLog().logPath);
    size_t count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Which invoices are kept

TEST(QBInvoiceList, UsableInvoices) {
    struct Case {
        const char* what;
        JsonDocument invoice;
        bool usable;
    };
    // A missing DocNumber is allowed, but each other member InvoiceText sets is needed. A
    // CustomerRef without a value fails, Line must be a non-empty array, and the invoice wrapped
    // in an array fails because it is no object.
    const Case cases[] = {
        {"complete", Invoice("1", "A"), true},
        {"no DocNumber", With(Invoice("1", "A"), {{"DocNumber", nullptr}}), true},
        {"no SyncToken", With(Invoice("1", "A"), {{"SyncToken", nullptr}}), false},
        {"no Id", With(Invoice("1", "A"), {{"Id", nullptr}}), false},
        {"CustomerRef without value", With(Invoice("1", "A"), {{"CustomerRef", R"({"name":"Harbour"})"}}), false},
        {"no CustomerRef", With(Invoice("1", "A"), {{"CustomerRef", nullptr}}), false},
        {"empty Line", With(Invoice("1", "A"), {{"Line", "[]"}}), false},
        {"Line not an array", With(Invoice("1", "A"), {{"Line", R"({"Amount":1})"}}), false},
        {"not an object", ParseJsonText("[" + InvoiceText("1", "A") + "]"), false},
        // What the list reads of an invoice: its members' containers hold only their length.
        {"Line of nulls", With(Invoice("1", "A"), {{"Line", "[null]"}}), true},
    };
    for (const Case& c : cases) EXPECT_EQ(QBInvoiceList::IsUsableInvoice(c.invoice), c.usable) << c.what;
}

// ---------------------------------------------------------------------------
// Downloaded pages

TEST(QBInvoiceList, ReadsPagesUntilOneIsMissingAndDropsUnusableInvoicesSilently) {
    // Invoice 9 has no SyncToken and is dropped without a log entry. Page 3 is missing, so page 4
    // is never read, and the kept invoices follow page order and then array order.
    TempDir dir;
    const std::string unusable = JsonText(With(Invoice("9", "BAD"), {{"SyncToken", nullptr}}));
    WritePage(dir, 1, Page({InvoiceText("1", "A"), unusable, InvoiceText("2", "B")}));
    WritePage(dir, 2, Page({InvoiceText("3", "C")}));
    WritePage(dir, 4, Page({InvoiceText("4", "D")}));  // beyond the gap: never read

    LogCapture log;
    QBInvoiceList list;
    EXPECT_TRUE(list.LoadDownloadedPages(dir.Path()));
    EXPECT_EQ(DocNumbers(list), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(log.All().empty());
}

// A page of 1000 invoices followed by kEmptyPage is how a download ends. Neither that nor a
// company with no invoices may log an error.
TEST(QBInvoiceList, AnEmptyPageIsNoError) {
    std::vector<std::string> thousand;
    for (int i = 0; i < 1000; ++i) thousand.push_back(InvoiceText(std::to_string(i), "N" + std::to_string(i)));
    struct Case {
        const char* what;
        std::vector<std::string> pages;
        size_t invoices;
    };
    const Case cases[] = {
        {"company without invoices", {kEmptyPage}, 0},
        {"empty page after a full one", {Page(thousand), kEmptyPage}, 1000},
        {"empty invoice array", {Page({})}, 0},
    };
    // Each case gets its own folder, with its pages written as 1, 2 and so on.
    for (const Case& c : cases) {
        TempDir dir;
        for (size_t i = 0; i < c.pages.size(); ++i) WritePage(dir, static_cast<int>(i + 1), c.pages[i]);
        LogCapture log;
        QBInvoiceList list;
        EXPECT_TRUE(list.LoadDownloadedPages(dir.Path())) << c.what;
        EXPECT_EQ(list.Count(), c.invoices) << c.what;
        EXPECT_TRUE(log.Errors().empty()) << c.what;
    }
}

// Page 1 is good, page 2 breaks as the case says, and page 3 is good. The load stops at page 2,
// returns false, keeps only page 1's invoice and logs the case's message. When QueryResponse is
// named twice, the second one, 5, is what counts, so invoice B from the first is not kept.
TEST(QBInvoiceList, AFailingPageEndsTheLoadAndKeepsTheEarlierInvoices) {
    struct Case {
        const char* what;
        std::string page2;
        wxString message;
    };
    const Case cases[] = {
        {"not JSON", "{\"QueryResponse\": {\"Invoice\": [", "Invoice: Invalid JSON format:\nQuickBooks-Invoice-2.json"},
        // What the page gave before its fault goes with it.
        {"cut off after an invoice",
         [] {
             // The cut falls inside the second invoice, after its CustomerRef and DocNumber, so
             // invoice B before it is whole while the document is not.
             const std::string page = Page({InvoiceText("2", "B"), InvoiceText("3", "B2")});
             return page.substr(0, page.find("\"Id\":\"3\""));
         }(),
         "Invoice: Invalid JSON format:\nQuickBooks-Invoice-2.json"},
        {"QueryResponse replaced after its invoices",
         R"({"QueryResponse":{"Invoice":[)" + InvoiceText("2", "B") + R"(]},"QueryResponse":5})",
         "Invoice: JSON file is not QueryResponse."},
        {"not an object", "[1, 2]", "Invoice: Invalid JSON format:\nQuickBooks-Invoice-2.json"},
        {"no QueryResponse", R"({"Fault":{}})", "Invoice: JSON file is not QueryResponse."},
        {"Invoice not an array", R"({"QueryResponse":{"Invoice":{"Id":"1"}}})",
         "Invoice: not an array:\nQuickBooks-Invoice-2.json"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WritePage(dir, 1, Page({InvoiceText("1", "A")}));
        WritePage(dir, 2, c.page2);
        WritePage(dir, 3, Page({InvoiceText("3", "C")}));
        LogCapture log;
        QBInvoiceList list;
        EXPECT_FALSE(list.LoadDownloadedPages(dir.Path())) << c.what;
        EXPECT_EQ(DocNumbers(list), std::vector<std::string>{"A"}) << c.what;
        ASSERT_FALSE(log.Errors().empty()) << c.what;
        EXPECT_EQ(log.Errors().back(), c.message) << c.what;
    }
}

// Page 2 alone is never read, because reading starts at page 1. An empty folder path also fails,
// and neither case logs.
TEST(QBInvoiceList, NoPagesOrNoFolderGiveFalseWithoutMessage) {
    TempDir dir;
    WritePage(dir, 2, Page({InvoiceText("1", "A")}));
    LogCapture log;
    QBInvoiceList list;
    EXPECT_FALSE(list.LoadDownloadedPages(dir.Path()));
    EXPECT_FALSE(list.LoadDownloadedPages(""));
    EXPECT_TRUE(list.Count() == 0);
    EXPECT_TRUE(log.All().empty());
}

// A reply saved as a page is read into the list in the same parse; what is no page of
// invoices leaves the list alone and is not saved: the download of the list fails.
TEST(QBInvoiceList, AReplySavedAsAPageIsReadIntoTheList) {
    // Invoices B and C with maxResults 2, a page as the download saves it.
    const std::string withCount = R"({"QueryResponse":{"Invoice":[)" + InvoiceText("2", "B") + "," +
                                  InvoiceText("3", "C") + R"(],"maxResults":2,"startPosition":1}})";
    struct Case {
        const char* what;
        std::string reply;
        bool saved, added;
        int results;
        std::vector<std::string> numbers;
    };
    const Case cases[] = {
        {"a page of invoices", withCount, true, true, 2, {"A", "B", "C"}},
        {"the empty page past the last", kEmptyPage, true, true, 0, {"A"}},
        {"no QueryResponse", R"({"Fault":{}})", false, false, 0, {"A"}},
        {"Invoice not an array", R"({"QueryResponse":{"Invoice":{"Id":"1"},"maxResults":1}})", false, false, 0, {"A"}},
        {"cut off after an invoice", withCount.substr(0, withCount.find("\"Id\":\"3\"")), false, false, 0, {"A"}},
    };
    // Each case starts from a list holding page 1's invoice A and offers the reply as page 2.
    for (const Case& c : cases) {
        TempDir dir;
        WritePage(dir, 1, Page({InvoiceText("1", "A")}));
        QBInvoiceList list;
        ASSERT_TRUE(list.LoadDownloadedPages(dir.Path()));
        WriteBytes(dir.File("reply.txt"), c.reply);
        const wxString target = dir.File(wxString::Format(kInvoicePageFileName, 2));
        LogCapture log;
        int n = 0;
        // Starts opposite to the expected value, so the check shows SaveQueryResponse set it.
        bool added = !c.added;
        // A refused reply writes no target file, leaves n at 0 even when it names maxResults, and
        // leaves the list alone. A saved reply is written byte for byte. The page of two sets n to
        // 2. kEmptyPage is saved and reported as added although it holds no invoice.
        EXPECT_EQ(SaveQueryResponse(dir.File("reply.txt"), target, "Invoice", n, &list, &added), c.saved) << c.what;
        if (c.saved) {
            EXPECT_EQ(added, c.added) << c.what;
            EXPECT_EQ(ReadBytes(target), c.reply) << c.what;
        } else {
            EXPECT_FALSE(Exists(target)) << c.what;
        }
        EXPECT_EQ(n, c.results) << c.what;
        EXPECT_EQ(DocNumbers(list), c.numbers) << c.what;
        // "b" finds B at index 1 only after the reply was taken in, so the case-blind DocNumber
        // lookup covers invoices added this way.
        EXPECT_EQ(list.FindByDocNumber("b"), c.numbers.size() > 1 ? 1 : -1) << c.what;
        // The list read as it came is the list a read of the saved pages gives.
        if (c.added) {
            QBInvoiceList again;
            ASSERT_TRUE(again.LoadDownloadedPages(dir.Path())) << c.what;
            EXPECT_EQ(DocNumbers(again), DocNumbers(list)) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// The invoice file

TEST(QBInvoiceList, SavedFileReadsBackWithEveryMemberAndKeepsABackup) {
    TempDir dir;
    WritePage(dir, 1, Page({JsonText(Fixture("invoice-full.json")), InvoiceText("2", "B")}));
    QBInvoiceList downloaded;
    ASSERT_TRUE(downloaded.LoadDownloadedPages(dir.Path()));
    const wxFileName file(dir.File(kQBInvoicesFileName));
    // A file already in place must end up as the backup.
    WriteBytes(file.GetFullPath(), "previous");

    ASSERT_TRUE(downloaded.SaveFile(file));
    const std::string bytes = ReadBytes(file.GetFullPath());
    // Byte for byte what the indented writer makes of the whole document.
    const wxFileName whole(dir.File("whole.json"));
    JsonDocument document(rapidjson::kObjectType);
    JsonAllocator& a = document.GetAllocator();
    JsonValue& invoices = SetJsonMember(document, "Invoice", JsonValue(rapidjson::kArrayType), a);
    invoices.PushBack(JsonValue(Fixture("invoice-full.json"), a), a);
    invoices.PushBack(JsonValue(Invoice("2", "B"), a), a);
    ASSERT_TRUE(wxJSONFile::SaveToFile(whole, document));
    // SaveFile writes exactly what wxJSONFile::SaveToFile makes of an object whose only member,
    // Invoice, holds the invoices in order, and it starts with the UTF-8 byte order mark.
    EXPECT_EQ(bytes, ReadBytes(whole.GetFullPath()));
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    // The file that was there before the save is kept with ".bak" added to its name.
    EXPECT_EQ(ReadBytes(file.GetFullPath() + ".bak"), "previous");
    ASSERT_EQ(downloaded.Count(), 2u);
    // The invoice as kept matches the fixture's own text, so nothing is lost on the way in.
    EXPECT_EQ(JsonText(downloaded.Invoice(0)), JsonText(Fixture("invoice-full.json")));

    QBInvoiceList loaded;
    ASSERT_TRUE(loaded.LoadFile(file));
    ASSERT_EQ(loaded.Count(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(JsonText(loaded.Invoice(k)), JsonText(downloaded.Invoice(k)));
    EXPECT_EQ(loaded.FindByDocNumber("b"), 1);

    // A second save moves the first save's bytes into the backup, replacing "previous".
    ASSERT_TRUE(loaded.SaveFile(file));
    EXPECT_EQ(ReadBytes(file.GetFullPath() + ".bak"), bytes);
}

// The file's bytes as the company's files have always held them, whatever order and
// form the service sent: members by name, a repeated member once with its last value,
// a whole floating value with its point, integers of either sign and width as they are.
TEST(QBInvoiceList, SavedFileHoldsEachValueInItsStoredForm) {
    TempDir dir;
    WritePage(dir, 1,
              R"({"QueryResponse":{"Invoice":[{"SyncToken":"0","Id":"1","DocNumber":"OLD","TotalAmt":10.0,)"
              R"("Balance":1e20,"Deposit":-5,"Big":18446744073709551615,"Rate":0.1,"Note":"Caf\u00e9\n\u0001",)"
              R"("CustomerRef":{"value":"58","name":"Old","name":"Harbour"},"Empty":{},"None":[],"Gone":null,)"
              R"("Line":[{"DetailType":"SalesItemLineDetail","Amount":10.0,"Taxable":true}],"DocNumber":"NEW"}]}})");
    QBInvoiceList downloaded;
    ASSERT_TRUE(downloaded.LoadDownloadedPages(dir.Path()));
    ASSERT_EQ(downloaded.Count(), 1u);
    // The repeated DocNumber counts with its last value, NEW, so OLD is not found. The customer
    // name comes from the last of the two CustomerRef names.
    EXPECT_EQ(downloaded.Fields(0).docNumber, "NEW");
    EXPECT_EQ(downloaded.Fields(0).customerName, "Harbour");
    EXPECT_DOUBLE_EQ(downloaded.Fields(0).total, 10);
    EXPECT_EQ(downloaded.FindByDocNumber("old"), -1);
    EXPECT_EQ(downloaded.FindByDocNumber("new"), 0);

    const std::string expected = "\xEF\xBB\xBF{\n"
                                 "   \"Invoice\": [\n"
                                 "      {\n"
                                 "         \"Balance\": 1e+20,\n"
                                 "         \"Big\": 18446744073709551615,\n"
                                 "         \"CustomerRef\": {\n"
                                 "            \"name\": \"Harbour\",\n"
                                 "            \"value\": \"58\"\n"
                                 "         },\n"
                                 "         \"Deposit\": -5,\n"
                                 "         \"DocNumber\": \"NEW\",\n"
                                 "         \"Empty\": {},\n"
                                 "         \"Gone\": null,\n"
                                 "         \"Id\": \"1\",\n"
                                 "         \"Line\": [\n"
                                 "            {\n"
                                 "               \"Amount\": 10.0,\n"
                                 "               \"DetailType\": \"SalesItemLineDetail\",\n"
                                 "               \"Taxable\": true\n"
                                 "            }\n"
                                 "         ],\n"
                                 "         \"None\": [],\n"
                                 "         \"Note\": \"Caf\xC3\xA9\\n\\u0001\",\n"
                                 "         \"Rate\": 0.1,\n"
                                 "         \"SyncToken\": \"0\",\n"
                                 "         \"TotalAmt\": 10.0\n"
                                 "      }\n"
                                 "   ]\n"
                                 "}\n";
    const wxFileName file(dir.File(kQBInvoicesFileName));
    ASSERT_TRUE(downloaded.SaveFile(file));
    EXPECT_EQ(ReadBytes(file.GetFullPath()), expected);

    // Read back and written again, and built again from the list's text.
    QBInvoiceList loaded;
    // A load followed by a save gives the same bytes, and the loaded invoice matches the one
    // parsed from the expected text.
    ASSERT_TRUE(loaded.LoadFile(file));
    ASSERT_TRUE(loaded.SaveFile(file));
    EXPECT_EQ(ReadBytes(file.GetFullPath()), expected);
    const JsonDocument whole = ParseJsonText(expected);
    const JsonValue* invoices = JsonMember(whole, "Invoice");
    ASSERT_TRUE(invoices && invoices->IsArray() && invoices->Size() == 1);
    EXPECT_EQ(JsonText(loaded.Invoice(0)), JsonText((*invoices)[0]));
}

// After a list holding OLD has been saved, a download that finds no invoices must still replace
// the file with an empty Invoice array rather than leave OLD in it.
TEST(QBInvoiceList, ACompanyWithoutInvoicesSavesAnEmptyList) {
    TempDir dir;
    WritePage(dir, 1, kEmptyPage);
    const wxFileName file(dir.File(kQBInvoicesFileName));
    QBInvoiceList stale;
    stale.LoadDownloadedPages(dir.Path());  // nothing yet
    WritePage(dir, 1, Page({InvoiceText("1", "OLD")}));
    ASSERT_TRUE(stale.LoadDownloadedPages(dir.Path()));
    ASSERT_TRUE(stale.SaveFile(file));

    WritePage(dir, 1, kEmptyPage);
    QBInvoiceList none;
    ASSERT_TRUE(none.LoadDownloadedPages(dir.Path()));
    LogCapture log;
    ASSERT_TRUE(none.SaveFile(file));
    JsonDocument saved;
    ASSERT_TRUE(LoadJsonFile(file, saved));
    EXPECT_EQ(JsonText(saved), R"({"Invoice":[]})");
    const wxFileName whole(dir.File("whole.json"));
    ASSERT_TRUE(wxJSONFile::SaveToFile(whole, saved));
    EXPECT_EQ(ReadBytes(file.GetFullPath()), ReadBytes(whole.GetFullPath()));

    QBInvoiceList loaded;
    // A file whose Invoice array is empty gives false, yet no error is logged.
    EXPECT_FALSE(loaded.LoadFile(file));  // nothing to show, and nothing wrong
    EXPECT_TRUE(loaded.Count() == 0);
    EXPECT_TRUE(log.Errors().empty());
}

// A current file and an older backup are both in place, so each failed step can be shown to leave
// both untouched.
TEST(QBInvoiceList, AFailedSaveLeavesTheFilesAndTheList) {
    TempDir dir;
    const wxFileName file(dir.File(kQBInvoicesFileName));
    WriteBytes(file.GetFullPath(), "current");
    WriteBytes(file.GetFullPath() + ".bak", "older");
    WritePage(dir, 1, Page({InvoiceText("1", "A"), InvoiceText("2", "B")}));
    QBInvoiceList list;
    ASSERT_TRUE(list.LoadDownloadedPages(dir.Path()));

    // Each pass makes the safe save fail at one step: write, link or rename. Every time, SaveFile
    // returns false and logs an error. It also leaves the file, its backup, the list and the
    // DocNumber lookup as they were.
    for (SafeSave::Step step : {SafeSave::Step::Write, SafeSave::Step::Link, SafeSave::Step::Rename}) {
        LogCapture log;
        SafeSave::FailNextSaveAt(step);
        EXPECT_FALSE(list.SaveFile(file));
        EXPECT_FALSE(log.Errors().empty());
        EXPECT_EQ(ReadBytes(file.GetFullPath()), "current");
        EXPECT_EQ(ReadBytes(file.GetFullPath() + ".bak"), "older");
        EXPECT_EQ(DocNumbers(list), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(list.FindByDocNumber("B"), 1);
    }
    // Turns off the planned failure so no later save runs into it; a save to an empty file name
    // then fails by itself.
    SafeSave::FailNextSaveAt(SafeSave::Step::None);
    EXPECT_FALSE(list.SaveFile(wxFileName()));
}

TEST(QBInvoiceList, LoadFileFailures) {
    struct Case {
        const char* what;
        const char* bytes;  // nullptr: no file
        wxString message;   // empty: no message
    };
    // The path of the file goes in place of %s. A missing file, and a file whose only invoice is
    // unusable, both give false with no message.
    const Case cases[] = {
        {"missing", nullptr, ""},
        {"not JSON", "{\"Invoice\": [", "Invoice: Invalid JSON format:\n%s"},
        {"not an object", "[]", "Invoice: Invalid JSON format:\n%s"},
        {"no Invoice", R"({"QueryResponse":{}})", "Invoice: no Invoice found in JSON file."},
        {"Invoice not an array", R"({"Invoice":{}})", "Invoice: not an array:\n%s"},
        {"no usable invoice", R"({"Invoice":[{"Id":"1"}]})", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const wxString path = dir.File(kQBInvoicesFileName);
        if (c.bytes) WriteBytes(path, c.bytes);
        LogCapture log;
        QBInvoiceList list;
        EXPECT_FALSE(list.LoadFile(wxFileName(path))) << c.what;
        EXPECT_TRUE(list.Count() == 0) << c.what;
        if (c.message.empty()) {
            EXPECT_TRUE(log.Errors().empty()) << c.what;
        } else {
            ASSERT_FALSE(log.Errors().empty()) << c.what;
            EXPECT_EQ(log.Errors().back(), wxString::Format(c.message, path)) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Finding by number

TEST(QBInvoiceList, FindByDocNumberGivesTheFirstMatchWithoutRegardToCase) {
    // Five invoices in order: inv-7, INV-8, INV-7, one without DocNumber, and one whose DocNumber
    // is the number 1042.
    TempDir dir;
    const std::string noNumber = JsonText(With(Invoice("4", ""), {{"DocNumber", nullptr}}));
    const std::string numeric = JsonText(With(Invoice("5", ""), {{"DocNumber", "1042"}}));
    WritePage(dir, 1,
              Page({InvoiceText("1", "inv-7"), InvoiceText("2", "INV-8"), InvoiceText("3", "INV-7"), noNumber, numeric}));
    QBInvoiceList list;
    ASSERT_TRUE(list.LoadDownloadedPages(dir.Path()));
    // "INV-7" gives 0, not 2: the first match wins and case is ignored.
    EXPECT_EQ(list.FindByDocNumber("INV-7"), 0);
    EXPECT_EQ(list.FindByDocNumber("Inv-8"), 1);
    // An empty number finds the invoice without a DocNumber at index 3, and a numeric DocNumber is
    // found by its digits.
    EXPECT_EQ(list.FindByDocNumber(""), 3);
    EXPECT_EQ(list.FindByDocNumber("1042"), 4);
    EXPECT_EQ(list.FindByDocNumber("INV-9"), -1);

    // Loading again replaces the whole list, so inv-7 is no longer found, and after Clear nothing
    // is.
    WritePage(dir, 1, Page({InvoiceText("9", "INV-8")}));
    ASSERT_TRUE(list.LoadDownloadedPages(dir.Path()));
    EXPECT_EQ(list.FindByDocNumber("inv-8"), 0);
    EXPECT_EQ(list.FindByDocNumber("inv-7"), -1);
    list.Clear();
    EXPECT_EQ(list.FindByDocNumber("inv-8"), -1);
}

// ---------------------------------------------------------------------------
// List rows

TEST(QBInvoiceList, ListRowFromTheMembers) {
    // The row already holds text and must come back with only the new columns.
    wxArrayString row;
    row.Add("left over");
    QBInvoiceList::MakeListRow(Fixture("invoice-full.json"), row, "QB");
    const wxDateTime date(1, wxDateTime::Sep, 2020), due(15, wxDateTime::Oct, 2020);
    // The columns are: the tag given, the invoice date in the locale's short form, DocNumber,
    // customer name and the due date. Then come the balance, the amount without GST, GST and the
    // total, with thousands separators and two decimals, and last both dates as ISO text. The
    // total 1,234.50 less GST 112.23 gives 1,122.27, and 234.50 is the total less the 1000 paid.
    ASSERT_EQ(row.size(), 11u);
    EXPECT_EQ(row[0], "QB");
    EXPECT_EQ(row[1], ListDateLocale::ShortDate(date));
    EXPECT_EQ(row[2], "1037");
    EXPECT_EQ(row[3], wxString::FromUTF8("Harbour Café & Co"));
    EXPECT_EQ(row[4], ListDateLocale::ShortDate(due));
    EXPECT_EQ(row[5], "234.50");
    EXPECT_EQ(row[6], "1,122.27");
    EXPECT_EQ(row[7], "112.23");
    EXPECT_EQ(row[8], "1,234.50");
    EXPECT_EQ(row[9], "2020-09-01");
    EXPECT_EQ(row[10], "2020-10-15");

    // An unreadable date and nothing else gives empty texts and 0.00 amounts, still in 11 columns.
    QBInvoiceList::MakeListRow(ParseJsonText(R"({"TxnDate":"not a date"})"), row, "QB");
    const std::vector<wxString> bare = {"QB", "", "", "", "", "0.00", "0.00", "0.00", "0.00", "", ""};
    EXPECT_EQ(std::vector<wxString>(row.begin(), row.end()), bare);
}

// ---------------------------------------------------------------------------
// Conversion to a record

TEST(QBInvoiceList, ConvertsAServiceInvoice) {
    // Dates are compared as ISO text and ModifiedDate as epoch milliseconds, so the zone does not
    // change the expected values.
    ScopedTimeZone sydney("Australia/Sydney");
    // The log file is shared, so "Unsupported CustomField" lines are counted before the conversion
    // and the difference is taken.
    const size_t unsupportedBefore = CountInLog("Unsupported CustomField");
    const InvoiceRecord r = QBInvoiceList::InvoiceFromJson(Fixture("invoice-full.json"));

    EXPECT_EQ(IsoDate(r.InvoiceDate), "2020-09-01");
    EXPECT_EQ(IsoDate(r.DueDate), "2020-10-15");
    EXPECT_EQ(r.ModifiedDate.GetValue().GetValue(), 1599326130123LL);
    EXPECT_FALSE(r.PaidDate.IsValid());
    EXPECT_EQ(r.InvoiceNum, "1037");
    EXPECT_EQ(r.CustomerID, "58");
    EXPECT_EQ(r.CustomerName, wxString::FromUTF8("Harbour Café & Co"));
    EXPECT_EQ(r.TermID, "3");
    EXPECT_EQ(r.TermName, "Net 30");
    EXPECT_DOUBLE_EQ(r.TotalAmount, 1234.5);
    EXPECT_DOUBLE_EQ(r.PaidAmount, 1000);
    EXPECT_DOUBLE_EQ(r.GST, 112.23);
    // The amount without GST is the total less the tax: 1234.5 - 112.23 = 1122.27.
    EXPECT_DOUBLE_EQ(r.TotalExGST, 1234.5 - 112.23);
    EXPECT_EQ(r.Message, "Thank you for your business.\nPlease pay by transfer.");
    EXPECT_EQ(r.BillAddrID, "96");
    EXPECT_EQ(r.BillAddress, wxString::FromUTF8("Harbour Café & Co\n12 Wharf Rd\nBalmain NSW 2041"));
    // Custom field one becomes CustomField1; the second is only logged as unsupported, once and
    // with its value, and the third logs nothing.
    EXPECT_EQ(r.CustomField1, "PO-4471");
    EXPECT_EQ(CountInLog("Unsupported CustomField 2 = North"), 1u);
    EXPECT_EQ(CountInLog("Unsupported CustomField") - unsupportedBefore, 1u);  // none for the third
    EXPECT_EQ(r.taxCalcType, TaxExcluded);
    EXPECT_FALSE(r.WasUploaded);
    EXPECT_TRUE(r.valid);

    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0].LineNum, 1);
    EXPECT_EQ(r.lines[0].LineType, SalesItemLine);
    EXPECT_EQ(r.lines[0].ItemID, "12");
    EXPECT_EQ(r.lines[0].ItemName, "Racking");
    EXPECT_EQ(r.lines[0].Description, "Pallet racking, 3 bays");
    EXPECT_DOUBLE_EQ(r.lines[0].Qty, 3);
    EXPECT_DOUBLE_EQ(r.lines[0].UnitPrice, 357.4233);
    EXPECT_DOUBLE_EQ(r.lines[0].Amount, 1072.27);
    EXPECT_EQ(r.lines[0].TaxCodeID, "10");
    EXPECT_EQ(r.lines[1].LineNum, 2);
    EXPECT_EQ(r.lines[1].LineType, DescriptionLine);
    EXPECT_EQ(r.lines[1].TaxCodeID, "10");
    EXPECT_EQ(r.lines[2].LineNum, 3);
    EXPECT_EQ(r.lines[2].ItemName, "Freight");
    // The subtotal line has no number, so it gets -1 and sorts after the numbered lines.
    EXPECT_EQ(r.lines[3].LineNum, -1);
    EXPECT_EQ(r.lines[3].LineType, SubTotalDetailLine);
}

TEST(QBInvoiceList, ConversionOfTotalsAddressesAndTaxModes) {
    // TotalAmt 110 with Balance 0 gives a paid amount of 110 - 0 = 110, and TotalTax 10 gives GST
    // 10 and 110 - 10 = 100 without GST.
    const JsonDocument inv =
        With(Invoice("1", "A"), {{"TotalAmt", "110"}, {"Balance", "0"}, {"TxnTaxDetail", R"({"TotalTax":10})"}});
    InvoiceRecord r = QBInvoiceList::InvoiceFromJson(inv);
    EXPECT_DOUBLE_EQ(r.PaidAmount, 110);
    EXPECT_DOUBLE_EQ(r.TotalExGST, 100);
    EXPECT_DOUBLE_EQ(r.GST, 10);

    struct Address {
        const char* billAddr;
        const char* id;
        const char* text;
    };
    // BillAddr's Id becomes BillAddrID, "" when absent. Lines follow FormatAddress: an empty Line1
    // leaves a blank first line, while missing or empty later lines are dropped.
    const Address addresses[] = {
        {R"({"Id":"5","Line2":"12 Wharf Rd"})", "5", "\n12 Wharf Rd"},
        {R"({"Line1":"Harbour","Line3":"Balmain"})", "", "Harbour\nBalmain"},
        {R"({"Line1":"","Line2":"B","Line4":"","Line5":"E"})", "", "\nB\nE"},
        {"{}", "", ""},
        // As the service sends them: the town and the rest in members of their own.
        {R"({"Id":"7","Line1":"4581 Finch St.","City":"Bridgeport","CountrySubDivisionCode":"WA",
             "PostalCode":"98052","Country":"USA"})",
         "7", "4581 Finch St.\nBridgeport WA 98052\nUSA"},
        {R"({"Line1":"Harbour","PostalCode":"2041"})", "", "Harbour\n2041"},
    };
    for (const Address& a : addresses) {
        r = QBInvoiceList::InvoiceFromJson(With(Invoice("1", "A"), {{"BillAddr", a.billAddr}}));
        EXPECT_EQ(r.BillAddrID, a.id) << a.billAddr;
        EXPECT_EQ(r.BillAddress, a.text) << a.billAddr;
    }

    struct Mode {
        const char* member;  // JSON text; nullptr: absent
        GlobalTaxCalculationEnum mode;
    };
    // The mode must match exactly, so an unknown spelling such as lower case gives NotApplicable,
    // and a missing member gives TaxExcluded.
    const Mode modes[] = {{R"("TaxInclusive")", TaxInclusive},
                          {R"("TaxExcluded")", TaxExcluded},
                          {R"("NotApplicable")", NotApplicable},
                          {R"("taxinclusive")", NotApplicable},
                          {nullptr, TaxExcluded}};
    for (const Mode& m : modes) {
        const JsonDocument withMode = With(Invoice("1", "A"), {{"GlobalTaxCalculation", m.member}});
        EXPECT_EQ(QBInvoiceList::InvoiceFromJson(withMode).taxCalcType, m.mode) << (m.member ? m.member : "absent");
    }
}

TEST(QBInvoiceList, ConversionOfLineKinds) {
    // Eleven lines go in and nine come out. The lines with no DetailType or an empty one are
    // dropped, and TaxLineDetail becomes OtherDetailLine.
    const JsonDocument inv = With(Invoice("1", "A"), {{"Line", R"([
        {"LineNum": 5, "Amount": 99, "Description": "no item", "DetailType": "SalesItemLineDetail",
         "SalesItemLineDetail": {"Qty": 2, "UnitPrice": 49.5, "TaxCodeRef": {"value": "10"}}},
        {"LineNum": 1, "Amount": 30, "DetailType": "GroupLineDetail",
         "GroupLineDetail": {"GroupItemRef": {"value": "40", "name": "Kit"}, "Quantity": 3}},
        {"LineNum": 2, "Amount": 0, "Description": "Subtotal: $1,234.50", "DetailType": "DescriptionOnly",
         "DescriptionLineDetail": {"TaxCodeRef": {"value": "10"}}},
        {"LineNum": 3, "Amount": 5, "Description": "Subtotal: $1,234.50", "DetailType": "DescriptionOnly"},
        {"LineNum": 4, "Amount": 0, "Description": "subtotal: 12", "DetailType": "DescriptionOnly"},
        {"LineNum": 6, "Amount": -10, "DetailType": "DiscountLineDetail",
         "DiscountLineDetail": {"PercentBased": true, "DiscountPercent": 12.5, "TaxCodeRef": {"value": "11"}}},
        {"LineNum": 7, "Amount": 1, "DetailType": "TaxLineDetail"},
        {"LineNum": 8, "Amount": 1, "Description": "no kind"},
        {"LineNum": 9, "Amount": 1, "DetailType": ""},
        {"Amount": 1264.5, "DetailType": "SubTotalLineDetail", "SubTotalLineDetail": {}},
        {"LineNum": 4294967297, "DetailType": "SubTotalLineDetail"}
    ])"}});
    const InvoiceRecord r = QBInvoiceList::InvoiceFromJson(inv);
    ASSERT_EQ(r.lines.size(), 9u);
    struct Expected {
        int lineNum;
        LineDetailTypeEnum kind;
        double amount;
    };
    // Numbered lines ascending (a number beyond 32 bits is cut to 1), then the unnumbered.
    const Expected expected[] = {{1, GroupLine, 30},          {1, SubTotalDetailLine, 0},
                                 {2, SubtotalTextLine, 1234.5}, {3, SubtotalTextLine, 5},
                                 {4, DescriptionLine, 0},     {5, SalesItemLine, 0},
                                 {6, DiscountLine, -10},      {7, OtherDetailLine, 1},
                                 {-1, SubTotalDetailLine, 1264.5}};
    // Lines with equal numbers keep their input order: the group line came before the oversized
    // number, so it stays first of the two numbered 1. A DescriptionOnly line starting "Subtotal:
    // " with amount 0 takes 1234.5 from its text, while one with amount 5 keeps the 5. "subtotal:
    // " in lower case stays a description line.
    for (size_t i = 0; i < r.lines.size(); ++i) {
        EXPECT_EQ(r.lines[i].LineNum, expected[i].lineNum) << i;
        EXPECT_EQ(r.lines[i].LineType, expected[i].kind) << i;
        EXPECT_DOUBLE_EQ(r.lines[i].Amount, expected[i].amount) << i;
    }
    // The group line takes its item from GroupItemRef and its quantity from Quantity. The subtotal
    // text line takes its tax code from DescriptionLineDetail.
    EXPECT_EQ(r.lines[0].ItemID, "40");
    EXPECT_EQ(r.lines[0].ItemName, "Kit");
    EXPECT_DOUBLE_EQ(r.lines[0].Qty, 3);
    EXPECT_EQ(r.lines[2].TaxCodeID, "10");
    // The sales line without an ItemRef keeps an empty item along with its Qty, UnitPrice and
    // TaxCodeRef.
    EXPECT_TRUE(r.lines[5].ItemID.empty());
    EXPECT_DOUBLE_EQ(r.lines[5].Qty, 2);
    EXPECT_DOUBLE_EQ(r.lines[5].UnitPrice, 49.5);
    EXPECT_EQ(r.lines[5].TaxCodeID, "10");
    EXPECT_TRUE(r.lines[6].PercentBased);
    EXPECT_DOUBLE_EQ(r.lines[6].DiscountPercent, 12.5);
    EXPECT_EQ(r.lines[6].TaxCodeID, "11");

    // When every line is dropped, the record has no lines and is marked not valid.
    const JsonDocument kindless = With(Invoice("1", "A"), {{"Line", R"([{"Amount":1},{"Amount":2,"DetailType":""}])"}});
    const InvoiceRecord none = QBInvoiceList::InvoiceFromJson(kindless);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_FALSE(none.valid);
}

// A TxnDate and a LastUpdatedTime that do not parse, with no DueDate, leave all three dates at the
// time of conversion. Each must be at most 5 seconds after the moment taken before the call and no
// earlier than 1 second before it.
TEST(QBInvoiceList, ConversionWithoutDatesKeepsTheCurrentTime) {
    const JsonDocument inv =
        With(Invoice("1", "A"), {{"TxnDate", R"("soon")"}, {"MetaData", R"({"LastUpdatedTime":"yesterday"})"}});
    const wxDateTime before = wxDateTime::Now();
    const InvoiceRecord r = QBInvoiceList::InvoiceFromJson(inv);
    for (const wxDateTime& d : {r.InvoiceDate, r.DueDate, r.ModifiedDate}) {
        ASSERT_TRUE(d.IsValid());
        EXPECT_LE((d - before).GetSeconds().GetValue(), 5);
        EXPECT_GE(d, before - wxTimeSpan::Seconds(1));
    }
}

}  // namespace
