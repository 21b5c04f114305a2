// Conversions between UTF-8, UTF-16 and the narrow code pages. Suites whose
// names begin with AnsiCodePage depend on the process's ANSI code page and run
// once under 1252 and once under 936 (see tests.cmake).
#include "unicodeconv.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdlib>
#include <string>

#include "guardedmemory.h"

namespace {

// The same two characters in three encodings: three bytes each in UTF-8, two each in GBK, one unit
// each in UTF-16. A result can thus be checked against any of them.
const char kZhUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87";  // 中文
const char kZhGbk[] = "\xD6\xD0\xCE\xC4";
const wchar_t kZh[] = L"\x4E2D\x6587";

// Passing the length keeps embedded NULs; building the string from the pointer alone would end at
// the first and hide a wrong tail.
std::wstring W(const CStringW& s) { return std::wstring(s.GetString(), s.GetLength()); }
std::string A(const CStringA& s) { return std::string(s.GetString(), s.GetLength()); }

// ---------------------------------------------------------------- Utf8ToUtf16W

TEST(Utf8ToUtf16W, DecodesWithTheOwnCodec) {
    // A length of -1 means up to the terminator, other negative values give an empty text. Length
    // 4 of the Chinese sample covers E4 B8 AD and a lone E6: the first three bytes give 4E2D and
    // the started character is dropped. The pair case is U+1F3B5, which needs the two units D83C
    // and DFB5.
    const struct {
        const char* name;
        std::string in;
        int len;
        std::wstring out;
    } cases[] = {
        {"chinese to the terminator", kZhUtf8, -1, kZh},
        {"explicit length cuts the text", kZhUtf8, 3, L"\x4E2D"},
        {"explicit length inside a character drops it", kZhUtf8, 4, L"\x4E2D"},
        {"embedded NUL kept", std::string("a\0b", 3), 3, std::wstring(L"a\0b", 3)},
        {"pair", "\xF0\x9F\x8E\xB5", -1, L"\xD83C\xDFB5"},
        {"empty", "", -1, L""},
        {"length 0", "abc", 0, L""},
        {"negative length other than -1", "abc", -5, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.out, W(Utf8ToUtf16W(c.in.c_str(), c.len)));
    }
    EXPECT_TRUE(Utf8ToUtf16W(nullptr, -1).IsEmpty());
    // The length must not be trusted before the pointer is tested: 12 bytes from null would crash.
    EXPECT_TRUE(Utf8ToUtf16W(nullptr, 12).IsEmpty());
}

// ---------------------------------------------------------------- wcsUtf8ToUtf16

TEST(WcsUtf8ToUtf16, MalformedOrEmptyGivesEmpty) {
    // Unlike Utf8ToUtf16W, this function has no second reading for malformed bytes: a stray 80
    // after "ab" empties the whole result. A character merely cut off at the end costs only
    // itself, so "ab" followed by E4 B8 gives "ab". An embedded NUL also ends the result here,
    // where the other function keeps it.
    const struct {
        const char* name;
        std::string in;
        int len;
        std::wstring out;
    } cases[] = {
        {"chinese", kZhUtf8, -1, kZh},
        {"explicit length", kZhUtf8, 3, L"\x4E2D"},
        {"ends at the first NUL unit", std::string("a\0b", 3), 3, L"a"},
        {"malformed", "ab\x80", -1, L""},
        {"overlong", "\xC0\xAF", -1, L""},
        {"nothing decoded", "\xE4\xB8", -1, L""},
        {"cut-off tail dropped", "ab\xE4\xB8", -1, L"ab"},
        {"empty", "", -1, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.out, wcsUtf8ToUtf16(c.in.c_str(), c.len));
    }
    EXPECT_EQ(L"", wcsUtf8ToUtf16(nullptr, -1));
}

// ---------------------------------------------------------------- UTF-16 to UTF-8

TEST(Utf16ToUtf8, StopsBeforeAnUnpairedSurrogate) {
    // Both functions end the output at the first unpaired surrogate, so a, b, DC00, c, d gives
    // "ab" and the valid letters behind it are lost. They differ on an embedded NUL: Utf16ToUtf8A
    // keeps all three characters, Utf16ToUtf8 returns just "a".
    const struct {
        const char* name;
        std::wstring in;
        int len;  // -2: the string's own length
        std::string a;  // Utf16ToUtf8A
        std::string s;  // Utf16ToUtf8
    } cases[] = {
        {"lone low surrogate inside", {L'a', L'b', 0xDC00, L'c', L'd'}, -1, "ab", "ab"},
        {"lone low surrogate, explicit length", {L'a', L'b', 0xDC00, L'c', L'd'}, -2, "ab", "ab"},
        {"high surrogate before a letter", {L'a', 0xD800, L'x'}, -2, "a", "a"},
        {"high surrogate at the end", {L'a', L'b', 0xD800}, -2, "ab", "ab"},
        {"leading bad unit", {0xDFFF, L'a'}, -2, "", ""},
        {"pair", {L'x', 0xD83C, 0xDFB5}, -2, "x\xF0\x9F\x8E\xB5", "x\xF0\x9F\x8E\xB5"},
        {"chinese to the terminator", kZh, -1, kZhUtf8, kZhUtf8},
        {"ascii to the terminator", L"abc", -1, "abc", "abc"},
        {"embedded NUL", std::wstring(L"a\0b", 3), -2, std::string("a\0b", 3), "a"},
        {"explicit shorter length", L"abcdef", 2, "ab", "ab"},
        {"length 0", L"abc", 0, "", ""},
        {"empty", L"", -1, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // -2 exists in this table alone and becomes the real length here; -1 goes through to the
        // converters, which then look for the terminator.
        int len = c.len == -2 ? (int)c.in.size() : c.len;
        EXPECT_EQ(c.a, A(Utf16ToUtf8A(c.in.c_str(), len)));
        EXPECT_EQ(c.s, Utf16ToUtf8(c.in.c_str(), len));
    }
    EXPECT_TRUE(Utf16ToUtf8A(nullptr, -1).IsEmpty());
    EXPECT_EQ("", Utf16ToUtf8(nullptr, 4));
}

TEST(Utf16ToUtf8, ReadsOnlyTheGivenUnits) {
    const wchar_t units[] = {L'a', 0x4E2D, 0xD83C, 0xDFB5};
    // The memory has exactly the size of the four units and no terminator, so a converter that
    // looks for one or reads a fifth unit leaves the block. The four units become 1 + 3 + 4 = 8
    // UTF-8 bytes.
    GuardedMemory mem(sizeof(units));
    GuardedMemory::Fill(mem, units, sizeof(units));
    EXPECT_EQ("a\xE4\xB8\xAD\xF0\x9F\x8E\xB5", Utf16ToUtf8(mem.as<wchar_t>(), 4));
    EXPECT_EQ("a\xE4\xB8\xAD\xF0\x9F\x8E\xB5", A(Utf16ToUtf8A(mem.as<wchar_t>(), 4)));
    // A high surrogate as the very last readable unit.
    EXPECT_EQ("a\xE4\xB8\xAD", Utf16ToUtf8(mem.as<wchar_t>(), 3));
}

// ---------------------------------------------------------------- system converters

TEST(SystemConverters, ExplicitCodePages) {
    EXPECT_EQ(kZhGbk, A(Utf16ToAnsi(kZh, 936)));
    EXPECT_EQ(kZhUtf8, A(Utf16ToAnsi(kZh, CP_UTF8)));
    EXPECT_EQ("?", A(Utf16ToAnsi(L"\x4E2D", 1252)));  // the system's default character
    EXPECT_EQ(kZh, W(AnsiToUtf16(kZhGbk, 936)));
    EXPECT_EQ(kZh, W(AnsiToUtf16(kZhUtf8, CP_UTF8)));
    // The system replaces a bad byte by U+FFFD and does not fail, unlike wcsUtf8ToUtf16 with its
    // empty result.
    EXPECT_EQ(L"\xFFFD", W(AnsiToUtf16("\xFF", CP_UTF8)));
    EXPECT_EQ(kZh, wcsAnsiToUtf16(kZhGbk, 936));
    EXPECT_EQ(kZhGbk, A(Utf8ToAnsi(kZhUtf8, 936)));
    EXPECT_EQ(kZhUtf8, A(AnsiToUtf8A(kZhGbk, 936)));
    EXPECT_EQ(kZhUtf8, AnsiToUtf8(kZhGbk, 936));
    // E9 is U+00E9 in code page 1252, and UTF-8 spreads its eight bits over two bytes: C3 carries
    // the upper two, A9 the lower six.
    EXPECT_EQ("\xC3\xA9", AnsiToUtf8("\xE9", 1252));
}

TEST(SystemConverters, NullOrEmptyGivesEmpty) {
    EXPECT_TRUE(Utf16ToAnsi(nullptr, 936).IsEmpty());
    EXPECT_TRUE(Utf16ToAnsi(L"", 936).IsEmpty());
    EXPECT_TRUE(AnsiToUtf16(nullptr, 936).IsEmpty());
    EXPECT_TRUE(AnsiToUtf16("", CP_UTF8).IsEmpty());
    EXPECT_EQ(L"", wcsAnsiToUtf16(nullptr, 936));
    EXPECT_TRUE(Utf8ToAnsi(nullptr, 936).IsEmpty());
    EXPECT_TRUE(AnsiToUtf8A(nullptr, 936).IsEmpty());
    EXPECT_EQ("", AnsiToUtf8("", 936));
    EXPECT_EQ("", wstring2string(std::wstring()));
    EXPECT_TRUE(AnsiToUnicode(nullptr).IsEmpty());
    CStringW empty;
    EXPECT_EQ("", UnicodeToAnsi(empty));
    // An unknown code page is a failed conversion, not a crash.
    EXPECT_TRUE(Utf16ToAnsi(L"abc", 12345).IsEmpty());
    EXPECT_TRUE(AnsiToUtf16("abc", 12345).IsEmpty());
}

// ---------------------------------------------------------------- code-page dependent

TEST(AnsiCodePageRun, IsTheOneThisRunAsksFor) {
    // The tests below choose their expected values by GetACP(), so they would also pass under the
    // wrong code page. Comparing with the number in the environment reveals such a run; without
    // the variable there is nothing to compare.
    const char* expected = getenv("VC_EXPECT_ACP");
    if (!expected) GTEST_SKIP() << "VC_EXPECT_ACP not set";
    EXPECT_EQ((UINT)atoi(expected), GetACP());
}

TEST(AnsiCodePageUtf8ToUtf16W, GbkTextFallsBackToTheAnsiCodePage) {
    // D6 opens a two-byte UTF-8 character, but D0 cannot continue it, so the text is malformed and
    // the ANSI code page decides: two characters under 936, four under 1252, one for each byte.
    CStringW w = Utf8ToUtf16W(kZhGbk, -1);
    if (GetACP() == 936)
        EXPECT_EQ(kZh, W(w));
    else
        EXPECT_EQ(L"\x00D6\x00D0\x00CE\x00C4", W(w));
}

TEST(AnsiCodePageUtf8ToUtf16W, FallBackConvertsExactlyTheGivenLength) {
    // Malformed UTF-8 right before an unreadable page, no terminator; and the
    // same bytes followed by more text that the length excludes.
    const char bytes[] = "\xC0\xAFXYZ";
    GuardedMemory tight(2);
    GuardedMemory::Fill(tight, bytes, 2);
    GuardedMemory wide(5);
    GuardedMemory::Fill(wide, bytes, 5);
    // Code page 936 reads C0 AF as one double-byte character, 1252 as two single ones. X, Y or Z
    // in the result would mean that the fallback ignored the length.
    std::wstring expected = GetACP() == 936 ? L"\x8721" : L"\x00C0\x00AF";
    EXPECT_EQ(expected, W(Utf8ToUtf16W(tight.as<char>(), 2)));
    EXPECT_EQ(expected, W(Utf8ToUtf16W(wide.as<char>(), 2)));
}

TEST(AnsiCodePageUtf8ToUtf16W, BytesTheAnsiCodePageRejectsGoThroughUtf8) {
    // 0xFF is no GBK byte, so under 936 the system's UTF-8 reading applies.
    std::wstring expected = GetACP() == 936 ? L"a\xFFFD" : L"a\x00FF";
    // Under 936 three readings follow one another: the strict UTF-8 decoder refuses FF, the code
    // page refuses it, and the system's UTF-8 conversion yields U+FFFD. Under 1252 the second one
    // succeeds, with U+00FF.
    EXPECT_EQ(expected, W(Utf8ToUtf16W("a\xFF", -1)));
}

TEST(AnsiCodePageConversions, AnsiCodePageFunctions) {
    bool gbk = GetACP() == 936;
    // Code page 1252 has neither character, so each becomes one question mark.
    EXPECT_EQ(gbk ? kZhGbk : "??", wstring2string(kZh));
    // The string has seven units, but the result ends at the NUL after the third.
    EXPECT_EQ("abc", wstring2string(std::wstring(L"abc\0def", 7)));
    EXPECT_EQ(gbk ? kZhGbk : "??", A(Utf16ToAnsi(kZh, CP_ACP)));
    EXPECT_EQ(gbk ? std::wstring(kZh) : std::wstring(L"\x00D6\x00D0\x00CE\x00C4"), W(AnsiToUtf16(kZhGbk, CP_ACP)));
    EXPECT_EQ(gbk ? kZhGbk : "??", A(Utf8ToAnsi(kZhUtf8, CP_ACP)));

    char* g = Utf8ToGBK(kZhUtf8);
    ASSERT_NE(nullptr, g);
    EXPECT_STREQ(gbk ? kZhGbk : "??", g);
    delete[] g;
    for (const char* in : {(const char*)nullptr, "", "\xFF\xFE"}) {
        char* e = Utf8ToGBK(in);
        ASSERT_NE(nullptr, e);
        // For the malformed FF FE the content is left open and just a non-null, deletable array is
        // required.
        if (!in || !*in) {
            EXPECT_STREQ("", e);
        }
        delete[] e;
    }
}

TEST(AnsiCodePageConversions, AnsiToUnicodeAndUnicodeToAnsiMeanUtf8) {
    EXPECT_EQ(kZh, W(AnsiToUnicode(kZhUtf8)));
    CStringW zh(kZh);
    EXPECT_EQ(kZhUtf8, UnicodeToAnsi(zh));
    // Code page 1252 would write this letter as the single byte E9, so the two bytes show that the
    // process's code page plays no part.
    CStringW eacute(L"\x00E9");
    EXPECT_EQ("\xC3\xA9", UnicodeToAnsi(eacute));
}

TEST(AnsiCodePageThread, CodePageOfTheThreadLocale) {
    // CP_THREAD_ACP is a symbolic value that Windows resolves at each conversion, whereas
    // GetThreadCodePageA returns an actual code page number.
    EXPECT_EQ((unsigned)CP_THREAD_ACP, GetThreadCodePage());  // Wine reports an NT system
    EXPECT_EQ(GetACP(), GetThreadCodePageA());
}

TEST(ThreadCodePage, FollowsTheThreadLocale) {
    // The locale belongs to the thread that also runs the other tests, and GetThreadCodePageA
    // follows it, so the old one is kept to be put back at the end.
    LCID saved = GetThreadLocale();
    const struct {
        LCID lcid;
        unsigned cp;
    } cases[] = {
        {MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT), 932},
        {MAKELCID(MAKELANGID(LANG_THAI, SUBLANG_DEFAULT), SORT_DEFAULT), 874},  // three digits
        {MAKELCID(MAKELANGID(LANG_CHINESE, SUBLANG_CHINESE_SIMPLIFIED), SORT_DEFAULT), 936},
        {MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT), 1251},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(SetThreadLocale(c.lcid));
        EXPECT_EQ(c.cp, GetThreadCodePageA()) << std::hex << c.lcid;
    }
    // Unicode-only locales have no ANSI code page ("0"): the system's is used.
    if (SetThreadLocale(MAKELCID(MAKELANGID(LANG_HINDI, SUBLANG_DEFAULT), SORT_DEFAULT))) {
        EXPECT_EQ(GetACP(), GetThreadCodePageA());
    }
    SetThreadLocale(saved);
}

// ---------------------------------------------------------------- hex and ConvertToMem

TEST(Hex2Str, WritesWhatFitsAndAlwaysTerminates) {
    // The explicit length is needed because the first byte is 00; as a C string the data would be
    // empty.
    const std::string data("\x00\xFF\x1A\x7F", 4);
    // A byte takes two digits and the terminator one place, so the output holds the smaller of n
    // and (size - 1) / 2 bytes. Size 8 gives 7 / 2 = 3 bytes, 00FF1A, and leaves one place unused
    // rather than writing half a byte. A negative n counts as nothing to write.
    const struct {
        long n;
        long size;
        const char* out;
    } cases[] = {
        {4, 100, "00FF1A7F"}, {3, 100, "00FF1A"}, {0, 10, ""},    {4, 1, ""},     {4, 2, ""},
        {4, 3, "00"},         {4, 4, "00"},       {4, 5, "00FF"}, {4, 8, "00FF1A"}, {4, 9, "00FF1A7F"},
        {-3, 10, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "n " << c.n << " size " << c.size);
        GuardedMemory out((size_t)c.size);
        // The fill makes a missing terminator visible: the comparison below would run into the x
        // characters.
        memset(out.data(), 'x', c.size);
        fnHex2Str(data.data(), c.n, out.as<char>(), c.size);
        EXPECT_STREQ(c.out, out.as<char>());
    }
    char untouched[4] = {'x', 'x', 'x', 0};
    // A size of 0 leaves no place even for the terminator, so the old text stays, whereas null
    // data with a size of 4 still produces an empty string.
    fnHex2Str(data.data(), 4, untouched, 0);
    EXPECT_STREQ("xxx", untouched);
    fnHex2Str(nullptr, 4, untouched, 4);
    EXPECT_STREQ("", untouched);
    fnHex2Str(data.data(), 4, nullptr, 4);  // nothing to write into
}

TEST(ConvertToMem, ReplacesTheTextByTheHexOfItsUtf8) {
    CStringW t(L"Hi\x4E2D");
    // The function overwrites its argument as well as returning the hex, so a caller that needs
    // the text afterwards must copy it first. The digits are 48 and 69 for the letters and E4B8AD
    // for the Chinese character.
    CStringW r = ConvertToMem(t);
    EXPECT_STREQ(L"4869E4B8AD", r);
    EXPECT_STREQ(L"4869E4B8AD", t);

    CStringW longText(L'a', 600);
    CStringW hex = ConvertToMem(longText);
    // 600 letters would need 1200 digits, but the output stops at 499 bytes, and longer text is
    // cut without a sign to the caller.
    ASSERT_EQ(998, hex.GetLength());  // the first 499 bytes
    for (int i = 0; i < 998; i += 2) {
        ASSERT_EQ(L'6', hex[i]);
        ASSERT_EQ(L'1', hex[i + 1]);
    }
    CStringW empty;
    EXPECT_TRUE(ConvertToMem(empty).IsEmpty());
}

}  // namespace
