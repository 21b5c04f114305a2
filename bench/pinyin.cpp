// Pinyin conversion and the song-name sort of 100,000 titles, in the same run
// as their peers: the GBK conversion of the same titles by the system
// (WideCharToMultiByte), and std::sort with CompareStringW.
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "benchutil.h"
#include "pinyin.h"

namespace {
// The two conversion loops store their byte totals here; the volatile write is a visible effect,
// so the compiler can't drop the loops as unused.
volatile size_t g_sink;
}

int main() {
    // The fixed seed gives the same titles in every run, so the figures of separate runs can be
    // compared.
    std::mt19937 gen(11);
    std::vector<CString> titles;
    const int n = 100000;
    for (int i = 0; i < n; ++i) {
        std::wstring t;
        // Lengths run from 2 to 11. Kind 0 takes all its characters from 0x4E00 to 0x9DFF, kind 1
        // is a capital followed by small letters, kind 2 a digit followed by ASCII from space to
        // 'y', and kind 3 is like kind 2 but with a character of kind 0 at each odd position.
        int len = 2 + gen() % 10, kind = gen() % 4;
        for (int k = 0; k < len; ++k) {
            if (kind == 0 || (kind == 3 && k % 2))
                t += static_cast<wchar_t>(0x4E00 + gen() % 0x5000);
            else if (kind == 1)
                t += static_cast<wchar_t>((k ? 'a' : 'A') + gen() % 26);
            else
                t += static_cast<wchar_t>(k == 0 ? '0' + gen() % 10 : ' ' + gen() % 90);
        }
        titles.push_back(t.c_str());
    }
    std::vector<std::string> gbk(n);
    // This also fills gbk, which the Convert loop reads, so it has to run first.
    double tGbk = bench::Best(3, [&] {
        size_t total = 0;
        for (int i = 0; i < n; ++i) {
            // 11 units of at most 2 bytes each need 22 bytes, so 64 is enough. A failed call
            // returns 0 and leaves an empty string.
            char buf[64];
            int m = WideCharToMultiByte(936, 0, titles[i].GetString(), titles[i].GetLength(), buf, sizeof(buf), nullptr, nullptr);
            gbk[i].assign(buf, m > 0 ? m : 0);
            total += gbk[i].size();
        }
        g_sink = total;
    });
    double tPinyin = bench::Best(3, [&] {
        size_t total = 0;
        std::string pinyin, plain;
        int mask;
        ATL::CAtlArray<HZINFO, HZINFOTraits> hz;
        for (int i = 0; i < n; ++i) {
            CPinyinConvert::Convert(gbk[i], pinyin, plain, mask, hz);
            total += pinyin.size();
        }
        g_sink = total;
    });
    std::vector<CString> a;
    double tSong = bench::Best(3, [&] {
        // Each round starts again from the unsorted titles, otherwise later rounds would sort
        // sorted input. Both sorts pay for this copy.
        a = titles;
        std::sort(a.begin(), a.end(), vorello::SongSortString_less());
    });
    double tCompare = bench::Best(3, [&] {
        a = titles;
        std::sort(a.begin(), a.end(), [](const CString& x, const CString& y) {
            return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, x.GetString(), x.GetLength(), y.GetString(),
                                  y.GetLength()) == CSTR_LESS_THAN;
        });
    });
    std::printf("titles: %d\n", n);
    std::printf("WideCharToMultiByte(936)      %8.1f ms\n", tGbk * 1e3);
    std::printf("CPinyinConvert::Convert       %8.1f ms  time / GBK conversion time: %.2f\n", tPinyin * 1e3, tPinyin / tGbk);
    std::printf("std::sort, CompareStringW     %8.1f ms\n", tCompare * 1e3);
    std::printf("std::sort, SongSortString     %8.1f ms  time / CompareStringW sort time: %.2f\n", tSong * 1e3,
                tSong / tCompare);
    return 0;
}
