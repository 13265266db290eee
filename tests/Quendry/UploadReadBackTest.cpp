// Invoices read back from the service after the upload run: shown and printed with the
// service's figures, with the RATE typed while the invoice is as this program sent it;
// the file of typed prices, its reading and its saving.
#include "Common/InstallConfig.h"
#include "Common/Numbers.h"
#include "Common/SafeSave.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/InvoiceRenderer.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SentPriceFile.h"
#include "Quendry/invoice/InvoiceLineEdit.h"
#include "Quendry/invoice/LineTax.h"
#include "tests/Quendry/WorkerTestSupport.h"
#include "tests/support/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PdfProbe.h"
#include "tests/support/SampleInvoice.h"

#include <regex>
#include <string>
#include <vector>

using standin::Endpoint;
using standin::Fault;
using namespace workertest;

namespace {

// A line as typed into the invoice dialog, and what the invoice read back shows of it.
struct ReadBack {
    const char* number;
    GlobalTaxCalculationEnum mode;
    const char* qty;
    const char* price;
    double amount;        // AMOUNT: the service's TaxInclusiveAmt, or its Amount
    double otherwise;     // RATE once the invoice is no longer as sent
};

const ReadBack kCases[] = {
    {"R1", TaxInclusive, "0.5", "7.77", 3.89, 7.78},    // 3.89 / 0.5 is a price of two decimals
    {"R2", TaxInclusive, "3", "0.125", 0.38, 0.1265},   // 0.38 / 3 is none: the gross of the price sent
    {"R3", TaxInclusive, "0.01", "4.86", 0.05, 5},
    {"R4", TaxExcluded, "0.5", "7.77", 3.89, 7.77},     // the price sent is the price typed
    {"R5", TaxExcluded, "3", "0.125", 0.38, 0.125},
};

class UploadReadBackTest : public WorkerSuite {
protected:
    void SetUp() override {
        WorkerSuite::SetUp();
        ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
        ASSERT_TRUE(lists.LoadRefFiles(company.Path()));
    }

    // One sales line typed as the dialog takes it, with the totals it shows.
    InvoiceRecord Typed(const ReadBack& c) { return TypedInvoice(c.number, {{c.qty, c.price, "10"}}, c.mode, lists); }

    // The invoices saved, read back as the window does before a Sync, and uploaded.
    WorkerResult Upload(const std::vector<InvoiceRecord>& typed) {
        InvoiceFile file;
        file.invoices = typed;
        EXPECT_TRUE(file.Save(company.File(kNewInvoicesFileName)));
        QBRefLists run;
        EXPECT_TRUE(run.LoadRefFiles(company.Path()));
        InvoiceFile invoices;
        invoices.Load(company.File(kNewInvoicesFileName));
        return Run(SyncRun::kSyncNow, &run, &invoices);
    }

    // The downloaded invoice of that number as the window shows and prints it.
    InvoiceRecord Shown(const char* number) {
        QBInvoiceList online;
        online.LoadFile(wxFileName(company.Path(), kQBInvoicesFileName));
        SentPriceFile prices;
        prices.Load(wxFileName(company.Path(), kSentPricesFileName));
        const int at = online.FindByDocNumber(number);
        EXPECT_GE(at, 0) << number;
        if (at < 0) return InvoiceRecord();
        return QBInvoiceList::InvoiceFromJson(online.Invoice(static_cast<size_t>(at)), &lists, &prices);
    }

    // The invoice as pdftotext -layout reads its print through the default template.
    std::string Printed(const InvoiceRecord& invoice) {
        SetProgramFolderForTests(DataFile("../.."));
        const wxString pdf = company.File("printed.pdf");
        EXPECT_TRUE(InvoiceRenderer(&lists, "/nonexistent/logo.png", "", "").MakePdf(invoice, wxFileName(pdf), ""));
        SetProgramFolderForTests(wxString());
        return Shell("pdftotext -layout " + Quote(pdf) + " -");
    }

    // The stored invoice of that number posted back with a note, as an edit made online does.
    void EditOnline(const std::string& number) {
        const JsonDocument stored = server->Company().Records("Invoice");
        for (const JsonValue& invoice : stored.GetArray()) {
            const JsonValue* doc = JsonMember(invoice, "DocNumber");
            if (!doc || JsonStringView(*doc) != number) continue;
            JsonDocument body;
            body.CopyFrom(invoice, body.GetAllocator());
            SetJsonMember(body, "PrivateNote", JsonString("changed online", body.GetAllocator()), body.GetAllocator());
            ASSERT_TRUE(client.PostInvoice(wxString::FromUTF8(JsonText(body))));
            return;
        }
        FAIL() << number << " is not online";
    }

    QBRefLists lists;
};

// Each typed line, uploaded unchanged, reads back with the RATE typed, the service's
// amount and a GST that adds up to the service's; printed so. Once an invoice is changed
// online, or its reply was lost, its RATE is read from the service's figures.
TEST_F(UploadReadBackTest, TheTypedRateWhileTheInvoiceIsAsSent) {
    std::vector<InvoiceRecord> typed;
    for (const ReadBack& c : kCases) typed.push_back(Typed(c));
    // The create reply of the last one is lost; the service made it all the same.
    server->SetFaults({Fault::DropAfterWork(Endpoint::Invoice).AtIndex(static_cast<long>(typed.size()))});
    typed.push_back(Typed({"R6", TaxInclusive, "0.01", "4.86", 0.05, 5}));
    const WorkerResult run = Upload(typed);
    EXPECT_NE(run.text.Find("R6"), wxNOT_FOUND) << run.text;
    server->SetFaults({});
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");

    const auto expect = [&](const ReadBack& c, double rate) {
        SCOPED_TRACE(c.number);
        const InvoiceRecord shown = Shown(c.number);
        ASSERT_EQ(shown.lines.size(), 1u);
        const DeliveredFigures& line = shown.lines[0].delivered;
        EXPECT_TRUE(line.held);
        EXPECT_DOUBLE_EQ(line.rate, rate);
        EXPECT_DOUBLE_EQ(line.amount, c.amount);
        EXPECT_TRUE(line.taxPrinted);
        const InvoiceRecord& sent = typed[static_cast<size_t>(&c - kCases)];
        EXPECT_DOUBLE_EQ(shown.TotalAmount, sent.TotalAmount);
        EXPECT_DOUBLE_EQ(shown.GST, sent.GST);
        EXPECT_DOUBLE_EQ(line.tax, sent.GST);
        const std::string row = "1\\s+Work\\s+" + std::string(c.qty) + "\\s+" +
                                std::string(FormatPrice(rate).utf8_str()) + "\\s+" +
                                std::string(FormatAmount(sent.GST, 4).utf8_str()) + "\\s+" +
                                std::string(FormatAmount(c.amount, 5).utf8_str()) + "\\n";
        const std::string text = Printed(shown);
        EXPECT_TRUE(std::regex_search(text, std::regex(row))) << row << "\n" << text;
    };
    for (const ReadBack& c : kCases) expect(c, std::stod(c.price));
    const ReadBack lost = {"R6", TaxInclusive, "0.01", "4.86", 0.05, 5};
    {
        SCOPED_TRACE("the reply lost");
        const InvoiceRecord shown = Shown(lost.number);
        ASSERT_EQ(shown.lines.size(), 1u);
        EXPECT_DOUBLE_EQ(shown.lines[0].delivered.rate, lost.otherwise);
        EXPECT_DOUBLE_EQ(shown.lines[0].delivered.amount, lost.amount);
    }

    for (const ReadBack& c : kCases) EditOnline(c.number);
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");
    for (const ReadBack& c : kCases) {
        SCOPED_TRACE(std::string("changed online: ") + c.number);
        const InvoiceRecord shown = Shown(c.number);
        ASSERT_EQ(shown.lines.size(), 1u);
        EXPECT_DOUBLE_EQ(shown.lines[0].delivered.rate, c.otherwise);
        EXPECT_DOUBLE_EQ(shown.lines[0].delivered.amount, c.amount);
    }
}

// An invoice made elsewhere reads its RATE from the service's figures, and one whose
// line GSTs do not make the service's GST prints none of them.
TEST_F(UploadReadBackTest, AnInvoiceMadeElsewhereShowsTheServicesFigures) {
    // A gross of 3.89 on a net of 3.53 (GST 0.36 on the line) where the service taxes
    // the gross at 0.35; and one whose line GSTs make the total.
    const auto post = [&](const char* number, double amount, double price) {
        const std::string body =
            std::string(R"({"DocNumber":")") + number +
            R"(","CustomerRef":{"value":"58"},"GlobalTaxCalculation":"TaxInclusive","Line":[{"Amount":)" +
            std::to_string(amount) +
            R"(,"Description":"Work","DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1"},)"
            R"("Qty":0.5,"UnitPrice":)" +
            std::to_string(price) + R"(,"TaxCodeRef":{"value":"10"},"TaxInclusiveAmt":3.89}}]})";
        ASSERT_TRUE(client.PostInvoice(wxString::FromUTF8(body)));
    };
    post("E1", 3.54, 7.08);
    post("E2", 3.53, 7.06);
    ASSERT_EQ(Run(SyncRun::kDownloadAll).text, "");

    const InvoiceRecord adding = Shown("E1");
    ASSERT_EQ(adding.lines.size(), 1u);
    EXPECT_DOUBLE_EQ(adding.lines[0].delivered.rate, 7.78);
    EXPECT_DOUBLE_EQ(adding.lines[0].delivered.amount, 3.89);
    EXPECT_TRUE(std::regex_search(Printed(adding), std::regex("1\\s+Work\\s+0.5\\s+7.78\\s+0.35\\s+3.89\\n")));

    const InvoiceRecord apart = Shown("E2");
    ASSERT_EQ(apart.lines.size(), 1u);
    EXPECT_DOUBLE_EQ(apart.GST, 0.35);
    EXPECT_DOUBLE_EQ(apart.TotalAmount, 3.88);
    EXPECT_FALSE(apart.lines[0].delivered.taxPrinted);
    const std::string text = Printed(apart);
    EXPECT_TRUE(std::regex_search(text, std::regex("1\\s+Work\\s+0.5\\s+7.78\\s+3.89\\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("GST\\s+0.35\\n"))) << text;
    EXPECT_TRUE(std::regex_search(text, std::regex("Total inc GST\\s+3.88\\n"))) << text;
}

// The correction moves the invoice's SyncToken: the entry follows it, and the typed
// RATE still shows beside the service's correction line.
TEST_F(UploadReadBackTest, TheCorrectionsSyncTokenIsRecorded) {
    server->Company().SetTotalSkew(-0.01);
    server->ClearRequests();
    EXPECT_EQ(Upload({Typed(kCases[0])}).text, "");
    server->Company().SetTotalSkew(0);
    ASSERT_EQ(server->Requests(Endpoint::Invoice).size(), 2u) << "no correction was posted";
    SentPriceFile prices;
    prices.Load(wxFileName(company.Path(), kSentPricesFileName));
    ASSERT_EQ(prices.entries.size(), 1u);
    EXPECT_EQ(prices.entries.begin()->second.syncToken, "1");
    const InvoiceRecord shown = Shown(kCases[0].number);
    ASSERT_EQ(shown.lines.size(), 2u);
    EXPECT_DOUBLE_EQ(shown.lines[0].delivered.rate, 7.77);
}

// An entry goes once its invoice is no longer online; the others stay.
TEST_F(UploadReadBackTest, EntriesOfInvoicesNoLongerOnlineAreDropped) {
    EXPECT_EQ(Upload({Typed(kCases[0]), Typed(kCases[1])}).text, "");
    SentPriceFile prices;
    prices.Load(wxFileName(company.Path(), kSentPricesFileName));
    ASSERT_EQ(prices.entries.size(), 2u);

    // The service forgets what was made since its seed, as a deletion online does.
    server->Reset();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Upload({Typed(kCases[2])}).text, "");
    prices.Load(wxFileName(company.Path(), kSentPricesFileName));
    ASSERT_EQ(prices.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(Shown(kCases[2].number).lines[0].delivered.rate, 4.86);
}

// A host that fails the save after the last post: the typed prices' save, which comes
// before the delivered marks'.
class FailingSaveHost : public TestHost {
public:
    FailingSaveHost(QBOnline& owner, standin::Server& service, size_t posts, SafeSave::Step failing)
        : TestHost(owner), server(service), expected(posts), step(failing) {}
    void SetProgress(const wxString& text, int value) override {
        TestHost::SetProgress(text, value);
        if (!armed && server.Requests(Endpoint::Invoice).size() == expected) {
            armed = true;
            SafeSave::FailNextSaveAt(step);
        }
    }

private:
    standin::Server& server;
    size_t expected;
    SafeSave::Step step;
    bool armed = false;
};

// A failed save of the typed prices loses nothing else: the invoices are marked as
// delivered, the file keeps what it held, and the user hears which prices were not kept.
TEST_F(UploadReadBackTest, AFailedSaveOfTheTypedPricesLosesNothing) {
    EXPECT_EQ(Upload({Typed(kCases[0])}).text, "");
    const std::string before = ReadBytes(company.File(kSentPricesFileName));

    InvoiceFile file;
    file.invoices = {Typed(kCases[1])};
    ASSERT_TRUE(file.Save(company.File(kNewInvoicesFileName)));
    QBRefLists runLists;
    ASSERT_TRUE(runLists.LoadRefFiles(company.Path()));
    InvoiceFile invoices;
    invoices.Load(company.File(kNewInvoicesFileName));
    server->ClearRequests();
    FailingSaveHost failing(client, *server, 1, SafeSave::Step::Rename);
    SyncRun run(&failing);
    run.mode = SyncRun::kSyncNow;
    run.client = &client;
    run.companyFolder = company.Path();
    run.refLists = &runLists;
    run.newInvoices = &invoices;
    const WorkerResult result = RunHere(run, failing);
    SafeSave::FailNextSaveAt(SafeSave::Step::None);

    EXPECT_NE(result.text.Find("The unit prices typed for the invoices just uploaded were not saved."), wxNOT_FOUND)
        << result.text;
    EXPECT_EQ(ReadBytes(company.File(kSentPricesFileName)), before);
    InvoiceFile saved;
    saved.Load(company.File(kNewInvoicesFileName));
    ASSERT_EQ(saved.invoices.size(), 1u);
    EXPECT_TRUE(saved.invoices[0].WasUploaded);
    // Shown with the service's figures, the earlier one still with its typed price.
    EXPECT_DOUBLE_EQ(Shown(kCases[1].number).lines[0].delivered.rate, kCases[1].otherwise);
    EXPECT_DOUBLE_EQ(Shown(kCases[0].number).lines[0].delivered.rate, 7.77);
}

// The file reads back what it wrote; anything else is no entries at all, without a
// message for the user, and a company opens all the same.
TEST(SentPriceFile, ReadsWhatItWritesAndNothingOfADamagedFile) {
    SentPriceFile written;
    written.entries["130"] = {"2", {{"1", 7.77}, {"2", 0.125}}};
    written.entries["7"] = {"0", {}};
    SentPriceFile read;
    ASSERT_TRUE(read.Parse(written.Text()));
    ASSERT_EQ(read.entries.size(), 2u);
    EXPECT_EQ(read.entries["130"].syncToken, "2");
    EXPECT_EQ(read.entries["130"].rates, written.entries["130"].rates);
    EXPECT_EQ(read.Text(), written.Text());

    const std::string text = written.Text();
    const std::string damaged[] = {
        "",
        text.substr(0, text.size() / 2),
        R"({"SentInvoice":{}})",
        R"({"SentInvoice":[{"Id":"130","SyncToken":"2"}]})",
        R"({"SentInvoice":[{"Id":130,"SyncToken":"2","Line":[]}]})",
        R"({"SentInvoice":[{"Id":"130","SyncToken":"2","Line":[{"Id":"1","Rate":"7.77"}]}]})",
        R"({"SentInvoice":[{"Id":"130","SyncToken":"2","Line":[{"Id":"1"}]}], "x": [)",
        "\xEF\xBB\xBF{\"SentInvoice\":[{\"Id\":\"\xFF\",\"SyncToken\":\"2\",\"Line\":[]}]}",
    };
    TempDir dir;
    for (const std::string& bytes : damaged) {
        SCOPED_TRACE(bytes);
        read.entries = written.entries;
        EXPECT_FALSE(read.Parse(bytes));
        EXPECT_TRUE(read.entries.empty());
        WriteBytes(dir.File(kSentPricesFileName), bytes);
        LogCapture log;
        read.entries = written.entries;
        read.Load(wxFileName(dir.Path(), kSentPricesFileName));
        EXPECT_TRUE(read.entries.empty());
        EXPECT_TRUE(log.Errors().empty());
    }
}

}  // namespace
