// The checks after loading a company: taken invoice numbers, taken customer names, the
// customer data of new invoices and the uploaded invoices, over small companies.
#include "Quendry/CompanyChecks.h"

#include "Common/ComLog.h"
#include "tests/support/TestFiles.h"

#include <gtest/gtest.h>
#include <wx/ffile.h>
#include <wx/filename.h>

#include <algorithm>
#include <regex>
#include <string>

namespace {

// Builds a valid record whose bill address is always "typed", so a test can tell whether a refresh
// replaced the address.
InvoiceRecord Invoice(const char* number, const char* customer = "", const char* id = "", const char* billId = "") {
    InvoiceRecord r;
    r.InvoiceNum = number;
    r.CustomerName = customer;
    r.CustomerID = id;
    r.BillAddrID = billId;
    r.BillAddress = "typed";
    r.valid = true;
    return r;
}

// Builds an invoice list from JSON in which each number serves as both Id and DocNumber. The JSON
// goes through a temporary file because the list loads only from a file.
QBInvoiceList Online(std::vector<const char*> numbers) {
    std::string text = R"({"Invoice":[)";
    for (const char* n : numbers) {
        // Before the first entry the text ends in '[' and after each entry in '}', so commas fall
        // only between entries; {"1","2"} gives two comma-separated objects.
        if (text.back() == '}') text += ",";
        text += std::string(R"({"Id":")") + n + R"(","SyncToken":"0","DocNumber":")" + n +
                R"(","CustomerRef":{"value":"1"},"Line":[{"Amount":1}]})";
    }
    text += "]}";
    QBInvoiceList list;
    const wxString file = wxFileName::CreateTempFileName("qbinv");
    wxFFile(file, "w").Write(text);
    list.LoadFile(wxFileName(file));
    wxRemoveFile(file);
    return list;
}

TEST(CompanyChecks, DuplicateNumbers) {
    const struct {
        std::vector<const char*> fresh, online, older;
        std::vector<wxString> inOnline, inOlder;
    } cases[] = {
        {{"1", "2"}, {"3"}, {"4"}, {}, {}},
        {{"a7", "2", "A7"}, {"A7"}, {}, {"a7", "A7"}, {}},  // twice, without regard to case
        {{"5", "6"}, {}, {"6"}, {}, {"6"}},
        {{"5", "6"}, {"5"}, {"5", "6"}, {"5"}, {"5", "6"}},  // each list asked on its own
        {{}, {"1"}, {"1"}, {}, {}},
        // Blank numbers match each other; a number the other side holds twice counts once.
        {{"", "b", "B"}, {""}, {"", "b", "B", ""}, {""}, {"", "b", "B"}},
    };
    for (const auto& c : cases) {
        InvoiceFile fresh, older;
        for (const char* n : c.fresh) fresh.invoices.push_back(Invoice(n));
        for (const char* n : c.older) older.invoices.push_back(Invoice(n));
        EXPECT_EQ(MarkDuplicateNumbers(fresh, Online(c.online)), c.inOnline);
        EXPECT_EQ(MarkDuplicateNumbers(fresh, older), c.inOlder);
        for (const InvoiceRecord& r : fresh.invoices) {
            // The same fresh file goes through both calls, so a record marked invalid against the
            // online list must still be invalid after the check against the older file.
            const bool duplicate = std::count(c.inOnline.begin(), c.inOnline.end(), r.InvoiceNum) ||
                                   std::count(c.inOlder.begin(), c.inOlder.end(), r.InvoiceNum);
            EXPECT_EQ(r.valid, !duplicate) << r.InvoiceNum;
        }
    }
    InvoiceFile fresh;
    fresh.invoices = {Invoice("a7"), Invoice("2"), Invoice("A7")};
    // Both "a7" and "A7" go, so the number is matched without regard to case and only "2" remains.
    DeleteInvoicesNumbered(fresh, "A7");
    ASSERT_EQ(fresh.invoices.size(), 1u);
    EXPECT_EQ(fresh.invoices[0].InvoiceNum, "2");
    EXPECT_EQ(JoinNames({"a7", "A7"}), "a7, A7");
}

TEST(CompanyChecks, CustomerNamesAndRefresh) {
    QBRefLists lists;
    QBCustomerRecord online;
    online.DisplayName = "Ridgeway Cafe";
    online.BillAddrId = "101";
    online.BillTo = "Ridgeway Cafe\n3 High St";
    lists.customers["58"] = online;
    for (const char* name : {"ridgeway cafe", "Zed Pty", ""}) {
        CustomerRecord c;
        c.DisplayName = name;
        lists.newCustomers.push_back(c);
    }
    // "ridgeway cafe" matches the online "Ridgeway Cafe" without regard to case. The blank name is
    // reported as well, while "Zed Pty" is not.
    EXPECT_EQ(DuplicateNewCustomers(lists), (std::vector<wxString>{"ridgeway cafe", ""}));

    // With the local "ridgeway cafe" gone, an invoice naming Ridgeway Cafe can only resolve to
    // online customer 58.
    lists.DeleteNewCustomer("ridgeway cafe");
    const struct {
        InvoiceRecord invoice;
        bool changes;
        wxString id, billId, billTo;
    } cases[] = {
        {Invoice("1", "Ridgeway Cafe", "new", "new"), true, "58", "101", "Ridgeway Cafe\n3 High St"},
        {Invoice("2", "Ridgeway Cafe", "new", "XXX"), true, "58", "XXX", "typed"},  // typed address kept
        {Invoice("3", "Zed Pty", "new", "new"), false, "new", "new", "typed"},
        {Invoice("4", "Nobody", "57", "new"), false, "57", "new", "typed"},  // no customer: kept
        {Invoice("5", "Ridgeway Cafe", "58", "101"), false, "58", "101", "typed"},
    };
    for (const auto& c : cases) {
        InvoiceFile fresh;
        fresh.invoices = {c.invoice};
        // The return value tells whether the invoice changed. Invoice 5 already holds 58 and 101,
        // so it returns false and its typed address stays.
        EXPECT_EQ(RefreshInvoiceCustomers(fresh, lists), c.changes) << c.invoice.InvoiceNum;
        EXPECT_EQ(fresh.invoices[0].CustomerID, c.id) << c.invoice.InvoiceNum;
        EXPECT_EQ(fresh.invoices[0].BillAddrID, c.billId) << c.invoice.InvoiceNum;
        EXPECT_EQ(fresh.invoices[0].BillAddress, c.billTo) << c.invoice.InvoiceNum;
    }
}

// Only a customer marked uploaded whose name the online list holds under the identifier
// it was given leaves without a question; the others stay for it.
TEST(CompanyChecks, DeliveredCustomersArePurged) {
    QBRefLists lists;
    for (const auto& [id, name] : {std::pair{"58", "Ridgeway Cafe"}, {"59", "Ada Quill"}, {"60", "Zed Pty"}}) {
        QBCustomerRecord online;
        online.DisplayName = name;
        lists.customers[id] = online;
    }
    const struct {
        const char* name;
        const char* id;
        bool uploaded;
    } records[] = {
        {"ridgeway cafe", "58", true},  // delivered
        {"Ada Quill", "70", true},      // listed under another identifier
        {"Zed Pty", "60", false},       // not marked uploaded
        {"Harbour Kites", "new", true}, // marked, but with no identifier
    };
    for (const auto& r : records) {
        CustomerRecord c;
        c.DisplayName = r.name;
        c.Id = r.id;
        c.Uploaded = r.uploaded;
        lists.newCustomers.push_back(c);
    }
    // Only the first record has all three conditions: it is uploaded, its name matches regardless
    // of case, and it sits under the same identifier (58).
    EXPECT_EQ(PurgeDeliveredCustomers(lists), std::vector<wxString>{"ridgeway cafe"});
    std::vector<wxString> left;
    for (const CustomerRecord& c : lists.newCustomers) left.push_back(c.DisplayName);
    // The records left keep their original order.
    EXPECT_EQ(left, (std::vector<wxString>{"Ada Quill", "Zed Pty", "Harbour Kites"}));
}

TEST(CompanyChecks, UploadedInvoicesAndFolderNames) {
    InvoiceFile fresh;
    fresh.invoices = {Invoice("1"), Invoice("2"), Invoice("3")};
    fresh.invoices[0].WasUploaded = true;
    fresh.invoices[2].WasUploaded = true;  // not online yet
    const QBInvoiceList online = Online({"1", "2"});
    ComLog log;
    // Restarting the log leaves it holding only the lines DeleteUploaded writes here.
    ASSERT_TRUE(log.RestartLog());
    // Invoice 1 is uploaded and online, so it is deleted. Invoice 2 was never uploaded and invoice
    // 3 is not online, so both stay, leaving "2" then "3".
    DeleteUploaded(fresh, online);
    ASSERT_EQ(fresh.invoices.size(), 2u);
    EXPECT_EQ(fresh.invoices[0].InvoiceNum, "2");
    // A line for each invoice, from the last one up.
    const std::regex stamp("\\d{4}-\\d\\d-\\d\\d,\\d\\d:\\d\\d:\\d\\d,");
    EXPECT_EQ(std::regex_replace(ReadBytes(log.logPath), stamp, ""),
              "\"Skip Invoice: 3\"\n\"Skip Invoice: 2\"\n\"Delete Invoice: 1\"\n");

    const struct {
        const char* name;
        wxString folder;
    } names[] = {{"Acme: Pty/Ltd", "/docs/Acme-_Pty-Ltd"}, {"..", ""}, {"***", ""}, {" ", ""}, {"../x", "/docs/..-x"}};
    for (const auto& n : names) EXPECT_EQ(CompanyFolderPath("/docs", wxString::FromUTF8(n.name)), n.folder) << n.name;
}

}  // namespace
