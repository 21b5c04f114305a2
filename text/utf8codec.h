// The strict UTF-8 codec behind utf8_to_ucs2 / ucs2_to_utf8, with an SSE2 path
// for runs of ASCII, 2- and 3-byte characters. The vector path hands back to
// the scalar codec at the first character it does not take, so both give the
// same result on every input; `vector` picks the path (tests compare them).
#pragma once

namespace vorello {
namespace utf8 {

// True when the processor has SSE2 (asked once).
bool VectorPathAvailable();

// srcLen is already resolved (>= 0). See utf8_to_ucs2.
int Decode(const char* src, int srcLen, wchar_t* dst, int dstMax, bool vector);

// *done receives the bytes produced before it stopped, also when it stops at
// a bad unit (the result is then -1). See ucs2_to_utf8.
int Encode(const wchar_t* src, int srcLen, char* dst, int dstMax, int* done, bool vector);

}  // namespace utf8
}  // namespace vorello
