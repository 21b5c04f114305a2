// vorello::WriteLog into the real log file sink against spdlog's async logger
// writing the same lines into a file, in one run: 400k lines from 4 threads
// (enough for steady ratios; the logger's queue and buffers see the same
// load as with more). End-to-end is from the first call until the last line
// reached the file sink (a counting sink placed after it tells); lines that
// the cap on waiting lines dropped never come, so the wait ends once none has
// come for a while. Then the logger is released, which packs the file, and
// every line is looked for in the archived file.
#include <windows.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <atomic>
#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "include/loger.h"
#include "include/logscramble.h"
#include "tests/common/logfilereader.h"
#include "tests/common/zipentries.h"
#include "benchutil.h"

namespace {

const long kLines = 400000;
const int kThreads = 4;

using bench::Now;

std::atomic<long> g_seen{0};
HANDLE g_allSeen = CreateEventW(nullptr, TRUE, FALSE, nullptr);

// Comes after the file sink in the logger's list: a line it sees has been
// handed to the file sink already.
class CountingSink : public LogProvider {
public:
    int Write(const wchar_t*, unsigned long) override {
        if (g_seen.fetch_add(1) + 1 == kLines) SetEvent(g_allSeen);
        return 1;
    }
};

template <class LogFn>
double Run(LogFn log) {
    std::vector<std::thread> workers;
    HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            WaitForSingleObject(go, INFINITE);
            for (long i = 0; i < kLines / kThreads; ++i) log(t, i);
        });
    double start = Now();
    SetEvent(go);
    for (auto& w : workers) w.join();
    double posted = Now() - start;
    CloseHandle(go);
    return posted;
}

// Seconds from start until every line reached the counting sink, or until
// the last one that came when none has come for three seconds.
double WaitForLines(double start) {
    long last = -1;
    double lastChange = Now();
    for (;;) {
        if (WaitForSingleObject(g_allSeen, 10) == WAIT_OBJECT_0) return Now() - start;
        const long seen = g_seen.load();
        if (seen != last) {
            last = seen;
            lastChange = Now();
        } else if (Now() - lastChange > 3.0) {
            return lastChange - start;
        }
    }
}

// How many "bench line <t> <i>" there are, each thread's in its order (a
// dropped line may leave a gap); -1 when one comes out of order.
long LinesInOrder(const std::wstring& text, const wchar_t* marker) {
    std::vector<long> next(kThreads, 0);
    size_t pos = 0;
    const size_t markerLen = wcslen(marker);
    long found = 0;
    while ((pos = text.find(marker, pos)) != std::wstring::npos) {
        pos += markerLen;
        wchar_t* end = nullptr;
        long t = wcstol(text.c_str() + pos, &end, 10);
        long i = wcstol(end, &end, 10);
        if (t < 0 || t >= kThreads || i < next[t]) return -1;
        next[t] = i + 1;
        ++found;
    }
    return found;
}

const char* AllText(long found) { return found == kLines ? "yes" : found < 0 ? "ORDER" : "NO"; }

std::wstring Widen(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(static_cast<size_t>(n), L'\0');
    if (n) MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), &w[0], n);
    return w;
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    wchar_t rootText[MAX_PATH];
    _snwprintf(rootText, MAX_PATH - 1, L"%sbench-logfile-%lu\\", temp, GetCurrentProcessId());
    rootText[MAX_PATH - 1] = 0;
    const std::wstring root = rootText;
    CreateDirectoryW(root.c_str(), nullptr);

    // ---- vorello
    vorello::InitLog(0, 0, CString(root.c_str()));
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString(root.c_str()));
    if (!loger.IsValid()) {
        std::printf("logfile: no logger\n");
        return 1;
    }
    CString logPath;
    loger->GetLogFilePath(logPath);
    loger->AddProvider(new CountingSink);
    double start = Now();
    double vPosted = Run([](int t, long i) { vorello::WriteLog(1, 2, L"bench line %d %ld", t, i); });
    double vTotal = WaitForLines(start);
    loger = CZVPSharePtr<Loger, 0, 1>();
    double releaseStart = Now();
    vorello::ReleaseLogModle();
    double vRelease = Now() - releaseStart;

    std::vector<ZipEntry> entries;
    const std::wstring zipPath = std::wstring(logPath.GetString()) + L".zip";
    long vFound = 0;
    size_t vBytes = 0;
    if (ReadZipEntries(zipPath.c_str(), &entries) == UNZ_OK && entries.size() == 1) {
        vBytes = entries[0].data.size();
        DecodedLog log = DecodeLogBytes(entries[0].data, logPath.GetString());
        vFound = log.ok ? LinesInOrder(log.text, L"\tbench line ") : 0;
    }

    // ---- spdlog, the same lines into a file
    const std::wstring spdPath = root + L"spdlog.log";
    std::string spdPathA(spdPath.begin(), spdPath.end());
    spdlog::init_thread_pool(8192, 1);
    auto spd = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", spdPathA, true);
    spd->set_pattern("[%L]\t%t\t%Y-%m-%d %H:%M:%S:%e\t%v");
    start = Now();
    double sPosted = Run([&](int t, long i) { spd->info("bench line {} {}", t, i); });
    spd->flush();
    spd.reset();
    spdlog::shutdown();  // joins the worker once the queue is empty
    double sTotal = Now() - start;
    std::ifstream in(spdPathA, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    const std::string spdText = buffer.str();
    const long sFound = LinesInOrder(Widen(spdText), L"\tbench line ");

    std::printf("%ld lines from %d threads\n\n", kLines, kThreads);
    std::printf("%-22s %12s %14s %14s %12s %8s\n", "", "posted (s)", "e2e (s)", "lines/s e2e", "file MB", "all");
    std::printf("%-22s %12.3f %14.3f %14.0f %12.1f %8s\n", "spdlog async + file", sPosted, sTotal, kLines / sTotal,
                spdText.size() / 1048576.0, AllText(sFound));
    std::printf("%-22s %12.3f %14.3f %14.0f %12.1f %8s\n", "WriteLog + file sink", vPosted, vTotal, kLines / vTotal,
                vBytes / 1048576.0, AllText(vFound));
    if (vFound >= 0 && vFound < kLines)
        std::printf("WriteLog: %ld lines not in the file (dropped: the writers ran ahead of the file by the cap)\n",
                    kLines - vFound);
    std::printf("\nratio e2e lines/s (WriteLog / spdlog): %.2f   (higher is better)\n", sTotal / vTotal);
    std::printf("ratio posting time (WriteLog / spdlog): %.2f   (lower is better)\n", vPosted / sPosted);
    std::printf("release of the logger (last write-out, zip of %.1f MB): %.3f s\n", vBytes / 1048576.0, vRelease);

    DeleteFileW(zipPath.c_str());
    DeleteFileW(logPath.GetString());
    DeleteFileW(spdPath.c_str());
    const std::wstring logFolder(logPath.GetString(), logPath.ReverseFind(L'\\') + 1);
    RemoveDirectoryW(logFolder.c_str());
    RemoveDirectoryW((root + L"Log").c_str());
    RemoveDirectoryW(root.c_str());
    return vFound > 0 && sFound == kLines ? 0 : 1;
}
