// CUtil's MD5 members: digests, hex forms, and error numbers that never report
// a failure as success.
#include <gtest/gtest.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <string>

#include "handles.h"
#include "md5.h"
#include "scratchdir.h"
#include "util.h"

namespace {

// Gives the expected value for the other tests: it hashes with MD5Digest directly, so only the hex
// step is shared with the CUtil calls under test.
std::string Md5Hex(const std::string& bytes) {
    unsigned char d[16];
    MD5Digest(d, bytes.data(), (unsigned)bytes.size());
    std::string s;
    CUtil::MD5SigToString(d, 16, s);
    return s;
}

// The standard fixes the sequence of mt19937, so one seed gives the same bytes on every run and a
// failing size can be repeated.
std::string RandomBytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = (char)gen();
    return s;
}

// The digest starts zeroed, so a failure that writes nothing gives 32 zeros instead of
// indeterminate bytes. The caller still has to check rc.
std::string FileDigestHex(const std::wstring& path, int* rc) {
    unsigned char d[16] = {};
    *rc = CUtil::FileMD5(path.c_str(), d);
    std::string s;
    CUtil::MD5SigToString(d, 16, s);
    return s;
}

}  // namespace

TEST(CUtilMd5, BlockDigestAndNullData) {
    unsigned char d[16];
    char abc[] = "abc";
    EXPECT_EQ(CUtil::BlockMD5(abc, 3, d), 0);
    std::string hex;
    CUtil::MD5SigToString(d, 16, hex);
    EXPECT_EQ(hex, "900150983cd24fb0d6963f7d28e17f72");

    unsigned char untouched[16];
    std::memset(untouched, 0xCC, 16);
    // With errno cleared, a function that only handed back a leftover errno would return 0 here,
    // which reads as success.
    errno = 0;
    EXPECT_EQ(CUtil::BlockMD5(nullptr, 3, untouched), EINVAL) << "a failure must not read as 0";
    for (unsigned char c : untouched) EXPECT_EQ(c, 0xCC);
}

TEST(CUtilMd5, SigToStrWritesOnlyWholePairsThatFit) {
    const unsigned char digest[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                      0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    const char full[] = "d41d8cd98f00b204e9800998ecf8427e";
    // digits is size rounded down to an even number, at most 32, and the NUL is written only if a
    // byte is left after them. Size 5 holds two pairs and the NUL; size 4 holds the same two pairs
    // and no terminator.
    const struct {
        int size;
        int digits;
        bool nul;
    } cases[] = {{33, 32, true}, {40, 32, true}, {32, 32, false}, {5, 4, true}, {4, 4, false},
                 {3, 2, true},   {2, 2, false},  {1, 0, true},    {0, 0, false}};
    for (const auto& c : cases) {
        char out[48];
        // '#' is neither a hex digit nor NUL, so each stray write shows. The buffer is longer than
        // the largest size, 40, so a write past the end is seen too.
        std::memset(out, '#', sizeof(out));
        CUtil::MD5SigToStr((void*)digest, out, c.size);
        EXPECT_EQ(std::string(out, c.digits), std::string(full, c.digits)) << c.size;
        EXPECT_EQ(out[c.digits], c.nul ? '\0' : '#') << c.size;
        for (int i = c.digits + 1; i < 48; ++i) ASSERT_EQ(out[i], '#') << c.size;
    }
}

TEST(CUtilMd5, SigToStringAppends) {
    std::string out = "key:";
    // 0x00 and 0x0F check that each byte keeps its leading zero: "00" and "0f", not "0" and "f".
    const unsigned char bytes[3] = {0x00, 0xAB, 0x0F};
    CUtil::MD5SigToString((void*)bytes, 3, out);
    EXPECT_EQ(out, "key:00ab0f");
    CUtil::MD5SigToString((void*)bytes, 0, out);
    EXPECT_EQ(out, "key:00ab0f");
}

TEST(CUtilMd5, Utf8Md5StrOfTextHashesItsUtf8) {
    // The old text in out must be replaced, not appended to, even when the input is empty.
    CStringW text, out(L"stale");
    EXPECT_EQ(CUtil::Catlstring2utf8Md5Str(text, out), 0);
    EXPECT_STREQ(out.GetString(), L"d41d8cd98f00b204e9800998ecf8427e");
    text = L"\u4E2D\u6587 abc";
    CUtil::Catlstring2utf8Md5Str(text, out);
    // Two characters of three UTF-8 bytes each and four ASCII bytes: ten bytes are hashed.
    std::string expected = Md5Hex("\xE4\xB8\xAD\xE6\x96\x87 abc");
    EXPECT_STREQ(out.GetString(), std::wstring(expected.begin(), expected.end()).c_str());
}

TEST(CUtilMd5, FileDigestOverChunkBoundaries) {
    ScratchDir dir;
    // Around the 512 KiB chunk, and a file that begins with NUL bytes: the
    // C run-time read keeps them.
    for (size_t n : {size_t(0), size_t(1), size_t(0x80000 - 1), size_t(0x80000), size_t(0x80000 + 1),
                     size_t(3 * 0x80000 + 17)}) {
        std::string bytes = RandomBytes(n, (unsigned)n);
        // The size check keeps the lengths 0 and 1 out, where bytes[1] does not exist.
        if (n > 4) bytes[0] = bytes[1] = '\0';
        std::wstring path = dir.Path(L"data.bin");
        ASSERT_TRUE(ScratchDir::WriteAll(path, bytes));
        int rc = -1;
        EXPECT_EQ(FileDigestHex(path, &rc), Md5Hex(bytes)) << n;
        EXPECT_EQ(rc, 0);
        // The file was closed again.
        EXPECT_TRUE(DeleteFileW(path.c_str())) << n;
    }
}

TEST(CUtilMd5, FileDigestFailuresGiveNonZeroErrorNumbers) {
    ScratchDir dir;
    unsigned char d[16];
    std::memset(d, 0xCC, sizeof(d));
    EXPECT_EQ(CUtil::FileMD5(nullptr, d), 1);

    errno = 0;
    EXPECT_EQ(CUtil::FileMD5(dir.Path(L"missing.bin").c_str(), d), ENOENT);

    std::wstring locked = dir.Path(L"locked.bin");
    ASSERT_TRUE(ScratchDir::WriteAll(locked, "content"));
    // Share mode 0 refuses every other open while h lives, which makes FileMD5 fail on a file that
    // exists.
    vorello::unique_handle h(
        CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    errno = 0;
    EXPECT_NE(CUtil::FileMD5(locked.c_str(), d), 0);
    // Must be closed before the last call of this test, which reads the same file and expects
    // success.
    h.reset();

    std::wstring longPath = dir.Folder() + std::wstring(300, L'n') + L".bin";
    errno = 0;
    EXPECT_NE(CUtil::FileMD5(longPath.c_str(), d), 0);
    errno = 0;
    EXPECT_NE(CUtil::FileMD5(dir.Folder().c_str(), d), 0) << "a folder";
    // d was filled once at the top, so this one check covers all the failures above. It has to
    // come before the successful call below, which overwrites d.
    for (unsigned char c : d) EXPECT_EQ(c, 0xCC) << "no digest after a failure";

    // A stale error number from before does not turn a success into a failure.
    errno = EBADF;
    EXPECT_EQ(CUtil::FileMD5(locked.c_str(), d), 0);
}
