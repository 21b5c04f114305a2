// Base64 byte forms: RFC 4648 vectors, the decoder's stop rule and its bounds.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base64.h"

namespace {

// Checks the Base64 encoder and decoder against the RFC 4648 vectors, tables of broken input and
// random bytes. Decode is the common path for decoding: it sizes the buffer with Base64decode_len,
// adds guard bytes behind it and reports whether they survived, so tests can check the content and
// the bounds together. The random generators use fixed seeds, which makes a failing trial
// repeatable.
struct Vector {
    const char* plain;
    const char* encoded;
};

const Vector kRfc4648[] = {
    {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

// Decodes into a buffer of exactly Base64decode_len bytes followed by guard
// bytes, and checks the guard.
std::string Decode(const char* text, bool* guardIntact = nullptr) {
    const int need = Base64decode_len(text);
    std::vector<char> buf(need + 16, '\x5A');
    int n = Base64decode(buf.data(), text);
    bool intact = true;
    for (int i = need; i < need + 16; ++i) intact = intact && buf[i] == '\x5A';
    if (guardIntact) *guardIntact = intact;
    // Strictly less, because the announced length also covers the terminator checked on the next
    // line.
    EXPECT_LT(n, need);
    EXPECT_EQ(buf[n], '\0');
    // Built with an explicit length, since decoded bytes may include zeros.
    return std::string(buf.data(), n);
}

}  // namespace

TEST(Base64, EncodesRfc4648Vectors) {
    for (const auto& v : kRfc4648)
        EXPECT_EQ(vorello::EncodeBase64A(v.plain, (unsigned)std::strlen(v.plain)), v.encoded) << v.plain;
    EXPECT_EQ(vorello::EncodeBase64A("AB", 2), "QUI=");
    EXPECT_EQ(vorello::EncodeBase64A(nullptr, 5), "");
}

TEST(Base64, DecodesRfc4648VectorsStoppingAtThePadding) {
    for (const auto& v : kRfc4648) EXPECT_EQ(Decode(v.encoded), v.plain) << v.encoded;
}

TEST(Base64, DecoderStopsAtTheFirstCharacterOutsideTheAlphabet) {
    // len counts only the characters before the first one outside the alphabet: c of them need (c
    // + 3) / 4 * 3 + 1 bytes. "Zm9vYg" has 6, so 9 / 4 = 2 groups, or 7 bytes with the terminator,
    // although only 4 bytes are decoded.
    const struct {
        const char* text;
        std::string bytes;
        int len;
    } cases[] = {
        {"QUJD", "ABC", 4},
        {"QUI=", "AB", 4},
        {"QU", "A", 4},
        {"Q", "", 4},
        {"", "", 1},
        {"Zm9v\r\nYmFy", "foo", 4},
        {"Zm9v YmFy", "foo", 4},
        {"Zm9vYmFy=Zm9v", "foobar", 7},
        {"Zm9-Ymfy", "fo", 4},
        {"Zm9vYg", "foob", 7},
        {"\xC3\xA9Zm9v", "", 1},
        {"Zm9v\x80", "foo", 4},
    };
    for (const auto& c : cases) {
        bool intact = false;
        EXPECT_EQ(Decode(c.text, &intact), c.bytes) << c.text;
        EXPECT_TRUE(intact) << c.text;
        EXPECT_EQ(Base64decode_len(c.text), c.len) << c.text;
        EXPECT_EQ(vorello::DecodeBase64_len(c.text), c.len);
    }
}

TEST(Base64, ByteCountFollowsTheGroupRule) {
    // c characters give ((c + 3) / 4) * 3 - ((4 - c) mod 4) bytes.
    std::string text;
    for (int c = 0; c <= 21; ++c) {
        // Six characters give 2 * 3 - 2 = 4 bytes. A single leftover character carries too few
        // bits for a byte: five give 2 * 3 - 3 = 3, the same as four.
        int expected = (c + 3) / 4 * 3 - ((4 - c % 4) % 4);
        std::vector<char> buf(Base64decode_len(text.c_str()));
        EXPECT_EQ(Base64decode(buf.data(), text.c_str()), expected) << c;
        // Appended after the check, so the text holds exactly c characters in each round.
        text += "QUJD"[c % 4];
    }
}

TEST(Base64, RoundTripsRandomBytesOfEveryShortLength) {
    std::mt19937 gen(11);
    for (int n = 0; n <= 64; ++n) {
        std::string plain(n, '\0');
        for (auto& c : plain) c = (char)gen();
        std::string enc = vorello::EncodeBase64A(plain.data(), n);
        // Padding fills up the last group, so 4 bytes give 6 / 3 * 4 = 8 characters.
        EXPECT_EQ(enc.size(), (size_t)(n + 2) / 3 * 4);
        bool intact = false;
        EXPECT_EQ(Decode(enc.c_str(), &intact), plain) << n;
        EXPECT_TRUE(intact);
        std::vector<char> out(vorello::DecodeBase64_len(enc.c_str()));
        EXPECT_EQ(vorello::DecodeBase64(enc.c_str(), out.data()), n);
    }
}

TEST(Base64, HostileInputsStayInBounds) {
    std::mt19937 gen(3);
    // One character more than a whole number of groups; the odd one adds no byte to the expected
    // size.
    std::string huge(3 * 1024 * 1024 + 1, 'A');
    bool intact = false;
    EXPECT_EQ(Decode(huge.c_str(), &intact).size(), 3u * 1024 * 1024 / 4 * 3);
    EXPECT_TRUE(intact);
    // Random bytes of every value, alphabet and not.
    for (int trial = 0; trial < 300; ++trial) {
        std::string s(gen() % 40, '\0');
        // Values run from 1 to 255. A zero would end the C string early and shorten the trial.
        for (auto& c : s) c = (char)(gen() % 255 + 1);
        Decode(s.c_str(), &intact);
        EXPECT_TRUE(intact) << trial;
    }
    EXPECT_EQ(Base64decode(nullptr, "QUJD"), 0);
    // A null text still gets its terminator, so even this call needs room for one byte, as the
    // length of 1 below says.
    char one[1] = {'x'};
    EXPECT_EQ(Base64decode(one, nullptr), 0);
    EXPECT_EQ(one[0], '\0');
    EXPECT_EQ(Base64decode_len(nullptr), 1);
}
