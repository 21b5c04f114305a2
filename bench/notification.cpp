// vorello::PostNotification to 1, 10 and 100 subscribers against a plain loop
// over the same std::function callbacks (the limit: delivery without the
// centre's lookup, locks and copies), in one run.
#include <windows.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

#include "benchutil.h"
#include "notificationcenter.h"

namespace {

volatile long g_sink = 0;

}  // namespace

int main() {
    const int kCounts[] = {1, 10, 100};
    const long kCalls = 2000000;  // callback calls per measurement
    int failures = 0;
    std::printf("%-12s %14s %14s %8s\n", "subscribers", "centre ns/call", "loop ns/call", "ratio");
    for (int count : kCounts) {
        const std::wstring name = L"Bench_Notify";
        std::function<void(vorello::Notification&)> callback = [](vorello::Notification& n) {
            g_sink += reinterpret_cast<long>(n.data);
        };
        std::vector<std::unique_ptr<vorello::Observer>> subs;
        std::vector<std::function<void(vorello::Notification&)>> plain;
        for (int i = 0; i < count; ++i) {
            subs.push_back(vorello::AddObserver(name, callback));
            plain.push_back(callback);
        }
        const long posts = kCalls / count;
        g_sink = 0;
        double centre = bench::Best(3, [&] {
            for (long p = 0; p < posts; ++p) vorello::PostNotification(name, reinterpret_cast<void*>(1));
        });
        const long centreSum = g_sink;
        g_sink = 0;
        double loop = bench::Best(3, [&] {
            vorello::Notification n(name, reinterpret_cast<void*>(1));
            for (long p = 0; p < posts; ++p)
                for (auto& f : plain) f(n);
        });
        if (centreSum != g_sink) ++failures;  // every subscriber got every post
        const double calls = static_cast<double>(posts) * count;
        std::printf("%-12d %14.1f %14.1f %7.1fx\n", count, centre * 1e9 / calls, loop * 1e9 / calls, centre / loop);
    }
    if (failures) std::printf("MISSING deliveries\n");
    return failures;
}
