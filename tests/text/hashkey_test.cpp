// MD5 forms of text, URLs and buffers.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <random>
#include <string>

#include "hashkey.h"
#include "md5.h"
#include "scratchdir.h"

using namespace vorello;

namespace {

// Checks the MD5 helpers against digests computed here with MD5Digest over the same bytes.
// Expected values come from Raw, and pass through UpperHex where the result is hex text, so a
// mismatch points at which bytes were hashed or how the digest was formatted. Digests travel as
// strings with an explicit length of 16, because a digest may contain zero bytes.
std::string Raw(const void* p, size_t n) {
    unsigned char d[16];
    MD5Digest(d, p, (unsigned)n);
    return std::string(reinterpret_cast<char*>(d), 16);
}

std::string Raw(const std::string& s) { return Raw(s.data(), s.size()); }

std::wstring UpperHex(const std::string& raw) {
    static const wchar_t digits[] = L"0123456789ABCDEF";
    std::wstring s;
    // The unsigned type keeps both indexes within 0 to 15: 0xD4 gives 13 and then 4, hence "D4".
    for (unsigned char c : raw) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

// The sixth byte is zero, so uses must pass the length 16; the pointer alone would stop after five
// bytes.
const char kEmptyDigest[] = "\xd4\x1d\x8c\xd9\x8f\x00\xb2\x04\xe9\x80\x09\x98\xec\xf8\x42\x7e";

}  // namespace

TEST(HashKey, RawDigestOfBytes) {
    EXPECT_EQ(MD5Hash(std::string()), std::string(kEmptyDigest, 16));
    EXPECT_EQ(MD5Hash(std::string("abc")), Raw("abc", 3));
    std::string withNul("a\0b", 3);
    EXPECT_EQ(MD5Hash(withNul), Raw(withNul));
    char abc[] = "abc";
    EXPECT_EQ(GetBlockHashKey(abc, 3), Raw("abc", 3));
    EXPECT_EQ(GetBlockHashKey(abc, 0), std::string(kEmptyDigest, 16));
    // A null pointer or a negative length gives an empty string, while zero length with a valid
    // pointer gives the digest of no bytes.
    EXPECT_EQ(GetBlockHashKey(nullptr, 5), "");
    EXPECT_EQ(GetBlockHashKey(abc, -1), "");
}

TEST(HashKey, WideDigestHoldsOneByteValuePerUnit) {
    const wchar_t text[] = L"Vorello \u4E2D\u6587";
    CStringW h = MD5Hash(CStringW(text));
    ASSERT_EQ(h.GetLength(), 16);
    std::string expected = Raw(text, wcslen(text) * 2);  // UTF-16LE bytes, no terminator
    // Without the cast to unsigned char, a digest byte of 0x80 or more would sign-extend and not
    // match its unit.
    for (int i = 0; i < 16; ++i) EXPECT_EQ((unsigned)h[i], (unsigned char)expected[i]) << i;
    CStringW empty = MD5Hash(CStringW());
    ASSERT_EQ(empty.GetLength(), 16);
    EXPECT_EQ((unsigned)empty[5], 0u) << "a zero digest byte is a unit of its own";
}

TEST(HashKey, UrlHashIsUpperHexOfTheUtf16Bytes) {
    const wchar_t url[] = L"http://music.example.com/song?id=42&name=\u4E2D";
    CStringW h = GetURLHash16Encoded(CStringW(url));
    EXPECT_STREQ(h.GetString(), UpperHex(Raw(url, wcslen(url) * 2)).c_str());
    const char utf8[] = "http://music.example.com/song?id=42&name=\xE4\xB8\xAD";
    EXPECT_STRNE(h.GetString(), UpperHex(Raw(utf8, strlen(utf8))).c_str()) << "not the UTF-8";
    EXPECT_STREQ(GetURLHash16Encoded(CStringW()).GetString(), UpperHex(std::string(kEmptyDigest, 16)).c_str());
}
