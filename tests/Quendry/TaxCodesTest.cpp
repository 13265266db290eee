/*
 * Tests how QBRefLists loads tax codes and tax rates from query pages written into a temporary
 * company folder, and the look-ups built on them. Each test writes a page with WritePage, calls
 * LoadTaxCodes or LoadTaxRates, then checks which records were kept, how rate details fill a
 * code's TaxRateIds slots, and what labels, names and identifiers come back. The LogCapture member
 * separates errors raised to the user from diagnostics that only reach the log file.
 */
#include "RefListsTestHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// With no TaxOrder member, details take slots in the order they appear: code "1" in
// RateSlotsFollowTheTaxOrder gives {"20", "21"}.
std::string Detail(const std::string& rateId) { return R"({"TaxRateRef":{"value":")" + rateId + R"("}})"; }
// The order is written as a JSON integer, so the loader reads it as one; order 1 on a code with a
// single detail is out of range.
std::string Detail(const std::string& rateId, int order) {
    return R"({"TaxRateRef":{"value":")" + rateId + R"("},"TaxOrder":)" + std::to_string(order) + "}";
}

// A tax code's text: details is the text of its rate details, more its further members.
std::string Code(const std::string& id, const std::string& name, const std::string& details,
                 const std::string& more = "") {
    // details is inserted verbatim, so tests can pass texts that are not arrays, such as "{}".
    // more goes after the rate list, inside the closing brace, so it must start with a comma.
    return R"({"Id":")" + id + R"(","Name":")" + name + R"(","SalesTaxRateList":{"TaxRateDetail":)" + details + "}" +
           more + "}";
}

class TaxCodes : public ::testing::Test {
protected:
    // The loaders read their files from companyFolder, so it is set before any load.
    TaxCodes() { lists.companyFolder = dir.Path(); }
    // Overwrites the first tax code page each time, so a second Load in the same test replaces the
    // first one's codes.
    bool Load(const std::string& codes) {
        WritePage(dir, kTaxCodeFileName, "TaxCode", codes);
        return lists.LoadTaxCodes();
    }
    void LoadRates() {
        // Rate 22 holds the largest unsigned 64-bit integer, 23 is inactive, and 24 gives its rate
        // as a quoted string.
        WritePage(dir, kTaxRateFileName, "TaxRate",
                  R"([{"Id":"20","Name":"GST","RateValue":10},{"Id":"21","Name":"Half","RateValue":12.5},)"
                  R"({"Id":"22","Name":"Big","RateValue":18446744073709551615},)"
                  R"({"Id":"23","Name":"Old","RateValue":5,"Active":false},{"Id":"24","Name":"Quoted","RateValue":"7"}])");
        ASSERT_TRUE(lists.LoadTaxRates());
    }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

TEST_F(TaxCodes, WhichCodesAreKept) {
    const std::string details = JsonArray({Detail("20", 0)});
    const std::string noTaxable = Code("2", "NT", details, R"(,"Taxable":false)");
    const std::string noGroup = Code("3", "NG", details, R"(,"TaxGroup":false)");
    // Only "1" survives. Taxable false, TaxGroup false, inactive, a missing or empty rate list, a
    // list that is not an object, detail that is not an array, an empty detail array, and an empty
    // Id each drop a code.
    ASSERT_TRUE(Load(JsonArray({
        Code("1", "Kept", details),  // Taxable and TaxGroup absent
        noTaxable, noGroup, Code("4", "IN", details, R"(,"Active":false)"),
        R"({"Id":"5","Name":"NoList"})",
        R"({"Id":"6","Name":"NoDetail","SalesTaxRateList":{}})",
        R"({"Id":"6b","Name":"ListNotObject","SalesTaxRateList":[1]})",
        Code("7", "DetailNotArray", "{}"),
        Code("8", "DetailEmpty", "[]"),
        Code("", "NoId", details),
    })));
    ASSERT_EQ(lists.taxCodes.size(), 1u);
    const TaxCodeRecord& kept = lists.taxCodes.at("1");
    EXPECT_TRUE(kept.Active);
    EXPECT_EQ(kept.TaxRateIds, std::vector<wxString>{"20"});

    // A page whose codes are all dropped fails the load and raises an error naming the first
    // page's file.
    EXPECT_FALSE(Load(JsonArray({noTaxable, noGroup})));
    EXPECT_EQ(log.Errors().back(), "TaxCode: no valid tax codes found in file:\nQuickBooks-TaxCode-1.json");
}

TEST_F(TaxCodes, RateSlotsFollowTheTaxOrder) {
    ASSERT_TRUE(Load(JsonArray({
        Code("1", "Sequential", JsonArray({Detail("20"), Detail("21")})),
        Code("2", "Swapped", JsonArray({Detail("20", 1), Detail("21", 0)})),
        Code("3", "OutOfRange", JsonArray({Detail("20", 1)})),
        Code("4", "Skipped", JsonArray({R"({"TaxOrder":0})", Detail("21")})),
        Code("5", "Negative", JsonArray({Detail("20", -1), Detail("21")})),
        Code("6", "NotObjects", R"([7,"x",{"TaxRateRef":"20"},{"TaxRateRef":{"value":"21"},"TaxOrder":0.0}])"),
    })));
    EXPECT_EQ(lists.taxCodes.at("1").TaxRateIds, (std::vector<wxString>{"20", "21"}));
    EXPECT_EQ(lists.taxCodes.at("2").TaxRateIds, (std::vector<wxString>{"21", "20"}));
    // The number of slots follows the number of details. An order of 1 on one detail has no slot,
    // so the single slot stays empty and rate 20 is lost.
    EXPECT_EQ(lists.taxCodes.at("3").TaxRateIds, (std::vector<wxString>{""}));
    // An entry without a rate reference takes no slot and does not move the order.
    EXPECT_EQ(lists.taxCodes.at("4").TaxRateIds, (std::vector<wxString>{"21", ""}));
    // As in case "4", the detail with order -1 fills no slot, 21 takes the first slot, and the
    // second of the two slots stays empty.
    EXPECT_EQ(lists.taxCodes.at("5").TaxRateIds, (std::vector<wxString>{"21", ""}));
    // A reference that is no object gives an empty identifier; an order that is no
    // integer counts as absent.
    EXPECT_EQ(lists.taxCodes.at("6").TaxRateIds, (std::vector<wxString>{"", "21", "", ""}));
    // GetTaxRateIdOfCode returns the first slot, which the TaxOrder swap in code "2" filled with
    // "21". An unknown code gives an empty identifier.
    EXPECT_EQ(lists.GetTaxRateIdOfCode("2"), "21");
    EXPECT_EQ(lists.GetTaxRateIdOfCode("9"), "");
}

// Both codes still load; the checks below show the diagnostics reach only the log file.
TEST_F(TaxCodes, DiagnosticsGoToTheLogFileOnly) {
    ASSERT_TRUE(Load(JsonArray({Code("31", "Twice", JsonArray({Detail("20"), Detail("21")})),
                                Code("32", "Beyond", JsonArray({Detail("20", 1)}))})));
    // Raised as errors they would end every upload run of such a company with an error.
    EXPECT_TRUE(log.Errors().empty());
    const std::string logText = LogFileText();
    EXPECT_NE(logText.find("Multiple tax rates per tax code not currently supported: 31"), std::string::npos);
    EXPECT_NE(logText.find("TaxCode: invalid Tax Order in Beyond"), std::string::npos);
}

TEST_F(TaxCodes, RatesAndLabels) {
    LoadRates();
    // The inactive rate is not kept at all, so its value below falls back to the 0 that an unknown
    // identifier gets.
    EXPECT_EQ(lists.taxRates.count("23"), 0u);
    EXPECT_EQ(lists.GetTaxRateValue("20"), 10);
    EXPECT_EQ(lists.GetTaxRateValue("22"), 18446744073709551615.0);  // unsigned integers count at their value
    EXPECT_EQ(lists.GetTaxRateValue("24"), 0);  // a quoted number is no number
    EXPECT_EQ(lists.GetTaxRateValue("23"), 0);
    EXPECT_EQ(lists.GetTaxRateValue(""), 0);

    ASSERT_TRUE(Load(JsonArray({Code("10", "GST", JsonArray({Detail("20")})),
                                Code("11", "Half", JsonArray({Detail("21")})),
                                Code("12", "Gone", JsonArray({Detail("23")})),
                                Code("13", "Beyond", JsonArray({Detail("20", 1)})),
                                Code("14", "", JsonArray({Detail("20")}))})));
    // A label is the code's name followed by its first rate's percentage, and 12.5 keeps its
    // decimal.
    EXPECT_EQ(lists.GetTaxCodeLabel("10"), "GST (10%)");
    EXPECT_EQ(lists.GetTaxCodeLabel("11"), "Half (12.5%)");
    // "Gone" points at the inactive rate 23, which is not held, and "Beyond" has an empty first
    // slot, so both show 0%. An unnamed code or an unknown one gives no label.
    EXPECT_EQ(lists.GetTaxCodeLabel("12"), "Gone (0%)");
    EXPECT_EQ(lists.GetTaxCodeLabel("13"), "Beyond (0%)");
    EXPECT_EQ(lists.GetTaxCodeLabel("14"), "");
    EXPECT_EQ(lists.GetTaxCodeLabel("99"), "");
    EXPECT_EQ(lists.GetTaxCodeName("11"), "Half");
    // Name look-up ignores case.
    EXPECT_EQ(lists.GetTaxCodeIdByName("half"), "11");
    EXPECT_EQ(lists.GetTaxCodeIdByName(""), "");
}

TEST_F(TaxCodes, LabelPositionsAndIdentifiersNameTheSameCode) {
    LoadRates();
    // "1" is inactive and "100" unnamed; both sort before the listed codes and must
    // not shift the mapping.
    ASSERT_TRUE(Load(JsonArray({Code("1", "Old", JsonArray({Detail("20")}), R"(,"Active":false)"),
                                Code("100", "", JsonArray({Detail("20")})), Code("9", "FRE", JsonArray({Detail("23")})),
                                Code("10", "GST", JsonArray({Detail("20")}))})));
    // A code held but not active (as another caller might leave it) is not listed either.
    TaxCodeRecord held;
    held.Id = "0";
    held.Name = "Held";
    // A default record is put into the map directly, without the loader. It is not active, so it
    // must not appear among the labels.
    lists.taxCodes["0"] = held;

    // Labels follow the map's order of identifiers as strings, where "10" sorts before "9", and
    // skip inactive and unnamed codes. This keeps GetTaxCodeIdAt(i) naming the code behind
    // labels[i].
    const wxArrayString labels = lists.GetTaxCodeLabels();
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0], "GST (10%)");
    EXPECT_EQ(labels[1], "FRE (0%)");
    EXPECT_EQ(lists.GetTaxCodeIdAt(0), "10");
    EXPECT_EQ(lists.GetTaxCodeIdAt(1), "9");
    // Positions past the end, and negative ones, give an empty identifier.
    EXPECT_EQ(lists.GetTaxCodeIdAt(2), "");
    EXPECT_EQ(lists.GetTaxCodeIdAt(-1), "");
}

TEST_F(TaxCodes, RateFileFailures) {
    // With no rate file the load fails without logging anything.
    EXPECT_FALSE(lists.LoadTaxRates());
    EXPECT_TRUE(log.All().empty());
    WritePage(dir, kTaxRateFileName, "TaxRate", R"([{"Id":"1","Active":false}])");
    EXPECT_FALSE(lists.LoadTaxRates());
    EXPECT_EQ(log.Errors().back(), "TaxRate: no valid tax rates found in file:\nQuickBooks-TaxRate-1.json");
    // Written raw rather than with WritePage, so that TaxRate is a number instead of an array.
    WriteBytes(dir.File(kTaxRateFileName), R"({"QueryResponse":{"TaxRate":3}})");
    EXPECT_FALSE(lists.LoadTaxRates());
    EXPECT_EQ(log.Errors().back(), "TaxRate: not an array:\nQuickBooks-TaxRate-1.json");
}
