// The benches' goals for scripts/bench's closing table: each bench appends one line per
// goal and condition to the file named by MB_BENCH_GOALS (nothing when it is unset), and
// the script prints them all at the end with the machine's load. A line is tab-separated:
//   key  regime  locale  goal  figure  limit  met|NOT met  detail
// The key names the goal for the script's list of expected goals, and the regime
// ("default", or "hugetlb" with glibc.malloc.hugetlb=1) and the locale name the
// condition it was measured under, so that a goal or a condition no bench reported shows
// as not measured instead of vanishing from the table. Keys in use, in scripts/bench's
// order: open_cpu, open_wall, open_again_cpu, open_prices_cpu, open_prices_again_cpu,
// sync_after_transfers, sync_memory,
// open_per_invoice, open_memory, quit, sort, product_list, standin_post_invoice,
// standin_post_customer, transfers, pdf_rows, log_prune, log_trim_cpu, log_trim_wall,
// log_prune_memory.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace goals {

// What a figure was measured under: the allocator's page regime and the locale.
struct Condition {
    std::string regime;  // "default" or "hugetlb"
    std::string locale;
};

inline constexpr const char* kHugeTlbTunable = "glibc.malloc.hugetlb=1";

// The condition this process runs under, from its environment as a child of it would
// inherit it.
inline Condition ThisProcess() {
    const char* tunables = std::getenv("GLIBC_TUNABLES");
    const char* all = std::getenv("LC_ALL");
    const char* lang = std::getenv("LANG");
    const char* locale = all && *all ? all : lang && *lang ? lang : "C";
    return {tunables && std::strstr(tunables, kHugeTlbTunable) ? "hugetlb" : "default", locale};
}

namespace detail {
inline void Write(const Condition& condition, const std::string& key, const std::string& goal, const char* figure,
                  double limit, bool met, const std::string& detail) {
    const char* path = std::getenv("MB_BENCH_GOALS");
    if (!path || !*path) return;
    if (std::FILE* file = std::fopen(path, "a")) {
        std::fprintf(file, "%s\t%s\t%s\t%s\t%s\t%.2f\t%s\t%s\n", key.c_str(), condition.regime.c_str(),
                     condition.locale.c_str(), goal.c_str(), figure, limit, met ? "met" : "NOT met", detail.c_str());
        std::fclose(file);
    }
}
}  // namespace detail

// A goal met when figure <= limit; figure and limit in the unit the goal text names.
inline bool Report(const Condition& condition, const std::string& key, const std::string& goal, double figure,
                   double limit, const std::string& detail = std::string()) {
    const bool met = figure <= limit;
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", figure);
    detail::Write(condition, key, goal, text, limit, met, detail);
    return met;
}
inline bool Report(const std::string& key, const std::string& goal, double figure, double limit,
                   const std::string& detail = std::string()) {
    return Report(ThisProcess(), key, goal, figure, limit, detail);
}

// A goal whose measure failed or did not run: never met.
inline bool Failed(const Condition& condition, const std::string& key, const std::string& goal, double limit,
                   const std::string& why) {
    detail::Write(condition, key, goal, "-", limit, false, why);
    return false;
}
inline bool Failed(const std::string& key, const std::string& goal, double limit, const std::string& why) {
    return Failed(ThisProcess(), key, goal, limit, why);
}

}  // namespace goals
