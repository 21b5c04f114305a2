// CRC-32 (ISO-HDLC, reflected) with the library's final fold below 0x7FFFFFFF.
#pragma once
#include "vcexport.h"

class VC_API CCRC32 {
public:
    CCRC32() {}
    CCRC32(const CCRC32&) {}
    virtual ~CCRC32();

    // A null pointer or length <= 0 returns the seed unchanged. Otherwise the
    // standard CRC continued from seed, folded into 0..0x7FFFFFFE; a folded
    // value passed back as a seed does not continue the standard CRC.
    static unsigned long crc32(unsigned long seed, const unsigned char* data, int length);
    static unsigned long Crc32Pack(unsigned char* data, int length);
};
