// Hashes and the buffer cipher against their peers in the same run:
//   MD5 cycles per byte against a 5 cycles/byte reference and CryptoAPI's MD5,
//   CCRC32::crc32 against zlib's crc32 (which it calls, then folds),
//   TEA enciphering per 8-byte block, framed buffer against the bare block.
#include <windows.h>
#include <wincrypt.h>
#include <x86intrin.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "crc32.h"
#include "md5.h"
#include "text/teacipher.h"

namespace {

// The fastest run is kept because interruptions and cold caches can only add time.
const int kRuns = 7;

struct Timing {
    double cycles;   // best run
    double seconds;  // of that run
};

template <typename F>
Timing Best(F f) {
    LARGE_INTEGER freq, a, b;
    QueryPerformanceFrequency(&freq);
    // The huge start value lets the first run replace it whatever it took.
    Timing best = {1e300, 0};
    for (int r = 0; r < kRuns; ++r) {
        QueryPerformanceCounter(&a);
        // The counter is read inside the QueryPerformanceCounter pair, so the cycle figure leaves
        // out the cost of those calls. Where the time stamp counter ticks at a constant rate,
        // these are ticks of that rate and not the core's actual clock cycles.
        unsigned long long c0 = __rdtsc();
        f();
        unsigned long long c1 = __rdtsc();
        QueryPerformanceCounter(&b);
        if (double(c1 - c0) < best.cycles) best = {double(c1 - c0), double(b.QuadPart - a.QuadPart) / freq.QuadPart};
    }
    return best;
}

// A write to a volatile must be carried out, so storing a result here keeps the compiler from
// dropping the work that produced it.
volatile unsigned long g_sink;

}  // namespace

int main() {
    // 8 MiB, small enough for the casts to int, unsigned, uInt and DWORD below.
    const size_t n = 8u << 20;
    std::vector<unsigned char> data(n);
    // The fixed seed gives the same bytes on every run of the program.
    std::mt19937 gen(1);
    for (auto& c : data) c = (unsigned char)gen();

    // ---- MD5
    unsigned char digest[16];
    Timing md5 = Best([&] { MD5Digest(digest, data.data(), (unsigned)n); g_sink = digest[0]; });
    HCRYPTPROV prov = 0;
    // Zero cycles means not measured: if no provider can be acquired, the check further down
    // leaves out the CryptoAPI row.
    Timing capi = {0, 0};
    if (CryptAcquireContextW(&prov, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        capi = Best([&] {
            HCRYPTHASH h = 0;
            CryptCreateHash(prov, CALG_MD5, 0, 0, &h);
            CryptHashData(h, data.data(), (DWORD)n, 0);
            // In and out: the buffer's size going in, the hash's length coming back. An MD5 hash
            // is 16 bytes.
            DWORD len = 16;
            CryptGetHashParam(h, HP_HASHVAL, digest, &len, 0);
            CryptDestroyHash(h);
            g_sink = digest[0];
        });
        CryptReleaseContext(prov, 0);
    }
    // For example, 41,943,040 cycles over 8,388,608 bytes are 5.0 cycles per byte, a ratio of 1.00
    // to the reference.
    const double md5cpb = md5.cycles / n;
    std::printf("MD5Digest          %6.2f cycles/byte  %7.1f MB/s  ratio to 5 cycles/byte reference: %.2f\n", md5cpb,
                n / md5.seconds / 1e6, md5cpb / 5.0);
    if (capi.cycles > 0)
        std::printf("CryptoAPI MD5      %6.2f cycles/byte  %7.1f MB/s  MD5Digest time / CryptoAPI time: %.2f\n",
                    capi.cycles / n, n / capi.seconds / 1e6, md5.cycles / capi.cycles);

    // ---- CRC-32
    Timing ours = Best([&] { g_sink = CCRC32::crc32(0, data.data(), (int)n); });
    // The leading :: picks zlib's global function. Both calls get the same start value and data,
    // so the ratio shows what CCRC32 adds.
    Timing zlib = Best([&] { g_sink = ::crc32(0, data.data(), (uInt)n); });
    std::printf("CCRC32::crc32      %6.3f cycles/byte  %7.1f MB/s\n", ours.cycles / n, n / ours.seconds / 1e6);
    std::printf("zlib crc32         %6.3f cycles/byte  %7.1f MB/s  CCRC32 time / zlib time: %.2f\n", zlib.cycles / n,
                n / zlib.seconds / 1e6, ours.cycles / zlib.cycles);

    // ---- TEA
    const unsigned char key[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    const int plain = 1 << 20;
    std::vector<unsigned char> out(TeaEncryptedLength(plain));
    int outLen = 0;
    Timing framed = Best([&] { TeaEncrypt(data.data(), plain, key, out.data(), &outLen); });
    // Taken from the length written, not from the input, so blocks added by the framing count as
    // work done and the per-block figures stay comparable.
    const double blocks = outLen / 8.0;
    Timing bare = Best([&] {
        // The input length is a multiple of 8, so the last block ends exactly at its end:
        // 1,048,576 / 8 = 131,072 blocks.
        for (int off = 0; off < plain; off += 8) TeaEncryptBlock(data.data() + off, key, out.data() + off);
    });
    const double bareBlocks = plain / 8.0;
    std::printf("TeaEncrypt         %6.1f cycles/block %7.1f ns/block  %7.1f MB/s\n", framed.cycles / blocks,
                framed.seconds / blocks * 1e9, outLen / framed.seconds / 1e6);
    std::printf("TeaEncryptBlock    %6.1f cycles/block %7.1f ns/block  %7.1f MB/s  framed / bare per block: %.2f\n",
                bare.cycles / bareBlocks, bare.seconds / bareBlocks * 1e9, plain / bare.seconds / 1e6,
                (framed.cycles / blocks) / (bare.cycles / bareBlocks));
    return 0;
}
