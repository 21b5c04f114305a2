// CString's searches and Replace against std::wstring's on random text over a
// small alphabet (many overlapping and adjacent matches): the same positions,
// counts and results, and a shared copy left as it was.
#include <gtest/gtest.h>

#include <atlstr.h>

#include <string>

namespace {

unsigned Next(unsigned& x) { return x = x * 1103515245u + 12345u, x >> 16; }

std::wstring RandomText(unsigned& x, size_t maxLen) {
    static const wchar_t kAlphabet[] = L"aab\\/\x6b4c";
    std::wstring s;
    for (size_t n = Next(x) % (maxLen + 1); n; --n) s += kAlphabet[Next(x) % 6];
    return s;
}

// Left to right, each match replaced and the search going on after it.
int ReplaceAll(std::wstring& s, const std::wstring& from, const std::wstring& to) {
    if (from.empty()) return 0;
    int count = 0;
    for (size_t p = s.find(from); p != std::wstring::npos; p = s.find(from, p + to.size())) {
        s.replace(p, from.size(), to);
        ++count;
    }
    return count;
}

}  // namespace

TEST(StringSearch, FindAndReplaceMatchStdWstringOnRandomText) {
    unsigned x = 9;
    for (int round = 0; round < 4000; ++round) {
        const std::wstring text = RandomText(x, 40);
        const std::wstring from = RandomText(x, 3);
        const std::wstring to = round % 2 ? RandomText(x, 3) : std::wstring(from.size(), L'Q');
        const int start = static_cast<int>(Next(x) % 8);

        const CString s(text.c_str());
        size_t expected = start <= static_cast<int>(text.size()) ? text.find(from, start) : std::wstring::npos;
        ASSERT_EQ(expected == std::wstring::npos ? -1 : static_cast<int>(expected), s.Find(from.c_str(), start))
            << text << " / " << from << " from " << start;

        CString edited = s;  // shares the buffer with s until written
        std::wstring want = text;
        const int count = ReplaceAll(want, from, to);
        ASSERT_EQ(count, edited.Replace(from.c_str(), to.c_str())) << text << " / " << from << " -> " << to;
        ASSERT_EQ(want, std::wstring(edited.GetString())) << text << " / " << from << " -> " << to;
        ASSERT_EQ(static_cast<int>(want.size()), edited.GetLength());
        ASSERT_EQ(text, std::wstring(s.GetString()));
    }
}

TEST(StringSearch, SearchesStopAtTheTerminator) {
    // A match would need the characters after the terminator of the text.
    CString s(L"abc");
    EXPECT_EQ(-1, s.Find(L"c\\"));
    EXPECT_EQ(2, s.Find(L"c"));
    EXPECT_EQ(0, s.Replace(L"cd", L"xy"));
    EXPECT_EQ(1, s.Replace(L"bc", L"xy"));
    EXPECT_STREQ(L"axy", s);
    EXPECT_EQ(0, s.Find(L""));  // the empty text is found where the search starts
    EXPECT_EQ(3, s.Find(L"", 3));
}
