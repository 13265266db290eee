// Loading a large company's online invoices: the downloaded pages and the invoice file
// of 50,000 generated invoices, each beside a bare parse of the same bytes, with the
// heap's peak beside the bytes on disk; and the duplicate-number checks against them.
#include "Quendry/QBInvoiceList.h"

#include "Quendry/CompanyFiles.h"
#include "tools/standin/gen/CompanyGenerator.h"

#include <benchmark/benchmark.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <malloc.h>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "bench/HeapCount.h"

namespace {

// The count of invoices the generator writes, and the count each load must give back for a run to
// stand.
constexpr int kInvoices = 50000;
constexpr double kMB = 1024.0 * 1024.0;

// The generated company every benchmark reads. The constructor writes the downloaded pages into a
// fresh folder, loads them into a list and saves that list as the invoice file, so the file holds
// the same invoices as the pages. It also records the sizes on disk and the document numbers in
// list order.
struct Company {
    std::string folder;
    std::string invoiceFile;
    std::vector<std::string> pages;
    long long pageBytes = 0;
    long long fileBytes = 0;
    std::vector<wxString> docNumbers;

    Company() {
        // mkdtemp rewrites the X's in place, so the pattern has to be a writable array, not a
        // literal.
        char pattern[] = "/tmp/mb-bench.XXXXXX";
        folder = ::mkdtemp(pattern);
        gencompany::Options options;
        options.invoices = kInvoices;
        const int count = gencompany::WriteInvoicePages(folder, options);
        // Pages are numbered from 1 through the count the generator returns, and each name comes
        // from the page file name format.
        for (int i = 1; i <= count; ++i)
            pages.push_back(folder + "/" + wxString::Format(kInvoicePageFileName, i).utf8_string());
        for (const std::string& page : pages) pageBytes += static_cast<long long>(Read(page).size());

        QBInvoiceList list;
        list.LoadDownloadedPages(wxString::FromUTF8(folder));
        invoiceFile = folder + "/" + kQBInvoicesFileName;
        list.SaveFile(wxFileName(wxString::FromUTF8(invoiceFile)));
        fileBytes = static_cast<long long>(Read(invoiceFile).size());
        // Numbers are taken from the saved list, so the lookup benchmark searches for exactly what
        // the list holds.
        for (size_t k = 0; k < list.Count(); ++k) docNumbers.push_back(wxString::FromUTF8(list.Fields(k).docNumber));
    }

    // Runs at static destruction and removes the folder with every page, the invoice file and
    // saved.json.
    ~Company() { wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE); }

    // Reads a whole file as raw bytes; the byte-order mark is left in, and the bare parses strip
    // it themselves.
    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream out;
        out << in.rdbuf();
        return out.str();
    }
};

// Built once, on first use, and shared by every benchmark; each benchmark calls it before its
// timed loop, so generating the company is never timed. wx is initialised first because Company
// uses wxString and wxFileName. Statics are destroyed in reverse order, so the folder is removed
// before wx shuts down.
Company& TheCompany() {
    static wxInitializer wx;
    static Company company;
    return company;
}

// Heap figures of one run of body, in MB: the peak above what was held before, and
// what the result holds afterwards.
template <typename Body>
void HeapCounters(benchmark::State& state, long long diskBytes, Body body) {
    const long long before = heapNow.load();
    // Resetting the peak to the current figure makes heapPeak minus before the rise during body
    // alone, not a peak left over from the timed loop.
    heapPeak = before;
    const long long held = body();
    state.counters["disk_MB"] = static_cast<double>(diskBytes) / kMB;
    state.counters["peak_MB"] = static_cast<double>(heapPeak.load() - before) / kMB;
    state.counters["held_MB"] = static_cast<double>(held) / kMB;
    // For example, a 300 MB peak while loading 100 MB from disk gives 3.
    state.counters["peak_per_disk"] = static_cast<double>(heapPeak.load() - before) / static_cast<double>(diskBytes);
}

void BM_LoadDownloadedPages(benchmark::State& state) {
    Company& company = TheCompany();
    const wxString folder = wxString::FromUTF8(company.folder);
    for (auto _ : state) {
        QBInvoiceList list;
        if (!list.LoadDownloadedPages(folder) || list.Count() != kInvoices) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(list);
    }
    // Run once after the timed loop. The lambda measures while its list is still alive, so held is
    // what the loaded list keeps.
    HeapCounters(state, company.pageBytes, [&] {
        const long long before = heapNow.load();
        QBInvoiceList list;
        list.LoadDownloadedPages(folder);
        return heapNow.load() - before;
    });
    state.counters["invoices"] = kInvoices;
}

// The same bytes through a bare parse, page by page, each document kept.
void BM_ParsePagesBare(benchmark::State& state) {
    Company& company = TheCompany();
    std::vector<std::string> bytes;
    // The bytes are read before the loop, so the timing covers parsing alone and not disk reads.
    for (const std::string& page : company.pages) bytes.push_back(Company::Read(page).substr(3));  // no BOM
    const auto parseAll = [&] {
        std::vector<std::unique_ptr<JsonDocument>> documents;
        for (const std::string& b : bytes) {
            documents.push_back(std::make_unique<JsonDocument>());
            // Parse errors are not checked here; the flag makes rapidjson validate the UTF-8 as it
            // parses.
            documents.back()->Parse<rapidjson::kParseValidateEncodingFlag>(b.data(), b.size());
        }
        return documents;
    };
    // The result is a temporary, so each timed iteration also pays for freeing every document.
    for (auto _ : state) benchmark::DoNotOptimize(parseAll());
    HeapCounters(state, company.pageBytes, [&] {
        const long long before = heapNow.load();
        const auto documents = parseAll();
        return heapNow.load() - before;
    });
}

void BM_LoadFile(benchmark::State& state) {
    Company& company = TheCompany();
    const wxFileName file(wxString::FromUTF8(company.invoiceFile));
    for (auto _ : state) {
        QBInvoiceList list;
        if (!list.LoadFile(file) || list.Count() != kInvoices) state.SkipWithError("load failed");
        benchmark::DoNotOptimize(list);
    }
    HeapCounters(state, company.fileBytes, [&] {
        const long long before = heapNow.load();
        QBInvoiceList list;
        list.LoadFile(file);
        return heapNow.load() - before;
    });
}

void BM_ParseFileBare(benchmark::State& state) {
    Company& company = TheCompany();
    const std::string bytes = Company::Read(company.invoiceFile).substr(3);
    const auto parse = [&] {
        auto document = std::make_unique<JsonDocument>();
        document->Parse<rapidjson::kParseValidateEncodingFlag>(bytes.data(), bytes.size());
        return document;
    };
    for (auto _ : state) benchmark::DoNotOptimize(parse());
    HeapCounters(state, company.fileBytes, [&] {
        const long long before = heapNow.load();
        const auto document = parse();
        return heapNow.load() - before;
    });
}

// The list is loaded once, outside the loop. Each iteration overwrites saved.json, which lies
// inside the company folder. Saving leaves nothing held, so held is 0 and only the peak tells.
void BM_SaveFile(benchmark::State& state) {
    Company& company = TheCompany();
    QBInvoiceList list;
    list.LoadFile(wxFileName(wxString::FromUTF8(company.invoiceFile)));
    const wxFileName target(wxString::FromUTF8(company.folder + "/saved.json"));
    for (auto _ : state)
        if (!list.SaveFile(target)) state.SkipWithError("save failed");
    HeapCounters(state, company.fileBytes, [&] {
        list.SaveFile(target);
        return 0LL;
    });
}

// The duplicate check of a sync: every number looked up against the whole list.
void BM_FindEveryDocNumber(benchmark::State& state) {
    Company& company = TheCompany();
    QBInvoiceList list;
    list.LoadFile(wxFileName(wxString::FromUTF8(company.invoiceFile)));
    for (auto _ : state) {
        long long found = 0;
        // A negative index counts as not found. The number is upper-cased before the lookup, and
        // the run fails unless all 50,000 are found.
        for (const wxString& number : company.docNumbers) found += list.FindByDocNumber(number.Upper()) >= 0;
        if (found != kInvoices) state.SkipWithError("a number was not found");
    }
    state.counters["lookups"] = kInvoices;
}

}  // namespace

// The heavy loads and saves are fixed at three iterations each, while the lookup benchmark lets
// the library choose its count.
BENCHMARK(BM_LoadDownloadedPages)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParsePagesBare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LoadFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ParseFileBare)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SaveFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FindEveryDocNumber)->Unit(benchmark::kMillisecond);
