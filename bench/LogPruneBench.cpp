// The start's removal of old log lines (ComLog::DeleteOlderThan with the cut-off 30 days
// back) on a 60 MB log whose lines are all recent, timed beside the same call on the
// log an emptied log is at that moment: the start's own line alone. Prints the ratio of
// the medians (goal: within 1.2), and the heap each call holds at its peak: the recent
// log's against the floor's, and the removal of the old tenth of a 60 MB log against
// that of a 1 MB one (goal: the worse within 1.2, so that memory does not grow with the
// log).
#include "Common/ComLog.h"
#include "bench/GoalTable.h"
#include "bench/HeapCount.h"

#include <benchmark/benchmark.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kLogBytes = 60u << 20;
constexpr int kCallsPerRepetition = 200;

std::string Stamp(const wxDateTime& when) { return when.Format("%Y-%m-%d,%H:%M:%S,").utf8_string(); }

// Lines of about the length the program writes, "Skip Invoice: N" for the most part.
std::string LogOf(size_t bytes, const wxDateTime& oldUntil, size_t oldBytes, const wxDateTime& recent) {
    std::string log;
    log.reserve(bytes + 200);
    const std::string old = Stamp(oldUntil), fresh = Stamp(recent);
    for (long n = 0; log.size() < bytes; ++n)
        log += (log.size() < oldBytes ? old : fresh) + "\"Skip Invoice: " + std::to_string(100000 + n) + "\"\n";
    return log;
}

void Write(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct Logs {
    std::string folder, recent, floor, aged, agedContent, agedSmall, agedSmallContent;
    wxDateTime cutOff = wxDateTime::Now() - wxDateSpan::Days(30);
    Logs() {
        char pattern[] = "/tmp/mb-bench-log.XXXXXX";
        folder = ::mkdtemp(pattern);
        recent = folder + "/recent/Marrowbill.log";
        floor = folder + "/floor/Marrowbill.log";
        aged = folder + "/aged/Marrowbill.log";
        agedSmall = folder + "/small/Marrowbill.log";
        for (const char* sub : {"/recent", "/floor", "/aged", "/small"}) wxFileName::Mkdir(folder + sub, 0700);
        const wxDateTime now = wxDateTime::Now(), old = now - wxDateSpan::Days(40);
        Write(recent, LogOf(kLogBytes, now, 0, now));
        Write(floor, Stamp(now) + "\"Marrowbill version 2.1\\nfor QuickBooks Online- START PROGRAM\"\n");
        agedContent = LogOf(kLogBytes, old, kLogBytes / 10, now);
        agedSmallContent = LogOf(1u << 20, old, (1u << 20) / 10, now);
    }
    ~Logs() { wxFileName::Rmdir(wxString::FromUTF8(folder), wxPATH_RMDIR_RECURSIVE); }
};

Logs& TheLogs() {
    static wxInitializer wx;
    static Logs logs;
    return logs;
}

ComLog LogAt(const std::string& path) {
    ComLog log;
    log.logFileName.Assign(wxString::FromUTF8(path));
    return log;
}

// The heap a call holds at its peak beyond what was held before it.
long long PeakHeapOf(ComLog& log, const wxDateTime& cutOff, bool& ok) {
    const long long before = heapNow.load();
    heapPeak = before;
    ok = log.DeleteOlderThan(cutOff);
    return heapPeak.load() - before;
}

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

struct Goals {
    std::vector<double> ratios;
    long long floorHeap = 0, recentHeap = 0, agedHeap = 0, agedSmallHeap = 0;
    bool failed = false;
    ~Goals() {
        const std::string timeGoal = "log prune at start: 60 MB recent log vs the start's line alone";
        const std::string heapGoal = "log prune heap peak: 60 MB recent vs the start's line, 60 MB trimmed vs 1 MB";
        if (failed || ratios.empty()) {
            goals::Failed("log_prune", timeGoal, 1.2, "a prune failed or did not run");
            goals::Failed("log_prune_memory", heapGoal, 1.2, "a prune failed or did not run");
            return;
        }
        goals::Report("log_prune", timeGoal, Median(ratios), 1.2);
        const auto ratio = [](long long a, long long b) {
            return static_cast<double>(a) / static_cast<double>(std::max(b, 1LL));
        };
        goals::Report("log_prune_memory", heapGoal, std::max(ratio(recentHeap, floorHeap), ratio(agedHeap, agedSmallHeap)),
                      1.2,
                      "peak KiB: floor " + std::to_string(floorHeap / 1024) + ", recent " +
                          std::to_string(recentHeap / 1024) + ", trimmed 1 MB " + std::to_string(agedSmallHeap / 1024) +
                          ", trimmed 60 MB " + std::to_string(agedHeap / 1024));
    }
} goalsOfRun;

double TimeCalls(ComLog& log, const wxDateTime& cutOff, bool& ok) {
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerRepetition; ++i) ok = log.DeleteOlderThan(cutOff) && ok;
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void BM_PruneRecentLog(benchmark::State& state) {
    Logs& logs = TheLogs();
    ComLog recent = LogAt(logs.recent), floor = LogAt(logs.floor);
    double program = 0, base = 0;
    bool ok = true;
    for (auto _ : state) {
        const double p = TimeCalls(recent, logs.cutOff, ok);
        const double f = TimeCalls(floor, logs.cutOff, ok);
        state.SetIterationTime(p);
        program += p;
        base += f;
        goalsOfRun.ratios.push_back(p / f);
    }
    goalsOfRun.failed = goalsOfRun.failed || !ok;
    state.counters["us_per_call"] = program / kCallsPerRepetition / static_cast<double>(state.iterations()) * 1e6;
    state.counters["floor_us"] = base / kCallsPerRepetition / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = program / base;
}
BENCHMARK(BM_PruneRecentLog)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1)->Repetitions(9);

// Once: the heap of each kind of call, the removals of old heads included.
void BM_PruneHeap(benchmark::State& state) {
    Logs& logs = TheLogs();
    ComLog recent = LogAt(logs.recent), floor = LogAt(logs.floor), aged = LogAt(logs.aged),
           agedSmall = LogAt(logs.agedSmall);
    bool ok = true, each = true;
    for (auto _ : state) {
        Write(logs.aged, logs.agedContent);
        Write(logs.agedSmall, logs.agedSmallContent);
        goalsOfRun.agedSmallHeap = PeakHeapOf(agedSmall, logs.cutOff, each);
        ok = ok && each;
        goalsOfRun.floorHeap = PeakHeapOf(floor, logs.cutOff, each);
        ok = ok && each;
        goalsOfRun.recentHeap = PeakHeapOf(recent, logs.cutOff, each);
        ok = ok && each;
        goalsOfRun.agedHeap = PeakHeapOf(aged, logs.cutOff, each);
        ok = ok && each;
    }
    goalsOfRun.failed = goalsOfRun.failed || !ok;
    state.counters["floor_KiB"] = static_cast<double>(goalsOfRun.floorHeap) / 1024;
    state.counters["recent_KiB"] = static_cast<double>(goalsOfRun.recentHeap) / 1024;
    state.counters["trimmed_1MB_KiB"] = static_cast<double>(goalsOfRun.agedSmallHeap) / 1024;
    state.counters["trimmed_60MB_KiB"] = static_cast<double>(goalsOfRun.agedHeap) / 1024;
}
BENCHMARK(BM_PruneHeap)->Iterations(1);

}  // namespace
