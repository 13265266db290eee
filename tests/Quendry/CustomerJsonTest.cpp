// The body that creates a new customer online.
#include "Quendry/QBRefLists.h"

#include "tests/support/Json.h"

#include <gtest/gtest.h>

using namespace std::string_literals;

// Each case starts from the same record, Id "new" and DisplayName "Hollis Bakery", lets fill add
// fields, and compares the exact posted text. The expected bodies show the shape. Empty text is
// left out and blank text is kept. Phone, fax and mobile sit under FreeFormNumber, e-mail under
// Address and the web address under URI. BillAddr appears only when some address field is set, and
// then holds just those fields.
TEST(CustomerJson, CarriesOnlyTheNonEmptyFields) {
    struct Case {
        const char* what;
        void (*fill)(CustomerRecord&);
        const char* body;  // the bytes posted: members in the byte order of their names
    } cases[] = {
        {"display name only", [](CustomerRecord&) {}, R"({"DisplayName":"Hollis Bakery"})"},
        {"city only", [](CustomerRecord& r) { r.City = "Kelso"; },
         R"({"BillAddr":{"City":"Kelso"},"DisplayName":"Hollis Bakery"})"},
        {"second line without a first", [](CustomerRecord& r) { r.Line2 = "Rear"; },
         R"({"BillAddr":{"Line2":"Rear"},"DisplayName":"Hollis Bakery"})"},
        {"blanks are sent as they are", [](CustomerRecord& r) { r.Title = "  "; },
         R"({"DisplayName":"Hollis Bakery","Title":"  "})"},
        {"identifier and flag never appear",
         [](CustomerRecord& r) {
             // Neither the identifier, non-empty in every case, nor the uploaded flag is ever
             // written to the body.
             r.Id = "412";
             r.Uploaded = true;
         },
         R"({"DisplayName":"Hollis Bakery"})"},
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
         R"({"BillAddr":{"City":"Kelso","Country":"Australia","CountrySubDivisionCode":"NSW","Line1":"8 Bridge St",)"
         R"("Line2":"Rear","PostalCode":"2795"},"CompanyName":"Hollis Pty","DisplayName":"Hollis Bakery",)"
         R"("FamilyName":"Hollis","Fax":{"FreeFormNumber":"02 3"},"GivenName":"Jo","MiddleName":"K",)"
         R"("Mobile":{"FreeFormNumber":"04 2"},"PrimaryEmailAddr":{"Address":"jo@hollis.example"},)"
         R"("PrimaryPhone":{"FreeFormNumber":"02 1"},"Suffix":"Sr","Title":"Ms",)"
         R"("WebAddr":{"URI":"https://hollis.example"}})"},
    };
    for (const Case& c : cases) {
        CustomerRecord r;
        r.Id = "new";
        r.DisplayName = "Hollis Bakery";
        c.fill(r);
        // The body starts with a stale member; since no expected text contains it,
        // MakeCustomerJson must replace the document rather than add to it.
        JsonDocument body = ParseJsonText(R"({"stale":true})");
        ASSERT_TRUE(QBRefLists::MakeCustomerJson(r, body)) << c.what;
        EXPECT_EQ(JsonText(body), c.body) << c.what;
    }
}

TEST(CustomerJson, TextIsSentAsUtf8) {
    CustomerRecord r;
    r.DisplayName = wxString::FromUTF8("Caf\xC3\xA9 Lune");
    JsonDocument body;
    ASSERT_TRUE(QBRefLists::MakeCustomerJson(r, body));
    EXPECT_EQ(JsonText(body), "{\"DisplayName\":\"Caf\xC3\xA9 Lune\"}");
}

// A NUL ends no field: the text after it is sent, escaped as JSON escapes it.
TEST(CustomerJson, TextAfterANulIsSent) {
    CustomerRecord r;
    // Each length counts the embedded NUL, so 13 is 6 + 1 + 6; without the length the constructor
    // would stop at the NUL. The phone's literal is split so that the NUL and the digits after it
    // are not read as one octal escape.
    r.DisplayName = wxString(L"Hollis\0Bakery", 13);
    r.GivenName = wxString(L"Jo\0", 3);
    r.PrimaryPhone = wxString(L"\0" L"02 1", 5);
    r.City = wxString(L"Kel\0so", 6);
    JsonDocument body;
    ASSERT_TRUE(QBRefLists::MakeCustomerJson(r, body));
    EXPECT_EQ(JsonText(body), R"({"BillAddr":{"City":"Kel\u0000so"},"DisplayName":"Hollis\u0000Bakery",)"
                              R"("GivenName":"Jo\u0000","PrimaryPhone":{"FreeFormNumber":"\u000002 1"}})");
    const JsonValue* name = JsonMember(body, "DisplayName");
    ASSERT_NE(name, nullptr);
    // The s suffix makes a std::string that keeps the NUL; a plain literal would be compared only
    // as far as "Hollis".
    EXPECT_EQ(JsonStringView(*name), "Hollis\0Bakery"s);
}

// Without a display name MakeCustomerJson fails even though other fields are set, and it leaves
// the body null rather than holding its stale member.
TEST(CustomerJson, NoDisplayNameNoBody) {
    CustomerRecord r;
    r.GivenName = "Jo";
    r.City = "Kelso";
    r.PrimaryPhone = "1";
    JsonDocument body = ParseJsonText(R"({"stale":true})");
    EXPECT_FALSE(QBRefLists::MakeCustomerJson(r, body));
    EXPECT_TRUE(body.IsNull());
}
