/*
 * Exercises the paged item loader of QBRefLists and its lookups against item pages written into a
 * temporary company folder. Each test writes pages through Page or WriteBytes, calls LoadItems,
 * then checks the items map keyed by Id, the lookup helpers and the captured log. Items lacking an
 * income account or marked inactive are dropped without a message, and a later page replaces an
 * earlier item of the same Id. Reading stops at the first missing page number, and each kind of
 * damaged page fails the load with its own message.
 */
#include "RefListsTestHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// A saleable item's text, with more members when given.
std::string Item(const std::string& id, const std::string& name, const std::string& more = "") {
    // The extra text is pasted in before the closing brace, so it must start with a comma; the
    // fixed income account is what lets the loader keep the item, as the account-less entries in
    // the other tests show.
    return R"({"Id":")" + id + R"(","Name":")" + name + R"(","IncomeAccountRef":{"value":"79"})" + more + "}";
}

class Items : public ::testing::Test {
protected:
    // Points the loader at the temporary folder, so LoadItems reads only the pages these tests
    // write.
    Items() { lists.companyFolder = dir.Path(); }
    // The page number fills the %i in kItemFileName.
    void Page(int n, const std::string& items) {
        WritePage(dir, wxString::Format(kItemFileName, n), "Item", items);
    }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

TEST_F(Items, ReadsTheMembersAndTheDefaults) {
    const std::string full = Item("1", "Hours",
                                  R"(,"Description":"Labour","FullyQualifiedName":"Services:Hours","Type":"Service",)"
                                  R"("UnitPrice":85.5,"SalesTaxIncluded":true,"SalesTaxCodeRef":{"value":"10"})");
    Page(1, JsonArray({full, Item("2", "Bare", R"(,"UnitPrice":12)"), Item("3", "Nothing")}));
    ASSERT_TRUE(lists.LoadItems());
    const ItemRecord& hours = lists.items.at("1");
    // Active is absent from the text and still reads true, so a missing flag means active.
    EXPECT_TRUE(hours.Active);
    EXPECT_EQ(hours.Description, "Labour");
    EXPECT_EQ(hours.FullyQualifiedName, "Services:Hours");
    EXPECT_EQ(hours.Type, "Service");
    EXPECT_EQ(hours.UnitPrice, 85.5);
    EXPECT_TRUE(hours.SalesTaxIncluded);
    EXPECT_EQ(hours.SalesTaxCodeId, "10");
    EXPECT_EQ(lists.items.at("2").UnitPrice, 12);  // an integer price counts at its value
    // An absent price reads as 0 and an absent tax code as empty.
    EXPECT_EQ(lists.items.at("3").UnitPrice, 0);
    EXPECT_EQ(lists.items.at("3").SalesTaxCodeId, "");

    // Sentinel values: an unknown Id and an empty Id must both leave every output untouched.
    wxString description = "keep";
    double price = 1.25;
    wxString taxCode = "keep";
    bool included = false;
    lists.GetItemDefaults("99", description, price, taxCode, included);
    lists.GetItemDefaults("", description, price, taxCode, included);
    EXPECT_EQ(description, "keep");
    EXPECT_EQ(price, 1.25);
    EXPECT_EQ(taxCode, "keep");
    EXPECT_FALSE(included);
    // A known Id overwrites all four outputs with the item's description, price, tax code and
    // included flag.
    lists.GetItemDefaults("1", description, price, taxCode, included);
    EXPECT_EQ(description, "Labour");
    EXPECT_EQ(price, 85.5);
    EXPECT_EQ(taxCode, "10");
    EXPECT_TRUE(included);

    EXPECT_EQ(lists.GetItemName("2"), "Bare");
    EXPECT_EQ(lists.GetItemName("4"), "");
    // Name lookup ignores case: "HOURS" finds the item named Hours.
    EXPECT_EQ(lists.GetItemIdByName("HOURS"), "1");
    EXPECT_EQ(lists.GetItemIdByName("Timber"), "");
}

TEST_F(Items, PagesAreReadUpToTheFirstGap) {
    const std::string noAccount = R"({"Id":"5","Name":"Not for sale"})";
    // Page 1 keeps items 1 and 2 and drops 5 for lacking an income account; page 2 replaces item 2
    // and drops the inactive 6; with no page 3 the walk stops, so page 4's item never loads and
    // two items remain.
    Page(1, JsonArray({Item("1", "One"), Item("2", "Two"), noAccount}));
    Page(2, JsonArray({Item("2", "Two again"), Item("6", "Old", R"(,"Active":false)")}));
    Page(4, JsonArray({Item("4", "Four")}));
    ASSERT_TRUE(lists.LoadItems());
    EXPECT_EQ(lists.items.size(), 2u);
    EXPECT_EQ(lists.GetItemName("2"), "Two again");
    EXPECT_EQ(lists.GetItemName("4"), "");
    // Dropping items is silent, not an error.
    EXPECT_TRUE(log.All().empty());
}

TEST_F(Items, EmptyPagesAreAccepted) {
    // A company without items, and one whose item count is a multiple of the page
    // size, get pages without the "Item" member.
    WriteBytes(dir.File(wxString::Format(kItemFileName, 1)), R"({"QueryResponse":{},"time":"x"})");
    // A first page with no items still counts as success.
    EXPECT_TRUE(lists.LoadItems());
    EXPECT_TRUE(lists.items.empty());

    Page(1, JsonArray({Item("1", "One")}));
    Page(2, "[]");
    WriteBytes(dir.File(wxString::Format(kItemFileName, 3)), R"({"QueryResponse":{"startPosition":2001}})");
    // An empty array page and a page without the member both pass, leaving only item 1.
    EXPECT_TRUE(lists.LoadItems());
    EXPECT_EQ(lists.items.size(), 1u);
    EXPECT_TRUE(log.All().empty());
}

TEST_F(Items, Failures) {
    EXPECT_FALSE(lists.LoadItems());  // no first page
    // A missing first page fails without logging anything.
    EXPECT_TRUE(log.All().empty());

    Page(1, R"([{"Id":"1","Name":"No account"}])");
    // A page whose every item is dropped fails the load and names the file.
    EXPECT_FALSE(lists.LoadItems());
    EXPECT_EQ(log.Errors().back(), "Item: no valid Item found in file:\nQuickBooks-Item-1.json");

    // A bad later page fails the load and names itself; the earlier items remain.
    Page(1, JsonArray({Item("1", "One")}));
    WriteBytes(dir.File(wxString::Format(kItemFileName, 2)), R"({"QueryResponse":{"Item":"x"}})");
    EXPECT_FALSE(lists.LoadItems());
    EXPECT_EQ(log.Errors().back(), "Item: not an array:\nQuickBooks-Item-2.json");
    EXPECT_EQ(lists.items.size(), 1u);

    WriteBytes(dir.File(wxString::Format(kItemFileName, 2)), "{ broken");
    EXPECT_FALSE(lists.LoadItems());
    EXPECT_EQ(log.Errors().back(), "Item: Invalid JSON format:\nQuickBooks-Item-2.json");

    WriteBytes(dir.File(wxString::Format(kItemFileName, 2)), R"({"Item":[]})");
    EXPECT_FALSE(lists.LoadItems());
    // A top-level object without QueryResponse gets a message that names no file.
    EXPECT_EQ(log.Errors().back(), "Item: JSON file is not QueryResponse.");

    lists.companyFolder.clear();
    log.Clear();
    EXPECT_FALSE(lists.LoadItems());
    // With no company folder the load fails silently and clears the item read earlier.
    EXPECT_TRUE(lists.items.empty());
    EXPECT_TRUE(log.All().empty());
}
