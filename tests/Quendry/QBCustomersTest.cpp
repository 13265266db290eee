// Downloaded customers, employee and vendor names, and addresses.
#include "RefListsTestHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <clocale>
#include <string>

using nlohmann::json;

namespace {

json Customer(const char* id, const char* displayName) { return {{"Id", id}, {"DisplayName", displayName}}; }

class QBCustomers : public ::testing::Test {
protected:
    QBCustomers() { lists.companyFolder = dir.Path(); }
    void Page(int n, const json& customers) {
        WritePage(dir, wxString::Format(kCustomerFileName, n), "Customer", customers);
    }
    TempDir dir;
    QBRefLists lists;
    LogCapture log;
};

}  // namespace

TEST(FormatAddress, Table) {
    struct Case {
        json address;
        const char* text;
    } cases[] = {
        {{{"Line1", "3 High St"}, {"City", "Orange"}, {"CountrySubDivisionCode", "NSW"}, {"PostalCode", "2800"}},
         "3 High St\nOrange NSW 2800"},
        {{{"Line1", "Unit 4"}, {"Line2", "3 High St"}, {"Line3", ""}, {"Line4", "Rear"}, {"Line5", "Gate 2"},
          {"City", "Orange"}, {"Country", "Australia"}},
         "Unit 4\n3 High St\nRear\nGate 2\nOrange\nAustralia"},
        {{{"Line2", "3 High St"}}, "\n3 High St"},
        {{{"CountrySubDivisionCode", "NSW"}, {"PostalCode", "2800"}, {"Line1", "x"}}, "x\nNSW 2800"},
        {{{"City", " "}, {"Country", "AU"}}, "\nAU"},
        {json::object(), ""},
        {json("not an object"), ""},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatAddress(c.address), c.text) << c.address.dump();
}

TEST_F(QBCustomers, BillToTexts) {
    const json address = {{"Id", "101"}, {"Line1", "3 High St"}, {"City", "Orange"},
                          {"CountrySubDivisionCode", "NSW"}, {"PostalCode", "2800"}};
    struct Case {
        json customer;
        const char* billTo;
    } cases[] = {
        {{{"Title", "Dr"}, {"GivenName", "Ada"}, {"FamilyName", "Quill"}, {"CompanyName", "Quill Labs"},
          {"BillAddr", address}},
         "Dr Ada Quill\nQuill Labs\n3 High St\nOrange NSW 2800"},
        {{{"CompanyName", "Shown"}}, "Shown"},
        {{{"Title", " Ms"}, {"FamilyName", "Vane"}}, "Ms Vane"},
        {{{"GivenName", "Al"}, {"MiddleName", "B"}, {"FamilyName", "Cole"}, {"Suffix", "Jr"}}, "Al B Cole Jr"},
        {{{"GivenName", "Ada"}, {"FamilyName", "Quill"}, {"CompanyName", "ada quill"}}, "Ada Quill\nada quill"},
        {{{"CompanyName", "Other Co"}, {"BillAddr", {{"Line2", "Rear"}}}}, "Shown\nOther Co\n\nRear"},
        {{{"BillAddr", {{"City", "\t"}}}}, "Shown"},
    };
    for (const Case& c : cases) {
        json element = c.customer;
        element.update({{"Id", "1"}, {"DisplayName", "Shown"}});
        Page(1, json::array({element}));
        ASSERT_TRUE(lists.LoadCustomers());
        EXPECT_EQ(lists.GetCustomerBillTo("1"), c.billTo) << element.dump();
    }
    EXPECT_EQ(lists.GetCustomerBillTo("2"), "");
    EXPECT_EQ(lists.GetCustomerBillTo("new"), "");
}

TEST_F(QBCustomers, PagesAndWhatIsKept) {
    json first = Customer("58", "Ridgeway Cafe");
    first.update({{"SalesTermRef", {{"value", "3"}}}, {"BillAddr", {{"Id", "101"}, {"Line1", "3 High St"}}}});
    json inactive = Customer("60", "Closed");
    inactive["Active"] = false;
    Page(1, json::array({first, Customer("7", "Ada"), Customer("", "No id"), inactive}));
    Page(2, json::array({Customer("7", "Ada Quill"), inactive}));
    Page(3, json::array());
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 4)), R"({"QueryResponse":{"startPosition":3001}})");
    Page(6, json::array({Customer("99", "Never read")}));
    ASSERT_TRUE(lists.LoadCustomers());
    ASSERT_EQ(lists.customers.size(), 2u);
    EXPECT_EQ(lists.customers.at("7").DisplayName, "Ada Quill");
    EXPECT_TRUE(lists.customers.at("58").Active);
    EXPECT_EQ(lists.GetCustomerTermId("58"), "3");
    EXPECT_EQ(lists.GetCustomerBillAddrId("58"), "101");
    EXPECT_EQ(lists.GetCustomerBillAddrId("7"), "");
    EXPECT_EQ(lists.FindCustomerIdByName("closed"), "");
    EXPECT_EQ(lists.FindCustomerIdByName("Never read"), "");
    EXPECT_TRUE(log.All().empty());
}

TEST_F(QBCustomers, Failures) {
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_TRUE(log.All().empty());

    json inactive = Customer("60", "Closed");
    inactive["Active"] = false;
    Page(1, json::array({inactive, Customer("", "No id")}));
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: no valid Customer found in file:\nQuickBooks-Customer-1.json");

    Page(1, json::array({Customer("1", "One")}));
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 2)), R"({"QueryResponse":{"Customer":null}})");
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: not an array:\nQuickBooks-Customer-2.json");
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 2)), R"({"Fault":{}})");
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: JSON file is not QueryResponse.");
    WriteBytes(dir.File(wxString::Format(kCustomerFileName, 2)), "");
    EXPECT_FALSE(lists.LoadCustomers());
    EXPECT_EQ(log.Errors().back(), "Customer: Invalid JSON format:\nQuickBooks-Customer-2.json");
}

TEST_F(QBCustomers, LookUpsByNameAndMarkers) {
    EXPECT_EQ(lists.GetCustomerBillAddrId("new"), "new");
    EXPECT_EQ(lists.GetCustomerTermId("new"), "");
    EXPECT_EQ(lists.GetCustomerBillAddrId(""), "");

    Page(1, json::array({Customer("7", "Hollis Bakery"), Customer("12", "HOLLIS BAKERY"), Customer("3", "Ada"),
                         Customer("5", "\xC3\x84RZTE S\xC3\x9C" "D")}));
    ASSERT_TRUE(lists.LoadCustomers());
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
    for (const Case& c : cases) {
        EXPECT_EQ(lists.FindCustomerIdByName(c.name), c.id) << c.name;
        EXPECT_EQ(index.FindCustomerIdByName(c.name), c.id) << c.name;
    }
    std::setlocale(LC_CTYPE, oldCtype.c_str());
    EXPECT_EQ(lists.GetCustomerBillAddrId("new"), "new");
}

TEST_F(QBCustomers, EmployeeAndVendorNames) {
    WritePage(dir, wxString::Format(kEmployeeFileName, 1), "Employee",
              json::array({{{"DisplayName", " Sam Fielding\t"}, {"Active", false}}, {{"DisplayName", "  "}},
                           {{"Id", "2"}}}));
    WriteBytes(dir.File(wxString::Format(kEmployeeFileName, 2)), R"({"QueryResponse":{}})");
    WritePage(dir, wxString::Format(kEmployeeFileName, 3), "Employee", json::array({{{"DisplayName", "Pat"}}}));
    ASSERT_TRUE(lists.LoadEmployeeNames());
    EXPECT_EQ(lists.employeeNames, (std::vector<wxString>{"Sam Fielding", "Pat"}));

    EXPECT_FALSE(lists.LoadVendorNames());
    EXPECT_TRUE(lists.vendorNames.empty());
    WriteBytes(dir.File(wxString::Format(kVendorFileName, 1)), R"({"QueryResponse":{"Vendor":"x"}})");
    EXPECT_FALSE(lists.LoadVendorNames());
    EXPECT_EQ(log.Errors().back(), "Vendor: not an array:\nQuickBooks-Vendor-1.json");
    WriteBytes(dir.File(wxString::Format(kVendorFileName, 1)), "[]");
    EXPECT_FALSE(lists.LoadVendorNames());
    EXPECT_EQ(log.Errors().back(), "Vendor: Invalid JSON format:\nQuickBooks-Vendor-1.json");
    WriteBytes(dir.File(wxString::Format(kEmployeeFileName, 1)), "{}");
    EXPECT_FALSE(lists.LoadEmployeeNames());
    EXPECT_EQ(log.Errors().back(), "Employee: JSON file is not QueryResponse.");
}
