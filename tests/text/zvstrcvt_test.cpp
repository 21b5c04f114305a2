/*
 * Checks the conversions between wide text and GBK, in which a unit the code page lacks travels as
 * a decimal reference such as "&#3585;". Most cases feed the narrow result of W2Gbk back into
 * Gbk2W and expect the starting text again. W2Gbk2 and Gbk2W2 do the same with the system's code
 * page, so their expected bytes depend on GetACP. The last tests run conversions on several
 * threads at once and check how the scratch buffer grows.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "syncpoints.h"
#include "zvstrcvt.h"

TEST(GbkReferences, FoldsOnlyWellFormedDecimalReferences) {
    struct Case {
        const char* gbk;
        const wchar_t* wide;
    };
    // A reference is folded only when nothing but decimal digits stands between "&#" and ";" and
    // the value lies in 1 to 65535. Anything else stays as it was, and scanning goes on inside it,
    // so a good reference after a broken one is still found. 20013 is 0x4E2D and 27861 is 0x6CD5.
    const Case cases[] = {
        {"A&#20013;B", L"A\u4E2DB"},
        {"&#65;&#66;", L"AB"},
        {"&#065;", L"A"},
        {"&#65", L"&#65"},                   // unterminated
        {"&#70000;", L"&#70000;"},           // beyond one unit
        {"&#65536;", L"&#65536;"},
        {"&#65535;", L"\uFFFF"},
        {"&#0;", L"&#0;"},
        {"&#;", L"&#;"},
        {"&#x41;", L"&#x41;"},               // decimal only
        {"&#-65;", L"&#-65;"},
        {"&#99999999999999999999999;", L"&#99999999999999999999999;"},
        {"&#6 5;", L"&#6 5;"},
        {"&#", L"&#"},
        {"&", L"&"},
        {"a&#&#65;b", L"a&#Ab"},             // a reference right after a broken one
        {"&#1x&#66;", L"&#1xB"},
        {"\xD6\xD0&#27861;", L"\u4E2D\u6CD5"},
        {"", L""},
    };
    for (const Case& c : cases) EXPECT_STREQ(CZVStrCvt::Gbk2W(c.gbk), c.wide) << c.gbk;

    // The number overflows any integer type and has no terminator, so all 100002 characters must
    // come back unfolded.
    std::string digits = "&#" + std::string(100000, '9');  // a long run up to the very end
    EXPECT_EQ(CZVStrCvt::Gbk2W(digits.c_str()).GetLength(), (int)digits.size());
    EXPECT_STREQ(CZVStrCvt::Gbk2W(nullptr), L"");
}

// W2Gbk names code page 936 itself, so it must give the same bytes under any
// ANSI code page: this suite also runs under the Chinese one.
TEST(AnsiCodePageGbk, WideToGbkWritesReferencesForWhatGbkLacks) {
    struct Case {
        const wchar_t* wide;
        const char* gbk;
    };
    // A literal '?' has to stay a '?', although the code page conversion also uses that character
    // for what it cannot map; the third row has both side by side. U+1F600 is the pair D83D DE00,
    // hence 55357 and 56832.
    const Case cases[] = {
        {L"a\u0E01b", "a&#3585;b"},
        {L"a?b", "a?b"},
        {L"?\u0E01?", "?&#3585;?"},
        {L"\u4E2D\u6587", "\xD6\xD0\xCE\xC4"},
        {L"x\U0001F600y", "x&#55357;&#56832;y"},  // one reference per unit of the pair
        {L"\xD800z", "&#55296;z"},                // a lone surrogate
        {L"\u0E01\u4E2D\u0E02", "&#3585;\xD6\xD0&#3586;"},
        {L"", ""},
    };
    for (const Case& c : cases) {
        CStringA gbk = CZVStrCvt::W2Gbk(c.wide);
        EXPECT_STREQ(gbk, c.gbk);
        // The way back works for these rows because none of the wide texts itself contains a
        // well-formed reference, which would be folded.
        EXPECT_STREQ(CZVStrCvt::Gbk2W(gbk), c.wide);
    }
    EXPECT_STREQ(CZVStrCvt::W2Gbk(nullptr), "");
}

TEST(AnsiCodePageGbk, EveryBmpUnitSurvivesTheRoundTrip) {
    // All units but NUL, in order ('#' comes before '&', so no "&#" appears).
    std::wstring all;
    for (unsigned u = 1; u <= 0xFFFF; ++u) all += (wchar_t)u;
    CStringA gbk = CZVStrCvt::W2Gbk(all.c_str());
    CStringW back = CZVStrCvt::Gbk2W(gbk);
    // The loop below indexes both texts by the same position, so unequal lengths must stop the
    // test first.
    ASSERT_EQ(back.GetLength(), (int)all.size());
    // Counts every mismatch but reports only the first four, so a systematic error does not print
    // thousands of lines.
    int wrong = 0;
    for (int i = 0; i < back.GetLength(); ++i)
        if (back[i] != all[i] && ++wrong < 5) ADD_FAILURE() << "unit " << std::hex << (unsigned)all[i];
    EXPECT_EQ(wrong, 0);
}

TEST(AnsiCodePageGbk, LongTextOfMissingCharactersGivesEveryReference) {
    // Each unit grows to the seven bytes of "&#3585;", 14000 in all, far more than the two bytes
    // per unit that plain GBK needs.
    std::wstring thai(2000, L'\u0E01');
    CStringA gbk = CZVStrCvt::W2Gbk(thai.c_str());
    std::string expected;
    for (int i = 0; i < 2000; ++i) expected += "&#3585;";
    EXPECT_EQ(std::string(gbk.GetString()), expected);
    EXPECT_EQ(CZVStrCvt::Gbk2W(gbk), thai.c_str());
}

TEST(AnsiCodePageGbk, AnsiTwinsFollowTheSystemCodePage) {
    // The text mixes characters so that the code pages differ: 1252 has U+00E9 as one byte but
    // lacks U+4E2D, while 936 has both as two bytes each. U+0E01 is in neither and becomes a
    // reference both times.
    const wchar_t* text = L"caf\u00E9 \u4E2D\u0E01";
    CStringA narrow = CZVStrCvt::W2Gbk2(text);
    if (GetACP() == 1252) {
        EXPECT_STREQ(narrow, "caf\xE9 &#20013;&#3585;");
        EXPECT_STREQ(CZVStrCvt::Gbk2W2("caf\xE9&#20013;"), L"caf\u00E9\u4E2D");
    } else if (GetACP() == 936) {
        EXPECT_STREQ(narrow, "caf\xA8\xA6 \xD6\xD0&#3585;");
        EXPECT_STREQ(CZVStrCvt::Gbk2W2("\xD6\xD0&#3585;"), L"\u4E2D\u0E01");
    } else {
        // Fails under any other code page, so that a run there does not pass with the exact bytes
        // unchecked.
        ADD_FAILURE() << "no expectation for code page " << GetACP();
    }
    EXPECT_STREQ(CZVStrCvt::Gbk2W2(narrow), text);
}

TEST(GbkReferences, ConversionsOnManyThreadsShareTheScratchBufferSafely) {
    testsync::Gate go;
    std::vector<std::thread> threads;
    // Each thread writes only its own element, and the counts are read after the joins, so no lock
    // is needed.
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            // Length and character differ per thread (100, 400, 700 and 1000 units of U+0E01 to
            // U+0E04), so text that leaked from another thread's conversion would show as a
            // mismatch.
            std::wstring text(100 + t * 300, (wchar_t)(0x0E01 + t));
            text += L"\u4E2D";
            go.WaitOpen(5000);
            for (int i = 0; i < 200; ++i)
                if (CZVStrCvt::Gbk2W(CZVStrCvt::W2Gbk(text.c_str())) != text.c_str()) ++bad[t];
        });
    go.Open();
    for (auto& th : threads) th.join();
    for (int t = 0; t < 4; ++t) EXPECT_EQ(bad[t], 0) << t;
}

TEST(GbkReferences, ScratchBufferGrowsInStepsAndKeepsItsContent) {
    // The size moves in steps of 2048: a request for 1 byte gives 2048, 2048 still fits, and 2049
    // gives 4096. Zero and negative requests give null.
    CAutoMemBuf buf;
    EXPECT_EQ(buf.AllocBuf(0), nullptr);
    EXPECT_EQ(buf.AllocBuf(-5), nullptr);
    unsigned char* p = buf.AllocBuf(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(buf.GetSize(), 2048);
    p[0] = 0x5A;
    p[2047] = 0xA5;
    EXPECT_EQ(buf.AllocBuf(2048), p);  // fits
    // Growing may move the block, so from here on only q is used; the bytes written through p must
    // have been carried over.
    unsigned char* q = buf.AllocBuf(2049);
    ASSERT_NE(q, nullptr);
    EXPECT_EQ(buf.GetSize(), 4096);
    EXPECT_EQ(q[0], 0x5A);
    EXPECT_EQ(q[2047], 0xA5);
    EXPECT_EQ(buf.AllocBuf(100), q);  // never shrinks
    EXPECT_EQ(buf.GetSize(), 4096);
}
