// A Sync of new invoices on a large company through the main window, against the
// stand-in running as a process of its own (so that this program's memory is the
// program's alone), with the window's page pauses off.
//
// The parent process generates the company, starts the stand-in, downloads the company
// folder as a full download leaves it and writes the new and the older local invoices.
// Each repetition, under each fault regime and each locale, restores that folder and the
// stand-in's company, and runs one Sync in a fresh child process of this executable
// (under a display) under that condition: it starts the window, selects the company,
// connects and presses Sync, and reports the Sync's peak memory, the wall and processor
// times of its phases and whether it ended complete. Then the floor of the open
// (bench/CompanyFloor.h) runs in a fresh process of its own, under the same condition, on
// the folder the Sync left. The work after the transfers is the upload run's from its
// last page's transfer to its end (the move and the conversion of the downloaded invoice
// pages) and the window's last stage (reload, list fill) up to the filled list; its goal
// is in processor time, and the peak memory's against the files the open reads.
//
//   xvfb-run -a bench_SyncBench [--customers N] [--items N] [--invoices N] [--new N]
//                               [--older N] [--benchmark_repetitions=N] [--keep-files]
#include "Common/AllocatorRoute.h"
#include "Common/wxJSONFile.h"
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
#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/timer.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "bench/BenchArgs.h"
#include "bench/CompanyFloor.h"
#include "bench/TypedPrices.h"
#include "bench/GoalTable.h"
#include "bench/PairedRatios.h"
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
// The work after the transfers, against the floor's processor time.
constexpr double kWorkLimit = 2;

struct Sizes {
    int customers = 20000;
    int items = 2000;
    int invoices = 50000;  // online
    int fresh = 1000;      // new local invoices, uploaded by the Sync
    int older = 5000;      // in the legacy file
};

// Where everything of one bench run lives; the child gets the same paths.
struct Paths {
    std::string work;  // the run's folder
    std::string Docs() const { return work + "/docs"; }
    std::string Fixtures() const { return work + "/fixtures"; }
    std::string Pristine() const { return work + "/pristine"; }  // the folder before any Sync
    std::string Results() const { return work + "/results.txt"; }
    std::string FloorResults() const { return work + "/floor.txt"; }
    std::string Folder() const { return CompanyFolderPath(wxString::FromUTF8(Docs()), kCompanyName).utf8_string(); }
};

double Seconds(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); }

double Median(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The number of online invoices the window holds.
size_t OnlineCount(const QBInvoiceList& list) { return list.Count(); }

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

// The online invoices are numbered from 100001 on: the new ones go on from the last of
// them, the older ones end just before the first, so that no number collides.
wxString NewNumber(const Sizes& sizes, int k) { return wxString::Format("%d", 100001 + sizes.invoices + k); }
wxString OlderNumber(const Sizes& sizes, int k) { return wxString::Format("%d", 100001 - sizes.older + k); }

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

bool WriteLocalInvoices(const std::string& path, const gencompany::Options& options, const Sizes& sizes, int first,
                        int count, wxString (*number)(const Sizes&, int)) {
    InvoiceFile file;
    for (int k = 0; k < count; ++k) file.invoices.push_back(LocalInvoice(options, first + k, number(sizes, k)));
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
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);  // it ends with the bench, however that ends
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
        JsonDocument counters;
        if (!wxJSONFile::LoadFromString(reply ? reply->body : std::string(), counters) || !counters.IsObject())
            return created;
        const JsonValue* invoices = JsonMember(counters, "invoices");
        const JsonValue* customers = JsonMember(counters, "customers");
        if (!invoices || !invoices->IsObject() || !customers || !(customers->IsObject() || customers->IsArray()))
            return created;
        for (const auto& member : invoices->GetObject())
            created[std::string(JsonStringView(member.name))] = member.value.IsInt() ? member.value.GetInt() : 0;
        customersCreated = static_cast<int>(customers->IsObject() ? customers->MemberCount() : customers->Size());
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
    // Every online invoice was sent by this program: the file names each.
    {
        QBInvoiceList list;
        if (!list.LoadFile(wxFileName(wxString::FromUTF8(folder), kQBInvoicesFileName)) ||
            !benchcompany::WriteTypedPrices(folder, list, kRealm))
            return false;
    }
    // The new invoices follow the online ones in the generator's order, the older ones
    // are the first of it: each has the shape of an invoice of this company.
    return WriteLocalInvoices(folder + "/" + kNewInvoicesFileName, options, sizes, sizes.invoices, sizes.fresh,
                              NewNumber) &&
           WriteLocalInvoices(folder + "/" + kLegacyInvoicesFileName, options, sizes, 0, sizes.older, OlderNumber);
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

// The condition a child runs under, in its environment: the fault regime (the
// allocator's default pages, or huge pages for its heap) and the locale.
std::vector<std::string> ConditionEnvironment(const goals::Condition& condition) {
    std::vector<std::string> environment{"LANG=" + condition.locale, "LC_ALL=" + condition.locale};
    if (condition.regime == "hugetlb") environment.push_back(std::string("GLIBC_TUNABLES=") + goals::kHugeTlbTunable);
    return environment;
}

// Runs this executable again with the arguments, in this process's environment without
// its allocator tunables and locale and with the condition's; its exit status. Spawned
// rather than forked: the Sync's process is large, and a fork would copy its page tables.
int RunChild(const std::vector<std::string>& args, const goals::Condition& condition) {
    std::vector<char*> argv{const_cast<char*>("bench_SyncBench")};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> environment = ConditionEnvironment(condition);
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view entry(*variable);
        if (entry.rfind("GLIBC_TUNABLES=", 0) != 0 && entry.rfind("LANG=", 0) != 0 && entry.rfind("LC_ALL=", 0) != 0)
            environment.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(&variable[0]);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, "/proc/self/exe", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The floor in a process of its own, as a start of the program opens the company: its
// memory is touched for the first time.
int FloorMain(const std::string& folder, const std::string& resultsPath) {
    const CompanyFloor floor = MeasureCompanyFloor(folder, true);
    std::ofstream out(resultsPath);
    out << "floor_seconds " << floor.seconds << "\nfloor_cpu_seconds " << floor.cpuSeconds << "\nfloor_bytes "
        << floor.bytes << "\n";
    out.close();
    return out ? 0 : 1;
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

// A clean Sync asks the user nothing: a question (a duplicate, say) is answered No and
// noted, where the dialog would wait for a user that is not there.
class NoQuestions : public wxModalDialogHook {
public:
    std::vector<std::string> asked;

protected:
    int Enter(wxDialog* dialog) override {
        asked.push_back(dialog->GetTitle().utf8_string());
        return wxID_NO;
    }
    void Exit(wxDialog*) override {}
};

// The window with its page pauses off; it notes when the worker's status changes and
// when each run ends.
class BenchFrame : public MainFrame {
public:
    struct Mark {
        Clock::time_point at;
        double cpu;  // the process's processor time then
        int value;
        wxString text;  // empty when unchanged
    };

    bool Wait(int) override { return !IsCancelRequested(); }
    void SetProgress(const wxString& text, int value) override {
        {
            std::lock_guard<std::mutex> guard(marksLock);
            const bool changed = text != lastText;
            marks.push_back({Clock::now(), ProcessCpuSeconds(), value, changed ? text : wxString()});
            if (changed) lastText = text;
        }
        MainFrame::SetProgress(text, value);
    }
    void RunEnded(const WorkerResult& result) override {
        {
            std::lock_guard<std::mutex> guard(marksLock);
            runEnds.push_back(Clock::now());
            runEndsCpu.push_back(ProcessCpuSeconds());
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
    std::vector<double> runEndsCpu;
    wxString lastText;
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
    for (int k = 0; k < sizes.fresh; ++k) missing += listed.count(NewNumber(sizes, k)) ? 0 : 1;
    if (missing > 0) faults.push_back(std::to_string(missing) + " uploaded invoices not listed as online");
    const size_t rows = static_cast<size_t>(sizes.older + sizes.invoices + sizes.fresh);
    if (InvoiceListCtrl::rows.size() != rows)
        faults.push_back("the list shows " + std::to_string(InvoiceListCtrl::rows.size()) + " rows, not " +
                         std::to_string(rows));
    return faults;
}

int ChildMain(char** argv, const Paths& paths, const Sizes& sizes) {
    ResultsFile results(paths.Results());
    auto* app = new BenchApp;
    wxAppConsole::SetInstance(app);
    int wxArgc = 1;
    if (!wxEntryStart(wxArgc, argv)) return 2;
    app->SetAppName("Marrowbill");
    app->SetVendorName("Tarnwick Software");
    app->CallOnInit();
    FixLargeBlockRoute();  // the program's first step
    wxLog::SetLogLevel(wxLOG_Info);
    auto* errors = new ErrorLog;
    delete wxLog::SetActiveTarget(errors);
    SetPasswordCheckIterations(1000);  // the access file's check is not what is measured
    ScriptPrompts();
    NoQuestions questions;
    questions.Register();

    std::vector<std::string> faults;
    const auto fail = [&](const std::string& text) { faults.push_back(text); };
    auto* frame = new BenchFrame;
    frame->DocPath = wxString::FromUTF8(paths.Docs());
    frame->Show();
    RunLoopUntil({}, [frame] { return frame->IsShownOnScreen(); }, 30);
    Pump();
    const size_t bare = ResidentNow();  // the window before any company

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
    double settledCpu = 0;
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
                                                 if (over) {
                                                     settled = Clock::now();
                                                     settledCpu = ProcessCpuSeconds();
                                                 }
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
            // The process's processor time over the same two phases, every thread's.
            results.Put("cpu_upload_processing", frame->runEndsCpu[1] - marks[lastTransfer].cpu);
            results.Put("cpu_stage3", settledCpu - frame->runEndsCpu[1]);
        } else {
            fail("the Sync's phases were not all seen");
        }
    }

    for (const wxString& error : errors->errors) fail("reported: " + error.utf8_string());
    for (const std::string& title : questions.asked) fail("the window asked: " + title);
    for (const std::string& fault : faults) std::fprintf(stderr, "sync: %s\n", fault.c_str());
    results.Put("faults", static_cast<double>(faults.size()));
    // Quitting is another bench's measure: this process ends here, its results written.
    std::fflush(nullptr);
    ::_exit(faults.empty() ? 0 : 1);
}

// ---------------------------------------------------------------------------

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

// ---------------------------------------------------------------------------
// The repetitions.

// One repetition's figures, from the Sync's process and the floor's.
using Figures = std::map<std::string, double>;

double Value(const Figures& figures, const char* key) {
    const auto it = figures.find(key);
    return it == figures.end() ? 0.0 : it->second;
}

// The work after the transfers: the upload run's after its last page, and the window's;
// on the wall clock, and in the Sync process's processor time.
double AfterTransfers(const Figures& figures) {
    return Value(figures, "phase_upload_processing") + Value(figures, "phase_stage3");
}
double AfterTransfersCpu(const Figures& figures) {
    return Value(figures, "cpu_upload_processing") + Value(figures, "cpu_stage3");
}

// One Sync in a fresh process on the company as it was before any Sync, then the floor
// on the folder it left; false (reported) when the Sync did not end complete.
bool RunSync(const Paths& paths, const Sizes& sizes, StandinProcess& standin, const std::vector<std::string>& flags,
             const goals::Condition& condition, Figures& figures) {
    std::error_code error;
    fs::remove(paths.Results(), error);
    if (!RestoreFolder(paths) || !standin.Reset()) {
        std::fprintf(stderr, "cannot restore the company before the Sync\n");
        return false;
    }
    std::vector<std::string> args{"--child", paths.work};
    for (const auto& [flag, value] : std::vector<std::pair<const char*, int>>{{"--customers", sizes.customers},
                                                                             {"--items", sizes.items},
                                                                             {"--invoices", sizes.invoices},
                                                                             {"--new", sizes.fresh},
                                                                             {"--older", sizes.older}}) {
        args.push_back(flag);
        args.push_back(std::to_string(value));
    }
    args.insert(args.end(), flags.begin(), flags.end());
    const int code = RunChild(args, condition);
    figures = ReadResults(paths.Results());
    bool complete = code == 0 && figures.count("faults") && figures["faults"] == 0;

    // The service's side: every new invoice created once, no customer.
    int customers = 0;
    const std::map<std::string, int> created = standin.InvoicesCreated(customers);
    int wrong = 0;
    for (int k = 0; k < sizes.fresh; ++k) {
        const auto it = created.find(NewNumber(sizes, k).utf8_string());
        wrong += it != created.end() && it->second == 1 ? 0 : 1;
    }
    if (created.size() != static_cast<size_t>(sizes.fresh) || wrong > 0 || customers != 0) {
        std::fprintf(stderr, "the stand-in holds %zu new invoice numbers, %d not created once, %d new customers\n",
                     created.size(), wrong, customers);
        complete = false;
    }
    if (!complete) {
        std::fprintf(stderr, "the Sync did NOT end as a complete Sync without errors (exit %d)\n", code);
        return false;
    }

    fs::remove(paths.FloorResults(), error);
    const Figures floor = RunChild({"--floor-child", paths.Folder(), paths.FloorResults()}, condition) == 0
                              ? ReadResults(paths.FloorResults())
                              : Figures();
    if (!floor.count("floor_seconds")) {
        std::fprintf(stderr, "the floor did not run\n");
        return false;
    }
    figures["floor_s"] = Value(floor, "floor_seconds");
    figures["floor_cpu_s"] = Value(floor, "floor_cpu_seconds");
    figures["open_bytes"] = Value(floor, "floor_bytes");
    figures["company_bytes"] = static_cast<double>(FolderBytes(paths.Folder()));
    return true;
}

double MedianOf(const std::vector<Figures>& runs, const std::function<double(const Figures&)>& value) {
    std::vector<double> values;
    for (const Figures& run : runs) values.push_back(value(run));
    return Median(values);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--floor-child") == 0) return FloorMain(argv[2], argv[3]);
    Sizes sizes;
    Paths paths;
    bool child = false, keep = false;
    int repetitions = 5;
    std::vector<std::string> passed;  // the benchmark flags
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--customers"  ? &sizes.customers
                      : arg == "--items"    ? &sizes.items
                      : arg == "--invoices" ? &sizes.invoices
                      : arg == "--new"      ? &sizes.fresh
                      : arg == "--older"    ? &sizes.older
                                            : nullptr;
        if (target) {
            if (i + 1 >= argc || !benchargs::ParseCount(argv[++i], *target, 0)) {
                std::fprintf(stderr, "%s: a count must follow %s\n", argv[0], arg.c_str());
                return 2;
            }
        } else if (arg == "--child" && i + 1 < argc) {
            child = true;
            paths.work = argv[++i];
        } else if (arg == "--keep-files") {
            keep = true;
        } else if (arg.rfind("--benchmark_", 0) == 0) {
            if (arg.rfind("--benchmark_repetitions=", 0) == 0 &&
                (!benchargs::ParseCount(arg.c_str() + 24, repetitions, 0) || repetitions < 1)) {
                std::fprintf(stderr, "%s: a count must follow --benchmark_repetitions=\n", argv[0]);
                return 2;
            }
            passed.push_back(arg);
        } else {
            std::fprintf(stderr,
                         "usage: %s [--customers N] [--items N] [--invoices N] [--new N] [--older N] "
                         "[--benchmark_repetitions=N] [--keep-files]\n",
                         argv[0]);
            return 2;
        }
    }
    if (sizes.older > 100000) {
        std::fprintf(stderr, "%s: at most 100000 older invoices, numbered below the online ones\n", argv[0]);
        return 2;
    }
    if (child) return ChildMain(argv, paths, sizes);

    const TestHome home;  // the program's data folder, settings and log
    wxInitializer wx;
    wxAppConsole::GetInstance()->SetAppName("Marrowbill");
    wxAppConsole::GetInstance()->SetVendorName("Tarnwick Software");
    wxLog::SetLogLevel(wxLOG_Warning);  // the download's own progress lines are not news here
    SetPasswordCheckIterations(1000);
    ScriptPrompts();

    char pattern[] = "/tmp/mb-bench-sync.XXXXXX";
    paths.work = ::mkdtemp(pattern);
    // The run's files go with it, whichever way it ends, unless asked to stay.
    struct WorkFolder {
        const Paths& paths;
        bool keep;
        ~WorkFolder() {
            std::error_code error;
            if (keep)
                std::printf("The run's files are kept in %s\n", paths.work.c_str());
            else
                fs::remove_all(paths.work, error);
        }
    } workFolder{paths, keep};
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

        // The repetitions under each condition as a benchmark of its own, interleaved at
        // random so that a change in the machine's load falls on every condition alike; its
        // time is the work after the transfers.
        std::vector<goals::Condition> conditions;
        for (const char* regime : {"default", "hugetlb"})
            for (const char* locale : {"en_AU.UTF-8", "C.UTF-8"}) conditions.push_back({regime, locale});
        std::map<std::string, std::vector<Figures>> runs;  // by condition
        std::set<std::string> failed;
        const auto label = [](const goals::Condition& c) { return c.regime + ", " + c.locale; };
        for (const goals::Condition& condition : conditions) {
            const std::string name = "sync_after_transfers/" + condition.regime + "/" + condition.locale;
            benchmark::RegisterBenchmark(name.c_str(), [&, condition](benchmark::State& state) {
                for (auto _ : state) {
                    Figures figures;
                    if (!RunSync(paths, sizes, standin, passed, condition, figures)) {
                        failed.insert(label(condition));
                        state.SkipWithError("the Sync did not end complete and without errors");
                        return;
                    }
                    state.SetIterationTime(AfterTransfers(figures));
                    state.counters["cpu_ms"] = AfterTransfersCpu(figures) * 1000;
                    state.counters["floor_cpu_ms"] = Value(figures, "floor_cpu_s") * 1000;
                    state.counters["peak_MB"] = (Value(figures, "rss_peak") - Value(figures, "rss_bare")) / kMB;
                    state.counters["sync_s"] = Value(figures, "sync_s");
                    runs[label(condition)].push_back(figures);
                }
            })
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(1)
                ->Repetitions(repetitions)
                ->ReportAggregatesOnly(true);
        }
        std::vector<std::string> flags{"--benchmark_enable_random_interleaving=true"};
        flags.insert(flags.end(), passed.begin(), passed.end());
        std::vector<char*> args{argv[0]};
        for (std::string& flag : flags) args.push_back(&flag[0]);
        int count = static_cast<int>(args.size());
        benchmark::Initialize(&count, args.data());
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();

        const std::string size = std::to_string(sizes.invoices / 1000) + "k";
        const std::string goalStart = "Sync of " + std::to_string(sizes.fresh) + " new invoices, " + size;
        const std::string memoryGoal = goalStart + ": peak memory (x the files the open reads)";
        const std::string workGoal = goalStart + ": work after the transfers, processor time (x floor)";
        std::printf("\nSync of %d new invoices on %d online invoices, %d customers, %d items, %d older invoices; "
                    "%d Syncs under each fault regime (default; hugetlb: GLIBC_TUNABLES=%s) and locale, each in a "
                    "fresh process, the stand-in in another; page pauses off. Medians; the memory: the resident "
                    "set's peak above the bare window's, the largest of the Syncs; processor time: the Sync "
                    "process's, user and system, every thread (CLOCK_PROCESS_CPUTIME_ID); the floor (RapidJSON "
                    "through a 64 KiB stream and the CSV files of the open split into checked lines) in a fresh "
                    "process under the same condition on the folder each Sync left\n",
                    sizes.fresh, sizes.invoices, sizes.customers, sizes.items, sizes.older, repetitions,
                    goals::kHugeTlbTunable);
        for (const goals::Condition& condition : conditions) {
            const std::vector<Figures>& done = runs[label(condition)];
            std::printf("\nUnder %s:\n", label(condition).c_str());
            std::printf("| %-60s | %13s | %13s | %7s | %-8s | %-7s |\n", "measure", "program", "baseline", "ratio",
                        "goal", "");
            std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(62, '-').c_str(), std::string(15, '-').c_str(),
                        std::string(15, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str(),
                        std::string(9, '-').c_str());
            const auto median = [&](const char* key) {
                return MedianOf(done, [key](const Figures& f) { return Value(f, key); });
            };
            double peak = 0;
            for (const Figures& run : done) peak = std::max(peak, Value(run, "rss_peak") - Value(run, "rss_bare"));
            const double companyFiles = median("company_bytes"), openFiles = median("open_bytes");
            const double work = MedianOf(done, AfterTransfers) * 1000, floorMs = median("floor_s") * 1000;
            const double workCpu = MedianOf(done, AfterTransfersCpu) * 1000, floorCpu = median("floor_cpu_s") * 1000;
            // Each Sync and the floor right after it are a pair: the goal is the median of
            // the pairs' ratios, which a busy spell on the machine shifts for one pair only.
            paired::Ratios pairs;
            for (const Figures& run : done) pairs.Add(AfterTransfersCpu(run), Value(run, "floor_cpu_s"));
            Row("work after the transfers vs floor, processor time (medians)", workCpu, floorCpu, "ms");
            std::printf("| %-60s | %29s | %6.2fx | %-8s | %-7s |\n", "  the median of the pairs' ratios (goal)",
                        pairs.Describe().c_str(), pairs.Median(), "<= 2x", pairs.Median() <= kWorkLimit ? "met" : "NOT met");
            Row("  the upload run's: move and conversion", median("cpu_upload_processing") * 1000, floorCpu, "ms");
            Row("  the window's: reload and list", median("cpu_stage3") * 1000, floorCpu, "ms");
            Row("  the same on the wall clock vs the floor's", work, floorMs, "ms");
            Row("  the download's and the window's checks before the upload, wall",
                (median("phase_download_processing") + median("phase_stage2")) * 1000, floorMs, "ms");
            Row("peak memory of the Sync vs the files the open reads", peak / kMB, openFiles / kMB, "MB", 2.5);
            Row("  the same vs the company's files", peak / kMB, companyFiles / kMB, "MB");
            Figure("peak memory above the open company",
                   MedianOf(done, [](const Figures& f) { return Value(f, "rss_peak") - Value(f, "rss_opened"); }) / kMB,
                   "MB");
            Figure("peak heap (operator new) above the open company", median("heap_peak") / kMB, "MB");
            Figure("the company's files: the folder without its backups", companyFiles / kMB, "MB");
            Figure("the files the open reads", openFiles / kMB, "MB");
            Figure("whole Sync, wall time", median("sync_s"), "s");
            const std::pair<const char*, const char*> names[] = {
                {"phase_download", "  download-all transfers"},
                {"phase_download_processing", "  its move and conversion"},
                {"phase_stage2", "  window: reload, checks, list, upload start"},
                {"phase_posts", "  invoice posts"},
                {"phase_redownload", "  invoice list transfers"},
                {"phase_upload_processing", "  its move and conversion"},
                {"phase_stage3", "  window: reload, list"},
            };
            for (const auto& [key, text] : names) Figure(text, median(key), "s");
            if (sizes.fresh > 0) Figure("  per invoice post", median("phase_posts") * 1000 / sizes.fresh, "ms");

            // For the closing table of scripts/bench.
            if (failed.count(label(condition)) || done.empty()) {
                status = 1;
                std::printf("A Sync did NOT end complete and without errors: the goals are not met.\n");
                goals::Failed(condition, "sync_after_transfers", workGoal, kWorkLimit, "a Sync did not end complete and without errors");
                goals::Failed(condition, "sync_memory", memoryGoal, 2.5, "a Sync did not end complete and without errors");
                continue;
            }
            char detail[200];
            std::snprintf(detail, sizeof detail, "%.0f ms vs floor %.0f ms of processor time, %s", workCpu, floorCpu,
                          pairs.Describe().c_str());
            goals::Report(condition, "sync_after_transfers", workGoal, pairs.Median(), kWorkLimit, detail);
            std::snprintf(detail, sizeof detail, "%.0f MB resident above the bare window vs %.0f MB the open reads",
                          peak / kMB, openFiles / kMB);
            goals::Report(condition, "sync_memory", memoryGoal, openFiles > 0 ? peak / openFiles : 0, 2.5, detail);
        }
    }
    return status;
}
