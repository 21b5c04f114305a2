// Title cleaning and the display formats: the translated patterns on their
// own, the cleaner's cases, and the formats' known answers.
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "text/atlregexp.h"
#include "titleclean.h"

namespace {

bool Finds(const wchar_t* atl, const wchar_t* text) {
    return std::regex_search(std::wstring(text), std::wregex(TranslateAtlRegExp(atl)));
}

TEST(AtlRegExp, Translation) {
    EXPECT_EQ(L"(?:[A-Za-z]+:\\/\\/)|(?:[wW][wW][wW])|(?:\\.[A-Za-z][A-Za-z])",
              TranslateAtlRegExp(L"(\\w://)|([wW][wW][wW])|(\\.\\c\\c)"));
    EXPECT_EQ(L"([^+\\-\\] /_])*", TranslateAtlRegExp(L"{[^\\+\\-\\]\\ \\/\\_]}*"));
    EXPECT_EQ(L"a\\{b\\}\\(\\)\\.\\\\", TranslateAtlRegExp(L"a\\{b\\}\\(\\)\\.\\\\"));
}

TEST(AtlRegExp, TheCleanersPatterns) {
    const wchar_t* detector = L"(\\w://)|([wW][wW][wW])|(\\.\\c\\c)";
    const wchar_t* marker = L"(\\.\\c\\c)|([\\-\\_])|((([Hh][tT])|([fF]))[tT][pP][sS]?)";
    struct {
        const wchar_t* pattern;
        const wchar_t* text;
        bool found;
    } cases[] = {
        {detector, L"abc://x", true},   {detector, L"://x", false},     {detector, L"xWwW", true},
        {detector, L"ww w", false},     {detector, L"a.bc", true},      {detector, L"a.b1", false},
        {detector, L"1.2.3", false},    {marker, L"x.co", true},        {marker, L"a-b", true},
        {marker, L"a_b", true},         {marker, L"HtTpS", true},       {marker, L"ftp", true},
        {marker, L"Ftps", true},        {marker, L"htp", false},        {marker, L"plain", false},
        {marker, L"x.1", false},
    };
    for (auto& c : cases) EXPECT_EQ(c.found, Finds(c.pattern, c.text)) << c.text;
}

TEST(ReplaceDomain, Cases) {
    struct {
        const wchar_t* title;
        int answer;
        const wchar_t* result;
    } cases[] = {
        // a word and then directly a www site name
        {L"\x6674\x5929www.music.com", 1, L"\x6674\x5929"},
        // a bracketed site with nothing after its suffix, then a word
        {L"\x3010www.mp3.com\x3011\x6674\x5929", 1, L"\x6674\x5929"},
        // two plain words, then an address
        {L"\x5468\x6770\x4F26 \x6674\x5929 www.abc.cn", 1, L"\x5468\x6770\x4F26 \x6674\x5929"},
        // no letter-dot-letter pair, www or scheme: unchanged even with separators
        {L"\x6674\x5929-\x5468\x6770\x4F26 (live)", 0, L"\x6674\x5929-\x5468\x6770\x4F26 (live)"},
        // more than three words: at most the first three
        {L"one two three four five .ab", 1, L"one two three"},
        // colon and slash are separators: the scheme splits off a word that
        // ends in http, and no piece is left that is not a site
        {L"\x6B4C\x66F2http://x.cn", 0, L"\x6B4C\x66F2http://x.cn"},
        {L"\x6B4C\x66F2 http://x.cn", 1, L"\x6B4C\x66F2"},
        // the text after the site's suffix
        {L"www.site.com\x6B4C\x66F2", 1, L"\x6B4C\x66F2"},
        {L"www.site.net\x6B4C", 1, L"\x6B4C"},
        // a site name alone: nothing is left, the title stays
        {L"www.site.com", 0, L"www.site.com"},
        {L"", 0, L""},
        {L"song.mp3", 0, L"song.mp3"},
    };
    for (auto& c : cases) {
        CString title(c.title);
        EXPECT_EQ(c.answer, vorello::ReplaceDomain(title)) << static_cast<const wchar_t*>(c.title);
        EXPECT_STREQ(c.result, title.GetString());
    }
    vorello::TestReplaceDomain();
    vorello::TestGuessAuthorName();
    vorello::TestGuessAuthorNameWithSep();
    CString author(L"kept");
    EXPECT_EQ(0, vorello::GuessAuthorName(L"a - b", author));
    EXPECT_EQ(0, vorello::GuessAuthorNameWithSep(L"a - b", L"-", author));
    EXPECT_STREQ(L"kept", author.GetString());
}

TEST(DisplayFormats, KnownAnswers) {
    EXPECT_STREQ(L"320kbps", vorello::FormatBitRate(320).GetString());
    struct {
        CString got;
        const wchar_t* want;
    } cases[] = {
        {vorello::FormatSize(1023, 2), L"1023B"},
        {vorello::FormatSize(1024, 1), L"1.0K"},
        {vorello::FormatSize(1536, 2), L"1.50K"},
        {vorello::FormatSize(1ll << 30, 3), L""},
        {vorello::FormatSize(-1, 2), L"-1B"},
        {vorello::FormatSize(5ll << 20, 1), L"5.0M"},
        {vorello::FormatSize(3ll << 29, 2), L"1.50G"},
        {vorello::FormatSize((1ll << 32) + 5, 2), L"4.00G"},
        {vorello::FormatSpeed(999), L"999B/S"},
        {vorello::FormatSpeed(999999), L"999KB/S"},
        {vorello::FormatSpeed(1000000), L"1.00MB/S"},
        {vorello::FormatMegaSize(3 << 19), L"1.50M"},
        {vorello::FormatDuration(59), L"00:59"},
        {vorello::FormatDuration(3599), L"59:59"},
        {vorello::FormatDuration(3600), L"1:00:00"},
        {vorello::FormatDuration(-1), L"00:00"},
    };
    for (auto& c : cases) EXPECT_STREQ(c.want, c.got.GetString());
}

}  // namespace
