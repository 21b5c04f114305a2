// The strict UTF-8 codec behind utf8_to_ucs2 / ucs2_to_utf8, with an SSE2 path
// for runs of ASCII, 2- and 3-byte characters, and an SSSE3 one that packs
// (encoding) and gathers (decoding runs of 3-byte characters) with a byte
// shuffle. The vector paths hand back to the scalar codec at
// the first character they do not take, so every path gives the same result
// on every input; `path` picks one (tests compare them).
#pragma once

namespace vorello {
namespace utf8 {

enum class Path { Scalar, Sse2, Ssse3 };

// True when the processor has SSE2 (asked once).
bool VectorPathAvailable();

// True when the processor has SSSE3 (asked once).
bool ShufflePathAvailable();

// The fastest path this processor runs.
Path BestPath();

// srcLen is already resolved (>= 0). See utf8_to_ucs2.
int Decode(const char* src, int srcLen, wchar_t* dst, int dstMax, Path path);

// *done receives the bytes produced before it stopped, also when it stops at
// a bad unit (the result is then -1). See ucs2_to_utf8.
int Encode(const wchar_t* src, int srcLen, char* dst, int dstMax, int* done, Path path);

// vector: the fastest path there is, else the scalar one.
inline int Decode(const char* src, int srcLen, wchar_t* dst, int dstMax, bool vector) {
    return Decode(src, srcLen, dst, dstMax, vector ? BestPath() : Path::Scalar);
}
inline int Encode(const wchar_t* src, int srcLen, char* dst, int dstMax, int* done, bool vector) {
    return Encode(src, srcLen, dst, dstMax, done, vector ? BestPath() : Path::Scalar);
}

}  // namespace utf8
}  // namespace vorello
