#include "Quendry/CustomerFieldRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

struct Names {
    const char* title;
    const char* given;
    const char* middle;
    const char* family;
    const char* suffix;
    const char* company;
};

CustomerRecord RecordOf(const Names& n) {
    CustomerRecord r;
    r.Title = n.title;
    r.GivenName = n.given;
    r.MiddleName = n.middle;
    r.FamilyName = n.family;
    r.Suffix = n.suffix;
    r.CompanyName = n.company;
    return r;
}

std::vector<std::string> Strings(const wxArrayString& list) {
    std::vector<std::string> out;
    for (const wxString& s : list) out.push_back(s.utf8_string());
    return out;
}

}  // namespace

TEST(NameSuggestions, FollowTheFieldsInTheirFixedOrder) {
    struct Case {
        Names names;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{"Dr", "Jane", "", "Citizen", "", "Citizen Plumbing"},
         {"Citizen Plumbing", "Dr Jane Citizen", "Jane Citizen", "Jane Citizen (Citizen Plumbing)", "Citizen, Jane"}},
        // All six, the most the list holds.
        {{"Mr", "John", "Paul", "Smith", "Jr", "Smith Co"},
         {"Smith Co", "Mr John Paul Smith Jr", "John Smith", "John Smith (Smith Co)", "John Paul Smith",
          "Smith, John"}},
        {{"", "", "", "Citizen", "", ""}, {"Citizen", "Citizen", "Citizen"}},
        {{"", "", "", "", "", "Acme"}, {"Acme"}},
        {{"", "Jane", "", "", "", ""}, {"Jane", "Jane", "Jane"}},
        {{"Dr", "", "", "Who", "", ""}, {"Dr Who", "Who", "Who"}},
        // No short name: neither the company form nor the three-part form.
        {{"", "", "Paul", "", "", "Acme"}, {"Acme", "Paul"}},
        {{"", "", "", "", "", ""}, {}},
        // Only the full name collapses inner blanks; the others keep them as typed.
        {{"", "Ann  Marie", "", "Lee", "", ""}, {"Ann Marie Lee", "Ann  Marie Lee", "Lee, Ann  Marie"}},
        {{" \t", "\tAnn", "", "Lee ", "", ""}, {"Ann Lee", "Ann Lee", "Lee , \tAnn"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.names.given + std::string("/") + c.names.family + "/" + c.names.company);
        EXPECT_EQ(c.expected, Strings(BuildNameSuggestions(RecordOf(c.names))));
    }
}

TEST(EmailCheck, AcceptsGoodAddressListsOnly) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"", true},
        {"jo@example.com", true},
        {"jo@example", false},
        {"jo@example.com,ann@example", false},
        {"jo@example.com,not an address", false},  // the blank is refused
        {"jo@example.com,notanaddress", true},     // a part without "@" is skipped
        {"nobody", false},
        {"jo@example.com, ann@example.com", false},
        {"jo@example.com,,ann@example.com", true},
        {"@example.com", false},
        {"jo@example.com,", true},
        {"jo.b@mail.example.com", true},
        {"jo@example.com;ann@example.com", false},
        {"jo!@example.com", false},
        {"jo@exa(mple).com", false},
        {"jo@example.com?", false},
        // Real addresses: "-", "_" and "+" before the "@", "-" after it.
        {"info@smith-plumbing.com.au", true},
        {"jo_b+tag@x.com", true},
        {"first-last@x.com", true},
        {"jo@x_y.com", false},
        {"jo@x+y.com", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.valid, ValidateEmailAddress(c.text));
    }
}

TEST(WebAddressCheck, AcceptsKnownSchemesWithAHostAndRebuildsThem) {
    struct Case {
        const char* text;
        bool valid;
        const char* after;  // the field after the check
    };
    const Case cases[] = {
        {"", true, ""},
        {"www.example.com", true, "http://www.example.com"},
        {"example.com/shop?item=1", true, "http://example.com/shop?item=1"},
        {"http://www.example.com/a", true, "http://www.example.com/a"},
        {"https://www.example.com", true, "https://www.example.com"},
        {"HTTPS://www.example.com", true, "HTTPS://www.example.com"},
        {"Http://example.com", true, "Http://example.com"},
        {"ftp://files.example.com/pub", true, "ftp://files.example.com/pub"},
        // The rebuilt form drops the empty host.
        {"file:///home/jo/page.html", true, "file:/home/jo/page.html"},
        // A known scheme without a host is refused; with "://" there is no second try.
        {"http://", false, "http://"},
        {"https:///path", false, "https:///path"},
        {"gopher://example.com", false, "gopher://example.com"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        wxString text = c.text;
        EXPECT_EQ(c.valid, ValidateWebAddress(text));
        EXPECT_EQ(c.after, text.utf8_string());
    }
}

// The online service reads ":" in a display name as the mark of a sub-customer and keeps
// at most 100 characters of e-mail; a customer beyond either would never upload.
TEST(ServiceLimits, DisplayNameWithoutColonAndEmailOfAtMost100Characters) {
    struct NameCase {
        const char* name;
        bool allowed;
    };
    for (const NameCase& c : {NameCase{"Ridgeway Cafe", true}, NameCase{"Ridgeway Cafe: Orange", false},
                              NameCase{":", false}, NameCase{"Cafe 10.30 - 11.00", true}}) {
        EXPECT_EQ(c.allowed, DisplayNameAllowed(c.name)) << c.name;
    }
    const std::string domain = "@example.com";
    const std::string at100 = std::string(100 - domain.size(), 'a') + domain;
    EXPECT_TRUE(EmailLengthAllowed(""));
    EXPECT_TRUE(EmailLengthAllowed(at100));
    EXPECT_FALSE(EmailLengthAllowed("b" + at100));
    // Characters, not bytes.
    wxString accented;
    for (int i = 0; i < 100; ++i) accented += wxString::FromUTF8("\xc3\xa9");
    EXPECT_TRUE(EmailLengthAllowed(accented));
}
