// Preferences and company information.
#include "RefListsTestHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

json Field(const char* name, const char* valueKey, json value) { return {{"Name", name}, {valueKey, value}}; }

json UseCustom1(bool on) { return Field("SalesFormsPrefs.UseSalesCustom1", "BooleanValue", on); }
json Custom1Name(const char* name, const char* label) { return Field(name, "StringValue", label); }

json WithCustomFields(json groups) { return {{"SalesFormsPrefs", {{"CustomField", groups}}}}; }
json Group(json entries) { return {{"CustomField", entries}}; }

class Preferences : public ::testing::Test {
protected:
    Preferences() { lists.companyFolder = dir.Path(); }
    bool Load(const json& elements) {
        WritePage(dir, kPreferencesFileName, "Preferences", elements);
        return lists.LoadPreferences();
    }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

TEST_F(Preferences, ReadsTheFirstElement) {
    ASSERT_TRUE(Load(json::array({
        {{"AccountingInfoPrefs", {{"CustomerTerminology", "Clients"}}},
         {"SalesFormsPrefs",
          {{"AllowDiscount", true}, {"CustomTxnNumbers", true}, {"DefaultTerms", {{"value", "3"}}},
           {"DefaultCustomerMessage", "Thanks"},
           {"CustomField", json::array({Group(json::array({UseCustom1(true)})),
                                        Group(json::array({Custom1Name("SalesFormsPrefs.SalesCustomName1", "PO")}))})}}}},
        {{"AccountingInfoPrefs", {{"CustomerTerminology", "Second"}}}},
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

TEST_F(Preferences, CustomFieldOne) {
    const char* exact = "SalesFormsPrefs.SalesCustomName1";
    struct Case {
        const char* what;
        json element;
        bool use;
        const char* label;
    } cases[] = {
        {"no sales forms preferences", json::object(), true, ""},
        {"sales forms without custom fields", {{"SalesFormsPrefs", json::object()}}, false, ""},
        {"switched off: the name is not read",
         WithCustomFields(json::array({Group(json::array({UseCustom1(false)})),
                                       Group(json::array({Custom1Name(exact, "PO")}))})),
         false, ""},
        {"only one group", WithCustomFields(json::array({Group(json::array({UseCustom1(true)}))})), true, ""},
        {"switch not found", WithCustomFields(json::array({Group(json::array({Custom1Name(exact, "PO")}))})), false, ""},
        {"exact name found among several",
         WithCustomFields(json::array({Group(json::array({UseCustom1(true)})),
                                       Group(json::array({Custom1Name("SalesFormsPrefs.SalesCustomName2", "B"),
                                                          Custom1Name(exact, "PO"),
                                                          Custom1Name("salesformsprefs.salescustomname1", "late")}))})),
         true, "PO"},
        {"last entry matches without regard to case",
         WithCustomFields(json::array({Group(json::array({UseCustom1(true)})),
                                       Group(json::array({Custom1Name("salesformsprefs.SALESCUSTOMNAME1", "Job")}))})),
         true, "Job"},
        {"an earlier entry matching only without regard to case does not count",
         WithCustomFields(json::array({Group(json::array({UseCustom1(true)})),
                                       Group(json::array({Custom1Name("salesformsprefs.salescustomname1", "Job"),
                                                          Custom1Name("Other", "x")}))})),
         true, ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Load(json::array({c.element}))) << c.what;
        EXPECT_EQ(lists.preferences->UseSalesCustom1, c.use) << c.what;
        EXPECT_EQ(lists.preferences->SalesCustomName1, c.label) << c.what;
    }
}

TEST_F(Preferences, EmptyMissingAndBadFiles) {
    EXPECT_EQ(lists.preferences, nullptr);
    EXPECT_FALSE(lists.LoadPreferences());  // no file: defaults installed anyway
    ASSERT_NE(lists.preferences, nullptr);

    for (const std::string& page :
         {QueryPage("Preferences", json::array()), std::string(R"({"QueryResponse":{}})")}) {
        WriteBytes(dir.File(kPreferencesFileName), page);
        ASSERT_TRUE(lists.LoadPreferences()) << page;
        EXPECT_FALSE(lists.preferences->Loaded);
        EXPECT_EQ(lists.preferences->CustomerTerminology, "Customers");
        EXPECT_TRUE(lists.preferences->UseSalesCustom1);
    }
    EXPECT_TRUE(log.All().empty());

    WriteBytes(dir.File(kPreferencesFileName), R"({"QueryResponse":{"Preferences":{}}})");
    EXPECT_FALSE(lists.LoadPreferences());
    EXPECT_EQ(log.Errors().back(), "Prefs: not an array:\nQuickBooks-Preferences-1.json");
    ASSERT_NE(lists.preferences, nullptr);
    EXPECT_FALSE(lists.preferences->Loaded);
}

TEST_F(Preferences, CompanyInformation) {
    WriteBytes(dir.File(kCompanyInfoFileName),
               json{{"CompanyInfo",
                     {{"CompanyName", "Fernbrook"},
                      {"LegalName", "Fernbrook Pty Ltd"},
                      {"PrimaryPhone", {{"FreeFormNumber", "02 5550 1234"}}},
                      {"CustomerCommunicationAddr",
                       {{"Line1", "PO Box 7"}, {"City", "Bathurst"}, {"PostalCode", "2795"}, {"Country", "Australia"}}}}}}
                   .dump());
    ASSERT_TRUE(lists.LoadCompanyInfo());
    EXPECT_EQ(lists.companyInfo.CompanyName, "Fernbrook");
    EXPECT_EQ(lists.companyInfo.LegalName, "Fernbrook Pty Ltd");
    EXPECT_EQ(lists.companyInfo.PrimaryPhone, "02 5550 1234");
    EXPECT_EQ(lists.companyInfo.CompanyAddr, "");
    EXPECT_EQ(lists.companyInfo.CustomerCommunicationAddr, "PO Box 7\nBathurst 2795\nAustralia");

    WriteBytes(dir.File(kCompanyInfoFileName), QueryPage("CompanyInfo", json::array()));
    EXPECT_FALSE(lists.LoadCompanyInfo());
    EXPECT_EQ(log.Errors().back(), "CompanyInfo: JSON file is not CompanyInfo.");
    EXPECT_EQ(lists.companyInfo.CompanyName, "");

    WriteBytes(dir.File(kCompanyInfoFileName), "\"text\"");
    EXPECT_FALSE(lists.LoadCompanyInfo());
    EXPECT_EQ(log.Errors().back(), "CompanyInfo: Invalid JSON format:\nQuickBooks-CompanyInfo.json");

    log.Clear();
    wxRemoveFile(dir.File(kCompanyInfoFileName));
    EXPECT_FALSE(lists.LoadCompanyInfo());
    EXPECT_TRUE(log.All().empty());
}
