// Opening a large company: the CSV invoice file (also with a 400-character description
// on each invoice), the reference lists and the whole open (three invoice files and
// the lists), each beside the bare work on the same files
// (read, decode and split the CSV; parse the JSON), with heap peaks and the scaling of
// the open and the CSV load; the download of the same company from the stand-in; and
// one invoice printed to PDF. Prints one table after Google Benchmark's rows.
//
//   bench_CompanyOpenBench [--customers N] [--items N] [--invoices N] [--local N]
//                          [--scaling A,B,C] [benchmark flags]
#include "Common/TextFile.h"
#include "Common/TextHelpers.h"
#include "Quendry/CompanyFiles.h"
#include "Quendry/InvoiceFile.h"
#include "Quendry/InvoiceRenderer.h"
#include "Quendry/QBInvoiceList.h"
#include "Quendry/QBRefLists.h"
#include "tools/standin/DemoCompany.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <wx/app.h>
#include <wx/filename.h>
#include <wx/init.h>
#include <wx/log.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <limits>
#include <malloc.h>
#include <filesystem>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "bench/DownloadRows.h"
#include "bench/HeapCount.h"
#include "bench/PdfRows.h"
#include "tests/support/TestHome.h"

namespace {

constexpr double kMB = 1024.0 * 1024.0;

struct Sizes {
    int customers = 20000;
    int items = 2000;
    int invoices = 50000;  // online
    int local = 20000;     // in INVOICES-New.dat; the legacy file holds a quarter as many
    std::vector<int> scaling{10000, 50000, 100000};
};
Sizes sizes;

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Writes records as the download stores query pages of 1000.
void WritePages(const std::string& folder, const char* entity, int count,
                const std::function<nlohmann::json(int)>& record) {
    int page = 0;
    for (int start = 0;; start += 1000) {
        const int end = std::min(start + 1000, count);
        nlohmann::json response = nlohmann::json::object();
        if (start < end) {
            nlohmann::json list = nlohmann::json::array();
            for (int i = start; i < end; ++i) list.push_back(record(i));
            response = {{entity, std::move(list)}, {"startPosition", start + 1}, {"maxResults", end - start}};
        }
        const std::string name = folder + "/" + wxString::Format(kQueryPageFileName, entity, ++page).utf8_string();
        gencompany::WriteJson(name, {{"QueryResponse", std::move(response)}, {"time", "2020-09-05T10:15:30.123-07:00"}});
        if (end - start < 1000) return;
    }
}

// description > 0: the first line's description written out to that many characters,
// as a job described in full.
void WriteCsvInvoices(const std::string& path, const gencompany::Options& options, int first, int count,
                      size_t description = 0) {
    InvoiceFile file;
    for (int i = first; i < first + count; ++i) {
        InvoiceRecord invoice = QBInvoiceList::InvoiceFromJson(gencompany::Invoice(options, i));
        invoice.CustomField1 = "PO-" + std::to_string(i);
        invoice.Message = "Thank you for your business.\nPayment within 30 days, please.";
        if (description > 0 && !invoice.lines.empty()) {
            wxString& text = invoice.lines[0].Description;
            const wxString once = text;
            while (text.length() < description) text += ", " + once;
            text.Truncate(description);
        }
        file.invoices.push_back(std::move(invoice));
    }
    file.Save(wxString::FromUTF8(path));
}

// A company folder as the download leaves it, with the local invoice files.
struct Company {
    std::string folder;
    std::vector<std::string> refFiles;  // what LoadRefFiles reads
    std::string newFile, legacyFile, onlineFile;

    Company(int customers, int items, int online, int local) {
        char pattern[] = "/tmp/mb-bench-open.XXXXXX";
        folder = ::mkdtemp(pattern);
        gencompany::Options options;
        options.customers = customers;
        options.items = items;
        options.invoices = std::max(online, local + local / 4);
        const nlohmann::ordered_json demo = standin::DemoCompany("Bench Company");
        auto single = [&](const char* entity) {
            const std::string name = folder + "/" + wxString::Format(kQueryPageFileName, entity, 1).utf8_string();
            nlohmann::json list = nlohmann::json::parse(demo[entity].is_array() ? demo[entity].dump()
                                                                                 : "[" + demo[entity].dump() + "]");
            gencompany::WriteJson(name, {{"QueryResponse", {{entity, list}, {"startPosition", 1}, {"maxResults", list.size()}}}});
        };
        for (const char* entity : {"Term", "TaxCode", "TaxRate", "Preferences", "Employee", "Vendor"}) single(entity);
        gencompany::WriteJson(folder + "/" + kCompanyInfoFileName,
                              {{"CompanyInfo", nlohmann::json::parse(demo["CompanyInfo"].dump())}});
        WritePages(folder, "Customer", customers, [&](int i) { return gencompany::Customer(options, i); });
        WritePages(folder, "Item", items, [&](int i) { return gencompany::Item(options, i); });
        for (const auto& entry : std::filesystem::directory_iterator(folder)) refFiles.push_back(entry.path());

        gencompany::Options onlineOptions = options;
        onlineOptions.invoices = online;
        gencompany::WriteInvoicePages(folder, onlineOptions);
        QBInvoiceList list;
        list.LoadDownloadedPages(wxString::FromUTF8(folder));
        onlineFile = folder + "/" + kQBInvoicesFileName;
        list.SaveFile(wxFileName(wxString::FromUTF8(onlineFile)));

        newFile = folder + "/" + kNewInvoicesFileName;
        legacyFile = folder + "/" + kLegacyInvoicesFileName;
        WriteCsvInvoices(newFile, options, 0, local);
        WriteCsvInvoices(legacyFile, options, local, local / 4);
    }
    ~Company() { wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE); }
};

// ---------------------------------------------------------------------------
// The measured work: each returns what it holds, so that it stays alive while the
// heap is counted.

struct Held {
    std::vector<std::shared_ptr<void>> parts;
};

template <class T>
void Keep(Held& held, std::shared_ptr<T> part) {
    held.parts.push_back(std::move(part));
}

// Read, decode and split into lines: what any CSV load has to do.
void BareCsv(const std::string& path, Held& held) {
    std::string bytes;
    ReadFileBytes(wxString::FromUTF8(path), bytes);
    Keep(held, std::make_shared<std::vector<wxString>>(SplitFileLines(DecodeText(bytes.data(), bytes.size()), false)));
}

void BareJson(const std::string& path, Held& held) {
    Keep(held, std::make_shared<nlohmann::json>(nlohmann::json::parse(ReadAll(path), nullptr, false, true)));
}

void LoadCsv(const std::string& path, Held& held) {
    auto file = std::make_shared<InvoiceFile>();
    if (!file->Load(wxString::FromUTF8(path))) std::fprintf(stderr, "CSV load failed: %s\n", path.c_str());
    Keep(held, file);
}

void LoadRefLists(const Company& c, Held& held) {
    auto lists = std::make_shared<QBRefLists>();
    if (!lists->LoadRefFiles(wxString::FromUTF8(c.folder))) std::fprintf(stderr, "reference lists failed\n");
    Keep(held, lists);
}

void BareRefLists(const Company& c, Held& held) {
    for (const std::string& file : c.refFiles) BareJson(file, held);
}

void OpenCompany(const Company& c, Held& held) {
    LoadRefLists(c, held);
    LoadCsv(c.newFile, held);
    LoadCsv(c.legacyFile, held);
    auto online = std::make_shared<QBInvoiceList>();
    if (!online->LoadFile(wxFileName(wxString::FromUTF8(c.onlineFile)))) std::fprintf(stderr, "online list failed\n");
    Keep(held, online);
}

void BareOpen(const Company& c, Held& held) {
    BareRefLists(c, held);
    BareCsv(c.newFile, held);
    BareCsv(c.legacyFile, held);
    BareJson(c.onlineFile, held);
}

using Work = std::function<void(Held&)>;

struct Heap {
    double peak = 0;  // above what was held before
    double held = 0;  // what the result holds
};

Heap MeasureHeap(const Work& work) {
    const long long before = heapNow.load();
    heapPeak = before;
    Heap heap;
    {
        Held held;
        work(held);
        heap.held = static_cast<double>(heapNow.load() - before);
        heap.peak = static_cast<double>(heapPeak.load() - before);
    }
    return heap;
}

// Each run pays for its own frees. The allocator defers the merging of freed small
// chunks to the next request of a large-bin size, which would charge it to whichever
// run comes next; one such request ends the run instead.
void SettleHeap() {
    void* block = std::malloc(4096);
    benchmark::DoNotOptimize(block);
    std::free(block);
}

// Repetitions of each measure; --benchmark_repetitions=N sets it (the smoke run asks for one).
int repetitions = 5;

void Register(const std::string& name, Work work, long long items) {
    benchmark::RegisterBenchmark(name.c_str(), [work, items](benchmark::State& state) {
        for (auto _ : state) {
            {
                Held held;
                work(held);
                benchmark::DoNotOptimize(held);
            }
            SettleHeap();
        }
        state.SetItemsProcessed(state.iterations() * items);
    })->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(repetitions)->ReportAggregatesOnly(true);
}

// A measure that is not a load; a failed run is reported beside the figures.
benchmark::internal::Benchmark* RegisterRun(const std::string& name, std::function<bool()> run) {
    return benchmark::RegisterBenchmark(name.c_str(), [run](benchmark::State& state) {
               for (auto _ : state)
                   if (!run()) state.SkipWithError("the run failed");
           })
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(repetitions)
        ->ReportAggregatesOnly(true);
}

// Keeps the medians of the repetitions for the table.
class MedianReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // A single repetition has no aggregates: its one run stands for the median.
        for (const Run& run : runs)
            if ((run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") ||
                (run.run_type == Run::RT_Iteration && run.repetitions <= 1)) {
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
                cpuMedians[run.run_name.function_name] = run.GetAdjustedCPUTime();
            }
    }
    std::map<std::string, double> medians;     // ms, wall clock
    std::map<std::string, double> cpuMedians;  // ms, this thread's processor time
};

bool ParseSize(const char* text, int& value) {
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (end == text || *end || v < 1) return false;
    value = static_cast<int>(v);
    return true;
}

bool ParseArgs(int& argc, char** argv) {
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        int* target = arg == "--customers" ? &sizes.customers
                      : arg == "--items"   ? &sizes.items
                      : arg == "--invoices" ? &sizes.invoices
                      : arg == "--local"   ? &sizes.local
                                           : nullptr;
        if (target) {
            if (i + 1 >= argc || !ParseSize(argv[++i], *target)) return false;
        } else if (arg == "--scaling") {
            if (i + 1 >= argc) return false;
            sizes.scaling.clear();
            std::stringstream list(argv[++i]);
            std::string part;
            int n = 0;
            while (std::getline(list, part, ','))
                if (ParseSize(part.c_str(), n)) sizes.scaling.push_back(n);
        } else {
            if (arg.rfind("--benchmark_repetitions=", 0) == 0 && !ParseSize(arg.c_str() + 24, repetitions)) return false;
            argv[kept++] = argv[i];
        }
    }
    argc = kept;
    return true;
}

void Row(const char* measure, double program, double baseline, const char* unit, const char* goal, bool met) {
    std::printf("| %-44s | %10.1f %-2s | %10.1f %-2s | %6.2fx | %-8s | %-4s |\n", measure, program, unit, baseline, unit,
                baseline > 0 ? program / baseline : 0.0, goal, met ? "met" : "NOT");
}

// A measure with a goal of its own rather than a baseline.
void AbsoluteRow(const char* measure, double program, const char* unit, const char* goal, bool met) {
    std::printf("| %-44s | %10.1f %-2s | %13s | %7s | %-8s | %-4s |\n", measure, program, unit, "-", "-", goal,
                met ? "met" : "NOT");
}

}  // namespace

int main(int argc, char** argv) {
    const TestHome home;  // the client's data folder and log
    wxInitializer wx;
    wxLogNull quiet;  // the loads log every file they open; failures are printed below
    if (!ParseArgs(argc, argv)) {
        std::fprintf(stderr, "usage: %s [--customers N] [--items N] [--invoices N] [--local N] [--scaling A,B,C]\n", argv[0]);
        return 2;
    }
    // The repetitions of every measure interleaved at random, so that a change in the
    // machine's load falls on the program and its baseline alike.
    std::vector<char*> args(argv, argv + argc);
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    args.insert(args.begin() + 1, interleave);
    int count = static_cast<int>(args.size());
    benchmark::Initialize(&count, args.data());

    std::printf("Generating: %d customers, %d items, %d online invoices, %d + %d local invoices\n", sizes.customers,
                sizes.items, sizes.invoices, sizes.local, sizes.local / 4);
    const Company company(sizes.customers, sizes.items, sizes.invoices, sizes.local);
    const Company* c = &company;
    const Work csv = [c](Held& h) { LoadCsv(c->newFile, h); };
    const Work csvBare = [c](Held& h) { BareCsv(c->newFile, h); };
    const Work refs = [c](Held& h) { LoadRefLists(*c, h); };
    const Work refsBare = [c](Held& h) { BareRefLists(*c, h); };
    const Work open = [c](Held& h) { OpenCompany(*c, h); };
    const Work openBare = [c](Held& h) { BareOpen(*c, h); };
    Register("csv_load", csv, sizes.local);
    Register("csv_bare", csvBare, sizes.local);

    // The same count of invoices with long descriptions: long quoted fields.
    const std::string longFile = company.folder + "/INVOICES-long.dat";
    {
        gencompany::Options options;
        options.customers = sizes.customers;
        options.items = sizes.items;
        options.invoices = sizes.local;
        WriteCsvInvoices(longFile, options, 0, sizes.local, 400);
        InvoiceFile check;
        check.Load(wxString::FromUTF8(longFile));
        if (check.invoices.size() != static_cast<size_t>(sizes.local))
            std::fprintf(stderr, "the long-description file loaded %zu of %d invoices\n", check.invoices.size(),
                         sizes.local);
    }
    Register("csv_long_load", [longFile](Held& h) { LoadCsv(longFile, h); }, sizes.local);
    Register("csv_long_bare", [longFile](Held& h) { BareCsv(longFile, h); }, sizes.local);
    Register("reflists_load", refs, sizes.customers + sizes.items);
    Register("reflists_bare", refsBare, sizes.customers + sizes.items);
    Register("open", open, sizes.local + sizes.invoices);
    Register("open_bare", openBare, sizes.local + sizes.invoices);

    // Scaling: the same company shape at each invoice count (online and local alike).
    std::vector<std::unique_ptr<Company>> scaled;
    for (int n : sizes.scaling) {
        scaled.push_back(std::make_unique<Company>(sizes.customers, sizes.items, n, n));
        const Company* s = scaled.back().get();
        Register("scale_open_" + std::to_string(n), [s](Held& h) { OpenCompany(*s, h); }, n);
        Register("scale_csv_" + std::to_string(n), [s](Held& h) { LoadCsv(s->newFile, h); }, n);
        Register("scale_bare_" + std::to_string(n), [s](Held& h) { BareOpen(*s, h); }, n);
    }

    // The download of the same company, and the print of one invoice.
    std::printf("Starting the stand-in with %d customers, %d items, %d invoices\n", sizes.customers, sizes.items,
                sizes.invoices);
    download::Service service(sizes.customers, sizes.items, sizes.invoices);
    const std::vector<wxString> pages = service.connected ? service.PageQueries() : std::vector<wxString>();
    download::Service* d = &service;
    RegisterRun("transfer_client", [d, &pages] { return d->FetchThroughClient(pages); });
    RegisterRun("transfer_bare", [d, &pages] { return d->FetchBare(pages); });
    RegisterRun("download_all", [d] { return d->DownloadAll(); })->Iterations(1)->Repetitions(std::min(repetitions, 3));
    const wxString pdfPath = wxFileName::CreateTempFileName("mbbench") + ".pdf";
    for (int rows : {20, 200}) {
        const wxString markup = pdfpage::InvoiceMarkup(rows);
        RegisterRun("pdf_" + std::to_string(rows), [markup, pdfPath] { return InvoiceRenderer::WritePdf(markup, pdfPath); });
    }

    // On this virtual machine a page that the process touches for the first time, or
    // again after handing it back, costs a varying amount that can double a run of the
    // open. Freed memory stays with the process, and the largest open runs once before
    // any is timed: every run then measures the loads, on the program's side and the
    // baseline's alike.
    ::mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    {
        const Company& largest = scaled.empty() ? company : *scaled.back();
        Held warm;
        OpenCompany(largest, warm);
        BareOpen(largest, warm);
    }

    MedianReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& m = reporter.medians;

    const Heap csvHeap = MeasureHeap(csv);
    const Heap openHeap = MeasureHeap(open);
    const Heap openBareHeap = MeasureHeap(openBare);

    std::printf("\nMedians of %d runs (the download's of %d), Release build; heap in MB (operator new, peak above the "
                "start); the PDF rows in processor time\n",
                repetitions, std::min(repetitions, 3));
    std::printf("| %-44s | %13s | %13s | %7s | %-8s | %-4s |\n", "measure", "program", "baseline", "ratio", "goal", "");
    std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(46, '-').c_str(), std::string(15, '-').c_str(),
                std::string(15, '-').c_str(), std::string(9, '-').c_str(), std::string(10, '-').c_str(),
                std::string(6, '-').c_str());
    const double csvRatio = m["csv_load"] / m["csv_bare"];
    Row(("InvoiceFile::Load, " + std::to_string(sizes.local) + " invoices vs read+decode+split").c_str(), m["csv_load"],
        m["csv_bare"], "ms", "<= 3x", csvRatio <= 3);
    Row("  its peak heap vs the heap the list holds", csvHeap.peak / kMB, csvHeap.held / kMB, "MB", "<= 1.5x",
        csvHeap.peak <= 1.5 * csvHeap.held);
    Row("  the same with 400-char descriptions", m["csv_long_load"], m["csv_long_bare"], "ms", "<= 3x",
        m["csv_long_load"] <= 3 * m["csv_long_bare"]);
    Row("QBRefLists::LoadRefFiles vs bare parse", m["reflists_load"], m["reflists_bare"], "ms", "<= 1.5x",
        m["reflists_load"] <= 1.5 * m["reflists_bare"]);
    Row("company open vs bare parse and read", m["open"], m["open_bare"], "ms", "<= 1.15x",
        m["open"] <= 1.15 * m["open_bare"]);
    Row("  peak heap of the open vs of the bare work", openHeap.peak / kMB, openBareHeap.peak / kMB, "MB", "<= 1.1x",
        openHeap.peak <= 1.1 * openBareHeap.peak);

    const double transfer = m["transfer_client"], transferBare = m["transfer_bare"];
    Row(("QBOnline::GetQueryToFile, " + std::to_string(pages.size()) + " pages vs libcurl").c_str(), transfer,
        transferBare, "ms", "<= 1.1x", transfer <= 1.1 * transferBare);
    AbsoluteRow("download-all run, real 100 ms page pauses", m["download_all"] / 1000, "s", "<= 30 s",
                m["download_all"] <= 30000);
    auto& cpu = reporter.cpuMedians;
    AbsoluteRow("PDF of a 20-row invoice, processor time", cpu["pdf_20"], "ms", "<= 10 ms", cpu["pdf_20"] <= 10);
    Row("  200 rows vs ten times 20 rows", cpu["pdf_200"], 10 * cpu["pdf_20"], "ms", "<= 1x",
        cpu["pdf_200"] <= 10 * cpu["pdf_20"]);
    ::unlink(pdfPath.utf8_str());
    ::unlink(pdfPath.BeforeLast('.').utf8_str());

    if (!sizes.scaling.empty()) {
        const int low = sizes.scaling.front(), high = sizes.scaling.back();
        for (const std::string kind : {"open", "csv", "bare"}) {
            auto perThousand = [&](int n) { return m["scale_" + kind + "_" + std::to_string(n)] * 1000.0 / n; };
            std::printf("scaling of %-4s (ms per 1000 invoices):", kind.c_str());
            for (int n : sizes.scaling) std::printf("  %d: %.2f", n, perThousand(n));
            const double perLow = perThousand(low), perHigh = perThousand(high);
            std::printf("   %d vs %d: %.2fx", high, low, perHigh / perLow);
            // The bare work of the open has no goal: it shows what the machine and the
            // parser make of the larger files.
            if (kind == "bare")
                std::printf(" (the open's bare work)\n");
            else
                std::printf(" (goal <= 1.3x: %s)\n", perHigh <= 1.3 * perLow ? "met" : "NOT");
        }
    }
    benchmark::Shutdown();
    return 0;
}
