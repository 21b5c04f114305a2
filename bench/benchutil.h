// Timing shared by the benchmarks: the performance counter in seconds and the
// best of a few rounds (the least disturbed run is the one worth comparing),
// or in raw ticks for latency samples and their spread.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

inline LONGLONG Frequency() {
    static const LONGLONG freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f.QuadPart;
    }();
    return freq;
}

inline LONGLONG Ticks() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

inline double Micros(LONGLONG ticks) { return static_cast<double>(ticks) * 1e6 / static_cast<double>(Frequency()); }

inline double Now() { return static_cast<double>(Ticks()) / static_cast<double>(Frequency()); }

// Seconds of the fastest of rounds calls of f.
template <typename F>
double Best(int rounds, F f) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        double t0 = Now();
        f();
        double t = Now() - t0;
        if (t < best) best = t;
    }
    return best;
}

// The best of rounds for f and for g, taken in turn, so that both see the
// same moments of a busy machine (a migration to a slower core, say).
template <typename F, typename G>
void BestInTurn(int rounds, F f, G g, double* fBest, double* gBest) {
    *fBest = *gBest = 1e30;
    for (int i = 0; i < rounds; ++i) {
        *fBest = std::min(*fBest, Best(1, f));
        *gBest = std::min(*gBest, Best(1, g));
    }
}

// Median, 99th percentile, mean and sum of latency samples (not empty).
struct Stats {
    double median, p99, mean, total;
};

inline Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double total = 0;
    for (double x : v) total += x;
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], total / v.size(), total};
}

}  // namespace bench

namespace bench {

// One row of the closing summary of "./demo bench": a tagged line that
// cmake/run-host.sh gathers from every benchmark into one table. The figures
// carry their unit; ratio is library / peer in the sense the goal states.
inline void SummaryRow(const char* work, const char* library, const char* peer, double ratio, const char* goal,
                       bool met) {
    std::printf("@summary\t%s\t%s\t%s\t%.2f\t%s\t%s\n", work, library, peer, ratio, goal, met ? "yes" : "NO");
}

// A figure and its unit as text for a summary row.
inline std::string Figure(double value, const char* unit) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), value >= 100 ? "%.0f %s" : "%.2f %s", value, unit);
    return buf;
}

}  // namespace bench
