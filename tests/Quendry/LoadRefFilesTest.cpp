// Loading every list of a company folder.
#include "RefListsTestHelpers.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

using nlohmann::json;

namespace {

class LoadRefFiles : public ::testing::Test {
protected:
    LoadRefFiles() { CopyCompany(dir); }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

TEST_F(LoadRefFiles, LoadsTheWholeCompany) {
    ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    EXPECT_TRUE(lists.loaded);
    EXPECT_EQ(lists.companyFolder, dir.Path());
    EXPECT_EQ(lists.terms.size(), 2u);
    EXPECT_EQ(lists.companyInfo.CompanyName, "Fernbrook Joinery");
    EXPECT_EQ(lists.companyInfo.CompanyAddr, "12 Mill Road\nBathurst NSW 2795");
    EXPECT_EQ(lists.GetTaxCodeLabels().size(), 2u);
    EXPECT_EQ(lists.GetTaxCodeLabel("10"), "GST (10%)");
    EXPECT_EQ(lists.GetItemIdByName("timber"), "2");
    ASSERT_NE(lists.preferences, nullptr);
    EXPECT_EQ(lists.preferences->SalesCustomName1, "Order No");
    EXPECT_EQ(lists.FindCustomerIdByName("Ridgeway Cafe"), "58");
    EXPECT_EQ(lists.GetCustomerBillTo("58"), "Ridgeway Cafe\n3 High St\nOrange NSW 2800");
    ASSERT_EQ(lists.newCustomers.size(), 1u);
    EXPECT_EQ(lists.FindCustomerIdByName("hollis bakery"), "new");
    EXPECT_EQ(lists.GetNewCustomerBillTo("Hollis Bakery"), "Hollis Bakery\n8 Bridge St\nKelso NSW 2795");
    // The name lists are read only to check them.
    EXPECT_TRUE(lists.employeeNames.empty());
    EXPECT_TRUE(lists.vendorNames.empty());
    EXPECT_TRUE(log.All().empty());

    // Without a new-customers file the company loads as well.
    wxRemoveFile(dir.File("CUSTOMERS-new.dat"));
    EXPECT_TRUE(lists.LoadRefFiles(dir.Path()));
    EXPECT_TRUE(lists.newCustomers.empty());
}

TEST_F(LoadRefFiles, StopsAtTheFirstFailureAndKeepsNothingOfTheCompanyBefore) {
    // Each file, removed or broken, in the order the lists are loaded: the lists
    // before it hold this folder's data, the rest is empty (but for the new customers,
    // always loaded), and nothing of the company loaded before remains.
    const char* order[] = {"QuickBooks-Term-1.json",        "QuickBooks-CompanyInfo.json",
                           "QuickBooks-TaxCode-1.json",     "QuickBooks-TaxRate-1.json",
                           "QuickBooks-Item-1.json",        "QuickBooks-Preferences-1.json",
                           "QuickBooks-Customer-1.json",    "CUSTOMERS-new.dat",
                           "QuickBooks-Employee-1.json",    "QuickBooks-Vendor-1.json"};
    for (size_t failing = 0; failing < std::size(order); ++failing) {
        TempDir other;
        CopyCompany(other);
        ASSERT_TRUE(lists.LoadRefFiles(other.Path()));

        TempDir folder;
        CopyCompany(folder);
        const wxString bad = folder.File(order[failing]);
        if (wxString(order[failing]) == "CUSTOMERS-new.dat")
            WriteBytes(bad, "header\n\"\"\n");
        else
            wxRemoveFile(bad);
        log.Clear();
        EXPECT_FALSE(lists.LoadRefFiles(folder.Path())) << order[failing];
        EXPECT_FALSE(lists.loaded);
        EXPECT_EQ(lists.companyFolder, folder.Path());

        const bool reached[] = {failing > 0, failing > 1, failing > 2, failing > 3,
                                failing > 4, failing > 5, failing > 6};
        EXPECT_EQ(!lists.terms.empty(), reached[0]) << order[failing];
        EXPECT_EQ(!lists.companyInfo.CompanyName.empty(), reached[1]) << order[failing];
        EXPECT_EQ(!lists.taxCodes.empty(), reached[2]) << order[failing];
        EXPECT_EQ(!lists.taxRates.empty(), reached[3]) << order[failing];
        EXPECT_EQ(!lists.items.empty(), reached[4]) << order[failing];
        EXPECT_EQ(lists.preferences != nullptr, reached[4]) << order[failing];  // installed even when its file fails
        EXPECT_EQ(!lists.customers.empty(), reached[6]) << order[failing];
        EXPECT_EQ(lists.newCustomers.size(), wxString(order[failing]) == "CUSTOMERS-new.dat" ? 0u : 1u)
            << order[failing];
        EXPECT_TRUE(lists.employeeNames.empty());
        EXPECT_TRUE(lists.vendorNames.empty());
        // Missing files are silent; only the broken new-customers file is reported.
        EXPECT_EQ(log.Errors().size(), wxString(order[failing]) == "CUSTOMERS-new.dat" ? 1u : 0u) << order[failing];
    }
}

TEST_F(LoadRefFiles, NewCustomersSurviveAFailedLoadAndTwoSaves) {
    // A broken term page fails the load before the new customers' turn.
    WriteBytes(dir.File("QuickBooks-Term-1.json"), "{\"QueryResponse\": [");
    EXPECT_FALSE(lists.LoadRefFiles(dir.Path()));
    EXPECT_FALSE(lists.loaded);
    EXPECT_EQ(lists.newCustomersState, FileLoadState::Loaded);
    ASSERT_EQ(lists.newCustomers.size(), 1u);

    CustomerRecord added;
    added.Id = "new";
    added.DisplayName = "Added Later";
    lists.newCustomers.push_back(added);
    ASSERT_TRUE(lists.SaveNewCustomers());
    ASSERT_TRUE(lists.SaveNewCustomers());

    for (const char* name : {"CUSTOMERS-new.dat", "CUSTOMERS-new.dat.bak"}) {
        SCOPED_TRACE(name);
        TempDir copy;
        WriteBytes(copy.File("CUSTOMERS-new.dat"), ReadBytes(dir.File(name)));
        QBRefLists reread;
        reread.companyFolder = copy.Path();
        ASSERT_TRUE(reread.LoadNewCustomers());
        ASSERT_EQ(reread.newCustomers.size(), 2u);
        EXPECT_EQ(reread.newCustomers[0].DisplayName, "Hollis Bakery");
        EXPECT_EQ(reread.newCustomers[1].DisplayName, "Added Later");
    }
}

TEST_F(LoadRefFiles, AnEmptyFolderTextLoadsNothing) {
    ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    EXPECT_FALSE(lists.LoadRefFiles(""));
    EXPECT_FALSE(lists.loaded);
    EXPECT_TRUE(lists.terms.empty());
    EXPECT_TRUE(lists.customers.empty());
    EXPECT_TRUE(log.All().empty());
}

TEST_F(LoadRefFiles, ACompanyWithoutItemsOrEmployeesLoads) {
    WriteBytes(dir.File("QuickBooks-Item-1.json"), R"({"QueryResponse":{},"time":"x"})");
    WriteBytes(dir.File("QuickBooks-Employee-1.json"), R"({"QueryResponse":{},"time":"x"})");
    // A thousand customers fill page 1 exactly; the next page comes back empty.
    json customers = json::array();
    for (int i = 1; i <= 1000; ++i) customers.push_back({{"Id", std::to_string(i)}, {"DisplayName", "C" + std::to_string(i)}});
    WritePage(dir, "QuickBooks-Customer-1.json", "Customer", customers);
    WriteBytes(dir.File("QuickBooks-Customer-2.json"), R"({"QueryResponse":{},"time":"x"})");
    EXPECT_TRUE(lists.LoadRefFiles(dir.Path()));
    EXPECT_TRUE(lists.items.empty());
    EXPECT_EQ(lists.customers.size(), 1000u);
    EXPECT_TRUE(log.All().empty());
}
