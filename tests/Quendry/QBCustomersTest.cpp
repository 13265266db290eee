// Downloaded customers, employee and vendor names, and addresses.
#include "RefListsTestHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

namespace {

// A customer's text, with more members when given.
std::string Customer(const std::string& id, const std::string& displayName, const std::string& more = "") {
    // One customer object with Id and DisplayName. Any more members must start with a comma, since
    // they are pasted straight after DisplayName.
    return R"({"Id":")" + id + R"(","DisplayName":")" + displayName + "\"" + more + "}";
}

// Lists reading from a fresh temporary folder; Page(n, ...) writes customer page n as a query page
// of the given array.
class QBCustomers : public ::testing::Test {
protected:
    QBCustomers() { lists.companyFolder = dir.Path(); }
    void Page(int n, const std::string& customers) {
        WritePage(dir, wxString::Format(kCustomerFileName, n), "Customer", customers);
    }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

// Line1 to Line5 each take a line, and empty ones after Line1 are left out. City,
// CountrySubDivisionCode and PostalCode share one line, joined by spaces, whatever their order in
// the object. Country comes last. A missing or blank Line1 still leaves an empty first line when
// something follows it, and any value that is no object gives "".
TEST(FormatAddress, Table) {
    struct Case {
        const char* address;
        const char* text;
    } cases[] = {
        {R"({"Line1":"3 High St","City":"Orange","CountrySubDivisionCode":"NSW","PostalCode":"2800"})",
         "3 High St\nOrange NSW 2800"},
        {R"({"Line1":"Unit 4","Line2":"3 High St","Line3":"","Line4":"Rear","Line5":"Gate 2","City":"Orange",)"
         R"("Country":"Australia"})",
         "Unit 4\n3 High St\nRear\nGate 2\nOrange\nAustralia"},
        {R"({"Line2":"3 High St"})", "\n3 High St"},
        {R"({"CountrySubDivisionCode":"NSW","PostalCode":"2800","Line1":"x"})", "x\nNSW 2800"},
        {R"({"City":" ","Country":"AU"})", "\nAU"},
        {R"({"Line1":7,"City":null,"Country":true})", "7\nnull\ntrue"},  // other values in their JSON form
        {"{}", ""},
        {R"("not an object")", ""},
        {"[1]", ""},
    };
    for (const Case& c : cases) {
        // In an array, as a document of a string alone does not load.
        const JsonDocument holder = ParseJsonText("[" + std::string(c.address) + "]");
        ASSERT_TRUE(holder.IsArray() && !holder.Empty()) << c.address;
        EXPECT_EQ(FormatAddress(holder[0]), c.text) << c.address;
    }
}

// The first line is the name built from Title, GivenName, MiddleName, FamilyName and Suffix,
// trimmed and one space apart, or the DisplayName when none of these is given. CompanyName follows
// unless it equals that line exactly, then the formatted BillAddr. A company name differing only
// in case is kept, an address of whitespace alone adds nothing, and a BillAddr that is a string is
// passed over.
TEST_F(QBCustomers, BillToTexts) {
    struct Case {
        const char* members;  // besides "Id" 1 and "DisplayName" "Shown"
        const char* billTo;
    } cases[] = {
        {R"("Title":"Dr","GivenName":"Ada","FamilyName":"Quill","CompanyName":"Quill Labs","BillAddr":)"
         R"({"Id":"101","Line1":"3 High St","City":"Orange","CountrySubDivisionCode":"NSW","PostalCode":"2800"})",
         "Dr Ada Quill\nQuill Labs\n3 High St\nOrange NSW 2800"},
        {R"("CompanyName":"Shown")", "Shown"},
        {R"("Title":" Ms","FamilyName":"Vane")", "Ms Vane"},
        {R"("GivenName":"Al","MiddleName":"B","FamilyName":"Cole","Suffix":"Jr")", "Al B Cole Jr"},
        {R"("GivenName":"Ada","FamilyName":"Quill","CompanyName":"ada quill")", "Ada Quill\nada quill"},
        {R"("CompanyName":"Other Co","BillAddr":{"Line2":"Rear"})", "Shown\nOther Co\n\nRear"},
        {R"("BillAddr":{"City":"\t"})", "Shown"},
        {R"("BillAddr":"3 High St","SalesTermRef":"3")", "Shown"},
    };
    // Each case rewrites page 1 and reloads before asking for customer "1".
    for (const Case& c : cases) {
        Page(1, JsonArray({Customer("1", "Shown", std::string(",") + c.members)}));
        ASSERT_TRUE(lists.LoadCustomers());
        EXPECT_EQ(lists.GetCustomerBillTo("1"), c.billTo) << c.members;
    }
    // An Id that no customer has, and the "new" marker, both give an empty text.
    EXPECT_EQ(lists.GetCustomerBillTo("2"), "");
    EXPECT_EQ(lists.GetCustomerBillTo("new"), "");
}

// Pages are read from 1 until one is missing, so page 8, after the gap at 7, is never read. An
// empty array and a QueryResponse without Customer are pages with nothing in them. Customers
// without an Id or with Active false are dropped, and a later page's customer replaces an earlier
// one with the same Id, which leaves 58, 7, 8 and 31.
TEST_F(QBCustomers, PagesAndWhatIsKept) {
    const std::string first =
        Customer("58", "Ridgeway Cafe", R"(,"SalesTermRef":{"value":"3"},"BillAddr":{"Id":"101","Line1":"3 High St"})");
    const std::string inactive = Customer("60", "Closed", R"(,"Active":false)");
    Page(1, JsonArray({first, Customer("7", "Ada"), Customer("", "No id"), inactive}));
    Page(2, JsonArray({Customer("7", "Ada Quill"), inactive}));
    Page(3, "[]");
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 4)), R"({"QueryResponse":{"startPosition":3001}})");
    // A member named twice counts with its last value.
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 5)),
               R"({"QueryResponse":{"Customer":[{"Id":"8","DisplayName":"Early","Active":false,"DisplayName":"Late",)"
               R"("Active":true}]}})");
    // So does an array named twice: the entries of the first are not kept.
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 6)),
               R"({"QueryResponse":{"Customer":[{"Id":"30","DisplayName":"First"}],)"
               R"("Customer":[{"Id":"31","DisplayName":"Second"}]}})");
    Page(8, JsonArray({Customer("99", "Never read")}));
    ASSERT_TRUE(lists.LoadCustomers());
    ASSERT_EQ(lists.customers.size(), 4u);
    EXPECT_EQ(lists.customers.count("30"), 0u);
    EXPECT_EQ(lists.customers.at("31").DisplayName, "Second");
    EXPECT_EQ(lists.customers.at("8").DisplayName, "Late");
    EXPECT_EQ(lists.customers.at("7").DisplayName, "Ada Quill");
    // A customer without an Active member counts as active.
    EXPECT_TRUE(lists.customers.at("58").Active);
    // The term comes from SalesTermRef's value and the address Id from BillAddr's Id; customer 7
    // has no BillAddr, so it gets "".
    EXPECT_EQ(lists.GetCustomerTermId("58"), "3");
    EXPECT_EQ(lists.GetCustomerBillAddrId("58"), "101");
    EXPECT_EQ(lists.GetCustomerBillAddrId("7"), "");
    // The inactive customer was never kept, so its name finds no Id.
    EXPECT_EQ(lists.FindCustomerIdByName("closed"), "");
    EXPECT_EQ(lists.FindCustomerIdByName("Never read"), "");
    EXPECT_TRUE(log.All().empty());
}

// With no page at all the load fails without a message. A page holding only dropped customers
// fails with an error naming that page.
TEST_F(QBCustomers, Failures) {
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_TRUE(log.All().empty());

    Page(1, JsonArray({Customer("60", "Closed", R"(,"Active":false)"), Customer("", "No id")}));
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: no valid Customer found in file:\nQuickBooks-Customer-1.json");

    // From here page 1 is good and page 2 breaks in a different way each time; every load returns
    // false and logs why.
    Page(1, JsonArray({Customer("1", "One")}));
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 2)), R"({"QueryResponse":{"Customer":null}})");
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: not an array:\nQuickBooks-Customer-2.json");
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 2)), R"({"Fault":{}})");
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: JSON file is not QueryResponse.");
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 2)), "");
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: Invalid JSON format:\nQuickBooks-Customer-2.json");
    // A page cut short adds none of the entries read before its fault.
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 2)),
               R"({"QueryResponse":{"Customer":[{"Id":"2","DisplayName":"Two"},{"Id":"1","DisplayName":"Changed"})");
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: Invalid JSON format:\nQuickBooks-Customer-2.json");
    // Page 1's customers stay as they were, untouched by the broken page's entry with the same Id.
    EXPECT_EQ(lists.customers.count("2"), 0u);
    EXPECT_EQ(lists.customers.at("1").DisplayName, "One");
}

// With no customers loaded, GetCustomerBillAddrId passes the "new" marker through as it is, but
// gives "" for an empty Id.
TEST_F(QBCustomers, LookUpsByNameAndMarkers) {
    EXPECT_EQ(lists.GetCustomerBillAddrId("new"), "new");
    EXPECT_EQ(lists.GetCustomerTermId("new"), "");
    EXPECT_EQ(lists.GetCustomerBillAddrId(""), "");

    Page(1, JsonArray({Customer("7", "Hollis Bakery"), Customer("12", "HOLLIS BAKERY"), Customer("3", "Ada"),
                       Customer("5", "\xC3\x84RZTE S\xC3\x9C" "D")}));
    ASSERT_TRUE(lists.LoadCustomers());
    // A new customer not yet uploaded shares its name with downloaded ones and must lose to them.
    // An uploaded one with Id "400" is still found as the "new" marker, not as its Id.
    CustomerRecord fresh;
    fresh.DisplayName = "Hollis Bakery";
    lists.newCustomers.push_back(fresh);
    CustomerRecord uploaded;
    uploaded.DisplayName = "Zed Works";
    uploaded.Id = "400";
    uploaded.Uploaded = true;
    lists.newCustomers.push_back(uploaded);

    // The index the upload run makes answers as the lists do, also for case beyond
    // ASCII (as the program runs: in a UTF-8 locale).
    const std::string oldCtype = std::setlocale(LC_CTYPE, nullptr);
    // The earlier setting was copied into a std::string first, because the text setlocale returns
    // may be overwritten by the next call.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    const CustomerNameIndex index(lists);
    struct Case {
        wxString name;
        const char* id;
    } cases[] = {
        {"hollis bakery", "12"},  // downloaded first, "12" before "7"
        {"zed works", "new"},
        {wxString::FromUTF8("\xC3\x84rzte S\xC3\xBC" "d"), "5"},  // case beyond ASCII
        {"Ada ", ""},
        {"Nobody", ""},
        {"", ""},
    };
    // The lists and the index must give the same answer in every case. Names are matched ignoring
    // case but not spaces, so "Ada " finds nothing, and neither does an empty name.
    for (const Case& c : cases) {
        EXPECT_EQ(lists.FindCustomerIdByName(c.name), c.id) << c.name;
        EXPECT_EQ(index.FindCustomerIdByName(c.name), c.id) << c.name;
    }
    // Restores the locale, so later tests run under the one they started with.
    std::setlocale(LC_CTYPE, oldCtype.c_str());
    EXPECT_EQ(lists.GetCustomerBillAddrId("new"), "new");
}

// Employee names are trimmed and kept even when inactive. Blank names, entries without DisplayName
// and entries that are no object are skipped. Page 2 has no Employee member and still lets page 3
// be read.
TEST_F(QBCustomers, EmployeeAndVendorNames) {
    WritePage(dir, wxString::Format(kEmployeeFileName, 1), "Employee",
              R"([{"DisplayName":" Sam Fielding\t","Active":false},{"DisplayName":"  "},{"Id":"2"},7])");
    WriteBytes(dir.File(wxString::Format(kEmployeeFileName, 2)), R"({"QueryResponse":{}})");
    WritePage(dir, wxString::Format(kEmployeeFileName, 3), "Employee", R"([{"DisplayName":"Pat"}])");
    ASSERT_TRUE(lists.LoadEmployeeNames());
    EXPECT_EQ(lists.employeeNames, (std::vector<wxString>{"Sam Fielding", "Pat"}));

    // With no vendor file the load fails without a message and the names stay empty.
    EXPECT_FALSE(lists.LoadVendorNames());
    EXPECT_TRUE(lists.vendorNames.empty());
    WriteBytes(dir.File(wxString::Format(kVendorFileName, 1)), R"({"QueryResponse":{"Vendor":"x"}})");
    EXPECT_FALSE(lists.LoadVendorNames());
    EXPECT_EQ(log.Errors().back(), "Vendor: not an array:\nQuickBooks-Vendor-1.json");
    // A whole file that is a bare array is no object, so it is reported as invalid format.
    WriteBytes(dir.File(wxString::Format(kVendorFileName, 1)), "[]");
    EXPECT_FALSE(lists.LoadVendorNames());
    EXPECT_EQ(log.Errors().back(), "Vendor: Invalid JSON format:\nQuickBooks-Vendor-1.json");
    WriteBytes(dir.File(wxString::Format(kEmployeeFileName, 1)), "{}");
    EXPECT_FALSE(lists.LoadEmployeeNames());
    EXPECT_EQ(log.Errors().back(), "Employee: JSON file is not QueryResponse.");
}
