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
#include "benchutil.h"

namespace {

using bench::Micros;
using bench::Stats;
using bench::Summarise;
using bench::Ticks;

const int kWarmup = 200;
const int kSamples = 5000;

// What a measured task does: note when it began, wake the poster.
struct Probe {
    volatile LONGLONG ranAt = 0;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    void Hit() {
        ranAt = Ticks();
        SetEvent(done);
    }
};

// post(probe) must arrange for probe.Hit() to run elsewhere.
template <typename Post>
Stats Measure(Post post) {
    Probe probe;
    std::vector<double> samples;
    samples.reserve(kSamples);
    for (int i = 0; i < kWarmup + kSamples; ++i) {
        LONGLONG t0 = Ticks();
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
        LONGLONG t0 = Ticks();
        queue.PostTimeOut([] {}, -1);
        if (i >= kWarmup) waits.push_back(Micros(Ticks() - t0));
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
