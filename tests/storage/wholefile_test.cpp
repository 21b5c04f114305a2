// Whole-file readers and writers of namespace ZV.
#include "wholefile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"
#include "scratchdir.h"

namespace {

// The fixture's ScratchDir is a member, and gtest builds a new fixture object for each test, so
// the tests share no folder object and can run in any order.
class ZvWholeFile : public testing::Test {
protected:
    ScratchDir dir;
    // Writes with ScratchDir's own writer instead of ZV's, so a reader test does not depend on the
    // writers under test. The check is EXPECT because an ASSERT cannot stand in a function that
    // returns a value.
    CStringW Put(const wchar_t* name, const std::string& bytes) {
        std::wstring p = dir.Path(name);
        EXPECT_TRUE(ScratchDir::WriteAll(p, bytes));
        return CStringW(p.c_str());
    }
};

TEST_F(ZvWholeFile, NarrowAndRawReads) {
    // The explicit length 7 (2 NULs, 3 letters, 2 GBK bytes) keeps the NULs; built from the bare
    // literal the string would be empty.
    CStringW p = Put(L"n.bin", std::string("\0\0GBK\xD6\xD0", 7));
    std::string s;
    EXPECT_TRUE(ZV::ReadFileToBuf(p, s));
    EXPECT_EQ("GBK\xD6\xD0", s);  // leading NUL bytes dropped
    std::vector<unsigned char> raw;
    EXPECT_TRUE(ZV::ReadFileToRawBuf(p, raw));
    EXPECT_EQ(7u, raw.size());
    std::wstring u;
    // Five bytes make two little-endian units, 'a' and 'b'; the odd fifth byte is dropped and the
    // read still succeeds.
    EXPECT_TRUE(ZV::ReadUnicodeFileToBuf(Put(L"u.bin", std::string("a\0b\0c", 5)), u));
    EXPECT_EQ(L"ab", u);
}

TEST_F(ZvWholeFile, WideReadPicksUtf8OrGbkByTheFirstByte) {
    // A leading EF BB BF selects UTF-8, and the mark stays in the text as U+FEFF. C3 A9 would be
    // one accented letter in UTF-8, but without a mark the pair is taken as a single GBK
    // character.
    const struct {
        const char* name;
        std::string content;
        std::wstring text;
    } cases[] = {
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF\xE4\xB8\xAD", L"\xFEFF\x4E2D"},
        {"GBK", "\xD6\xD0\xCE\xC4", L"\x4E2D\x6587"},
        {"GBK ends at a NUL", std::string("ab\0cd", 5), L"ab"},
        {"UTF-8 without a mark reads as GBK", "\xC3\xA9", L"\x8305"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Old text in the output shows that the read replaces it and does not append.
        std::wstring out = L"stale";
        EXPECT_TRUE(ZV::ReadFileToBuf(Put(L"w.txt", c.content), out));
        EXPECT_EQ(c.text, out);
    }
}

TEST_F(ZvWholeFile, Utf8ReadLeavesTheTextAloneForAnEmptyFile) {
    // The same string serves both reads: the empty file reports success without touching it, while
    // the second read replaces it. The invalid byte FF becomes U+FFFD and does not make the read
    // fail.
    std::wstring out = L"kept";
    EXPECT_TRUE(ZV::ReadUtf8FileToWstring(Put(L"e.txt", ""), out));
    EXPECT_EQ(L"kept", out);
    EXPECT_TRUE(ZV::ReadUtf8FileToWstring(Put(L"bad.txt", "a\xFF"), out));
    EXPECT_EQ(L"a\xFFFD", out);
}

TEST_F(ZvWholeFile, MissingFilesFail) {
    CStringW missing(dir.Path(L"missing.txt").c_str());
    std::string s = "x";
    std::wstring w = L"x";
    std::vector<unsigned char> raw(1);
    EXPECT_FALSE(ZV::ReadFileToBuf(missing, s));
    EXPECT_FALSE(ZV::ReadFileToRawBuf(missing, raw));
    EXPECT_FALSE(ZV::ReadUnicodeFileToBuf(missing, w));
    EXPECT_FALSE(ZV::ReadUtf8FileToWstring(missing, w));
    EXPECT_FALSE(ZV::ReadFileToBuf(missing, w));
    // An empty path fails like a missing file.
    EXPECT_FALSE(ZV::ReadFileToBuf(CStringW(), s));
    std::string data = "x";
    // The writer does not create missing folders.
    EXPECT_FALSE(ZV::WriteBufToFile(CStringW(dir.Path(L"no\\such\\folder.txt").c_str()), data));
}

TEST_F(ZvWholeFile, WritesReplaceTheContent) {
    // The old content is longer than what follows, so a write that did not truncate would leave a
    // visible tail.
    CStringW p = Put(L"out.bin", "a much longer old content");
    // Length 9 carries the NUL in the middle through the write.
    std::string data("new\0bytes", 9);
    EXPECT_TRUE(ZV::WriteBufToFile(p, data));
    EXPECT_EQ(data, ScratchDir::ReadAll(std::wstring(p.GetString())));
    std::vector<unsigned char> raw = {1, 2, 3};
    EXPECT_TRUE(ZV::WriteRawBufToFile(p, raw));
    EXPECT_EQ("\x01\x02\x03", ScratchDir::ReadAll(std::wstring(p.GetString())));
    std::string empty;
    EXPECT_TRUE(ZV::WriteBufToFile(p, empty));
    EXPECT_EQ("", ScratchDir::ReadAll(std::wstring(p.GetString())));
    CStringW fresh(dir.Path(L"fresh.bin").c_str());
    EXPECT_TRUE(ZV::WriteRawBufToFile(fresh, raw));
    EXPECT_EQ(3u, ScratchDir::ReadAll(std::wstring(fresh.GetString())).size());
}

TEST_F(ZvWholeFile, LockedFilesAreNeitherReadNorChanged) {
    CStringW p = Put(L"locked.txt", "keep me");
    // Share mode 0 makes Windows refuse any further open while this handle lives, for reading as
    // well as for writing.
    vorello::unique_handle h(CreateFileW(p, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(h);
    std::string s;
    EXPECT_FALSE(ZV::ReadFileToBuf(p, s));
    std::string data = "overwrite";
    EXPECT_FALSE(ZV::WriteBufToFile(p, data));
    // The lock has to go first, or ReadAll would be refused too. Reading the old text back then
    // shows that the failed write had not truncated the file.
    h.reset();
    EXPECT_EQ("keep me", ScratchDir::ReadAll(std::wstring(p.GetString())));
}

}  // namespace
