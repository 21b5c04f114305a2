// MD5 keys of files and of slices of files (leading NUL bytes dropped). The
// cases run under both ANSI code pages.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>

#include "filehash.h"
#include "handles.h"
#include "md5.h"
#include "scratchdir.h"

using namespace vorello;

namespace {

// Gives the 16 digest bytes themselves, not hex text. The string is built with an explicit length,
// so a zero byte inside a digest doesn't cut it short.
std::string Raw(const std::string& s) {
    unsigned char d[16];
    MD5Digest(d, s.data(), (unsigned)s.size());
    return std::string(reinterpret_cast<char*>(d), 16);
}

// The sixth byte is zero, so a string made from this array needs the length 16; without it the
// text would end after five bytes.
const char kEmptyDigest[] = "\xd4\x1d\x8c\xd9\x8f\x00\xb2\x04\xe9\x80\x09\x98\xec\xf8\x42\x7e";

}  // namespace

TEST(AnsiCodePageHashKey, FileSlicesDropLeadingNulBytes) {
    ScratchDir dir;
    const std::string body = std::string("\0\0\0", 3) + "header-and-body-0123456789";
    const std::string kept = body.substr(3);
    // A name in Chinese: the path goes to the system as UTF-16 on every code page.
    std::wstring path = dir.Path(L"\u6B4C\u66F2.dat");
    ASSERT_TRUE(ScratchDir::WriteAll(path, body));
    CStringW p(path.c_str());
    // Offsets count from the first kept byte, not from the start of the file: {7, 4} selects
    // "and-". In the last case offset plus count would wrap in 32 bits.
    const struct {
        unsigned long offset, count;
    } cases[] = {{0, 1000}, {0, 6}, {7, 4}, {20, 1000}, {(unsigned long)kept.size() - 1, 5},
                 {(unsigned long)kept.size(), 5}, {(unsigned long)kept.size() + 10, 5}, {0xFFFFFFF0ul, 0xFFFFFFFFul}};
    for (const auto& c : cases) {
        // std::string::substr throws when the start lies past the end, so the start is held to the
        // size. Offsets at or past the end then expect the digest of an empty slice.
        size_t start = std::min<size_t>(c.offset, kept.size());
        std::string slice = kept.substr(start, c.count);
        EXPECT_EQ(GetBlockHashKey(p, c.offset, c.count), Raw(slice)) << c.offset << "+" << c.count;
    }
    unsigned char* key = nullptr;
    ASSERT_EQ(GetFileHashKey(p, &key), 16);
    ASSERT_NE(key, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), Raw(kept));
    // The buffer has one zero byte after the 16 counted ones, and the caller frees it with
    // delete[].
    EXPECT_EQ(key[16], 0);
    delete[] key;
}

TEST(AnsiCodePageHashKey, EmptyAndNulOnlyFilesHashTheEmptyText) {
    ScratchDir dir;
    for (const std::string& content : {std::string(), std::string(100, '\0')}) {
        std::wstring path = dir.Path(L"blank.dat");
        ASSERT_TRUE(ScratchDir::WriteAll(path, content));
        EXPECT_EQ(GetBlockHashKey(CStringW(path.c_str()), 0, 10), std::string(kEmptyDigest, 16)) << content.size();
        unsigned char* key = nullptr;
        EXPECT_EQ(GetFileHashKey(CStringW(path.c_str()), &key), 16);
        ASSERT_NE(key, nullptr);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(key), 16), std::string(kEmptyDigest, 16));
        delete[] key;
    }
}

TEST(AnsiCodePageHashKey, UnreadableFilesFailCleanly) {
    ScratchDir dir;
    std::wstring locked = dir.Path(L"locked.dat");
    ASSERT_TRUE(ScratchDir::WriteAll(locked, "content"));
    // Share mode 0 makes every other open of the file fail for as long as this handle lives.
    vorello::unique_handle h(
        CreateFileW(locked.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    const std::wstring paths[] = {dir.Path(L"missing.dat"), locked, dir.Folder() + std::wstring(300, L'x') + L".dat",
                                  L""};
    for (const auto& path : paths) {
        EXPECT_EQ(GetBlockHashKey(CStringW(path.c_str()), 0, 10), "");
        unsigned char sentinel = 0;
        unsigned char* key = &sentinel;
        EXPECT_EQ(GetFileHashKey(CStringW(path.c_str()), &key), 0);
        EXPECT_EQ(key, &sentinel) << "untouched on failure";
    }
    // With the handle closed the file can be read again, so the 0 below comes from the null result
    // pointer.
    h.reset();
    EXPECT_EQ(GetFileHashKey(CStringW(locked.c_str()), nullptr), 0);
}
