// CRC-32 with the final fold. zlib's crc32 is the same reflected CRC before
// the fold (inverted seed in, inverted result out), so it does the work.
#include "crc32.h"

#include <zlib.h>

CCRC32::~CCRC32() {}

unsigned long CCRC32::crc32(unsigned long seed, const unsigned char* data, int length) {
    if (!data || length <= 0) return seed;
    unsigned long r = ::crc32(seed, data, (uInt)length);
    return r >= 0x7FFFFFFFul ? r - 0x7FFFFFFFul : r;
}

unsigned long CCRC32::Crc32Pack(unsigned char* data, int length) { return crc32(0, data, length); }
