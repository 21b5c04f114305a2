// The memory log ring's cost, in one run:
// - WriteLog with the ring and the file sink against the file sink alone and
//   against spdlog's async logger into a file: the caller's cost per line and
//   end-to-end lines/s (until a waited flush after the last line returned).
//   Each library case runs in a child copy of this program; for the file sink
//   alone the child first takes the ring's name with a smaller section, which
//   the ring refuses, so the logger runs without it. Best of two children each.
// - the ring's write throughput against a plain memcpy into a mapping of the
//   same size, wrapping the same way (the limit).
#include <windows.h>

#include <spdlog/async.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

#include "benchutil.h"
#include "childrun.h"
#include "include/loger.h"
#include "include/memorylogsink.h"

namespace {

const long kLines = 300000;
const std::wstring kPadding(120, L'p');

// In the child: log the lines, report "posted e2e" in seconds.
int Child(bool withRing) {
    HANDLE squatter = nullptr;
    if (!withRing) {
        wchar_t exe[MAX_PATH];
        GetModuleFileNameW(nullptr, exe, MAX_PATH);
        std::wstring base = exe;
        base = base.substr(base.rfind(L'\\') + 1);
        base = base.substr(0, base.rfind(L'.'));
        std::wstring name = base + std::to_wstring(GetCurrentProcessId()) + L"_MemoryLog";
        squatter = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.c_str());
    }
    const std::wstring root = bench::TempRoot(L"bench-logring", withRing ? L"both" : L"file");
    vorello::InitLog(0, 0, CString(root.c_str()));
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString(root.c_str()));
    if (!loger.IsValid()) return 1;
    vorello::WriteLog(1, 2, L"warm-up");
    loger->Flush();
    double start = bench::Now();
    for (long i = 0; i < kLines; ++i) vorello::WriteLog(1, 2, L"bench line %ld %s", i, kPadding.c_str());
    double posted = bench::Now() - start;
    loger->Flush();
    double total = bench::Now() - start;
    std::printf("%.6f %.6f\n", posted, total);
    loger = CZVPSharePtr<Loger, 0, 1>();
    vorello::ReleaseLogModle();
    if (squatter) CloseHandle(squatter);
    return 0;
}

bool RunChild(const wchar_t* mode, double& posted, double& total) {
    std::string out;
    return bench::RunSelf(mode, &out) && sscanf(out.c_str(), "%lf %lf", &posted, &total) == 2;
}

}  // namespace

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc > 1 && !strcmp(argv[1], "both")) return Child(true);
    if (argc > 1 && !strcmp(argv[1], "fileonly")) return Child(false);

    // Two rounds each, alternating, the best of each kept: the first child
    // runs on a colder machine.
    double bothPosted = 1e30, bothTotal = 1e30, filePosted = 1e30, fileTotal = 1e30;
    for (int round = 0; round < 2; ++round) {
        double posted = 0, total = 0;
        if (!RunChild(round ? L"fileonly" : L"both", posted, total)) return 1;
        double& p = round ? filePosted : bothPosted;
        double& t = round ? fileTotal : bothTotal;
        p = posted < p ? posted : p;
        t = total < t ? total : t;
        if (!RunChild(round ? L"both" : L"fileonly", posted, total)) return 1;
        double& p2 = round ? bothPosted : filePosted;
        double& t2 = round ? bothTotal : fileTotal;
        p2 = posted < p2 ? posted : p2;
        t2 = total < t2 ? total : t2;
    }

    // spdlog: the same lines into a file, async.
    const std::wstring root = bench::TempRoot(L"bench-logring", L"spdlog");
    const std::string path(root.begin(), root.end());
    spdlog::init_thread_pool(8192, 1);
    auto spd = spdlog::create_async<spdlog::sinks::basic_file_sink_mt>("bench", path + "\\spdlog.log", true);
    spd->set_pattern("[%L]\t%t\t%Y-%m-%d %H:%M:%S:%e\t%v");
    const std::string padding(kPadding.begin(), kPadding.end());
    double start = bench::Now();
    for (long i = 0; i < kLines; ++i) spd->info("bench line {} {}", i, padding);
    double sPosted = bench::Now() - start;
    spd->flush();
    spd.reset();
    spdlog::shutdown();
    double sTotal = bench::Now() - start;

    std::printf("%ld lines of about %u characters, one thread\n\n", kLines, static_cast<unsigned>(kPadding.size() + 60));
    std::printf("%-26s %14s %14s\n", "", "caller ns/line", "lines/s e2e");
    std::printf("%-26s %14.0f %14.0f\n", "WriteLog, ring + file", bothPosted * 1e9 / kLines, kLines / bothTotal);
    std::printf("%-26s %14.0f %14.0f\n", "WriteLog, file alone", filePosted * 1e9 / kLines, kLines / fileTotal);
    std::printf("%-26s %14.0f %14.0f\n", "spdlog async + file", sPosted * 1e9 / kLines, kLines / sTotal);
    std::printf("ratio e2e lines/s, ring + file / file alone: %.2f   (1 = the ring costs nothing)\n",
                fileTotal / bothTotal);
    std::printf("ratio e2e lines/s, ring + file / spdlog: %.2f   (higher is better)\n", sTotal / bothTotal);
    std::printf("ratio caller cost, ring + file / spdlog: %.2f   (lower is better)\n\n", bothPosted / sPosted);

    // The ring's writes against memcpy into a mapping of the same size.
    const unsigned long kData = MemoryLogProvider::kDataBytes;
    std::wstring line = L"[I]\t1234\t2026-01-01 00:00:00:000\tbench line 123456 " + kPadding + L"\n";
    const long kWrites = 400000;
    const double bytes = static_cast<double>(kWrites) * line.size() * 2;
    MemoryLogProvider ring;
    std::wstring name = L"bench-logring-" + std::to_wstring(GetCurrentProcessId());
    if (!ring.Open(CString(name.c_str()), L'A')) return 1;
    double tRing = bench::Best(5, [&] {
        for (long i = 0; i < kWrites; ++i) ring.Write(line.data(), static_cast<unsigned long>(line.size()));
    });
    HANDLE plain = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, MemoryLogProvider::kMappingBytes,
                                      nullptr);
    unsigned char* view = static_cast<unsigned char*>(MapViewOfFile(plain, FILE_MAP_WRITE, 0, 0, 0));
    unsigned long pos = 0;
    const unsigned long b = static_cast<unsigned long>(line.size() * 2);
    double tCopy = bench::Best(5, [&] {
        for (long i = 0; i < kWrites; ++i) {
            const unsigned char* src = reinterpret_cast<const unsigned char*>(line.data());
            if (pos + b > kData) {
                memcpy(view + 8 + pos, src, kData - pos);
                memcpy(view + 8, src + (kData - pos), b - (kData - pos));
                pos = b - (kData - pos);
            } else {
                memcpy(view + 8 + pos, src, b);
                pos += b;
            }
        }
    });
    std::printf("ring writes: %.0f MB/s, memcpy into a mapping: %.0f MB/s, ratio %.2f (1 = at the limit)\n",
                bytes / tRing / 1e6, bytes / tCopy / 1e6, tRing / tCopy);
    UnmapViewOfFile(view);
    CloseHandle(plain);
    return 0;
}
