// The start's removal of old log lines (ComLog::DeleteOlderThan with the cut-off 30 days
// back), with TZ unset as on most desktops, in pairs in turns (bench/PairedRatios.h):
// - on a 60 MB log whose lines are all recent, beside the same call on the log an
//   emptied log is at that moment, the start's own line alone (goal: within 1.2);
// - on a 60 MB log whose first 40 MB are old, beside the least work the trim's rule
//   needs (the log read once in 64 KiB blocks, every byte checked as UTF-8, lines found
//   with memchr up to the first whose stamp, compared as text, is at or after the
//   cut-off, and the last 20 MB written to a new file renamed over the log, file and
//   folder flushed to the disk; goal: within 2, in processor and in wall time), with a
//   plain copy of those 20 MB (no check) printed beside it;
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

#include <fcntl.h>
#include <sys/stat.h>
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

// A new file beside path takes the bytes that write puts in it (through a descriptor),
// is flushed to the disk and renamed over path, and the folder is flushed: what the
// trim's safe rewrite does, so that its floors pay the same for the disk.
bool ReplaceWith(const std::string& path, const std::function<bool(int)>& write) {
    const std::string temp = path + ".new";
    const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (out < 0) return false;
    bool ok = write(out);
    ok = ::fsync(out) == 0 && ok;
    ok = ::close(out) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
    const std::string folder = path.substr(0, path.rfind('/'));
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0 && ok;
    if (dir >= 0) ::close(dir);
    return ok;
}

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

constexpr size_t kFloorBlock = 1 << 16;

// The trim's floor, the least work its rule needs: the whole log read once in blocks,
// every byte of it checked as UTF-8 (the encoding is the whole file's), its lines found
// with memchr up to the first whose first 19 bytes are at or after the cut-off compared
// as text, and the bytes from that line on written to a new file renamed over the log.
// The bench's lines are short and end in LF alone: no block cuts a character.
bool LeastWorkTrim(const std::string& log, const std::string& cut) {
    const int in = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool valid = true, read = true;
    const bool written = ReplaceWith(log, [&](int out) {
        std::vector<char> block(kFloorBlock);
        char* const data = block.data();
        size_t carried = 0;  // the bytes after the last block's last line end, at the start
        bool keeping = false;
        for (;;) {
            const ssize_t n = ::read(in, data + carried, block.size() - carried);
            if (n < 0) return read = false;
            const size_t size = carried + static_cast<size_t>(n);
            // Up to the last line end, or all that is left at the end of the file.
            size_t whole = size;
            if (n > 0) {
                const void* last = ::memrchr(data, '\n', size);
                whole = last ? static_cast<size_t>(static_cast<const char*>(last) - data) + 1 : size;
            }
            valid = IsValidUtf8(data, whole) && valid;
            size_t from = 0;
            while (!keeping && from < whole) {
                if (whole - from >= 19 && std::memcmp(data + from, cut.data(), 19) >= 0) {
                    keeping = true;
                    break;
                }
                const void* end = std::memchr(data + from, '\n', whole - from);
                from = end ? static_cast<size_t>(static_cast<const char*>(end) - data) + 1 : whole;
            }
            if (keeping && !WriteAll(out, data + from, whole - from)) return false;
            if (n == 0) return true;
            carried = size - whole;
            std::memmove(data, data + whole, carried);
        }
    });
    ::close(in);
    return written && read && valid;
}

// The plain copy the goal names beside it: the kept bytes (those from the byte from on)
// read and written in the same blocks, with no check at all, renamed over the log.
bool PlainCopy(const std::string& log, size_t from) {
    const int in = ::open(log.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return false;
    bool read = true;
    const bool written = ReplaceWith(log, [&](int out) {
        std::vector<char> block(kFloorBlock);
        if (::lseek(in, static_cast<off_t>(from), SEEK_SET) < 0) return read = false;
        for (;;) {
            const ssize_t n = ::read(in, block.data(), block.size());
            if (n < 0) return read = false;
            if (n == 0) return true;
            if (!WriteAll(out, block.data(), static_cast<size_t>(n))) return false;
        }
    });
    ::close(in);
    return written && read;
}

off_t SizeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

struct Logs {
    std::string folder, recent, floor, aged, agedContent, agedSmall, agedSmallContent;
    std::string trimmed, trimmedContent, floorLog, plainLog, cut;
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
        floorLog = folder + "/least/Marrowbill.log";
        plainLog = folder + "/plain/Marrowbill.log";
        for (const char* sub : {"/recent", "/floor", "/aged", "/small", "/trimmed", "/least", "/plain"})
            wxFileName::Mkdir(folder + sub, 0700);
        const wxDateTime now = wxDateTime::Now(), old = now - wxDateSpan::Days(40);
        Write(recent, LogOf(kLogBytes, now, 0, now));
        Write(floor, Stamp(now) + "\"Marrowbill version 2.1\\nfor QuickBooks Online- START PROGRAM\"\n");
        agedContent = LogOf(kLogBytes, old, kLogBytes / 10, now);
        agedSmallContent = LogOf(1u << 20, old, (1u << 20) / 10, now);
        trimmedContent = LogOf(kLogBytes, old, kOldBytes, now, &trimFrom);
        cut = cutOff.Format("%Y-%m-%d,%H:%M:%S").utf8_string();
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
    paired::Ratios recent, trimCpu, trimWall, plainCpu, plainWall;
    long long floorHeap = 0, recentHeap = 0, agedHeap = 0, agedSmallHeap = 0;
    bool failed = false, trimFailed = false;
    ~Goals() {
        const std::string timeGoal = "log prune at start: 60 MB recent log vs the start's line alone";
        const std::string heapGoal = "log prune heap peak: 60 MB recent vs the start's line, 60 MB trimmed vs 1 MB";
        const std::string trimGoal =
            "log trim at start: 40 MB old of a 60 MB log vs the least work its rule needs (read, check, copy the last 20 MB)";
        if (trimFailed || trimCpu.Empty()) {
            goals::Failed("log_trim_cpu", trimGoal + ", processor time", 2, "a trim or its floor failed or did not run");
            goals::Failed("log_trim_wall", trimGoal + ", wall time", 2, "a trim or its floor failed or did not run");
        } else {
            // The plain copy of the kept bytes, with no check, beside it.
            const auto plain = [](const paired::Ratios& r) {
                char text[64];
                std::snprintf(text, sizeof text, "; %.2fx a plain copy of the 20 MB", r.Median());
                return std::string(text);
            };
            goals::Report("log_trim_cpu", trimGoal + ", processor time", trimCpu.Median(), 2,
                          trimCpu.Describe() + plain(plainCpu));
            goals::Report("log_trim_wall", trimGoal + ", wall time", trimWall.Median(), 2,
                          trimWall.Describe() + plain(plainWall));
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

// The removal of a 60 MB log's first 40 MB beside its floor, in pairs in turns, and the
// plain copy of its last 20 MB timed with each pair; each log is written anew (and
// through to the disk) before its removal, outside the time. The rewritten logs must
// hold the kept bytes, so that no floor does less than its work.
void BM_TrimOldHead(benchmark::State& state) {
    Logs& logs = TheLogs();
    ComLog trimmed = LogAt(logs.trimmed);
    const off_t kept = static_cast<off_t>(logs.trimmedContent.size() - logs.trimFrom);
    double cpu = 0, wall = 0, floorCpu = 0, floorWall = 0, plainCpu = 0, plainWall = 0;
    bool ok = true;
    for (auto _ : state) {
        double c = 0, w = 0, fc = 0, fw = 0, pc = 0, pw = 0;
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
            return timed(c, w, [&] { return trimmed.DeleteOlderThan(logs.cutOff); }) &&
                   SizeOf(logs.trimmed) == kept + 3;  // behind its mark
        };
        const auto floor = [&] {
            Write(logs.floorLog, logs.trimmedContent);
            return timed(fc, fw, [&] { return LeastWorkTrim(logs.floorLog, logs.cut); }) &&
                   SizeOf(logs.floorLog) == kept;
        };
        const auto plain = [&] {
            Write(logs.plainLog, logs.trimmedContent);
            return timed(pc, pw, [&] { return PlainCopy(logs.plainLog, logs.trimFrom); }) &&
                   SizeOf(logs.plainLog) == kept;
        };
        const bool trimFirst = goalsOfRun.trimCpu.Count() % 2 == 0;
        if (!(trimFirst ? trim() && floor() && plain() : plain() && floor() && trim())) {
            ok = false;
            state.SkipWithError("a trim or its floor failed");
            break;
        }
        state.SetIterationTime(w);
        goalsOfRun.trimCpu.Add(c, fc);
        goalsOfRun.trimWall.Add(w, fw);
        goalsOfRun.plainCpu.Add(c, pc);
        goalsOfRun.plainWall.Add(w, pw);
        cpu += c, wall += w, floorCpu += fc, floorWall += fw, plainCpu += pc, plainWall += pw;
    }
    goalsOfRun.trimFailed = goalsOfRun.trimFailed || !ok;
    const double n = std::max<double>(1, static_cast<double>(state.iterations()));
    state.counters["cpu_ms"] = cpu / n * 1e3;
    state.counters["floor_cpu_ms"] = floorCpu / n * 1e3;
    state.counters["plain_cpu_ms"] = plainCpu / n * 1e3;
    state.counters["wall_ms"] = wall / n * 1e3;
    state.counters["floor_wall_ms"] = floorWall / n * 1e3;
    state.counters["plain_wall_ms"] = plainWall / n * 1e3;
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
