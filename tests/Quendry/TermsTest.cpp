// The list loader frame, through the terms, and the term look-ups.
#include "RefListsTestHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Write puts raw bytes at the first term page's path, so tests can write broken documents as well
// as well-formed pages.
class Terms : public ::testing::Test {
protected:
    Terms() { lists.companyFolder = dir.Path(); }
    void Write(const std::string& bytes) { WriteBytes(dir.File(kTermFileName), bytes); }
    // Identifiers in map iteration order, which the duplicate test shows is the byte order of the
    // keys.
    std::vector<wxString> Keys() const {
        std::vector<wxString> keys;
        for (const auto& entry : lists.terms) keys.push_back(entry.second.Id);
        return keys;
    }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

TEST_F(Terms, ReadsBothKindsOfTerm) {
    Write(QueryPage("Term", R"([
        {"Id":"3","Name":"Net 30","DueDays":30,"Type":"DATE_DRIVEN"},
        {"Id":"4","Name":"15th","Type":"STANDARD","DayOfMonthDue":15,"DueNextMonthDays":10},
        {"Id":"5","Name":"Bare","Active":true},
        {"Id":"6","Name":"Odd","DayOfMonthDue":"15","DueNextMonthDays":2.5},
        {"Id":"7","Name":"Wide","DayOfMonthDue":4294967311,"DueNextMonthDays":-3},
        {"Id":"8","Name":"Past","DueDays":-9223372036854775807},
        {"Id":"9","Name":"Whole","DueDays":30.0}
    ])"));
    ASSERT_TRUE(lists.LoadTerms());
    // All seven are kept: odd member values fall back to defaults and do not drop a term.
    ASSERT_EQ(lists.terms.size(), 7u);
    const TermRecord& net = lists.terms.at("3");
    EXPECT_TRUE(net.Active);
    EXPECT_TRUE(net.IsStandard);  // "Type" is not consulted
    EXPECT_EQ(net.DueDays, 30);
    const TermRecord& dated = lists.terms.at("4");
    EXPECT_FALSE(dated.IsStandard);
    EXPECT_EQ(dated.DayOfMonthDue, 15);
    EXPECT_EQ(dated.DueNextMonthDays, 10);
    const TermRecord& bare = lists.terms.at("5");
    EXPECT_FALSE(bare.IsStandard);
    EXPECT_EQ(bare.DayOfMonthDue, 0);
    EXPECT_EQ(bare.DueNextMonthDays, 0);
    // Members that are no JSON integers leave the defaults.
    EXPECT_EQ(lists.terms.at("6").DayOfMonthDue, 0);
    EXPECT_EQ(lists.terms.at("6").DueNextMonthDays, 0);
    // IsStandard follows the presence of DueDays, not its type. 30.0 is no integer, so DueDays
    // keeps its default 0 while the term still counts as standard.
    EXPECT_TRUE(lists.terms.at("9").IsStandard);
    EXPECT_EQ(lists.terms.at("9").DueDays, 0);
    // An integer beyond 32 bits gives its low 32 bits, held unsigned or signed.
    EXPECT_EQ(lists.terms.at("7").DayOfMonthDue, 15);
    EXPECT_EQ(lists.terms.at("7").DueNextMonthDays, -3);
    // -9223372036854775807 is -2^63 + 1, whose low 32 bits are 1. In the same way 4294967311 is
    // 2^32 + 15, which gives 15.
    EXPECT_EQ(lists.terms.at("8").DueDays, 1);
    EXPECT_TRUE(log.Errors().empty());
}

TEST_F(Terms, KeysAreOrderedByTheirBytesAndTheLaterDuplicateWins) {
    Write(QueryPage("Term", R"([{"Id":"9","Name":"first nine"},{"Id":"100","Name":"hundred"},)"
                            R"({"Id":"10","Name":"ten"},{"Id":"9","Name":"second nine","DueDays":7}])"));
    ASSERT_TRUE(lists.LoadTerms());
    // "10" sorts before "100" and "9". The second "9" replaces the first whole, including the
    // IsStandard that its DueDays sets.
    EXPECT_EQ(Keys(), (std::vector<wxString>{"10", "100", "9"}));
    EXPECT_EQ(lists.GetTermName("9"), "second nine");
    EXPECT_TRUE(lists.terms.at("9").IsStandard);
}

TEST_F(Terms, LookUps) {
    Write(QueryPage("Term", "[{\"Id\":\"7\",\"Name\":\"Net 30\"},{\"Id\":\"12\",\"Name\":\"NET 30\"},"
                            "{\"Id\":\"\xC3\xA9t\xC3\xA9\",\"Name\":\"\xC3\xA9t\xC3\xA9 net\"}]"));
    ASSERT_TRUE(lists.LoadTerms());
    EXPECT_EQ(lists.GetTermIdByName("net 30"), "12");  // "12" sorts before "7"
    // Identifiers come back from their UTF-8 keys intact.
    EXPECT_EQ(lists.GetTermIdByName(wxString::FromUTF8("\xC3\xA9t\xC3\xA9 NET")), wxString::FromUTF8("\xC3\xA9t\xC3\xA9"));
    EXPECT_EQ(lists.GetTermName(wxString::FromUTF8("\xC3\xA9t\xC3\xA9")), wxString::FromUTF8("\xC3\xA9t\xC3\xA9 net"));
    EXPECT_EQ(lists.GetTermIdByName("Net 60"), "");
    EXPECT_EQ(lists.GetTermIdByName(""), "");
    EXPECT_EQ(lists.GetTermName("8"), "");
    EXPECT_EQ(lists.GetTermName(""), "");
}

TEST_F(Terms, EmptyAndMissingEntriesAreAnEmptyListWithoutMessage) {
    // An empty array, and a reply without the array (as the service sends for a
    // company without terms), are both an empty list.
    for (const std::string& page : {QueryPage("Term", "[]"), std::string(R"({"QueryResponse":{},"time":"x"})")}) {
        // The stale entry shows that a successful load of an empty page still clears the list.
        lists.terms["1"] = TermRecord();
        Write(page);
        EXPECT_TRUE(lists.LoadTerms()) << page;
        EXPECT_TRUE(lists.terms.empty());
    }
    EXPECT_TRUE(log.All().empty());
}

TEST_F(Terms, SilentFailuresEmptyTheList) {
    lists.terms["1"] = TermRecord();
    // Neither a missing file nor an empty companyFolder logs anything, yet both empty the list.
    EXPECT_FALSE(lists.LoadTerms());  // no file
    EXPECT_TRUE(lists.terms.empty());
    Write(QueryPage("Term", R"([{"Id":"1","Name":"Net 7"}])"));
    lists.companyFolder.clear();
    lists.terms["1"] = TermRecord();
    EXPECT_FALSE(lists.LoadTerms());
    EXPECT_TRUE(lists.terms.empty());
    EXPECT_TRUE(log.All().empty());
}

TEST_F(Terms, ReportedFailures) {
    struct Case {
        const char* what;
        std::string bytes;
        wxString message;
    } cases[] = {
        {"not JSON", "no json here", "Terms: Invalid JSON format:\nQuickBooks-Term-1.json"},
        {"an array document", "[1,2]", "Terms: Invalid JSON format:\nQuickBooks-Term-1.json"},
        {"no QueryResponse", R"({"Term":[]})", "Terms: JSON file is not QueryResponse."},
        {"QueryResponse no object", R"({"QueryResponse":"Term"})", "Terms: JSON file is not QueryResponse."},
        {"not an array", R"({"QueryResponse":{"Term":{"Id":"1"}}})", "Terms: not an array:\nQuickBooks-Term-1.json"},
        {"nothing usable", QueryPage("Term", R"([{"Id":"1","Active":false},{"Name":"no id"},{"Id":""},42])"),
         "Terms: no valid sales terms found in file:\nQuickBooks-Term-1.json"},
    };
    // The log is cleared for each case so that errors.back() is this case's message. The last case
    // drops an inactive term, one without Id, one with an empty Id, and a non-object, leaving
    // nothing usable.
    for (const Case& c : cases) {
        log.Clear();
        lists.terms["1"] = TermRecord();
        Write(c.bytes);
        EXPECT_FALSE(lists.LoadTerms()) << c.what;
        EXPECT_TRUE(lists.terms.empty()) << c.what;
        const std::vector<wxString> errors = log.Errors();
        ASSERT_FALSE(errors.empty()) << c.what;
        EXPECT_EQ(errors.back(), c.message) << c.what;
    }
}

// Only the first page's file is read. The second page, named through kQueryPageFileName, is
// ignored, so its term cannot be found by name.
TEST_F(Terms, OnlyTheFirstPageIsRead) {
    Write(QueryPage("Term", R"([{"Id":"1","Name":"Net 7"}])"));
    WritePage(dir, wxString::Format(kQueryPageFileName, "Term", 2), "Term",
              R"([{"Id":"2","Name":"Net 14"}])");
    ASSERT_TRUE(lists.LoadTerms());
    EXPECT_EQ(lists.terms.size(), 1u);
    EXPECT_EQ(lists.GetTermIdByName("Net 14"), "");
}
