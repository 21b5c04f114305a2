// ZV numbers, code pages, the text hash and hex coding.
#include "zvconvert.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <climits>
#include <string>

namespace {

// Copies by length rather than up to the first NUL, so a text with an embedded L'\0' is compared
// in full.
std::wstring W(const CStringW& s) { return std::wstring(s.GetString(), s.GetLength()); }

// The limits of each type show up a conversion that goes through a narrower or differently signed
// one: UINT_MAX taken as an int would print -1. INT_MIN and LLONG_MIN also have no positive
// counterpart, so their digits cannot come from simply negating the value.
TEST(ZvNumbers, ToText) {
    EXPECT_STREQ(L"0", ZV::u2t(0));
    EXPECT_STREQ(L"4294967295", ZV::u2t(UINT_MAX));
    EXPECT_STREQ(L"-2147483648", ZV::i2t(INT_MIN));
    EXPECT_STREQ(L"-5", ZV::i2t(-5));
    EXPECT_STREQ(L"-9223372036854775808", ZV::i642t(LLONG_MIN));
    EXPECT_STREQ(L"9223372036854775807", ZV::i642t(LLONG_MAX));
    EXPECT_STREQ(L"18446744073709551615", ZV::ui642t(ULLONG_MAX));
    // Floats print with six decimals. 0.5 and 1.25 are exact in binary, so no rounding digit can
    // creep in.
    EXPECT_STREQ(L"0.500000", ZV::f2t(0.5f));
    EXPECT_STREQ(L"-1.250000", ZV::f2t(-1.25f));
}

TEST(ZvNumbers, FromText) {
    // Each row goes through all the integer parsers. Leading blanks and a sign are accepted, and
    // parsing stops at the first character that is no digit. The unsigned column is the low 32
    // bits of the 64-bit value: 4294967297 is 2^32 + 1 and gives 1.
    const struct {
        const wchar_t* text;
        int i;
        unsigned u;
        long long i64;
        unsigned long long u64;
    } cases[] = {
        {L"42", 42, 42u, 42, 42},
        {L" 12ab", 12, 12u, 12, 12},
        {L"-1", -1, 0xFFFFFFFFu, -1, ULLONG_MAX},  // _wcstoui64 negates as the run time does
        {L"4294967296", INT_MAX, 0u, 4294967296LL, 4294967296ULL},
        {L"4294967297", INT_MAX, 1u, 4294967297LL, 4294967297ULL},
        {L"", 0, 0u, 0, 0},
        {L"abc", 0, 0u, 0, 0},
        {L"+7", 7, 7u, 7, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "text " << testing::PrintToString(std::wstring(c.text)));
        EXPECT_EQ(c.i64, ZV::t2i64(c.text));
        EXPECT_EQ(c.u64, ZV::t2ui64(c.text));
        EXPECT_EQ(c.u, ZV::t2u(c.text));
        // t2i is compared only where the value fits an int, so the two rows at 2^32 and above do
        // not reach it.
        if (c.i64 >= INT_MIN && c.i64 <= INT_MAX) {
            EXPECT_EQ(c.i, ZV::t2i(c.text));
        }
    }
    // The largest unsigned 64-bit number (the signed parsers overflow on it,
    // each run time in its own way).
    EXPECT_EQ(ULLONG_MAX, ZV::t2ui64(L"18446744073709551615"));
    EXPECT_DOUBLE_EQ(2.5, ZV::t2f(L"2.5x"));
    EXPECT_DOUBLE_EQ(0.0, ZV::t2f(L"x2.5"));
}

TEST(ZvCodePages, A2tConvertsTheWholeString) {
    // The explicit length keeps the bytes after the NUL; built from the literal alone, the string
    // would end after "A".
    CStringW w = ZV::a2t(std::string("A\0B", 3), 936);
    ASSERT_EQ(3, w.GetLength());
    EXPECT_EQ(L'A', w[0]);
    EXPECT_EQ(L'\0', w[1]);
    EXPECT_EQ(L'B', w[2]);
    EXPECT_EQ(L"\x4E2D\x6587", W(ZV::a2t("\xD6\xD0\xCE\xC4")));  // GBK whatever the system's code page
    EXPECT_TRUE(ZV::a2t(nullptr).IsEmpty());
    EXPECT_TRUE(ZV::a2t(std::string(), 936).IsEmpty());
    EXPECT_TRUE(ZV::a2t(std::string("abc"), 12345).IsEmpty());  // unknown code page
    // Three UTF-8 bytes make one unit: E4 B8 AD carries the bits 0100 111000 101101, which is
    // 0x4E2D.
    EXPECT_EQ(L"\x4E2D", W(ZV::MultiByteTransToWideCharUseUTF8Encode("\xE4\xB8\xAD")));
}

TEST(ZvCodePages, T2aConvertsTheWholeText) {
    EXPECT_EQ("\xD6\xD0\xCE\xC4", ZV::t2a(CStringW(L"\x4E2D\x6587"), 936));
    EXPECT_EQ(std::string("a\0b", 3), ZV::t2a(CStringW(L"a\0b", 3), CP_UTF8));
    EXPECT_EQ("?", ZV::t2a(CStringW(L"\x0E01"), 936));  // GBK lacks Thai: the default character
    EXPECT_EQ("", ZV::t2a(CStringW(), 936));
    EXPECT_EQ("\xE4\xB8\xAD", ZV::WideCharTransToMultiByteUseUTF8Encode(CStringW(L"\x4E2D")));
}

// These converters take a bare pointer and no length, so the terminator is the only end they can
// see. A null pointer gives an empty text, and FF, which no UTF-8 sequence contains, becomes
// U+FFFD while the "a" before it is kept.
TEST(ZvCodePages, AtlStyleUtf8ConvertersEndAtTheTerminator) {
    EXPECT_EQ("\xE4\xB8\xAD", ZV::W_2_Utf8(L"\x4E2D"));
    EXPECT_EQ("", ZV::W_2_Utf8(nullptr));
    EXPECT_EQ("", ZV::W_2_Utf8(L""));
    EXPECT_EQ(L"\x4E2D", ZV::Utf8_2_W("\xE4\xB8\xAD"));
    EXPECT_EQ(L"", ZV::Utf8_2_W(nullptr));
    EXPECT_EQ(L"a\xFFFD", ZV::Utf8_2_W("a\xFF"));
}

TEST(ZvHash, KnownValues) {
    // The short rows show the scheme: the GBK bytes are taken in pairs, low byte first, and each
    // pair is shifted left by its index and XORed in. "ab" is 0x6261; "abc" adds 0x0063 << 1 =
    // 0xC6 and gives 0x62A7. D6 D0 reads as 0xD0D6 = 53462.
    const struct {
        const wchar_t* text;
        unsigned hash;
    } cases[] = {
        {L"", 0},
        {L"ab", 25185},                   // 0x6261
        {L"abc", 25185u ^ (99u << 1)},    // odd: the terminator is the last high byte
        {L"\x4E2D", 53462},               // GBK D6 D0
        {L"The quick brown fox jumps over the lazy dog", 675228646u},  // shifts wrap at 16
        {L"\x5468\x6770\x4F26 - \x4E03\x91CC\x9999", 2400260u},
    };
    for (const auto& c : cases) {
        CStringW t(c.text);
        EXPECT_EQ(c.hash, ZV::HashStr(t)) << testing::PrintToString(std::wstring(c.text));
    }
}

TEST(ZvHex, EncodeAndDecodeBytes) {
    std::string s("\x00\xFF\x1A", 3);
    ZV::Encode16(s);
    EXPECT_EQ("00FF1A", s);

    // In "1GG2" the pair "1G" sets the high nibble to 1 and leaves the low one at 0, giving 0x10;
    // "G2" then keeps the high 1 and sets the low to 2, giving 0x12. "zz" sets neither nibble and
    // still yields one zero byte.
    const struct {
        const char* hex;
        std::string bytes;
    } cases[] = {
        {"00ff1A", std::string("\x00\xFF\x1A", 3)},
        {"1G", "\x10"},        // G keeps the low nibble at 0
        {"G1", "\x01"},
        {"1GG2", "\x10\x12"},  // each nibble keeps its value from the previous pair
        {"abc", "\xAB"},       // a lone last digit is ignored
        {"", ""},
        {"x", ""},
        {"zz", std::string("\0", 1)},
    };
    for (const auto& c : cases) {
        std::string t(c.hex);
        ZV::Decode16(t);
        EXPECT_EQ(c.bytes, t) << c.hex;
        CStringW w(c.hex);
        ZV::Decode16(w);
        ASSERT_EQ((int)c.bytes.size(), w.GetLength()) << c.hex;
        // The wide overload gives one unit per byte. Without the cast to unsigned char, 0xFF could
        // sign-extend and no longer equal the unit 0x00FF.
        for (size_t i = 0; i < c.bytes.size(); ++i) EXPECT_EQ((unsigned char)c.bytes[i], (unsigned)w[(int)i]);
    }

    std::string all;
    for (int i = 0; i < 256; ++i) all.push_back((char)i);
    std::string round = all;
    ZV::Encode16(round);
    // Stops here on a wrong size, because substr throws when its start lies past the end. The last
    // three bytes take six digits, hence the offset 512 - 6 = 506.
    ASSERT_EQ(512u, round.size());
    EXPECT_EQ("000102", round.substr(0, 6));
    EXPECT_EQ("FDFEFF", round.substr(506));
    ZV::Decode16(round);
    EXPECT_EQ(all, round);
}

TEST(ZvHex, WideUnitsAboveAByteEncodeTheirLowByte) {
    CStringW w(L"\x0000\x00FF\x001A", 3);
    ZV::Encode16(w);
    EXPECT_STREQ(L"00FF1A", w);
    CStringW big(L"\x1234\xFFFF\x0100");
    ZV::Encode16(big);
    EXPECT_STREQ(L"34FF00", big);
    CStringW empty;
    ZV::Encode16(empty);
    EXPECT_TRUE(empty.IsEmpty());
    // A non-ASCII unit is no hex digit.
    CStringW odd(L"1\x0131");
    // The low byte of U+0131 is 0x31, the digit '1'. Cutting the unit to a byte would decode "11"
    // to 0x11; 0x10 shows that the whole unit was tested and the low nibble stayed 0.
    ZV::Decode16(odd);
    ASSERT_EQ(1, odd.GetLength());
    EXPECT_EQ(0x10u, (unsigned)odd[0]);
}

}  // namespace
