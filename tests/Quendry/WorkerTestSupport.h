// The synchronisation runs against the in-process stand-in: one stand-in per suite, a
// connected client, a company folder, and a host whose waits take no time.
#pragma once

#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/QBRefLists.h"
#include "Quendry/SyncRun.h"
#include "Quendry/invoice/InvoiceFigures.h"
#include "Quendry/invoice/InvoiceLineEdit.h"
#include "Quendry/invoice/LineTax.h"
#include "tests/support/FastPasswordCheck.h"
#include "tests/support/InstallConf.h"
#include "tests/support/SampleInvoice.h"
#include "tests/support/StandinOptions.h"
#include "tests/support/TestFiles.h"
#include "tools/standin/CompanyApi.h"
#include "tools/standin/Standin.h"

#include <gtest/gtest.h>
#include <wx/dir.h>
#include <wx/filename.h>
#include <wx/log.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace workertest {

inline const char* const kClientId = "client-w";
inline const char* const kClientSecret = "secret-w";
inline const char* const kRealm = "9130350000000042";
inline const char* const kCompany = "Fernbrook Joinery";

// Zero waits; cancels when asked to; stores rotated tokens at once (the test thread
// owns the access file).
class TestHost : public WorkerHost {
public:
    explicit TestHost(QBOnline& owner) : client(owner) {}
    void SetProgress(const wxString& text, int value) override { progress.push_back({text, value}); }
    bool IsCancelRequested() override { return cancelWhen && cancelWhen(); }
    bool Wait(int milliseconds) override {
        waits.push_back(milliseconds);
        return !IsCancelRequested();
    }
    bool StoreRotated(RotatedAuthorisation& authorisation) override {
        storeThreads.push_back(std::this_thread::get_id());
        return client.StoreAuthorisation(authorisation);
    }
    bool AskQuestion(const wxString& message, const wxString& caption) override {
        return GetPrompts().AskYesNo(message, caption);
    }
    void SetAwaited(const wxString& what) override { awaited = what; }
    void SetRenewingSignIn(bool renewing) override {
        renewingSignIn = renewing;
        if (renewing) renewedWhileAwaiting.push_back(awaited);
    }
    void RunEnded(const WorkerResult& ended) override {
        result = ended;
        ++endings;
    }

    QBOnline& client;
    std::function<bool()> cancelWhen;
    std::vector<std::pair<wxString, int>> progress;
    std::vector<int> waits;
    std::vector<std::thread::id> storeThreads;
    wxString awaited;                           // as the run last set it
    bool renewingSignIn = false;                // as the run last told it
    std::vector<wxString> renewedWhileAwaiting; // what was awaited as each renewal began
    WorkerResult result;
    int endings = 0;
};

// Every file of a folder (not below it) with its bytes.
inline std::map<wxString, std::string> Snapshot(const wxString& folder) {
    std::map<wxString, std::string> files;
    wxDir dir(folder);
    wxString name;
    for (bool more = dir.IsOpened() && dir.GetFirst(&name, wxEmptyString, wxDIR_FILES); more; more = dir.GetNext(&name))
        files[name] = ReadBytes(folder + "/" + name);
    return files;
}

// The downloads left in the data folder, in a run's download folder or beside it,
// and the download folders left behind.
inline std::vector<wxString> Downloads(const wxString& dataFolder) {
    std::vector<wxString> left;
    wxArrayString files;
    if (wxDir::Exists(dataFolder)) wxDir::GetAllFiles(dataFolder, &files, "QuickBooks-*");
    for (const wxString& file : files) left.push_back(file.Mid(dataFolder.length() + 1));
    wxDir dir(dataFolder);
    wxString name;
    for (bool more = dir.IsOpened() && dir.GetFirst(&name, "Download-*", wxDIR_DIRS); more; more = dir.GetNext(&name))
        left.push_back(name + "/");
    return left;
}

// The name of a case of a fault table over (kind, request index): "<kind>AtRequest<i>".
struct FaultCaseName {
    template <class Param>
    std::string operator()(const ::testing::TestParamInfo<Param>& info) const {
        return std::string(std::get<0>(info.param).name) + "AtRequest" + std::to_string(std::get<1>(info.param));
    }
};

// A run as a worker thread makes it, but on this thread, where the library sends the
// run's messages to the active log target.
inline WorkerResult RunHere(SyncRun& run, WorkerHost& host) {
    run.swapLogTarget = &wxLog::SetActiveTarget;
    const WorkerResult result = run.Run();
    ReportRunEnd(host, result);
    return result;
}

class WorkerSuite : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new standin::Server(StandinOptions(kClientId, kClientSecret, kRealm, kCompany));
        ASSERT_TRUE(server->Start());
        conf = new ScopedInstallConf(ServiceConf(server->DiscoveryUrl(), server->BaseUrl() + "/v3/company/"));
        // Result lines without the time of day, so they can be compared.
        wxLog::SetTimestamp(wxEmptyString);
    }
    static void TearDownTestSuite() {
        wxLog::SetTimestamp("%X");
        delete conf;
        conf = nullptr;
        delete server;
        server = nullptr;
    }

    void SetUp() override {
        savedPrompts = GetPrompts();
        Prompts& p = GetPrompts();
        p.okCancel = [](const wxString&, const wxString&) { return true; };
        p.yesNo = [](const wxString&, const wxString&) { return false; };
        p.openBrowser = [this](const wxString&) {
            ++browserOpened;
            return true;
        };
        p.wait = [](int) {};
        p.enterAuthCode = [](const wxString&, wxString& id, wxString& code) {
            id = kRealm;
            code = wxString::FromUTF8(server->IssueCode(server->RedirectUri()));
            return true;
        };
        server->Reset();
        ASSERT_TRUE(Connect());
    }

    void TearDown() override {
        client.Disconnect();
        GetPrompts() = savedPrompts;
        wxRemoveFile(access.FilePath());
    }

    // A company authorised afresh in the browser (Reset forgets the grants).
    bool Connect() {
        wxLogNull quiet;  // the connection's status lines
        client.Disconnect();
        EnsurePrivateFolder(wxFileName(access.FilePath()).GetPath());
        access.CreateWithPassword("pw");
        if (!access.Load(kClientId) || !access.CheckPassword("pw")) return false;
        client.redirectUri = server->RedirectUri();
        client.companyName = kCompany;
        return client.Connect(&access, kClientId, kClientSecret);
    }

    // A run as the window starts it, but on this thread.
    WorkerResult Run(int32_t mode, QBRefLists* refLists = nullptr, InvoiceFile* newInvoices = nullptr, int pageSize = 1000) {
        SyncRun run(&host);
        run.mode = mode;
        run.client = &client;
        run.companyFolder = company.Path();
        run.refLists = refLists;
        run.newInvoices = newInvoices;
        run.pageSize = pageSize;
        host.endings = 0;
        RunHere(run, host);
        EXPECT_EQ(host.endings, 1);
        return host.result;
    }

    wxString DataFolder() const { return client.userDataDir; }

    static standin::Server* server;
    static ScopedInstallConf* conf;
    Prompts savedPrompts;
    AccessFile access;
    QBOnline client;
    TestHost host{client};
    TempDir company;
    int browserOpened = 0;
};

inline standin::Server* WorkerSuite::server = nullptr;
inline ScopedInstallConf* WorkerSuite::conf = nullptr;

// A line as typed into the dialog: its QTY and RATE cells and its tax code.
struct TypedLine {
    wxString qty, price;
    const char* code;
};

// An invoice of these lines as the dialog takes them and its redisplay leaves them.
inline InvoiceRecord TypedInvoice(const std::string& number, const std::vector<TypedLine>& shape, GlobalTaxCalculationEnum mode,
                           const QBRefLists& lists) {
    InvoiceRecord invoice = SampleInvoice(number.c_str(), "Ridgeway Cafe", "58", "101", "1", "10", 0, 0);
    invoice.taxCalcType = mode;
    const InvoiceLine sample = invoice.lines[0];
    invoice.lines.clear();
    for (const TypedLine& typed : shape) {
        InvoiceLine line = sample;
        line.LineNum = static_cast<int>(invoice.lines.size());
        line.TaxCodeID = typed.code;
        line.percentGST = TaxCodeRate(lists, line.TaxCodeID);
        wxString refusal;
        EXPECT_EQ(CellTake::Taken, TakeRate(line, typed.price, line.LineNum, mode, &lists, refusal)) << number;
        EXPECT_EQ(CellTake::Taken, TakeQuantity(line, typed.qty, line.LineNum, &lists, refusal)) << number;
        invoice.lines.push_back(line);
    }
    SettleLines(invoice, &lists);
    const InvoiceTotals totals = FiguresUnder(invoice, FigureRule::Today).totals;
    invoice.TotalExGST = totals.exTax;
    invoice.GST = totals.tax;
    invoice.TotalAmount = totals.total;
    return invoice;
}

}  // namespace workertest
