// The two scrambling layers of the library's log files and memory ring.
//
// Layer 1 (text): every UTF-16 unit is XORed with the run's key byte,
// sign-extended to 16 bits. The log worker applies it to each line before any
// sink sees it.
// Layer 2 (bytes): every byte written to a log file is XORed with an entry of
// the file's 256-byte table, chosen by the byte's position after the
// byte-order mark. The table is built from the file's name and the key letter.
//
// Both layers are XOR, so applying one again undoes it.
#pragma once
#include "vcexport.h"

#include <cstddef>

namespace vorello {

// The key byte of a run, derived from its key letter ('A'..'Z').
VC_API unsigned char LogKeyByteFromLetter(wchar_t keyLetter);

// Layer 1, in place, over `units` UTF-16 units.
VC_API void ScrambleLogText(wchar_t* text, size_t units, unsigned char keyByte);

// The position table of a log file. Only the last component of `path` counts
// (converted to the system ANSI code page), followed by the key letter.
VC_API void BuildLogScrambleTable(const wchar_t* path, wchar_t keyLetter, unsigned char table[256]);

// Layer 2, in place, over `length` bytes whose first byte sits at `position`
// (counted from the first byte after the byte-order mark).
VC_API void ScrambleLogBytes(unsigned char* data, size_t length, unsigned long long position,
                             const unsigned char table[256]);

}  // namespace vorello
