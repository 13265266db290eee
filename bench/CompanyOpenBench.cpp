// Opening a large company, from Select Company to a filled list, through the main
// window itself: the click on Select Company with the stored company chosen, and every
// step the window runs before the list shows (the invoice files, the reference lists,
// the checks for unreadable files and duplicates, the list's fill and sort, its first
// paint). Each run is a fresh copy of this executable under the locale it is asked for,
// as a user's start of the program is, and beside each the floor on the same files
// (RapidJSON parsing the JSON files into its DOM, the CSV files read and split into
// checked lines), also in a fresh process, the two in pairs in turns; and beside the open
// the same open of a copy without the typed-prices file, the two at the same time on one
// processor. Then the memory the open adds, the quit after it, the cost per invoice from
// rounds of opens at three company sizes (a round's opens and floors at the same time on
// one processor), and the rows kept from before: the download's transfers against
// libcurl, and the invoice PDF at 200 rows against ten at 20, each in pairs in turns.
// Every timed goal is the median of its pairs' ratios (bench/PairedRatios.h). Prints its
// own table and appends its goals for scripts/bench's closing table.
//
//   bench_CompanyOpenBench [--repetitions N] [--customers N] [--items N] [--invoices N]
//                          [--scaling A,B,C] [--keep] [benchmark flags]
// Sizes count online invoices; each company has 40 % of that new and 10 % older.
#include "Common/AllocatorRoute.h"
#include "Common/ComLog.h"
#include "Common/Prompts.h"
#include "QBCommon/AccessFile.h"
#include "QBCommon/PasswordCheck.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/CompanyIndex.h"
#include "Quendry/InvoiceRenderer.h"
#include "Quendry/ui/InvoiceListCtrl.h"
#include "Quendry/ui/MainApp.h"
#include "Quendry/ui/MainFrame.h"
#include "Quendry/ui/UiPrompts.h"

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <wx/app.h>
#include <wx/convauto.h>
#include <wx/evtloop.h>
#include <wx/filename.h>
#include <wx/image.h>
#include <wx/init.h>
#include <wx/intl.h>
#include <wx/log.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/utils.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <set>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <sched.h>
#include <unistd.h>

#include "bench/BenchArgs.h"
#include "bench/BenchCompany.h"
#include "bench/CompanyFloor.h"
#include "bench/DownloadRows.h"
#include "bench/GoalTable.h"
#include "bench/PairedRatios.h"
#include "bench/PdfRows.h"
#include "tests/support/TestHome.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kMB = 1024.0 * 1024.0;
constexpr const char* kCompany = "Bench Company";
const std::vector<std::string> kLocales = {"en_AU.UTF-8", "C.UTF-8"};

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

// ---------------------------------------------------------------------------
// The child: one open through the window, in a process of its own.

class BenchApp : public wxApp {
public:
    bool OnInit() override { return true; }
};

// The open asks nothing of a sound company; a question (a duplicate, an error's box)
// would wait for a user forever, so it is answered No and counted.
class QuestionCount : public wxModalDialogHook {
protected:
    int Enter(wxDialog* dialog) override {
        ++asked;
        wxString text = dialog->GetTitle();
        if (auto* box = dynamic_cast<wxMessageDialogBase*>(dialog)) text += ": " + box->GetMessage();
        std::fprintf(stderr, "the open asked: %s\n", text.utf8_str().data());
        return wxID_NO;
    }
    void Exit(wxDialog*) override {}

public:
    int asked = 0;
};

struct Memory {
    double rss = 0;   // bytes resident
    double heap = 0;  // bytes the allocator has handed out and not had back
};

Memory MemoryNow() {
    Memory m;
    long pages = 0, resident = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(statm);
    }
    m.rss = static_cast<double>(resident) * static_cast<double>(::sysconf(_SC_PAGESIZE));
    const struct mallinfo2 info = ::mallinfo2();
    m.heap = static_cast<double>(info.uordblks + info.hblkhd);
    return m;
}

void Result(const char* key, double value) { std::printf("mb %s %.9g\n", key, value); }

// The main loop's work until the window is on screen and nothing more is pending.
bool WaitUntilShown(wxWindow* window) {
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        wxTheApp->Yield(true);
        const wxSize size = window->GetClientSize();
        if (window->IsShownOnScreen() && size.x > 0 && size.y > 0 && !wxTheApp->HasPendingEvents() &&
            !wxEventLoopBase::GetActive()->Pending())
            return true;
        wxMilliSleep(2);
    }
    return false;
}

// The stored company the chooser offers, in the access file of this HOME.
bool StoreCompany(const wxString& clientId, const wxString& company) {
    AccessFile access;
    if (access.Load(clientId) && access.Names().Index(company) != wxNOT_FOUND) return true;
    SetPasswordCheckIterations(1000);  // written once before any run; never what is timed
    EnsurePrivateFolder(wxFileName(access.FilePath()).GetPath());
    access.CreateWithPassword("pw");
    wxString name = company;
    return access.Load(clientId) && access.CheckPassword("pw") &&
           access.SaveCompany(name, "9130350000000077", "access", "refresh", wxDateTime::Now() + wxDateSpan::Days(90));
}

// The process's minor faults: each maps a page it touches for the first time, of 4 KiB,
// or of 2 MiB where the heap's huge pages are in use, so the count is pages of mixed
// sizes; shown with the cost per invoice added.
double MinorFaults() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_minflt);
}

// The window's open and its steps, each timed on the wall clock and in the processor
// time of the whole process (CLOCK_PROCESS_CPUTIME_ID: user and system, every thread).
struct Stopwatch {
    Clock::time_point wall = Clock::now();
    double cpu = ProcessCpuSeconds();
    void Put(const char* wallKey, const char* cpuKey) const {
        Result(wallKey, Seconds(wall));
        Result(cpuKey, ProcessCpuSeconds() - cpu);
    }
};

// Select Company as the button's click, with the list's first paint.
void ClickSelectCompany(MainFrame* frame) {
    wxCommandEvent click(wxEVT_BUTTON, ID_SELECT_COMPANY);
    frame->ProcessWindowEvent(click);
    frame->InvoiceList->Update();
}

// One Select Company in a fresh window, timed from the click to the list's first paint;
// again, a second Select Company of the same company in the same window (it closes the
// company and opens it anew, as a user's does), timed the same way; then the close,
// timed until the window and its data are gone. With steps, the same steps as the
// window runs them after the choice, each timed on its own instead.
int RunOpenChild(const std::string& docPath, bool steps, bool again) {
    wxSetAssertHandler(nullptr);
    wxAppConsole::SetInstance(new BenchApp);
    int argc = 1;
    char name[] = "marrowbill";
    char* argv[] = {name, nullptr};
    if (!wxEntryStart(argc, argv)) {
        std::fprintf(stderr, "no display for the window\n");
        return 2;
    }
    wxLog::SetLogLevel(wxLOG_Info);
    wxTheApp->SetAppName("Marrowbill");
    wxTheApp->SetVendorName("Tarnwick Software");
    wxTheApp->CallOnInit();
    // As the program's start: image handlers, the code page of text that is not UTF-8,
    // the prompts, the log target whose boxes the hook answers.
    FixLargeBlockRoute();  // the program's first step
    wxInitAllImageHandlers();
    wxConvAuto::SetFallbackEncoding(wxFONTENCODING_CP1252);
    InstallPromptHandlers();
    delete wxLog::SetActiveTarget(new MyLogGui);
    wxGUIEventLoop loop;
    wxEventLoopBase::SetActive(&loop);
    QuestionCount questions;
    questions.Register();
    // The program leaves the C library's locale as it is and takes the user's language
    // from the environment where it shows dates: that is the locale a run is under.
    const int language = wxLocale::GetSystemLanguage();
    const bool available = language != wxLANGUAGE_UNKNOWN && wxLocale::IsAvailable(language);
    std::printf("mb-locale %s\n", available ? wxLocale::GetLanguageCanonicalName(language).utf8_str().data() : "none");

    auto* frame = new MainFrame;
    frame->DocPath = wxString::FromUTF8(docPath);
    if (!StoreCompany(frame->ClientId, kCompany)) {
        std::fprintf(stderr, "the company could not be stored in the access file\n");
        return 1;
    }
    frame->Access.Clear();
    GetPrompts().selectCompany = [](const wxString&, const wxString&, const wxArrayString& choices) {
        return choices.Index(kCompany);
    };
    frame->Show();
    if (!WaitUntilShown(frame)) std::fprintf(stderr, "the window did not settle on screen\n");
    const wxString folder = CompanyFolderIn(frame->DocPath, ChooseCompanyFolder(frame->DocPath, CompanyIndex(), kCompany, ""));

    const Memory before = MemoryNow();
    if (steps) {
        // What OnSelect does once the company is chosen and its folder known.
        frame->SelectedCompany = kCompany;
        frame->CompanySelected = true;
        frame->CompanyFolder = frame->LastPath = folder;
        wxFileName::SetCwd(folder);
        frame->LoadCompanyPreferences();
        auto step = [](const char* what, const std::function<void()>& run) {
            const double heap = MemoryNow().heap;
            const double cpu = ProcessCpuSeconds();
            const auto start = Clock::now();
            run();
            const double seconds = Seconds(start);
            std::printf("mb-step %s %.9g %.9g %.9g\n", what, seconds, ProcessCpuSeconds() - cpu, MemoryNow().heap - heap);
        };
        step("legacy_invoices", [&] { frame->LegacyInvoices.Load(wxFileName(folder, kLegacyInvoicesFileName).GetFullPath()); });
        step("online_invoices", [&] { frame->QBInvoices.LoadFile(wxFileName(folder, kQBInvoicesFileName)); });
        step("new_invoices", [&] { frame->NewInvoices.Load(wxFileName(folder, kNewInvoicesFileName).GetFullPath()); });
        step("reference_lists", [&] { frame->RefLists.LoadRefFiles(folder); });
        step("duplicate_invoices", [&] { frame->CheckDuplicateInvoices(); });
        step("duplicate_customers", [&] { frame->CheckDuplicateCustomers(); });
        step("list_fill_and_sort", [&] { frame->DisplayInvoiceList(true); });
        step("first_paint", [&] { frame->InvoiceList->Update(); });
    } else {
        const double faults = MinorFaults();
        const Stopwatch open;
        ClickSelectCompany(frame);
        open.Put("open_seconds", "open_cpu_seconds");
        Result("open_minor_faults", MinorFaults() - faults);
    }
    const Memory after = MemoryNow();
    Result("rss_growth", after.rss - before.rss);
    Result("heap_growth", after.heap - before.heap);
    Result("rows", frame->InvoiceList->GetItemCount());
    Result("selected", frame->CompanySelected ? 1 : 0);
    wxLog::FlushActive();
    if (again) {
        // What the first open left for the main loop is done before the user's next click.
        if (!WaitUntilShown(frame)) std::fprintf(stderr, "the window did not settle after the open\n");
        const Stopwatch open;
        ClickSelectCompany(frame);
        open.Put("again_seconds", "again_cpu_seconds");
        Result("again_rows", frame->InvoiceList->GetItemCount());
        wxLog::FlushActive();
    }

    const auto start = Clock::now();
    frame->Close(true);
    const auto deadline = Clock::now() + std::chrono::seconds(120);
    while (!wxTopLevelWindows.empty() && Clock::now() < deadline) {
        wxTheApp->ProcessPendingEvents();
        wxTheApp->ProcessIdle();
    }
    Result("quit_seconds", Seconds(start));
    wxLog::FlushActive();
    Result("questions", questions.asked);
    std::fflush(stdout);

    questions.Unregister();
    wxEventLoopBase::SetActive(nullptr);
    wxTheApp->OnExit();
    wxEntryCleanup();
    return 0;
}

int RunFloorChild(const std::string& folder) {
    const CompanyFloor floor = MeasureCompanyFloor(folder);
    Result("floor_seconds", floor.seconds);
    Result("floor_cpu_seconds", floor.cpuSeconds);
    Result("floor_bytes", static_cast<double>(floor.bytes));
    return 0;
}

// ---------------------------------------------------------------------------
// The parent: the companies, the children's runs as benchmarks, the tables.

struct Settings {
    int repetitions = 5;
    int customers = 20000;
    int items = 2000;
    int invoices = 50000;  // the size of the open under each locale, of the memory and the quit
    std::vector<int> scaling{10000, 50000, 100000};
    bool keep = false;     // leave the generated companies for a closer look
};
Settings settings;

std::string Quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string SelfPath() {
    char path[4096];
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, static_cast<size_t>(n)) : std::string();
}

struct ChildRun {
    bool ok = false;
    std::map<std::string, double> values;
    std::string locale;
    struct Step {
        std::string what;
        double seconds = 0;
        double cpuSeconds = 0;
        double heap = 0;  // bytes the step left allocated
    };
    std::vector<Step> steps;

    double Value(const char* key, double otherwise = 0) const {
        const auto it = values.find(key);
        return it == values.end() ? otherwise : it->second;
    }
};

// Starts this executable with the arguments, in the parent's environment without the
// installation file and the allocator's tunables and with the environment given over it;
// its results are read by FinishChild. Null when it could not start.
std::FILE* StartChild(const std::string& environment, const std::string& arguments) {
    const std::string command =
        "env -u MARROWBILL_INSTALL_CONF -u GLIBC_TUNABLES " + environment + " " + Quote(SelfPath()) + " " + arguments;
    return ::popen(command.c_str(), "r");
}

// Reads a started child's results until it ends.
ChildRun FinishChild(std::FILE* out) {
    ChildRun run;
    if (!out) return run;
    char line[1024];
    while (std::fgets(line, sizeof line, out)) {
        std::istringstream words(line);
        std::string tag, key;
        double value = 0;
        words >> tag;
        if (tag == "mb" && (words >> key >> value)) run.values[key] = value;
        ChildRun::Step step;
        if (tag == "mb-step" && (words >> step.what >> step.seconds >> step.cpuSeconds >> step.heap))
            run.steps.push_back(step);
        if (tag == "mb-locale") words >> run.locale;
    }
    run.ok = ::pclose(out) == 0;
    return run;
}

ChildRun RunChild(const std::string& environment, const std::string& arguments) {
    return FinishChild(StartChild(environment, arguments));
}

// The processors this process may run on.
std::vector<int> AllowedProcessors() {
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    return cpus;
}

// The processor of a row's turn-th runs at the same time: each turn the next one this
// process may use.
int ProcessorOfTurn(size_t turn) {
    static const std::vector<int> processors = AllowedProcessors();
    return processors.empty() ? 0 : processors[turn % processors.size()];
}

// While it lives, the children this thread starts run on the one processor only.
class OnOneProcessor {
public:
    explicit OnOneProcessor(int cpu) {
        CPU_ZERO(&before_);
        pinned_ = ::sched_getaffinity(0, sizeof before_, &before_) == 0;
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(cpu, &one);
        pinned_ = pinned_ && ::sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OnOneProcessor() {
        if (pinned_) ::sched_setaffinity(0, sizeof before_, &before_);
    }
    OnOneProcessor(const OnOneProcessor&) = delete;
    OnOneProcessor& operator=(const OnOneProcessor&) = delete;

private:
    cpu_set_t before_;
    bool pinned_ = false;
};

struct Company {
    int online = 0;
    benchcompany::Shape shape;
    std::string docPath, folder;
    // The same company without its typed-prices file; empty where there is no such copy.
    std::string docPathWithoutPrices;
    size_t expectedRows = 0;
};

// Every measure runs under each fault regime and each locale: the allocator's default
// pages, or transparent huge pages for its heap (glibc.malloc.hugetlb=1), which make
// page faults rare, so that a figure that only cheap or dear faults make good shows.
std::vector<goals::Condition> AllConditions() {
    std::vector<goals::Condition> all;
    for (const char* regime : {"default", "hugetlb"})
        for (const std::string& locale : kLocales) all.push_back({regime, locale});
    return all;
}
const std::vector<goals::Condition> kConditions = AllConditions();

std::string Label(const goals::Condition& c) { return c.regime + ", " + c.locale; }

// A child's environment for the condition; every process it starts inherits it.
std::string ConditionEnvironment(const goals::Condition& c) {
    std::string environment = "LANG=" + Quote(c.locale) + " LC_ALL=" + Quote(c.locale);
    if (c.regime == "hugetlb") environment += std::string(" GLIBC_TUNABLES=") + goals::kHugeTlbTunable;
    return environment;
}

// The open's runs share one HOME of their own: the access file that offers the
// company, the settings and the program's log. Opens run at the same time as it have
// homes of their own, as each holds its user data folder while it runs.
std::string openHome;
std::vector<std::string> besideHomes(2);

std::string OpenEnvironment(const goals::Condition& c, const std::string& home = openHome) {
    return "HOME=" + Quote(home) + " XDG_CONFIG_HOME=" + Quote(home + "/.config") + " " + ConditionEnvironment(c);
}

std::string Name(const char* kind, const goals::Condition& c, int online) {
    return std::string(kind) + "/" + c.regime + "/" + c.locale + "/" + std::to_string(online);
}

std::map<std::string, std::string> localesSeen;  // benchmark name: the locale its child ran under

// The open's goals against the floor, each a median of pairs' ratios, by benchmark name.
struct OpenPairs {
    paired::Ratios cpu, wall, againCpu, quit;
};
std::map<std::string, OpenPairs> openPairs;
// The cost per invoice added, by condition: each round's ratio of its steps for the open
// and for the floor, and the one over the other, the goal's figure.
struct ScalingRounds {
    paired::Ratios program, floor, relative;
};
std::map<std::string, ScalingRounds> scalingRounds;

// The open of a company in a fresh process, opened a second time in the same window,
// and the floor on the same files in another fresh process: each repetition a pair, the
// open first in one and the floor first in the next.
void RegisterOpen(const Company& c, const goals::Condition& condition) {
    const std::string name = Name("open", condition, c.online);
    benchmark::RegisterBenchmark(name.c_str(), [&c, condition, name](benchmark::State& state) {
        for (auto _ : state) {
            ChildRun run, floor;
            const auto open = [&] {
                run = RunChild(OpenEnvironment(condition), "--open-child " + Quote(c.docPath) + " --again");
                const double rows = static_cast<double>(c.expectedRows);
                return run.ok && run.values.count("open_seconds") && run.Value("rows", -1) == rows &&
                       run.Value("again_rows", -1) == rows;
            };
            const auto base = [&] {
                floor = RunChild(ConditionEnvironment(condition), "--floor-child " + Quote(c.folder));
                return floor.ok && floor.values.count("floor_seconds") > 0;
            };
            OpenPairs& pairs = openPairs[name];
            const bool openFirst = pairs.cpu.Count() % 2 == 0;
            if (!(openFirst ? open() && base() : base() && open())) {
                state.SkipWithError("the open or its floor failed, or the open listed the wrong number of invoices");
                return;
            }
            localesSeen[name] = run.locale;
            const double openWall = run.Value("open_seconds"), openCpu = run.Value("open_cpu_seconds");
            const double floorWall = floor.Value("floor_seconds"), floorCpu = floor.Value("floor_cpu_seconds");
            pairs.cpu.Add(openCpu, floorCpu);
            pairs.wall.Add(openWall, floorWall);
            pairs.againCpu.Add(run.Value("again_cpu_seconds"), floorCpu);
            pairs.quit.Add(run.Value("quit_seconds"), floorWall);
            state.SetIterationTime(openWall);
            state.counters["cpu_ms"] = openCpu * 1000;
            for (const char* key : {"quit_seconds", "rss_growth", "heap_growth", "questions"})
                state.counters[key] = run.Value(key);
            state.counters["again_ms"] = run.Value("again_seconds") * 1000;
            state.counters["again_cpu_ms"] = run.Value("again_cpu_seconds") * 1000;
            state.counters["floor_ms"] = floorWall * 1000;
            state.counters["floor_cpu_ms"] = floorCpu * 1000;
            state.counters["bytes"] = floor.Value("floor_bytes");
        }
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(settings.repetitions)->ReportAggregatesOnly(true);
}

// The open with the typed-prices file against the same open without it, each in a fresh
// process: the file costs the open nothing until an invoice is shown.
std::map<std::string, OpenPairs> pricesPairs;

// The two opens do the same work, so their ratio is one whatever the machine does, and
// the goal allows 5 %. But a virtual machine's processor is shared with its host's other
// guests: there the same work can take twice the processor time from one second to the
// next, and runs in turns spread by far more than the goal. So the two of a pair run at
// the same time on one processor, each pair on the next one: whatever slows that
// processor falls on both alike. Each is a fresh process with a HOME of its own; the
// homes, and which starts first, swap from one pair to the next.
constexpr int kPricesRounds = 15;

void RegisterPrices(const Company& c, const goals::Condition& condition) {
    const std::string name = Name("prices", condition, c.online);
    benchmark::RegisterBenchmark(name.c_str(), [&c, condition, name](benchmark::State& state) {
        for (auto _ : state) {
            OpenPairs& pairs = pricesPairs[name];
            const size_t turn = pairs.cpu.Count();
            const bool withFirst = turn % 2 == 0;
            const std::string open = "--open-child ", again = " --again";
            const std::string withRun = open + Quote(c.docPath) + again;
            const std::string withoutRun = open + Quote(c.docPathWithoutPrices) + again;
            const std::string& withHome = withFirst ? openHome : besideHomes[0];
            const std::string& withoutHome = withFirst ? besideHomes[0] : openHome;
            std::FILE* withOut = nullptr;
            std::FILE* withoutOut = nullptr;
            {
                const OnOneProcessor pinned(ProcessorOfTurn(turn));
                if (withFirst) withOut = StartChild(OpenEnvironment(condition, withHome), withRun);
                withoutOut = StartChild(OpenEnvironment(condition, withoutHome), withoutRun);
                if (!withFirst) withOut = StartChild(OpenEnvironment(condition, withHome), withRun);
            }
            // Each child's few lines fit its pipe, so one waits while the other is read.
            const ChildRun with = FinishChild(withOut), without = FinishChild(withoutOut);
            const double rows = static_cast<double>(c.expectedRows);
            const auto listed = [rows](const ChildRun& run) {
                return run.ok && run.values.count("open_seconds") && run.Value("rows", -1) == rows &&
                       run.Value("again_rows", -1) == rows;
            };
            if (!listed(with) || !listed(without)) {
                state.SkipWithError("an open failed, or listed the wrong number of invoices");
                return;
            }
            pairs.cpu.Add(with.Value("open_cpu_seconds"), without.Value("open_cpu_seconds"));
            pairs.againCpu.Add(with.Value("again_cpu_seconds"), without.Value("again_cpu_seconds"));
            state.SetIterationTime(with.Value("open_seconds"));
            state.counters["cpu_ms"] = with.Value("open_cpu_seconds") * 1000;
            state.counters["without_cpu_ms"] = without.Value("open_cpu_seconds") * 1000;
            state.counters["again_cpu_ms"] = with.Value("again_cpu_seconds") * 1000;
            state.counters["without_again_cpu_ms"] = without.Value("again_cpu_seconds") * 1000;
        }
    })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(std::max(settings.repetitions, kPricesRounds))
        ->ReportAggregatesOnly(true);
}

// The cost per invoice added: each repetition a round of opens of the three sizes, each
// in a fresh process, each beside the floor on the same files in a fresh process; the
// round's ratio is the processor time per invoice from the middle size to the largest
// over that from the smallest to the middle, so that a busy spell spoils one round, not
// a step. The floor's own ratio in the same round is what the machine makes of the
// larger step whatever reads it (a fresh process's pages cost more on a loaded host as
// they grow), so the goal is the open's ratio over the floor's. A difference of two times
// takes the whole of their noise: run one after the other on a shared processor, the six
// of a round would each meet another slowdown (see kPricesRounds). So they run at the
// same time on one processor, each round on the next one, in an order that turns with
// the rounds. This row takes at least kScalingRounds rounds, enough for its 95 % range
// to leave out the two extreme ones.
constexpr int kScalingRounds = 9;

void RegisterScaling(const Company& low, const Company& mid, const Company& high, const goals::Condition& condition) {
    const std::string name = Name("scaling", condition, high.online);
    benchmark::RegisterBenchmark(name.c_str(), [&low, &mid, &high, condition](benchmark::State& state) {
        ScalingRounds& rounds = scalingRounds[Label(condition)];
        int round = 0;
        for (auto _ : state) {
            const Company* order[] = {&low, &mid, &high};
            std::rotate(order, order + round % 3, order + 3);
            const std::string* homes[] = {&openHome, &besideHomes[0], &besideHomes[1]};
            std::map<const Company*, std::FILE*> opens, floors;
            {
                const OnOneProcessor pinned(ProcessorOfTurn(static_cast<size_t>(round)));
                for (int i = 0; i < 3; ++i) {
                    const Company* c = order[i];
                    const auto open = [&] {
                        opens[c] = StartChild(OpenEnvironment(condition, *homes[i]), "--open-child " + Quote(c->docPath));
                    };
                    const auto base = [&] {
                        floors[c] = StartChild(ConditionEnvironment(condition), "--floor-child " + Quote(c->folder));
                    };
                    if (round % 2 == 0) {
                        open();
                        base();
                    } else {
                        base();
                        open();
                    }
                }
            }
            // Each child's few lines fit its pipe, so the others wait while one is read.
            std::map<const Company*, double> cpu, floorCpu, faults;
            bool ok = true;
            for (const Company* c : order) {
                const ChildRun run = FinishChild(opens[c]), floor = FinishChild(floors[c]);
                cpu[c] = run.Value("open_cpu_seconds");
                faults[c] = run.Value("open_minor_faults");
                floorCpu[c] = floor.Value("floor_cpu_seconds");
                ok = ok && run.ok && run.values.count("open_cpu_seconds") &&
                     run.Value("rows", -1) == static_cast<double>(c->expectedRows) && floor.ok &&
                     floor.values.count("floor_cpu_seconds") > 0;
            }
            if (!ok) {
                state.SkipWithError("an open or its floor failed, or the open listed the wrong number of invoices");
                return;
            }
            ++round;
            const auto steps = [&](std::map<const Company*, double>& t) {
                return std::pair{(t[&mid] - t[&low]) / (mid.online - low.online),
                                 (t[&high] - t[&mid]) / (high.online - mid.online)};
            };
            const auto [lowStep, highStep] = steps(cpu);
            const auto [floorLowStep, floorHighStep] = steps(floorCpu);
            const auto [lowFaults, highFaults] = steps(faults);
            // A round whose smaller step is not positive says nothing of the cost per invoice.
            if (lowStep > 0 && floorLowStep > 0 && floorHighStep > 0) {
                rounds.program.AddRatio(highStep / lowStep);
                rounds.floor.AddRatio(floorHighStep / floorLowStep);
                rounds.relative.AddRatio((highStep / lowStep) / (floorHighStep / floorLowStep));
            }
            state.SetIterationTime(cpu[&high]);
            state.counters["low_cpu_ms"] = cpu[&low] * 1000;
            state.counters["mid_cpu_ms"] = cpu[&mid] * 1000;
            state.counters["high_cpu_ms"] = cpu[&high] * 1000;
            state.counters["low_step_us"] = lowStep * 1e6;
            state.counters["high_step_us"] = highStep * 1e6;
            state.counters["floor_low_step_us"] = floorLowStep * 1e6;
            state.counters["floor_high_step_us"] = floorHighStep * 1e6;
            state.counters["low_faults_per_invoice"] = lowFaults;
            state.counters["high_faults_per_invoice"] = highFaults;
        }
    })
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(1)
        ->Repetitions(std::max(settings.repetitions, kScalingRounds))
        ->ReportAggregatesOnly(true);
}

// A measure run in this process; a failed run is reported beside the figures.
benchmark::internal::Benchmark* RegisterRun(const std::string& name, std::function<bool()> run) {
    return benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) {
               for (auto _ : state)
                   if (!run()) state.SkipWithError("the run failed");
           })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(settings.repetitions)
        ->ReportAggregatesOnly(true);
}

// Keeps the medians of the repetitions, with their counters, for the tables.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    struct Median {
        double ms = 0;     // wall clock, or the child's own figure for the child runs
        double cpuMs = 0;  // this thread's processor time
        std::map<std::string, double> counters;
        bool failed = false;
        bool ran = false;
        bool Good() const { return ran && !failed; }
        double Counter(const char* key) const {
            const auto it = counters.find(key);
            return it == counters.end() ? 0.0 : it->second;
        }
    };
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            Median& m = medians[run.run_name.function_name];
            if (run.error_occurred) m.failed = true;
            // A single repetition has no aggregates: its one run stands for the median.
            if ((run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") ||
                (run.run_type == Run::RT_Iteration && run.repetitions <= 1 && !run.error_occurred)) {
                m.ran = true;
                m.ms = run.GetAdjustedRealTime();
                m.cpuMs = run.GetAdjustedCPUTime();
                for (const auto& [key, counter] : run.counters) m.counters[key] = counter.value;
            }
        }
    }
    std::map<std::string, Median> medians;
};

bool ParseArgs(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--customers"     ? &settings.customers
                      : arg == "--items"       ? &settings.items
                      : arg == "--invoices"    ? &settings.invoices
                      : arg == "--repetitions" ? &settings.repetitions
                                               : nullptr;
        if (target) {
            if (i + 1 >= argc || !benchargs::ParseCount(argv[++i], *target)) return false;
        } else if (arg == "--keep") {
            settings.keep = true;
        } else if (arg == "--scaling") {
            if (i + 1 >= argc) return false;
            settings.scaling.clear();
            std::stringstream list(argv[++i]);
            std::string part;
            int n = 0;
            while (std::getline(list, part, ',')) {
                if (!benchargs::ParseCount(part.c_str(), n)) return false;
                settings.scaling.push_back(n);
            }
            if (settings.scaling.empty()) return false;
        } else {
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    // Smallest first: the cost per invoice compares the steps between them.
    std::sort(settings.scaling.begin(), settings.scaling.end());
    settings.scaling.erase(std::unique(settings.scaling.begin(), settings.scaling.end()), settings.scaling.end());
    // Older invoices are numbered below the online ones.
    for (int n : settings.scaling)
        if (n / 10 >= benchcompany::kFirstOnlineNumber) return false;
    return settings.invoices / 10 < benchcompany::kFirstOnlineNumber;
}

std::string Format(const char* format, double a, double b = 0) {
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

void Row(const std::string& measure, const std::string& figure, const std::string& against, const char* goal,
         const char* met) {
    std::printf("| %-56s | %-16s | %-26s | %-8s | %-7s |\n", measure.c_str(), figure.c_str(), against.c_str(), goal, met);
}

// The measures of this process's own work, in a child under each condition: the
// download's transfers beside libcurl's and the invoice PDF at 200 rows beside ten at
// 20 rows, each in pairs in turns on this thread's processor time; the download-all run
// as a figure.
constexpr int kOwnPairs = 9;

// The pairs of one of those goals, printed for the parent: the median of the ratios,
// its 95 % range and the count, and the medians of either side.
void PairResults(const std::string& key, const paired::Ratios& pairs, const std::vector<double>& measure,
                 const std::vector<double>& floor) {
    const auto [low, high] = pairs.Interval();
    Result((key + "_ratio").c_str(), pairs.Median());
    Result((key + "_ratio_low").c_str(), low);
    Result((key + "_ratio_high").c_str(), high);
    Result((key + "_pairs").c_str(), static_cast<double>(pairs.Count()));
    Result((key + "_cpu_ms").c_str(), paired::Median(measure) * 1000);
    Result((key + "_floor_cpu_ms").c_str(), paired::Median(floor) * 1000);
}

// Times run on this thread's processor time into seconds; false when it failed.
bool TimeCpu(const std::function<bool()>& run, std::vector<double>& seconds) {
    const double start = paired::ThreadCpuSeconds();
    const bool ok = run();
    seconds.push_back(paired::ThreadCpuSeconds() - start);
    return ok;
}

// The child of those measures: its benchmark output goes to stderr, its figures to stdout.
int RunOwnChild(int argc, char** argv) {
    const TestHome home;  // the download's client data and log
    wxInitializer wx;
    wxLogNull quiet;
    if (!ParseArgs(argc, argv)) return 2;
    benchmark::Initialize(&argc, argv);
    download::Service service(settings.customers, settings.items, settings.invoices);
    const std::vector<wxString> pages = service.connected ? service.PageQueries() : std::vector<wxString>();
    download::Service* d = &service;
    const int pairs = std::max(settings.repetitions, kOwnPairs);

    std::vector<double> client, bare;
    bool fetched = d->FetchThroughClient(pages) && d->FetchBare(pages);  // once each before any is timed
    fetched = fetched && paired::InTurns(
                             pairs, [&] { return TimeCpu([&] { return d->FetchThroughClient(pages); }, client); },
                             [&] { return TimeCpu([&] { return d->FetchBare(pages); }, bare); });
    if (fetched) {
        paired::Ratios ratios;
        for (size_t i = 0; i < client.size() && i < bare.size(); ++i) ratios.Add(client[i], bare[i]);
        PairResults("transfers", ratios, client, bare);
    }

    const wxString pdfPath = wxFileName::CreateTempFileName("mbbench") + ".pdf";
    const wxString markup20 = pdfpage::InvoiceMarkup(20), markup200 = pdfpage::InvoiceMarkup(200);
    std::vector<double> large, tenSmall;
    bool printed = InvoiceRenderer::WritePdf(markup20, pdfPath) && InvoiceRenderer::WritePdf(markup200, pdfPath);
    printed = printed && paired::InTurns(
                             pairs, [&] { return TimeCpu([&] { return InvoiceRenderer::WritePdf(markup200, pdfPath); }, large); },
                             [&] {
                                 return TimeCpu(
                                     [&] {
                                         bool ok = true;
                                         for (int i = 0; i < 10; ++i) ok = InvoiceRenderer::WritePdf(markup20, pdfPath) && ok;
                                         return ok;
                                     },
                                     tenSmall);
                             });
    if (printed) {
        paired::Ratios ratios;
        for (size_t i = 0; i < large.size() && i < tenSmall.size(); ++i) ratios.Add(large[i], tenSmall[i]);
        PairResults("pdf_rows", ratios, large, tenSmall);
    }
    ::unlink(pdfPath.utf8_str());
    ::unlink(pdfPath.BeforeLast('.').utf8_str());

    RegisterRun("download_all", [d] { return d->DownloadAll(); })->Iterations(1)->Repetitions(std::min(settings.repetitions, 3));
    MedianReporter reporter;
    reporter.SetOutputStream(&std::cerr);
    reporter.SetErrorStream(&std::cerr);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const MedianReporter::Median& all = reporter.medians["download_all"];
    if (all.Good()) Result("download_all_ms", all.ms);
    Result("pages", static_cast<double>(pages.size()));
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--open-child") == 0)
        return RunOpenChild(argv[2], false, argc == 4 && std::strcmp(argv[3], "--again") == 0);
    if (argc == 3 && std::strcmp(argv[1], "--steps-child") == 0) return RunOpenChild(argv[2], true, false);
    if (argc == 3 && std::strcmp(argv[1], "--floor-child") == 0) return RunFloorChild(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "--own-child") == 0) return RunOwnChild(argc - 1, argv + 1);

    wxInitializer wx;
    wxLogNull quiet;  // the loads log every file they open; failures are printed below
    if (!ParseArgs(argc, argv)) {
        std::fprintf(stderr,
                     "usage: %s [--repetitions N] [--customers N] [--items N] [--invoices N] [--scaling A,B,C] [--keep]\n"
                     "  sizes are online invoices (below 1000000), each with 40 %% new and 10 %% older beside it\n",
                     argv[0]);
        return 2;
    }
    if (!std::getenv("DISPLAY")) std::fprintf(stderr, "no DISPLAY: run under xvfb-run -a\n");
    // The own measures' children take the same sizes and benchmark flags.
    std::string ownArguments = "--own-child --repetitions " + std::to_string(settings.repetitions) + " --customers " +
                               std::to_string(settings.customers) + " --items " + std::to_string(settings.items) +
                               " --invoices " + std::to_string(settings.invoices);
    for (int i = 1; i < argc; ++i) ownArguments += " " + Quote(argv[i]);
    // The repetitions of every measure interleaved at random, so that a change in the
    // machine's load falls on the program and its floor alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    char pattern[] = "/tmp/mb-bench-open.XXXXXX";
    const std::string root = ::mkdtemp(pattern);
    openHome = root + "/home";
    wxFileName::Mkdir(wxString::FromUTF8(openHome), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    for (size_t i = 0; i < besideHomes.size(); ++i) {
        besideHomes[i] = root + "/home-beside-" + std::to_string(i + 1);
        wxFileName::Mkdir(wxString::FromUTF8(besideHomes[i]), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
    }

    std::set<int> sizes(settings.scaling.begin(), settings.scaling.end());
    sizes.insert(settings.invoices);
    std::map<int, std::unique_ptr<Company>> companies;
    for (int n : sizes) {
        auto c = std::make_unique<Company>();
        c->online = n;
        c->shape = benchcompany::Shape::ForOnline(n);
        c->shape.customers = settings.customers;
        c->shape.items = settings.items;
        c->docPath = root + "/docs-" + std::to_string(n);
        const wxString doc = wxString::FromUTF8(c->docPath);
        c->folder = CompanyFolderIn(doc, ChooseCompanyFolder(doc, CompanyIndex(), kCompany, "")).utf8_string();
        wxFileName::Mkdir(wxString::FromUTF8(c->folder), wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL);
        c->expectedRows = static_cast<size_t>(c->shape.online + c->shape.fresh + c->shape.older);
        const auto start = Clock::now();
        std::printf("Generating: %d customers, %d items, %d online, %d new and %d older invoices", c->shape.customers,
                    c->shape.items, c->shape.online, c->shape.fresh, c->shape.older);
        std::fflush(stdout);
        benchcompany::WriteCompanyFolder(c->folder, c->shape);
        if (n == settings.invoices) {
            // The same company without the typed prices, for the open's cost of the file.
            c->docPathWithoutPrices = c->docPath + "-without-typed-prices";
            std::error_code error;
            std::filesystem::copy(c->docPath, c->docPathWithoutPrices, std::filesystem::copy_options::recursive, error);
            const wxString doc = wxString::FromUTF8(c->docPathWithoutPrices);
            const wxString copy = CompanyFolderIn(doc, ChooseCompanyFolder(doc, CompanyIndex(), kCompany, ""));
            if (error || !wxRemoveFile(wxFileName(copy, kSentPricesFileName).GetFullPath()))
                std::fprintf(stderr, "the company without its typed prices could not be made\n");
        }
        std::printf(" (%.1f s)\n", Seconds(start));
        companies[n] = std::move(c);
    }

    // The cost per invoice: the step from the middle size to the largest against the
    // step from the smallest to the middle, which no fixed cost of the open flatters.
    const std::vector<int>& scale = settings.scaling;
    const Company& company = *companies.at(settings.invoices);
    const Company& low = *companies.at(scale.front());
    const Company& mid = *companies.at(scale[scale.size() / 2]);
    const Company& high = *companies.at(scale.back());
    const bool three = low.online < mid.online && mid.online < high.online;
    for (const goals::Condition& condition : kConditions) {
        RegisterOpen(company, condition);
        RegisterPrices(company, condition);
        if (three) RegisterScaling(low, mid, high, condition);
    }

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;

    // The own measures, a child under each condition.
    std::map<std::string, ChildRun> own;
    for (const goals::Condition& condition : kConditions) {
        std::printf("The download's transfers and the invoice PDF under %s\n", Label(condition).c_str());
        std::fflush(stdout);
        own[Label(condition)] = RunChild(ConditionEnvironment(condition), ownArguments);
    }
    // One run of the steps one by one, to show where the open's time goes.
    const ChildRun steps = RunChild(OpenEnvironment(kConditions.front()), "--steps-child " + Quote(company.docPath));

    // ---- the table
    const auto open = [&](const goals::Condition& c, int n) -> MedianReporter::Median& { return m[Name("open", c, n)]; };
    const int reps = settings.repetitions;
    const std::string size = std::to_string(company.online / 1000) + "k";
    std::printf("\nMedians of %d runs (the download's of %d), Release build, under each fault regime (default; "
                "hugetlb: GLIBC_TUNABLES=%s in every child) and locale. The open: from the click on Select "
                "Company to the list's first paint, each run a fresh process; the floor beside it also in a fresh "
                "process under the same condition (RapidJSON's DOM through a 64 KiB stream, the CSV files in 64 KiB "
                "blocks split into checked lines), the two in pairs in turns. Processor time: the child's user and "
                "system time over the measure (CLOCK_PROCESS_CPUTIME_ID, every thread). Memory: the resident size "
                "the open adds. A timed goal's ratio is the median of its pairs' ratios (of its rounds' for the cost "
                "per invoice added), with their 95 %% range.\n",
                reps, std::min(reps, 3), goals::kHugeTlbTunable);
    // A goal's row here and its line in the closing table; measured is false when a
    // measure it rests on failed or did not run, and the goal is then not met. The ratio
    // is the median of pairs' ratios where pairs are given, else program / against.
    const auto goal = [](const goals::Condition& condition, bool measured, const std::string& key,
                         const std::string& text, const std::string& row, double program, double against,
                         const char* unit, double limit, std::string detail, const paired::Ratios* pairs,
                         const char* what = "pairs") {
        if (pairs) measured = measured && !pairs->Empty();
        const double ratio = pairs ? pairs->Median() : against > 0 ? program / against : 0;
        if (pairs && !pairs->Empty()) detail += ", " + pairs->Describe(what);
        const bool met = measured && (pairs || against > 0) ? goals::Report(condition, key, text, ratio, limit, detail)
                                                            : goals::Failed(condition, key, text, limit, "not measured: " + detail);
        char limitText[32];
        std::snprintf(limitText, sizeof limitText, "<= %gx", limit);
        Row(row, Format("%.1f ", program) + unit, Format("%.2fx ", ratio) + Format("%.1f ", against) + unit, limitText,
            met ? "met" : "NOT met");
    };
    // A goal measured in the own child, in pairs there.
    const auto childGoal = [](const goals::Condition& condition, const ChildRun& r, const std::string& prefix,
                              const std::string& key, const std::string& text, const std::string& row, double limit,
                              const std::string& detail) {
        const auto value = [&](const char* suffix) { return r.Value((prefix + suffix).c_str()); };
        const bool measured = r.ok && r.values.count(prefix + "_ratio") > 0 && value("_pairs") > 0;
        const double ratio = value("_ratio");
        char range[96];
        std::snprintf(range, sizeof range, ", median of %.0f pairs, 95 %% range %.2f to %.2f", value("_pairs"),
                      value("_ratio_low"), value("_ratio_high"));
        const std::string full = detail + Format(" (%.1f ms vs %.1f ms)", value("_cpu_ms"), value("_floor_cpu_ms")) + range;
        const bool met = measured ? goals::Report(condition, key, text, ratio, limit, full)
                                  : goals::Failed(condition, key, text, limit, "not measured: " + detail);
        char limitText[32];
        std::snprintf(limitText, sizeof limitText, "<= %gx", limit);
        Row(row, Format("%.1f ms", value("_cpu_ms")), Format("%.2fx ", ratio) + Format("%.1f ms", value("_floor_cpu_ms")),
            limitText, met ? "met" : "NOT met");
    };
    for (const goals::Condition& condition : kConditions) {
        std::printf("\nUnder %s:\n", Label(condition).c_str());
        Row("measure", "figure", "against", "goal", "");
        std::printf("|%s|%s|%s|%s|%s|\n", std::string(58, '-').c_str(), std::string(18, '-').c_str(),
                    std::string(28, '-').c_str(), std::string(10, '-').c_str(), std::string(9, '-').c_str());
        const std::string openName = Name("open", condition, company.online);
        const MedianReporter::Median& o = open(condition, company.online);
        const OpenPairs& pairs = openPairs[openName];
        const double floorMs = o.Counter("floor_ms"), floorCpu = o.Counter("floor_cpu_ms"), bytes = o.Counter("bytes");
        // C.UTF-8 names no language; any other locale must be the language the run found.
        const std::string& locale = condition.locale;
        const std::string seen = localesSeen[openName];
        const bool right = !o.ran || locale.rfind("C.", 0) == 0 || seen.rfind(locale.substr(0, locale.find('.')), 0) == 0;
        const std::string wrong = right ? "" : " (ran under " + seen + "!)";
        const bool measured = o.Good() && right;
        const double openCpu = o.Counter("cpu_ms"), againCpu = o.Counter("again_cpu_ms");
        goal(condition, measured, "open_cpu", "Select Company to a filled list, " + size + ": processor time (x floor)",
             "open " + size + ", processor time vs floor" + wrong, openCpu, floorCpu, "ms", 1.5,
             Format("open %.0f ms vs floor %.0f ms of processor time", openCpu, floorCpu), &pairs.cpu);
        goal(condition, measured, "open_wall", "Select Company to a filled list, " + size + ": wall time (x floor)",
             "open " + size + ", wall time vs floor" + wrong, o.ms, floorMs, "ms", 3,
             Format("open %.0f ms vs floor %.0f ms", o.ms, floorMs), &pairs.wall);
        goal(condition, measured, "open_again_cpu",
             "the same company opened again in the window, " + size + ": processor time (x floor)",
             "open again in the same process, processor time vs floor", againCpu, floorCpu, "ms", 1.5,
             Format("open again %.0f ms vs floor %.0f ms of processor time", againCpu, floorCpu), &pairs.againCpu);
        Row("  its wall time", Format("%.1f ms", o.Counter("again_ms")), "", "figure", "");
        {
            const MedianReporter::Median& p = m[Name("prices", condition, company.online)];
            const OpenPairs& with = pricesPairs[Name("prices", condition, company.online)];
            const double withCpu = p.Counter("cpu_ms"), withoutCpu = p.Counter("without_cpu_ms");
            const double againWith = p.Counter("again_cpu_ms"), againWithout = p.Counter("without_again_cpu_ms");
            goal(condition, p.Good(), "open_prices_cpu",
                 "Select Company to a filled list, " + size +
                     ", with the typed prices of every online invoice: processor time (x without the file)",
                 "  the open with the typed prices vs without, CPU", withCpu, withoutCpu, "ms", 1.05,
                 Format("open %.0f ms vs %.0f ms without the file", withCpu, withoutCpu), &with.cpu);
            goal(condition, p.Good(), "open_prices_again_cpu",
                 "the same opened again, with the typed prices: processor time (x without the file)",
                 "  the open again with the typed prices vs without, CPU", againWith, againWithout, "ms", 1.05,
                 Format("open again %.0f ms vs %.0f ms without the file", againWith, againWithout), &with.againCpu);
        }
        {
            const MedianReporter::Median& r = m[Name("scaling", condition, high.online)];
            const auto kilo = [](int n) { return n % 1000 ? std::to_string(n) : std::to_string(n / 1000) + "k"; };
            const std::string steps = kilo(mid.online) + " to " + kilo(high.online) + " vs " + kilo(low.online) + " to " +
                                      kilo(mid.online);
            const ScalingRounds& rounds = scalingRounds[Label(condition)];
            goal(condition, three && r.Good(), "open_per_invoice",
                 "open: processor time per invoice added, " + steps + ", its ratio over the floor's",
                 "open per invoice added, " + steps + ", CPU, over the floor's", r.Counter("high_step_us"),
                 r.Counter("low_step_us"), "us", 1.2,
                 three ? Format("open %.2fx", rounds.program.Median()) +
                             Format(" (%.1f vs %.1f us per invoice), ", r.Counter("high_step_us"), r.Counter("low_step_us")) +
                             Format("floor %.2fx", rounds.floor.Median()) +
                             Format(" (%.2f vs %.2f us per invoice), ", r.Counter("floor_high_step_us"),
                                    r.Counter("floor_low_step_us")) +
                             Format("minor faults per invoice %.3f vs %.3f, medians of the rounds",
                                    r.Counter("high_faults_per_invoice"), r.Counter("low_faults_per_invoice"))
                       : std::string("needs three company sizes (--scaling A,B,C)"),
                 three ? &rounds.relative : nullptr, "rounds");
            const std::pair<const Company*, const char*> sizes[] = {{&low, "low_cpu_ms"}, {&mid, "mid_cpu_ms"}, {&high, "high_cpu_ms"}};
            if (three)
                for (const auto& [c, key] : sizes)
                    Row("  open " + kilo(c->online) + ", processor time", Format("%.1f ms", r.Counter(key)), "", "figure", "");
        }
        {
            const double rss = o.Counter("rss_growth") / kMB, heap = o.Counter("heap_growth") / kMB, read = bytes / kMB;
            goal(condition, o.Good(), "open_memory", "memory the open adds, " + size + " (x bytes read)",
                 "resident memory the open adds vs bytes read, " + size, rss, read, "MB", 2,
                 Format("%.0f MB resident vs %.0f MB of files", rss, read), nullptr);
            Row("  of it, held by the allocator for the open", Format("%.1f MB", heap),
                Format("%.2fx", read > 0 ? heap / read : 0), "-", "");
            const double quitMs = o.Counter("quit_seconds") * 1000;
            goal(condition, o.Good(), "quit", "quitting after the open, " + size + " (x the open's floor)",
                 "quitting after the open vs its floor, " + size, quitMs, floorMs, "ms", 1,
                 Format("%.0f ms vs floor %.0f ms", quitMs, floorMs), &pairs.quit);
            if (o.Counter("questions") > 0)
                Row("  questions the open asked (answered No)", Format("%.0f", o.Counter("questions")), "", "0", "NOT met");
        }
        {
            const ChildRun& r = own[Label(condition)];
            const double pageCount = r.Value("pages");
            childGoal(condition, r, "transfers", "transfers",
                      "transfers of " + Format("%.0f", pageCount) + " pages, processor time (x libcurl)",
                      "QBOnline::GetQueryToFile, " + Format("%.0f", pageCount) + " pages vs libcurl, CPU", 1.1,
                      "the client vs libcurl");
            Row("download-all run, real 100 ms page pauses", Format("%.1f s", r.Value("download_all_ms") / 1000), "",
                "figure", "");
            childGoal(condition, r, "pdf_rows", "pdf_rows", "PDF of 200 rows (x ten times 20 rows), processor time",
                      "PDF of 200 rows vs ten times 20 rows, CPU", 1, "200 rows vs ten of 20 rows");
        }
    }
    std::printf("Resident memory is the measure of the memory goal: what the process holds after the open beyond "
                "what it held before, allocator overhead and freed but kept pages included, in a fresh process as "
                "at a user's open; the allocator's figure is what the open's data itself holds.\n");
    if (!steps.steps.empty()) {
        std::printf("\nThe open's steps one by one, %s under %s (one run): wall time, processor time, and the heap "
                    "each leaves held\n",
                    size.c_str(), Label(kConditions.front()).c_str());
        for (const ChildRun::Step& s : steps.steps)
            std::printf("  %-22s %7.0f ms %7.0f ms %7.0f MB\n", s.what.c_str(), s.seconds * 1000, s.cpuSeconds * 1000,
                        s.heap / kMB);
    }
    if (settings.keep)
        std::printf("The companies stay in %s (HOME of the open: %s)\n", root.c_str(), openHome.c_str());
    else
        wxFileName::Rmdir(wxString::FromUTF8(root), wxPATH_RMDIR_RECURSIVE);
    benchmark::Shutdown();
    return 0;
}
