// Timing shared by the benchmarks: the performance counter in seconds and the
// best of a few rounds (the least disturbed run is the one worth comparing).
#pragma once

#include <windows.h>

namespace bench {

inline double Now() {
    static const LARGE_INTEGER freq = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return static_cast<double>(t.QuadPart) / static_cast<double>(freq.QuadPart);
}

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

}  // namespace bench
