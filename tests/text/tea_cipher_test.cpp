// Buffer cipher: byte format, block function against a second implementation,
// round trips and refusal of bad cipher texts without overruns.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <cwchar>
#include <random>
#include <string>
#include <vector>

#include "loger.h"
#include "loglines.h"
#include "text/teacipher.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Second implementation, written from the algorithm's description: TEA as a
// Feistel network of 32 half-rounds over big-endian words.
struct RefTea {
    // Key words are read high byte first, like the data words: the bytes 01 23 45 67 give
    // 0x01234567.
    uint32_t k[4];
    explicit RefTea(const unsigned char* key) {
        for (int i = 0; i < 4; ++i) {
            k[i] = 0;
            for (int b = 0; b < 4; ++b) k[i] = k[i] * 256 + key[4 * i + b];
        }
    }
    // The multiplication and division stand for a left shift by 4 and a right shift by 5. All
    // arithmetic must stay unsigned 32-bit, since the cipher relies on sums wrapping modulo 2^32.
    static uint32_t Mix(uint32_t v, uint32_t sum, uint32_t ka, uint32_t kb) {
        return ((v * 16u) + ka) ^ (v + sum) ^ ((v / 32u) + kb);
    }
    static void Split(const unsigned char* b, uint32_t w[2]) {
        for (int h = 0; h < 2; ++h) {
            w[h] = 0;
            for (int i = 0; i < 4; ++i) w[h] = w[h] * 256 + b[4 * h + i];
        }
    }
    static void Join(const uint32_t w[2], unsigned char* b) {
        for (int h = 0; h < 2; ++h)
            for (int i = 0; i < 4; ++i) b[4 * h + i] = (unsigned char)(w[h] >> (24 - 8 * i));
    }
    void Enc(const unsigned char* in, unsigned char* out) const {
        uint32_t w[2];
        Split(in, w);
        for (uint32_t round = 1; round <= 16; ++round) {
            // The running sum is computed from the round number instead of being accumulated, so
            // Enc and Dec agree on it without sharing state. Each pass does two half-rounds, and
            // the second must use the w[0] just changed.
            uint32_t sum = round * 0x9E3779B9u;
            w[0] += Mix(w[1], sum, k[0], k[1]);
            w[1] += Mix(w[0], sum, k[2], k[3]);
        }
        Join(w, out);
    }
    void Dec(const unsigned char* in, unsigned char* out) const {
        uint32_t w[2];
        Split(in, w);
        // Undoes the passes from the last to the first, and within a pass w[1] before w[0],
        // because w[1] was mixed from the already changed w[0]. The counter is unsigned, so the
        // loop has to stop on reaching 0.
        for (uint32_t round = 16; round >= 1; --round) {
            uint32_t sum = round * 0x9E3779B9u;
            w[1] -= Mix(w[0], sum, k[2], k[3]);
            w[0] -= Mix(w[1], sum, k[0], k[1]);
        }
        Join(w, out);
    }
    // Whole plaintext stream of a cipher text, by the chaining rule.
    Bytes Stream(const Bytes& c) const {
        // x holds the last block as it left the block function, before the final xor, and prevC
        // the cipher block before it. Both start as zeros, so the first block is deciphered
        // without chaining. The text must be a whole number of 8-byte blocks.
        Bytes p(c.size()), x(8, 0), prevC(8, 0), t(8);
        for (size_t off = 0; off < c.size(); off += 8) {
            for (int j = 0; j < 8; ++j) t[j] = c[off + j] ^ x[j];
            Dec(t.data(), x.data());
            for (int j = 0; j < 8; ++j) p[off + j] = x[j] ^ prevC[j];
            std::memcpy(prevC.data(), &c[off], 8);
        }
        return p;
    }
};

const unsigned char kKey[16] = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF,
                                0xFE, 0xDC, 0xBA, 0x98, 0x76, 0x54, 0x32, 0x10};

// mt19937 gives the same sequence for a seed everywhere, so the seed or length printed by a
// failing test is enough to repeat it.
Bytes RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    Bytes b(n);
    for (auto& c : b) c = (unsigned char)gen();
    return b;
}

Bytes Encrypt(const Bytes& plain, const unsigned char* key = kKey) {
    Bytes out(TeaEncryptedLength((int)plain.size()));
    // Starting at -1 shows that TeaEncrypt really sets the length. The check is an EXPECT because
    // an ASSERT can't be used in a function that returns a value.
    int len = -1;
    TeaEncrypt(plain.data(), (int)plain.size(), key, out.data(), &len);
    EXPECT_EQ(len, (int)out.size());
    return out;
}

// Output buffer of the given capacity followed by guard bytes that must survive.
struct GuardedOut {
    // The guard lies inside the same vector, so a write up to 32 bytes past the capacity is
    // detected by GuardIntact instead of damaging other memory. It also keeps data() usable when
    // the capacity is 0.
    static const int kGuard = 32;
    Bytes buf;
    int capacity;
    explicit GuardedOut(int cap) : buf(cap + kGuard, 0xA5), capacity(cap) {}
    unsigned char* data() { return buf.data(); }
    bool GuardIntact() const {
        for (int i = capacity; i < capacity + kGuard; ++i)
            if (buf[i] != 0xA5) return false;
        return true;
    }
};

}  // namespace

TEST(TeaCipher, EncryptedLengthRoundsUpTheFramedSize) {
    // The framing adds one header byte, two salt bytes and seven zero bytes, and the sum is
    // rounded up to a multiple of 8. So 6 + 10 = 16 fits exactly, while 7 + 10 = 17 needs 24. A
    // negative length gives 0.
    const struct { int n, expected; } cases[] = {
        {0, 16}, {1, 16}, {6, 16}, {7, 24}, {14, 24}, {15, 32}, {22, 32}, {1000, 1016}, {-1, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(TeaEncryptedLength(c.n), c.expected) << c.n;
}

TEST(TeaCipher, BlockFunctionMatchesSecondImplementation) {
    for (unsigned seed = 1; seed <= 64; ++seed) {
        // The offset of 1000 keeps the block from being drawn from the same seed as the key, which
        // would make it repeat the key's first 8 bytes.
        Bytes key = RandomBytes(16, seed), block = RandomBytes(8, seed + 1000);
        RefTea ref(key.data());
        unsigned char mine[8], theirs[8], back[8];
        TeaEncryptBlock(block.data(), key.data(), mine);
        ref.Enc(block.data(), theirs);
        ASSERT_EQ(0, std::memcmp(mine, theirs, 8)) << seed;
        TeaDecryptBlock(mine, key.data(), back);
        ASSERT_EQ(0, std::memcmp(back, block.data(), 8)) << seed;
        // In place, as the decryptor allows.
        TeaDecryptBlock(mine, key.data(), mine);
        ASSERT_EQ(0, std::memcmp(mine, block.data(), 8)) << seed;
    }
    // A fixed vector, so a change that broke both sides alike would still show:
    // the all-zero block under the all-zero key.
    const unsigned char zero[16] = {};
    unsigned char out[8], ref[8];
    TeaEncryptBlock(zero, zero, out);
    RefTea(zero).Enc(zero, ref);
    EXPECT_EQ(0, std::memcmp(out, ref, 8));
    unsigned char back[8];
    TeaDecryptBlock(out, zero, back);
    EXPECT_EQ(0, std::memcmp(back, zero, 8));
}

// Fixed answers under the key 00 01 .. 0F, so that a change that broke the
// cipher and a second implementation alike would still show.
TEST(TeaCipher, KnownAnswersUnderTheKey00To0F) {
    unsigned char key[16];
    for (int i = 0; i < 16; ++i) key[i] = (unsigned char)i;
    const struct {
        unsigned char plain[8], cipher[8];
    } blocks[] = {
        {{0, 0, 0, 0, 0, 0, 0, 0}, {0x09, 0x26, 0x79, 0x68, 0x1d, 0x51, 0x9f, 0xb2}},
        {{0, 1, 2, 3, 4, 5, 6, 7}, {0x63, 0x28, 0xa5, 0x08, 0x96, 0xbd, 0xe3, 0xc8}},
        {{0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff}, {0xc7, 0x9e, 0x81, 0xa2, 0x90, 0x44, 0x19, 0xde}},
    };
    // Each direction is checked against the table on its own, so an encryptor and decryptor that
    // were wrong in matching ways would still fail.
    for (const auto& b : blocks) {
        unsigned char out[8], back[8];
        TeaEncryptBlock(b.plain, key, out);
        EXPECT_EQ(0, std::memcmp(out, b.cipher, 8)) << (int)b.plain[1];
        TeaDecryptBlock(b.cipher, key, back);
        EXPECT_EQ(0, std::memcmp(back, b.plain, 8)) << (int)b.plain[1];
    }
    // A whole cipher text of "Vorello" (header 0xAF, padding 11..17, salt 21 22),
    // chained both ways, as another program would have written it.
    const unsigned char text[24] = {0x55, 0xed, 0x7c, 0x14, 0xd8, 0x70, 0x35, 0x2b, 0x02, 0xb8, 0xc1, 0x4e,
                                    0x44, 0x9e, 0x96, 0x59, 0x6f, 0x84, 0xe9, 0xd7, 0x6b, 0x58, 0x74, 0x4e};
    unsigned char plain[32] = {};
    // Goes in as the capacity, 32, and comes back as the plain length. The header's low three
    // bits, 0xAF & 7 = 7, give the padding, so 24 - 10 - 7 leaves 7 bytes.
    int length = sizeof(plain);
    ASSERT_TRUE(TeaDecrypt(text, sizeof(text), key, plain, &length));
    ASSERT_EQ(length, 7);
    EXPECT_EQ(0, std::memcmp(plain, "Vorello", 7));
}

// The key the default build's record (cmake/keyrecord.default) unmasks to.
TEST(TeaCipher, TheDefaultKeyRecordGivesItsKnownKey) {
    // The first word is the mask. It is divisible by 10, so the first candidate is skipped, and
    // the key is the next four words, each xored with the mask and stored low byte first. The last
    // word takes no part.
    const uint32_t record[7] = {0x74066976, 0xD01604B3, 0xAAF8EF53, 0xDD2D903D, 0xD6C288AF, 0x218A940E, 0x6BEA6FCE};
    const unsigned char expected[16] = {0x25, 0x86, 0xfe, 0xde, 0x4b, 0xf9, 0x2b, 0xa9,
                                        0xd9, 0xe1, 0xc4, 0xa2, 0x78, 0xfd, 0x8c, 0x55};
    CCipherKey key(record);
    ASSERT_NE(key.get(), nullptr);
    EXPECT_EQ(0, std::memcmp(key.get(), expected, 16));
}

TEST(TeaCipher, CipherTextHasTheDocumentedLayout) {
    RefTea ref(kKey);
    for (int n = 0; n <= 64; ++n) {
        Bytes plain = RandomBytes(n, 77 + n);
        Bytes c = Encrypt(plain);
        Bytes p = ref.Stream(c);
        // Padding fills the framed size up to a block: for n = 7, 17 % 8 = 1 gives 7 bytes, and
        // for n = 6, 16 % 8 = 0 gives none. The outer % 8 turns that 8 into 0.
        const int pad = (8 - (n + 10) % 8) % 8;
        ASSERT_EQ((int)c.size(), n + 10 + pad);
        // Only the low three bits of the header are compared, because they alone carry the padding
        // count.
        EXPECT_EQ(p[0] & 7, pad) << n;
        // The data starts after the header byte, the padding and the two salt bytes, hence 3 +
        // pad.
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), p.begin() + 3 + pad)) << n;
        for (int i = 0; i < 7; ++i) EXPECT_EQ(p[3 + pad + n + i], 0) << n;
    }
}

TEST(TeaCipher, RoundTripsEveryShortLengthAndALargeBuffer) {
    std::vector<int> lengths;
    for (int n = 0; n <= 64; ++n) lengths.push_back(n);
    lengths.push_back(1 << 20);
    lengths.push_back((1 << 20) + 3);
    for (int n : lengths) {
        Bytes plain = RandomBytes(n, n);
        Bytes c = Encrypt(plain);
        // The capacity is exactly the plain length, so success proves that the decryptor needs no
        // spare room, and the guard proves that the zero tail isn't written out.
        GuardedOut out(n);
        int len = n;
        ASSERT_TRUE(TeaDecrypt(c.data(), (int)c.size(), kKey, out.data(), &len)) << n;
        ASSERT_EQ(len, n);
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), out.buf.begin())) << n;
        EXPECT_TRUE(out.GuardIntact()) << n;
    }
}

TEST(TeaCipher, SameDataTwiceGivesDifferentCipherTexts) {
    Bytes plain = RandomBytes(20, 5);
    Bytes a = Encrypt(plain), b = Encrypt(plain);
    // Both texts decipher to the same data below, so the difference must lie in the filler bytes.
    // Code that uses the cipher can't compare cipher texts to find equal data.
    EXPECT_NE(a, b);
    for (const Bytes* c : {&a, &b}) {
        Bytes out(20);
        int len = 20;
        ASSERT_TRUE(TeaDecrypt(c->data(), (int)c->size(), kKey, out.data(), &len));
        EXPECT_EQ(out, plain);
    }
}

TEST(TeaCipher, DecryptRefusesImpossibleLengthsAtOnce) {
    Bytes c = Encrypt(RandomBytes(30, 9));
    // The first four lengths are below the 16-byte minimum and the others aren't multiples of 8.
    // The real text is 40 bytes long, so even 33 stays inside it.
    for (int len : {0, 1, 8, 15, 17, 23, 33}) {
        GuardedOut out(64);
        int outLen = 64;
        EXPECT_FALSE(TeaDecrypt(c.data(), len, kKey, out.data(), &outLen)) << len;
        EXPECT_EQ(outLen, 64) << len;
        EXPECT_EQ(out.buf[0], 0xA5) << len;
    }
    int outLen = 64;
    EXPECT_FALSE(TeaDecrypt(nullptr, 16, kKey, c.data(), &outLen));
    EXPECT_FALSE(TeaDecrypt(c.data(), (int)c.size(), kKey, c.data(), nullptr));
}

TEST(TeaCipher, DecryptRefusesASmallCapacityAndLeavesTheLength) {
    for (int n : {1, 7, 8, 31, 64}) {
        Bytes c = Encrypt(RandomBytes(n, 100 + n));
        // One byte too few for the data. For n = 1 the capacity is 0, and buf[0] below is then
        // already a guard byte.
        GuardedOut out(n - 1);
        int len = n - 1;
        EXPECT_FALSE(TeaDecrypt(c.data(), (int)c.size(), kKey, out.data(), &len)) << n;
        EXPECT_EQ(len, n - 1);
        EXPECT_TRUE(out.GuardIntact());
        EXPECT_EQ(out.buf[0], 0xA5) << "nothing written";
    }
}

TEST(TeaCipher, DecryptRefusesTamperedTruncatedAndWronglyKeyedTexts) {
    const int n = 37;
    Bytes plain = RandomBytes(n, 3);
    Bytes c = Encrypt(plain);
    // Every single-byte change anywhere is caught by the zero tail.
    for (size_t i = 0; i < c.size(); ++i) {
        // Every deciphered block feeds the next one, so damage at any place spreads to the last
        // block, where the zeros are.
        Bytes t = c;
        t[i] ^= 0x40;
        // The 37 bytes carry 1 byte of padding, so a damaged header can claim at most 38 bytes of
        // data. With room for 44, a refusal can't be due to a lack of capacity.
        GuardedOut out(n + 7);
        int len = n + 7;
        EXPECT_FALSE(TeaDecrypt(t.data(), (int)t.size(), kKey, out.data(), &len)) << i;
        EXPECT_TRUE(out.GuardIntact()) << i;
    }
    // Dropping the last block, or one block in the middle.
    {
        // The 40 bytes left are still a valid length and the header still says 1 byte of padding,
        // so the text claims 29 bytes, which fit. Only the missing zeros give it away.
        Bytes t(c.begin(), c.end() - 8);
        GuardedOut out(n);
        int len = n;
        EXPECT_FALSE(TeaDecrypt(t.data(), (int)t.size(), kKey, out.data(), &len));
        EXPECT_TRUE(out.GuardIntact());
        Bytes u = c;
        u.erase(u.begin() + 8, u.begin() + 16);
        len = n;
        EXPECT_FALSE(TeaDecrypt(u.data(), (int)u.size(), kKey, out.data(), &len));
        EXPECT_TRUE(out.GuardIntact());
    }
    // Other keys, each differing from the right one in a single bit.
    for (int bit = 0; bit < 128; bit += 5) {
        // Steps of 5 bits touch each of the 16 key bytes at least once, so a key byte that the
        // cipher ignored would show up here.
        unsigned char key[16];
        std::memcpy(key, kKey, 16);
        key[bit / 8] ^= (unsigned char)(1 << (bit % 8));
        GuardedOut out(n + 7);
        int len = n + 7;
        EXPECT_FALSE(TeaDecrypt(c.data(), (int)c.size(), key, out.data(), &len)) << bit;
        EXPECT_TRUE(out.GuardIntact()) << bit;
    }
}

TEST(TeaCipher, HostileCipherTextsNeverWritePastTheCapacity) {
    // Random texts of valid lengths: whatever the header claims, at most the
    // capacity is written.
    for (unsigned seed = 0; seed < 200; ++seed) {
        // Lengths run from 16 to 56 bytes and capacities from 0 to 22, so both claims that fit and
        // claims that don't are met. Random data passes the seven-zero check about once in 2^56,
        // and the fixed seeds make the outcome repeatable.
        Bytes c = RandomBytes(16 + 8 * (seed % 6), seed);
        const int cap = (int)(seed % 23);
        GuardedOut out(cap);
        int len = cap;
        bool ok = TeaDecrypt(c.data(), (int)c.size(), kKey, out.data(), &len);
        EXPECT_FALSE(ok) << seed;
        EXPECT_LE(len, cap);
        EXPECT_TRUE(out.GuardIntact()) << seed;
    }
}

TEST(TeaCipher, UnmaskCipherKeySkipsTheDecoyCandidate) {
    // The mask's residue mod 10, masked to two bits, names the candidate skipped.
    for (uint32_t mask = 0x1230; mask < 0x1230 + 10; ++mask) {
        const uint32_t record[7] = {mask, 0x11111111, 0x22222222, 0x33333333, 0x44444444, 0x55555555, 0xDEADBEEF};
        // Ten masks in a row give every residue once. Residue 7 gives 7 & 3 = 3 and skips the
        // fourth candidate, residue 8 gives 0 and skips the first. The fifth candidate can't be
        // skipped.
        const unsigned skip = (mask % 10) & 3;
        std::vector<uint32_t> words;
        for (unsigned i = 1; i <= 5; ++i)
            if (i != skip + 1) words.push_back(record[i] ^ mask);
        unsigned char* key = nullptr;
        UnmaskCipherKey(record, &key);
        ASSERT_NE(key, nullptr);
        for (int j = 0; j < 4; ++j)
            for (int b = 0; b < 4; ++b)
                EXPECT_EQ(key[4 * j + b], (unsigned char)(words[j] >> (8 * b))) << mask << " word " << j;
        // The buffer is longer than the key, and the part behind the 16 key bytes must be zero.
        for (int i = 16; i < kCipherKeyBufferSize; ++i) EXPECT_EQ(key[i], 0) << i;
        ReleaseCipherKey(&key);
        EXPECT_EQ(key, nullptr);
    }
    // A worked case: mask 0x17 (23): candidate 4 is the decoy.
    const uint32_t record[7] = {0x17, 0x01020304, 0xA0B0C0D0, 0x0F0E0D0C, 0xFFFFFFFF, 0x00000017, 0};
    // 0x01020304 xor 0x17 is 0x01020313, stored low byte first as 13 03 02 01. The fifth candidate
    // equals the mask, so the last four bytes are zero.
    const unsigned char expected[16] = {0x13, 0x03, 0x02, 0x01, 0xC7, 0xC0, 0xB0, 0xA0,
                                        0x1B, 0x0D, 0x0E, 0x0F, 0x00, 0x00, 0x00, 0x00};
    CCipherKey key(record);
    ASSERT_NE(key.get(), nullptr);
    EXPECT_EQ(0, std::memcmp(key.get(), expected, 16));
}

TEST(TeaCipher, WipeCipherKeyClearsTheWholeBuffer) {
    const uint32_t record[7] = {0x74066976, 1, 2, 3, 4, 5, 6};
    unsigned char* key = nullptr;
    UnmaskCipherKey(record, &key);
    ASSERT_NE(key, nullptr);
    // Wiping leaves the buffer allocated, so its contents can still be read here; the release
    // afterwards sets the pointer to null.
    WipeCipherKey(key);
    for (int i = 0; i < kCipherKeyBufferSize; ++i) EXPECT_EQ(key[i], 0) << i;
    ReleaseCipherKey(&key);
    ReleaseCipherKey(&key);  // a second release of a null pointer is harmless
    EXPECT_EQ(key, nullptr);
}

TEST(TeaCipher, UnmaskedKeyDrivesTheCipher) {
    const uint32_t record[7] = {0x74066976, 0xD01604B3, 0xAAF8EF53, 0xDD2D903D, 0xD6C288AF, 0x218A940E, 0x6BEA6FCE};
    CCipherKey key(record);
    Bytes plain = RandomBytes(100, 8);
    Bytes c = Encrypt(plain, key.get());
    Bytes out(100);
    int len = 100;
    ASSERT_TRUE(TeaDecrypt(c.data(), (int)c.size(), key.get(), out.data(), &len));
    EXPECT_EQ(out, plain);
    // The successful call wrote the plain length into len, so the capacity has to be set again
    // before each new call.
    len = 100;
    EXPECT_FALSE(TeaDecrypt(c.data(), (int)c.size(), kKey, out.data(), &len));
}

namespace {


// Log lines are folded to lower case before the search, so hex digits printed in capitals are
// found too.
std::wstring Lower(std::wstring s) {
    for (auto& c : s) c = (wchar_t)towlower(c);
    return s;
}

}  // namespace

TEST(TeaCipher, NoLineEverHoldsTheKey) {
    const uint32_t record[7] = {0x74066976, 0xD01604B3, 0xAAF8EF53, 0xDD2D903D, 0xD6C288AF, 0x218A940E, 0x6BEA6FCE};
    std::vector<std::wstring> seen;
    {
        // The capture covers one success, three kinds of refusal and an assertion. The lines are
        // copied out before the test unmasks the key again for its own comparison.
        LogLines lines;
        CCipherKey key(record);
        Bytes c = Encrypt(RandomBytes(40, 1), key.get());
        Bytes out(64);
        int len = 64;
        EXPECT_TRUE(TeaDecrypt(c.data(), (int)c.size(), key.get(), out.data(), &len));
        c.back() ^= 1;
        len = 64;
        EXPECT_FALSE(TeaDecrypt(c.data(), (int)c.size(), key.get(), out.data(), &len));
        len = 64;
        EXPECT_FALSE(TeaDecrypt(c.data(), 17, key.get(), out.data(), &len));
        len = 1;
        EXPECT_FALSE(TeaDecrypt(c.data(), (int)c.size(), key.get(), out.data(), &len));
        TeaEncrypt(nullptr, 5, key.get(), out.data(), &len);  // a caller's mistake: an assertion line
        seen = lines.Snapshot();
    }

    std::vector<std::wstring> forbidden;
    std::wstring keyHex;
    unsigned char* key = nullptr;
    UnmaskCipherKey(record, &key);
    ASSERT_NE(key, nullptr);
    for (int j = 0; j < 4; ++j) {
        // A key word could be printed in either byte order, so both readings are searched for,
        // each in hex and in decimal.
        uint32_t le = 0, be = 0;
        for (int b = 0; b < 4; ++b) {
            le |= uint32_t(key[4 * j + b]) << (8 * b);
            be = be << 8 | key[4 * j + b];
        }
        wchar_t buf[16];
        for (uint32_t w : {le, be}) {
            _snwprintf(buf, 15, L"%08x", w);
            // _snwprintf writes no terminator when the text fills the count, so the last place is
            // set by hand.
            buf[15] = 0;
            forbidden.push_back(buf);
            _snwprintf(buf, 15, L"%u", w);
            forbidden.push_back(buf);
        }
    }
    for (int i = 0; i < 16; ++i) {
        wchar_t buf[4];
        _snwprintf(buf, 3, L"%02x", key[i]);
        buf[3] = 0;
        keyHex += buf;
    }
    // The first eight digits are enough: a line holding the whole key as one run of hex must
    // contain them.
    forbidden.push_back(keyHex.substr(0, 8));
    ReleaseCipherKey(&key);

    // Without this check the search below would pass on an empty log and prove nothing.
    ASSERT_GE(seen.size(), 4u) << "each refusal writes a line";
    for (const auto& line : seen)
        for (const auto& f : forbidden) EXPECT_EQ(Lower(line).find(f), std::wstring::npos) << line.c_str();
}
