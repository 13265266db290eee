// A Sync of new invoices on a large company through the main window, against the
// stand-in running as a process of its own (so that this program's memory is the
// program's alone), with the window's page pauses off.
//
// The parent process generates the company, starts the stand-in, downloads the company
// folder as a full download leaves it and writes the new and the older local invoices.
// Each Sync then runs in a fresh child process of this executable (under a display):
// it starts the window, selects the company, connects and presses Sync, and reports the
// Sync's peak memory, the times of its phases and whether it ended complete. The first
// child also repeats the work after the transfers of the upload run (the conversion of
// the downloaded invoice pages, the window's reload and list fill) on a folder restored
// each time, beside the bare read of the same files (bench/CompanyFloor.h).
//
//   xvfb-run -a bench_SyncBench [--customers N] [--items N] [--invoices N] [--new N]
//                               [--older N] [--syncs N] [--benchmark_repetitions=N] [--keep-files]
#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/PasswordCheck.h"
#include "QBCommon/QBOnline.h"
#include "Quendry/CompanyChecks.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/SyncRun.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainFrame.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <wx/app.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/CompanyFloor.h"
#include "bench/HeapCount.h"
#include "tests/support/TestHome.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr const char* kClientId = "bench-client";
constexpr const char* kClientSecret = "bench-secret";
constexpr const char* kRealm = "9130350000000079";
constexpr const char* kCompanyName = "Bench Sync Company Pty Ltd";
constexpr const char* kPassword = "pw";
constexpr double kMB = 1024.0 * 1024.0;

struct Sizes {
    int customers = 20000;
    int items = 2000;
    int invoices = 50000;  // online
    int fresh = 1000;      // new local invoices, uploaded by the Sync
    int older = 5000;      // in the legacy file
    int syncs = 2;         // full Syncs, each in a process of its own
};

// Where everything of one bench run lives; the child gets the same paths.
struct Paths {
    std::string work;  // the run's folder
    std::string Docs() const { return work + "/docs"; }
    std::string Fixtures() const { return work + "/fixtures"; }
    std::string Pristine() const { return work + "/pristine"; }  // the folder before any Sync
    std::string UploadedNew() const { return work + "/uploaded-New.dat"; }  // as the upload run left it
    std::string Results() const { return work + "/results.txt"; }
    std::string Folder() const { return CompanyFolderPath(wxString::FromUTF8(Docs()), kCompanyName).utf8_string(); }
};

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The number of online invoices the window holds.
size_t OnlineCount(const QBInvoiceList& list) { return list.Invoices().size(); }

std::string Base64Url(const std::string& text) {
    static const char* const digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    unsigned bits = 0;
    int count = 0;
    for (unsigned char c : text) {
        bits = (bits << 8) | c;
        count += 8;
        while (count >= 6) out += digits[(bits >> (count -= 6)) & 63];
    }
    if (count > 0) out += digits[(bits << (6 - count)) & 63];
    return out;
}

bool WritePrivateFile(const std::string& path, const std::string& text) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    return ::close(fd) == 0 && ok;
}

// Resident set now and its peak since the last reset, in bytes, from the kernel.
size_t StatusBytes(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const size_t length = std::strlen(key);
    while (std::getline(status, line))
        if (line.compare(0, length, key) == 0) return std::strtoull(line.c_str() + length + 1, nullptr, 10) * 1024;
    return 0;
}
size_t ResidentNow() { return StatusBytes("VmRSS"); }
size_t ResidentPeak() { return StatusBytes("VmHWM"); }
void ResetResidentPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The files a company folder holds, its backup copies left out.
size_t FolderBytes(const std::string& folder) {
    size_t bytes = 0;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.is_regular_file(error) && name.find(".bak") == std::string::npos) bytes += entry.file_size(error);
    }
    return bytes;
}

// ---------------------------------------------------------------------------
// The local invoices: made from the generator's invoices of the same company, so their
// customers, items and tax codes exist online, with numbers of their own.

// Numbers far from the online ones (100001 up), so that nothing collides.
wxString NewNumber(int k) { return wxString::Format("%d", 300001 + k); }
wxString OlderNumber(int k) { return wxString::Format("%d", 10001 + k); }

InvoiceRecord LocalInvoice(const gencompany::Options& options, int index, const wxString& number) {
    InvoiceRecord invoice = QBInvoiceList::InvoiceFromJson(gencompany::Invoice(options, index));
    invoice.InvoiceNum = number;
    // A new invoice holds sales lines only: the service's subtotal line is not a line
    // an upload may send.
    invoice.lines.erase(std::remove_if(invoice.lines.begin(), invoice.lines.end(),
                                       [](const InvoiceLine& line) { return line.LineType != SalesItemLine; }),
                        invoice.lines.end());
    // The stand-in adds the tax to the lines whatever the mode, as the totals here do.
    invoice.taxCalcType = TaxExcluded;
    invoice.PaidAmount = 0;
    invoice.CustomField1 = "PO-" + number;
    invoice.Message = "Thank you for your business.\nPayment within 30 days, please.";
    invoice.WasUploaded = false;
    return invoice;
}

bool WriteLocalInvoices(const std::string& path, const gencompany::Options& options, int first, int count,
                        wxString (*number)(int)) {
    InvoiceFile file;
    for (int k = 0; k < count; ++k) file.invoices.push_back(LocalInvoice(options, first + k, number(k)));
    return file.Save(wxString::FromUTF8(path));
}

// ---------------------------------------------------------------------------
// The stand-in as a process of its own.

class StandinProcess {
public:
    bool Start(const Paths& paths) {
        const std::string secretFile = paths.work + "/client-secret";
        const std::string keyFile = paths.work + "/knob-key";
        key_ = "bench-knob-key";
        if (!WritePrivateFile(secretFile, kClientSecret) || !WritePrivateFile(keyFile, key_)) return false;
        int out[2];
        if (::pipe(out) != 0) return false;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(out[1], 1);
            ::close(out[0]);
            ::close(out[1]);
            ::execl(MB_STANDIN_EXECUTABLE, MB_STANDIN_EXECUTABLE, "--port", "0", "--client-id", kClientId,
                    "--client-secret-file", secretFile.c_str(), "--realm", kRealm, "--company-name", kCompanyName,
                    "--fixtures", paths.Fixtures().c_str(), "--auto-approve", "--knob-key-file", keyFile.c_str(),
                    static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        if (pid_ < 0) return false;
        // Its first line is the address it listens on, once the fixtures are loaded.
        std::string line;
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        output_ = out[0];
        if (line.rfind("http://127.0.0.1:", 0) != 0) return false;
        base_ = line;
        port_ = std::atoi(line.c_str() + std::strlen("http://127.0.0.1:"));
        return true;
    }
    ~StandinProcess() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (output_ >= 0) ::close(output_);
    }

    const std::string& Base() const { return base_; }

    // Back to the generated company, with no grants and no records.
    bool Reset() {
        const auto reply = Knobs().Post("/_standin/reset", {{"X-Standin-Key", key_}}, "", "application/json");
        return reply && reply->status == 200;
    }
    // DocNumber to the number of invoices created with it since the reset.
    std::map<std::string, int> InvoicesCreated(int& customersCreated) {
        std::map<std::string, int> created;
        customersCreated = -1;
        const auto reply = Knobs().Get("/_standin/counters", {{"X-Standin-Key", key_}});
        const auto counters = nlohmann::json::parse(reply ? reply->body : std::string(), nullptr, false);
        if (!counters.is_object()) return created;
        for (const auto& [number, count] : counters["invoices"].items()) created[number] = count.get<int>();
        customersCreated = static_cast<int>(counters["customers"].size());
        return created;
    }

private:
    httplib::Client Knobs() const {
        httplib::Client client("127.0.0.1", port_);
        client.set_read_timeout(120, 0);
        return client;
    }

    pid_t pid_ = -1;
    int output_ = -1;
    int port_ = 0;
    std::string base_;
    std::string key_;
};

// The sign-in page approves at once (--auto-approve): its redirect carries the code.
bool FetchAuthCode(const wxString& signInAddress, wxString& companyId, wxString& code) {
    const std::string address = signInAddress.utf8_string();
    const std::string prefix = "http://127.0.0.1:";
    if (address.rfind(prefix, 0) != 0) return false;
    const size_t path = address.find('/', prefix.size());
    if (path == std::string::npos) return false;
    httplib::Client client("127.0.0.1", std::atoi(address.c_str() + prefix.size()));
    const auto reply = client.Get(address.substr(path));
    if (!reply || reply->status != 302) return false;
    const std::string location = reply->get_header_value("Location");
    const auto field = [&](const std::string& name) {
        const size_t at = location.find(name + "=");
        if (at == std::string::npos) return std::string();
        const size_t start = at + name.size() + 1;
        return location.substr(start, location.find('&', start) - start);
    };
    code = wxString::FromUTF8(field("code"));
    companyId = wxString::FromUTF8(field("realmId"));
    return !code.empty();
}

void ScriptPrompts() {
    Prompts& p = GetPrompts();
    p.selectCompany = [](const wxString&, const wxString&, const wxArrayString& choices) {
        return choices.Index(kCompanyName);
    };
    p.okCancel = [](const wxString&, const wxString&) { return true; };
    p.yesNo = [](const wxString&, const wxString&) { return false; };
    p.openBrowser = [](const wxString&) { return true; };
    p.wait = [](int) {};
    p.enterAuthCode = FetchAuthCode;
}

// ---------------------------------------------------------------------------
// The parent: the company, the stand-in, the folder, the Syncs.

// A host that runs a download on this thread without pauses.
class DirectHost : public WorkerHost {
public:
    explicit DirectHost(QBOnline* owner = nullptr) : client(owner) {}
    void SetProgress(const wxString&, int) override {}
    bool IsCancelRequested() override { return false; }
    bool Wait(int) override { return true; }
    bool StoreRotated(RotatedAuthorisation& authorisation) override {
        return client && client->StoreAuthorisation(authorisation);
    }
    void RunEnded(const WorkerResult&) override {}
    QBOnline* client;
};

// The company folder as a full download leaves it, with the local invoice files.
bool PrepareFolder(const Paths& paths, const Sizes& sizes, const gencompany::Options& options,
                   const std::string& redirectUri) {
    AccessFile access;
    EnsurePrivateFolder(wxFileName(access.FilePath()).GetPath());
    access.CreateWithPassword(kPassword);
    if (!access.Load(kClientId) || !access.CheckPassword(kPassword)) return false;
    wxString name = kCompanyName;
    if (!access.SaveCompany(name, kRealm, "access", "refresh", wxDateTime::Now() + wxDateSpan::Days(90))) return false;
    QBOnline client;
    client.companyName = kCompanyName;
    client.redirectUri = redirectUri;
    {
        wxLogNull quiet;  // the refused stored tokens, before the new authorisation
        if (!client.Connect(&access, kClientId, kClientSecret)) return false;
    }
    const std::string folder = paths.Folder();
    fs::create_directories(folder);
    DirectHost host(&client);
    SyncRun run(&host);
    run.mode = SyncRun::kDownloadAll;
    run.client = &client;
    run.companyFolder = wxString::FromUTF8(folder);
    run.swapLogTarget = &wxLog::SetActiveTarget;
    const WorkerResult result = run.Run();
    if (!result.text.empty()) {
        std::fprintf(stderr, "the download failed: %s\n", result.text.utf8_string().c_str());
        return false;
    }
    client.Disconnect();
    // The new invoices follow the online ones in the generator's order, the older ones
    // are the first of it: each has the shape of an invoice of this company.
    return WriteLocalInvoices(folder + "/" + kNewInvoicesFileName, options, sizes.invoices, sizes.fresh, NewNumber) &&
           WriteLocalInvoices(folder + "/" + kLegacyInvoicesFileName, options, 0, sizes.older, OlderNumber);
}

bool RestoreFolder(const Paths& paths) {
    std::error_code error;
    fs::remove_all(paths.Folder(), error);
    fs::copy(paths.Pristine(), paths.Folder(), fs::copy_options::recursive, error);
    return !error;
}

std::map<std::string, double> ReadResults(const std::string& path) {
    std::map<std::string, double> values;
    std::ifstream in(path);
    std::string key;
    double value = 0;
    while (in >> key >> value) values[key] = value;
    return values;
}

int RunChild(const char* self, const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        std::vector<char*> argv{const_cast<char*>(self)};
        for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---------------------------------------------------------------------------
// The child: the window and its Sync.

// Errors and warnings that reach the user, kept instead of shown.
class ErrorLog : public wxLog {
public:
    std::vector<wxString> errors;

protected:
    void DoLogRecord(wxLogLevel level, const wxString& message, const wxLogRecordInfo&) override {
        if (level > wxLOG_Warning) return;
        std::lock_guard<std::mutex> guard(lock);
        errors.push_back(message);
    }

private:
    std::mutex lock;
};

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The window with its page pauses off; it notes when the worker's status changes and
// when each run ends, and keeps the new invoices as the upload run left them.
class BenchFrame : public MainFrame {
public:
    struct Mark {
        Clock::time_point at;
        int value;
        wxString text;  // empty when unchanged
    };

    bool Wait(int) override { return !IsCancelRequested(); }
    void SetProgress(const wxString& text, int value) override {
        {
            std::lock_guard<std::mutex> guard(marksLock);
            const bool changed = text != lastText;
            marks.push_back({Clock::now(), value, changed ? text : wxString()});
            if (changed) lastText = text;
        }
        MainFrame::SetProgress(text, value);
    }
    void RunEnded(const WorkerResult& result) override {
        {
            std::lock_guard<std::mutex> guard(marksLock);
            runEnds.push_back(Clock::now());
        }
        if (WorkerMode == SyncRun::kSyncNow && !uploadedNewCopy.empty()) {
            std::error_code error;
            fs::copy_file(wxFileName(CompanyFolder, kNewInvoicesFileName).GetFullPath().utf8_string(), uploadedNewCopy,
                          fs::copy_options::overwrite_existing, error);
        }
        MainFrame::RunEnded(result);
    }
    size_t RunsEnded() {
        std::lock_guard<std::mutex> guard(marksLock);
        return runEnds.size();
    }

    std::mutex marksLock;
    std::vector<Mark> marks;
    std::vector<Clock::time_point> runEnds;
    wxString lastText;
    std::string uploadedNewCopy;
};

// The window's own loop runs until done() holds, polled every few milliseconds.
bool RunLoopUntil(const std::function<void()>& start, const std::function<bool()>& done, double timeoutSeconds) {
    wxGUIEventLoop loop;
    wxTimer poll;
    bool started = false, reached = false, inside = false;
    const Clock::time_point begin = Clock::now();
    poll.Bind(wxEVT_TIMER, [&](wxTimerEvent&) {
        if (inside) return;
        inside = true;
        if (!started) {
            started = true;
            if (start) start();
        }
        reached = done();
        if (reached || Seconds(begin, Clock::now()) > timeoutSeconds) loop.Exit();
        inside = false;
    });
    poll.Start(5);
    loop.Run();
    poll.Stop();
    return reached;
}

void Pump() {
    for (int i = 0; i < 5; ++i) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
}

class ResultsFile {
public:
    explicit ResultsFile(const std::string& path) : out_(path, std::ios::app) {}
    void Put(const std::string& key, double value) { out_ << key << " " << value << "\n" << std::flush; }

private:
    std::ofstream out_;
};

// The time of the first mark (from `from` on) whose text starts with prefix.
bool FindMark(const std::vector<BenchFrame::Mark>& marks, size_t from, const wxString& prefix, size_t& at) {
    for (size_t i = from; i < marks.size(); ++i)
        if (!marks[i].text.empty() && marks[i].text.StartsWith(prefix)) {
            at = i;
            return true;
        }
    return false;
}

// What the frame shows when the Sync delivered everything: no new invoices left, and
// every one of them listed among the online ones.
std::vector<std::string> CheckDelivered(BenchFrame& frame, const Sizes& sizes) {
    std::vector<std::string> faults;
    if (!frame.NewInvoices.invoices.empty())
        faults.push_back(std::to_string(frame.NewInvoices.invoices.size()) + " new invoices left after the Sync");
    if (OnlineCount(frame.QBInvoices) != static_cast<size_t>(sizes.invoices + sizes.fresh))
        faults.push_back("the window holds " + std::to_string(OnlineCount(frame.QBInvoices)) + " online invoices");
    std::set<wxString> listed;
    for (const wxArrayString& row : InvoiceListCtrl::rows)
        if (row[0] == "QB") listed.insert(row[2]);
    int missing = 0;
    for (int k = 0; k < sizes.fresh; ++k) missing += listed.count(NewNumber(k)) ? 0 : 1;
    if (missing > 0) faults.push_back(std::to_string(missing) + " uploaded invoices not listed as online");
    const size_t rows = static_cast<size_t>(sizes.older + sizes.invoices + sizes.fresh);
    if (InvoiceListCtrl::rows.size() != rows)
        faults.push_back("the list shows " + std::to_string(InvoiceListCtrl::rows.size()) + " rows, not " +
                         std::to_string(rows));
    return faults;
}

// Keeps the medians of the repetitions.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs)
            if ((run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") ||
                (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                for (const auto& [name, counter] : run.counters) counters[name] = counter.value;
            }
    }
    std::map<std::string, double> medians;   // ms
    std::map<std::string, double> counters;  // the medians' counters
};

// Repetitions of the work after the transfers; --benchmark_repetitions=N sets it.
int repetitions = 5;

int ChildMain(int argc, char** argv, const Paths& paths, const Sizes& sizes, bool afterWork) {
    ResultsFile results(paths.Results());
    auto* app = new BenchApp;
    wxAppConsole::SetInstance(app);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 2;
    app->SetAppName("Marrowbill");
    app->SetVendorName("Tarnwick Software");
    app->CallOnInit();
    wxLog::SetLogLevel(wxLOG_Info);
    auto* errors = new ErrorLog;
    delete wxLog::SetActiveTarget(errors);
    SetPasswordCheckIterations(1000);  // the access file's check is not what is measured
    ScriptPrompts();

    std::vector<std::string> faults;
    const auto fail = [&](const std::string& text) { faults.push_back(text); };
    const size_t bare = ResidentNow();

    auto* frame = new BenchFrame;
    frame->uploadedNewCopy = afterWork ? paths.UploadedNew() : std::string();
    frame->DocPath = wxString::FromUTF8(paths.Docs());
    frame->Show();
    RunLoopUntil({}, [frame] { return frame->IsShownOnScreen(); }, 30);

    // Select Company, as the button does, then the connection a Sync would ask the
    // password for.
    wxCommandEvent select(wxEVT_BUTTON, ID_SELECT_COMPANY);
    frame->ProcessWindowEvent(select);
    Pump();
    if (!frame->CompanySelected || frame->CompanyFolder.utf8_string() != paths.Folder()) fail("the company did not open");
    if (!frame->Access.Load(frame->ClientId) || !frame->Access.CheckPassword(kPassword)) fail("the access file");
    frame->QBClient.companyName = frame->SelectedCompany;
    {
        wxLogNull quiet;  // the refused stored tokens, before the new authorisation
        if (!frame->QBClient.Connect(&frame->Access, frame->ClientId, frame->ClientSecret)) fail("no connection");
    }
    const size_t opened = ResidentNow();

    // The Sync: the download, the window's checks, the upload, the window's reload.
    ResetResidentPeak();
    heapPeak = heapNow.load();
    const long long heapBefore = heapNow.load();
    const Clock::time_point start = Clock::now();
    Clock::time_point settled = start;
    const bool ended = faults.empty() && RunLoopUntil(
                                             [frame] {
                                                 wxCommandEvent sync(wxEVT_BUTTON, ID_SYNC);
                                                 frame->ProcessWindowEvent(sync);
                                             },
                                             [&] {
                                                 const bool over = !frame->RunInProgress() && !frame->ProgressDialog &&
                                                                   frame->SyncStage == MainFrame::kStageIdle &&
                                                                   frame->ProgressMessage.empty() &&
                                                                   frame->RunsEnded() >= 1;
                                                 if (over) settled = Clock::now();
                                                 return over;
                                             },
                                             3600);
    const size_t peak = ResidentPeak();
    const double heapPeakBytes = static_cast<double>(heapPeak.load() - heapBefore);
    if (faults.empty() && !ended) fail("the Sync did not end within the hour");
    if (frame->RunsEnded() != 2) fail("the Sync made " + std::to_string(frame->RunsEnded()) + " runs, not 2");
    if (!frame->LastRun.text.empty()) fail("the upload run ended with: " + frame->LastRun.text.utf8_string());
    if (frame->LastRun.invoicesUploaded != sizes.fresh)
        fail(std::to_string(frame->LastRun.invoicesUploaded) + " invoices uploaded");
    for (const std::string& fault : CheckDelivered(*frame, sizes)) fail(fault);

    results.Put("sync_s", Seconds(start, settled));
    results.Put("rss_bare", static_cast<double>(bare));
    results.Put("rss_opened", static_cast<double>(opened));
    results.Put("rss_peak", static_cast<double>(peak));
    results.Put("heap_peak", heapPeakBytes);

    // The phases, from the worker's status texts and the ends of the runs.
    {
        std::lock_guard<std::mutex> guard(frame->marksLock);
        const auto& marks = frame->marks;
        size_t processing = 0, invoices = 0, download = 0;
        if (frame->runEnds.size() == 2 && FindMark(marks, 0, "Processing...", processing) &&
            FindMark(marks, processing, "Invoices...", invoices) && FindMark(marks, invoices, "Invoice...", download)) {
            // The last status of the upload run before its end (100) follows the last
            // page's transfer.
            size_t lastTransfer = download;
            for (size_t i = download; i < marks.size() && marks[i].at < frame->runEnds[1]; ++i)
                if (marks[i].value < 100) lastTransfer = i;
            size_t uploadStart = processing;
            while (uploadStart < marks.size() && marks[uploadStart].at < frame->runEnds[0]) ++uploadStart;
            results.Put("phase_download", Seconds(start, marks[processing].at));
            results.Put("phase_download_processing", Seconds(marks[processing].at, frame->runEnds[0]));
            if (uploadStart < marks.size()) results.Put("phase_stage2", Seconds(frame->runEnds[0], marks[uploadStart].at));
            results.Put("phase_posts", Seconds(marks[invoices].at, marks[download].at));
            results.Put("phase_redownload", Seconds(marks[download].at, marks[lastTransfer].at));
            results.Put("phase_upload_processing", Seconds(marks[lastTransfer].at, frame->runEnds[1]));
            results.Put("phase_stage3", Seconds(frame->runEnds[1], settled));
        } else {
            fail("the Sync's phases were not all seen");
        }
    }
    {
        std::lock_guard<std::mutex> guard(frame->marksLock);
        frame->marks.clear();
    }

    if (afterWork && faults.empty()) {
        // Freed memory stays with the process from here on: a page touched again after
        // being handed back costs a varying amount on this machine, which would fall on
        // whichever measure runs next.
        ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
        // The upload run's conversion and the window's last stage, as the Sync ran them,
        // on the folder as the upload run's transfers left it.
        const std::string folder = paths.Folder();
        const std::string newFile = folder + "/" + kNewInvoicesFileName;
        DirectHost host;
        const auto afterTransfers = [&](benchmark::State& state) {
            for (auto _ : state) {
                state.PauseTiming();
                std::error_code error;
                fs::copy_file(paths.UploadedNew(), newFile, fs::copy_options::overwrite_existing, error);
                if (error) fail("cannot restore " + newFile);
                Pump();
                state.ResumeTiming();
                const Clock::time_point begin = Clock::now();
                SyncRun run(&host);
                run.companyFolder = frame->CompanyFolder;
                run.ConvertQBInvoiceFiles();
                const Clock::time_point converted = Clock::now();
                frame->LastRun = WorkerResult();
                frame->LastRun.invoicesUploaded = sizes.fresh;
                frame->SyncStage = MainFrame::kStageSyncUpload;
                wxCommandEvent message(wxEVT_MENU, ID_MESSAGE);
                frame->ProcessWindowEvent(message);
                state.PauseTiming();
                state.counters["conversion_s"] = Seconds(begin, converted);
                state.counters["window_s"] = Seconds(converted, Clock::now());
                for (const std::string& fault : CheckDelivered(*frame, sizes)) fail("after the transfers: " + fault);
                state.ResumeTiming();
            }
        };
        // The floor reads the folder as the Sync left it.
        const auto floor = [&](benchmark::State& state) {
            for (auto _ : state) benchmark::DoNotOptimize(MeasureCompanyFloor(folder));
        };
        benchmark::RegisterBenchmark("after_transfers", afterTransfers)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
        benchmark::RegisterBenchmark("floor", floor)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(1)
            ->Repetitions(repetitions)
            ->ReportAggregatesOnly(true);
        std::vector<char*> args{argv[0]};
        char interleave[] = "--benchmark_enable_random_interleaving=true";
        args.push_back(interleave);
        for (int i = 1; i < argc; ++i)
            if (std::strncmp(argv[i], "--benchmark_", 12) == 0) args.push_back(argv[i]);
        int count = static_cast<int>(args.size());
        benchmark::Initialize(&count, args.data());
        MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        results.Put("after_transfers_ms", reporter.medians["after_transfers"]);
        results.Put("floor_ms", reporter.medians["floor"]);
        for (const char* counter : {"conversion_s", "window_s"}) results.Put(counter, reporter.counters[counter]);
        results.Put("floor_bytes", static_cast<double>(MeasureCompanyFloor(folder).bytes));
        results.Put("company_bytes", static_cast<double>(FolderBytes(folder)));
        benchmark::Shutdown();
    }

    for (const wxString& error : errors->errors) fail("reported: " + error.utf8_string());
    for (const std::string& fault : faults) std::fprintf(stderr, "sync: %s\n", fault.c_str());
    results.Put("faults", static_cast<double>(faults.size()));

    frame->Destroy();
    Pump();
    app->OnExit();
    wxEntryCleanup();
    return faults.empty() ? 0 : 1;
}

// ---------------------------------------------------------------------------

bool ParseCount(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < 0) return false;
    value = static_cast<int>(v);
    return true;
}

// A measure beside its baseline; with a limit, a goal on their ratio.
void Row(const char* measure, double program, double baseline, const char* unit, double limit = 0) {
    const double ratio = baseline > 0 ? program / baseline : 0;
    char goal[24] = "-";
    if (limit > 0) std::snprintf(goal, sizeof goal, "<= %gx", limit);
    const char* met = limit <= 0 ? "" : baseline > 0 && ratio <= limit ? "met" : "NOT met";
    std::printf("| %-60s | %10.1f %-2s | %10.1f %-2s | %6.2fx | %-8s | %-7s |\n", measure, program, unit, baseline, unit,
                ratio, goal, met);
}

void Figure(const char* measure, double value, const char* unit) {
    std::printf("| %-60s | %10.1f %-2s | %13s | %7s | %-8s | %-7s |\n", measure, value, unit, "-", "-", "-", "");
}

}  // namespace

int main(int argc, char** argv) {
    Sizes sizes;
    Paths paths;
    bool child = false, afterWork = false, keep = false;
    std::vector<std::string> passed;  // the benchmark flags, for the child
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--customers"  ? &sizes.customers
                      : arg == "--items"    ? &sizes.items
                      : arg == "--invoices" ? &sizes.invoices
                      : arg == "--new"      ? &sizes.fresh
                      : arg == "--older"    ? &sizes.older
                      : arg == "--syncs"    ? &sizes.syncs
                                            : nullptr;
        if (target) {
            if (i + 1 >= argc || !ParseCount(argv[++i], *target)) target = nullptr, i = argc;
            if (!target) {
                std::fprintf(stderr, "%s: a count must follow %s\n", argv[0], arg.c_str());
                return 2;
            }
        } else if (arg == "--child" && i + 1 < argc) {
            child = true;
            paths.work = argv[++i];
        } else if (arg == "--after-work") {
            afterWork = true;
        } else if (arg == "--keep-files") {
            keep = true;
        } else if (arg.rfind("--benchmark_", 0) == 0) {
            if (arg.rfind("--benchmark_repetitions=", 0) == 0 && !ParseCount(arg.c_str() + 24, repetitions)) {
                std::fprintf(stderr, "%s: a count must follow --benchmark_repetitions=\n", argv[0]);
                return 2;
            }
            passed.push_back(arg);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--customers N] [--items N] [--invoices N] [--new N] [--older N] [--syncs N] "
                         "[--benchmark_repetitions=N] [--keep-files]\n",
                         argv[0]);
            return 2;
        }
    }
    if (child) return ChildMain(argc, argv, paths, sizes, afterWork);

    const TestHome home;  // the program's data folder, settings and log
    wxInitializer wx;
    wxAppConsole::GetInstance()->SetAppName("Marrowbill");
    wxAppConsole::GetInstance()->SetVendorName("Tarnwick Software");
    wxLog::SetLogLevel(wxLOG_Warning);  // the download's own progress lines are not news here
    SetPasswordCheckIterations(1000);
    ScriptPrompts();

    char pattern[] = "/tmp/mb-bench-sync.XXXXXX";
    paths.work = ::mkdtemp(pattern);
    fs::create_directories(paths.Fixtures());
    fs::create_directories(paths.Docs());
    gencompany::Options options;
    options.customers = sizes.customers;
    options.items = sizes.items;
    options.invoices = sizes.invoices;
    std::printf("Generating: %d customers, %d items, %d online invoices; %d new and %d older local invoices\n",
                sizes.customers, sizes.items, sizes.invoices, sizes.fresh, sizes.older);
    std::fflush(stdout);
    int status = 0;
    {
        if (!gencompany::WriteFixtures(paths.Fixtures(), options)) {
            std::fprintf(stderr, "cannot write the fixtures\n");
            return 1;
        }
        StandinProcess standin;
        if (!standin.Start(paths)) {
            std::fprintf(stderr, "the stand-in did not start\n");
            return 1;
        }
        const std::string conf = paths.work + "/marrowbill.conf";
        std::ofstream(conf) << "DiscoveryUrl=" << standin.Base() << "/.well-known/openid_configuration/\n"
                            << "ApiBaseUrl=" << standin.Base() << "/v3/company/\n"
                            << "ClientId=" << Base64Url(kClientId) << "\nClientSecret=" << Base64Url(kClientSecret)
                            << "\nRedirectUri=" << standin.Base() << "/authorised.html\n";
        ::setenv("MARROWBILL_INSTALL_CONF", conf.c_str(), 1);

        const Clock::time_point prepareStart = Clock::now();
        if (!standin.Reset() || !PrepareFolder(paths, sizes, options, standin.Base() + "/authorised.html")) {
            std::fprintf(stderr, "the company folder could not be made\n");
            return 1;
        }
        std::error_code error;
        fs::copy(paths.Folder(), paths.Pristine(), fs::copy_options::recursive, error);
        std::printf("Company folder downloaded and written in %.1f s: %.1f MB\n", Seconds(prepareStart, Clock::now()),
                    FolderBytes(paths.Folder()) / kMB);
        std::fflush(stdout);

        std::vector<std::map<std::string, double>> syncs;
        for (int s = 0; s < sizes.syncs; ++s) {
            fs::remove(paths.Results(), error);
            if (!RestoreFolder(paths) || !standin.Reset()) {
                std::fprintf(stderr, "cannot restore the company before Sync %d\n", s + 1);
                status = 1;
                break;
            }
            std::vector<std::string> args{"--child", paths.work};
            for (const auto& [flag, value] : std::vector<std::pair<const char*, int>>{
                     {"--customers", sizes.customers}, {"--items", sizes.items}, {"--invoices", sizes.invoices},
                     {"--new", sizes.fresh}, {"--older", sizes.older}}) {
                args.push_back(flag);
                args.push_back(std::to_string(value));
            }
            if (s == 0) args.push_back("--after-work");
            args.insert(args.end(), passed.begin(), passed.end());
            const int code = RunChild(argv[0], args);
            std::map<std::string, double> values = ReadResults(paths.Results());
            int customers = 0;
            const std::map<std::string, int> created = standin.InvoicesCreated(customers);
            int wrong = 0;
            for (int k = 0; k < sizes.fresh; ++k) {
                const auto it = created.find(NewNumber(k).utf8_string());
                wrong += it != created.end() && it->second == 1 ? 0 : 1;
            }
            if (created.size() != static_cast<size_t>(sizes.fresh) || wrong > 0 || customers != 0) {
                std::fprintf(stderr, "Sync %d: the stand-in holds %zu new invoice numbers, %d not created once, %d new "
                             "customers\n", s + 1, created.size(), wrong, customers);
                values["faults"] += 1;
            }
            if (code != 0 || values["faults"] != 0) {
                std::fprintf(stderr, "Sync %d did NOT end as a complete Sync without errors (exit %d)\n", s + 1, code);
                status = 1;
            }
            syncs.push_back(values);
        }

        // The table.
        std::vector<double> wall, peaks, heaps, grown;
        std::map<std::string, std::vector<double>> phases;
        for (const auto& values : syncs) {
            const auto get = [&](const char* key) {
                const auto it = values.find(key);
                return it == values.end() ? 0.0 : it->second;
            };
            wall.push_back(get("sync_s"));
            peaks.push_back(get("rss_peak") - get("rss_bare"));
            grown.push_back(get("rss_peak") - get("rss_opened"));
            heaps.push_back(get("heap_peak"));
            for (const auto& [key, value] : values)
                if (key.rfind("phase_", 0) == 0) phases[key].push_back(value);
        }
        const auto& first = syncs.empty() ? std::map<std::string, double>() : syncs.front();
        const auto firstValue = [&](const char* key) {
            const auto it = first.find(key);
            return it == first.end() ? 0.0 : it->second;
        };
        const double openFiles = firstValue("floor_bytes"), companyFiles = firstValue("company_bytes");
        const double floorMs = firstValue("floor_ms");
        const double peak = peaks.empty() ? 0 : *std::max_element(peaks.begin(), peaks.end());
        std::printf("\nSync of %d new invoices on %d online invoices, %d customers, %d items, %d older invoices; "
                    "%zu Syncs, each in a process of its own, the stand-in in another; page pauses off. Memory: "
                    "resident set (the kernel's peak), the largest of the Syncs; the work after the transfers: "
                    "median of %d runs on the folder as the upload's transfers left it, beside the floor (RapidJSON "
                    "and the split CSV files of the open) on the folder after the Sync\n",
                    sizes.fresh, sizes.invoices, sizes.customers, sizes.items, sizes.older, syncs.size(),
                    repetitions);
        std::printf("| %-60s | %13s | %13s | %7s | %-8s | %-7s |\n", "measure", "program", "baseline", "ratio", "goal",
                    "");
        std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(62, '-').c_str(), std::string(15, '-').c_str(),
                    std::string(15, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str(),
                    std::string(9, '-').c_str());
        Row("peak memory of the Sync vs the company's files", peak / kMB, companyFiles / kMB, "MB", 2.5);
        Row("  the same vs the files the open reads", peak / kMB, openFiles / kMB, "MB");
        Row("work after the transfers (conversion, reload, list) vs floor", firstValue("after_transfers_ms"), floorMs,
            "ms", 4);
        Row("  its conversion", firstValue("conversion_s") * 1000, floorMs, "ms");
        Row("  the window's reload and list", firstValue("window_s") * 1000, floorMs, "ms");
        Row("  the same within the Syncs (median)",
            (Median(phases["phase_upload_processing"]) + Median(phases["phase_stage3"])) * 1000, floorMs, "ms");
        Row("  the download's, with the window's checks, within the Syncs",
            (Median(phases["phase_download_processing"]) + Median(phases["phase_stage2"])) * 1000, floorMs, "ms");
        Figure("peak memory above the open company", Median(grown) / kMB, "MB");
        Figure("peak heap (operator new) above the open company", Median(heaps) / kMB, "MB");
        Figure("the company's files: the folder without its backups", companyFiles / kMB, "MB");
        Figure("the files the open reads", openFiles / kMB, "MB");
        Figure("whole Sync, wall time (median)", Median(wall), "s");
        const std::pair<const char*, const char*> names[] = {
            {"phase_download", "  download-all transfers"},
            {"phase_download_processing", "  its move and conversion"},
            {"phase_stage2", "  window: reload, checks, list, upload start"},
            {"phase_posts", "  invoice posts"},
            {"phase_redownload", "  invoice list transfers"},
            {"phase_upload_processing", "  its move and conversion"},
            {"phase_stage3", "  window: reload, list"},
        };
        for (const auto& [key, label] : names) Figure(label, Median(phases[key]), "s");
        if (sizes.fresh > 0) Figure("  per invoice post", Median(phases["phase_posts"]) * 1000 / sizes.fresh, "ms");
        if (status != 0) std::printf("A Sync did NOT end complete and without errors: its figures do not count.\n");
    }
    std::error_code error;
    if (keep)
        std::printf("The run's files are kept in %s\n", paths.work.c_str());
    else
        fs::remove_all(paths.work, error);
    return status;
}
