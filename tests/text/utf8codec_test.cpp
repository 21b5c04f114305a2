// The strict UTF-8 codec: known answers, every malformed form, capacity rules,
// and reads and writes that must stay inside the buffers they are given.
#include "unicodeconv.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "guardedmemory.h"

namespace {

// Takes int values so that bytes such as 0xC3 can be written in braces without a narrowing error
// where char is signed. Zero bytes are kept, since each value is pushed rather than read as a C
// string.
std::string Bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list) s.push_back((char)b);
    return s;
}

// One row of the decode table. `result` is the return value expected for `dstMax`, and `units` is
// what must be in the buffer afterwards; in each row its size equals `result`.
struct DecodeCase {
    const char* name;
    std::string in;
    int dstMax;
    int result;
    std::vector<unsigned> units;
};

// The capacity rows pin down an asymmetry. A single byte may take the last free unit, but a
// multi-byte sequence is decoded only if one unit beyond its own stays free: C3 A9 gives 0 with
// room for 1, and the four-byte pair gives 0 with room for 2 but 2 with room for 3. Running out of
// room ends the text without an error, as does a sequence cut off by the end of the input.
TEST(Utf8Decode, KnownAnswers) {
    const DecodeCase cases[] = {
        {"two-byte e-acute", Bytes({0xC3, 0xA9}), 16, 1, {0xE9}},
        {"four-byte pair", Bytes({0xF0, 0x9F, 0x8E, 0xB5}), 16, 2, {0xD83C, 0xDFB5}},
        {"first two-byte", Bytes({0xC2, 0x80}), 16, 1, {0x80}},
        {"first three-byte", Bytes({0xE0, 0xA0, 0x80}), 16, 1, {0x800}},
        {"last before surrogates", Bytes({0xED, 0x9F, 0xBF}), 16, 1, {0xD7FF}},
        {"first after surrogates", Bytes({0xEE, 0x80, 0x80}), 16, 1, {0xE000}},
        {"U+FFFF", Bytes({0xEF, 0xBF, 0xBF}), 16, 1, {0xFFFF}},
        {"first four-byte", Bytes({0xF0, 0x90, 0x80, 0x80}), 16, 2, {0xD800, 0xDC00}},
        {"U+10FFFF", Bytes({0xF4, 0x8F, 0xBF, 0xBF}), 16, 2, {0xDBFF, 0xDFFF}},
        {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", 16, 2, {0x4E2D, 0x6587}},
        {"embedded NUL", std::string("a\0b", 3), 16, 3, {'a', 0, 'b'}},
        {"cut-off tail dropped", Bytes({0x61, 0xE4, 0xB8}), 16, 1, {'a'}},
        {"cut-off pair dropped", Bytes({0x61, 0xF0, 0x9F, 0x8E}), 16, 1, {'a'}},
        {"only a cut-off lead", Bytes({0xC3}), 16, 0, {}},
        {"multi-byte needs a spare unit", Bytes({0xC3, 0xA9}), 1, 0, {}},
        {"single byte fits exactly", Bytes({0x61}), 1, 1, {'a'}},
        {"pair needs a spare unit", Bytes({0xF0, 0x9F, 0x8E, 0xB5}), 2, 0, {}},
        {"pair with its spare unit", Bytes({0xF0, 0x9F, 0x8E, 0xB5}), 3, 2, {0xD83C, 0xDFB5}},
        {"capacity ends the text", "abcdef", 3, 3, {'a', 'b', 'c'}},
        {"capacity stops before a multi-byte", "ab\xC3\xA9", 3, 2, {'a', 'b'}},
        {"no capacity", "abc", 0, 0, {}},
        {"negative capacity", "abc", -5, 0, {}},
    };
    for (const DecodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 32 units is twice the largest `dstMax` in the table, so a write past the capacity lands
        // in filler, where the second loop sees it.
        std::vector<wchar_t> out(32, (wchar_t)0xAAAA);
        int n = utf8_to_ucs2(c.in.data(), (int)c.in.size(), out.data(), c.dstMax);
        ASSERT_EQ(c.result, n);
        for (size_t i = 0; i < c.units.size(); ++i) EXPECT_EQ(c.units[i], (unsigned)out[i]) << i;
        // Nothing beyond what was produced, and no terminator.
        for (size_t i = c.units.size(); i < out.size(); ++i) EXPECT_EQ(0xAAAAu, (unsigned)out[i]) << i;
        // Counting alone gives the same answer.
        EXPECT_EQ(c.result, utf8_to_ucs2(c.in.data(), (int)c.in.size(), nullptr, c.dstMax));
    }
}

// What separates these from the cut-off rows above is that the offending byte is present: C3 at
// the end of the input is dropped, while C3 41 is an error. Each input is shorter than the 16
// units of room, so capacity cannot end the decode before the bad byte is reached.
TEST(Utf8Decode, MalformedFormsGiveMinusOne) {
    const std::pair<const char*, std::string> cases[] = {
        {"overlong C0", Bytes({0xC0, 0xAF})},
        {"overlong C1", Bytes({0xC1, 0xBF})},
        {"overlong E0", Bytes({0xE0, 0x80, 0xAF})},
        {"overlong E0 9F", Bytes({0xE0, 0x9F, 0xBF})},
        {"overlong F0", Bytes({0xF0, 0x8F, 0xBF, 0xBF})},
        {"encoded high surrogate", Bytes({0xED, 0xA0, 0x80})},
        {"encoded low surrogate", Bytes({0xED, 0xBF, 0xBF})},
        {"encoded surrogate pair", Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB2, 0xA9})},
        {"above U+10FFFF (F4 90)", Bytes({0xF4, 0x90, 0x80, 0x80})},
        {"lead F5", Bytes({0xF5, 0x80, 0x80, 0x80})},
        {"lead F7", Bytes({0xF7, 0xBF, 0xBF, 0xBF})},
        {"lead F8", Bytes({0xF8, 0x88, 0x80, 0x80, 0x80})},
        {"lead FC", Bytes({0xFC, 0x84, 0x80, 0x80, 0x80, 0x80})},
        {"lead FE", Bytes({0xFE})},
        {"lead FF", Bytes({0xFF})},
        {"lone continuation", Bytes({0x80})},
        {"lone continuation after text", Bytes({0x61, 0x62, 0xBF})},
        {"continuation missing", Bytes({0xC3, 0x41})},
        {"second continuation missing", Bytes({0xE4, 0xB8, 0x41})},
        {"third continuation missing", Bytes({0xF0, 0x9F, 0x8E, 0x41})},
        {"lead inside a sequence", Bytes({0xE4, 0xC3, 0xA9})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        wchar_t out[16];
        EXPECT_EQ(-1, utf8_to_ucs2(c.second.data(), (int)c.second.size(), out, 16));
        EXPECT_EQ(-1, utf8_to_ucs2(c.second.data(), (int)c.second.size(), nullptr, 16));
    }
}

// Well-formed UTF-8 as the Unicode standard's table of byte sequences states it.
bool WellFormed(const unsigned char* s, int n) {
    // `n` is the length to test against and must be 1 to 4, with that many bytes readable at `s`.
    // A lead that doesn't belong to that length yields false.
    unsigned b = s[0];
    if (n == 1) return b < 0x80;
    // Two-byte leads start at C2 because C0 and C1 could only carry values below 0x80: C1 BF would
    // be 0x7F, which fits in one byte.
    if (n == 2) return b >= 0xC2 && b <= 0xDF && (s[1] & 0xC0) == 0x80;
    auto cont = [](unsigned c) { return (c & 0xC0) == 0x80; };
    if (n == 3) {
        // Only the second byte's range depends on the lead. After E0 it starts at A0, as E0 9F BF
        // would be 0x7FF, a two-byte value; after ED it ends at 9F, as ED A0 80 would be the
        // surrogate 0xD800.
        unsigned lo = 0x80, hi = 0xBF;
        if (b == 0xE0) lo = 0xA0;
        else if (b == 0xED) hi = 0x9F;
        else if (b < 0xE1 || b > 0xEF) return false;
        return s[1] >= lo && s[1] <= hi && cont(s[2]);
    }
    // The same narrowing for four bytes: F0 90 80 80 is 0x10000, the first value that needs them,
    // and F4 8F BF BF is 0x10FFFF, the last one allowed.
    unsigned lo = 0x80, hi = 0xBF;
    if (b == 0xF0) lo = 0x90;
    else if (b == 0xF4) hi = 0x8F;
    else if (b < 0xF1 || b > 0xF3) return false;
    return s[1] >= lo && s[1] <= hi && cont(s[2]) && cont(s[3]);
}

TEST(Utf8Decode, AgreesWithTheStandardOnEveryLeadAndSecondByte) {
    // Each lead byte with every second byte, completed with continuation
    // bytes to the length the lead announces.
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        // Leads that announce no valid length still get one: 80 to BF run as two bytes and F5 to
        // FF as four. WellFormed rejects them, so the codec must return -1 for them.
        int n = lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        for (unsigned second = 0; second <= 0xFF; ++second) {
            unsigned char s[4] = {(unsigned char)lead, (unsigned char)second, 0x80, 0x80};
            wchar_t out[4];
            int r = utf8_to_ucs2(reinterpret_cast<const char*>(s), n, out, 4);
            bool ok = WellFormed(s, n);
            // Room for 4 units covers a pair and its spare unit, so a well-formed sequence has no
            // reason to give 0. For a malformed one 0 would pass here, and the -1 check below
            // rules it out.
            ASSERT_EQ(ok, r > 0) << std::hex << lead << " " << second;
            if (ok) {
                wchar_t sys[4];
                // Without MB_ERR_INVALID_CHARS the system would replace bad input instead of
                // failing, and a disagreement about validity could go unnoticed.
                int m = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, reinterpret_cast<const char*>(s), n, sys, 4);
                ASSERT_EQ(m, r);
                ASSERT_EQ(0, memcmp(sys, out, r * sizeof(wchar_t))) << std::hex << lead << " " << second;
            } else {
                ASSERT_EQ(-1, r) << std::hex << lead << " " << second;
            }
        }
    }
}

// Every scalar value from U+0000 to U+10FFFF, as UTF-16.
std::wstring AllScalars() {
    std::wstring w;
    // One unit for each code point plus a second for each of the 0x100000 above U+FFFF. The
    // skipped surrogates leave it 0x800 units too large.
    w.reserve(0x110000 + 0x100000);
    for (unsigned cp = 0; cp <= 0x10FFFF; ++cp) {
        // Surrogates are not scalar values, and a lone one would make the encoder return -1 for
        // the whole string.
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp >= 0x10000) {
            // For U+1F3B5 the offset is 0xF3B5: its upper bits, 0x3C, give D83C and its low ten
            // bits, 0x3B5, give DFB5.
            w.push_back((wchar_t)(0xD800 | ((cp - 0x10000) >> 10)));
            w.push_back((wchar_t)(0xDC00 | ((cp - 0x10000) & 0x3FF)));
        } else {
            w.push_back((wchar_t)cp);
        }
    }
    return w;
}

TEST(Utf8Codec, EveryScalarValueMatchesTheSystemAndRoundTrips) {
    std::wstring all = AllScalars();
    int wn = (int)all.size();
    int need = WideCharToMultiByte(CP_UTF8, 0, all.data(), wn, nullptr, 0, nullptr, nullptr);
    std::string sys(need, '\0');
    WideCharToMultiByte(CP_UTF8, 0, all.data(), wn, &sys[0], need, nullptr, nullptr);

    // A unit needs at most three bytes, so a room of 4 * wn never limits the count.
    EXPECT_EQ(need, ucs2_to_utf8(all.data(), wn, nullptr, 4 * wn));
    std::string own(need, '\0');
    // The encoder needs no spare byte, so the exact size must be enough.
    ASSERT_EQ(need, ucs2_to_utf8(all.data(), wn, &own[0], need));
    EXPECT_TRUE(own == sys);

    // The text ends in U+10FFFF, a pair, which the decoder drops unless a unit stays free after
    // it. The extra unit is cut off again before the comparison.
    std::wstring back(wn + 1, L'\0');
    ASSERT_EQ(wn, utf8_to_ucs2(own.data(), need, &back[0], wn + 1));
    back.resize(wn);
    EXPECT_TRUE(back == all);
}

struct EncodeCase {
    const char* name;
    std::wstring in;
    int dstMax;
    int result;
    std::string bytes;
};

// Unlike decoding, encoding accepts an exact fit: the euro sign goes into 3 bytes and a pair into
// 4. One byte less gives 0, with no part of the character written. A high surrogate is dropped
// only at the end of the input; followed by a letter it is an error.
TEST(Utf8Encode, KnownAnswers) {
    const EncodeCase cases[] = {
        {"lone low surrogate", {0xDC00}, 16, -1, ""},
        {"high surrogate then a letter", {0xD800, 0x41}, 16, -1, ""},
        {"high surrogate at the end dropped", {0x41, 0xD800}, 16, 1, "A"},
        {"euro", {0x20AC}, 16, 3, "\xE2\x82\xAC"},
        {"euro without room", {0x20AC}, 2, 0, ""},
        {"euro in an exact fit", {0x20AC}, 3, 3, "\xE2\x82\xAC"},
        {"pair", {0xD83C, 0xDFB5}, 16, 4, "\xF0\x9F\x8E\xB5"},
        {"pair in an exact fit", {0xD83C, 0xDFB5}, 4, 4, "\xF0\x9F\x8E\xB5"},
        {"pair without room", {0xD83C, 0xDFB5}, 3, 0, ""},
        {"U+007F", {0x7F}, 16, 1, "\x7F"},
        {"U+0080", {0x80}, 16, 2, "\xC2\x80"},
        {"U+07FF", {0x7FF}, 16, 2, "\xDF\xBF"},
        {"U+0800", {0x800}, 16, 3, "\xE0\xA0\x80"},
        {"U+FFFF", {0xFFFF}, 16, 3, "\xEF\xBF\xBF"},
        {"U+10FFFF", {0xDBFF, 0xDFFF}, 16, 4, "\xF4\x8F\xBF\xBF"},
        {"embedded NUL", {0x61, 0, 0x62}, 16, 3, std::string("a\0b", 3)},
        {"capacity ends the text", {0x61, 0x62, 0x63}, 2, 2, "ab"},
        {"no capacity", {0x61}, 0, 0, ""},
    };
    for (const EncodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string out(32, '\xAA');
        int n = ucs2_to_utf8(c.in.data(), (int)c.in.size(), &out[0], c.dstMax);
        ASSERT_EQ(c.result, n);
        EXPECT_EQ(c.bytes, out.substr(0, c.bytes.size()));
        // In the -1 rows `bytes` is empty, so this requires the whole buffer to be untouched.
        for (size_t i = c.bytes.size(); i < out.size(); ++i) EXPECT_EQ('\xAA', out[i]) << i;
        EXPECT_EQ(c.result, ucs2_to_utf8(c.in.data(), (int)c.in.size(), nullptr, c.dstMax));
    }
}

// The terminator is not counted in the result. A null source gives 0 rather than -1, whatever the
// length, and a negative length other than -1 also gives 0 instead of a search for the terminator.
TEST(Utf8Codec, MinusOneLengthMeansUpToTheTerminator) {
    wchar_t w[8];
    EXPECT_EQ(2, utf8_to_ucs2("\xC3\xA9z", -1, w, 8));
    EXPECT_EQ(0, utf8_to_ucs2(nullptr, -1, w, 8));
    EXPECT_EQ(0, utf8_to_ucs2(nullptr, 5, w, 8));
    char b[8];
    EXPECT_EQ(4, ucs2_to_utf8(L"\x20AC" L"z", -1, b, 8));
    EXPECT_EQ(0, ucs2_to_utf8(nullptr, -1, b, 8));
    EXPECT_EQ(0, ucs2_to_utf8(L"abc", -7, b, 8));
}

TEST(Utf8Codec, StaysInsideUnterminatedInputAndExactOutput) {
    // Inputs end at an unreadable page and carry no terminator; outputs are
    // exactly dstMax long, also followed by an unreadable page.
    const std::string inputs[] = {
        "plain ascii text",
        "\xE4\xB8\xAD\xE6\x96\x87\xF0\x9F\x8E\xB5",
        Bytes({0x61, 0xE4, 0xB8}),
        Bytes({0xF0, 0x9F, 0x8E}),
        Bytes({0xC3}),
        Bytes({0xED, 0xA0}),
    };
    for (const std::string& in : inputs) {
        GuardedMemory src(in.size());
        ASSERT_TRUE(src.ok());
        GuardedMemory::Fill(src, in.data(), in.size());
        // UTF-8 never decodes to more units than it has bytes, so the size plus one covers every
        // capacity from none to the full text with its spare unit.
        for (int dstMax = 0; dstMax <= (int)in.size() + 1; ++dstMax) {
            GuardedMemory dst(dstMax * sizeof(wchar_t));
            int n = utf8_to_ucs2(src.as<char>(), (int)in.size(), dst.as<wchar_t>(), dstMax);
            // Only the upper bound is checked, so -1 passes too; the point of these calls is that
            // they return without touching a guard page.
            EXPECT_LE(n, dstMax);
        }
        EXPECT_GE((int)in.size(), utf8_to_ucs2(src.as<char>(), (int)in.size(), nullptr, 1 << 20));
    }
    const std::wstring winputs[] = {
        L"plain",
        std::wstring{0x4E2D, 0x6587, 0xD83C, 0xDFB5},
        std::wstring{0x61, 0xD800},
        std::wstring{0x20AC, 0x20AC, 0x20AC},
    };
    for (const std::wstring& in : winputs) {
        GuardedMemory src(in.size() * sizeof(wchar_t));
        GuardedMemory::Fill(src, in.data(), in.size() * sizeof(wchar_t));
        // Three bytes per unit is the most the encoder can produce, so the last capacities hold
        // the whole text.
        for (int dstMax = 0; dstMax <= (int)in.size() * 3 + 1; ++dstMax) {
            GuardedMemory dst(dstMax);
            int n = ucs2_to_utf8(src.as<wchar_t>(), (int)in.size(), dst.as<char>(), dstMax);
            EXPECT_LE(n, dstMax);
        }
    }
}

// Valid here means that at least one whole character is found and no bad byte lies within `len`.
// That is why a cut-off lead is accepted after "abc" but not alone, and why empty text is false.
// With "ab" and a stray 80, length 2 is valid and length 3 is not.
TEST(Utf8Valid, Table) {
    const struct {
        const char* name;
        std::string text;
        int len;
        bool valid;
    } cases[] = {
        {"empty", "", -1, false},
        {"abc", "abc", -1, true},
        {"abc and a cut-off lead", "abc\xE4", -1, true},
        {"only a cut-off lead", "\xE4", -1, false},
        {"lone continuation", "\x80", -1, false},
        {"overlong", "\xC0\xAF", -1, false},
        {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", -1, true},
        {"explicit length stops early", "ab\x80", 2, true},
        {"explicit length covers the bad byte", "ab\x80", 3, false},
        {"embedded NUL counted", std::string("\0\x80", 2), 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.valid, IsUtf8Valid(c.text.c_str(), c.len));
    }
    EXPECT_FALSE(IsUtf8Valid(nullptr, -1));
    EXPECT_FALSE(IsUtf8Valid(nullptr, 10));
}

}  // namespace
