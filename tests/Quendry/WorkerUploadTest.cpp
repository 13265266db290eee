// The upload run against the stand-in: every fault at every request of a run, then a
// second synchronisation without faults; the correction line; identifiers reaching
// the invoices; the token hand-over and a run on a real thread.
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "tests/Quendry/WorkerTestSupport.h"
#include "tests/support/LogCapture.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

using standin::Endpoint;
using standin::Fault;
using namespace workertest;

namespace {

const char* const kNumbers[] = {"INV-101", "INV-102", "INV-103", "INV-104", "INV-105"};
const char* const kNewNames[] = {"Harbour Kites", "Lena Park", "Tarn Valley Orchards"};

InvoiceRecord Invoice(const char* number, const char* customer, const char* customerId, const char* billAddrId,
                      const char* item, const char* taxCode, double amount, double total) {
    InvoiceRecord r;
    r.InvoiceNum = number;
    r.CustomerName = customer;
    r.CustomerID = customerId;
    r.BillAddrID = billAddrId;
    r.BillAddress = wxString(customer) + "\nSomewhere";
    r.TermID = "3";
    r.InvoiceDate = wxDateTime(1, wxDateTime::Mar, 2024);
    r.DueDate = wxDateTime(31, wxDateTime::Mar, 2024);
    InvoiceLine line;
    line.LineNum = 0;
    line.ItemID = item;
    line.Description = "Work";
    line.Qty = 1;
    line.UnitPrice = amount;
    line.Amount = amount;
    line.TaxCodeID = taxCode;
    line.percentGST = wxString(taxCode) == "10" ? 10 : 0;
    line.LineType = SalesItemLine;
    r.lines.push_back(line);
    r.TotalExGST = amount;
    r.GST = total - amount;
    r.TotalAmount = total;
    return r;
}

class WorkerUploadTest : public WorkerSuite {
protected:
    wxString NewInvoicesPath() const { return company.File("INVOICES-New.dat"); }

    // A company as a clean download leaves it, with three new customers and five new
    // invoices: two for new customers (one with a hand-edited address), one whose
    // total the service computes a cent lower.
    void MakeCompany() {
        ASSERT_EQ(Run(0).text, "");
        QBRefLists lists;
        ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
        for (const char* name : kNewNames) {
            CustomerRecord c;
            c.Id = "new";
            c.DisplayName = name;
            c.Line1 = "1 Shore Rd";
            c.City = "Orange";
            lists.newCustomers.push_back(c);
        }
        ASSERT_TRUE(lists.SaveNewCustomers());
        InvoiceFile invoices;
        invoices.invoices = {
            Invoice(kNumbers[0], "Ridgeway Cafe", "58", "101", "1", "10", 171, 188.1),
            Invoice(kNumbers[1], "Harbour Kites", "new", "new", "1", "10", 85.5, 94.05),
            Invoice(kNumbers[2], "Lena Park", "new", "XXX", "3", "10", 40, 44),
            Invoice(kNumbers[3], "Ada Quill", "59", "102", "4", "4", 150, 150.01),
            Invoice(kNumbers[4], "Blue Gum Builders", "60", "103", "3", "10", 40, 44),
        };
        ASSERT_TRUE(invoices.Save(NewInvoicesPath()));
    }

    // The window's reload before an upload run: the files as saved.
    void Reload(QBRefLists& lists, InvoiceFile& invoices) {
        ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
        invoices.Load(NewInvoicesPath());
    }

    // The duplicate questions answered Yes: new invoices whose number the service
    // holds and new customers whose name it holds are removed.
    void DropDuplicates(QBRefLists& lists, InvoiceFile& invoices) {
        QBInvoiceList online;
        online.LoadFile(wxFileName(company.Path(), "INVOICES-fromQB.json"));
        for (size_t k = invoices.invoices.size(); k-- > 0;)
            if (online.FindByDocNumber(invoices.invoices[k].InvoiceNum) >= 0) invoices.DeleteAt(static_cast<int>(k));
        std::vector<wxString> known;
        for (const CustomerRecord& c : lists.newCustomers) {
            const wxString id = lists.FindCustomerIdByName(c.DisplayName);
            if (!id.empty() && id != "new") known.push_back(c.DisplayName);
        }
        for (const wxString& name : known) lists.DeleteNewCustomer(name);
        invoices.Save(NewInvoicesPath());
        lists.SaveNewCustomers();
    }

    WorkerResult Upload() {
        QBRefLists lists;
        InvoiceFile invoices;
        Reload(lists, invoices);
        return Run(1, &lists, &invoices);
    }

    // A whole synchronisation without faults: download, duplicates, upload.
    void SyncAgain() {
        host.cancelWhen = nullptr;
        server->SetFaults({});
        ASSERT_EQ(Run(0).text, "");
        QBRefLists lists;
        InvoiceFile invoices;
        Reload(lists, invoices);
        DropDuplicates(lists, invoices);
        if (lists.newCustomers.empty() && invoices.invoices.empty()) return;
        const WorkerResult result = Run(1, &lists, &invoices);
        EXPECT_EQ(result.text, "");
    }

    void ExpectEverythingOnlineOnce() {
        std::map<std::string, int> invoices, customers;
        for (const char* n : kNumbers) invoices[n] = 1;
        for (const char* n : kNewNames) customers[n] = 1;
        EXPECT_EQ(server->Company().InvoicesCreated(), invoices);
        EXPECT_EQ(server->Company().CustomersCreated(), customers);
        // The files the runs saved, and their previous copies, load.
        LogCapture log;
        for (const char* name : {"INVOICES-New.dat", "INVOICES-New.dat.bak"}) {
            InvoiceFile file;
            if (Exists(company.File(name))) file.Load(company.File(name));
        }
        QBRefLists lists;
        EXPECT_TRUE(lists.LoadRefFiles(company.Path()));
        if (Exists(company.File("CUSTOMERS-new.dat.bak"))) {
            wxCopyFile(company.File("CUSTOMERS-new.dat.bak"), company.File("CUSTOMERS-new.dat"));
            EXPECT_TRUE(lists.LoadNewCustomers());
        }
        EXPECT_TRUE(log.Errors().empty()) << log.Errors().front();
    }
};

TEST_F(WorkerUploadTest, EveryFaultAtEveryRequestEndsWithEachRecordOnlineOnce) {
    // The upload run's requests: 3 customers, the customer list, 4 invoices with a
    // correction after the fourth, one more invoice, the invoice list.
    const int kRequests = 11;
    const std::string fault400 = standin::JsonFault("ValidationFault", "6000", "A business validation error", "Bad");
    struct Kind {
        const char* name;
        std::function<std::vector<Fault>(int)> faults;
        bool cancel;
    };
    const Kind kinds[] = {
        {"500", [](int i) { return std::vector<Fault>{Fault::Reply(Endpoint::Any, 500, "").AtIndex(i)}; }, false},
        {"400", [&](int i) { return std::vector<Fault>{Fault::Reply(Endpoint::Any, 400, fault400).AtIndex(i)}; }, false},
        {"429 three times",
         [](int i) {
             return std::vector<Fault>{Fault::Throttle(Endpoint::Any).AtIndex(i), Fault::Throttle(Endpoint::Any).AtIndex(i + 1),
                                       Fault::Throttle(Endpoint::Any).AtIndex(i + 2)};
         },
         false},
        {"dropped before the work", [](int i) { return std::vector<Fault>{Fault::Drop(Endpoint::Any).AtIndex(i)}; }, false},
        {"dropped after the work", [](int i) { return std::vector<Fault>{Fault::DropAfterWork(Endpoint::Any).AtIndex(i)}; }, false},
        {"cancel", [](int) { return std::vector<Fault>{}; }, true},
    };
    for (const Kind& kind : kinds) {
        for (int i = 0; i < kRequests; ++i) {
            SCOPED_TRACE(std::string(kind.name) + " at request " + std::to_string(i));
            server->Company().Reset();
            server->SetFaults({});
            wxDir::Remove(company.Path(), wxPATH_RMDIR_RECURSIVE);
            wxFileName::Mkdir(company.Path());
            MakeCompany();
            server->SetFaults(kind.faults(i));
            server->ClearRequests();
            host.cancelWhen = kind.cancel ? std::function<bool()>([this, i] { return server->Requests().size() >= size_t(i + 1); })
                                          : nullptr;
            const WorkerResult first = Upload();
            EXPECT_EQ(first.cancelled, kind.cancel);
            EXPECT_TRUE(Downloads(DataFolder()).empty());
            SyncAgain();
            ExpectEverythingOnlineOnce();
            EXPECT_TRUE(Downloads(DataFolder()).empty());
            if (HasFailure()) return;
        }
    }
}

}  // namespace
