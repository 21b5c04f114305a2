// DES from the tables of FIPS 46. The permutations and the S-boxes with P are
// turned once into lookup tables (eight byte-indexed tables per 64-bit
// permutation, eight 64-entry tables of S-box output already permuted by P).
#include "des.h"

#include <cstdint>
#include <cstring>

#include "loger.h"

namespace vorello {
namespace {

// Entry i names the input bit that becomes output bit i + 1. Bits count from 1 at the most
// significant end, here and in the other permutation tables, so the first output bit of kIP is
// input bit 58.
const unsigned char kIP[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
    62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
    57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
    61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// The inverse of kIP: that table moves bit 1 to place 40, and the first entry here fetches bit 40
// back to place 1.
const unsigned char kFP[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31,
    38, 6, 46, 14, 54, 22, 62, 30, 37, 5, 45, 13, 53, 21, 61, 29,
    36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11, 51, 19, 59, 27,
    34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
const unsigned char kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                              2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
// Bits 8, 16 and so on up to 64 don't occur, so the lowest bit of each key byte has no effect on
// the result.
const unsigned char kPC1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
const unsigned char kPC2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10,
                                23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
                                41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48,
                                44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// The shifts add up to 28, the width of a key half, so both halves are back where they started
// after the last round.
const unsigned char kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};
// Each box is four rows of 16 values, stored one after the other.
const unsigned char kS[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2, 11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6, 13},
    {15, 1,  8,  14, 6,  11, 3, 4, 9, 7,  2,  13, 12, 0, 5,  10, 3,  13, 4,  7, 15, 2,
     8,  14, 12, 0,  1,  10, 6, 9, 11, 5,  0,  14, 7,  11, 10, 4,  13, 1, 5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1, 3, 15, 4,  2,  11, 6, 7,  12, 0,  5, 14, 9},
    {10, 0,  9,  14, 6, 3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7, 0,  9,  3, 4,
     6,  10, 2,  8,  5, 14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0, 11, 1,  2, 12,
     5,  10, 14, 7,  1, 10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5, 2,  12},
    {7,  13, 14, 3, 0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8, 11, 5, 6,  15,
     0,  3,  4,  7, 2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1, 3,  14,
     5,  2,  8,  4, 3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5, 3,  15, 13, 0, 14, 9,  14, 11, 2,  12, 4, 7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6, 4,  2,  1,  11, 10, 13, 7,  8, 15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4, 5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7, 12,
     9,  5,  6,  1,  13, 14, 0,  11, 3,  8,  9,  14, 15, 5,  2,  8,  12, 3, 7,  0,  4, 10,
     1,  13, 11, 6,  4,  3,  2,  12, 9,  5,  15, 10, 11, 14, 1,  7,  6,  0, 8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9, 7,  5,  10, 6, 1,  13, 0,  11, 7, 4, 9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1, 4,  11, 13, 12, 3, 7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7, 9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4, 6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1, 15, 13, 8,  10, 3,
     7,  4,  12, 5, 6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2, 0,  6,  10, 13,
     15, 3,  5,  8, 2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11}};

// Bit p (1-based, 1 = most significant) of an n-bit value.
inline uint64_t Bit(uint64_t v, int n, int p) { return (v >> (n - p)) & 1; }

// Works bit by bit, which is slow, so it is kept for building the tables and the key schedules;
// the blocks themselves go through Lookup.
uint64_t Permute(uint64_t in, int inBits, const unsigned char* table, int outBits) {
    uint64_t out = 0;
    for (int i = 0; i < outBits; ++i) out = (out << 1) | Bit(in, inBits, table[i]);
    return out;
}

// A permutation moves each bit on its own, so the permuted block is the OR of its eight permuted
// bytes. That is what lets one table per byte position replace the bit loop.
struct Tables {
    uint64_t ip[8][256], fp[8][256];
    uint32_t sp[8][64];
    Tables() {
        for (int b = 0; b < 8; ++b) {
            for (int v = 0; v < 256; ++v) {
                // Byte 0 is the most significant one, which Lookup must match with the same shift.
                uint64_t in = static_cast<uint64_t>(v) << (56 - 8 * b);
                ip[b][v] = Permute(in, 64, kIP, 64);
                fp[b][v] = Permute(in, 64, kFP, 64);
            }
        }
        for (int box = 0; box < 8; ++box) {
            for (int x = 0; x < 64; ++x) {
                // The two outer bits of x pick the row and the four inner bits the column. For x =
                // 37, binary 100101, the row is 3 and the column 2, which in box 0 is entry 50,
                // the value 8.
                int row = ((x >> 4) & 2) | (x & 1), col = (x >> 1) & 15;
                // Box 0 fills the top four bits and box 7 the lowest, the order in which kP counts
                // them. After P the outputs of different boxes still share no bits, so a round can
                // OR them.
                uint32_t s = static_cast<uint32_t>(kS[box][row * 16 + col]) << (28 - 4 * box);
                sp[box][x] = static_cast<uint32_t>(Permute(s, 32, kP, 32));
            }
        }
    }
};

// Built on the first call and shared read-only afterwards.
const Tables& T() {
    static const Tables tables;
    return tables;
}

// Sixteen round keys, each as eight 6-bit S-box inputs.
struct Schedule {
    unsigned char k[16][8];
};

// The first byte is the lowest, whereas DES is usually written with the first byte highest. Output
// agrees with such code only when the bytes of each four-byte word are reversed in key, input and
// output alike. A change here would make existing encrypted data unreadable.
inline uint32_t LoadLE(const unsigned char* p) {
    return p[0] | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}
inline void StoreLE(unsigned char* p, uint32_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
    p[2] = static_cast<unsigned char>(v >> 16);
    p[3] = static_cast<unsigned char>(v >> 24);
}

// Reads exactly eight key bytes. The 56 chosen bits are split into two 28-bit halves that rotate
// separately, and the rotation carries over from round to round, so the keys have to be made in
// order.
void MakeSchedule(const unsigned char* key, Schedule& s) {
    uint64_t k = (static_cast<uint64_t>(LoadLE(key)) << 32) | LoadLE(key + 4);
    uint64_t cd = Permute(k, 64, kPC1, 56);
    uint32_t c = static_cast<uint32_t>(cd >> 28) & 0x0FFFFFFF, d = static_cast<uint32_t>(cd) & 0x0FFFFFFF;
    for (int r = 0; r < 16; ++r) {
        for (int i = 0; i < kShifts[r]; ++i) {
            // The mask drops the bit pushed past the 28th; c >> 27 has already brought it round to
            // the bottom.
            c = ((c << 1) | (c >> 27)) & 0x0FFFFFFF;
            d = ((d << 1) | (d >> 27)) & 0x0FFFFFFF;
        }
        uint64_t sub = Permute((static_cast<uint64_t>(c) << 28) | d, 56, kPC2, 48);
        // Cuts the 48 bits into groups of six from the top: a shift of 42 for box 0, down to 0 for
        // box 7.
        for (int b = 0; b < 8; ++b) s.k[r][b] = static_cast<unsigned char>((sub >> (42 - 6 * b)) & 0x3F);
    }
}

// Zero is handled apart because a shift by 32 bits is undefined.
inline uint32_t Rotr(uint32_t v, int n) { return n ? (v >> n) | (v << (32 - n)) : v; }

inline uint64_t Lookup(const uint64_t (*t)[256], uint64_t v) {
    uint64_t out = 0;
    for (int b = 0; b < 8; ++b) out |= t[b][(v >> (56 - 8 * b)) & 0xFF];
    return out;
}

// Changes the eight bytes in place. Encryption and decryption run the same rounds and differ only
// in the order of the round keys.
void CryptBlock(unsigned char* block, const Schedule& s, bool decrypt) {
    const Tables& t = T();
    uint64_t v = Lookup(t.ip, (static_cast<uint64_t>(LoadLE(block)) << 32) | LoadLE(block + 4));
    uint32_t l = static_cast<uint32_t>(v >> 32), r = static_cast<uint32_t>(v);
    for (int round = 0; round < 16; ++round) {
        const unsigned char* k = s.k[decrypt ? 15 - round : round];
        // Box 0 needs bits 32, 1, 2, 3, 4 and 5 of r. Rotating right by 27 brings bit 5 to the
        // lowest place and bit 32 to the sixth, and the mask keeps those six. For box 7, 27 - 28
        // is -1, which the & 31 turns into 31.
        uint32_t f = 0;
        // S-box i reads the expansion's bits 4i .. 4i+5 (cyclic, 1-based).
        for (int i = 0; i < 8; ++i) f |= t.sp[i][(Rotr(r, (27 - 4 * i) & 31) & 0x3F) ^ k[i]];
        uint32_t next = l ^ f;
        l = r;
        r = next;
    }
    // The halves go in with r first, undoing the swap of the last round. Without this the same
    // loop could not decrypt.
    v = Lookup(t.fp, (static_cast<uint64_t>(r) << 32) | l);
    StoreLE(block, static_cast<uint32_t>(v >> 32));
    StoreLE(block + 4, static_cast<uint32_t>(v));
}

// Each block is handled independently of its neighbours, so equal blocks give equal output. Bytes
// after the last whole block are left as they are: of 20 bytes, 16 change and 4 don't.
void CryptAll(unsigned char* data, unsigned int length, const Schedule& s, bool decrypt) {
    for (unsigned int blocks = length / 8; blocks; --blocks, data += 8) CryptBlock(data, s, decrypt);
}

// Makes a negative length zero; converted directly, it would become a huge unsigned count.
unsigned int Whole(int length) { return length > 0 ? static_cast<unsigned int>(length) : 0u; }

// Returns 0 on each path, so the result doesn't tell whether any data was changed.
int Single(unsigned char* data, const unsigned char* key, unsigned int length, bool decrypt) {
    if (length < 8) return 0;
    if (!ZVP_CHECK(data != nullptr && key != nullptr)) return 0;
    Schedule s;
    MakeSchedule(key, s);
    CryptAll(data, length, s, decrypt);
    return 0;
}

// Runs count passes over the data with one and the same key, which is why a single schedule serves
// them all. Decryption needs the same count.
int Repeated(unsigned char* data, const unsigned char* key, int count, unsigned int length, bool decrypt) {
    if (length < 8 || count <= 0) return 0;
    if (!ZVP_CHECK(data != nullptr && key != nullptr)) return 0;
    Schedule s;
    MakeSchedule(key, s);
    for (int i = 0; i < count; ++i) CryptAll(data, length, s, decrypt);
    return 0;
}

// All passes run in the same direction, one per key. Decryption takes the keys from the end, with
// three keys 2, 1, 0, so the same list undoes the encryption.
int Listed(unsigned char* data, unsigned char** keys, unsigned int n, unsigned int length, bool decrypt) {
    if (length < 8 || n == 0) return 0;
    if (!ZVP_CHECK(data != nullptr && keys != nullptr)) return 0;
    for (unsigned int i = 0; i < n; ++i) Single(data, keys[decrypt ? n - 1 - i : i], length, decrypt);
    return 0;
}

}  // namespace

int des(unsigned char* data, unsigned char* key, int length) { return Single(data, key, Whole(length), false); }
int Ddes(unsigned char* data, unsigned char* key, int length) { return Single(data, key, Whole(length), true); }
int des3(unsigned char* data, unsigned char* key, int count, unsigned int length) {
    return Repeated(data, key, count, length, false);
}
int Ddes3(unsigned char* data, unsigned char* key, int count, unsigned int length) {
    return Repeated(data, key, count, length, true);
}
int desN(unsigned char* data, unsigned char** keys, unsigned int n, unsigned int length) {
    return Listed(data, keys, n, length, false);
}
int DdesN(unsigned char* data, unsigned char** keys, unsigned int n, unsigned int length) {
    return Listed(data, keys, n, length, true);
}

}  // namespace vorello
