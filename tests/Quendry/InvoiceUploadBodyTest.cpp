/*
 * Tests how QBInvoiceList::InvoiceToJson turns an InvoiceRecord into the JSON body for uploading a
 * new invoice. Each test starts from a record that passes every check, changes one part of it, and
 * then checks the body's members, the lines that are sent and what LogCapture caught in the log.
 * The cases cover optional members, the billing address, invoices that are refused, which lines
 * are left out, and how numbers are printed.
 */
#include "Quendry/QBInvoiceList.h"

#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

// The item name is always "Item " plus the id, so Sales("12", ...) gives "Item 12", which matches
// the expected ItemRef name; the tax code is always "10".
InvoiceLine Sales(const char* item, const char* description, double qty, double price, double amount) {
    InvoiceLine line;
    line.LineType = SalesItemLine;
    line.ItemID = item;
    line.ItemName = wxString("Item ") + item;
    line.Description = description;
    line.Qty = qty;
    line.UnitPrice = price;
    line.Amount = amount;
    line.TaxCodeID = "10";
    return line;
}

// Amount and qty default to 0; a nonzero qty together with an ItemID is what lets the line test
// turn a text line into a sales line.
InvoiceLine Text(const char* description, double amount = 0, double qty = 0) {
    InvoiceLine line;
    line.LineType = DescriptionLine;
    line.Description = description;
    line.Amount = amount;
    line.Qty = qty;
    return line;
}

// Has everything the body needs: both dates, a customer, the valid flag and one numbered sales
// line; 100 ex GST plus 10 GST gives the total of 110.
InvoiceRecord Valid() {
    InvoiceRecord r;
    r.InvoiceDate = wxDateTime(5, wxDateTime::Sep, 2020);
    r.DueDate = wxDateTime(15, wxDateTime::Oct, 2020);
    r.InvoiceNum = "1038";
    r.CustomerID = "58";
    r.CustomerName = wxString::FromUTF8("Harbour Café");
    r.TermID = "3";
    r.TermName = "Net 30";
    r.TotalAmount = 110;
    r.GST = 10;
    r.TotalExGST = 100;
    r.Message = "Thanks";
    r.BillAddrID = "96";
    r.CustomField1 = "PO-1";
    r.lines = {Sales("12", "Racking", 2, 50, 100)};
    r.AddLines(0);  // numbers the lines
    r.valid = true;
    return r;
}

// The body starts as a string, so a stale body shows up unless InvoiceToJson replaces it with an
// object or sets it to null.
json Body(const InvoiceRecord& invoice) {
    json body = "left over";
    QBInvoiceList::InvoiceToJson(body, invoice);
    return body;
}

// The whole body is compared for equality, so any extra member fails, such as an id. The currency
// is always AUD even though the record holds none, and a text line goes up with amount 0 and a
// null detail.
TEST(InvoiceUploadBody, CarriesTheInvoiceAndNothingThatNamesAnExistingOne) {
    InvoiceRecord r = Valid();
    r.lines.push_back(Text("Installed on site"));
    r.AddLines(0);
    const json expected = json::parse(R"({
        "TxnDate": "2020-09-05", "DueDate": "2020-10-15", "DocNumber": "1038",
        "CustomerRef": {"value": "58", "name": "Harbour Café"},
        "SalesTermRef": {"value": "3"},
        "TotalAmt": 110, "TxnTaxDetail": {"TotalTax": 10},
        "CustomerMemo": {"value": "Thanks"},
        "CurrencyRef": {"value": "AUD", "name": "Australian Dollar"},
        "CustomField": [{"StringValue": "PO-1", "DefinitionId": "1"}],
        "GlobalTaxCalculation": "TaxExcluded",
        "Line": [
            {"Amount": 100, "Description": "Racking", "DetailType": "SalesItemLineDetail",
             "SalesItemLineDetail": {"ItemRef": {"value": "12", "name": "Item 12"}, "UnitPrice": 50, "Qty": 2,
                                     "TaxCodeRef": {"value": "10"}}},
            {"Description": "Installed on site", "Amount": 0, "DetailType": "DescriptionOnly",
             "DescriptionLineDetail": null}
        ]})");
    // Opened before Body, so the empty check below covers everything logged while the valid
    // invoice is built.
    LogCapture log;
    EXPECT_EQ(Body(r), expected);
    EXPECT_TRUE(log.All().empty());
}

// An empty term id makes SalesTermRef null, but an empty message and an empty custom field still
// go up as empty strings.
TEST(InvoiceUploadBody, MembersThatDependOnTheInvoice) {
    InvoiceRecord r = Valid();
    r.TermID.clear();
    r.Message.clear();
    r.CustomField1.clear();
    json body = Body(r);
    EXPECT_TRUE(body.at("SalesTermRef").is_null());
    EXPECT_EQ(body.at("CustomerMemo"), json({{"value", ""}}));
    EXPECT_EQ(body.at("CustomField"), json::parse(R"([{"StringValue": "", "DefinitionId": "1"}])"));

    // The value 7 is outside the named modes and falls back to "TaxExcluded".
    const std::pair<GlobalTaxCalculationEnum, const char*> modes[] = {
        {TaxExcluded, "TaxExcluded"},
        {TaxInclusive, "TaxInclusive"},
        {NotApplicable, "NotApplicable"},
        {static_cast<GlobalTaxCalculationEnum>(7), "TaxExcluded"},
    };
    for (const auto& [mode, name] : modes) {
        r.taxCalcType = mode;
        EXPECT_EQ(Body(r).at("GlobalTaxCalculation"), name);
    }
}

TEST(InvoiceUploadBody, BillingAddressOnlyForAddressesMadeHere) {
    struct Case {
        const char* id;
        const char* address;
        json expected;  // null: no "BillAddr"
    };
    const Case cases[] = {
        {"XXX", "A\nB\nC\nD\nE\nF\nG", {{"Line1", "A"}, {"Line2", "B"}, {"Line3", "C"}, {"Line4", "D"}, {"Line5", "E"}}},
        {"new", "", {{"Line1", ""}}},
        {"new", "Harbour\n12 Wharf Rd", {{"Line1", "Harbour"}, {"Line2", "12 Wharf Rd"}}},
        // Only line breaks divide the text; quotes are part of it.
        {"XXX", "Joe \"Jo\" Bloggs\n\"Unit 4\n12 Wharf Rd",
         {{"Line1", "Joe \"Jo\" Bloggs"}, {"Line2", "\"Unit 4"}, {"Line3", "12 Wharf Rd"}}},
        {"new", "\"Harbour\"\n\nRd", {{"Line1", "\"Harbour\""}, {"Line2", ""}, {"Line3", "Rd"}}},
        {"96", "Harbour", nullptr},
        {"xxx", "Harbour", nullptr},
        {"", "Harbour", nullptr},
    };
    for (const Case& c : cases) {
        InvoiceRecord r = Valid();
        r.BillAddrID = c.id;
        r.BillAddress = c.address;
        const json body = Body(r);
        // A null expected value means the body must have no BillAddr member at all.
        if (c.expected.is_null())
            EXPECT_FALSE(body.contains("BillAddr")) << c.id;
        else
            EXPECT_EQ(body.at("BillAddr"), c.expected) << c.id << " " << c.address;
    }
}

// Clearing the flag, the customer or every sales line gives a null body and logs nothing.
TEST(InvoiceUploadBody, NoBodyForAnInvoiceThatMustNotGoUp) {
    InvoiceRecord flagOff = Valid();
    flagOff.valid = false;
    InvoiceRecord noCustomer = Valid();
    noCustomer.CustomerID.clear();
    InvoiceRecord noSalesLine = Valid();
    noSalesLine.lines = {Text("only text")};
    noSalesLine.AddLines(0);
    for (const InvoiceRecord& r : {flagOff, noCustomer, noSalesLine}) {
        LogCapture log;
        EXPECT_TRUE(Body(r).is_null());
        EXPECT_TRUE(log.All().empty());
    }

    struct Dates {
        bool invoiceDate, dueDate;
        const char* message;
    };
    // The invoice date is checked first, so when both dates are invalid only its message is
    // logged, once.
    const Dates dates[] = {
        {false, true, "Invoice 1038: Invalid invoice date for new invoice upload."},
        {true, false, "Invoice 1038: Invalid due date for new invoice upload."},
        {false, false, "Invoice 1038: Invalid invoice date for new invoice upload."},
    };
    for (const Dates& d : dates) {
        InvoiceRecord r = Valid();
        if (!d.invoiceDate) r.InvoiceDate = wxInvalidDateTime;
        if (!d.dueDate) r.DueDate = wxInvalidDateTime;
        LogCapture log;
        EXPECT_TRUE(Body(r).is_null());
        EXPECT_EQ(log.Errors(), std::vector<wxString>{d.message});
    }
}

// The discount and subtotal lines are each logged and dropped; the empty line is dropped without a
// message.
TEST(InvoiceUploadBody, LinesAsTheCheckLeavesThemAndOtherKindsLeftOut) {
    InvoiceRecord r = Valid();
    InvoiceLine discount;
    discount.LineType = DiscountLine;
    discount.Amount = -5;
    InvoiceLine subtotal;
    subtotal.LineType = SubtotalTextLine;
    InvoiceLine empty;  // EmptyLine
    InvoiceLine unnumbered = Sales("13", "unnumbered", 1, 1, 1);
    // Before the first complete sales line a text line with sales data becomes a sales
    // line; after it a text line keeps its kind and goes up without its amount.
    InvoiceLine early = Text("early", 0, 2);
    early.ItemID = "14";
    early.TaxCodeID = "10";
    r.lines = {early, Sales("12", "Racking", 2, 50, 100), Text("after", 5), discount, empty, subtotal};
    r.AddLines(0);
    // Added after AddLines, so it keeps LineNum -1 and is left out without an error.
    r.lines.push_back(unnumbered);  // LineNum -1

    LogCapture log;
    const json body = Body(r);
    const json& lines = body.at("Line");
    // Of the seven lines only early, Racking and after remain.
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].at("DetailType"), "SalesItemLineDetail");
    EXPECT_EQ(lines[0].at("SalesItemLineDetail").at("ItemRef").at("value"), "14");
    EXPECT_EQ(lines[0].at("SalesItemLineDetail").at("Qty"), 2);
    EXPECT_EQ(lines[1].at("Description"), "Racking");
    EXPECT_EQ(lines[2], json::parse(R"({"Description": "after", "Amount": 0, "DetailType": "DescriptionOnly",
                                        "DescriptionLineDetail": null})"));
    // LineNum decides which lines are sent, but it is never part of the body.
    for (const json& line : lines) EXPECT_FALSE(line.contains("LineNum"));
    EXPECT_EQ(log.Errors(), (std::vector<wxString>{"Invoice 1038: Invalid line type for new invoice upload: 4",
                                                   "Invoice 1038: Invalid line type for new invoice upload: 3"}));
    // The check worked on the body's own copy.
    EXPECT_EQ(r.lines[0].LineType, DescriptionLine);
    EXPECT_TRUE(r.valid);

    // The new line is never numbered, so the body has no Line member, yet it is still built,
    // unlike the invoice with only text lines.
    r.lines = {Sales("12", "Racking", 2, 50, 100)};  // numbered -1: nothing to send
    log.Clear();
    EXPECT_FALSE(Body(r).contains("Line"));
    EXPECT_TRUE(log.All().empty());
}

// Amounts are printed with at most 15 significant digits: 0.1 + 0.2 prints as 0.3, 1/3 as fifteen
// threes, and 99999999999.99 keeps both of its cents.
TEST(InvoiceUploadBody, AmountsKeepEveryCentWithoutBinaryNoise) {
    InvoiceRecord r = Valid();
    r.TotalAmount = 0.1 + 0.2;  // 0.30000000000000004
    r.GST = 1234567.89;
    r.lines = {Sales("12", "Racking", 0.1 * 3, 1.0 / 3, 99999999999.99)};
    r.AddLines(0);
    // The test checks the dumped text, because comparing the doubles would not show which digits
    // are printed; the trailing comma or brace makes sure no more digits follow.
    const std::string text = Body(r).dump();
    EXPECT_NE(text.find("\"TotalAmt\":0.3,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"TotalTax\":1234567.89}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Qty\":0.3,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"UnitPrice\":0.333333333333333}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Amount\":99999999999.99,"), std::string::npos) << text;
}

}  // namespace
