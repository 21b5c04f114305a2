// Simplified-to-traditional conversion of 1 MiB of text against a bare
// one-to-one lookup per character in a 64K table (the limit of a character
// table), in the same run.
#include <windows.h>

#include <cstdio>
#include <random>
#include <vector>

#include "benchutil.h"
#include "filepath.h"
#include "stchineseconverter.h"

namespace {
// Receives one character of each result, so that the timed conversions count as used.
volatile unsigned g_sink;
}

int main() {
    CString folder = vorello::GetExeFolder() + L"AssGenerator\\";
    // Holds the start time first and the elapsed time after the constructor has run.
    double tLoad = bench::Now();
    StChineseConverter converter(folder + L"Lyric_SC2TC_Char.json", folder + L"Lyric_SC2TC_Word.json", CString());
    tLoad = bench::Now() - tLoad;

    const int units = 512 * 1024;  // 1 MiB of UTF-16
    std::mt19937 gen(3);
    // The extra zero ends the text for the CString constructor. No other unit is zero, so input is
    // exactly units long.
    std::vector<wchar_t> text(units + 1, 0);
    // Every 16th unit is a space, which leaves runs of 15 characters from 0x4E00 to 0x8DFF, the
    // range the table loop below fills through the converter.
    for (int i = 0; i < units; ++i) text[i] = i % 16 == 15 ? L' ' : static_cast<wchar_t>(0x4E00 + gen() % 0x4000);
    CString input(text.data());

    std::vector<wchar_t> table(65536);
    for (int c = 0; c < 65536; ++c) table[c] = static_cast<wchar_t>(c);
    for (wchar_t c = 0x4E00; c < 0x8E00; ++c) {
        wchar_t one[2] = {c, 0};
        // Each character is converted alone, without neighbours, so the table holds no effect of
        // context. Entries outside the range keep their own value.
        table[c] = converter.s2t(one)[0];
    }

    CString out;
    double tConvert = bench::Best(5, [&] {
        out = converter.s2t(input);
        g_sink = out[0];
    });
    std::vector<wchar_t> bare(units);
    double tTable = bench::Best(5, [&] {
        const wchar_t* in = input.GetString();
        for (int i = 0; i < units; ++i) bare[i] = table[static_cast<unsigned short>(in[i])];
        g_sink = bare[0];
    });
    // Counts the positions where converting the whole text gave something other than converting
    // the character alone. The comparison goes by index, so it relies on out having one unit for
    // each input unit.
    int differ = 0;
    for (int i = 0; i < units; ++i) differ += out[i] != bare[i];
    std::printf("tables loaded in %.1f ms\n", tLoad * 1e3);
    std::printf("bare table lookup        %8.1f MB/s\n", 2.0 * units / tTable / 1e6);
    std::printf("StChineseConverter::s2t  %8.1f MB/s  time / bare lookup time: %.1f  (%d characters taken from context words)\n",
                2.0 * units / tConvert / 1e6, tConvert / tTable, differ);
    return 0;
}
