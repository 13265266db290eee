/*
 * Tests MakeInvoiceUploadBody, which fills a JSON document with the upload body for a new invoice,
 * or sets it to null when the invoice must not go up. Sales, Text and Valid build invoices; Body
 * runs the builder, and At and Compact read the result back as compact text. The cases cover the
 * whole body, members that depend on invoice fields, billing address splitting, refusals and their
 * logged errors, which lines are sent, how amounts are written, and inclusive lines whose sent
 * price must give their net. Lines must be numbered with AddLines(0) after the list changes,
 * because an unnumbered line is never sent.
 */
#include "Quendry/invoice/InvoiceUploadBody.h"

#include "Quendry/invoice/InvoiceLineEdit.h"
#include "Quendry/invoice/LineTax.h"
#include "tests/support/Json.h"
#include "tests/support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <string>

namespace {

// A sales line with tax code "10" and the item name "Item " plus its id, so the first test expects
// ItemRef name "Item 12".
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

// A description line. With a nonzero qty plus an ItemID and TaxCodeID, it can be taken as a sales
// line when it comes before the first sales line (see the line test).
InvoiceLine Text(const char* description, double amount = 0, double qty = 0) {
    InvoiceLine line;
    line.LineType = DescriptionLine;
    line.Description = description;
    line.Amount = amount;
    line.Qty = qty;
    return line;
}

// An invoice that passes every check: valid flag set, a customer id, both dates valid and one
// numbered sales line. BillAddrID "96" is not an id that makes a BillAddr member.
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

// The document starts as a string. The refusal tests expect null, which shows that the builder
// replaces earlier content even when it refuses.
JsonDocument Body(const InvoiceRecord& invoice) {
    JsonDocument body;
    body.SetString("left over", body.GetAllocator());
    MakeInvoiceUploadBody(body, invoice);
    return body;
}

// The compact text of the member reached through names, or "absent".
std::string At(const JsonValue& value, std::initializer_list<const char*> names) {
    // Walks the members in order. A missing member at any depth gives "absent", which differs from
    // the text "null" of a member that is present but null.
    const JsonValue* member = &value;
    for (const char* name : names)
        if (!(member = JsonMember(*member, name))) return "absent";
    return JsonText(*member);
}

// The compact text of a value written as JSON text.
std::string Compact(const char* text) { return JsonText(ParseJsonText(text)); }

TEST(InvoiceUploadBody, CarriesTheInvoiceAndNothingThatNamesAnExistingOne) {
    InvoiceRecord r = Valid();
    r.lines.push_back(Text("Installed on site"));
    r.AddLines(0);
    // Amounts are floating values, written with their point; the text line's amount is
    // an integer.
    const std::string expected = Compact(R"({
        "TxnDate": "2020-09-05", "DueDate": "2020-10-15", "DocNumber": "1038",
        "CustomerRef": {"value": "58", "name": "Harbour Café"},
        "SalesTermRef": {"value": "3"},
        "TotalAmt": 110.0, "TxnTaxDetail": {"TotalTax": 10.0},
        "CustomerMemo": {"value": "Thanks"},
        "CurrencyRef": {"value": "AUD", "name": "Australian Dollar"},
        "CustomField": [{"StringValue": "PO-1", "DefinitionId": "1"}],
        "GlobalTaxCalculation": "TaxExcluded",
        "Line": [
            {"Amount": 100.0, "Description": "Racking", "DetailType": "SalesItemLineDetail",
             "SalesItemLineDetail": {"ItemRef": {"value": "12", "name": "Item 12"}, "UnitPrice": 50.0, "Qty": 2.0,
                                     "TaxCodeRef": {"value": "10"}}},
            {"Description": "Installed on site", "Amount": 0, "DetailType": "DescriptionOnly",
             "DescriptionLineDetail": null}
        ]})");
    // LogCapture gathers the log messages written during its life, and a good invoice writes none.
    LogCapture log;
    EXPECT_EQ(JsonText(Body(r)), expected);
    EXPECT_TRUE(log.All().empty());
}

TEST(InvoiceUploadBody, MembersThatDependOnTheInvoice) {
    InvoiceRecord r = Valid();
    r.TermID.clear();
    r.Message.clear();
    r.CustomField1.clear();
    const JsonDocument body = Body(r);
    // An empty TermID gives a null SalesTermRef. An empty message or custom field still gives its
    // member, holding an empty string.
    EXPECT_EQ(At(body, {"SalesTermRef"}), "null");
    EXPECT_EQ(At(body, {"CustomerMemo"}), R"({"value":""})");
    EXPECT_EQ(At(body, {"CustomField"}), R"([{"DefinitionId":"1","StringValue":""}])");

    // The value 7 is outside the listed modes and is written as "TaxExcluded".
    const std::pair<GlobalTaxCalculationEnum, const char*> modes[] = {
        {TaxExcluded, "TaxExcluded"},
        {TaxInclusive, "TaxInclusive"},
        {NotApplicable, "NotApplicable"},
        {static_cast<GlobalTaxCalculationEnum>(7), "TaxExcluded"},
    };
    for (const auto& [mode, name] : modes) {
        r.taxCalcType = mode;
        EXPECT_EQ(At(Body(r), {"GlobalTaxCalculation"}), std::string("\"") + name + "\"");
    }
}

TEST(InvoiceUploadBody, BillingAddressOnlyForAddressesMadeHere) {
    struct Case {
        const char* id;
        const char* address;
        const char* expected;  // compact text; "absent": no "BillAddr"
    };
    // BillAddr appears only for the ids "XXX" and "new", matched case by case, so "xxx" gives
    // none. The address is split at line breaks into Line1 to Line5, so seven lines keep five.
    // Blank lines stay as empty strings, and an empty address still gives Line1.
    const Case cases[] = {
        {"XXX", "A\nB\nC\nD\nE\nF\nG", R"({"Line1":"A","Line2":"B","Line3":"C","Line4":"D","Line5":"E"})"},
        {"new", "", R"({"Line1":""})"},
        {"new", "Harbour\n12 Wharf Rd", R"({"Line1":"Harbour","Line2":"12 Wharf Rd"})"},
        // Only line breaks divide the text; quotes are part of it.
        {"XXX", "Joe \"Jo\" Bloggs\n\"Unit 4\n12 Wharf Rd",
         R"({"Line1":"Joe \"Jo\" Bloggs","Line2":"\"Unit 4","Line3":"12 Wharf Rd"})"},
        {"new", "\"Harbour\"\n\nRd", R"({"Line1":"\"Harbour\"","Line2":"","Line3":"Rd"})"},
        {"96", "Harbour", "absent"},
        {"xxx", "Harbour", "absent"},
        {"", "Harbour", "absent"},
    };
    for (const Case& c : cases) {
        InvoiceRecord r = Valid();
        r.BillAddrID = c.id;
        r.BillAddress = c.address;
        EXPECT_EQ(At(Body(r), {"BillAddr"}), c.expected) << c.id << " " << c.address;
    }
}

TEST(InvoiceUploadBody, NoBodyForAnInvoiceThatMustNotGoUp) {
    InvoiceRecord flagOff = Valid();
    flagOff.valid = false;
    InvoiceRecord noCustomer = Valid();
    noCustomer.CustomerID.clear();
    InvoiceRecord noSalesLine = Valid();
    noSalesLine.lines = {Text("only text")};
    noSalesLine.AddLines(0);
    // These three refusals give a null body and log nothing: the flag cleared, no customer id, or
    // no sales line.
    for (const InvoiceRecord& r : {flagOff, noCustomer, noSalesLine}) {
        LogCapture log;
        EXPECT_TRUE(Body(r).IsNull());
        EXPECT_TRUE(log.All().empty());
    }

    struct Dates {
        bool invoiceDate, dueDate;
        const char* message;
    };
    // Each bad date gives a null body and one error naming the invoice number. When both dates are
    // bad, only the invoice date is reported.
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
        EXPECT_TRUE(Body(r).IsNull());
        EXPECT_EQ(log.Errors(), std::vector<wxString>{d.message});
    }
}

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
    // The discount and subtotal lines are refused, and each logs an invalid line type error. The
    // empty line and the unnumbered line are dropped without a message. That leaves three lines:
    // early, Racking and after.
    r.lines = {early, Sales("12", "Racking", 2, 50, 100), Text("after", 5), discount, empty, subtotal};
    r.AddLines(0);
    r.lines.push_back(unnumbered);  // LineNum -1

    LogCapture log;
    const JsonDocument body = Body(r);
    const JsonValue* lines = JsonMember(body, "Line");
    ASSERT_TRUE(lines && lines->IsArray());
    ASSERT_EQ(lines->Size(), 3u);
    // The early text line carried a quantity, an item and a tax code, so it goes up as a sales
    // line with item 14 and Qty 2.
    EXPECT_EQ(At((*lines)[0], {"DetailType"}), R"("SalesItemLineDetail")");
    EXPECT_EQ(At((*lines)[0], {"SalesItemLineDetail", "ItemRef", "value"}), R"("14")");
    EXPECT_EQ(At((*lines)[0], {"SalesItemLineDetail", "Qty"}), "2.0");
    EXPECT_EQ(At((*lines)[1], {"Description"}), R"("Racking")");
    // The text line after the sales line keeps its kind, and its amount of 5 is written as 0.
    EXPECT_EQ(JsonText((*lines)[2]), Compact(R"({"Description": "after", "Amount": 0, "DetailType": "DescriptionOnly",
                                                 "DescriptionLineDetail": null})"));
    // LineNum orders the lines but is never sent.
    for (const JsonValue& line : lines->GetArray()) EXPECT_EQ(At(line, {"LineNum"}), "absent");
    EXPECT_EQ(log.Errors(), (std::vector<wxString>{"Invoice 1038: Invalid line type for new invoice upload: 4",
                                                   "Invoice 1038: Invalid line type for new invoice upload: 3"}));
    // The check worked on the body's own copy.
    EXPECT_EQ(r.lines[0].LineType, DescriptionLine);
    EXPECT_TRUE(r.valid);

    // The invoice still has a body, because the valid flag and customer remain. Only the "Line"
    // member is left out, and no error is logged.
    r.lines = {Sales("12", "Racking", 2, 50, 100)};  // numbered -1: nothing to send
    log.Clear();
    EXPECT_EQ(At(Body(r), {"Line"}), "absent");
    EXPECT_TRUE(log.All().empty());
}

TEST(InvoiceUploadBody, AmountsKeepEveryCentWithoutBinaryNoise) {
    InvoiceRecord r = Valid();
    r.TotalAmount = 0.1 + 0.2;  // 0.30000000000000004
    r.GST = 1234567.89;
    r.lines = {Sales("12", "Racking", 0.1 * 3, 1.0 / 3, 99999999999.99), Sales("12", "Fuel", 1, 81.3831384, 81.38)};
    r.AddLines(0);
    // The expected texts fit a rule of at most fifteen significant digits, with ".0" added to
    // whole numbers. For example, 1/3 becomes 0.333333333333333 and the sum 0.1 + 0.2 becomes 0.3.
    const std::string text = JsonBodyText(Body(r));
    // The seven decimals the price holds (the files' digits of it would be 81.38313840000001).
    EXPECT_NE(text.find("\"UnitPrice\":81.3831384}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Qty\":1.0,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"TotalAmt\":0.3,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"TotalTax\":1234567.89}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Qty\":0.3,"), std::string::npos) << text;
    EXPECT_NE(text.find("\"UnitPrice\":0.333333333333333}"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Amount\":99999999999.99,"), std::string::npos) << text;
}

// Typed decimal texts multiplied to the cent, a half away from zero.
long long ProductCents(const std::string& price, const std::string& qty) {
    // Reads a decimal text in ten-thousandths: "12.3456" gives "12" followed by "3456", which is
    // 123456, and "3" is padded to 30000.
    const auto units = [](const std::string& text) {  // in 10^-4, from at most four decimals
        const size_t dot = text.find('.');
        std::string digits = text.substr(0, dot);
        std::string fraction = dot == std::string::npos ? "" : text.substr(dot + 1);
        fraction.resize(4, '0');
        return std::stoll(digits + fraction);
    };
    const __int128 product = static_cast<__int128>(units(price)) * units(qty);  // 10^-8
    // The product is in units of 10^-8, and a cent is 10^6 of them. Adding half a cent and
    // dividing rounds a half up; for example 0.005 × 1 gives 500,000 units, and (1,000,000 +
    // 1,000,000) / 2,000,000 is 1 cent.
    return static_cast<long long>((2 * product + 1000000) / 2000000);
}

// price x qty to the cent, a half away from zero, in whole decimal units: the check a
// service may make of a line's Amount.
long long ProductCents(double price, double qty) {
    // The price is in 10^-7 and the quantity in 10^-4, so the product is in 10^-11, and a cent is
    // 10^9 units. For example, 1.11818 × 1000 gives 11,181,800 × 10,000,000, which is 111,818
    // cents, or 1118.18.
    const __int128 units = static_cast<__int128>(std::llround(price * 1e7)) * std::llround(qty * 1e4);
    // Rounding the magnitude and then restoring the sign takes a half away from zero for credits
    // as well.
    const __int128 magnitude = units < 0 ? -units : units;
    const __int128 cents = (2 * magnitude + 1000000000) / 2000000000;
    return static_cast<long long>(units < 0 ? -cents : cents);
}

// An inclusive line typed at any quantity goes up with a net price whose product with
// the quantity rounds to the net Amount, beside the gross the user typed and saw.
TEST(InvoiceUploadBody, InclusiveLinesSendAPriceThatGivesTheirNet) {
    const char* const quantities[] = {"0.0001", "0.0003", "0.001",   "0.0125",  "0.1",  "0.25",  "0.3333",
                                      "0.5",    "0.7777", "1",       "1.5",     "2.5",  "3",     "7",
                                      "12.3456", "33.3333", "99.9999", "1000", "12345.6789", "99999"};
    // k runs from 1 to below 20,000,000 in steps of 51709. It is split into whole and four-decimal
    // parts, so k = 1 gives "0.0001" and k = 51710 gives "5.1710".
    for (const char* qty : quantities)
        for (int k = 1; k < 20000000; k += 51709) {
            // Prices of two, three and four decimals, up to 2,000.
            const wxString price = wxString::Format("%d.%04d", k / 10000, k % 10000);
            InvoiceRecord r = Valid();
            r.taxCalcType = TaxInclusive;
            InvoiceLine line = Sales("12", "Fuel", 0, 0, 0);
            line.percentGST = 10;
            wxString refusal;
            // The price and quantity go in as typed text, through the same take functions the grid
            // uses. The price is taken in inclusive mode, so it stands for a gross.
            ASSERT_EQ(CellTake::Taken, TakeRate(line, price, 0, TaxInclusive, nullptr, refusal));
            ASSERT_EQ(CellTake::Taken, TakeQuantity(line, qty, 0, nullptr, refusal));
            r.lines = {line};
            r.AddLines(0);
            SettleLines(r, nullptr);  // as the dialog leaves it, with its totals
            // Worked out from the typed text: the gross is quantity x price to the cent, a
            // half cent up, and its GST one eleventh of it to the cent.
            const long long grossCents = ProductCents(price.ToStdString(), qty);
            // The GST on a gross is a half up of one eleventh: (2g + 11) / 22 is floor(g/11 +
            // 1/2). For a gross of 123000 cents this gives 246011 / 22, which is 11182, or 111.82.
            const long long taxCents = (2 * std::llabs(grossCents) + 11) / 22 * (grossCents < 0 ? -1 : 1);
            r.TotalAmount = static_cast<double>(grossCents) / 100;
            r.GST = static_cast<double>(taxCents) / 100;
            r.TotalExGST = static_cast<double>(grossCents - taxCents) / 100;
            // A gross that rounds to no cents leaves no positive net, and such a line is not
            // checked.
            if (r.lines[0].Amount <= 0) continue;  // no sales line to send
            const JsonDocument body = Body(r);
            const JsonValue* sent = JsonMember(body, "Line");
            ASSERT_TRUE(sent && sent->IsArray() && sent->Size() == 1);
            const JsonValue& detail = *JsonMember((*sent)[0], "SalesItemLineDetail");
            const double amount = JsonMember((*sent)[0], "Amount")->GetDouble();
            const double unit = JsonMember(detail, "UnitPrice")->GetDouble();
            SCOPED_TRACE(testing::Message() << qty << " x " << price << ": " << unit << " for " << amount);
            // The service's check: the unit price sent times the quantity, to the cent, must equal
            // the net Amount sent.
            EXPECT_EQ(ProductCents(unit, JsonMember(detail, "Qty")->GetDouble()), std::llround(amount * 100));
            // TaxInclusiveAmt carries the gross the user typed, and the Amount carries that gross
            // less its tax.
            EXPECT_EQ(std::llround(JsonMember(detail, "TaxInclusiveAmt")->GetDouble() * 100), grossCents);
            EXPECT_EQ(std::llround(amount * 100), grossCents - taxCents);
            EXPECT_NEAR(unit, std::round(unit * 1e7) / 1e7, 1e-12) << "at most 7 decimals";
            // Stops at the first failing pair, so one fault does not repeat across thousands of
            // prices.
            if (HasFailure()) return;
        }
}

}  // namespace
