// gzip buffer throughput of the library against plain zlib compress2 /
// uncompress on the same buffer.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include <zlib.h>

#include "include/compression.h"
#include "benchutil.h"

namespace {

using bench::Now;

// Log-like text: lines of a few fields with numbers that vary.
std::string SampleText(size_t size) {
    static const char* const words[] = {"playlist", "queue", "buffer", "song", "download", "lyric", "cache", "user"};
    std::string s;
    // The seed is fixed, so each run compresses the same bytes and the output sizes can be
    // compared from run to run.
    unsigned x = 7;
    char line[160];
    while (s.size() < size) {
        // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; x must stay
        // unsigned.
        x = x * 1103515245u + 12345u;
        // Fields come from shifted parts of x, so they vary from line to line while the layout
        // repeats: x >> 28 is 0 to 15, giving 4000 to 4015. Even the longest line fits well within
        // 160 characters, so n is the length really written and can go to append as it is.
        int n = std::snprintf(line, sizeof(line), "[I]\t%u\t2026-12-26 03:%02u:%02u:%03u\t%s %s id=%u size=%u\n",
                              4000 + (x >> 28), (x >> 8) % 60, (x >> 14) % 60, (x >> 4) % 1000, words[(x >> 16) % 8],
                              words[(x >> 19) % 8], x % 100000, (x >> 3) % 65536);
        s.append(line, static_cast<size_t>(n));
    }
    // The loop stops at the first line that reaches size, so the last line is usually cut short
    // here to give exactly size bytes.
    s.resize(size);
    return s;
}

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

// What one measured call hands back. The callables leave seconds at 0 and Best fills it in;
// outBytes is the length the call reported.
struct Figure {
    double seconds;
    size_t outBytes;
    bool ok;
};

// Unlike bench::Best, this keeps the result of the fastest round and remembers failures. Line by
// line, ok is only ever cleared: when a faster round replaces best, best.ok is carried over, so a
// failure in a slow round 1 still shows after a quick, good round 2.
template <typename F>
Figure Best(int rounds, F f) {
    Figure best = {1e30, 0, true};
    for (int i = 0; i < rounds; ++i) {
        double t0 = Now();
        Figure r = f();
        r.seconds = Now() - t0;
        if (!r.ok) best.ok = false;
        if (r.seconds < best.seconds) best = {r.seconds, r.outBytes, best.ok};
    }
    return best;
}

// Counts in units of 1024 * 1024 bytes: 4194304 bytes in 0.05 s gives 80.
double MBps(size_t bytes, double seconds) { return static_cast<double>(bytes) / (1024.0 * 1024.0) / seconds; }

}  // namespace

int main() {
    const size_t kSize = 4 << 20;
    std::string text = SampleText(kSize);
    // compressBound covers the zlib format; the 64 extra bytes leave room for the larger gzip
    // header and trailer.
    std::string packed(compressBound(kSize) + 64, '\0');
    std::string back(kSize, '\0');
    std::printf("buffer: %zu bytes of log-like text\n\n", kSize);

    size_t gzLen = 0, zLen = 0;
    Figure gzc = Best(5, [&] {
        // n goes in as the room available and comes back as the length written, so it has to be
        // set anew in every round.
        unsigned long n = static_cast<unsigned long>(packed.size());
        int rc = vorello::gzcompress(Bytes(text), kSize, Bytes(packed), &n);
        gzLen = n;
        return Figure{0, n, rc == 0};
    });
    // Taken out now because the compress2 rounds write over the same packed buffer.
    std::string gz = packed.substr(0, gzLen);
    Figure zc = Best(5, [&] {
        uLongf n = static_cast<uLongf>(packed.size());
        int rc = compress2(Bytes(packed), &n, Bytes(text), kSize, Z_DEFAULT_COMPRESSION);
        zLen = n;
        return Figure{0, n, rc == Z_OK};
    });
    std::string z = packed.substr(0, zLen);

    // A round counts as good only if the full length and the same text come back. The comparison
    // is part of the timed call, here and in the uncompress rounds alike.
    Figure gzd = Best(3, [&] {
        unsigned long n = kSize;
        int rc = vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(gz.size()), Bytes(back), &n);
        return Figure{0, n, rc == 0 && n == kSize && back == text};
    });
    Figure zd = Best(5, [&] {
        uLongf n = kSize;
        int rc = uncompress(Bytes(back), &n, Bytes(z), static_cast<uLong>(z.size()));
        return Figure{0, n, rc == Z_OK && n == kSize && back == text};
    });

    std::printf("%-34s %10s %10s %12s\n", "", "MB/s", "out bytes", "ok");
    std::printf("%-34s %10.1f %10zu %12s\n", "vorello::gzcompress", MBps(kSize, gzc.seconds), gzLen, gzc.ok ? "yes" : "NO");
    std::printf("%-34s %10.1f %10zu %12s\n", "zlib compress2 (default level)", MBps(kSize, zc.seconds), zLen, zc.ok ? "yes" : "NO");
    std::printf("%-34s %10.1f %10s %12s\n", "vorello::gzdecompress", MBps(kSize, gzd.seconds), "", gzd.ok ? "yes" : "NO");
    std::printf("%-34s %10.1f %10s %12s\n", "zlib uncompress", MBps(kSize, zd.seconds), "", zd.ok ? "yes" : "NO");
    std::printf("\nratio compress   (gzcompress / compress2 time):  %.2f\n", gzc.seconds / zc.seconds);
    std::printf("ratio decompress (gzdecompress / uncompress time): %.2f\n", gzd.seconds / zd.seconds);
    const double dr = gzd.seconds / zd.seconds;
    // The figures are speeds but dr is a ratio of times, so below 1 means the library is faster. A
    // failed round misses the goal whatever the ratio.
    bench::SummaryRow("gzdecompress time / zlib uncompress, 4 MiB of log text",
                      bench::Figure(MBps(kSize, gzd.seconds), "MB/s").c_str(),
                      bench::Figure(MBps(kSize, zd.seconds), "MB/s").c_str(), dr, "<= 1.2", dr <= 1.2 && gzd.ok);
    return gzc.ok && zc.ok && gzd.ok && zd.ok ? 0 : 1;
}
