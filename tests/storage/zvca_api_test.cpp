// Download-name keys and the version test of the ZV interface.
#include <gtest/gtest.h>
#include <windows.h>

#include "zvca_api.h"

// A key holds two characters per character of the name: a digit, then the original moved down by
// that digit. Decoding adds the digit back, so "9a" and "0j" both stand for "j". As one name can
// have several keys, each name is encoded 20 times and checked by range and round trip, not
// against a fixed text.
TEST(DownloadKeys, EveryKeyOfANameDecodesToIt) {
    const wchar_t* names[] = {L"a", L"z", L"Z", L"0", L"9", L"abcXYZ0123456789", L"SongId42", L""};
    for (const wchar_t* n : names) {
        CString name(n);
        for (int round = 0; round < 20; ++round) {
            CString key = ZV::ConvertToMultiDldKey(name);
            ASSERT_EQ(2 * name.GetLength(), key.GetLength());
            for (int i = 0; i < key.GetLength(); i += 2) {
                EXPECT_TRUE(key[i] >= L'0' && key[i] <= L'9');
                // The second character stays in the range of the original one.
                wchar_t c = name[i / 2], x = key[i + 1];
                // The branches run from the highest code range down, so the first match gives the
                // class of the original: lowercase, capital or digit. The upper bound is the
                // original itself, because the digit is subtracted; the lower bound keeps the
                // shift from leaving the class.
                if (c >= L'a') EXPECT_TRUE(x >= L'a' && x <= c);
                else if (c >= L'A') EXPECT_TRUE(x >= L'A' && x <= c);
                else EXPECT_TRUE(x >= L'0' && x <= c);
            }
            EXPECT_STREQ(name, ZV::ConvertToMultiDldFileName(key));
        }
    }
    // 'a' is the lowest letter of its class, so 0 is the sole shift that fits and the key can be
    // compared exactly.
    CString a(L"a");
    EXPECT_STREQ(L"0a", ZV::ConvertToMultiDldKey(a));
}

// A single character outside the ASCII letters and digits rejects the whole name; no partial key
// comes back.
TEST(DownloadKeys, NamesOutsideLettersAndDigitsHaveNoKey) {
    for (const wchar_t* n : {L"a b", L"x.mp3", L"歌", L"a/b"}) {
        CString name(n);
        EXPECT_STREQ(L"", ZV::ConvertToMultiDldKey(name));
    }
}

TEST(DownloadKeys, CraftedKeysDoNotDecodeToSeparators) {
    // In "5U", 'U' + 5 is 'Z', the last capital, so it decodes; "1Z" steps past it and gives
    // nothing. One bad pair spoils the whole key: "2Z0a" is empty although "0a" alone is valid. An
    // odd length, as in "odd", cannot be split into pairs.
    struct {
        const wchar_t* key;
        const wchar_t* expected;
    } cases[] = {
        {L"0a1a9a", L"abj"},
        {L"5U", L"Z"},
        {L"9q", L"z"},
        {L"odd", L""},
        {L"9R", L""},  // 'R' + 9 leaves the capitals
        {L"1Z", L""},
        {L"1z", L""},
        {L"19", L""},  // '9' + 1 would be ':'
        {L"5*", L""},  // '*' + 5 would be '/'
        {L"2Z0a", L""},
        {L"x9", L""},  // the count must be a digit
        {L"0.", L""},
        {L"0\\", L""},
        {L"", L""},
    };
    for (const auto& c : cases) {
        CString key(c.key);
        EXPECT_STREQ(c.expected, ZV::ConvertToMultiDldFileName(key)) << CStringA(c.key).GetString();
    }
}

TEST(WindowsVersion, VistaOrLaterUnderThisPrefix) {
    // GetVersionExW reads the structure size from the first member, so it must be set before the
    // call.
    OSVERSIONINFOW info = {sizeof(info)};
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    ASSERT_TRUE(GetVersionExW(&info));
#pragma GCC diagnostic pop
    // The expected value comes from the system's own answer, so the test holds on whatever version
    // it runs: major version 6 expects 1, version 5 expects 0.
    EXPECT_EQ(info.dwMajorVersion > 5 ? 1 : 0, ZV::IsWindowsVista());
    EXPECT_EQ(ZV::IsWindowsVista(), ZV::IsWindowsVista());
}

TEST(UrlCracking, SchemeHostPathAndPortOfAUrl) {
    // The query string belongs to the path. A URL without a port gets its scheme's default, 80 or
    // 443. Dot segments are resolved, so "/x/../y.bin" arrives as "/y.bin", and Chinese text comes
    // back unescaped.
    struct {
        const wchar_t* url;
        INTERNET_SCHEME scheme;
        const wchar_t* host;
        const wchar_t* path;
        unsigned short port;
    } cases[] = {
        {L"http://music.example.com:8080/a/b.mp3?x=1&y=2", INTERNET_SCHEME_HTTP, L"music.example.com",
         L"/a/b.mp3?x=1&y=2", 8080},
        {L"https://secure.example.com/", INTERNET_SCHEME_HTTPS, L"secure.example.com", L"/", 443},
        {L"http://example.com", INTERNET_SCHEME_HTTP, L"example.com", L"/", 80},  // canonical form adds the slash
        {L"http://例子.测试/歌曲/晴天.mp3", INTERNET_SCHEME_HTTP, L"例子.测试", L"/歌曲/晴天.mp3", 80},
        {L"ftp://files.example.com:2121/x/../y.bin", INTERNET_SCHEME_FTP, L"files.example.com", L"/y.bin", 2121},
    };
    for (const auto& c : cases) {
        // The starting values differ from the expected ones, so a match proves that the call wrote
        // them.
        INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
        CString host, path;
        unsigned short port = 0;
        ASSERT_EQ(1, ZV::ParseURLW(c.url, scheme, host, path, port)) << CStringA(c.url).GetString();
        EXPECT_EQ(c.scheme, scheme);
        EXPECT_STREQ(c.host, host);
        EXPECT_STREQ(c.path, path);
        EXPECT_EQ(c.port, port);
    }
}

TEST(UrlCracking, UrlsBeyondTheFirstBufferAreCanonicalisedAgain) {
    CString host = CString(L'h', 60) + L"." + CString(L'o', 60) + L"." + CString(L's', 60) + L".example";
    CString path = L"/" + CString(L'p', 1900) + L".mp3";
    CString url = L"http://" + host + path;
    // Guards the premise: if the URL were shortened to 2084 characters or fewer, the test would
    // pass without reaching the second canonicalisation.
    ASSERT_GT(url.GetLength(), 2084);
    INTERNET_SCHEME scheme = INTERNET_SCHEME_UNKNOWN;
    CString gotHost, gotPath;
    unsigned short port = 0;
    ASSERT_EQ(1, ZV::ParseURLW(url, scheme, gotHost, gotPath, port));
    EXPECT_STREQ(host, gotHost);
    EXPECT_STREQ(path, gotPath);

    // A path longer than its buffer fails and leaves the outputs alone.
    CString tooLong = L"http://example.com/" + CString(L'q', 3000);
    // Recognisable values, so that a partly written result would show.
    CString keptHost(L"kept"), keptPath(L"kept");
    unsigned short keptPort = 7;
    EXPECT_EQ(0, ZV::ParseURLW(tooLong, scheme, keptHost, keptPath, keptPort));
    EXPECT_STREQ(L"kept", keptHost);
    EXPECT_STREQ(L"kept", keptPath);
    EXPECT_EQ(7, keptPort);
}

TEST(UrlCracking, EmptyOrBrokenUrlsLeaveTheOutputsAlone) {
    for (const wchar_t* url : {L"", L"not a url"}) {
        // No URL here has the SOCKS scheme, so the value survives only if the failed call writes
        // nothing.
        INTERNET_SCHEME scheme = INTERNET_SCHEME_SOCKS;
        CString host(L"kept"), path(L"kept");
        unsigned short port = 9;
        EXPECT_EQ(0, ZV::ParseURLW(url, scheme, host, path, port)) << CStringA(url).GetString();
        EXPECT_EQ(INTERNET_SCHEME_SOCKS, scheme);
        EXPECT_STREQ(L"kept", host);
        EXPECT_STREQ(L"kept", path);
        EXPECT_EQ(9, port);
    }
}
