// Task-queue post-to-run latency against the Windows thread pool in the same
// run: one task at a time, time from the post to the task's first
// instruction. BoostAsyncThread (one pooled worker, woken by the post),
// QueueUserWorkItem and TrySubmitThreadpoolCallback. Also the cost of a
// waiting post (PostTimeOut) round trip.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "boostasyncthread.h"

namespace {

const int kWarmup = 200;
const int kSamples = 5000;

LARGE_INTEGER g_freq;

double Micros(LONGLONG ticks) { return double(ticks) * 1e6 / double(g_freq.QuadPart); }

LONGLONG Now() {
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return t.QuadPart;
}

// What a measured task does: note when it began, wake the poster.
struct Probe {
    volatile LONGLONG ranAt = 0;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    void Hit() {
        ranAt = Now();
        SetEvent(done);
    }
};

struct Stats {
    double median, p99, mean;
};

Stats Summarise(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    double sum = 0;
    for (double x : v) sum += x;
    return {v[v.size() / 2], v[std::min(v.size() - 1, v.size() * 99 / 100)], sum / v.size()};
}

// post(probe) must arrange for probe.Hit() to run elsewhere.
template <typename Post>
Stats Measure(Post post) {
    Probe probe;
    std::vector<double> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kWarmup + kSamples; ++i) {
        LONGLONG t0 = Now();
        post(probe);
        WaitForSingleObject(probe.done, INFINITE);
        if (i >= kWarmup) samples.push_back(Micros(probe.ranAt - t0));
    }
    CloseHandle(probe.done);
    return Summarise(samples);
}

DWORD WINAPI WorkItem(void* p) {
    static_cast<Probe*>(p)->Hit();
    return 0;
}

VOID CALLBACK PoolCallback(PTP_CALLBACK_INSTANCE, void* p) { static_cast<Probe*>(p)->Hit(); }

void Row(const char* name, const Stats& s, const Stats& ours) {
    std::printf("  %-34s median %8.1f us   p99 %8.1f us   mean %8.1f us   ours/peer median %.2f  p99 %.2f\n", name,
                s.median, s.p99, s.mean, ours.median / s.median, ours.p99 / s.p99);
}

}  // namespace

int main() {
    QueryPerformanceFrequency(&g_freq);
    std::printf("task queue post-to-run latency, %d samples each (after %d warm-up)\n", kSamples, kWarmup);

    BoostAsyncThread queue;
    queue.Start();
    Stats ours = Measure([&](Probe& p) { queue.Post([&p] { p.Hit(); }); });
    Stats qwi = Measure([](Probe& p) { QueueUserWorkItem(WorkItem, &p, WT_EXECUTEDEFAULT); });
    Stats tp = Measure([](Probe& p) { TrySubmitThreadpoolCallback(PoolCallback, &p, nullptr); });

    // A waiting post: from the call to its return with the task done.
    std::vector<double> waits;
    waits.reserve(kSamples);
    for (int i = 0; i < kWarmup + kSamples; ++i) {
        LONGLONG t0 = Now();
        queue.PostTimeOut([] {}, -1);
        if (i >= kWarmup) waits.push_back(Micros(Now() - t0));
    }
    Stats waiting = Summarise(waits);

    std::printf("  %-34s median %8.1f us   p99 %8.1f us   mean %8.1f us\n", "BoostAsyncThread::Post", ours.median,
                ours.p99, ours.mean);
    Row("QueueUserWorkItem", qwi, ours);
    Row("TrySubmitThreadpoolCallback", tp, ours);
    std::printf("  %-34s median %8.1f us   p99 %8.1f us   mean %8.1f us   (whole round trip)\n",
                "BoostAsyncThread::PostTimeOut", waiting.median, waiting.p99, waiting.mean);
    queue.Stop(3000);
    return 0;
}
