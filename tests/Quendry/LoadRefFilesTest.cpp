// Loading every list of a company folder.
#include "RefListsTestHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

namespace {

// Each test starts from a complete company copied into its own temporary folder by CopyCompany.
class LoadRefFiles : public ::testing::Test {
protected:
    LoadRefFiles() { CopyCompany(dir); }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

TEST_F(LoadRefFiles, LoadsTheWholeCompany) {
    // A good load records the folder and sets loaded; each lookup below reads one of the loaded
    // lists.
    ASSERT_TRUE(lists.LoadRefFiles(dir.Path()));
    EXPECT_TRUE(lists.loaded);
    EXPECT_EQ(lists.companyFolder, dir.Path());
    EXPECT_EQ(lists.terms.size(), 2u);
    EXPECT_EQ(lists.companyInfo.CompanyName, "Fernbrook Joinery");
    EXPECT_EQ(lists.companyInfo.CompanyAddr, "12 Mill Road\nBathurst NSW 2795");
    EXPECT_EQ(lists.GetTaxCodeLabels().size(), 2u);
    EXPECT_EQ(lists.GetTaxCodeLabel("10"), "GST (10%)");
    // Item name lookup ignores case.
    EXPECT_EQ(lists.GetItemIdByName("timber"), "2");
    ASSERT_NE(lists.preferences, nullptr);
    EXPECT_EQ(lists.preferences->SalesCustomName1, "Order No");
    EXPECT_EQ(lists.FindCustomerIdByName("Ridgeway Cafe"), "58");
    EXPECT_EQ(lists.GetCustomerBillTo("58"), "Ridgeway Cafe\n3 High St\nOrange NSW 2800");
    ASSERT_EQ(lists.newCustomers.size(), 1u);
    // A customer found only among the new customers is returned under the Id "new", again matched
    // without regard to case.
    EXPECT_EQ(lists.FindCustomerIdByName("hollis bakery"), "new");
    EXPECT_EQ(lists.GetNewCustomerBillTo("Hollis Bakery"), "Hollis Bakery\n8 Bridge St\nKelso NSW 2795");
    // The name lists are read only to check them.
    EXPECT_TRUE(lists.employeeNames.empty());
    EXPECT_TRUE(lists.vendorNames.empty());
    EXPECT_TRUE(log.All().empty());

    // Without a new-customers file the company loads as well.
    wxRemoveFile(dir.File(kNewCustomersFileName));
    // A missing new-customers file is no failure: the load succeeds with an empty list.
    EXPECT_TRUE(lists.LoadRefFiles(dir.Path()));
    EXPECT_TRUE(lists.newCustomers.empty());
}

TEST_F(LoadRefFiles, StopsAtTheFirstFailureAndKeepsNothingOfTheCompanyBefore) {
    // Each file, removed or broken, in the order the lists are loaded: the lists
    // before it hold this folder's data, the rest is empty (but for the new customers,
    // always loaded), and nothing of the company loaded before remains.
    const wxString order[] = {kTermFileName,
                              kCompanyInfoFileName,
                              kTaxCodeFileName,
                              kTaxRateFileName,
                              wxString::Format(kItemFileName, 1),
                              kPreferencesFileName,
                              wxString::Format(kCustomerFileName, 1),
                              kNewCustomersFileName,
                              wxString::Format(kEmployeeFileName, 1),
                              wxString::Format(kVendorFileName, 1)};
    // One pass per file. Each pass first loads a complete company from another folder, so that any
    // list left over from it would show, then loads a fresh copy with the chosen file broken.
    for (size_t failing = 0; failing < std::size(order); ++failing) {
        TempDir other;
        CopyCompany(other);
        ASSERT_TRUE(lists.LoadRefFiles(other.Path()));

        TempDir folder;
        CopyCompany(folder);
        const wxString bad = folder.File(order[failing]);
        // The new-customers file is damaged rather than removed, because a missing one loads fine;
        // a header followed by a row with an empty name gives one refused row.
        if (order[failing] == kNewCustomersFileName)
            WriteBytes(bad, "header\n\"\"\n");
        else
            wxRemoveFile(bad);
        log.Clear();
        // A refused new-customers row is reported, and the company still loads.
        const bool refusedRow = order[failing] == kNewCustomersFileName;
        // Only the refused row leaves the load successful; removing any other file fails it,
        // including the employee or vendor pages whose names are not kept.
        EXPECT_EQ(lists.LoadRefFiles(folder.Path()), refusedRow) << order[failing];
        EXPECT_EQ(lists.loaded, refusedRow);
        // The folder is recorded even when the load fails.
        EXPECT_EQ(lists.companyFolder, folder.Path());

        // reached[k] is true when the k-th file comes before the failing one; when failing is 2
        // (tax codes), terms and company info hold data and the later lists are empty.
        const bool reached[] = {failing > 0, failing > 1, failing > 2, failing > 3,
                                failing > 4, failing > 5, failing > 6};
        EXPECT_EQ(!lists.terms.empty(), reached[0]) << order[failing];
        EXPECT_EQ(!lists.companyInfo.CompanyName.empty(), reached[1]) << order[failing];
        EXPECT_EQ(!lists.taxCodes.empty(), reached[2]) << order[failing];
        EXPECT_EQ(!lists.taxRates.empty(), reached[3]) << order[failing];
        EXPECT_EQ(!lists.items.empty(), reached[4]) << order[failing];
        EXPECT_EQ(lists.preferences != nullptr, reached[4]) << order[failing];  // installed even when its file fails
        EXPECT_EQ(!lists.customers.empty(), reached[6]) << order[failing];
        // The new customers load on every pass, so only damage to their own file empties them.
        EXPECT_EQ(lists.newCustomers.size(), order[failing] == kNewCustomersFileName ? 0u : 1u)
            << order[failing];
        EXPECT_TRUE(lists.employeeNames.empty());
        EXPECT_TRUE(lists.vendorNames.empty());
        // Missing files are silent; only the broken new-customers file is reported.
        EXPECT_EQ(log.Errors().size(), order[failing] == kNewCustomersFileName ? 1u : 0u) << order[failing];
    }
}

// A save after a failed load must not drop the new customers that the load still read.
TEST_F(LoadRefFiles, NewCustomersSurviveAFailedLoadAndTwoSaves) {
    // A broken term page fails the load before the new customers' turn.
    WriteBytes(dir.File(kTermFileName), "{\"QueryResponse\": [");
    EXPECT_FALSE(lists.LoadRefFiles(dir.Path()));
    EXPECT_FALSE(lists.loaded);
    // The new customers are read even though the terms failed first.
    EXPECT_EQ(lists.newCustomersState, FileLoadState::Loaded);
    ASSERT_EQ(lists.newCustomers.size(), 1u);

    CustomerRecord added;
    added.Id = "new";
    added.DisplayName = "Added Later";
    lists.newCustomers.push_back(added);
    // A save moves the previous file to .bak, so after two saves the backup holds the first save's
    // output, and both files should now hold both customers.
    ASSERT_TRUE(lists.SaveNewCustomers());
    ASSERT_TRUE(lists.SaveNewCustomers());

    // Each of the two files is copied into a fresh folder under the main name, because the loader
    // looks for kNewCustomersFileName in companyFolder.
    for (const wxString& name : {wxString(kNewCustomersFileName), wxString(kNewCustomersFileName) + ".bak"}) {
        SCOPED_TRACE(name);
        TempDir copy;
        WriteBytes(copy.File(kNewCustomersFileName), ReadBytes(dir.File(name)));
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
    // After a good load, an empty folder text fails, clears loaded and the lists already read, and
    // logs nothing.
    EXPECT_FALSE(lists.LoadRefFiles(""));
    EXPECT_FALSE(lists.loaded);
    EXPECT_TRUE(lists.terms.empty());
    EXPECT_TRUE(lists.customers.empty());
    EXPECT_TRUE(log.All().empty());
}

TEST_F(LoadRefFiles, ACompanyWithoutItemsOrEmployeesLoads) {
    // Item and employee pages without their member: a company with none of either still loads.
    WriteBytes(dir.File(wxString::Format(kItemFileName, 1)), R"({"QueryResponse":{},"time":"x"})");
    WriteBytes(dir.File(wxString::Format(kEmployeeFileName, 1)), R"({"QueryResponse":{},"time":"x"})");
    // A thousand customers fill page 1 exactly; the next page comes back empty.
    std::string customers = "[";
    // Builds a JSON array of 1000 customers, with a comma before each one but the first, Ids 1 to
    // 1000 and names C1 to C1000.
    for (int i = 1; i <= 1000; ++i)
        customers += (i > 1 ? R"(,{"Id":")" : R"({"Id":")") + std::to_string(i) + R"(","DisplayName":"C)" +
                     std::to_string(i) + "\"}";
    customers += "]";
    WritePage(dir, wxString::Format(kCustomerFileName, 1), "Customer", customers);
    // Page 2 exists but holds no Customer member; it must end the list rather than fail it.
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 2)), R"({"QueryResponse":{},"time":"x"})");
    EXPECT_TRUE(lists.LoadRefFiles(dir.Path()));
    EXPECT_TRUE(lists.items.empty());
    EXPECT_EQ(lists.customers.size(), 1000u);
    EXPECT_TRUE(log.All().empty());
}

TEST(PagedLists, ReadEveryPageAndFailOnADamagedOne) {
    // The three paged loaders share one page walk: a second page adds to the first, a
    // missing one ends the list, a damaged one fails it with the page named.
    struct Caller {
        // Used both as WritePage's member name and in the expected error text.
        const char* entity;
        // A format whose %i takes the page number.
        const char* fileName;
        // The loader under test, called through a member pointer.
        bool (QBRefLists::*load)();
        // A plain function pointer, which the captureless lambdas below convert to; items and
        // customers are maps walked in key order, so "1" before "2" gives First, then Second.
        std::vector<wxString> (*names)(const QBRefLists&);
    } callers[] = {
        {"Item", kItemFileName, &QBRefLists::LoadItems,
         [](const QBRefLists& l) {
             std::vector<wxString> names;
             for (const auto& [key, item] : l.items) names.push_back(item.Name);
             return names;
         }},
        {"Customer", kCustomerFileName, &QBRefLists::LoadCustomers,
         [](const QBRefLists& l) {
             std::vector<wxString> names;
             for (const auto& [key, customer] : l.customers) names.push_back(customer.DisplayName);
             return names;
         }},
        {"Employee", kEmployeeFileName, &QBRefLists::LoadEmployeeNames,
         [](const QBRefLists& l) { return l.employeeNames; }},
    };
    // Fit for every one of the three lists.
    auto entry = [](const std::string& id, const std::string& name) {
        // One entry with Name, DisplayName and an income account, so the item loader keeps it and
        // each loader finds the name member it reads.
        return R"([{"Id":")" + id + R"(","Name":")" + name + R"(","DisplayName":")" + name +
               R"(","IncomeAccountRef":{"value":"1"}}])";
    };
    for (const Caller& c : callers) {
        SCOPED_TRACE(c.entity);
        TempDir dir;
        QBRefLists lists;
        lists.companyFolder = dir.Path();
        LogCapture log;
        WritePage(dir, wxString::Format(c.fileName, 1), c.entity, entry("1", "First"));
        // The parentheses around lists.*c.load are required, because a call through a member
        // pointer binds more loosely than the call operator.
        ASSERT_TRUE((lists.*c.load)());
        EXPECT_EQ(c.names(lists), std::vector<wxString>{"First"});

        // A second page is read on the next load and adds to the first.
        WritePage(dir, wxString::Format(c.fileName, 2), c.entity, entry("2", "Second"));
        ASSERT_TRUE((lists.*c.load)());
        EXPECT_EQ(c.names(lists), (std::vector<wxString>{"First", "Second"}));
        EXPECT_TRUE(log.All().empty());

        // Damaging page 2 fails the load, and the message names the entity and that page's file.
        WriteBytes(dir.File(wxString::Format(c.fileName, 2)), "{ broken");
        EXPECT_FALSE((lists.*c.load)());
        ASSERT_FALSE(log.Errors().empty());
        EXPECT_EQ(log.Errors().back(),
                  wxString(c.entity) + ": Invalid JSON format:\nQuickBooks-" + c.entity + "-2.json");
    }
}

TEST(CompanyFiles, KeepTheNamesThatStoredFoldersHold) {
    // The tests build their paths from these names, so a changed text would pass them
    // all, while every company folder already on disk would stop loading.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {kTermFileName, "QuickBooks-Term-1.json"},
        {kTaxCodeFileName, "QuickBooks-TaxCode-1.json"},
        {kTaxRateFileName, "QuickBooks-TaxRate-1.json"},
        {kItemFileName, "QuickBooks-Item-%i.json"},
        {kPreferencesFileName, "QuickBooks-Preferences-1.json"},
        {kCustomerFileName, "QuickBooks-Customer-%i.json"},
        {kCompanyInfoFileName, "QuickBooks-CompanyInfo.json"},
        {kEmployeeFileName, "QuickBooks-Employee-%i.json"},
        {kVendorFileName, "QuickBooks-Vendor-%i.json"},
        {kNewCustomersFileName, "CUSTOMERS-new.dat"},
        {kNewInvoicesFileName, "INVOICES-New.dat"},
        {kLegacyInvoicesFileName, "INVOICES-Legacy.dat"},
        {kQBInvoicesFileName, "INVOICES-fromQB.json"},
        {kInvoicePageFileName, "QuickBooks-Invoice-%i.json"},
        {kQueryPageFileName, "QuickBooks-%s-%i.json"},
    };
    // EXPECT_STREQ compares the texts, not the pointers; wxString::Format fills %i with the page
    // number and, for the query page, %s with the entity name before it.
    for (const auto& c : cases) EXPECT_STREQ(c.name, c.text);
}
