// A performance point's begin/end pair against the bare floor of two
// QueryPerformanceCounter calls, and a rate limiter's check against a bare
// tick comparison, in the same run.
#include <windows.h>

#include <cstdio>

#include "benchutil.h"
#include "perfpoint.h"
#include "ratelimiters.h"

int main() {
    const int kPoints = 20000;
    // Ids above 6 write no trace event, as most of the client's do.
    double points = bench::Best(3, [&] {
        static int base = 1000;
        for (int i = 0; i < kPoints; ++i) {
            PerfPointBegin(base + i, "bench", "", 0);
            PerfPointEnd(base + i, "bench", "", 0);
        }
        base += kPoints;
    });
    volatile LONGLONG sink = 0;
    double counters = bench::Best(3, [&] {
        for (int i = 0; i < kPoints; ++i) {
            LARGE_INTEGER a, b;
            QueryPerformanceCounter(&a);
            QueryPerformanceCounter(&b);
            sink += b.QuadPart - a.QuadPart;
        }
    });
    std::printf("perf point begin+end: %.2f us per pair, two QueryPerformanceCounter calls: %.3f us; ratio %.1f\n",
                points * 1e6 / kPoints, counters * 1e6 / kPoints, points / counters);

    const int kChecks = 5000000;
    CFrequenceControl control(1000, 100);
    volatile int passed = 0;
    double limiter = bench::Best(3, [&] {
        for (int i = 0; i < kChecks; ++i) passed += control.IsFrequenceOK2();
    });
    DWORD start = GetTickCount();
    double bare = bench::Best(3, [&] {
        for (int i = 0; i < kChecks; ++i) passed += (GetTickCount() - start) < 1000u ? 1 : 0;
    });
    std::printf("rate limiter check: %.1f ns, bare tick comparison: %.1f ns; ratio %.2f\n", limiter * 1e9 / kChecks,
                bare * 1e9 / kChecks, limiter / bare);
    return 0;
}
