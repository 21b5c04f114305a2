// Simplified-to-traditional conversion: context words and their offsets,
// the smallest-code rule, refused table entries, the online table and its
// download, the structured-exception guard of the load, and the shipped
// tables made from OpenCC's dictionaries.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <string>

#include "filepath.h"
#include "foundation/sehguard.h"
#include "handles.h"
#include "loglines.h"
#include "scratchdir.h"
#include "stchineseconverter.h"

namespace {

void Write(const std::wstring& path, const std::string& utf8) {
    std::ofstream f(path.c_str(), std::ios::binary | std::ios::trunc);
    f << utf8;
}

class StConverter : public ::testing::Test {
protected:
    ScratchDir dir;
    std::wstring chars = dir.Path(L"char.json"), words = dir.Path(L"word.json"), online = dir.Path(L"online.json");
    StChineseConverter Make(const std::string& charJson, const std::string& wordJson) {
        Write(chars, charJson);
        Write(words, wordJson);
        return StChineseConverter(chars.c_str(), words.c_str(), online.c_str());
    }
    static std::wstring S2t(StChineseConverter& c, const wchar_t* text) { return c.s2t(text).GetString(); }
};

// 发 -> 發 alone, 髮 in 头发 (offset 1) and 发型 (offset 0).
const char kCharFa[] = u8"{\"发\":\"發\"}";
const char kWordFa[] = u8"{\"发\":[{\"髮\":[{\"头发\":1},{\"发型\":0}]}]}";

TEST_F(StConverter, ContextWordsByOffset) {
    StChineseConverter c = Make(kCharFa, kWordFa);
    EXPECT_EQ(L"\x5934\x9AEE", S2t(c, L"\x5934\x53D1"));           // 头发 -> 头髮
    EXPECT_EQ(L"\x9AEE\x578B", S2t(c, L"\x53D1\x578B"));           // 发型 -> 髮型
    EXPECT_EQ(L"\x767C\x5C55", S2t(c, L"\x53D1\x5C55"));           // 发展 -> 發展
    EXPECT_EQ(L"\x767C", S2t(c, L"\x53D1"));                       // both words would run past an end
    EXPECT_EQ(L"x\x5934\x9AEE\x578B", S2t(c, L"x\x5934\x53D1\x578B"));
    EXPECT_EQ(L"", S2t(c, L""));
    EXPECT_EQ(L"plain text 123", S2t(c, L"plain text 123"));
}

TEST_F(StConverter, MatchesTheUnconvertedInputAndTheSmallestCodeWins) {
    // 头 -> 頭 by itself; 头发 must still match the 头 of the input.
    StChineseConverter c = Make(u8"{\"头\":\"頭\",\"发\":\"發\"}", kWordFa);
    EXPECT_EQ(L"\x982D\x9AEE", S2t(c, L"\x5934\x53D1"));
    // Two candidates whose words both match: 乾 (U+4E7E) before 幹 (U+5E79).
    StChineseConverter d = Make(u8"{}", u8"{\"干\":[{\"幹\":[{\"干活\":0}]},{\"乾\":[{\"干\":0}]}]}");
    EXPECT_EQ(L"\x4E7E\x6D3B", S2t(d, L"\x5E72\x6D3B"));
}

TEST_F(StConverter, RefusedEntries) {
    // Keys or values beginning with a surrogate, offsets outside their word,
    // non-integer offsets and wrong types are skipped; a longer value gives
    // its first unit.
    StChineseConverter c = Make(u8"{\"😀\":\"x\",\"a\":\"😀\",\"b\":\"cd\",\"c\":5,\"\":\"y\"}",
                                u8"{\"发\":[{\"髮\":[{\"头发\":5},{\"头发\":-1},{\"发型\":0.5},{\"\":0}]},"
                                u8"{\"😀\":[{\"发型\":0}]}, 7, {\"x\":3}],\"😀\":[{\"x\":[{\"😀\":0}]}]}");
    EXPECT_EQ(L"\xD83D\xDE00" L"acc", S2t(c, L"\xD83D\xDE00" L"abc"));
    EXPECT_EQ(L"\x5934\x53D1\x578B", S2t(c, L"\x5934\x53D1\x578B"));
    // An offset past its word would match a word that lies before the
    // character: 头发x发 keeps its last 发 out of 头发.
    StChineseConverter d = Make(kCharFa, u8"{\"发\":[{\"髮\":[{\"头发\":3}]}]}");
    EXPECT_EQ(L"\x5934\x767Cx\x767C", S2t(d, L"\x5934\x53D1x\x53D1"));
}

TEST_F(StConverter, BrokenTablesLeaveMapsEmpty) {
    StChineseConverter c = Make("{\"unterminated", "[1,2]");
    EXPECT_EQ(L"\x53D1", S2t(c, L"\x53D1"));
    DeleteFileW(chars.c_str());
    StChineseConverter d(chars.c_str(), dir.Path(L"missing.json").c_str(), online.c_str());
    EXPECT_EQ(L"\x53D1", S2t(d, L"\x53D1"));
}

TEST_F(StConverter, OnlineTableFirstUnlessItDoesNotParse) {
    Write(online, u8"{\"发\":[{\"发\":[{\"发型\":0}]}]}");  // online: 发型 keeps 发
    StChineseConverter c = Make(kCharFa, kWordFa);
    EXPECT_EQ(L"\x53D1\x578B", S2t(c, L"\x53D1\x578B"));
    EXPECT_EQ(L"\x5934\x767C", S2t(c, L"\x5934\x53D1"));  // the shipped words are not used
    Write(online, "not json at all");
    StChineseConverter d = Make(kCharFa, kWordFa);
    EXPECT_EQ(L"\x5934\x9AEE", S2t(d, L"\x5934\x53D1"));
}

TEST_F(StConverter, DownloadIsRequestedAndInstalledOnlyWhenItParses) {
    LogLines log;
    std::wstring url, file;
    bool missing = false;
    std::function<void()> done;
    int calls = 0;
    StChineseConverter::SetDownloadInterface([&](const wchar_t* u, const wchar_t* f, std::function<void()> d, bool m) {
        url = u, file = f, done = d, missing = m, ++calls;
    });
    StChineseConverter c = Make(kCharFa, kWordFa);
    StChineseConverter::SetDownloadInterface(nullptr);
    ASSERT_EQ(1, calls);
    EXPECT_TRUE(missing);
    EXPECT_EQ(online + L".tmp", file);
    EXPECT_EQ(0u, url.find(L"https://"));
    EXPECT_NE(std::wstring::npos, url.find(L"/music/clntupate/ios/Lyric_SC2TC_Word.json"));

    EXPECT_TRUE(log.Has(L"StChineseConverter local file exist: FALSE")) << log.All();
    done();  // nothing was downloaded (the service had nothing newer)
    EXPECT_FALSE(ScratchDir::Exists(online));
    EXPECT_TRUE(log.Has(L"StChineseConverter 304")) << log.All();
    Write(file, "{\"broken");
    done();
    EXPECT_FALSE(ScratchDir::Exists(online));
    EXPECT_FALSE(ScratchDir::Exists(file));
    const std::string table = u8"{\"发\":[{\"发\":[{\"发型\":0}]}]}";
    Write(file, table);
    done();
    EXPECT_EQ(table, ScratchDir::ReadAll(online));
    EXPECT_FALSE(ScratchDir::Exists(file));
    // The maps in memory stay as they were; the next converter reads it.
    EXPECT_EQ(L"\x9AEE\x578B", S2t(c, L"\x53D1\x578B"));
    StChineseConverter next(chars.c_str(), words.c_str(), online.c_str());
    EXPECT_EQ(L"\x53D1\x578B", S2t(next, L"\x53D1\x578B"));
    Write(file, "[]");
    next.OnDownload(file.c_str());
    EXPECT_EQ(table, ScratchDir::ReadAll(online));
}

TEST_F(StConverter, WithoutADownloadFunctionNothingIsRequested) {
    LogLines log;
    StChineseConverter c = Make(kCharFa, kWordFa);
    EXPECT_TRUE(log.Has(L"StChineseConverter downloadinterface null")) << log.All();
    EXPECT_EQ(L"\x5934\x9AEE", S2t(c, L"\x5934\x53D1"));
}

// An online table held by another program is not replaced: the download
// stays for the next try and the old table is kept whole.
TEST_F(StConverter, HeldOnlineTableIsKept) {
    const std::string old = u8"{\"发\":[{\"发\":[{\"发型\":0}]}]}";
    Write(online, old);
    StChineseConverter c = Make(kCharFa, kWordFa);
    std::wstring temp = online + L".tmp";
    Write(temp, kWordFa);
    LogLines log;
    {
        vorello::unique_handle held(CreateFileW(online.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(static_cast<bool>(held));
        c.OnDownload(temp.c_str());
    }
    EXPECT_TRUE(log.Has(L"StChineseConverter \x5220\x9664\x65E7\x6587\x4EF6\x5931\x8D25")) << log.All();
    EXPECT_EQ(old, ScratchDir::ReadAll(online));
    EXPECT_TRUE(ScratchDir::Exists(temp));
    c.OnDownload(temp.c_str());
    EXPECT_EQ(std::string(kWordFa), ScratchDir::ReadAll(online));
}

TEST(SehGuard, CatchesAFaultAndLetsAReturnThrough) {
    unsigned long code = 1;
    EXPECT_TRUE(RunWithSehGuard([](void* p) { *static_cast<int*>(p) = 7; }, &code, &code));
    EXPECT_EQ(0u, code);
    EXPECT_FALSE(RunWithSehGuard([](void* p) { *static_cast<volatile int*>(p) = 1; }, nullptr, &code));
    EXPECT_EQ(0xC0000005u, code);
    // The chain is whole again: a second fault is caught the same way.
    EXPECT_FALSE(RunWithSehGuard([](void*) { RaiseException(0xE0001234u, 0, 0, nullptr); }, nullptr, &code));
    EXPECT_EQ(0xE0001234u, code);
}

// The product's tables, made from OpenCC's dictionaries at build time.
TEST(StConverterShipped, ConvertsWithTheShippedTables) {
    std::wstring online = std::wstring(vorello::GetAppDataFolder().GetString()) + L"multiStConvertFile.json";
    DeleteFileW(online.c_str());
    bool missing = false;
    StChineseConverter::SetDownloadInterface([&](const wchar_t*, const wchar_t*, std::function<void()>, bool m) { missing = m; });
    StChineseConverter& c = StChineseConverter::getInstance();
    StChineseConverter::SetDownloadInterface(nullptr);
    EXPECT_EQ(&c, StChineseConverter::m_instance);
    EXPECT_EQ(&c, &StChineseConverter::getInstance());
    EXPECT_TRUE(missing);
    struct {
        const wchar_t* simplified;
        const wchar_t* traditional;
    } cases[] = {
        {L"\x7B80\x4F53\x4E2D\x6587", L"\x7C21\x9AD4\x4E2D\x6587"},  // 简体中文
        {L"\x5934\x53D1", L"\x982D\x9AEE"},                          // 头发
        {L"\x53D1\x5C55", L"\x767C\x5C55"},                          // 发展
        {L"\x5E72\x51C0", L"\x4E7E\x6DE8"},                          // 干净
        {L"abc 123", L"abc 123"},
    };
    for (auto& k : cases) EXPECT_STREQ(k.traditional, c.s2t(k.simplified).GetString());
}

}  // namespace
