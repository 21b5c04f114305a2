// Scrambling of log text and log files. The constants below are part of the
// file format: every writer and reader of log files must use the same ones.
#include "logscramble.h"

#include <windows.h>

#include "foundation/upcalls.h"

#include <cmath>

namespace vorello {

namespace {

const double kKeyFactor = 1021.0;      // key byte = |tan(letter)| * factor
const double kTableFactor = 251.0;     // table entry = |tan(code * (k + 1))| * factor
const unsigned kPositionPeriod = 8191;  // positions above this are taken modulo it
const unsigned kPositionAddend = 59;    // index = (position^2 + addend) mod 256

// The low byte of the integer part of |tan(x)| * factor. tan of a finite
// double is finite, but it may be far beyond any integer type.
unsigned char TruncatedTangent(double x, double factor) {
    double v = std::fabs(std::tan(x)) * factor;
    if (!(v == v)) return 0;  // NaN
    v = std::fmod(v, 4294967296.0);
    return static_cast<unsigned char>(static_cast<unsigned long>(v));
}

CStringA AnsiFileName(const wchar_t* path) {
    if (!path) return CStringA();
    const wchar_t* name = path;
    for (const wchar_t* p = path; *p; ++p)
        if (*p == L'\\' || *p == L'/') name = p + 1;
    return upcall::NarrowToAnsi(name);
}

}  // namespace

unsigned char LogKeyByteFromLetter(wchar_t keyLetter) {
    return TruncatedTangent(static_cast<double>(keyLetter), kKeyFactor);
}

void ScrambleLogText(wchar_t* text, size_t units, unsigned char keyByte) {
    if (!text) return;
    const wchar_t mask = static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(keyByte)));
    for (size_t i = 0; i < units; ++i) text[i] ^= mask;
}

void BuildLogScrambleTable(const wchar_t* path, wchar_t keyLetter, unsigned char table[256]) {
    if (!table) return;
    const CStringA name = AnsiFileName(path);
    const size_t length = static_cast<size_t>(name.GetLength());
    size_t run = length == 0 ? 256 : 256 / length;
    if (run < 2) run = 2;
    size_t index = 0;
    for (size_t c = 0; c < length && index < 256; ++c) {
        const double code = static_cast<unsigned char>(name[static_cast<int>(c)]);
        for (size_t k = 0; k < run && index < 256; ++k)
            table[index++] = TruncatedTangent(code * static_cast<double>(k + 1), kTableFactor);
    }
    const double letter = static_cast<double>(keyLetter);
    for (size_t k = 0; index < 256; ++k)
        table[index++] = TruncatedTangent(letter * static_cast<double>(k + 1), kTableFactor);
}

void ScrambleLogBytes(unsigned char* data, size_t length, unsigned long long position,
                      const unsigned char table[256]) {
    if (!data || !table) return;
    size_t i = 0;
    unsigned long long p = position;
    for (; i < length && p <= kPositionPeriod; ++i, ++p)
        data[i] ^= table[(p * p + kPositionAddend) & 0xFF];
    if (i == length) return;
    // Past the period the position is taken modulo it: step it instead of
    // dividing for every byte.
    unsigned r = static_cast<unsigned>(p % kPositionPeriod);
    for (; i < length; ++i) {
        data[i] ^= table[(r * r + kPositionAddend) & 0xFF];
        if (++r == kPositionPeriod) r = 0;
    }
}

}  // namespace vorello
