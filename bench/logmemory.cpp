// Memory while logging: the peak private bytes of a process in which 4
// threads log 1M lines in all, with vorello::WriteLog into its log file
// against spdlog's async logger into a file, in one run. Each logger runs in
// a child copy of this program, so that one's peak does not hide the other's;
// the child reports its private bytes before the first line and the peak
// until every line is in the file (the system's peak counter and a sampler
// every millisecond, whichever is higher), and the heap's growth once every
// line is logged, which splits the growth into what the cap bounds and the
// rest. spdlog logs a quarter of the
// lines: its queue holds 8192 lines however many come, so its peak is
// reached long before, and on a busy machine its blocking queue makes the
// full count take minutes.
#include <windows.h>
#include <psapi.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "benchutil.h"
#include "childrun.h"
#include "include/loger.h"
#include "tests/common/heapuse.h"

namespace {

const long kLines = 1000000;
const long kPeerLines = kLines / 4;
const int kThreads = 4;

// The private (committed) bytes: PagefileUsage, which Wine fills in (its
// PrivateUsage stays 0), and the peak of it.
SIZE_T PrivateBytes(SIZE_T* peak) {
    PROCESS_MEMORY_COUNTERS c = {};
    c.cb = sizeof(c);
    GetProcessMemoryInfo(GetCurrentProcess(), &c, sizeof(c));
    if (peak) *peak = c.PeakPagefileUsage;
    return c.PagefileUsage;
}

// Samples the private bytes until stopped and keeps the highest.
class Sampler {
public:
    Sampler() : thread_([this] {
        while (!stop_.load()) {
            SIZE_T now = PrivateBytes(nullptr);
            if (now > highest_) highest_ = now;
            Sleep(1);
        }
    }) {}
    SIZE_T Stop() {
        stop_ = true;
        thread_.join();
        return highest_;
    }

private:
    std::atomic<bool> stop_{false};
    SIZE_T highest_ = 0;
    std::thread thread_;
};

template <typename LogFn>
void FromThreads(long lines, LogFn log) {
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (long i = t; i < lines; i += kThreads) log(i);
        });
    for (auto& w : workers) w.join();
}

// In the child: log, then print "before peak seconds", and for the library
// the heap's growth once every line is logged (most still waiting): in use
// and free room, in bytes.
int Child(bool library) {
    const std::wstring root = bench::TempRoot(L"bench-logmemory", library ? L"vorello" : L"spdlog");
    double seconds = 0;
    SIZE_T before = 0, peak = 0, sampled = 0;
    testheap::HeapUse heapBefore, heapLogged;
    if (library) {
        vorello::InitLog(0, 0, CString(root.c_str()));
        CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString(root.c_str()));
        if (!loger.IsValid()) return 1;
        vorello::WriteLog(1, 2, L"warm-up");
        loger->Flush();
        before = PrivateBytes(nullptr);
        heapBefore = testheap::MeasureHeaps();
        Sampler sampler;
        double start = bench::Now();
        FromThreads(kLines, [](long i) { vorello::WriteLog(1, 2, L"bench line %ld of the memory run", i); });
        const double walkStart = bench::Now();
        heapLogged = testheap::MeasureHeaps();
        const double walk = bench::Now() - walkStart;
        loger->Flush();
        seconds = bench::Now() - start - walk;
        sampled = sampler.Stop();
        PrivateBytes(&peak);
        loger = CZVPSharePtr<Loger, 0, 1>();
        vorello::ReleaseLogModle();
    } else {
        const std::string path(root.begin(), root.end());
        spdlog::init_thread_pool(8192, 1);
        auto spd = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", path + "\\spdlog.log", true);
        spd->set_pattern("[%L]\t%t\t%Y-%m-%d %H:%M:%S:%e\t%v");
        spd->info("warm-up");
        spd->flush();
        before = PrivateBytes(nullptr);
        Sampler sampler;
        double start = bench::Now();
        FromThreads(kPeerLines, [&](long i) { spd->info("bench line {} of the memory run", i); });
        spd->flush();
        seconds = bench::Now() - start;
        sampled = sampler.Stop();
        PrivateBytes(&peak);
        spd.reset();
        spdlog::shutdown();
    }
    std::printf("%lu %lu %.6f %.0f %.0f\n", static_cast<unsigned long>(before),
                static_cast<unsigned long>(peak > sampled ? peak : sampled), seconds, heapLogged.used - heapBefore.used,
                heapLogged.free - heapBefore.free);
    return 0;
}

struct Figures {
    double beforeMiB, peakMiB, seconds, heapUsedMiB, heapFreeMiB;
};

bool RunChild(const wchar_t* mode, Figures& f) {
    std::string out;
    unsigned long before = 0, peak = 0;
    double used = 0, free = 0;
    if (!bench::RunSelf(mode, &out) ||
        sscanf(out.c_str(), "%lu %lu %lf %lf %lf", &before, &peak, &f.seconds, &used, &free) != 5)
        return false;
    f.beforeMiB = before / 1048576.0;
    f.peakMiB = peak / 1048576.0;
    f.heapUsedMiB = used / 1048576.0;
    f.heapFreeMiB = free / 1048576.0;
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc > 1 && !strcmp(argv[1], "vorello")) return Child(true);
    if (argc > 1 && !strcmp(argv[1], "spdlog")) return Child(false);

    Figures v = {}, s = {};
    if (!RunChild(L"vorello", v) || !RunChild(L"spdlog", s)) {
        std::printf("logmemory: a child run failed\n");
        return 1;
    }
    std::printf("%ld lines (spdlog %ld) from %d threads into a log file, each logger in a process of its own\n\n", kLines,
                kPeerLines, kThreads);
    std::printf("%-22s %16s %16s %16s %10s\n", "", "private MiB before", "peak MiB", "growth MiB", "seconds");
    std::printf("%-22s %16.1f %16.1f %16.1f %10.2f\n", "vorello::WriteLog", v.beforeMiB, v.peakMiB, v.peakMiB - v.beforeMiB,
                v.seconds);
    std::printf("%-22s %16.1f %16.1f %16.1f %10.2f\n", "spdlog async", s.beforeMiB, s.peakMiB, s.peakMiB - s.beforeMiB,
                s.seconds);
    // The cap bounds what the waiting lines hold on the heap (their heap
    // bookkeeping included); the rest of the growth is the logging threads'
    // stacks (about 1 MiB each under Wine), the file sink's 1 MiB buffer
    // filling up, and free room the heap keeps between lines.
    const double growth = v.peakMiB - v.beforeMiB;
    std::printf("\nWriteLog growth once every line is logged: waiting lines on the heap %.1f MiB (cap 64), free room kept by"
                " the heap %.1f MiB, the rest (threads, file buffer) %.1f MiB at the peak\n",
                v.heapUsedMiB, v.heapFreeMiB, growth - v.heapUsedMiB - v.heapFreeMiB);
    const bool bounded = v.heapUsedMiB <= 64.0 + 1.0 && growth <= 64.0 + 16.0;
    const double ratio = v.peakMiB / s.peakMiB;
    std::printf("ratio peak private bytes, WriteLog / spdlog: %.2f (waiting lines within the 64 MiB cap, growth within"
                " cap + 16 MiB: %s)\n", ratio, bounded ? "yes" : "NO");
    bench::SummaryRow("peak private bytes, 1M lines from 4 threads / spdlog async", bench::Figure(v.peakMiB, "MiB").c_str(),
                      bench::Figure(s.peakMiB, "MiB").c_str(), ratio,
                      "waiting lines <= 64 MiB cap; growth <= cap + 16 (threads, file buffer)", bounded);
    return 0;
}
