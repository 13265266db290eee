// A measure against its floor, taken in pairs: the two run one right after the other,
// in turns (the measure first in one pair, the floor first in the next), so that a change
// in the machine's load falls on both members of a pair alike and a busy spell spoils a
// pair, not a figure. The goal's figure is the median of the pairs' ratios. Beside it
// stands the range of the pairs' ratios that holds the true median with at least 95 %
// confidence whatever their spread (order statistics of a fair coin's throws), so that a
// reader sees whether the count of pairs settles a goal: with fewer than 6 pairs it is
// their whole range.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <time.h>

namespace paired {

// Processor time of this thread, in seconds.
inline double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The median of figures (the mean of the middle two of an even count); 0 for none.
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

class Ratios {
public:
    // A pair whose floor took no time says nothing and is left out.
    void Add(double measure, double floor) {
        if (floor > 0) ratios_.push_back(measure / floor);
    }
    void AddRatio(double ratio) { ratios_.push_back(ratio); }  // of a pair measured otherwise
    size_t Count() const { return ratios_.size(); }
    bool Empty() const { return ratios_.empty(); }

    double Median() const { return paired::Median(ratios_); }

    // The 95 % range of the median: the k-th smallest and the k-th largest ratio, for the
    // largest k whose chance that fewer than k throws of n fall below the median is at
    // most 2.5 %.
    std::pair<double, double> Interval() const {
        std::vector<double> v = Sorted();
        if (v.empty()) return {0, 0};
        const size_t n = v.size();
        size_t k = 1;
        double below = 0;  // chance that fewer than k + 1 fall below: P(X <= k)
        for (size_t j = 0; j < n; ++j) {
            below += std::exp(std::lgamma(n + 1.0) - std::lgamma(j + 1.0) - std::lgamma(n - j + 1.0) - n * std::log(2.0));
            if (below > 0.025) break;
            k = j + 1;
        }
        k = std::min(k, (n + 1) / 2);
        return {v[k - 1], v[n - k]};
    }

    // "median of N pairs, 95 % range A to B", for a goal's detail; what names what was
    // measured in turns.
    std::string Describe(const char* what = "pairs") const {
        const auto [low, high] = Interval();
        char text[128];
        std::snprintf(text, sizeof text, "median of %zu %s, 95 %% range %.2f to %.2f", Count(), what, low, high);
        return text;
    }

private:
    std::vector<double> Sorted() const {
        std::vector<double> v = ratios_;
        std::sort(v.begin(), v.end());
        return v;
    }
    std::vector<double> ratios_;
};

// Runs the measure and its floor n times each, in turns: the measure first in even
// pairs, the floor first in odd ones. False as soon as one of them fails.
inline bool InTurns(int n, const std::function<bool()>& measure, const std::function<bool()>& floor) {
    for (int i = 0; i < n; ++i) {
        const bool ok = i % 2 == 0 ? measure() && floor() : floor() && measure();
        if (!ok) return false;
    }
    return true;
}

}  // namespace paired
