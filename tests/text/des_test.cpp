// DES: the published known answers in the library's byte order, round trips
// of the repeated and listed forms, whole blocks only, overlapping calls.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "des.h"
#include "guardedmemory.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Two digits make a byte, so "8000" becomes 80 00. An odd last digit is dropped, and text that
// does not start a hex number makes stoul throw.
Bytes Hex(const char* hex) {
    Bytes out;
    for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) out.push_back(static_cast<unsigned char>(std::stoul(std::string(hex + i, 2), nullptr, 16)));
    return out;
}

// Standard DES bytes to the library's: each 4-byte half reversed.
Bytes Halves(Bytes b) {
    // 01 23 45 67 becomes 67 45 23 01. Doing it twice restores the input, so the same function
    // serves for keys, plaintexts and ciphertexts. A tail of fewer than four bytes stays as it is.
    for (size_t i = 0; i + 4 <= b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
    return b;
}

// The strings keep the published byte order and must go through Hex and Halves before they reach
// the library.
struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
};

// From the NIST DES validation tables: variable plaintext, variable key,
// substitution table, and the FIPS example.
const Vector kVectors[] = {
    {"0101010101010101", "8000000000000000", "95F8A5E5DD31D900"},
    {"0101010101010101", "4000000000000000", "DD7F121CA5015619"},
    {"0101010101010101", "2000000000000000", "2E8653104F3834EA"},
    {"0101010101010101", "1000000000000000", "4BD388FF6CD81D4F"},
    {"0101010101010101", "0800000000000000", "20B9E767B2FB1456"},
    {"0101010101010101", "0000000000000100", "DD7C0BBD61FAFD54"},
    {"0101010101010101", "0000000000000001", "166B40B44ABA4BD6"},
    {"8001010101010101", "0000000000000000", "95A8D72813DAA94D"},
    {"4001010101010101", "0000000000000000", "0EEC1487DD8C26D5"},
    {"2001010101010101", "0000000000000000", "7AD16FFB79C45926"},
    {"1001010101010101", "0000000000000000", "D3746294CA6A6CF3"},
    {"0101010101010180", "0000000000000000", "9CC62DF43B6EED74"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "690F5B0D9A26939B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "7A389D10354BD271"},
    {"07A1133E4A0B2686", "0248D43806F67172", "868EBB51CAB4599A"},
    {"3849674C2602319E", "51454B582DDF440A", "7178876E01F19B2A"},
    {"133457799BBCDFF1", "0123456789ABCDEF", "85E813540F0AB405"},
};

TEST(Des, ExampleInTheLibraryByteOrder) {
    // The last row of the table, with the reversed halves written out by hand: 13345779 stands as
    // 79 57 34 13. An error in Halves therefore cannot hide a wrong byte order here.
    Bytes key = {0x79, 0x57, 0x34, 0x13, 0xF1, 0xDF, 0xBC, 0x9B};
    Bytes data = {0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89};
    EXPECT_EQ(0, vorello::des(data.data(), key.data(), 8));
    EXPECT_EQ((Bytes{0x54, 0x13, 0xE8, 0x85, 0x05, 0xB4, 0x0A, 0x0F}), data);
    EXPECT_EQ(0, vorello::Ddes(data.data(), key.data(), 8));
    EXPECT_EQ((Bytes{0x67, 0x45, 0x23, 0x01, 0xEF, 0xCD, 0xAB, 0x89}), data);
}

TEST(Des, PublishedVectorsBothWays) {
    for (const Vector& v : kVectors) {
        Bytes key = Halves(Hex(v.key)), data = Halves(Hex(v.plain));
        vorello::des(data.data(), key.data(), 8);
        EXPECT_EQ(Halves(Hex(v.cipher)), data) << v.key << " " << v.plain;
        // This deciphers what des has just left in the same buffer, as both calls work in place.
        vorello::Ddes(data.data(), key.data(), 8);
        EXPECT_EQ(Halves(Hex(v.plain)), data) << v.key << " " << v.cipher;
    }
}

TEST(Des, EveryBlockOfABufferIsEnciphered) {
    Bytes key = Halves(Hex("0101010101010101"));
    // The plaintexts of the table's first four rows in one buffer. The expected result is their
    // four ciphertexts side by side, so a block does not depend on the one before it.
    Bytes data = Halves(Hex("8000000000000000400000000000000020000000000000001000000000000000"));
    vorello::des(data.data(), key.data(), static_cast<int>(data.size()));
    EXPECT_EQ(Halves(Hex("95F8A5E5DD31D900DD7F121CA50156192E8653104F3834EA4BD388FF6CD81D4F")), data);
}

TEST(Des, RepeatedAndListedFormsRoundTrip) {
    // The keys skip Halves because no published answer is compared here, just the library's own
    // calls with each other.
    Bytes k1 = Hex("133457799BBCDFF1"), k2 = Hex("0131D9619DC1376E"), k3 = Hex("3849674C2602319E");
    const Bytes original = Hex("00112233445566778899AABBCCDDEEFF0123456789ABCDEF");
    Bytes data = original;
    // The 3 is a number of passes with the one key k1, not a number of keys: the result equals
    // three des calls in a row.
    vorello::des3(data.data(), k1.data(), 3, static_cast<unsigned>(data.size()));
    Bytes thrice = original;
    for (int i = 0; i < 3; ++i) vorello::des(thrice.data(), k1.data(), static_cast<int>(thrice.size()));
    EXPECT_EQ(thrice, data);
    vorello::Ddes3(data.data(), k1.data(), 3, static_cast<unsigned>(data.size()));
    EXPECT_EQ(original, data);

    unsigned char* keys[] = {k1.data(), k2.data(), k3.data()};
    vorello::desN(data.data(), keys, 3, static_cast<unsigned>(data.size()));
    Bytes chained = original;
    // The listed form enciphers with each key in turn, k1, k2, k3, without a deciphering step in
    // between.
    for (unsigned char* k : keys) vorello::des(chained.data(), k, static_cast<int>(chained.size()));
    EXPECT_EQ(chained, data);
    // The list is given in the same order as for desN; DdesN itself has to work from the last key
    // back to the first.
    vorello::DdesN(data.data(), keys, 3, static_cast<unsigned>(data.size()));
    EXPECT_EQ(original, data);

    // With a count of 0 neither form makes a pass and the data stays as it was.
    vorello::des3(data.data(), k1.data(), 0, static_cast<unsigned>(data.size()));
    vorello::desN(data.data(), keys, 0, static_cast<unsigned>(data.size()));
    EXPECT_EQ(original, data);
}

// Only whole blocks: the tail stays and nothing past the buffer is touched.
TEST(Des, LengthsThatAreNotWholeBlocks) {
    Bytes key = Hex("133457799BBCDFF1");
    const Bytes original = Hex("0123456789ABCDEF0011223344");
    // 13 bytes are one block and a tail of 5; 7 and 1 contain no whole block, so nothing may
    // change.
    for (int length : {13, 7, 1}) {
        GuardedMemory m(length);
        ASSERT_TRUE(m.ok());
        GuardedMemory::Fill(m, original.data(), length);
        vorello::des(m.data(), key.data(), length);
        Bytes expect(original.begin(), original.begin() + length);
        // The expected bytes are built from one exact block, which leaves the tail in plain form.
        if (length >= 8) vorello::des(expect.data(), key.data(), 8);
        EXPECT_EQ(expect, Bytes(m.data(), m.data() + length)) << length;
        // This undoes the des call above, and each following pair cancels itself, so the original
        // bytes must be back at the end.
        vorello::Ddes(m.data(), key.data(), length);
        vorello::des3(m.data(), key.data(), 2, static_cast<unsigned>(length));
        vorello::Ddes3(m.data(), key.data(), 2, static_cast<unsigned>(length));
        unsigned char* keys[] = {key.data()};
        vorello::desN(m.data(), keys, 1, static_cast<unsigned>(length));
        vorello::DdesN(m.data(), keys, 1, static_cast<unsigned>(length));
        EXPECT_EQ(Bytes(original.begin(), original.begin() + length), Bytes(m.data(), m.data() + length));
    }
    Bytes data = original;
    // A length of zero or less and a null pointer also return 0, so that value does not tell a
    // caller that something was enciphered.
    for (int length : {0, -8, -1}) {
        EXPECT_EQ(0, vorello::des(data.data(), key.data(), length));
        EXPECT_EQ(0, vorello::Ddes(data.data(), key.data(), length));
    }
    EXPECT_EQ(0, vorello::des(data.data(), nullptr, 8));
    EXPECT_EQ(0, vorello::des(nullptr, key.data(), 8));
    EXPECT_EQ(original, data);
}

// The key schedule belongs to the call: two threads with different keys at
// once each get their own key's answer.
TEST(Des, OverlappingCallsKeepTheirOwnKeys) {
    auto run = [](const Vector& v, bool* ok) {
        Bytes key = Halves(Hex(v.key)), expect = Halves(Hex(v.cipher));
        Bytes plain = Halves(Hex(v.plain));
        *ok = true;
        // A fresh copy is needed each time because des overwrites its input. Many rounds make it
        // likely that the two threads overlap, and the first wrong block ends the loop.
        for (int i = 0; i < 3000 && *ok; ++i) {
            Bytes data = plain;
            vorello::des(data.data(), key.data(), 8);
            *ok = data == expect;
        }
    };
    bool a = false, b = false;
    // The two rows differ in key and plaintext, so a schedule shared between the calls would give
    // wrong answers. Each thread writes to its own flag, which is read after the joins.
    std::thread t1(run, kVectors[12], &a), t2(run, kVectors[16], &b);
    t1.join();
    t2.join();
    EXPECT_TRUE(a);
    EXPECT_TRUE(b);
}

}  // namespace
