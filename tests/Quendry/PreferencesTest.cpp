// Preferences and company information.
#include "RefListsTestHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// The texts of custom-field entries, their groups and a preferences element holding them.
std::string UseCustom1(bool on) {
    // An entry holding the switch for sales custom field one as a BooleanValue.
    return std::string(R"({"Name":"SalesFormsPrefs.UseSalesCustom1","BooleanValue":)") + (on ? "true" : "false") + "}";
}
std::string Custom1Name(const std::string& name, const std::string& label) {
    // An entry naming a custom field, with its label as a StringValue. Name and label are pasted
    // in unescaped, so they must hold no quote.
    return R"({"Name":")" + name + R"(","StringValue":")" + label + R"("})";
}

// One preferences element whose SalesFormsPrefs has the given text as its CustomField member;
// Group puts entries under the same member name one level down.
std::string WithCustomFields(const std::string& groups) { return R"({"SalesFormsPrefs":{"CustomField":)" + groups + "}}"; }
std::string Group(const std::string& entries) { return R"({"CustomField":)" + entries + "}"; }

// Each test gets a fresh temporary company folder, which the lists read their preference file
// from, and a log capture so tests can check what was reported.
class Preferences : public ::testing::Test {
protected:
    Preferences() { lists.companyFolder = dir.Path(); }
    // Writes the elements as the page's "Preferences" array, replacing any earlier file, and
    // returns what LoadPreferences reports.
    bool Load(const std::string& elements) {
        WritePage(dir, kPreferencesFileName, "Preferences", elements);
        return lists.LoadPreferences();
    }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

// Only the first element is read, so "Second" never replaces "Clients". The switch comes from the
// first custom-field group and the label from the second.
TEST_F(Preferences, ReadsTheFirstElement) {
    ASSERT_TRUE(Load(JsonArray({
        R"({"AccountingInfoPrefs":{"CustomerTerminology":"Clients"},)"
        R"("SalesFormsPrefs":{"AllowDiscount":true,"CustomTxnNumbers":true,"DefaultTerms":{"value":"3"},)"
        R"("DefaultCustomerMessage":"Thanks","CustomField":)" +
            JsonArray({Group(JsonArray({UseCustom1(true)})),
                       Group(JsonArray({Custom1Name("SalesFormsPrefs.SalesCustomName1", "PO")}))}) +
            "}}",
        R"({"AccountingInfoPrefs":{"CustomerTerminology":"Second"}})",
    })));
    const PreferencesRecord& p = *lists.preferences;
    EXPECT_TRUE(p.Loaded);
    EXPECT_EQ(p.CustomerTerminology, "Clients");
    EXPECT_TRUE(p.AllowDiscount);
    EXPECT_TRUE(p.CustomTxnNumbers);
    EXPECT_EQ(p.DefaultTermId, "3");
    EXPECT_EQ(p.DefaultCustomerMessage, "Thanks");
    EXPECT_TRUE(p.UseSalesCustom1);
    EXPECT_EQ(p.SalesCustomName1, "PO");
}

// Without SalesFormsPrefs, or when the element is no object, the defaults stay: switch on, no
// label. Once SalesFormsPrefs is there, the switch is off unless an entry turns it on. A label is
// read only from the second group and only while the switch is on. An entry with the exact name
// anywhere wins; otherwise only the last entry may match, and it may match ignoring case.
TEST_F(Preferences, CustomFieldOne) {
    const char* exact = "SalesFormsPrefs.SalesCustomName1";
    struct Case {
        const char* what;
        std::string element;
        bool use;
        const char* label;
    } cases[] = {
        {"no sales forms preferences", "{}", true, ""},
        {"an element that is no object", "42", true, ""},
        {"sales forms without custom fields", R"({"SalesFormsPrefs":{}})", false, ""},
        {"switched off: the name is not read",
         WithCustomFields(JsonArray({Group(JsonArray({UseCustom1(false)})), Group(JsonArray({Custom1Name(exact, "PO")}))})),
         false, ""},
        {"only one group", WithCustomFields(JsonArray({Group(JsonArray({UseCustom1(true)}))})), true, ""},
        {"switch not found", WithCustomFields(JsonArray({Group(JsonArray({Custom1Name(exact, "PO")}))})), false, ""},
        {"exact name found among several",
         WithCustomFields(JsonArray({Group(JsonArray({UseCustom1(true)})),
                                     Group(JsonArray({Custom1Name("SalesFormsPrefs.SalesCustomName2", "B"),
                                                      Custom1Name(exact, "PO"),
                                                      Custom1Name("salesformsprefs.salescustomname1", "late")}))})),
         true, "PO"},
        {"last entry matches without regard to case",
         WithCustomFields(JsonArray({Group(JsonArray({UseCustom1(true)})),
                                     Group(JsonArray({Custom1Name("salesformsprefs.SALESCUSTOMNAME1", "Job")}))})),
         true, "Job"},
        {"an earlier entry matching only without regard to case does not count",
         WithCustomFields(JsonArray({Group(JsonArray({UseCustom1(true)})),
                                     Group(JsonArray({Custom1Name("salesformsprefs.salescustomname1", "Job"),
                                                      Custom1Name("Other", "x")}))})),
         true, ""},
        // Shapes the service never sends are passed over.
        {"groups that are no objects", WithCustomFields(R"([1,"x"])"), false, ""},
        {"custom fields that are no array", WithCustomFields(R"({"CustomField":[]})"), false, ""},
        {"entries that are no objects",
         WithCustomFields(JsonArray({Group(JsonArray({"7", UseCustom1(true)})), Group(R"([null,"x",[]])")})), true, ""},
    };
    // Each case rewrites the file and reloads the same lists, so the alternating expectations also
    // show that a load keeps nothing from the one before it.
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(JsonArray({c.element}))) << c.what;
        EXPECT_EQ(lists.preferences->UseSalesCustom1, c.use) << c.what;
        EXPECT_EQ(lists.preferences->SalesCustomName1, c.label) << c.what;
    }
}

// Before any load there is no record. A missing file makes LoadPreferences return false, yet it
// still installs a record holding the defaults.
TEST_F(Preferences, EmptyMissingAndBadFiles) {
    EXPECT_EQ(lists.preferences, nullptr);
    EXPECT_FALSE(lists.LoadPreferences());  // no file: defaults installed anyway
    ASSERT_NE(lists.preferences, nullptr);

    // An empty Preferences array and a QueryResponse without Preferences both count as success
    // with the defaults in place: Loaded stays false, the terminology is "Customers", the switch
    // is on, and nothing is logged.
    for (const std::string& page :
         {QueryPage("Preferences", "[]"), std::string(R"({"QueryResponse":{}})")}) {
        WriteBytes(dir.File(kPreferencesFileName), page);
        ASSERT_TRUE(lists.LoadPreferences()) << page;
        EXPECT_FALSE(lists.preferences->Loaded);
        EXPECT_EQ(lists.preferences->CustomerTerminology, "Customers");
        EXPECT_TRUE(lists.preferences->UseSalesCustom1);
    }
    EXPECT_TRUE(log.All().empty());

    // Preferences given as an object rather than an array fails with an error naming the file, and
    // the default record stays.
    WriteBytes(dir.File(kPreferencesFileName), R"({"QueryResponse":{"Preferences":{}}})");
    EXPECT_FALSE(lists.LoadPreferences());
    EXPECT_EQ(log.Errors().back(), "Prefs: not an array:\nQuickBooks-Preferences-1.json");
    ASSERT_NE(lists.preferences, nullptr);
    EXPECT_FALSE(lists.preferences->Loaded);
}

// The phone is taken from PrimaryPhone's FreeFormNumber, and an absent CompanyAddr gives an empty
// text. The communication address is laid out as FormatAddress does: Line1, then City and
// PostalCode on one line, then Country.
TEST_F(Preferences, CompanyInformation) {
    WriteBytes(dir.File(kCompanyInfoFileName),
               R"({"CompanyInfo":{"CompanyName":"Fernbrook","LegalName":"Fernbrook Pty Ltd",)"
               R"("PrimaryPhone":{"FreeFormNumber":"02 5550 1234"},"CustomerCommunicationAddr":)"
               R"({"Line1":"PO Box 7","City":"Bathurst","PostalCode":"2795","Country":"Australia"}}})");
    ASSERT_TRUE(lists.LoadCompanyInfo());
    EXPECT_EQ(lists.companyInfo.CompanyName, "Fernbrook");
    EXPECT_EQ(lists.companyInfo.LegalName, "Fernbrook Pty Ltd");
    EXPECT_EQ(lists.companyInfo.PrimaryPhone, "02 5550 1234");
    EXPECT_EQ(lists.companyInfo.CompanyAddr, "");
    EXPECT_EQ(lists.companyInfo.CustomerCommunicationAddr, "PO Box 7\nBathurst 2795\nAustralia");

    // A query page holding a CompanyInfo array is refused, and the values read before are cleared
    // rather than kept.
    WriteBytes(dir.File(kCompanyInfoFileName), QueryPage("CompanyInfo", "[]"));
    EXPECT_FALSE(lists.LoadCompanyInfo());
    EXPECT_EQ(log.Errors().back(), "CompanyInfo: JSON file is not CompanyInfo.");
    EXPECT_EQ(lists.companyInfo.CompanyName, "");

    // A file holding only a JSON string is reported as invalid format, with the file named.
    WriteBytes(dir.File(kCompanyInfoFileName), "\"text\"");
    EXPECT_FALSE(lists.LoadCompanyInfo());
    EXPECT_EQ(log.Errors().back(), "CompanyInfo: Invalid JSON format:\nQuickBooks-CompanyInfo.json");

    // The log is cleared first, so the check below sees only what a missing file reports, which is
    // nothing.
    log.Clear();
    wxRemoveFile(dir.File(kCompanyInfoFileName));
    EXPECT_FALSE(lists.LoadCompanyInfo());
    EXPECT_TRUE(log.All().empty());
}
