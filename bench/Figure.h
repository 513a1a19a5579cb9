#pragma once
// What every benchmark here shares, so that a figure holds on a busy machine: CPU-time
// clocks (a loaded machine steals wall time, not CPU time), repetitions that measure the
// subject and its reference side by side, and the figure as the median of those
// repetitions with its spread:
//
//     spread NAME LOW..HIGH over N runs
//     figure NAME MEDIAN target OP LIMIT
//
// A figure needs at least kRepetitions values; fewer print "figure NAME nan ...".

#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace zavrik::bench {

inline constexpr int kRepetitions = 5;

inline double CpuSeconds(clockid_t clock) {
    timespec now{};
    ::clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}
// Every thread of the process: for work that runs on the program's own threads.
inline double ProcessCpuSeconds() {
    return CpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}
// The calling thread only: for work done where it is called.
inline double ThreadCpuSeconds() {
    return CpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// The calling thread's CPU seconds for one call of work().
template <typename Work>
double ThreadCpuOf(Work&& work) {
    const double start = ThreadCpuSeconds();
    work();
    return ThreadCpuSeconds() - start;
}

// The values of one measure over the repetitions.
class Series {
public:
    void Add(double value) { values_.push_back(value); }
    size_t Count() const { return values_.size(); }
    double Median() const {
        if (values_.empty()) {
            return std::nan("");
        }
        std::vector<double> sorted = values_;
        std::sort(sorted.begin(), sorted.end());
        const size_t mid = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
    }
    double Low() const {
        return values_.empty() ? std::nan("") : *std::ranges::min_element(values_);
    }
    double High() const {
        return values_.empty() ? std::nan("") : *std::ranges::max_element(values_);
    }
    // "MEDIAN UNIT (LOW..HIGH)", each value times scale, for the explaining lines.
    std::string Text(double scale, const char* unit, int decimals = 2) const {
        char text[128];
        std::snprintf(text, sizeof text, "%.*f %s (%.*f..%.*f)", decimals, Median() * scale, unit,
                      decimals, Low() * scale, decimals, High() * scale);
        return text;
    }

private:
    std::vector<double> values_;
};

// Prints the spread and the figure line; false (print "nan") with too few repetitions.
inline bool PrintFigure(const char* name, const Series& values, const char* op, double limit) {
    const bool enough = values.Count() >= static_cast<size_t>(kRepetitions);
    std::printf("spread %s %.2f..%.2f over %zu runs\n", name, values.Low(), values.High(),
                values.Count());
    std::printf("figure %s %.2f target %s %g\n", name, enough ? values.Median() : std::nan(""), op,
                limit);
    std::fflush(stdout);
    return enough;
}

}  // namespace zavrik::bench
