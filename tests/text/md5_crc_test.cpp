// MD5 against the RFC 1321 vectors and CRC-32 with its fold against a bitwise
// reference.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "crc32.h"
#include "md5.h"

namespace {

// Checks MD5 and CRC-32 against answers reached by another route. MD5 is held to known digests, to
// its own one-shot result across split updates, and to a direct call of the block transform.
// CRC-32 is held to RefCrcRaw, which works bit by bit, followed by Fold. Random data comes from
// fixed seeds, so a failing trial can be repeated.
std::string Hex(const unsigned char* p, size_t n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

struct Md5Vector {
    const char* text;
    const char* digest;
};

// The 62-character text has no room in its first 64-byte block for the padding byte and the 8
// length bytes, so the padding runs into a second block; the 80 digits fill more than one block by
// themselves.
const Md5Vector kRfc1321[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

// Bitwise CRC-32 (reflected 0xEDB88320), no table.
unsigned long RefCrcRaw(unsigned long seed, const unsigned char* p, size_t n) {
    // Inverting on entry and again on exit lets an unfolded result serve as the seed for the next
    // piece. The mask matters where unsigned long is wider than 32 bits.
    unsigned long r = ~seed & 0xFFFFFFFFul;
    for (size_t i = 0; i < n; ++i) {
        r ^= p[i];
        for (int b = 0; b < 8; ++b) r = (r & 1) ? (r >> 1) ^ 0xEDB88320ul : r >> 1;
    }
    return ~r & 0xFFFFFFFFul;
}

// Subtracts at most once: the plain CRC of "123456789", 0xCBF43926, becomes 0x4BF43927, and
// 0x7FFFFFFF becomes 0.
unsigned long Fold(unsigned long r) { return r >= 0x7FFFFFFFul ? r - 0x7FFFFFFFul : r; }

}  // namespace

TEST(Md5, DigestMatchesRfc1321Vectors) {
    for (const auto& v : kRfc1321) {
        unsigned char d[16];
        MD5Digest(d, v.text, (unsigned)std::strlen(v.text));
        EXPECT_EQ(Hex(d, 16), v.digest) << v.text;
    }
}

TEST(Md5, IncrementalUpdatesInAnySplitsGiveTheOneShotDigest) {
    std::mt19937 gen(42);
    std::vector<unsigned char> data(5000);
    for (auto& c : data) c = (unsigned char)gen();
    unsigned char whole[16];
    MD5Digest(whole, data.data(), (unsigned)data.size());
    for (int trial = 0; trial < 50; ++trial) {
        MD5_CTX ctx;
        MD5Init(&ctx);
        size_t pos = 0;
        while (pos < data.size()) {
            // Pieces are 0 to 129 bytes long, so an update can be empty, stay inside a 64-byte
            // block or cross two block ends. The minimum keeps the last piece inside the data.
            size_t n = std::min<size_t>(gen() % 130, data.size() - pos);
            MD5Update(&ctx, data.data() + pos, (unsigned)n);
            pos += n;
        }
        unsigned char d[16];
        MD5Final(d, &ctx);
        ASSERT_EQ(0, std::memcmp(d, whole, 16)) << trial;
    }
}

TEST(Md5, MillionLettersA) {
    // 1000000 is 15625 * 64, so the message ends exactly on a block boundary and the padding takes
    // a block of its own.
    std::string a(1000000, 'a');
    unsigned char d[16];
    MD5Digest(d, a.data(), (unsigned)a.size());
    EXPECT_EQ(Hex(d, 16), "7707d6ae4e027c70eea2a935c2296f21");
}

TEST(Md5, TransformOfThePaddedEmptyMessageGivesItsDigest) {
    // These are MD5's starting words. In the block, 0x80 is the padding byte that follows the
    // message, and the zeros after it include the message length of 0 bits.
    unsigned int state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    unsigned char block[64] = {0x80};
    MD5Transform(state, block);
    unsigned char d[16];
    // MD5 writes its state words low byte first: 0x67452301 would come out as 01 23 45 67.
    for (int i = 0; i < 16; ++i) d[i] = (unsigned char)(state[i / 4] >> (8 * (i % 4)));
    EXPECT_EQ(Hex(d, 16), "d41d8cd98f00b204e9800998ecf8427e");
}

TEST(Crc32, CheckValueOfTheNineDigitsIsFolded) {
    unsigned char digits[] = "123456789";
    EXPECT_EQ(CCRC32::Crc32Pack(digits, 9), 0x4BF43927ul);
    EXPECT_EQ(CCRC32::crc32(0, digits, 9), 0x4BF43927ul);
}

TEST(Crc32, EmptyOrNullInputReturnsTheSeedUnfolded) {
    unsigned char b[1] = {0};
    // The last two seeds would change if folded (0x7FFFFFFF to 0), so they show that the fold is
    // skipped when there is no input.
    for (unsigned long seed : {0ul, 1ul, 0x7FFFFFFFul, 0xFFFFFFFFul}) {
        EXPECT_EQ(CCRC32::crc32(seed, b, 0), seed);
        EXPECT_EQ(CCRC32::crc32(seed, b, -5), seed);
        EXPECT_EQ(CCRC32::crc32(seed, nullptr, 10), seed);
    }
}

TEST(Crc32, MatchesABitwiseReferenceWithTheFold) {
    std::mt19937 gen(7);
    int folded = 0;
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<unsigned char> data(gen() % 200 + 1);
        for (auto& c : data) c = (unsigned char)gen();
        // A third of the trials start from zero; the others start from a random seed, which covers
        // continuing an earlier CRC.
        unsigned long seed = trial % 3 == 0 ? 0 : gen();
        unsigned long raw = RefCrcRaw(seed, data.data(), data.size());
        ASSERT_EQ(CCRC32::crc32(seed, data.data(), (int)data.size()), Fold(raw)) << trial;
        ASSERT_LE(Fold(raw), 0x7FFFFFFEul);
        if (raw >= 0x7FFFFFFFul) ++folded;
    }
    // About half of all raw values are large enough to fold, so some 150 of the 300 trials are
    // expected to count.
    EXPECT_GT(folded, 50) << "the fold was hardly exercised";
}
