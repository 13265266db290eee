// The start's removal of old log lines (ComLog::DeleteOlderThan with the cut-off 30 days
// back), with TZ unset as on most desktops, in pairs in turns (bench/PairedRatios.h):
// - on a 60 MB log whose lines are all recent, beside the same call on the log an
//   emptied log is at that moment, the start's own line alone (goal: within 1.2);
// - on a 60 MB log whose first 40 MB are old, beside a floor that reads the log in
//   64 KiB blocks, checks its UTF-8, splits it into lines and writes the last 20 MB to a
//   new file (goal: within 2, in processor and in wall time);
// and the heap each call holds at its peak: the recent log's against the floor's, and
// the removal of the old tenth of a 60 MB log against that of a 1 MB one (goal: the
// worse within 1.2, so that memory does not grow with the log).
#include "Common/ComLog.h"
#include "Common/TextHelpers.h"
#include "bench/GoalTable.h"
#include "bench/HeapCount.h"
#include "bench/PairedRatios.h"

#include <benchmark/benchmark.h>
#include <wx/filename.h>
#include <wx/init.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kLogBytes = 60u << 20;
constexpr size_t kOldBytes = 40u << 20;
constexpr int kCallsPerRepetition = 200;
constexpr int kTrimPairs = 9;

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

std::string Stamp(const wxDateTime& when) { return when.Format("%Y-%m-%d,%H:%M:%S,").utf8_string(); }

// Lines of about the length the program writes, "Skip Invoice: N" for the most part;
// freshFrom, when given, is where the first recent line starts.
std::string LogOf(size_t bytes, const wxDateTime& oldUntil, size_t oldBytes, const wxDateTime& recent,
                  size_t* freshFrom = nullptr) {
    std::string log;
    log.reserve(bytes + 200);
    const std::string old = Stamp(oldUntil), fresh = Stamp(recent);
    for (long n = 0; log.size() < bytes; ++n) {
        const bool isOld = log.size() < oldBytes;
        if (!isOld && freshFrom && *freshFrom == 0) *freshFrom = log.size();
        log += (isOld ? old : fresh) + "\"Skip Invoice: " + std::to_string(100000 + n) + "\"\n";
    }
    return log;
}

// Written through to the disk, so that no write-back of it falls on a timed call.
void Write(const std::string& path, const std::string& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fflush(f);
    ::fsync(::fileno(f));
    std::fclose(f);
}

// The trim's floor: the log read in 64 KiB blocks, each line checked as UTF-8, and the
// lines from the byte `from` on written to a new file, flushed to the disk as any copy
// must be that is to stand for the log after a crash (the trim's safe rewrite does the
// same; without it the floor would time the page cache against a disk).
bool CopyTail(const std::string& source, const std::string& target, size_t from) {
    std::FILE* in = std::fopen(source.c_str(), "rb");
    if (!in) return false;
    ::unlink(target.c_str());
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        std::fclose(in);
        return false;
    }
    std::vector<char> block(1 << 16);
    std::string carried;  // a line cut by the end of a block
    size_t offset = 0;    // of the block's start in the file
    bool ok = true, valid = true;
    const auto line = [&](const char* data, size_t size, size_t start) {
        valid = IsValidUtf8(data, size) && valid;
        if (start >= from) ok = std::fwrite(data, 1, size, out) == size && std::fputc('\n', out) != EOF && ok;
    };
    size_t n = 0;
    while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
        size_t i = 0;
        while (i < n) {
            const char* end = static_cast<const char*>(std::memchr(block.data() + i, '\n', n - i));
            if (!end) {
                carried.append(block.data() + i, n - i);
                break;
            }
            const size_t length = static_cast<size_t>(end - (block.data() + i));
            if (carried.empty()) {
                line(block.data() + i, length, offset + i);
            } else {
                carried.append(block.data() + i, length);
                line(carried.data(), carried.size(), offset + i + length - carried.size());
                carried.clear();
            }
            i += length + 1;
        }
        offset += n;
    }
    if (!carried.empty()) line(carried.data(), carried.size(), offset - carried.size());
    ok = !std::ferror(in) && ok;
    std::fclose(in);
    ok = std::fflush(out) == 0 && ::fsync(::fileno(out)) == 0 && ok;
    ok = std::fclose(out) == 0 && ok;
    return ok && valid;
}

struct Logs {
    std::string folder, recent, floor, aged, agedContent, agedSmall, agedSmallContent;
    std::string trimmed, trimmedContent, trimSource, trimTarget;
    size_t trimFrom = 0;  // where the trimmed log's recent lines start
    wxDateTime cutOff;
    Logs() {
        // As on most desktops: the local time from /etc/localtime, with no TZ to say it.
        ::unsetenv("TZ");
        ::tzset();
        cutOff = wxDateTime::Now() - wxDateSpan::Days(30);
        char pattern[] = "/tmp/mb-bench-log.XXXXXX";
        folder = ::mkdtemp(pattern);
        recent = folder + "/recent/Marrowbill.log";
        floor = folder + "/floor/Marrowbill.log";
        aged = folder + "/aged/Marrowbill.log";
        agedSmall = folder + "/small/Marrowbill.log";
        trimmed = folder + "/trimmed/Marrowbill.log";
        trimSource = folder + "/copy/source.log";
        trimTarget = folder + "/copy/target.log";
        for (const char* sub : {"/recent", "/floor", "/aged", "/small", "/trimmed", "/copy"})
            wxFileName::Mkdir(folder + sub, 0700);
        const wxDateTime now = wxDateTime::Now(), old = now - wxDateSpan::Days(40);
        Write(recent, LogOf(kLogBytes, now, 0, now));
        Write(floor, Stamp(now) + "\"Marrowbill version 2.1\\nfor QuickBooks Online- START PROGRAM\"\n");
        agedContent = LogOf(kLogBytes, old, kLogBytes / 10, now);
        agedSmallContent = LogOf(1u << 20, old, (1u << 20) / 10, now);
        trimmedContent = LogOf(kLogBytes, old, kOldBytes, now, &trimFrom);
        Write(trimSource, trimmedContent);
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

struct Goals {
    paired::Ratios recent, trimCpu, trimWall;
    long long floorHeap = 0, recentHeap = 0, agedHeap = 0, agedSmallHeap = 0;
    bool failed = false, trimFailed = false;
    ~Goals() {
        const std::string timeGoal = "log prune at start: 60 MB recent log vs the start's line alone";
        const std::string heapGoal = "log prune heap peak: 60 MB recent vs the start's line, 60 MB trimmed vs 1 MB";
        const std::string trimGoal = "log trim at start: 40 MB old of a 60 MB log vs reading it and copying its last 20 MB";
        if (trimFailed || trimCpu.Empty()) {
            goals::Failed("log_trim_cpu", trimGoal + ", processor time", 2, "a trim or its floor failed or did not run");
            goals::Failed("log_trim_wall", trimGoal + ", wall time", 2, "a trim or its floor failed or did not run");
        } else {
            goals::Report("log_trim_cpu", trimGoal + ", processor time", trimCpu.Median(), 2, trimCpu.Describe());
            goals::Report("log_trim_wall", trimGoal + ", wall time", trimWall.Median(), 2, trimWall.Describe());
        }
        if (failed || recent.Empty()) {
            goals::Failed("log_prune", timeGoal, 1.2, "a prune failed or did not run");
            goals::Failed("log_prune_memory", heapGoal, 1.2, "a prune failed or did not run");
            return;
        }
        goals::Report("log_prune", timeGoal, recent.Median(), 1.2, recent.Describe());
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

// Each repetition a pair: the recent log's calls and the floor's, in turns.
void BM_PruneRecentLog(benchmark::State& state) {
    Logs& logs = TheLogs();
    ComLog recent = LogAt(logs.recent), floor = LogAt(logs.floor);
    double program = 0, base = 0;
    bool ok = true;
    bool recentFirst = true;
    for (auto _ : state) {
        double p = 0, f = 0;
        if (recentFirst) {
            p = TimeCalls(recent, logs.cutOff, ok);
            f = TimeCalls(floor, logs.cutOff, ok);
        } else {
            f = TimeCalls(floor, logs.cutOff, ok);
            p = TimeCalls(recent, logs.cutOff, ok);
        }
        recentFirst = !recentFirst;
        state.SetIterationTime(p);
        program += p;
        base += f;
        goalsOfRun.recent.Add(p, f);
    }
    goalsOfRun.failed = goalsOfRun.failed || !ok;
    state.counters["us_per_call"] = program / kCallsPerRepetition / static_cast<double>(state.iterations()) * 1e6;
    state.counters["floor_us"] = base / kCallsPerRepetition / static_cast<double>(state.iterations()) * 1e6;
    state.counters["ratio"] = program / base;
}
BENCHMARK(BM_PruneRecentLog)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1)->Repetitions(9);

// The removal of a 60 MB log's first 40 MB beside its floor, in pairs in turns; the log
// is written anew (and through to the disk) before each removal, outside the time.
void BM_TrimOldHead(benchmark::State& state) {
    Logs& logs = TheLogs();
    ComLog trimmed = LogAt(logs.trimmed);
    double cpu = 0, wall = 0, floorCpu = 0, floorWall = 0;
    bool ok = true;
    for (auto _ : state) {
        double c = 0, w = 0, fc = 0, fw = 0;
        const auto timed = [](double& cpuSeconds, double& wallSeconds, const std::function<bool()>& run) {
            const double cpuStart = ProcessCpuSeconds();
            const auto start = Clock::now();
            const bool done = run();
            wallSeconds = std::chrono::duration<double>(Clock::now() - start).count();
            cpuSeconds = ProcessCpuSeconds() - cpuStart;
            return done;
        };
        const auto trim = [&] {
            Write(logs.trimmed, logs.trimmedContent);
            return timed(c, w, [&] { return trimmed.DeleteOlderThan(logs.cutOff); });
        };
        const auto copy = [&] {
            return timed(fc, fw, [&] { return CopyTail(logs.trimSource, logs.trimTarget, logs.trimFrom); });
        };
        const bool trimFirst = goalsOfRun.trimCpu.Count() % 2 == 0;
        if (!(trimFirst ? trim() && copy() : copy() && trim())) {
            ok = false;
            state.SkipWithError("a trim or its floor failed");
            break;
        }
        state.SetIterationTime(w);
        goalsOfRun.trimCpu.Add(c, fc);
        goalsOfRun.trimWall.Add(w, fw);
        cpu += c, wall += w, floorCpu += fc, floorWall += fw;
    }
    goalsOfRun.trimFailed = goalsOfRun.trimFailed || !ok;
    const double n = std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["cpu_ms"] = cpu / n * 1e3;
    state.counters["floor_cpu_ms"] = floorCpu / n * 1e3;
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["floor_wall_ms"] = floorWall / n * 1e3;
    state.counters["cpu_ratio"] = goalsOfRun.trimCpu.Median();
    state.counters["wall_ratio"] = goalsOfRun.trimWall.Median();
}
BENCHMARK(BM_TrimOldHead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kTrimPairs);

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
