// Song levels from file names, quality numbers, P2P file ids and URL parameters.
#include <gtest/gtest.h>

#include "util.h"

TEST(SongLevel, EveryPrefixGivesItsLevel) {
    struct Case {
        const wchar_t* name;
        int level;
    };
    const Case cases[] = {
        {L"M5L0x.mp3", 1},  {L"M500x.mp3", 1},  {L"O6M0x", 2},  {L"O600x", 2},  {L"O6L0x", 2},
        {L"M8L0x", 3},      {L"M800x", 3},      {L"F0M0x", 5},  {L"F000x", 5},  {L"F0L0x", 5},
        {L"D0MAx", 6},      {L"D00Ax", 6},      {L"RS02x", 8},  {L"O4M0x", 9},  {L"O400x", 9},
        {L"RSM1x", 10},     {L"RS01x", 10},     {L"D0M1x", 12}, {L"D001x", 12}, {L"O8M0x", 13},
        {L"O800x", 13},     {L"AIM0x", 14},     {L"AI00x", 14}, {L"Q0M0x", 15}, {L"Q000x", 15},
        {L"Q0M1x", 16},     {L"Q001x", 16},
        {L"Q001", 16},       // the prefix alone
        {L"m500x.mp3", 0},   // case counts
        {L"M50", 0},         // shorter than a prefix
        {L"", 0},
        {L"xM500", 0},       // only the start counts
        {L"RS03x", 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.level, CUtil::GetSLFromFileName(c.name)) << CStringA(c.name).GetString();
    }
}

TEST(SongLevel, QualityOfEveryLevel) {
    // index = level, 0 to 18
    const int quality[] = {0, 0, 1, 1, 2, 2, 3, 5, 0, 0, 6, 0, 7, 1, 9, 10, 10, 0, 0};
    for (int level = 0; level < (int)(sizeof(quality) / sizeof(quality[0])); ++level) {
        EXPECT_EQ(quality[level], CUtil::SongLevel2Quality(static_cast<EM_SONG_LEVEL>(level))) << level;
    }
    EXPECT_EQ(0, CUtil::SongLevel2Quality(static_cast<EM_SONG_LEVEL>(-1)));
}

TEST(SongLevel, RateSaveDomain) {
    EXPECT_STREQ(L"audio_5", CUtil::GetRateSaveDomain(static_cast<EM_SONG_LEVEL>(5), L"audio"));
    EXPECT_STREQ(L"audio_16", CUtil::GetRateSaveDomain(EM_SONG_LEVEL_MAX, L"audio"));
    EXPECT_STREQ(L"_0", CUtil::GetRateSaveDomain(EM_SONG_LEVEL_UNKNOWN, nullptr));
}

TEST(UrlParam, ValueOfTheFirstMatchInTheQuery) {
    struct Case {
        const wchar_t* url;
        const wchar_t* name;
        const wchar_t* value;
    };
    const Case cases[] = {
        {L"http://h/p?a=1&b=2", L"a", L"1"},
        {L"http://h/p?a=1&b=2", L"b", L"2"},           // the last parameter runs to the end
        {L"http://h/a=9/p", L"a", L""},                // no '?': the path does not count
        {L"http://h/p?a=1", L"c", L""},
        {L"http://h/p?xa=7&a=1", L"a", L"7"},          // a longer name ending in the name matches
        {L"http://h/p?a=&b=2", L"a", L""},
        {L"http://h/p?a=1=2&b", L"a", L"1=2"},
        {L"http://h/p?a=1#frag", L"a", L"1#frag"},     // no fragment rule
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.value, CUtil::GetUrlParam(c.url, c.name)) << CStringA(c.url).GetString();
    }
}

TEST(P2PFileId, Md5OfTheFilePartAndTheSha1Parameter) {
    struct Case {
        const wchar_t* url;
        const wchar_t* id;  // md5 of the joined text, from its own definition
    };
    const Case cases[] = {
        {L"", L"d41d8cd98f00b204e9800998ecf8427e"},                                      // md5("")
        {L"http://h/dir/M500abc.mp3?x=1", L"38d4b4ada085aef92885b821584a1a91"},           // md5("M500abc.mp3")
        {L"http://h/dir/M500abc.mp3?x=1&sha1=deadbeef", L"7ab89a906ba3764f04e660c8b3cfa7cc"},
        {L"M500abc.mp3?sha1=deadbeef", L"7ab89a906ba3764f04e660c8b3cfa7cc"},              // no '/'
        {L"http://h/\x4E2D.flac?sha1=ab12", L"441a4deb91f86d3e6c5d233231076156"},         // UTF-8 bytes
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.id, CUtil::GetP2PMD5FileId(c.url)) << CStringA(c.url).GetString();
    }
}
