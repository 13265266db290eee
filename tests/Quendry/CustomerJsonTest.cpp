// The body that creates a new customer online.
#include "Quendry/QBRefLists.h"

#include <gtest/gtest.h>

using nlohmann::json;
using namespace std::string_literals;

TEST(CustomerJson, CarriesOnlyTheNonEmptyFields) {
    struct Case {
        const char* what;
        void (*fill)(CustomerRecord&);
        json body;
    } cases[] = {
        {"display name only", [](CustomerRecord&) {}, {{"DisplayName", "Hollis Bakery"}}},
        {"city only", [](CustomerRecord& r) { r.City = "Kelso"; },
         {{"DisplayName", "Hollis Bakery"}, {"BillAddr", {{"City", "Kelso"}}}}},
        {"second line without a first", [](CustomerRecord& r) { r.Line2 = "Rear"; },
         {{"DisplayName", "Hollis Bakery"}, {"BillAddr", {{"Line2", "Rear"}}}}},
        {"blanks are sent as they are", [](CustomerRecord& r) { r.Title = "  "; },
         {{"DisplayName", "Hollis Bakery"}, {"Title", "  "}}},
        {"identifier and flag never appear",
         [](CustomerRecord& r) {
             r.Id = "412";
             r.Uploaded = true;
         },
         {{"DisplayName", "Hollis Bakery"}}},
        {"every field",
         [](CustomerRecord& r) {
             r.Title = "Ms";
             r.GivenName = "Jo";
             r.MiddleName = "K";
             r.FamilyName = "Hollis";
             r.Suffix = "Sr";
             r.CompanyName = "Hollis Pty";
             r.PrimaryPhone = "02 1";
             r.Mobile = "04 2";
             r.Fax = "02 3";
             r.PrimaryEmailAddr = "jo@hollis.example";
             r.WebAddr = "https://hollis.example";
             r.Line1 = "8 Bridge St";
             r.Line2 = "Rear";
             r.City = "Kelso";
             r.CountrySubDivisionCode = "NSW";
             r.PostalCode = "2795";
             r.Country = "Australia";
         },
         {{"DisplayName", "Hollis Bakery"},
          {"Title", "Ms"},
          {"GivenName", "Jo"},
          {"MiddleName", "K"},
          {"FamilyName", "Hollis"},
          {"Suffix", "Sr"},
          {"CompanyName", "Hollis Pty"},
          {"PrimaryPhone", {{"FreeFormNumber", "02 1"}}},
          {"Mobile", {{"FreeFormNumber", "04 2"}}},
          {"Fax", {{"FreeFormNumber", "02 3"}}},
          {"PrimaryEmailAddr", {{"Address", "jo@hollis.example"}}},
          {"WebAddr", {{"URI", "https://hollis.example"}}},
          {"BillAddr",
           {{"Line1", "8 Bridge St"},
            {"Line2", "Rear"},
            {"City", "Kelso"},
            {"CountrySubDivisionCode", "NSW"},
            {"PostalCode", "2795"},
            {"Country", "Australia"}}}}},
    };
    for (const Case& c : cases) {
        CustomerRecord r;
        r.Id = "new";
        r.DisplayName = "Hollis Bakery";
        c.fill(r);
        json body = "stale";
        ASSERT_TRUE(QBRefLists::MakeCustomerJson(r, body)) << c.what;
        EXPECT_EQ(body, c.body) << c.what << ": " << body.dump();
    }
}

TEST(CustomerJson, TextIsSentAsUtf8) {
    CustomerRecord r;
    r.DisplayName = wxString::FromUTF8("Caf\xC3\xA9 Lune");
    json body;
    ASSERT_TRUE(QBRefLists::MakeCustomerJson(r, body));
    EXPECT_EQ(body["DisplayName"].get<std::string>(), "Caf\xC3\xA9 Lune");
}

// A NUL ends no field: the text after it is sent, escaped as JSON escapes it.
TEST(CustomerJson, TextAfterANulIsSent) {
    CustomerRecord r;
    r.DisplayName = wxString(L"Hollis\0Bakery", 13);
    r.GivenName = wxString(L"Jo\0", 3);
    r.PrimaryPhone = wxString(L"\0" L"02 1", 5);
    r.City = wxString(L"Kel\0so", 6);
    json body;
    ASSERT_TRUE(QBRefLists::MakeCustomerJson(r, body));
    const json expected = {{"DisplayName", "Hollis\0Bakery"s},
                           {"GivenName", "Jo\0"s},
                           {"PrimaryPhone", {{"FreeFormNumber", "\0" "02 1"s}}},
                           {"BillAddr", {{"City", "Kel\0so"s}}}};
    EXPECT_EQ(body, expected) << body.dump();
    EXPECT_NE(body.dump().find(R"("DisplayName":"Hollis\u0000Bakery")"), std::string::npos) << body.dump();
}

TEST(CustomerJson, NoDisplayNameNoBody) {
    CustomerRecord r;
    r.GivenName = "Jo";
    r.City = "Kelso";
    r.PrimaryPhone = "1";
    json body = {{"stale", true}};
    EXPECT_FALSE(QBRefLists::MakeCustomerJson(r, body));
    EXPECT_TRUE(body.is_null());
}
