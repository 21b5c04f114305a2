// vorello::WriteLog against spdlog's async logger to a null sink, in one run:
// the caller's cost per line and the end-to-end throughput (until the sink
// has seen every line), from 1 and 4 threads, 1M lines each time. Both sinks
// count what they receive, so a lost line shows as a failure; lines the log
// queue dropped (what waits for its worker is capped at 64 MiB) count as
// accounted for, and their number is shown. The lines skip the log file
// (file flag 0): the peer writes nowhere either.
#include <windows.h>

#include <spdlog/async.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "loger.h"
#include "benchutil.h"

namespace {

const long kLines = 1000000;

using bench::Now;

// Counts lines; signals when the expected number arrived.
struct Counter {
    std::atomic<long> seen{0};
    std::atomic<long> dropped{0};
    std::atomic<long> target{0};
    HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    void Arrived() { Count(seen, 1); }
    void Dropped(long n) { Count(dropped, n); }
    void Count(std::atomic<long>& what, long n) {
        what.fetch_add(n);
        if (seen.load() + dropped.load() == target.load()) SetEvent(done);
    }
    void Expect(long n) {
        seen = 0;
        dropped = 0;
        ResetEvent(done);
        target = n;
    }
    bool Wait() { return WaitForSingleObject(done, 120000) == WAIT_OBJECT_0; }
};

Counter* g_vorello = new Counter;  // the logger keeps its sink until unload
Counter g_spdlog;

class CountingLogSink : public LogProvider {
public:
    explicit CountingLogSink(unsigned char key)
        : LogProvider(2), key_(static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(key)))) {}
    int Write(const wchar_t* text, unsigned long length) override {
        // Bench lines are short; the logger's report of dropped lines is
        // longer than any of them.
        if (length > 60) {
            std::wstring line(text, length);
            for (wchar_t& c : line) c ^= key_;
            size_t at = line.find(L"the log queue was full, ");
            if (at != std::wstring::npos) {
                g_vorello->Dropped(_wtol(line.c_str() + at + 24));
                return 1;
            }
        }
        g_vorello->Arrived();
        return 1;
    }

private:
    wchar_t key_;
};

template <class Mutex>
class CountingNullSink : public spdlog::sinks::base_sink<Mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg&) override { g_spdlog.Arrived(); }
    void flush_() override {}
};

struct Result {
    double callerNsPerLine;  // mean time inside the log call
    double linesPerSecond;   // first call to last line at the sink
    bool complete;
};

template <class LogFn>
Result Run(int threads, Counter& counter, LogFn log) {
    counter.Expect(kLines);
    std::vector<std::thread> workers;
    std::vector<double> inside(threads, 0.0);
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    long each = kLines / threads;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            WaitForSingleObject(go, INFINITE);
            double start = Now();
            for (long i = 0; i < each; ++i) log(static_cast<int>(i));
            inside[t] = Now() - start;
        });
    double start = Now();
    SetEvent(go);
    for (auto& w : workers) w.join();
    bool complete = counter.Wait();
    double total = Now() - start;
    CloseHandle(go);
    double callerSum = 0;
    for (double d : inside) callerSum += d;
    Result r;
    r.callerNsPerLine = callerSum / kLines * 1e9;
    r.linesPerSecond = kLines / total;
    r.complete = complete && counter.seen.load() + counter.dropped.load() == kLines;
    return r;
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    if (!loger.IsValid()) {
        std::printf("writelog: no logger\n");
        return 1;
    }
    loger->AddProvider(new CountingLogSink(loger->GetKeyByte()));

    spdlog::init_thread_pool(8192, 1);
    auto sink = std::make_shared<CountingNullSink<spdlog::details::null_mutex> >();
    auto spd = std::make_shared<spdlog::async_logger>("bench", sink, spdlog::thread_pool(),
                                                      spdlog::async_overflow_policy::block);

    // Warm both up (buffers, worker threads, first-use paths).
    Run(1, *g_vorello, [](int i) { vorello::WriteLog(0, 2, L"bench line %d", i); });
    Run(1, g_spdlog, [&](int i) { spd->info("bench line {}", i); });

    int failures = 0;
    std::printf("%-8s %-10s %14s %14s %16s %16s\n", "threads", "logger", "caller ns/line", "vs spdlog",
                "lines/s e2e", "vs spdlog");
    for (int threads : {1, 4}) {
        Result v = Run(threads, *g_vorello, [](int i) { vorello::WriteLog(0, 2, L"bench line %d", i); });
        Result s = Run(threads, g_spdlog, [&](int i) { spd->info("bench line {}", i); });
        std::printf("%-8d %-10s %14.0f %14s %16.0f %16s\n", threads, "spdlog", s.callerNsPerLine, "1.00",
                    s.linesPerSecond, "1.00");
        std::printf("%-8d %-10s %14.0f %14.2f %16.0f %16.2f\n", threads, "WriteLog", v.callerNsPerLine,
                    v.callerNsPerLine / s.callerNsPerLine, v.linesPerSecond, v.linesPerSecond / s.linesPerSecond);
        if (g_vorello->dropped.load())
            std::printf("  WriteLog: %ld of %ld lines dropped and reported by the capped log queue\n",
                        g_vorello->dropped.load(), kLines);
        if (!v.complete || !s.complete) {
            std::printf("  LINES LOST: WriteLog %ld of %ld, spdlog %ld of %ld\n", g_vorello->seen.load(), kLines,
                        g_spdlog.seen.load(), kLines);
            ++failures;
        }
    }
    std::printf("(caller: lower is better, ratio WriteLog/spdlog; e2e: higher is better, ratio WriteLog/spdlog)\n");
    spdlog::shutdown();
    return failures ? 1 : 0;
}
