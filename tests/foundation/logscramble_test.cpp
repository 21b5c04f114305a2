/*
 * Checks the two layers that scramble a log: a text layer that XORs each character with a key
 * taken from a letter, and a byte layer that uses a 256-entry table built from the file name and
 * that letter. Both layers undo themselves when applied twice with the same inputs. The byte layer
 * also depends on the position in the file, so pieces must be given their true start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "include/logscramble.h"

TEST(LogScramble, EveryKeyLetterGivesItsOwnNonZeroByte) {
    std::set<unsigned> seen;
    for (wchar_t c = L'A'; c <= L'Z'; ++c) {
        unsigned char key = vorello::LogKeyByteFromLetter(c);
        EXPECT_NE(0u, key) << static_cast<char>(c);
        EXPECT_EQ(key, vorello::LogKeyByteFromLetter(c));
        seen.insert(key);
    }
    EXPECT_EQ(26u, seen.size());
}

TEST(LogScramble, TextLayerUsesTheSignExtendedKeyAndUndoesItself) {
    // From 0x80 up the key byte is widened as a signed value, so it changes the upper half of the
    // character too: '[' is 0x005B and becomes 0xFFC7 under key 0x9C.
    const struct {
        unsigned char key;
        wchar_t mask;
    } cases[] = {{0x12, 0x0012}, {0x7F, 0x007F}, {0x80, 0xFF80}, {0x9C, 0xFF9C}, {0xFF, 0xFFFF}};
    for (const auto& c : cases) {
        std::wstring text = L"[I]\t12\t\x6b4c\x66f2 line\n";
        const std::wstring plain = text;
        vorello::ScrambleLogText(&text[0], text.size(), c.key);
        for (size_t i = 0; i < text.size(); ++i)
            ASSERT_EQ(static_cast<wchar_t>(plain[i] ^ c.mask), text[i]) << i;
        vorello::ScrambleLogText(&text[0], text.size(), c.key);
        EXPECT_EQ(plain, text);
    }
    vorello::ScrambleLogText(nullptr, 5, 0x12);  // ignored
}

TEST(LogScramble, TableDependsOnFileNameAndKeyLetterOnly) {
    unsigned char a[256], b[256], c[256], d[256];
    vorello::BuildLogScrambleTable(L"C:\\one\\app(1957.2312)20240101000000.logQ", L'Q', a);
    vorello::BuildLogScrambleTable(L"D:/other/app(1957.2312)20240101000000.logQ", L'Q', b);
    EXPECT_EQ(0, memcmp(a, b, 256));
    vorello::BuildLogScrambleTable(L"C:\\one\\app(1957.2312)20240101000001.logQ", L'Q', c);
    EXPECT_NE(0, memcmp(a, c, 256));
    // 38 characters give runs of 6 entries: 228 from the name, the last 28
    // from the key letter.
    vorello::BuildLogScrambleTable(L"C:\\one\\app(1957.2312)20240101000000.logQ", L'R', d);
    EXPECT_EQ(0, memcmp(a, d, 228));
    EXPECT_NE(0, memcmp(a + 228, d + 228, 28));

    // A name of 128 characters or more fills the table alone.
    std::wstring longName(200, L'x');
    longName[150] = L'y';
    vorello::BuildLogScrambleTable(longName.c_str(), L'A', a);
    vorello::BuildLogScrambleTable(longName.c_str(), L'B', b);
    EXPECT_EQ(0, memcmp(a, b, 256));
}

TEST(LogScramble, ByteLayerIsTheSameWrittenWholeOrInPieces) {
    unsigned char table[256];
    vorello::BuildLogScrambleTable(L"x.logK", L'K', table);
    std::vector<unsigned char> data(50000);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<unsigned char>(i * 7 + 3);
    const std::vector<unsigned char> plain = data;

    std::vector<unsigned char> whole = data;
    vorello::ScrambleLogBytes(whole.data(), whole.size(), 100, table);
    EXPECT_NE(plain, whole);

    // Positions start at 100: cuts around 8091 and 16282 meet the period and its double.
    const size_t cuts[] = {0, 1, 2, 255, 256, 8090, 8091, 8092, 8093, 16281, 16282, 16283, 16284, 20000, 50000};
    // Each piece passes its own position, 100 plus the cut. The cut at 8091 is position 8191 and
    // the one at 16282 is position 16382, twice that, so the pieces end just before, on and just
    // after both points.
    for (size_t i = 0; i + 1 < sizeof(cuts) / sizeof(cuts[0]); ++i)
        vorello::ScrambleLogBytes(data.data() + cuts[i], cuts[i + 1] - cuts[i], 100 + cuts[i], table);
    EXPECT_EQ(whole, data);

    vorello::ScrambleLogBytes(whole.data(), whole.size(), 100, table);
    EXPECT_EQ(plain, whole);
}
