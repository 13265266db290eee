// The invoice list's sort and the duplicate-number checks on a large generated company.
// The sort of 50,000 rows by each kind of column is timed beside a std::sort of the same
// rows' keys computed beforehand, in pairs in turns (goal: the median of the pairs'
// ratios, program / floor, of the worst column); the duplicate checks run at
// 10,000 and 50,000 online invoices (40 % new, 10 % older), and their ratio is the cost
// per invoice at the larger size over that at the smaller one.
#include "Quendry/CompanyChecks.h"
#include "Quendry/InvoiceListSort.h"
#include "Quendry/QBInvoiceList.h"
#include "Common/TextHelpers.h"
#include "tools/standin/gen/CompanyGenerator.h"
#include "bench/GoalTable.h"
#include "bench/PairedRatios.h"

#include <benchmark/benchmark.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kListRows = 50000;

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from) { return std::chrono::duration<double>(Clock::now() - from).count(); }

struct Company {
    std::string folder;
    QBInvoiceList online;
    InvoiceFile fresh, older;

    explicit Company(int invoices) {
        char pattern[] = "/tmp/mb-bench.XXXXXX";
        folder = ::mkdtemp(pattern);
        gencompany::Options options;
        options.invoices = invoices;
        gencompany::WriteInvoicePages(folder, options);
        online.LoadDownloadedPages(wxString::FromUTF8(folder));
        // Local numbers the online list does not use, as a company's own numbering gives.
        for (int i = 0; i < invoices * 4 / 10; ++i) fresh.invoices.push_back(Local("N", i));
        for (int i = 0; i < invoices / 10; ++i) older.invoices.push_back(Local("P", i));
    }
    ~Company() { wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE); }

    static InvoiceRecord Local(const char* prefix, int i) {
        InvoiceRecord r;
        r.InvoiceNum = wxString::Format("%s%d", prefix, i);
        r.valid = true;
        return r;
    }
};

Company& TheCompany(int invoices) {
    static wxInitializer wx;
    static std::map<int, std::unique_ptr<Company>> companies;
    auto& company = companies[invoices];
    if (!company) company = std::make_unique<Company>(invoices);
    return *company;
}

const std::vector<wxArrayString>& Rows() {
    static const std::vector<wxArrayString> rows = [] {
        const Company& company = TheCompany(kListRows);
        ListDateLocale dates;
        std::vector<wxArrayString> made;
        made.reserve(company.online.Count());
        for (size_t k = 0; k < company.online.Count(); ++k) {
            wxArrayString row;
            QBInvoiceList::MakeListRow(company.online.Fields(k), row, "QB");
            made.push_back(std::move(row));
        }
        return made;
    }();
    return rows;
}

std::string Utf8(const wxString& text) { return text.utf8_string(); }

const wxString& Cell(const wxArrayString& row, size_t column) {
    static const wxString empty;
    return column < row.size() ? row[column] : empty;
}

// The floor: the keys exist already, sorted by value.
template <typename Key>
double SortKeysOnly(const std::vector<Key>& keys) {
    std::vector<Key> copy = keys;
    const auto start = Clock::now();
    std::sort(copy.begin(), copy.end());
    const double seconds = Seconds(start);
    benchmark::DoNotOptimize(copy.data());
    return seconds;
}

double Floor(int key) {
    const std::vector<wxArrayString>& rows = Rows();
    switch (key) {
        case 2: {
            std::vector<std::pair<std::string, std::string>> keys;
            for (const wxArrayString& r : rows) keys.emplace_back(Utf8(Cell(r, 9)), Utf8(InvoiceListNumberKey(Cell(r, 2))));
            return SortKeysOnly(keys);
        }
        case 3: {
            std::vector<std::string> keys;
            for (const wxArrayString& r : rows) keys.push_back(Utf8(InvoiceListNumberKey(Cell(r, 2))));
            return SortKeysOnly(keys);
        }
        case 4: {
            std::vector<std::string> keys;
            for (const wxArrayString& r : rows) keys.push_back(Utf8(Cell(r, 3).Lower()));
            return SortKeysOnly(keys);
        }
        default: {
            std::vector<double> keys;
            for (const wxArrayString& r : rows) {
                wxString text = FilterDigits(Cell(r, static_cast<size_t>(key - 1)), true, true);
                keys.push_back(ReadDoubleField(text));
            }
            return SortKeysOnly(keys);
        }
    }
}

// One sort of the list as the window runs it, from the rows' own order, and the floor's
// sort of the same column, in turns: each iteration a pair. The goal line takes the
// median of each column's pairs' ratios, and the worst column's.
struct SortGoal {
    std::map<int, paired::Ratios> ratios;
    ~SortGoal() {
        if (ratios.empty()) return;
        double worst = 0;
        int worstKey = 0;
        for (const auto& [key, pairs] : ratios)
            if (pairs.Median() > worst) worst = pairs.Median(), worstKey = key;
        goals::Report("sort", "a sort of the " + std::to_string(kListRows / 1000) +
                                  "k list by any column vs std::sort of its keys computed beforehand",
                      worst, 3, "worst column: key " + std::to_string(worstKey) + ", " + ratios[worstKey].Describe());
    }
} sortGoal;

void BM_SortList(benchmark::State& state, int key) {
    const std::vector<wxArrayString>& rows = Rows();
    paired::Ratios& pairs = sortGoal.ratios[key];
    double program = 0, floor = 0;
    bool sortFirst = true;
    for (auto _ : state) {
        const auto sort = [&] {
            std::vector<int> indexMap(rows.size());
            std::iota(indexMap.begin(), indexMap.end(), 0);
            const auto start = Clock::now();
            SortInvoiceRows(rows, key, indexMap);
            return Seconds(start);
        };
        double seconds = 0, base = 0;
        if (sortFirst) {
            seconds = sort();
            base = Floor(key);
        } else {
            base = Floor(key);
            seconds = sort();
        }
        sortFirst = !sortFirst;
        state.SetIterationTime(seconds);
        program += seconds;
        floor += base;
        pairs.Add(seconds, base);
    }
    state.counters["rows"] = static_cast<double>(rows.size());
    state.counters["floor_ms"] = floor * 1000 / static_cast<double>(state.iterations());
    state.counters["ratio"] = program / floor;
}

// Both duplicate checks of an open, against the online and the older invoices.
double CheckSeconds(Company& company) {
    const auto start = Clock::now();
    benchmark::DoNotOptimize(MarkDuplicateNumbers(company.fresh, company.online));
    benchmark::DoNotOptimize(MarkDuplicateNumbers(company.fresh, company.older));
    return Seconds(start);
}

void BM_DuplicateChecks(benchmark::State& state) {
    Company& small = TheCompany(10000);
    Company& large = TheCompany(kListRows);
    double smallSeconds = 0, largeSeconds = 0;
    for (auto _ : state) {
        smallSeconds += CheckSeconds(small);
        const double seconds = CheckSeconds(large);
        state.SetIterationTime(seconds);
        largeSeconds += seconds;
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["us_per_invoice_10k"] = smallSeconds * 1e6 / 10000 / n;
    state.counters["us_per_invoice_50k"] = largeSeconds * 1e6 / kListRows / n;
    state.counters["ratio"] = (largeSeconds / kListRows) / (smallSeconds / 10000);
}

}  // namespace

BENCHMARK_CAPTURE(BM_SortList, date, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_SortList, number, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_SortList, customer, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK_CAPTURE(BM_SortList, amount, 9)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
BENCHMARK(BM_DuplicateChecks)->UseManualTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
