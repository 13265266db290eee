#include "Quendry/QBInvoiceList.h"

#include "Common/ComLog.h"
#include "Common/SafeSave.h"
#include "Common/wxJSONFile.h"
#include "Quendry/CompanyFiles.h"
#include "tests/support/LogCapture.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nlohmann::json;

json Invoice(const std::string& id, const std::string& docNumber) {
    return {{"Id", id},
            {"SyncToken", "0"},
            {"DocNumber", docNumber},
            {"CustomerRef", {{"value", "58"}, {"name", "Harbour"}}},
            {"Line", json::array({{{"Amount", 10}, {"DetailType", "SalesItemLineDetail"}}})}};
}

std::string Page(const std::vector<json>& invoices) {
    json page = {{"QueryResponse", json::object()}, {"time", "2020-09-05T10:15:30.123-07:00"}};
    page["QueryResponse"]["Invoice"] = invoices;
    return page.dump();
}

const std::string kEmptyPage = R"({"QueryResponse":{},"time":"2020-09-05T10:15:30.123-07:00"})";

void WritePage(const TempDir& dir, int i, const std::string& bytes) {
    WriteBytes(dir.File(wxString::Format(kInvoicePageFileName, i)), bytes);
}

std::vector<std::string> DocNumbers(const QBInvoiceList& list) {
    std::vector<std::string> out;
    for (size_t k = 0; k < list.Count(); ++k) out.push_back(list.Invoice(k).value("DocNumber", ""));
    return out;
}

json Fixture(const char* name) {
    json value;
    EXPECT_TRUE(LoadJsonFile(wxFileName(DataFile(wxString("qbinvoices/") + name)), value));
    return value;
}

size_t CountInLog(const std::string& needle) {
    const std::string log = ReadBytes(ComLog().logPath);
    size_t count = 0;
    for (size_t at = log.find(needle); at != std::string::npos; at = log.find(needle, at + 1)) ++count;
    return count;
}

// ---------------------------------------------------------------------------
// Which invoices are kept

TEST(QBInvoiceList, UsableInvoices) {
    struct Case {
        const char* what;
        json invoice;
        bool usable;
    };
    json noSync = Invoice("1", "A");
    noSync.erase("SyncToken");
    json noId = Invoice("1", "A");
    noId.erase("Id");
    json noCustomerValue = Invoice("1", "A");
    noCustomerValue["CustomerRef"] = {{"name", "Harbour"}};
    json noCustomer = Invoice("1", "A");
    noCustomer.erase("CustomerRef");
    json emptyLines = Invoice("1", "A");
    emptyLines["Line"] = json::array();
    json linesNotArray = Invoice("1", "A");
    linesNotArray["Line"] = {{"Amount", 1}};
    json noDocNumber = Invoice("1", "A");
    noDocNumber.erase("DocNumber");
    const Case cases[] = {
        {"complete", Invoice("1", "A"), true},
        {"no DocNumber", noDocNumber, true},
        {"no SyncToken", noSync, false},
        {"no Id", noId, false},
        {"CustomerRef without value", noCustomerValue, false},
        {"no CustomerRef", noCustomer, false},
        {"empty Line", emptyLines, false},
        {"Line not an array", linesNotArray, false},
        {"not an object", json::array({Invoice("1", "A")}), false},
    };
    for (const Case& c : cases) EXPECT_EQ(QBInvoiceList::IsUsableInvoice(c.invoice), c.usable) << c.what;
}

// ---------------------------------------------------------------------------
// Downloaded pages

TEST(QBInvoiceList, ReadsPagesUntilOneIsMissingAndDropsUnusableInvoicesSilently) {
    TempDir dir;
    json unusable = Invoice("9", "BAD");
    unusable.erase("SyncToken");
    WritePage(dir, 1, Page({Invoice("1", "A"), unusable, Invoice("2", "B")}));
    WritePage(dir, 2, Page({Invoice("3", "C")}));
    WritePage(dir, 4, Page({Invoice("4", "D")}));  // beyond the gap: never read

    LogCapture log;
    QBInvoiceList list;
    EXPECT_TRUE(list.LoadDownloadedPages(dir.Path()));
    EXPECT_EQ(DocNumbers(list), (std::vector<std::string>{"A", "B", "C"}));
    EXPECT_TRUE(log.All().empty());
}

TEST(QBInvoiceList, AnEmptyPageIsNoError) {
    std::vector<json> thousand;
    for (int i = 0; i < 1000; ++i) thousand.push_back(Invoice(std::to_string(i), "N" + std::to_string(i)));
    struct Case {
        const char* what;
        std::vector<std::string> pages;
        size_t invoices;
    };
    const Case cases[] = {
        {"company without invoices", {kEmptyPage}, 0},
        {"empty page after a full one", {Page(thousand), kEmptyPage}, 1000},
        {"empty invoice array", {Page({})}, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (size_t i = 0; i < c.pages.size(); ++i) WritePage(dir, static_cast<int>(i + 1), c.pages[i]);
        LogCapture log;
        QBInvoiceList list;
        EXPECT_TRUE(list.LoadDownloadedPages(dir.Path())) << c.what;
        EXPECT_EQ(list.Count(), c.invoices) << c.what;
        EXPECT_TRUE(log.Errors().empty()) << c.what;
    }
}

TEST(QBInvoiceList, AFailingPageEndsTheLoadAndKeepsTheEarlierInvoices) {
    struct Case {
        const char* what;
        std::string page2;
        wxString message;
    };
    const Case cases[] = {
        {"not JSON", "{\"QueryResponse\": {\"Invoice\": [", "Invoice: Invalid JSON format:\nQuickBooks-Invoice-2.json"},
        // What the page gave before its fault goes with it.
        {"cut off after an invoice",
         [] {
             const std::string page = Page({Invoice("2", "B"), Invoice("3", "B2")});
             return page.substr(0, page.find("\"Id\":\"3\""));
         }(),
         "Invoice: Invalid JSON format:\nQuickBooks-Invoice-2.json"},
        {"QueryResponse replaced after its invoices",
         R"({"QueryResponse":{"Invoice":[)" + Invoice("2", "B").dump() + R"(]},"QueryResponse":5})",
         "Invoice: JSON file is not QueryResponse."},
        {"not an object", "[1, 2]", "Invoice: Invalid JSON format:\nQuickBooks-Invoice-2.json"},
        {"no QueryResponse", R"({"Fault":{}})", "Invoice: JSON file is not QueryResponse."},
        {"Invoice not an array", R"({"QueryResponse":{"Invoice":{"Id":"1"}}})",
         "Invoice: not an array:\nQuickBooks-Invoice-2.json"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        WritePage(dir, 1, Page({Invoice("1", "A")}));
        WritePage(dir, 2, c.page2);
        WritePage(dir, 3, Page({Invoice("3", "C")}));
        LogCapture log;
        QBInvoiceList list;
        EXPECT_FALSE(list.LoadDownloadedPages(dir.Path())) << c.what;
        EXPECT_EQ(DocNumbers(list), std::vector<std::string>{"A"}) << c.what;
        ASSERT_FALSE(log.Errors().empty()) << c.what;
        EXPECT_EQ(log.Errors().back(), c.message) << c.what;
    }
}

TEST(QBInvoiceList, NoPagesOrNoFolderGiveFalseWithoutMessage) {
    TempDir dir;
    WritePage(dir, 2, Page({Invoice("1", "A")}));
    LogCapture log;
    QBInvoiceList list;
    EXPECT_FALSE(list.LoadDownloadedPages(dir.Path()));
    EXPECT_FALSE(list.LoadDownloadedPages(""));
    EXPECT_TRUE(list.Count() == 0);
    EXPECT_TRUE(log.All().empty());
}

// ---------------------------------------------------------------------------
// The invoice file

TEST(QBInvoiceList, SavedFileReadsBackWithEveryMemberAndKeepsABackup) {
    TempDir dir;
    WritePage(dir, 1, Page({Fixture("invoice-full.json"), Invoice("2", "B")}));
    QBInvoiceList downloaded;
    ASSERT_TRUE(downloaded.LoadDownloadedPages(dir.Path()));
    const wxFileName file(dir.File(kQBInvoicesFileName));
    WriteBytes(file.GetFullPath(), "previous");

    ASSERT_TRUE(downloaded.SaveFile(file));
    const std::string bytes = ReadBytes(file.GetFullPath());
    // Byte for byte what the indented writer makes of the whole document.
    const wxFileName whole(dir.File("whole.json"));
    ASSERT_TRUE(wxJSONFile::SaveToFile(whole, {{"Invoice", {Fixture("invoice-full.json"), Invoice("2", "B")}}}));
    EXPECT_EQ(bytes, ReadBytes(whole.GetFullPath()));
    EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
    EXPECT_EQ(ReadBytes(file.GetFullPath() + ".bak"), "previous");
    ASSERT_EQ(downloaded.Count(), 2u);
    EXPECT_EQ(downloaded.Invoice(0), Fixture("invoice-full.json"));

    QBInvoiceList loaded;
    ASSERT_TRUE(loaded.LoadFile(file));
    ASSERT_EQ(loaded.Count(), 2u);
    for (size_t k = 0; k < 2; ++k) EXPECT_EQ(loaded.Invoice(k), downloaded.Invoice(k));
    EXPECT_EQ(loaded.FindByDocNumber("b"), 1);

    ASSERT_TRUE(loaded.SaveFile(file));
    EXPECT_EQ(ReadBytes(file.GetFullPath() + ".bak"), bytes);
}

TEST(QBInvoiceList, ACompanyWithoutInvoicesSavesAnEmptyList) {
    TempDir dir;
    WritePage(dir, 1, kEmptyPage);
    const wxFileName file(dir.File(kQBInvoicesFileName));
    QBInvoiceList stale;
    stale.LoadDownloadedPages(dir.Path());  // nothing yet
    WritePage(dir, 1, Page({Invoice("1", "OLD")}));
    ASSERT_TRUE(stale.LoadDownloadedPages(dir.Path()));
    ASSERT_TRUE(stale.SaveFile(file));

    WritePage(dir, 1, kEmptyPage);
    QBInvoiceList none;
    ASSERT_TRUE(none.LoadDownloadedPages(dir.Path()));
    LogCapture log;
    ASSERT_TRUE(none.SaveFile(file));
    json saved;
    ASSERT_TRUE(LoadJsonFile(file, saved));
    EXPECT_EQ(saved, json({{"Invoice", json::array()}}));
    const wxFileName whole(dir.File("whole.json"));
    ASSERT_TRUE(wxJSONFile::SaveToFile(whole, saved));
    EXPECT_EQ(ReadBytes(file.GetFullPath()), ReadBytes(whole.GetFullPath()));

    QBInvoiceList loaded;
    EXPECT_FALSE(loaded.LoadFile(file));  // nothing to show, and nothing wrong
    EXPECT_TRUE(loaded.Count() == 0);
    EXPECT_TRUE(log.Errors().empty());
}

TEST(QBInvoiceList, AFailedSaveLeavesTheFilesAndTheList) {
    TempDir dir;
    const wxFileName file(dir.File(kQBInvoicesFileName));
    WriteBytes(file.GetFullPath(), "current");
    WriteBytes(file.GetFullPath() + ".bak", "older");
    WritePage(dir, 1, Page({Invoice("1", "A"), Invoice("2", "B")}));
    QBInvoiceList list;
    ASSERT_TRUE(list.LoadDownloadedPages(dir.Path()));

    for (SafeSave::Step step : {SafeSave::Step::Write, SafeSave::Step::Link, SafeSave::Step::Rename}) {
        LogCapture log;
        SafeSave::FailNextSaveAt(step);
        EXPECT_FALSE(list.SaveFile(file));
        EXPECT_FALSE(log.Errors().empty());
        EXPECT_EQ(ReadBytes(file.GetFullPath()), "current");
        EXPECT_EQ(ReadBytes(file.GetFullPath() + ".bak"), "older");
        EXPECT_EQ(DocNumbers(list), (std::vector<std::string>{"A", "B"}));
        EXPECT_EQ(list.FindByDocNumber("B"), 1);
    }
    SafeSave::FailNextSaveAt(SafeSave::Step::None);
    EXPECT_FALSE(list.SaveFile(wxFileName()));
}

TEST(QBInvoiceList, LoadFileFailures) {
    struct Case {
        const char* what;
        const char* bytes;  // nullptr: no file
        wxString message;   // empty: no message
    };
    const Case cases[] = {
        {"missing", nullptr, ""},
        {"not JSON", "{\"Invoice\": [", "Invoice: Invalid JSON format:\n%s"},
        {"not an object", "[]", "Invoice: Invalid JSON format:\n%s"},
        {"no Invoice", R"({"QueryResponse":{}})", "Invoice: no Invoice found in JSON file."},
        {"Invoice not an array", R"({"Invoice":{}})", "Invoice: not an array:\n%s"},
        {"no usable invoice", R"({"Invoice":[{"Id":"1"}]})", ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const wxString path = dir.File(kQBInvoicesFileName);
        if (c.bytes) WriteBytes(path, c.bytes);
        LogCapture log;
        QBInvoiceList list;
        EXPECT_FALSE(list.LoadFile(wxFileName(path))) << c.what;
        EXPECT_TRUE(list.Count() == 0) << c.what;
        if (c.message.empty()) {
            EXPECT_TRUE(log.Errors().empty()) << c.what;
        } else {
            ASSERT_FALSE(log.Errors().empty()) << c.what;
            EXPECT_EQ(log.Errors().back(), wxString::Format(c.message, path)) << c.what;
        }
    }
}

// ---------------------------------------------------------------------------
// Finding by number

TEST(QBInvoiceList, FindByDocNumberGivesTheFirstMatchWithoutRegardToCase) {
    TempDir dir;
    json noNumber = Invoice("4", "");
    noNumber.erase("DocNumber");
    json numeric = Invoice("5", "");
    numeric["DocNumber"] = 1042;
    WritePage(dir, 1, Page({Invoice("1", "inv-7"), Invoice("2", "INV-8"), Invoice("3", "INV-7"), noNumber, numeric}));
    QBInvoiceList list;
    ASSERT_TRUE(list.LoadDownloadedPages(dir.Path()));
    EXPECT_EQ(list.FindByDocNumber("INV-7"), 0);
    EXPECT_EQ(list.FindByDocNumber("Inv-8"), 1);
    EXPECT_EQ(list.FindByDocNumber(""), 3);
    EXPECT_EQ(list.FindByDocNumber("1042"), 4);
    EXPECT_EQ(list.FindByDocNumber("INV-9"), -1);

    WritePage(dir, 1, Page({Invoice("9", "INV-8")}));
    ASSERT_TRUE(list.LoadDownloadedPages(dir.Path()));
    EXPECT_EQ(list.FindByDocNumber("inv-8"), 0);
    EXPECT_EQ(list.FindByDocNumber("inv-7"), -1);
    list.Clear();
    EXPECT_EQ(list.FindByDocNumber("inv-8"), -1);
}

// ---------------------------------------------------------------------------
// List rows

TEST(QBInvoiceList, ListRowFromTheMembers) {
    wxArrayString row;
    row.Add("left over");
    QBInvoiceList::MakeListRow(Fixture("invoice-full.json"), row, "QB");
    const wxDateTime date(1, wxDateTime::Sep, 2020), due(15, wxDateTime::Oct, 2020);
    ASSERT_EQ(row.size(), 11u);
    EXPECT_EQ(row[0], "QB");
    EXPECT_EQ(row[1], ListDateLocale::ShortDate(date));
    EXPECT_EQ(row[2], "1037");
    EXPECT_EQ(row[3], wxString::FromUTF8("Harbour Café & Co"));
    EXPECT_EQ(row[4], ListDateLocale::ShortDate(due));
    EXPECT_EQ(row[5], "234.50");
    EXPECT_EQ(row[6], "1,122.27");
    EXPECT_EQ(row[7], "112.23");
    EXPECT_EQ(row[8], "1,234.50");
    EXPECT_EQ(row[9], "2020-09-01");
    EXPECT_EQ(row[10], "2020-10-15");

    QBInvoiceList::MakeListRow(json({{"TxnDate", "not a date"}}), row, "QB");
    const std::vector<wxString> bare = {"QB", "", "", "", "", "0.00", "0.00", "0.00", "0.00", "", ""};
    EXPECT_EQ(std::vector<wxString>(row.begin(), row.end()), bare);
}

// ---------------------------------------------------------------------------
// Conversion to a record

TEST(QBInvoiceList, ConvertsAServiceInvoice) {
    ScopedTimeZone sydney("Australia/Sydney");
    const size_t unsupportedBefore = CountInLog("Unsupported CustomField");
    const InvoiceRecord r = QBInvoiceList::InvoiceFromJson(Fixture("invoice-full.json"));

    EXPECT_EQ(IsoDate(r.InvoiceDate), "2020-09-01");
    EXPECT_EQ(IsoDate(r.DueDate), "2020-10-15");
    EXPECT_EQ(r.ModifiedDate.GetValue().GetValue(), 1599326130123LL);
    EXPECT_FALSE(r.PaidDate.IsValid());
    EXPECT_EQ(r.InvoiceNum, "1037");
    EXPECT_EQ(r.CustomerID, "58");
    EXPECT_EQ(r.CustomerName, wxString::FromUTF8("Harbour Café & Co"));
    EXPECT_EQ(r.TermID, "3");
    EXPECT_EQ(r.TermName, "Net 30");
    EXPECT_DOUBLE_EQ(r.TotalAmount, 1234.5);
    EXPECT_DOUBLE_EQ(r.PaidAmount, 1000);
    EXPECT_DOUBLE_EQ(r.GST, 112.23);
    EXPECT_DOUBLE_EQ(r.TotalExGST, 1234.5 - 112.23);
    EXPECT_EQ(r.Message, "Thank you for your business.\nPlease pay by transfer.");
    EXPECT_EQ(r.BillAddrID, "96");
    EXPECT_EQ(r.BillAddress, wxString::FromUTF8("Harbour Café & Co\n12 Wharf Rd\nBalmain NSW 2041"));
    EXPECT_EQ(r.CustomField1, "PO-4471");
    EXPECT_EQ(CountInLog("Unsupported CustomField 2 = North"), 1u);
    EXPECT_EQ(CountInLog("Unsupported CustomField") - unsupportedBefore, 1u);  // none for the third
    EXPECT_EQ(r.taxCalcType, TaxExcluded);
    EXPECT_FALSE(r.WasUploaded);
    EXPECT_TRUE(r.valid);

    ASSERT_EQ(r.lines.size(), 4u);
    EXPECT_EQ(r.lines[0].LineNum, 1);
    EXPECT_EQ(r.lines[0].LineType, SalesItemLine);
    EXPECT_EQ(r.lines[0].ItemID, "12");
    EXPECT_EQ(r.lines[0].ItemName, "Racking");
    EXPECT_EQ(r.lines[0].Description, "Pallet racking, 3 bays");
    EXPECT_DOUBLE_EQ(r.lines[0].Qty, 3);
    EXPECT_DOUBLE_EQ(r.lines[0].UnitPrice, 357.4233);
    EXPECT_DOUBLE_EQ(r.lines[0].Amount, 1072.27);
    EXPECT_EQ(r.lines[0].TaxCodeID, "10");
    EXPECT_EQ(r.lines[1].LineNum, 2);
    EXPECT_EQ(r.lines[1].LineType, DescriptionLine);
    EXPECT_EQ(r.lines[1].TaxCodeID, "10");
    EXPECT_EQ(r.lines[2].LineNum, 3);
    EXPECT_EQ(r.lines[2].ItemName, "Freight");
    EXPECT_EQ(r.lines[3].LineNum, -1);
    EXPECT_EQ(r.lines[3].LineType, SubTotalDetailLine);
}

TEST(QBInvoiceList, ConversionOfTotalsAddressesAndTaxModes) {
    json inv = Invoice("1", "A");
    inv["TotalAmt"] = 110;
    inv["Balance"] = 0;
    inv["TxnTaxDetail"] = {{"TotalTax", 10}};
    InvoiceRecord r = QBInvoiceList::InvoiceFromJson(inv);
    EXPECT_DOUBLE_EQ(r.PaidAmount, 110);
    EXPECT_DOUBLE_EQ(r.TotalExGST, 100);
    EXPECT_DOUBLE_EQ(r.GST, 10);

    struct Address {
        json billAddr;
        const char* id;
        const char* text;
    };
    const Address addresses[] = {
        {{{"Id", "5"}, {"Line2", "12 Wharf Rd"}}, "5", "\n12 Wharf Rd"},
        {{{"Line1", "Harbour"}, {"Line3", "Balmain"}}, "", "Harbour\nBalmain"},
        {{{"Line1", ""}, {"Line2", "B"}, {"Line4", ""}, {"Line5", "E"}}, "", "\nB\nE"},
        {json::object(), "", ""},
        // As the service sends them: the town and the rest in members of their own.
        {{{"Id", "7"}, {"Line1", "4581 Finch St."}, {"City", "Bridgeport"}, {"CountrySubDivisionCode", "WA"},
          {"PostalCode", "98052"}, {"Country", "USA"}},
         "7", "4581 Finch St.\nBridgeport WA 98052\nUSA"},
        {{{"Line1", "Harbour"}, {"PostalCode", "2041"}}, "", "Harbour\n2041"},
    };
    for (const Address& a : addresses) {
        json withAddress = Invoice("1", "A");
        withAddress["BillAddr"] = a.billAddr;
        r = QBInvoiceList::InvoiceFromJson(withAddress);
        EXPECT_EQ(r.BillAddrID, a.id) << a.billAddr.dump();
        EXPECT_EQ(r.BillAddress, a.text) << a.billAddr.dump();
    }

    struct Mode {
        json member;  // null: absent
        GlobalTaxCalculationEnum mode;
    };
    const Mode modes[] = {{"TaxInclusive", TaxInclusive},
                          {"TaxExcluded", TaxExcluded},
                          {"NotApplicable", NotApplicable},
                          {"taxinclusive", NotApplicable},
                          {nullptr, TaxExcluded}};
    for (const Mode& m : modes) {
        json withMode = Invoice("1", "A");
        if (!m.member.is_null()) withMode["GlobalTaxCalculation"] = m.member;
        EXPECT_EQ(QBInvoiceList::InvoiceFromJson(withMode).taxCalcType, m.mode) << m.member.dump();
    }
}

TEST(QBInvoiceList, ConversionOfLineKinds) {
    json inv = Invoice("1", "A");
    inv["Line"] = json::parse(R"([
        {"LineNum": 5, "Amount": 99, "Description": "no item", "DetailType": "SalesItemLineDetail",
         "SalesItemLineDetail": {"Qty": 2, "UnitPrice": 49.5, "TaxCodeRef": {"value": "10"}}},
        {"LineNum": 1, "Amount": 30, "DetailType": "GroupLineDetail",
         "GroupLineDetail": {"GroupItemRef": {"value": "40", "name": "Kit"}, "Quantity": 3}},
        {"LineNum": 2, "Amount": 0, "Description": "Subtotal: $1,234.50", "DetailType": "DescriptionOnly",
         "DescriptionLineDetail": {"TaxCodeRef": {"value": "10"}}},
        {"LineNum": 3, "Amount": 5, "Description": "Subtotal: $1,234.50", "DetailType": "DescriptionOnly"},
        {"LineNum": 4, "Amount": 0, "Description": "subtotal: 12", "DetailType": "DescriptionOnly"},
        {"LineNum": 6, "Amount": -10, "DetailType": "DiscountLineDetail",
         "DiscountLineDetail": {"PercentBased": true, "DiscountPercent": 12.5, "TaxCodeRef": {"value": "11"}}},
        {"LineNum": 7, "Amount": 1, "DetailType": "TaxLineDetail"},
        {"LineNum": 8, "Amount": 1, "Description": "no kind"},
        {"LineNum": 9, "Amount": 1, "DetailType": ""},
        {"Amount": 1264.5, "DetailType": "SubTotalLineDetail", "SubTotalLineDetail": {}},
        {"LineNum": 4294967297, "DetailType": "SubTotalLineDetail"}
    ])");
    const InvoiceRecord r = QBInvoiceList::InvoiceFromJson(inv);
    ASSERT_EQ(r.lines.size(), 9u);
    struct Expected {
        int lineNum;
        LineDetailTypeEnum kind;
        double amount;
    };
    // Numbered lines ascending (a number beyond 32 bits is cut to 1), then the unnumbered.
    const Expected expected[] = {{1, GroupLine, 30},          {1, SubTotalDetailLine, 0},
                                 {2, SubtotalTextLine, 1234.5}, {3, SubtotalTextLine, 5},
                                 {4, DescriptionLine, 0},     {5, SalesItemLine, 0},
                                 {6, DiscountLine, -10},      {7, OtherDetailLine, 1},
                                 {-1, SubTotalDetailLine, 1264.5}};
    for (size_t i = 0; i < r.lines.size(); ++i) {
        EXPECT_EQ(r.lines[i].LineNum, expected[i].lineNum) << i;
        EXPECT_EQ(r.lines[i].LineType, expected[i].kind) << i;
        EXPECT_DOUBLE_EQ(r.lines[i].Amount, expected[i].amount) << i;
    }
    EXPECT_EQ(r.lines[0].ItemID, "40");
    EXPECT_EQ(r.lines[0].ItemName, "Kit");
    EXPECT_DOUBLE_EQ(r.lines[0].Qty, 3);
    EXPECT_EQ(r.lines[2].TaxCodeID, "10");
    EXPECT_TRUE(r.lines[5].ItemID.empty());
    EXPECT_DOUBLE_EQ(r.lines[5].Qty, 2);
    EXPECT_DOUBLE_EQ(r.lines[5].UnitPrice, 49.5);
    EXPECT_EQ(r.lines[5].TaxCodeID, "10");
    EXPECT_TRUE(r.lines[6].PercentBased);
    EXPECT_DOUBLE_EQ(r.lines[6].DiscountPercent, 12.5);
    EXPECT_EQ(r.lines[6].TaxCodeID, "11");

    json kindless = Invoice("1", "A");
    kindless["Line"] = json::array({{{"Amount", 1}}, {{"Amount", 2}, {"DetailType", ""}}});
    const InvoiceRecord none = QBInvoiceList::InvoiceFromJson(kindless);
    EXPECT_TRUE(none.lines.empty());
    EXPECT_FALSE(none.valid);
}

TEST(QBInvoiceList, ConversionWithoutDatesKeepsTheCurrentTime) {
    json inv = Invoice("1", "A");
    inv["TxnDate"] = "soon";
    inv["MetaData"] = {{"LastUpdatedTime", "yesterday"}};
    const wxDateTime before = wxDateTime::Now();
    const InvoiceRecord r = QBInvoiceList::InvoiceFromJson(inv);
    for (const wxDateTime& d : {r.InvoiceDate, r.DueDate, r.ModifiedDate}) {
        ASSERT_TRUE(d.IsValid());
        EXPECT_LE((d - before).GetSeconds().GetValue(), 5);
        EXPECT_GE(d, before - wxTimeSpan::Seconds(1));
    }
}

}  // namespace
