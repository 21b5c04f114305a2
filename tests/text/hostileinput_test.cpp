// Every text parser of the conversions under one table of hostile inputs:
// empty, single bytes, huge, embedded NULs and invalid sequences. Each must
// keep its stated result shape and stay inside its buffers.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "guardedmemory.h"
#include "jsontext.h"
#include "unicodeconv.h"
#include "zvconvert.h"

namespace {

// Feeds the narrow and wide text converters empty, malformed and multi-megabyte input and checks
// mostly the shape of the results. NarrowParsers takes its table from HostileInputs, copies each
// entry into a GuardedMemory block and holds the UTF-8 decoders against one another, against the
// system decoder and through a trip back to UTF-8. WideParsers starts from UTF-16 units instead
// and goes on to the code page 936 and hex conversions. SCOPED_TRACE names the input in a failure.
struct Hostile {
    std::string name;
    std::string bytes;
};

std::vector<Hostile> HostileInputs() {
    std::vector<Hostile> v;
    v.push_back({"empty", ""});
    // Covers ASCII, including the JSON openers, then continuation bytes, lead bytes of two, three
    // and four-byte sequences, and values that UTF-8 does not use, each with nothing after it.
    for (int b : {0x00, 0x22, 0x35, 0x5B, 0x7B, 0x7F, 0x80, 0xBF, 0xC0, 0xC3, 0xE4, 0xED, 0xF0, 0xF4, 0xF8, 0xFF})
        v.push_back({"one byte " + std::to_string(b), std::string(1, (char)b)});
    // The explicit length keeps what follows the first NUL; the literal alone would give just "a".
    v.push_back({"embedded NULs", std::string("a\0\xE4\xB8\xAD\0\0z", 8)});
    v.push_back({"only NULs", std::string(64, '\0')});
    v.push_back({"NUL inside a sequence", std::string("\xE4\0\xAD", 3)});
    // Joins overlong forms of a slash (C0 AF and E0 80 AF), an encoded surrogate (ED A0 80), a
    // code point above U+10FFFF (F4 90 80 80), stray bytes and an unfinished JSON object.
    v.push_back({"invalid mix", "\xC0\xAF\xE0\x80\xAF\xED\xA0\x80\xF4\x90\x80\x80\x80\xFE\xFF{\"a\":"});
    v.push_back({"truncated at the end", "abc\xF0\x9F\x8E"});
    // The halves D83D and DCA9 are kept apart by an "A", so they cannot be joined into a pair.
    v.push_back({"unpaired surrogates in CESU form", "\xED\xA0\xBD\x41\xED\xB2\xA9"});
    // Huge: 8 MiB of pseudo-random bytes, and 6 MiB of valid Chinese text.
    std::string noise(8u << 20, '\0');
    // The fixed seed makes the noise the same on each run. Unsigned arithmetic wraps by
    // definition, and the shift by 16 avoids the low bits of such a generator, which repeat after
    // short periods.
    unsigned int x = 12345;
    for (char& c : noise) {
        x = x * 1103515245u + 12345u;
        c = (char)(x >> 16);
    }
    v.push_back({"huge noise", noise});
    std::string zh;
    while (zh.size() < (6u << 20)) zh += "\xE4\xB8\xAD\xE6\x96\x87\xE9\x9F\xB3\xE4\xB9\x90 abc ";
    v.push_back({"huge chinese", zh});
    v.push_back({"huge nesting", std::string(1u << 20, '[')});
    return v;
}

bool IsWellFormedUtf8(const std::string& s) {
    // MultiByteToWideChar refuses a zero length and returns 0 for it, the same as for bad bytes,
    // so empty text has to be accepted before the call.
    if (s.empty()) return true;
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), (int)s.size(), nullptr, 0) > 0;
}

std::wstring SystemUtf8(const std::string& s) {
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), nullptr, 0);
    std::wstring w(n, L'\0');
    if (n) MultiByteToWideChar(CP_UTF8, 0, s.data(), (int)s.size(), &w[0], n);
    return w;
}

TEST(HostileInput, NarrowParsers) {
    for (const Hostile& h : HostileInputs()) {
        SCOPED_TRACE(h.name);
        const int len = (int)h.bytes.size();
        // The input ends at an unreadable page, without a terminator.
        GuardedMemory src(h.bytes.size());
        ASSERT_TRUE(src.ok());
        GuardedMemory::Fill(src, h.bytes.data(), h.bytes.size());
        const char* p = src.as<char>();

        // UTF-8 does not give more UTF-16 units than it has bytes (a four-byte sequence gives
        // two), so the largest result fits with one unit to spare.
        GuardedMemory dst((len + 1) * sizeof(wchar_t));
        int n = utf8_to_ucs2(p, len, dst.as<wchar_t>(), len + 1);
        EXPECT_GE(n, -1);
        EXPECT_LE(n, len);
        bool valid = n >= 0;
        // An input that converts to 0 units is thus expected to count as not valid, just like a
        // rejected one.
        EXPECT_EQ(n > 0, IsUtf8Valid(p, len));

        CStringW w = Utf8ToUtf16W(p, len);
        // A rejected input (-1) must still give a non-empty string here, whereas wcsUtf8ToUtf16
        // below must give nothing for it.
        EXPECT_EQ(n == 0, w.IsEmpty());  // a lone lead is a cut-off sequence: nothing
        if (valid) {
            EXPECT_EQ(n, w.GetLength());
            // The units themselves are compared only for bytes that the strict system check
            // accepts; other input that converts is held to its length.
            if (IsWellFormedUtf8(h.bytes)) {
                EXPECT_TRUE(SystemUtf8(h.bytes) == std::wstring(w.GetString(), w.GetLength()));
            }
        }
        std::wstring ws = wcsUtf8ToUtf16(p, len);
        if (!valid) {
            EXPECT_TRUE(ws.empty());
        }
        EXPECT_EQ(std::wstring::npos, ws.find(L'\0'));

        // Back to UTF-8: always well formed.
        std::string back = Utf16ToUtf8(w.GetString(), w.GetLength());
        EXPECT_TRUE(IsWellFormedUtf8(back));
        CStringA backA = Utf16ToUtf8A(w.GetString(), w.GetLength());
        EXPECT_TRUE(IsWellFormedUtf8(std::string(backA.GetString(), backA.GetLength())));

        std::string hex = h.bytes;
        ZV::Decode16(hex);
        // Two digits make one byte and an odd last one is dropped, so three bytes leave one. Bytes
        // that are not hex digits must shrink by the same rule.
        EXPECT_EQ(h.bytes.size() / 2, hex.size());
        CStringW gbk = ZV::a2t(h.bytes, 936);
        // A character of code page 936 takes one or two bytes, so there cannot be more units than
        // bytes.
        EXPECT_LE(gbk.GetLength(), len);
        EXPECT_EQ(len == 0, gbk.IsEmpty());

        std::string text = h.bytes;
        Json::Value value;
        // Failing to parse is an accepted outcome here; what must hold is that a value which did
        // parse can be printed.
        if (ZV::StringToJson(text, value)) {
            std::string printed;
            EXPECT_TRUE(ZV::JsonToString(value, printed));
        }
    }
}

TEST(HostileInput, WideParsers) {
    std::vector<std::pair<std::string, std::wstring>> inputs = {
        {"empty", L""},
        {"lone low", {0xDC00}},
        {"lone high", {0xD800}},
        {"NUL", std::wstring(1, L'\0')},
        {"reversed pair", {0xDC00, 0xD800}},
        {"high high low", {0xD800, 0xD800, 0xDC00}},
        {"embedded NULs", std::wstring(L"a\0\x4E2D\0b", 5)},
        {"non-characters", {0xFFFE, 0xFFFF, 0xFDD0}},
    };
    std::wstring huge;
    unsigned int x = 777;
    for (int i = 0; i < (3 << 20); ++i) {
        x = x * 1103515245u + 12345u;
        // Keeps bits 15 to 30 of the state, so any 16-bit value can turn up, surrogates and NUL
        // included.
        huge.push_back((wchar_t)(x >> 15));
    }
    inputs.push_back({"huge random units", huge});
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.first);
        const std::wstring& s = in.second;
        const int len = (int)s.size();
        GuardedMemory src(s.size() * sizeof(wchar_t));
        GuardedMemory::Fill(src, s.data(), s.size() * sizeof(wchar_t));
        const wchar_t* p = src.as<wchar_t>();

        // Three bytes per unit is the upper bound: a single unit needs at most three, and a
        // surrogate pair needs four for its two units. There is no room to spare for a terminator.
        GuardedMemory dst((size_t)len * 3);
        int n = ucs2_to_utf8(p, len, dst.as<char>(), len * 3);
        EXPECT_GE(n, -1);
        EXPECT_LE(n, len * 3);

        std::string u = Utf16ToUtf8(p, len);
        EXPECT_TRUE(IsWellFormedUtf8(u));
        CStringA ua = Utf16ToUtf8A(p, len);
        std::string uas(ua.GetString(), ua.GetLength());
        EXPECT_TRUE(IsWellFormedUtf8(uas));
        if (n >= 0) {
            EXPECT_EQ(n, (int)uas.size());
        }
        // The std::string form is the CStringA form up to its first NUL.
        EXPECT_EQ(uas.substr(0, uas.find('\0')), u);

        CStringW cs(p, len);
        std::string gbk = ZV::t2a(cs, 936);
        EXPECT_EQ(len == 0, gbk.empty());
        CStringW enc = cs;
        // Two digits per unit hold just its low byte, so the round trip brings 0x4E2D back as
        // 0x2D.
        ZV::Encode16(enc);
        EXPECT_EQ(2 * len, enc.GetLength());
        ZV::Decode16(enc);
        ASSERT_EQ(len, enc.GetLength());
        for (int i = 0; i < len; ++i) ASSERT_EQ((unsigned)(s[i] & 0xFF), (unsigned)enc[i]);

    }
}

}  // namespace
