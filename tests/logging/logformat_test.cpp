// Fixed known answers of the log format other programs read: the key byte of
// each key letter and the bytes of a fixed line in a log file.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "logscramble.h"

namespace {

// LogKeyByteFromLetter of 'A' to 'Z'.
const unsigned char kKeyBytes[26] = {0xDC, 0x1B, 0x97, 0x22, 0x75, 0xDF, 0x46, 0x0B, 0xAA, 0xE1, 0xAD, 0xBD, 0xB2,
                                     0x63, 0xFA, 0xE8, 0x3C, 0x50, 0x7A, 0x4C, 0xB6, 0x99, 0xC0, 0x24, 0xB9, 0xF5};

const wchar_t kLine[] = L"[I]\t42\t2026-12-26 03:00:00:000\tknown line\n";

std::string Hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) s += digits[p[i] >> 4], s += digits[p[i] & 15];
    return s;
}

TEST(LogFormat, EveryKeyLetterGivesItsKnownKeyByte) {
    for (wchar_t letter = L'A'; letter <= L'Z'; ++letter)
        EXPECT_EQ(vorello::LogKeyByteFromLetter(letter), kKeyBytes[letter - L'A']) << (char)letter;
}

// The line as the file "app(1957.2312)20240101000000.logK" holds it, both
// layers applied, at the first position after the mark and past the period.
TEST(LogFormat, AFixedLineWithAFixedKeyLetterGivesFixedBytes) {
    const struct {
        unsigned long long position;
        const char* bytes;
    } cases[] = {
        {0,
         "853ba0a3ecbba4a073d20161cfce0ce3eeadc7a0f02930db762710609cd9123be88700848150114f7d0c2d0df6c1cf86ee720efffce9"
         "03b277159dfdb8f482d9b0d986f4c6fdc31567b25fe9afff5072bb86ffc1"},
        {10000,
         "a4a7bb94264f8015417000e382725b8ce572e4e3347030156f4f6d94bea7e68c166c8d948b61d3157dff9fe396bbb18cbbbb96e395ff"
         "7715d0618b94a46c4b8cbaa7fc94284f30153d706ee3bf72bb8c0c7281e3"},
    };
    unsigned char table[256];
    vorello::BuildLogScrambleTable(L"C:\\logs\\app(1957.2312)20240101000000.logK", L'K', table);
    for (const auto& c : cases) {
        std::wstring text = kLine;
        vorello::ScrambleLogText(&text[0], text.size(), vorello::LogKeyByteFromLetter(L'K'));
        unsigned char* bytes = reinterpret_cast<unsigned char*>(&text[0]);
        vorello::ScrambleLogBytes(bytes, text.size() * 2, c.position, table);
        EXPECT_EQ(Hex(bytes, text.size() * 2), c.bytes) << c.position;
    }
}

}  // namespace
