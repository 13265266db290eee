// The benches' goals for scripts/bench's closing table: each bench appends one line per
// goal to the file named by MB_BENCH_GOALS (nothing when it is unset), and the script
// prints them all at the end with the machine's load. A line is tab-separated:
//   key  goal  figure  limit  met|NOT met  detail
// The key names the goal for the script's list of expected goals, so that a goal no
// bench reported shows as not measured instead of vanishing from the table.
// Keys in use: open_en_AU, open_C, open_per_invoice, open_memory, quit, sort, product_list,
// standin_post_invoice, standin_post_customer, sync_memory, sync_after_transfers,
// transfers, pdf_rows, log_prune, log_prune_memory (scripts/bench lists them in this
// order).
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

namespace goals {

// A goal met when figure <= limit; figure and limit in the unit the goal text names.
inline bool Report(const std::string& key, const std::string& goal, double figure, double limit,
                   const std::string& detail = std::string()) {
    const bool met = figure <= limit;
    const char* path = std::getenv("MB_BENCH_GOALS");
    if (path && *path) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\t%s\t%.2f\t%.2f\t%s\t%s\n", key.c_str(), goal.c_str(), figure, limit,
                         met ? "met" : "NOT met", detail.c_str());
            std::fclose(file);
        }
    }
    return met;
}

// A goal whose measure failed or did not run: never met.
inline bool Failed(const std::string& key, const std::string& goal, double limit, const std::string& why) {
    const char* path = std::getenv("MB_BENCH_GOALS");
    if (path && *path) {
        if (std::FILE* file = std::fopen(path, "a")) {
            std::fprintf(file, "%s\t%s\t-\t%.2f\tNOT met\t%s\n", key.c_str(), goal.c_str(), limit, why.c_str());
            std::fclose(file);
        }
    }
    return false;
}

}  // namespace goals
