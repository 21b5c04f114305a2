/*
 * These tests pin down the handling of "key=value&key=value" text, first as plain strings, then
 * through the parsed copy a SongItem keeps, and last the GBK URL codec. Parsing fills an ordered
 * map and writing joins that map again, so text that has been rewritten comes out sorted by key,
 * with duplicates and malformed pieces gone. The SongItem tests depend on the order of their
 * steps: the first read fills m_mapExtension and sets m_bExtensionParsed, and later reads and
 * saves work from that map until the flag is cleared.
 */
#include <gtest/gtest.h>

#include "songitem.h"
#include "splithlp.h"

namespace {
CStringW Joined(const SplitPropertyMap& map) {
    CStringW out;
    CSplitHLP::Map2String(map, out);
    return out;
}
}  // namespace

TEST(KeyValueText, ParseCases) {
    struct Case {
        const wchar_t* text;
        const wchar_t* parsed;  // written back in key order
    };
    const Case cases[] = {
        {L"a=1&&b=2&a=3", L"a=3&b=2"},   // empty piece skipped, later duplicate wins
        {L"x&=y&k=v", L"k=v"},           // no '=' / empty key add nothing
        {L"k=a=b", L"k=a=b"},            // the value keeps its '='
        {L"&a=1&", L"a=1"},              // leading and trailing '&'
        {L"", L""},
        {L"&&&", L""},
        {L"a=", L"a="},                  // empty value is a value
        {L"a%3Db=c%26d", L"a%3Db=c%26d"},  // no decoding of percent bytes
        {L"b=1&B=2&a=0", L"B=2&a=0&b=1"},  // ordinal, case-sensitive order
    };
    for (const Case& c : cases) {
        SplitPropertyMap map;
        // The result is 1 even for empty text or text with no usable pair, so it doesn't tell
        // whether anything was added. A fresh map per case matters because parsing adds to what is
        // there.
        EXPECT_EQ(CSplitHLP::String2Map(c.text, &map), 1);
        EXPECT_STREQ(Joined(map), c.parsed) << c.text;
    }
    EXPECT_EQ(CSplitHLP::String2Map(L"a=1", nullptr), 0);

    SplitPropertyMap kept;
    kept[L"old"] = L"1";
    CSplitHLP::String2Map(L"new=2", &kept);  // adds; does not clear
    EXPECT_STREQ(Joined(kept), L"new=2&old=1");

    CStringW key = L"k0", value = L"v0";
    // A failed split must leave both outputs alone, which is why they start with recognisable
    // values.
    EXPECT_FALSE(CSplitHLP::EqualSplit(L"=x", key, value));
    EXPECT_FALSE(CSplitHLP::EqualSplit(L"nothing", key, value));
    EXPECT_STREQ(key, L"k0");
    EXPECT_TRUE(CSplitHLP::EqualSplit(L"k=", key, value));
    EXPECT_STREQ(key, L"k");
    EXPECT_STREQ(value, L"");
}

TEST(KeyValueText, TypedGetters) {
    const CStringW text = L"i=-12&u=4000000000&big=18446744073709551615&d=2.5&s=hello&bad=x1";
    int i = 0;
    unsigned int u = 0;
    unsigned __int64 big = 0;
    double d = 0;
    CStringW s;
    EXPECT_TRUE(CSplitHLP::GetIntValue(text, L"i", i));
    EXPECT_EQ(i, -12);
    EXPECT_TRUE(CSplitHLP::GetUintValue(text, L"u", u));
    // 4000000000 is above the signed limit of 2147483647, so a getter that went through int would
    // fail here.
    EXPECT_EQ(u, 4000000000u);
    EXPECT_EQ(CSplitHLP::GetUintValue(text, L"u"), 4000000000u);
    EXPECT_TRUE(CSplitHLP::GetUint64Value(text, L"big", big));
    EXPECT_EQ(big, 18446744073709551615ULL);
    EXPECT_TRUE(CSplitHLP::GetDoubleValue(text, L"d", d));
    EXPECT_DOUBLE_EQ(d, 2.5);
    EXPECT_TRUE(CSplitHLP::GetStringValue(text, L"s", s));
    EXPECT_STREQ(s, L"hello");
    // Success means that the key was found, not that its value was a number.
    EXPECT_TRUE(CSplitHLP::GetIntValue(text, L"bad", i));
    EXPECT_EQ(i, 0);  // no digits: the run-time parser's 0

    i = 77;
    EXPECT_FALSE(CSplitHLP::GetIntValue(text, L"missing", i));
    EXPECT_EQ(i, 77);  // untouched
    EXPECT_EQ(CSplitHLP::GetUint64Value(text, L"missing"), 0u);
    EXPECT_STREQ(CSplitHLP::GetStringValue(text, L"missing"), L"");
}

TEST(KeyValueText, SaversRewriteOnlyOnChange) {
    CStringW text = L"b=1&a=5";
    // The keys are deliberately out of order: a save that rewrote the text would give "a=5&b=1"
    // even though the value is the same.
    EXPECT_EQ(CSplitHLP::SaveIntValue(text, L"a", 5), 1);
    EXPECT_STREQ(text, L"b=1&a=5");  // unchanged, byte for byte
    EXPECT_EQ(CSplitHLP::SaveIntValue(text, L"a", 6), 1);
    EXPECT_STREQ(text, L"a=6&b=1");

    CStringW t2 = L"z=1&&z=2&junk";
    CSplitHLP::SaveStringValue(t2, L"y", CStringW(L""));  // missing and empty: no change
    EXPECT_STREQ(t2, L"z=1&&z=2&junk");
    CSplitHLP::SaveStringValue(t2, L"y", CStringW(L"v"));
    // A real change writes the whole map back, so the earlier z=1, the empty piece and "junk"
    // vanish together with the insertion of y.
    EXPECT_STREQ(t2, L"y=v&z=2");

    CStringW t3;
    // 4294967297 is 2^32 + 1; cut to 32 bits it would be saved as 1.
    EXPECT_EQ(CSplitHLP::SaveUint64Value(t3, L"n", 4294967297ULL), 1);  // the whole 64 bits
    EXPECT_STREQ(t3, L"n=4294967297");
    CSplitHLP::SaveUintValue(t3, CStringW(L"u"), 4000000000u);
    CSplitHLP::SaveDoubleValue(t3, L"d", 0.25);
    EXPECT_STREQ(t3, L"d=0.250000&n=4294967297&u=4000000000");

    // Every saver answers 0 for a null key and leaves the text as it was.
    const wchar_t* none = nullptr;
    EXPECT_EQ(CSplitHLP::SaveIntValue(t3, none, 1), 0);
    EXPECT_EQ(CSplitHLP::SaveUint64Value(t3, none, 1), 0);
    EXPECT_EQ(CSplitHLP::SaveStringValue(t3, none, CStringW(L"x")), 0);
    EXPECT_STREQ(t3, L"d=0.250000&n=4294967297&u=4000000000");
}

TEST(KeyValueSong, CacheIsParsedOnceAndKeptInStepWithTheText) {
    SongItem song;
    song.m_strExtension = L"SA=67108864&localSongMatchSong=123456789012";
    EXPECT_EQ(CSplitHLP::GetIntValue(song, L"SA"), 67108864);
    EXPECT_EQ(song.m_bExtensionParsed, 1);
    EXPECT_EQ(CSplitHLP::GetUint64Value(song, L"localSongMatchSong"), 123456789012ULL);

    // Writing the text directly while the flag is set leaves the cache.
    song.m_strExtension = L"SA=1";
    EXPECT_EQ(CSplitHLP::GetIntValue(song, L"SA"), 67108864);

    // The save starts from the cached map, so the text is rebuilt from the old pairs plus the new
    // one, and the "SA=1" written directly above is lost.
    CSplitHLP::SaveIntValue(song, L"new", 5);
    EXPECT_STREQ(song.m_strExtension, L"SA=67108864&localSongMatchSong=123456789012&new=5");
    CSplitHLP::SaveStringValue(song, L"empty", CStringW(L""));  // cache entry, text unchanged
    EXPECT_EQ(song.m_mapExtension.count(L"empty"), 1u);
    EXPECT_STREQ(song.m_strExtension, L"SA=67108864&localSongMatchSong=123456789012&new=5");

    // Clearing the flag makes the next read parse the text again, and only it.
    song.m_strExtension = L"only=1";
    song.m_bExtensionParsed = 0;
    EXPECT_EQ(CSplitHLP::GetIntValue(song, L"only"), 1);
    // SA is gone from the map as well as from the text: parsing again must empty the map first, or
    // the old 67108864 would still be found.
    EXPECT_EQ(CSplitHLP::GetIntValue(song, L"SA"), 0);
    EXPECT_EQ(song.m_mapExtension.size(), 1u);

    // An assignment takes the source's flag and cache.
    SongItem other;
    // other has not been read yet, so its flag is 0. Had song kept its own flag of 1, the next
    // read would search the old map and miss x.
    other.m_strExtension = L"x=9";
    song = other;
    EXPECT_EQ(song.m_bExtensionParsed, 0);
    EXPECT_EQ(CSplitHLP::GetIntValue(song, L"x"), 9);
    double d = 0;
    EXPECT_FALSE(CSplitHLP::GetDoubleValue(song, L"nothing", d));
    const wchar_t* none = nullptr;
    EXPECT_EQ(CSplitHLP::SaveUint64Value(song, none, 1), 0);
    CSplitHLP::SaveUint64Value(song, L"w", 4294967297ULL);
    EXPECT_STREQ(song.m_strExtension, L"w=4294967297&x=9");
}

TEST(GbkUrlCodec, EncodeAndDecode) {
    struct Case {
        const wchar_t* plain;
        const wchar_t* encoded;
    };
    const Case cases[] = {
        {L"a b/c", L"a+b%2Fc"},
        {L"A-z_0.9*", L"A-z_0.9*"},
        {L"\u4E2D", L"%D6%D0"},
        {L"\u0E01", L"%26%233585%3B"},  // outside GBK: its reference, encoded
        {L"100%", L"100%25"},
        {L"a+b", L"a%2Bb"},
        {L"", L""},
    };
    // Each row runs both ways on the same string, so the encoded form must also decode to the
    // exact starting text. For the Thai letter, 0x0E01 is 3585: it travels as the escaped
    // reference "&#3585;" and is folded back to the letter.
    for (const Case& c : cases) {
        CStringW s(c.plain);
        CSplitHLP::URLEncode(s);
        EXPECT_STREQ(s, c.encoded) << c.plain;
        CSplitHLP::URLDecode(s);
        EXPECT_STREQ(s, c.plain) << c.encoded;
    }
    struct Decode {
        const wchar_t* in;
        const wchar_t* out;
    };
    // Incomplete or non-hex escapes stay as they are, and hex digits are taken in either case.
    const Decode decodes[] = {
        {L"100%25", L"100%"}, {L"%zz", L"%zz"}, {L"a+b", L"a b"}, {L"%2B", L"+"},
        {L"%4", L"%4"},       {L"%", L"%"},     {L"%d6%d0", L"\u4E2D"}, {L"x%", L"x%"},
    };
    for (const Decode& d : decodes) {
        CStringW s(d.in);
        vorello::URLDecode(s);
        EXPECT_STREQ(s, d.out) << d.in;
    }
    // A byte above 7F may be a negative char, yet it must give two digits and no sign extension;
    // 0A checks the leading zero.
    EXPECT_EQ(CSplitHLP::CharToHex('\xFE'), "FE");
    EXPECT_EQ(CSplitHLP::CharToHex('\x0A'), "0A");
}
