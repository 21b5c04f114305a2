// Single DES (FIPS 46) in electronic code book mode, in place, without
// padding. Each 4-byte half of a block or key is a little-endian word whose
// most significant bit is the first DES bit of the half, so the result is
// standard DES on the bytes reversed within each half. Only whole 8-byte
// blocks are processed: a tail shorter than 8 bytes is left as it is, and a
// negative length counts as 0. The key schedule lives on the caller's stack,
// so calls may overlap. Every function returns 0.
#pragma once
#include "vcexport.h"

namespace vorello {

VC_API int des(unsigned char* data, unsigned char* key, int length);
VC_API int Ddes(unsigned char* data, unsigned char* key, int length);
// The key scheduled once; all blocks enciphered (deciphered) count times over.
VC_API int des3(unsigned char* data, unsigned char* key, int count, unsigned int length);
VC_API int Ddes3(unsigned char* data, unsigned char* key, int count, unsigned int length);
// des with keys[0] .. keys[n-1] in turn; DdesN with keys[n-1] down to keys[0].
VC_API int desN(unsigned char* data, unsigned char** keys, unsigned int n, unsigned int length);
VC_API int DdesN(unsigned char* data, unsigned char** keys, unsigned int n, unsigned int length);

}  // namespace vorello
