// Opening a large company, from Select Company to a filled list, through the main
// window itself: the click on Select Company with the stored company chosen, and every
// step the window runs before the list shows (the invoice files, the reference lists,
// the checks for unreadable files and duplicates, the list's fill and sort, its first
// paint). Each run is a fresh copy of this executable under the locale it is asked for,
// as a user's start of the program is, and beside each the floor on the same files
// (RapidJSON parsing the JSON files into its DOM, the CSV files read and split into
// checked lines), also in a fresh process. Then the memory the open adds, the quit after
// it, the cost per invoice at the smallest and largest company, and the rows kept from
// before: the download's transfers against libcurl, and the invoice PDF at 20 and 200 rows.
// Prints its own table and appends its goals for scripts/bench's closing table.
//
//   bench_CompanyOpenBench [--repetitions N] [--customers N] [--items N] [--invoices N]
//                          [--scaling A,B,C] [--keep] [benchmark flags]
// Sizes count online invoices; each company has 40 % of that new and 10 % older.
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
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/BenchArgs.h"
#include "bench/BenchCompany.h"
#include "bench/CompanyFloor.h"
#include "bench/DownloadRows.h"
#include "bench/GoalTable.h"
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

// One Select Company in a fresh window, timed from the click to the list's first paint,
// and the close after it, timed until the window and its data are gone. With steps, the
// same steps as the window runs them after the choice, each timed on its own instead.
int RunOpenChild(const std::string& docPath, bool steps) {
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
            const auto start = Clock::now();
            run();
            const double seconds = Seconds(start);
            std::printf("mb-step %s %.9g %.9g\n", what, seconds, MemoryNow().heap - heap);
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
        const auto start = Clock::now();
        wxCommandEvent click(wxEVT_BUTTON, ID_SELECT_COMPANY);
        frame->ProcessWindowEvent(click);
        frame->InvoiceList->Update();
        Result("open_seconds", Seconds(start));
    }
    const Memory after = MemoryNow();
    Result("rss_growth", after.rss - before.rss);
    Result("heap_growth", after.heap - before.heap);
    Result("rows", frame->InvoiceList->GetItemCount());
    Result("selected", frame->CompanySelected ? 1 : 0);
    wxLog::FlushActive();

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
        double heap = 0;  // bytes the step left allocated
    };
    std::vector<Step> steps;
};

// Runs this executable with the arguments in the environment given, and reads its results.
ChildRun RunChild(const std::string& environment, const std::string& arguments) {
    ChildRun run;
    const std::string command = "env -u MARROWBILL_INSTALL_CONF " + environment + " " + Quote(SelfPath()) + " " + arguments;
    std::FILE* out = ::popen(command.c_str(), "r");
    if (!out) return run;
    char line[1024];
    while (std::fgets(line, sizeof line, out)) {
        std::istringstream words(line);
        std::string tag, key;
        double value = 0;
        words >> tag;
        if (tag == "mb" && (words >> key >> value)) run.values[key] = value;
        ChildRun::Step step;
        if (tag == "mb-step" && (words >> step.what >> step.seconds >> step.heap)) run.steps.push_back(step);
        if (tag == "mb-locale") words >> run.locale;
    }
    run.ok = ::pclose(out) == 0;
    return run;
}

struct Company {
    int online = 0;
    benchcompany::Shape shape;
    std::string docPath, folder;
    size_t expectedRows = 0;
};

// The open's runs share one HOME of their own: the access file that offers the
// company, the settings and the program's log.
std::string openHome;

std::string OpenEnvironment(const std::string& locale) {
    return "HOME=" + Quote(openHome) + " XDG_CONFIG_HOME=" + Quote(openHome + "/.config") + " LANG=" + Quote(locale) +
           " LC_ALL=" + Quote(locale);
}

std::string Name(const char* kind, const std::string& locale, int online) {
    return std::string(kind) + "/" + locale + "/" + std::to_string(online);
}

std::map<std::string, std::string> localesSeen;  // benchmark name: the locale its child ran under

void RegisterOpen(const Company& c, const std::string& locale) {
    const std::string name = Name("open", locale, c.online);
    benchmark::RegisterBenchmark(name.c_str(), [&c, locale, name](benchmark::State& state) {
        for (auto _ : state) {
            const ChildRun run = RunChild(OpenEnvironment(locale), "--open-child " + Quote(c.docPath));
            const auto rows = run.values.find("rows");
            if (!run.ok || !run.values.count("open_seconds") || rows == run.values.end() ||
                rows->second != static_cast<double>(c.expectedRows)) {
                state.SkipWithError("the open failed or listed the wrong number of invoices");
                return;
            }
            localesSeen[name] = run.locale;
            state.SetIterationTime(run.values.at("open_seconds"));
            for (const char* key : {"quit_seconds", "rss_growth", "heap_growth", "questions"})
                state.counters[key] = run.values.count(key) ? run.values.at(key) : 0;
        }
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(settings.repetitions)->ReportAggregatesOnly(true);
}

void RegisterFloor(const Company& c) {
    benchmark::RegisterBenchmark(Name("floor", "any", c.online).c_str(), [&c](benchmark::State& state) {
        for (auto _ : state) {
            const ChildRun run = RunChild("", "--floor-child " + Quote(c.folder));
            if (!run.ok || !run.values.count("floor_seconds")) {
                state.SkipWithError("the floor failed");
                return;
            }
            state.SetIterationTime(run.values.at("floor_seconds"));
            state.counters["bytes"] = run.values.at("floor_bytes");
        }
    })->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(settings.repetitions)->ReportAggregatesOnly(true);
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
    std::printf("| %-52s | %-16s | %-26s | %-8s | %-7s |\n", measure.c_str(), figure.c_str(), against.c_str(), goal, met);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--open-child") == 0) return RunOpenChild(argv[2], false);
    if (argc == 3 && std::strcmp(argv[1], "--steps-child") == 0) return RunOpenChild(argv[2], true);
    if (argc == 3 && std::strcmp(argv[1], "--floor-child") == 0) return RunFloorChild(argv[2]);

    const TestHome home;  // the download's client data and log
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
        std::printf(" (%.1f s)\n", Seconds(start));
        companies[n] = std::move(c);
    }

    const Company& company = *companies.at(settings.invoices);
    const Company& low = *companies.at(settings.scaling.front());
    const Company& high = *companies.at(settings.scaling.back());
    for (const std::string& locale : kLocales) RegisterOpen(company, locale);
    for (const Company* c : {&low, &high})
        if (c != &company) RegisterOpen(*c, kLocales[0]);
    RegisterFloor(company);

    // The download of the main company, and the print of one invoice.
    std::printf("Starting the stand-in with %d customers, %d items, %d invoices\n", settings.customers, settings.items,
                settings.invoices);
    download::Service service(settings.customers, settings.items, settings.invoices);
    const std::vector<wxString> pages = service.connected ? service.PageQueries() : std::vector<wxString>();
    download::Service* d = &service;
    RegisterRun("transfer_client", [d, &pages] { return d->FetchThroughClient(pages); });
    RegisterRun("transfer_bare", [d, &pages] { return d->FetchBare(pages); });
    RegisterRun("download_all", [d] { return d->DownloadAll(); })->Iterations(1)->Repetitions(std::min(settings.repetitions, 3));
    const wxString pdfPath = wxFileName::CreateTempFileName("mbbench") + ".pdf";
    for (int rows : {20, 200}) {
        const wxString markup = pdfpage::InvoiceMarkup(rows);
        RegisterRun("pdf_" + std::to_string(rows), [markup, pdfPath] { return InvoiceRenderer::WritePdf(markup, pdfPath); });
    }

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;
    ::unlink(pdfPath.utf8_str());
    ::unlink(pdfPath.BeforeLast('.').utf8_str());

    // One run of the steps one by one, to show where the open's time goes.
    const ChildRun steps = RunChild(OpenEnvironment(kLocales[0]), "--steps-child " + Quote(company.docPath));

    // ---- the table
    const auto open = [&](const std::string& locale, int n) -> MedianReporter::Median& { return m[Name("open", locale, n)]; };
    const MedianReporter::Median& floor = m[Name("floor", "any", company.online)];
    const double floorMs = floor.ms;
    const double bytes = floor.ran ? floor.counters.at("bytes") : 0;
    const int reps = settings.repetitions;
    std::printf("\nMedians of %d runs (the download's of %d), Release build. The open: from the click on Select "
                "Company to the list's first paint, each run a fresh process under the locale named; the floor "
                "beside it also in a fresh process. Memory: the resident size the open adds (see below).\n",
                reps, std::min(reps, 3));
    Row("measure", "figure", "against", "goal", "");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(54, '-').c_str(), std::string(18, '-').c_str(),
                std::string(28, '-').c_str(), std::string(10, '-').c_str(), std::string(9, '-').c_str());
    // A goal's row here and its line in the closing table; measured is false when a
    // measure it rests on failed or did not run, and the goal is then not met.
    const auto goal = [](bool measured, const std::string& key, const std::string& text, const std::string& row,
                         double program, double against, const char* unit, double limit, const std::string& detail) {
        const double ratio = against > 0 ? program / against : 0;
        const bool met = measured && against > 0 ? goals::Report(key, text, ratio, limit, detail)
                                                 : goals::Failed(key, text, limit, "not measured: " + detail);
        char limitText[32];
        std::snprintf(limitText, sizeof limitText, "<= %gx", limit);
        Row(row, Format("%.1f ", program) + unit, Format("%.2fx ", ratio) + Format("%.1f ", against) + unit, limitText,
            met ? "met" : "NOT met");
    };
    const std::string size = std::to_string(company.online / 1000) + "k";
    for (const std::string& locale : kLocales) {
        const MedianReporter::Median& o = open(locale, company.online);
        // C.UTF-8 names no language; any other locale must be the language the run found.
        const std::string seen = localesSeen[Name("open", locale, company.online)];
        const bool right = !o.ran || locale.rfind("C.", 0) == 0 || seen.rfind(locale.substr(0, locale.find('.')), 0) == 0;
        goal(o.Good() && floor.Good() && right, locale == kLocales[0] ? "open_en_AU" : "open_C",
             "Select Company to a filled list, " + size + ", " + locale + " (x floor)",
             "open " + size + " under " + locale + (right ? "" : " (ran under " + seen + "!)") + " vs floor", o.ms,
             floorMs, "ms", 4, Format("%.0f ms vs floor %.0f ms", o.ms, floorMs) + (right ? "" : ", ran under " + seen));
    }
    {
        const MedianReporter::Median &a = open(kLocales[0], low.online), &b = open(kLocales[0], high.online);
        const double perLow = a.ms * 1000 / low.online, perHigh = b.ms * 1000 / high.online;
        const std::string sizes = std::to_string(high.online / 1000) + "k vs " + std::to_string(low.online / 1000) + "k";
        goal(a.Good() && b.Good(), "open_per_invoice", "open: cost per invoice at " + sizes,
             "open per invoice, " + sizes, perHigh, perLow, "us", 1.2,
             Format("%.1f vs %.1f us per invoice", perHigh, perLow));
    }
    {
        const MedianReporter::Median& o = open(kLocales[0], company.online);
        const auto counter = [&](const char* key) { return o.ran ? o.counters.at(key) : 0.0; };
        const double rss = counter("rss_growth") / kMB, heap = counter("heap_growth") / kMB, read = bytes / kMB;
        goal(o.Good() && floor.Good(), "open_memory", "memory the open adds, " + size + " (x bytes read)",
             "resident memory the open adds vs bytes read, " + size, rss, read, "MB", 2,
             Format("%.0f MB resident vs %.0f MB of files", rss, read));
        Row("  of it, held by the allocator for the open", Format("%.1f MB", heap), Format("%.2fx", read > 0 ? heap / read : 0),
            "-", "");
        const double quitMs = counter("quit_seconds") * 1000;
        goal(o.Good() && floor.Good(), "quit", "quitting after the open, " + size + " (x the open's floor)",
             "quitting after the open vs its floor, " + size, quitMs, floorMs, "ms", 1,
             Format("%.0f ms vs floor %.0f ms", quitMs, floorMs));
        double asked = 0;
        for (const std::string& locale : kLocales) {
            const MedianReporter::Median& l = open(locale, company.online);
            if (l.ran) asked += l.counters.at("questions");
        }
        if (asked > 0) Row("  questions the open asked (answered No)", Format("%.0f", asked), "", "0", "NOT met");
    }
    {
        const MedianReporter::Median &client = m["transfer_client"], &bare = m["transfer_bare"];
        goal(client.Good() && bare.Good(), "transfers",
             "transfers of " + std::to_string(pages.size()) + " pages, processor time (x libcurl)",
             "QBOnline::GetQueryToFile, " + std::to_string(pages.size()) + " pages vs libcurl, CPU", client.cpuMs,
             bare.cpuMs, "ms", 1.1, Format("%.0f ms vs %.0f ms", client.cpuMs, bare.cpuMs));
    }
    Row("download-all run, real 100 ms page pauses", Format("%.1f s", m["download_all"].ms / 1000), "", "figure", "");
    {
        const MedianReporter::Median &pdf20 = m["pdf_20"], &pdf200 = m["pdf_200"];
        Row("PDF of a 20-row invoice, processor time", Format("%.1f ms", pdf20.cpuMs), "", "figure", "");
        goal(pdf20.Good() && pdf200.Good(), "pdf_rows", "PDF of 200 rows (x ten times 20 rows), processor time",
             "  200 rows vs ten times 20 rows, CPU", pdf200.cpuMs, 10 * pdf20.cpuMs, "ms", 1,
             Format("%.1f ms vs %.1f ms", pdf200.cpuMs, 10 * pdf20.cpuMs));
    }
    std::printf("Resident memory is the measure of the memory goal: what the process holds after the open beyond "
                "what it held before, allocator overhead and freed but kept pages included, in a fresh process as "
                "at a user's open; the allocator's figure is what the open's data itself holds.\n");
    if (!steps.steps.empty()) {
        std::printf("\nThe open's steps one by one, %s under %s (one run): time, and the heap each leaves held\n",
                    size.c_str(), kLocales[0].c_str());
        for (const ChildRun::Step& s : steps.steps)
            std::printf("  %-22s %7.0f ms %7.0f MB\n", s.what.c_str(), s.seconds * 1000, s.heap / kMB);
    }
    if (settings.keep)
        std::printf("The companies stay in %s (HOME of the open: %s)\n", root.c_str(), openHome.c_str());
    else
        wxFileName::Rmdir(wxString::FromUTF8(root), wxPATH_RMDIR_RECURSIVE);
    benchmark::Shutdown();
    return 0;
}
