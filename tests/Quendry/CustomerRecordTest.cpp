/*
 * Checks that a default CustomerRecord has every text field empty and is not uploaded. It also
 * checks that copying or assigning a record carries all nineteen text fields and the flag into a
 * record that then changes on its own. Texts lists the fields in one fixed order, so comparing two
 * lists compares them field by field.
 */
#include "Quendry/CustomerRecord.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

std::vector<wxString> Texts(const CustomerRecord& r) {
    return {r.Id, r.DisplayName, r.Title, r.GivenName, r.MiddleName, r.FamilyName, r.Suffix,
            r.CompanyName, r.PrimaryPhone, r.Mobile, r.Fax, r.PrimaryEmailAddr, r.WebAddr,
            r.Line1, r.Line2, r.City, r.CountrySubDivisionCode, r.PostalCode, r.Country};
}

// Each text field after Id gets its own number, from "field 1" for DisplayName up to "field 18"
// for Country, so a missed or swapped field fails the comparison.
CustomerRecord Filled() {
    CustomerRecord r;
    r.Uploaded = true;
    int i = 0;
    r.Id = "id";
    for (wxString* f : {&r.DisplayName, &r.Title, &r.GivenName, &r.MiddleName, &r.FamilyName, &r.Suffix,
                        &r.CompanyName, &r.PrimaryPhone, &r.Mobile, &r.Fax, &r.PrimaryEmailAddr, &r.WebAddr,
                        &r.Line1, &r.Line2, &r.City, &r.CountrySubDivisionCode, &r.PostalCode, &r.Country})
        *f = wxString::Format("field %d", ++i);
    return r;
}

}  // namespace

TEST(CustomerRecord, DefaultIsEmptyAndNotUploaded) {
    const CustomerRecord r;
    EXPECT_FALSE(r.Uploaded);
    for (const wxString& t : Texts(r)) EXPECT_TRUE(t.empty());
}

TEST(CustomerRecord, CopyAndAssignmentTakeEveryFieldAndStayIndependent) {
    const CustomerRecord source = Filled();
    CustomerRecord copy(source);
    CustomerRecord assigned;
    assigned = source;
    for (const CustomerRecord* r : {&copy, &assigned}) {
        EXPECT_TRUE(r->Uploaded);
        EXPECT_EQ(Texts(*r), Texts(source));
    }
    // Changing the copy must leave the source's text as it was.
    copy.DisplayName = "changed";
    copy.Country.clear();
    EXPECT_EQ(source.DisplayName, "field 1");
    EXPECT_EQ(source.Country, "field 18");
}
