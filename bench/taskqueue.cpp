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

const int kWarmup = 50;
const int kSamples = 5000;
// The three are measured in turns, so that a change in the machine's load
// falls on all of them alike.
const int kTurns = 10;

// What a measured task does: note when it began, wake the poster.
struct Probe {
    volatile LONGLONG ranAt = 0;
    HANDLE done = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    void Hit() {
        ranAt = Ticks();
        SetEvent(done);
    }
};

// post(probe) must arrange for probe.Hit() to run elsewhere; n samples are
// added after a short warm-up.
template <typename Post>
void Measure(Post post, int n, std::vector<double>& samples) {
    Probe probe;
    for (int i = 0; i < kWarmup + n; ++i) {
        LONGLONG t0 = Ticks();
        post(probe);
        WaitForSingleObject(probe.done, INFINITE);
        if (i >= kWarmup) samples.push_back(Micros(probe.ranAt - t0));
    }
    CloseHandle(probe.done);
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
    std::printf("task queue post-to-run latency, %d samples each, in %d turns\n", kSamples, kTurns);

    BoostAsyncThread queue;
    queue.Start();
    std::vector<double> ourSamples, qwiSamples, tpSamples;
    for (int turn = 0; turn < kTurns; ++turn) {
        Measure([&](Probe& p) { queue.Post([&p] { p.Hit(); }); }, kSamples / kTurns, ourSamples);
        Measure([](Probe& p) { QueueUserWorkItem(WorkItem, &p, WT_EXECUTEDEFAULT); }, kSamples / kTurns, qwiSamples);
        Measure([](Probe& p) { TrySubmitThreadpoolCallback(PoolCallback, &p, nullptr); }, kSamples / kTurns,
                tpSamples);
    }
    Stats ours = Summarise(ourSamples), qwi = Summarise(qwiSamples), tp = Summarise(tpSamples);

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
    const double p99 = ours.p99 / qwi.p99, median = ours.median / qwi.median;
    bench::SummaryRow("task queue post to run, p99 / QueueUserWorkItem", bench::Figure(ours.p99, "us").c_str(),
                      bench::Figure(qwi.p99, "us").c_str(), p99, "<= 1.0", p99 <= 1.0);
    bench::SummaryRow("task queue post to run, median / QueueUserWorkItem", bench::Figure(ours.median, "us").c_str(),
                      bench::Figure(qwi.median, "us").c_str(), median, "<= 1.0", median <= 1.0);
    queue.Stop(3000);
    return 0;
}
