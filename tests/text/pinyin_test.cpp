// Pinyin of GBK text and the song-name order: the GBK index's shape, bounds,
// telling rows and GB2312 coverage; the three conversion forms; the order's
// classes and keys, and that it is a strict weak ordering.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pinyin.h"

namespace {

// Checks the GBK pinyin tables, the three Convert forms and the song-name order. The table tests
// go from lead and trail byte through GbkSyllable to an index, and through Syllable from there to
// text. The Convert tests look at codes, type bits and the positions that link pinyin to source.
// The order tests compare chosen pairs, then try the ordering rules on every triple of a fixed
// list and finally sort names drawn from it.
std::string Gbk(const wchar_t* text) {
    int n = WideCharToMultiByte(936, 0, text, -1, nullptr, 0, nullptr, nullptr);
    // With length -1 the count includes the terminator, so the string is one byte shorter than n.
    // The second call then puts its terminator on the string's own closing zero.
    std::string out(n > 0 ? n - 1 : 0, 0);
    if (n > 1) WideCharToMultiByte(936, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// Takes the lead byte in the high half, the reverse of the code field in CHARINFO. A null syllable
// becomes "", since a std::string must not be built from a null pointer.
std::string SyllableAt(unsigned code) {
    const char* s = CPinyinConvert::Syllable(CPinyinConvert::GbkSyllable(code >> 8, code & 0xFF));
    return s ? s : "";
}

TEST(PinyinTables, SyllableTable) {
    EXPECT_EQ(nullptr, CPinyinConvert::Syllable(0));
    EXPECT_STREQ("a", CPinyinConvert::Syllable(1));
    EXPECT_STREQ("ji", CPinyinConvert::Syllable(92));
    EXPECT_STREQ("qiao", CPinyinConvert::Syllable(127));
    EXPECT_STREQ("yao", CPinyinConvert::Syllable(220));
    EXPECT_STREQ("zuo", CPinyinConvert::Syllable(393));
    // Index 394 is an empty string, not null as for 0 and 408. It stands between the run from "a"
    // to "zuo" and the 13 further syllables at 395 to 407.
    EXPECT_STREQ("", CPinyinConvert::Syllable(394));
    const char* extra[] = {"ei", "m", "n", "dia", "cen", "nou", "jv", "qv", "xv", "lv", "nv", "gei", "fo"};
    for (int i = 0; i < 13; ++i) EXPECT_STREQ(extra[i], CPinyinConvert::Syllable(395 + i));
    EXPECT_EQ(nullptr, CPinyinConvert::Syllable(408));
    EXPECT_EQ(nullptr, CPinyinConvert::Syllable(409));
    // Initials run from 1 for a to 26 for z, and an index without text gives 0. Index 406 is
    // "gei", so its initial is 7.
    EXPECT_EQ(1, CPinyinConvert::Initial(1));
    EXPECT_EQ(26, CPinyinConvert::Initial(393));
    EXPECT_EQ(0, CPinyinConvert::Initial(394));
    EXPECT_EQ(0, CPinyinConvert::Initial(0));
    EXPECT_EQ(7, CPinyinConvert::Initial(406));
}

TEST(PinyinTables, GbkIndexShapeAndBounds) {
    // Both loops begin before the GBK range (lead 0x81 to 0xFE, trail 0x40 to 0xFE) and run past
    // its end, so bytes outside it must give 0 as well.
    for (unsigned lead = 0x80; lead <= 0xFF; ++lead) {
        for (unsigned trail = 0x3F; trail <= 0xFF; ++trail) {
            int v = CPinyinConvert::GbkSyllable(lead, trail);
            ASSERT_GE(v, 0);
            ASSERT_LE(v, 407);
            bool outside = lead < 0x81 || lead > 0xFE || trail < 0x40 || trail > 0xFE;
            // 0x7F is not a GBK trail byte, and leads 0xA1 to 0xA9 hold no Chinese characters, so
            // neither may have a reading.
            if (outside || trail == 0x7F || (lead >= 0xA1 && lead <= 0xA9)) {
                ASSERT_EQ(0, v) << std::hex << lead << " " << trail;
            }
            // A nonzero index must lead to real text, which rules out the empty entry 394 in the
            // GBK index.
            if (v) {
                ASSERT_TRUE(CPinyinConvert::Syllable(v) && *CPinyinConvert::Syllable(v)) << v;
            }
        }
    }
    EXPECT_EQ(0, CPinyinConvert::GbkSyllable(0xFE, 0xFE));
}

TEST(PinyinTables, TellingRows) {
    // A character with several readings has a single fixed one here: 0xD0D0 gives "hang", though
    // it is also read "xing". The vowel ü is spelled v, as in "nv" and "lv".
    struct {
        unsigned code;
        const char* syllable;
    } rows[] = {{0xD6D0, "zhong"}, {0xD6D8, "zhong"}, {0xC0D6, "le"}, {0xD0D0, "hang"}, {0xB3A4, "chang"},
                {0xB5C4, "de"},    {0xC5AE, "nv"},    {0xC2CC, "lv"}, {0xC2C0, "lv"},   {0xE0C5, "en"},
                {0xB8F8, "gei"},   {0xB7F0, "fo"},    {0xB0A1, "a"}};
    for (auto& r : rows) EXPECT_EQ(r.syllable, SyllableAt(r.code)) << std::hex << r.code;
}

// Every Chinese character of the GB2312 area has a reading, but 0xF7D4.
TEST(PinyinTables, Gb2312CharactersHaveReadings) {
    int characters = 0;
    for (unsigned lead = 0xB0; lead <= 0xF7; ++lead) {
        for (unsigned trail = 0xA1; trail <= 0xFE; ++trail) {
            char bytes[2] = {static_cast<char>(lead), static_cast<char>(trail)};
            wchar_t w[2] = {};
            // The strict flag makes undefined cells fail, so they are skipped and not counted as
            // characters without a reading.
            if (MultiByteToWideChar(936, MB_ERR_INVALID_CHARS, bytes, 2, w, 2) != 1) continue;
            if (w[0] < 0x4E00 || w[0] > 0x9FFF) continue;
            ++characters;
            int v = CPinyinConvert::GbkSyllable(lead, trail);
            if (lead * 256 + trail == 0xF7D4)
                EXPECT_EQ(0, v);
            else
                EXPECT_NE(0, v) << std::hex << lead * 256 + trail;
        }
    }
    // GB2312 defines 6763 Chinese characters. The floor keeps the test from passing when the
    // conversions fail and the loop has checked next to nothing.
    EXPECT_GT(characters, 6700);
}

TEST(PinyinConvert, CharInfoForm) {
    ATL::CAtlArray<CHARINFO, CHARINFOTraits> out;
    // Starting from -1 shows whether the mask is really assigned: left alone, or merely combined
    // with new bits, it would stay -1.
    int mask = -1;
    std::string text = Gbk(L"\x4E2D\x56FD");
    EXPECT_EQ(1, CPinyinConvert::Convert(text, out, mask));
    ASSERT_EQ(2u, out.GetCount());
    // The mask combines the types that were met: 1 for a digit, 2 for a letter, 4 for a Chinese
    // character and 8 for the rest.
    EXPECT_EQ(4, mask);
    EXPECT_EQ("zhong", out[0].pinyin);
    EXPECT_EQ("guo", out[1].pinyin);
    EXPECT_EQ(0xD0D6, out[0].code);  // lead + trail * 256

    text = "ABC1";
    CPinyinConvert::Convert(text, out, mask);
    // The array still held two entries from the call before, so a count of 4 shows that this form
    // replaces its content.
    ASSERT_EQ(4u, out.GetCount());
    EXPECT_EQ(3, mask);
    EXPECT_EQ('a', out[0].code);
    EXPECT_EQ(2u, out[2].type);
    EXPECT_EQ(1u, out[3].type);

    text = "\xA3\xC1\xA3\xB5\xA3\xA1\xA1\xA2";  // full-width A, 5, ! and a symbol
    CPinyinConvert::Convert(text, out, mask);
    ASSERT_EQ(4u, out.GetCount());
    // Full-width letters and digits get their ASCII codes: 0xC1 less 0x80 is 0x41, and lower case
    // makes it 0x61. The full-width exclamation mark keeps its two-byte code, with the trail in
    // the high byte.
    EXPECT_EQ(0x61, out[0].code);
    EXPECT_EQ(2u, out[0].type);
    EXPECT_EQ(0x35, out[1].code);
    EXPECT_EQ(1u, out[1].type);
    EXPECT_EQ(0xA1A3, out[2].code);
    EXPECT_EQ(8u, out[2].type);
    EXPECT_EQ(8u, out[3].type);

    text = "a\xD6";  // a lone lead byte at the end
    CPinyinConvert::Convert(text, out, mask);
    ASSERT_EQ(2u, out.GetCount());
    EXPECT_EQ(8u, out[1].type);
    EXPECT_EQ(0xD6, out[1].code);
    text = "\x81\x30";  // lead and a trail byte below 0x41: one character
    CPinyinConvert::Convert(text, out, mask);
    ASSERT_EQ(1u, out.GetCount());
    EXPECT_EQ(8, mask);
}

TEST(PinyinConvert, HzInfoAndMapForms) {
    std::string text = "a" + Gbk(L"\x4E2D") + "B";
    // The old contents show that both strings are replaced and not appended to.
    std::string pinyin = "old", plain = "old";
    int mask = 0;
    ATL::CAtlArray<HZINFO, HZINFOTraits> hz;
    EXPECT_EQ(1, CPinyinConvert::Convert(text, pinyin, plain, mask, hz));
    EXPECT_EQ("azhongb", pinyin);
    // The literal is split because the b would otherwise be read as another hex digit of \xD0.
    EXPECT_EQ(std::string("a\xD6\xD0" "b"), plain);
    ASSERT_EQ(1u, hz.GetCount());
    EXPECT_EQ(1u, hz[0].position);
    // A letter (2) and a Chinese character (4) give 6.
    EXPECT_EQ(6, mask);

    ATL::CAtlMap<int, PYINFO, INTTraits, PYINFOTraits> py;
    ATL::CAtlMap<int, int, INTTraits, INTTraits> pos;
    PYINFO keep = {99, 99};
    py.SetAt(100, keep);
    EXPECT_EQ(1, CPinyinConvert::Convert(text, pinyin, plain, mask, py, pos));
    EXPECT_EQ("azhongb", pinyin);
    PYINFO info;
    // Keys are offsets in the pinyin text: "a" is at 0, "zhong" fills 1 to 5 and "b" is at 6. In
    // the source they start at 0, 1 and 3, because the Chinese character takes two bytes.
    ASSERT_TRUE(py.Lookup(1, info));
    EXPECT_EQ(0xD0D6, info.code);
    EXPECT_EQ(1, info.sourcePosition);
    ASSERT_TRUE(py.Lookup(6, info));
    EXPECT_EQ('b', info.code);
    EXPECT_EQ(3, info.sourcePosition);
    EXPECT_TRUE(py.Lookup(100, info));  // not emptied first
    int source = -1;
    ASSERT_TRUE(pos.Lookup(3, source));
    EXPECT_EQ(3, source);

    std::string empty;
    // Empty text also returns 1, and it must clear the strings left by the call above.
    EXPECT_EQ(1, CPinyinConvert::Convert(empty, pinyin, plain, mask, py, pos));
    EXPECT_EQ("", pinyin);
    EXPECT_EQ("", plain);
}

bool Less(const wchar_t* a, const wchar_t* b) { return vorello::SongSortString_less()(a, b) != 0; }

TEST(SongNameOrder, ClassesAndKeys) {
    // Chinese first, by initial; letters; digits; the rest; empty last.
    const wchar_t* ordered[] = {L"\x554A\x554A", L"\x4E2D\x56FD", L"abc", L"\xFF21xy", L"zed", L"0abc",
                                L"1abc",         L"9",           L"!x",  L"\x3000x", L""};
    // Only neighbours are compared here. The full-width A (0xFF21) sorts as the letter a, so "xy"
    // puts it after "abc" and before "zed", while the ideographic space 0x3000 belongs with "!"
    // after the digits.
    for (size_t i = 0; i + 1 < sizeof(ordered) / sizeof(*ordered); ++i)
        EXPECT_TRUE(Less(ordered[i], ordered[i + 1])) << i;
    // Equal initials fall back to the code units.
    EXPECT_TRUE(Less(L"\x4E2D", L"\x5F20"));
    EXPECT_TRUE(Less(L"\x4E2D", L"\x4E2Dx"));
    // The trailing x does not move the name back: both names begin with initial z, and 0x4E2D is
    // below 0x5F20.
    EXPECT_TRUE(Less(L"\x4E2Dx", L"\x5F20"));
    EXPECT_TRUE(vorello::IsSongNameLessByCHN(L"\x4E2D", L"\x5F20"));
    EXPECT_FALSE(vorello::IsSongNameLessByCHN(L"\x5F20", L"\x4E2D"));
    // Case-insensitive within letters; code units break the tie.
    EXPECT_TRUE(Less(L"Abc", L"abd"));
    // Ignoring case the two names are equal, so 0x41 against 0x61 decides, and just one direction
    // may be true.
    EXPECT_TRUE(Less(L"ABC", L"abc"));
    EXPECT_FALSE(Less(L"abc", L"ABC"));
    EXPECT_TRUE(vorello::IsSongNameLessByCHN(L"ab", L""));
    EXPECT_FALSE(vorello::IsSongNameLessByCHN(L"", L"ab"));
    EXPECT_FALSE(vorello::IsSongNameLessByCHN(L"", L""));
    // The mirrors.
    EXPECT_TRUE(vorello::SongSortString_bigger()(L"zed", L"abc"));
    EXPECT_FALSE(vorello::SongSortString_bigger()(L"abc", L"zed"));
    EXPECT_TRUE(vorello::IsSongNameBiggerByCHN(L"\x5F20", L"\x4E2D"));
}

// Irreflexive, asymmetric, transitive, with transitive incomparability:
// checked over every triple of names built to meet at the old corners.
TEST(SongNameOrder, IsAStrictWeakOrdering) {
    // The list repeats the empty name and mixes case, full-width and half-width forms, shared
    // prefixes and a surrogate pair, so that ties and partly equal keys meet in the triples.
    std::vector<CString> names = {L"",      L"",       L"zed",   L"Zed",   L"0abc",   L"0",      L"1",
                                  L"9x",    L"!",      L"#a",    L"\xFF41" L"bc", L"abc", L"ABC", L"\x4E2D",
                                  L"\x5F20", L"\x4E2Dx", L"\x4E2D\x5F20", L"\x5F20\x4E2D", L"\x554A",
                                  L"\xFF10", L"\x3001", L"\xD83D\xDE00", L"\x00E9", L"z", L"\x6B4C\x66F2"};
    auto check = [&](auto less, const char* what) {
        // Two names are equivalent when neither comes before the other, which is how std::sort
        // sees a tie.
        auto eq = [&](const CString& a, const CString& b) { return !less(a, b) && !less(b, a); };
        for (auto& a : names) {
            EXPECT_FALSE(less(a, a)) << what;
            for (auto& b : names) {
                if (less(a, b)) {
                    EXPECT_FALSE(less(b, a)) << what;
                }
                for (auto& c : names) {
                    if (less(a, b) && less(b, c)) {
                        EXPECT_TRUE(less(a, c)) << what << " " << a.GetString() << "|" << b.GetString() << "|" << c.GetString();
                    }
                    // Ties must carry over: if a ties with b and b with c, then a ties with c.
                    // std::sort depends on this, and its behaviour is undefined for an order that
                    // breaks it.
                    if (eq(a, b) && eq(b, c)) {
                        EXPECT_TRUE(eq(a, c)) << what << " " << a.GetString() << "|" << b.GetString() << "|" << c.GetString();
                    }
                }
            }
        }
    };
    vorello::SongSortString_less less;
    check(less, "SongSortString_less");
    check([](const CString& a, const CString& b) { return vorello::IsSongNameLessByCHN(a, b) != 0; }, "IsSongNameLessByCHN");
    for (auto& a : names)
        for (auto& b : names) {
            // Swapping the arguments must turn one comparison into the other. For tied names both
            // sides have to be false, so a bigger that merely negated less would fail here.
            EXPECT_EQ(less(a, b) != 0, vorello::SongSortString_bigger()(b, a) != 0);
            EXPECT_EQ(vorello::IsSongNameLessByCHN(a, b), vorello::IsSongNameBiggerByCHN(b, a));
        }
    std::mt19937 gen(5);
    std::vector<CString> many;
    // Drawing 2000 times from 25 names repeats each about 80 times, so the sort works through long
    // runs of equal elements.
    for (int i = 0; i < 2000; ++i) many.push_back(names[gen() % names.size()]);
    std::sort(many.begin(), many.end(), less);
    EXPECT_TRUE(std::is_sorted(many.begin(), many.end(), less));
}

}  // namespace
