// MD5 of RFC 1321: the incremental context and the one-shot digest.
#pragma once
#include "vcexport.h"

struct MD5_CTX {
    unsigned int state[4];   // A, B, C, D
    unsigned int count[2];   // message length in bits, low word first
    unsigned char buffer[64];
};

VC_API void MD5Init(MD5_CTX* context);
VC_API void MD5Update(MD5_CTX* context, const unsigned char* input, unsigned int length);
// Writes the 16 digest bytes (A, B, C, D little-endian) and wipes the context.
VC_API void MD5Final(unsigned char digest[16], MD5_CTX* context);
VC_API void MD5Transform(unsigned int state[4], const unsigned char block[64]);
VC_API void MD5Digest(unsigned char digest[16], const void* data, unsigned int length);
