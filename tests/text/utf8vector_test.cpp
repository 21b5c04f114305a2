// The vector paths of the UTF-8 codec (SSE2 and SSSE3) against
// its scalar path: same result, same units or bytes written, nothing written
// past what the scalar path writes, on random text and on the edges the
// vector windows have (sequences cut at every offset, bad bytes at every
// position of a window, every free room, every mix of widths in a window).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/utf8codec.h"

namespace {

using vorello::utf8::Decode;
using vorello::utf8::Encode;
using vorello::utf8::Path;

// Every vector path is compared with the scalar one.
const Path kVectorPaths[] = {Path::Sse2, Path::Ssse3};

unsigned Next(unsigned& x) { return x = x * 1103515245u + 12345u, x >> 8; }

// Pieces of UTF-8 text, good and bad, that random text is made of.
const char* const kPieces[] = {
    "a", " ", "0", "\x7f", "\x01",                   // ASCII
    "\xc2\x80", "\xdf\xbf", "\xd0\x96",              // two bytes, at the edges
    "\xe0\xa0\x80", "\xe4\xb8\x83", "\xed\x9f\xbf",  // three bytes: E0 and ED at their edges
    "\xee\x80\x80", "\xef\xbf\xbf", "\xe9\xa6\x99",
    "\xf0\x90\x80\x80", "\xf4\x8f\xbf\xbf",          // four bytes
    "\x80", "\xbf",                                  // a stray continuation byte
    "\xc0\xaf", "\xc1\xbf", "\xe0\x9f\xbf", "\xf0\x8f\xbf\xbf",  // overlong
    "\xed\xa0\x80", "\xed\xbf\xbf",                  // surrogate code points
    "\xf4\x90\x80\x80", "\xf5\x80\x80\x80", "\xf8", "\xff",  // above U+10FFFF, never a lead
    "\xe4\xb8", "\xc3", "\xe4\x41\x42", "\xc3\xc3",   // cut short inside the text
};
const int kGood = 16;  // the first kGood pieces are valid

std::string RandomUtf8(unsigned& x, size_t pieces, int badOneIn) {
    std::string s;
    for (size_t i = 0; i < pieces; ++i) {
        unsigned r = Next(x);
        // Long runs of one kind, as real text has, and a mix.
        int pick;
        if (badOneIn && r % badOneIn == 0) pick = kGood + static_cast<int>((r >> 4) % (sizeof(kPieces) / sizeof(*kPieces) - kGood));
        else pick = static_cast<int>((r >> 4) % kGood);
        int repeat = (r >> 12) % 4 == 0 ? 1 + static_cast<int>((r >> 14) % 20) : 1;
        for (int k = 0; k < repeat; ++k) s += kPieces[pick];
    }
    return s;
}

// Both paths on the same input and room, each into its own guarded buffer.
void CompareDecode(const std::string& in, int dstMax, const char* what) {
    const wchar_t fill = 0xA5A5;
    std::vector<wchar_t> b(dstMax + 8, fill);
    const int rb = Decode(in.data(), static_cast<int>(in.size()), b.data(), dstMax, Path::Scalar);
    for (Path path : kVectorPaths) {
        const int p = static_cast<int>(path);
        std::vector<wchar_t> a(dstMax + 8, fill);
        int ra = Decode(in.data(), static_cast<int>(in.size()), a.data(), dstMax, path);
        ASSERT_EQ(rb, ra) << what << " path " << p << " room " << dstMax << " length " << in.size();
        ASSERT_TRUE(a == b) << what << " path " << p << " room " << dstMax << " length " << in.size();
        ASSERT_EQ(rb, Decode(in.data(), static_cast<int>(in.size()), nullptr, dstMax, path)) << what << " counting";
    }
}

void CompareDecodeRooms(const std::string& in, const char* what) {
    const int full = static_cast<int>(in.size()) + 1;
    CompareDecode(in, full, what);
    int units = Decode(in.data(), static_cast<int>(in.size()), nullptr, full, Path::Scalar);
    if (units < 0) units = full;
    for (int room = 0; room <= units + 1 && room < 80; ++room) CompareDecode(in, room, what);
    for (int room = units - 20; room <= units + 1; ++room)
        if (room >= 80) CompareDecode(in, room, what);
}

void CompareEncode(const std::vector<unsigned short>& in, int dstMax, const char* what) {
    const wchar_t* src = reinterpret_cast<const wchar_t*>(in.data());
    std::vector<char> b(dstMax + 8, '\x5a');
    int db = -7;
    const int rb = Encode(src, static_cast<int>(in.size()), b.data(), dstMax, &db, Path::Scalar);
    for (Path path : kVectorPaths) {
        const int p = static_cast<int>(path);
        std::vector<char> a(dstMax + 8, '\x5a');
        int da = -7;
        int ra = Encode(src, static_cast<int>(in.size()), a.data(), dstMax, &da, path);
        ASSERT_EQ(rb, ra) << what << " path " << p << " room " << dstMax << " length " << in.size();
        ASSERT_EQ(db, da) << what << " path " << p << " room " << dstMax << " length " << in.size();
        ASSERT_TRUE(a == b) << what << " path " << p << " room " << dstMax << " length " << in.size();
        int dc = -7;
        ASSERT_EQ(rb, Encode(src, static_cast<int>(in.size()), nullptr, dstMax, &dc, path)) << what << " counting";
        ASSERT_EQ(db, dc) << what << " path " << p << " counting";
    }
}

void CompareEncodeRooms(const std::vector<unsigned short>& in, const char* what) {
    const int full = 3 * static_cast<int>(in.size()) + 1;
    CompareEncode(in, full, what);
    int done = 0;
    Encode(reinterpret_cast<const wchar_t*>(in.data()), static_cast<int>(in.size()), nullptr, full, &done, Path::Scalar);
    for (int room = 0; room <= done + 1 && room < 80; ++room) CompareEncode(in, room, what);
    for (int room = done - 30; room <= done + 1; ++room)
        if (room >= 80) CompareEncode(in, room, what);
}

// Units good and bad: ASCII, two- and three-byte ranges at their edges,
// surrogates paired, lone and reversed.
std::vector<unsigned short> RandomUtf16(unsigned& x, size_t pieces, int badOneIn) {
    static const unsigned short kEdges[] = {0, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0xFEFF};
    std::vector<unsigned short> v;
    for (size_t i = 0; i < pieces; ++i) {
        unsigned r = Next(x);
        int kind = static_cast<int>(r % 6);
        int repeat = (r >> 3) % 3 == 0 ? 1 + static_cast<int>((r >> 5) % 24) : 1;
        for (int k = 0; k < repeat; ++k) {
            unsigned u = Next(x);
            switch (kind) {
                case 0: v.push_back(static_cast<unsigned short>(u % 0x80)); break;
                case 1: v.push_back(static_cast<unsigned short>(0x80 + u % 0x780)); break;
                case 2: v.push_back(static_cast<unsigned short>(0x4E00 + u % 0x5200)); break;
                case 3: v.push_back(kEdges[u % (sizeof(kEdges) / sizeof(*kEdges))]); break;
                case 4:
                    v.push_back(static_cast<unsigned short>(0xD800 + u % 0x400));
                    v.push_back(static_cast<unsigned short>(0xDC00 + (u >> 10) % 0x400));
                    break;
                default:
                    if (badOneIn && u % badOneIn == 0)
                        v.push_back(static_cast<unsigned short>((u & 0x100 ? 0xDC00 : 0xD800) + (u >> 12) % 0x400));
                    else v.push_back(static_cast<unsigned short>(0xE000 + u % 0x2000));
            }
        }
    }
    return v;
}

}  // namespace

TEST(Utf8VectorPath, IsAvailableHere) {
    // Otherwise the library runs a slower path and the tests below compare a
    // path that is never taken.
    EXPECT_TRUE(vorello::utf8::VectorPathAvailable());
    EXPECT_TRUE(vorello::utf8::ShufflePathAvailable());
    EXPECT_EQ(Path::Ssse3, vorello::utf8::BestPath());
}

TEST(Utf8VectorPath, DecodesRandomTextLikeTheScalarPath) {
    unsigned x = 11;
    for (int round = 0; round < 400; ++round) {
        std::string s = RandomUtf8(x, 1 + Next(x) % 60, round % 4 == 0 ? 0 : 1 + static_cast<int>(Next(x) % 40));
        CompareDecodeRooms(s, "random");
    }
    for (int round = 0; round < 20; ++round) CompareDecode(RandomUtf8(x, 3000, round % 3 ? 500 : 0), 40000, "long");
}

TEST(Utf8VectorPath, DecodesEveryCutAndEveryBadPositionLikeTheScalarPath) {
    // Each lead kind placed at every offset of two windows, whole, cut short,
    // and followed by each bad piece.
    for (int lead = 0; lead < 40; ++lead) {
        for (size_t piece = 0; piece < sizeof(kPieces) / sizeof(*kPieces); ++piece) {
            std::string s(static_cast<size_t>(lead), 'x');
            s += kPieces[piece];
            for (int k = 0; k < 12; ++k) s += "\xe4\xb8\x83";
            s += "ab\xd0\x96";
            for (size_t cut = 0; cut <= s.size(); ++cut) CompareDecode(s.substr(0, cut), static_cast<int>(cut) + 1, "cut");
            CompareDecodeRooms(s, "placed");
        }
    }
}

TEST(Utf8VectorPath, DecodesWindowBoundariesLikeTheScalarPath) {
    // Runs of one width starting at each offset, so that characters straddle
    // every 16-byte window edge.
    const char* const widths[] = {"\xd0\x96", "\xe4\xb8\x83", "\xf0\x9f\x8e\xb5", "\xed\x9f\xbf", "\xe0\xa0\x80"};
    for (const char* w : widths) {
        for (int offset = 0; offset < 20; ++offset) {
            std::string s(static_cast<size_t>(offset), 'q');
            for (int k = 0; k < 30; ++k) s += w;
            CompareDecodeRooms(s, "run");
            std::string bad = s;
            bad[bad.size() / 2] = '\x80';
            CompareDecodeRooms(bad, "run with a stray byte");
        }
    }
}

TEST(Utf8VectorPath, DecodesEveryMixOfWidthsLikeTheScalarPath) {
    // Every pattern of one, two and three bytes over eight characters, at
    // several offsets, so each gathering of a window's units is taken.
    const char* const kWidths[] = {"a", "\xd0\x96", "\xe4\xb8\x83"};
    for (int offset = 0; offset < 4; ++offset) {
        std::string s(static_cast<size_t>(offset), 'q');
        for (int pattern = 0; pattern < 6561; ++pattern)
            for (int k = 0, rest = pattern; k < 8; ++k, rest /= 3) s += kWidths[rest % 3];
        CompareDecode(s, static_cast<int>(s.size()) + 1, "every mix");
    }
}

TEST(Utf8VectorPath, EncodesRandomUnitsLikeTheScalarPath) {
    unsigned x = 5;
    for (int round = 0; round < 400; ++round) {
        std::vector<unsigned short> v =
            RandomUtf16(x, 1 + Next(x) % 40, round % 4 == 0 ? 0 : 1 + static_cast<int>(Next(x) % 30));
        CompareEncodeRooms(v, "random");
    }
    for (int round = 0; round < 20; ++round) {
        std::vector<unsigned short> v = RandomUtf16(x, 2000, round % 3 ? 300 : 0);
        CompareEncode(v, 3 * static_cast<int>(v.size()) + 1, "long");
    }
}

TEST(Utf8VectorPath, EncodesSurrogatesAtEveryOffsetLikeTheScalarPath) {
    const unsigned short kOdd[][2] = {{0xD800, 0xDC00}, {0xDBFF, 0xDFFF}, {0xDC00, 0}, {0xD800, 0x41}, {0xD800, 0}};
    for (const auto& odd : kOdd) {
        for (int at = 0; at < 34; ++at) {
            std::vector<unsigned short> v;
            for (int k = 0; k < at; ++k) v.push_back(static_cast<unsigned short>(k % 3 == 0 ? 0x41 : 0x6B4C + k));
            v.push_back(odd[0]);
            if (odd[1]) v.push_back(odd[1]);
            for (int k = 0; k < 20; ++k) v.push_back(0x9999);
            CompareEncodeRooms(v, "odd unit");
            // Ending on the high surrogate, which is dropped.
            std::vector<unsigned short> end(v.begin(), v.begin() + at + 1);
            CompareEncodeRooms(end, "ending high");
        }
    }
}

TEST(Utf8VectorPath, EncodesEveryMixOfWidthsLikeTheScalarPath) {
    // Every pattern of one, two and three bytes over eight units, at every
    // offset of the window and before each odd unit, so each packing of a
    // window is taken.
    const unsigned short kWidths[] = {0x41, 0x3A9, 0x6B4C};
    const unsigned short kAfter[] = {0x9999, 0xD83C, 0xDC00};
    for (int offset = 0; offset < 8; ++offset) {
        std::vector<unsigned short> v(static_cast<size_t>(offset), 0x30);
        for (int pattern = 0; pattern < 6561; ++pattern)
            for (int k = 0, rest = pattern; k < 8; ++k, rest /= 3) v.push_back(kWidths[rest % 3]);
        CompareEncode(v, 3 * static_cast<int>(v.size()) + 1, "every mix");
    }
    for (int pattern = 0; pattern < 81; ++pattern) {
        for (unsigned short after : kAfter) {
            std::vector<unsigned short> v;
            for (int k = 0, rest = pattern; k < 4; ++k, rest /= 3) v.push_back(kWidths[rest % 3]);
            for (int k = 0; k < 3; ++k) {
                v.push_back(after);
                v.push_back(kWidths[(pattern + k) % 3]);
            }
            if (after == 0xD83C) v[5] = 0xDFB5;  // a pair
            for (int k = 0; k < 12; ++k) v.push_back(kWidths[(pattern >> (k % 4)) % 3]);
            CompareEncodeRooms(v, "mix before an odd unit");
        }
    }
}
