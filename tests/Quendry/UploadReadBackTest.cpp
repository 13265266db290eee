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
#include "Quendry/invoice/InvoiceUploadBody.h"
#include "Quendry/invoice/LineTax.h"
#include "tests/Quendry/WorkerTestSupport.h"
#include "tests/support/Json.h"
#include "tests/support/LogCapture.h"
#include "tests/support/PdfProbe.h"
#include "tests/support/SampleInvoice.h"

#include <cmath>
#include <cstdio>
#include <map>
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

// Without an entry an inclusive RATE is the gross of the price sent where that gives the
// line's gross back, else the gross divided by the quantity where that is a price.
const ReadBack kCases[] = {
    // No net price shows 7.77 and gives 3.89 at 0.5: the price sent is 7.777's net.
    {"R1", TaxInclusive, "0.5", "7.77", 3.89, 7.777},
    {"R2", TaxInclusive, "3", "0.125", 0.38, 0.1265},
    {"R3", TaxInclusive, "0.01", "4.86", 0.05, 4.95},
    {"R4", TaxExcluded, "0.5", "7.77", 3.89, 7.77},     // the price sent is the price typed
    {"R5", TaxExcluded, "3", "0.125", 0.38, 0.125},
    // Where the division was taken first: 50 and 1.952.
    {"R7", TaxInclusive, "0.001", "50.45", 0.05, 50.45},
    {"R8", TaxInclusive, "2.5", "1.95", 4.88, 1.9514},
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
        prices.Load(wxFileName(company.Path(), kSentPricesFileName), client.companyId.utf8_string());
        const int at = online.FindByDocNumber(number);
        EXPECT_GE(at, 0) << number;
        if (at < 0) return InvoiceRecord();
        return QBInvoiceList::InvoiceFromJson(online.Invoice(static_cast<size_t>(at)), &lists, &prices);
    }

    // The RATE of the first line of that invoice as shown; NaN, and a failure, without one.
    double FirstRate(const char* number) {
        const InvoiceRecord shown = Shown(number);
        EXPECT_FALSE(shown.lines.empty()) << number;
        return shown.lines.empty() ? std::nan("") : shown.lines[0].delivered.rate;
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
    typed.push_back(Typed({"R6", TaxInclusive, "0.01", "4.86", 0.05, 4.95}));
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
    const ReadBack lost = {"R6", TaxInclusive, "0.01", "4.86", 0.05, 4.95};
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

// This program's own inclusive uploads read back without entries (the file gone, or the
// invoice changed online), over quantities from 0.0001 to 2500 and prices of two, three
// and four decimals: the RATE shown is the one typed at least as often as the reader
// before the file gave it (the gross of the price sent, always). The service keeps a sales
// line's Amount, Qty, UnitPrice and TaxInclusiveAmt as they were sent, so the body is the
// line read back.
TEST_F(UploadReadBackTest, OwnUploadsReadBackWithoutEntriesAtLeastAsTypedAsBefore) {
    const char* const quantities[] = {"0.0001", "0.001", "0.003", "0.01", "0.05", "0.1", "0.25", "0.3",
                                      "0.333",  "0.5",   "0.75",  "1",    "1.5",  "2",   "2.5",  "3",
                                      "7",      "12",    "33.3",  "99",   "100",  "250", "1000", "2500"};
    std::vector<std::string> prices;
    for (int i = 0; i < 761; ++i) {
        char text[32];
        if (i % 3 == 0)
            std::snprintf(text, sizeof text, "%d.%02d", (i * 37) % 200, (i * 53 + 1) % 100);
        else if (i % 3 == 1)
            std::snprintf(text, sizeof text, "%d.%03d", (i * 7919) % 100, (i * 613 + 5) % 1000);
        else
            std::snprintf(text, sizeof text, "%d.%04d", (i * 104729) % 1000, (i * 2903 + 1) % 10000);
        prices.push_back(text);
    }
    int uploads = 0, refused = 0, wrong = 0, wrongBefore = 0, wrongDivisionFirst = 0;
    std::map<std::string, int> kinds;
    std::string examples;
    for (const char* qty : quantities) {
        for (const std::string& price : prices) {
            if (std::stod(price) == 0) continue;
            InvoiceRecord typed = TypedInvoice("T", {{qty, price, "10"}}, TaxInclusive, lists);
            typed.valid = true;  // as the file's load marks it
            const InvoiceLine& line = typed.lines[0];
            JsonDocument body;
            // A body the program does not send (a line of nothing), or one the service refuses.
            if (PostedUnitPriceFits(line, TaxInclusive)) MakeInvoiceUploadBody(body, typed);
            if (body.IsNull()) {
                ++refused;
                continue;
            }
            JsonAllocator& a = body.GetAllocator();
            SetJsonMember(body, "Id", JsonString("1", a), a);
            SetJsonMember(body, "SyncToken", JsonString("0", a), a);
            JsonValue& sent = (*JsonMember(body, "Line"))[0];
            SetJsonMember(sent, "Id", JsonString("1", a), a);
            ++uploads;

            const InvoiceRecord back = QBInvoiceList::InvoiceFromJson(body, &lists, nullptr);
            ASSERT_EQ(back.lines.size(), 1u);
            const InvoiceLine& read = back.lines[0];
            const double want = std::stod(price), gross = read.delivered.amount;
            const double sentGross = GrossUnitPrice(10, read.UnitPrice);
            long long cents = 0, qty4 = 0, price4 = 0;
            const bool divides = DecimalUnits(gross, 2, cents) && DecimalUnits(read.Qty, 4, qty4) &&
                                 qty4 != 0 && (static_cast<__int128>(cents) * 1000000) % qty4 == 0;
            const double divided = divides ? static_cast<double>(static_cast<long long>(
                                                 static_cast<__int128>(cents) * 1000000 / qty4)) / 10000
                                           : sentGross;
            const auto same = [&](double rate) { return DecimalUnits(rate, 4, price4) && std::fabs(rate - want) < 5e-9; };
            if (!same(sentGross)) ++wrongBefore;
            if (!same(divided)) ++wrongDivisionFirst;
            if (same(read.delivered.rate)) continue;
            ++wrong;
            const bool sentGives = SentPriceFile::GivesAmountBack(sentGross, read.Qty, gross);
            const std::string kind =
                sentGives ? "the price sent, moved so that it gives the Amount, grosses to another price of this gross"
                : divides ? "the price sent gives another gross; the division is another price"
                          : "the price sent gives another gross, and the gross is no price of four decimals at this quantity";
            const double q = read.Qty;
            ++kinds[kind + (q < 1 ? " (quantity below 1)" : q < 100 ? " (quantity 1 to 99)" : " (quantity 100 or more)")];
            if (examples.size() < 600)
                examples += std::string(qty) + " x " + price + " -> " + std::string(FormatPrice(read.delivered.rate).utf8_str()) + "; ";
        }
    }
    std::string summary = std::to_string(wrong) + " of " + std::to_string(uploads) +
                          " uploads read back with another RATE (the reader before the file: " +
                          std::to_string(wrongBefore) + ", the division first: " + std::to_string(wrongDivisionFirst) +
                          "; not sent: " + std::to_string(refused) + ")";
    for (const auto& [kind, count] : kinds) summary += "\n  " + std::to_string(count) + ": " + kind;
    RecordProperty("read_back", summary);
    std::printf("%s\n  e.g. %s\n", summary.c_str(), examples.c_str());
    EXPECT_LE(wrong, wrongBefore) << summary;
    EXPECT_LT(wrong, wrongDivisionFirst) << summary;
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
    // The gross of its UnitPrice, 7.788, gives its gross back; E2's gives 3.88.
    EXPECT_DOUBLE_EQ(adding.lines[0].delivered.rate, 7.788);
    EXPECT_DOUBLE_EQ(adding.lines[0].delivered.amount, 3.89);
    EXPECT_TRUE(std::regex_search(Printed(adding), std::regex("1\\s+Work\\s+0.5\\s+7.788\\s+0.35\\s+3.89\\n")));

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
    prices.Load(wxFileName(company.Path(), kSentPricesFileName), client.companyId.utf8_string());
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
    prices.Load(wxFileName(company.Path(), kSentPricesFileName), client.companyId.utf8_string());
    ASSERT_EQ(prices.entries.size(), 2u);

    // The service forgets what was made since its seed, as a deletion online does.
    server->Reset();
    ASSERT_TRUE(Connect());
    EXPECT_EQ(Upload({Typed(kCases[2])}).text, "");
    prices.Load(wxFileName(company.Path(), kSentPricesFileName), client.companyId.utf8_string());
    ASSERT_EQ(prices.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(FirstRate(kCases[2].number), 4.86);
}

// An empty answer to the list query after the posts says nothing of what the service
// holds: no entry goes, those of the run's own invoices least of all. The next whole list
// keeps them all.
TEST_F(UploadReadBackTest, AnEmptyListAfterThePostsDropsNoEntry) {
    EXPECT_EQ(Upload({Typed(kCases[0])}).text, "");
    server->SetFaults({Fault::Reply(Endpoint::Query, 200, R"({"QueryResponse":{}})")});
    Upload({Typed(kCases[1])});
    server->SetFaults({});
    SentPriceFile prices;
    prices.Load(wxFileName(company.Path(), kSentPricesFileName), kRealm);
    EXPECT_EQ(prices.entries.size(), 2u);
    EXPECT_EQ(Upload({Typed(kCases[2])}).text, "");
    prices.Load(wxFileName(company.Path(), kSentPricesFileName), kRealm);
    EXPECT_EQ(prices.entries.size(), 3u);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(FirstRate(kCases[k].number), std::stod(kCases[k].price)) << k;
}

// A file that cannot be read is kept as it was beside the new one, and the run says
// which prices are lost; the run's own are kept.
TEST_F(UploadReadBackTest, ADamagedFileIsKeptAndNamedInTheRunsResult) {
    const std::string damaged = R"({"SentInvoice":[{"Id":"130","SyncToken":"0","Line":[{"Id":"1","Rate":7.)";
    WriteBytes(company.File(kSentPricesFileName), damaged);
    const WorkerResult run = Upload({Typed(kCases[0])});
    EXPECT_NE(run.text.Find("The unit prices typed for the invoices uploaded earlier could not be read"), wxNOT_FOUND)
        << run.text;
    const wxString copy = company.File(wxString(kSentPricesFileName) + kDamagedCopySuffix);
    EXPECT_NE(run.text.Find(copy), wxNOT_FOUND) << run.text;
    EXPECT_EQ(ReadBytes(copy), damaged);
    EXPECT_DOUBLE_EQ(FirstRate(kCases[0].number), 7.77);
    // Said once: the file is sound again.
    EXPECT_EQ(Upload({Typed(kCases[1])}).text, "");
}

// Another company's file in the folder (its Ids are this company's too) puts none of its
// prices on this company's invoices; the next upload makes the file this company's.
TEST_F(UploadReadBackTest, AnotherCompanysFileGivesNoPrices) {
    EXPECT_EQ(Upload({Typed(kCases[0])}).text, "");
    SentPriceFile other;
    ASSERT_TRUE(other.Parse(ReadBytes(company.File(kSentPricesFileName))));
    ASSERT_EQ(other.entries.size(), 1u);
    // 7.771 gives 3.89 at 0.5 too: only the company tells it from the one typed.
    other.companyId = "4620";
    other.entries.begin()->second.rates.begin()->second = 7.771;
    ASSERT_TRUE(other.Save(wxFileName(company.Path(), kSentPricesFileName)));
    EXPECT_DOUBLE_EQ(FirstRate(kCases[0].number), kCases[0].otherwise);

    EXPECT_EQ(Upload({Typed(kCases[1])}).text, "");
    SentPriceFile prices;
    prices.Load(wxFileName(company.Path(), kSentPricesFileName), kRealm);
    EXPECT_FALSE(prices.otherCompany);
    EXPECT_EQ(prices.entries.size(), 1u);
    EXPECT_DOUBLE_EQ(FirstRate(kCases[1].number), 0.125);
    EXPECT_DOUBLE_EQ(FirstRate(kCases[0].number), kCases[0].otherwise);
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
    EXPECT_DOUBLE_EQ(FirstRate(kCases[1].number), kCases[1].otherwise);
    EXPECT_DOUBLE_EQ(FirstRate(kCases[0].number), 7.77);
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
    // Compact: one line whatever the number of entries.
    EXPECT_EQ(written.Text().find('\n'), written.Text().size() - 1);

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
        R"({"RealmId":9130,"SentInvoice":[]})",
        // Nested far deeper than the readers' limit: refused, where a recursive parse
        // ran out of stack.
        R"({"SentInvoice":[)" + std::string(150000, '[') + std::string(150000, ']') + "]}",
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
        read.Load(wxFileName(dir.Path(), kSentPricesFileName), "");
        EXPECT_TRUE(read.entries.empty());
        EXPECT_TRUE(log.Errors().empty());
        // The bytes stay beside it, whatever a later save writes.
        EXPECT_TRUE(read.damaged);
        if (bytes.empty()) continue;
        ASSERT_FALSE(read.damagedCopy.empty());
        EXPECT_EQ(ReadBytes(read.damagedCopy), bytes);
        const wxString copy = read.damagedCopy;
        read.Load(wxFileName(dir.Path(), kSentPricesFileName), "");
        EXPECT_EQ(read.damagedCopy, copy) << "the same bytes kept twice";
    }
}

// A downloaded invoice 130 at SyncToken 0 with one sales line of this quantity, whose
// amount (TaxInclusiveAmt in inclusive mode, else Amount) and UnitPrice are given.
JsonDocument Downloaded(GlobalTaxCalculationEnum mode, double qty, double amount, double net, double price) {
    const bool inclusive = mode == TaxInclusive;
    std::string text = std::string(R"({"Id":"130","SyncToken":"0","CustomerRef":{"value":"58"},)") +
                       R"("GlobalTaxCalculation":")" + (inclusive ? "TaxInclusive" : "TaxExcluded") +
                       R"(","Line":[{"Id":"1","LineNum":1,"Amount":)" + FormatAmount(net, 5).ToStdString() +
                       R"(,"DetailType":"SalesItemLineDetail","SalesItemLineDetail":{"ItemRef":{"value":"1"},"Qty":)" +
                       std::to_string(qty) + R"(,"UnitPrice":)" + std::to_string(price) +
                       R"(,"TaxCodeRef":{"value":"10"})";
    if (inclusive) text += R"(,"TaxInclusiveAmt":)" + FormatAmount(amount, 5).ToStdString();
    return ParseJsonText(text + "}}]}");
}

// An entry's RATE is shown only where, at the line's quantity, it gives the line's amount
// back: another company's entry of the same Id (7.77 on 2 x 40.00) or one of a line
// changed since gives way to the service's figures.
TEST(SentPriceFile, ARateIsShownOnlyWhereItGivesTheLineBack) {
    struct Case {
        const char* what;
        GlobalTaxCalculationEnum mode;
        double qty, amount, net, price;  // as downloaded
        double entry, shown;
    } const cases[] = {
        {"inclusive, another line's", TaxInclusive, 2, 80.00, 72.73, 36.3636364, 7.77, 40},
        {"inclusive, its own", TaxInclusive, 2, 80.00, 72.73, 36.3636364, 39.998, 39.998},
        {"inclusive, a cent off", TaxInclusive, 2, 80.00, 72.73, 36.3636364, 40.005, 40},
        {"exclusive, another line's", TaxExcluded, 2, 72.73, 72.73, 36.365, 7.77, 36.365},
        {"exclusive, its own", TaxExcluded, 2, 72.73, 72.73, 36.365, 36.3651, 36.3651},
    };
    QBRefLists lists;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SentPriceFile prices;
        prices.entries["130"] = {"0", {{"1", c.entry}}};
        const JsonDocument invoice = Downloaded(c.mode, c.qty, c.amount, c.net, c.price);
        const InvoiceRecord shown = QBInvoiceList::InvoiceFromJson(invoice, &lists, &prices);
        ASSERT_EQ(shown.lines.size(), 1u);
        EXPECT_DOUBLE_EQ(shown.lines[0].delivered.rate, c.shown);
        EXPECT_DOUBLE_EQ(shown.lines[0].delivered.amount, c.amount);
    }
}

// The file speaks only for the company it names: the signed-in one, or offline the one
// the folder's company information names. A file of the previous version names none and
// is used under the amount check alone.
TEST(SentPriceFile, SpeaksOnlyForTheCompanyItNames) {
    struct Case {
        const char* what;
        const char* fileCompany;    // nullptr: the previous version's file
        const char* folderCompany;  // in the folder's company information; nullptr: none there
        const char* signedIn;       // empty: offline
        bool used;
    } const cases[] = {
        {"signed in, its own", "9130", "9130", "9130", true},
        {"signed in, another's", "4620", "9130", "9130", false},
        {"signed in, the folder's another's", "4620", "4620", "9130", false},
        {"offline, its own", "9130", "9130", "", true},
        {"offline, another's", "4620", "9130", "", false},
        {"offline, no company information", "9130", nullptr, "", false},
        {"previous version, signed in", nullptr, "9130", "9130", true},
        {"previous version, offline", nullptr, nullptr, "", true},
    };
    const JsonDocument invoice = Downloaded(TaxInclusive, 2, 80.00, 72.73, 36.3636364);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        SentPriceFile written;
        if (c.fileCompany) written.companyId = c.fileCompany;
        written.entries["130"] = {"0", {{"1", 39.998}}};
        WriteBytes(dir.File(kSentPricesFileName), written.Text());
        if (c.folderCompany)
            WriteBytes(dir.File(kCompanyInfoFileName),
                       std::string(R"({"CompanyInfo":{"CompanyName":"Fernbrook Joinery"},"RealmId":")") +
                           c.folderCompany + "\"}");
        const wxFileName file(dir.Path(), kSentPricesFileName);

        SentPriceFile deferred;
        deferred.LoadWhenNeeded(file, c.signedIn);
        // Nothing is read before an invoice asks: the file may change until then.
        EXPECT_TRUE(deferred.entries.empty());
        const InvoiceRecord shown = QBInvoiceList::InvoiceFromJson(invoice, nullptr, &deferred);
        ASSERT_EQ(shown.lines.size(), 1u);
        EXPECT_DOUBLE_EQ(shown.lines[0].delivered.rate, c.used ? 39.998 : 40);
        EXPECT_EQ(deferred.otherCompany, !c.used);

        // A run names its own company in what it saves, and the file is left as it was
        // until then.
        if (!*c.signedIn) continue;
        SentPriceFile run;
        run.Load(file, c.signedIn);
        EXPECT_EQ(run.entries.size(), c.used ? 1u : 0u);
        EXPECT_EQ(run.companyId, c.signedIn);
        EXPECT_EQ(ReadBytes(file.GetFullPath()), written.Text());
        EXPECT_NE(run.Text().find(std::string(R"("RealmId":")") + c.signedIn + "\""), std::string::npos);
    }
}

}  // namespace
