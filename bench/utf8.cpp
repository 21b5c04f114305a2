// UTF-8 <-> UTF-16 throughput of the library's own codec against the system's
// MultiByteToWideChar / WideCharToMultiByte (CP_UTF8), on ASCII text and on
// Chinese text, in the same run. Two levels: the bare codec into a buffer
// that is already there, and the string functions that size, allocate and
// convert (Utf8ToUtf16W, Utf16ToUtf8A) against the two-call system pattern.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "include/unicodeconv.h"
#include "benchutil.h"

namespace {

using bench::Best;
using bench::BestInTurn;
using bench::Now;

std::string AsciiText(size_t size) {
    static const char kLine[] = "Track 07 - Some Artist - A Song Title (Live) [320kbps].mp3\r\n";
    std::string s;
    while (s.size() < size) s += kLine;
    s.resize(size);
    return s;
}

std::string ChineseText(size_t size) {
    // Song titles and lyrics: mostly three-byte characters, some spaces and digits.
    static const char kLine[] =
        "\xE5\x91\xA8\xE6\x9D\xB0\xE4\xBC\xA6 - \xE4\xB8\x83\xE9\x87\x8C\xE9\xA6\x99 "
        "\xE7\xAA\x97\xE5\xA4\x96\xE7\x9A\x84\xE9\xBA\xBB\xE9\x9B\x80\xE5\x9C\xA8\xE7\x94\xB5"
        "\xE7\xBA\xBF\xE6\x9D\x86\xE4\xB8\x8A\xE5\xA4\x9A\xE5\x98\xB4 2004\n";
    std::string s;
    while (s.size() + sizeof(kLine) < size) s += kLine;
    return s;
}

volatile size_t g_sink;

// Summary rows for the bare codec: speed ratios own / system and their goals.
void Summarise(const char* name, double mb, double decOwn, double decSys, double encOwn, double encSys) {
    const bool chinese = std::strcmp(name, "chinese") == 0;
    const double goal = chinese ? 1.5 : 2.6;
    const char* goalText = chinese ? ">= 1.5" : ">= 2.6";
    std::string work = std::string("UTF-8 -> UTF-16, ") + name + " text, speed / MultiByteToWideChar";
    bench::SummaryRow(work.c_str(), bench::Figure(mb / decOwn, "MB/s").c_str(), bench::Figure(mb / decSys, "MB/s").c_str(),
                      decSys / decOwn, goalText, decSys / decOwn >= goal);
    work = std::string("UTF-16 -> UTF-8, ") + name + " text, speed / WideCharToMultiByte";
    bench::SummaryRow(work.c_str(), bench::Figure(mb / encOwn, "MB/s").c_str(), bench::Figure(mb / encSys, "MB/s").c_str(),
                      encSys / encOwn, goalText, encSys / encOwn >= goal);
}

void Run(const char* name, const std::string& utf8) {
    const int rounds = 15;
    const int len = (int)utf8.size();
    std::vector<wchar_t> wbuf(len + 1);
    int wn = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, wbuf.data(), len + 1);
    std::wstring utf16(wbuf.data(), wn);
    std::vector<char> nbuf(3 * wn + 1);
    std::vector<wchar_t> wcopy(wn + 1);
    double mb = len / 1e6;

    // UTF-8 -> UTF-16, bare codec.
    double own, sys;
    BestInTurn(
        rounds, [&] { g_sink = utf8_to_ucs2(utf8.data(), len, wbuf.data(), len + 1); },
        [&] { g_sink = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, wbuf.data(), len + 1); }, &own, &sys);
    const double decOwn = own, decSys = sys;
    std::printf("%-8s UTF-8 -> UTF-16 codec     own %8.1f MB/s  system %8.1f MB/s  own/system speed %.2f\n", name,
                mb / own, mb / sys, sys / own);

    // UTF-8 -> UTF-16, whole string with sizing and allocation.
    own = Best(rounds, [&] { g_sink = Utf8ToUtf16W(utf8.data(), len).GetLength(); });
    sys = Best(rounds, [&] {
        int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, nullptr, 0);
        CStringW s;
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), len, s.GetBuffer(n), n);
        s.ReleaseBufferSetLength(n);
        g_sink = s.GetLength();
    });
    std::printf("%-8s UTF-8 -> UTF-16 CStringW  own %8.1f MB/s  system %8.1f MB/s  own/system speed %.2f\n", name,
                mb / own, mb / sys, sys / own);

    // UTF-16 -> UTF-8, bare codec.
    BestInTurn(
        rounds, [&] { g_sink = ucs2_to_utf8(utf16.data(), wn, nbuf.data(), (int)nbuf.size()); },
        [&] { g_sink = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wn, nbuf.data(), (int)nbuf.size(), nullptr, nullptr); },
        &own, &sys);
    const double encOwn = own, encSys = sys;
    std::printf("%-8s UTF-16 -> UTF-8 codec     own %8.1f MB/s  system %8.1f MB/s  own/system speed %.2f\n", name,
                mb / own, mb / sys, sys / own);
    // The limit: memory traffic of the encoding (UTF-16 read, UTF-8 written)
    // against a copy of the UTF-16 text (read and written; the text fits in
    // the caches) in the same run.
    const double copy = Best(rounds, [&] {
        memcpy(wcopy.data(), utf16.data(), wn * sizeof(wchar_t));
        g_sink = wcopy[wn / 2];
    });
    const double traffic = (wn * sizeof(wchar_t) + len) / 1e9;
    std::printf("%-8s UTF-16 -> UTF-8 traffic   own %8.2f GB/s  memcpy %8.2f GB/s  share of the limit %.2f\n", name,
                traffic / own, 2 * wn * sizeof(wchar_t) / 1e9 / copy, traffic / own / (2 * wn * sizeof(wchar_t) / 1e9 / copy));

    // UTF-16 -> UTF-8, whole string.
    own = Best(rounds, [&] { g_sink = Utf16ToUtf8A(utf16.data(), wn).GetLength(); });
    sys = Best(rounds, [&] {
        int n = WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wn, nullptr, 0, nullptr, nullptr);
        CStringA s;
        WideCharToMultiByte(CP_UTF8, 0, utf16.data(), wn, s.GetBuffer(n), n, nullptr, nullptr);
        s.ReleaseBufferSetLength(n);
        g_sink = s.GetLength();
    });
    std::printf("%-8s UTF-16 -> UTF-8 CStringA  own %8.1f MB/s  system %8.1f MB/s  own/system speed %.2f\n", name,
                mb / own, mb / sys, sys / own);

    // The two must agree, or the figures mean nothing.
    CStringW w = Utf8ToUtf16W(utf8.data(), len);
    CStringA back = Utf16ToUtf8A(w, w.GetLength());
    bool same = w.GetLength() == wn && memcmp(w.GetString(), utf16.data(), wn * sizeof(wchar_t)) == 0 &&
                back.GetLength() == len && memcmp(back.GetString(), utf8.data(), len) == 0;
    std::printf("%-8s %d bytes, %d units, results %s\n", name, len, wn, same ? "identical to the system's" : "DIFFER");
    Summarise(name, mb, decOwn, decSys, encOwn, encSys);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    std::printf("MB/s counted in UTF-8 bytes; speed ratio above 1 means the library is faster\n");
    {
        // Memory bandwidth: a copy far larger than the caches, bytes read and written.
        const size_t big = 96u << 20;
        std::vector<char> from(big, 'x'), to(big);
        const double t = Best(3, [&] {
            memcpy(to.data(), from.data(), big);
            g_sink = to[big / 2];
        });
        std::printf("memory bandwidth, memcpy of 96 MiB: %.2f GB/s read and written\n", 2 * big / 1e9 / t);
    }
    Run("ascii", AsciiText(4u << 20));
    Run("chinese", ChineseText(4u << 20));
    return 0;
}
