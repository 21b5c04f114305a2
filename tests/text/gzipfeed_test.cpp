// gzdecompress hands inflate all it has each way; the old decoder fed it one
// byte in and one byte out per call. Both must agree on the result on whole,
// cut, corrupt and odd streams at every capacity that matters, and on the
// output length and every byte where the stream ends. On a stream that fails,
// the one-byte feed stopped with output still pending in inflate; the new
// feed writes that too, so its output may be longer but starts with the old.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <zlib.h>

#include "include/compression.h"

namespace {

// The one-byte feed, as the library had it: the plain path to compare with.
int OneByteGzdecompress(const unsigned char* data, unsigned long length, unsigned char* out,
                        unsigned long* outLength) {
    const unsigned long capacity = *outLength;
    z_stream s = {};
    if (inflateInit2(&s, 31) != Z_OK) return -1;
    if (capacity == 0) {
        inflateEnd(&s);
        *outLength = 0;
        return 0;
    }
    s.next_in = const_cast<unsigned char*>(data);
    s.next_out = out;
    bool ended = false, failed = false;
    while (s.total_in < length) {
        s.avail_in = 1;
        s.avail_out = s.total_out < capacity ? 1 : 0;
        int rc = inflate(&s, Z_NO_FLUSH);
        if (rc == Z_STREAM_END) {
            ended = true;
            break;
        }
        if (rc != Z_OK) {
            failed = true;
            break;
        }
    }
    *outLength = s.total_out;
    const int endRc = inflateEnd(&s);
    return !failed && ended && endRc == Z_OK ? 0 : -1;
}

unsigned Next(unsigned& x) { return x = x * 1103515245u + 12345u, x >> 8; }

std::string Text(size_t size, unsigned seed, bool random) {
    static const char* const words[] = {"song ", "queue=", "\xe6\xad\x8c ", "17 ", "\n", "buffer "};
    std::string s;
    unsigned x = seed;
    while (s.size() < size) {
        if (random) s += static_cast<char>(Next(x));
        else s += words[Next(x) % 6];
    }
    s.resize(size);
    return s;
}

// A gzip member by zlib at the given level, with a name and extra field when asked.
std::string Gzip(const std::string& data, int level, bool header) {
    z_stream s = {};
    EXPECT_EQ(Z_OK, deflateInit2(&s, level, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY));
    gz_header h = {};
    char name[] = "song.log";
    unsigned char extra[] = {'V', 'C', 2, 0, 1, 2};
    if (header) {
        h.name = reinterpret_cast<Bytef*>(name);
        h.extra = extra;
        h.extra_len = sizeof(extra);
        h.hcrc = 1;
        EXPECT_EQ(Z_OK, deflateSetHeader(&s, &h));
    }
    std::string out(deflateBound(&s, static_cast<uLong>(data.size())) + 64, '\0');
    s.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    s.avail_in = static_cast<uInt>(data.size());
    s.next_out = reinterpret_cast<Bytef*>(&out[0]);
    s.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(Z_STREAM_END, deflate(&s, Z_FINISH));
    out.resize(s.total_out);
    deflateEnd(&s);
    return out;
}

// Both decoders on one input and capacity, each into its own guarded buffer.
void Compare(const std::string& in, unsigned long capacity, const std::string& what) {
    std::vector<unsigned char> a(capacity + 32, 0xA5), b(capacity + 32, 0xA5);
    unsigned long na = capacity, nb = capacity;
    std::string copy = in;  // the library's signature takes a writable buffer
    unsigned char* data = copy.empty() ? nullptr : reinterpret_cast<unsigned char*>(&copy[0]);
    int ra = vorello::gzdecompress(data, static_cast<unsigned long>(in.size()), a.data(), &na);
    int rb = OneByteGzdecompress(reinterpret_cast<const unsigned char*>(in.data()),
                                 static_cast<unsigned long>(in.size()), b.data(), &nb);
    ASSERT_EQ(rb, ra) << what << " capacity " << capacity;
    if (ra == 0) {
        ASSERT_EQ(nb, na) << what << " capacity " << capacity;
        ASSERT_TRUE(a == b) << what << " capacity " << capacity;
    } else {
        ASSERT_GE(na, nb) << what << " capacity " << capacity;
        ASSERT_LE(na, capacity) << what;
        ASSERT_TRUE(std::equal(b.begin(), b.begin() + nb, a.begin())) << what << " capacity " << capacity;
        ASSERT_TRUE(std::all_of(a.begin() + capacity, a.end(), [](unsigned char c) { return c == 0xA5; })) << what;
    }
}

// The bytes gzdecompress wrote from a cut stream are the text's own start.
void ExpectPrefix(const std::string& in, const std::string& text, unsigned long capacity) {
    std::string copy = in, out(capacity, '\0');
    unsigned long n = capacity;
    vorello::gzdecompress(copy.empty() ? nullptr : reinterpret_cast<unsigned char*>(&copy[0]),
                          static_cast<unsigned long>(copy.size()), reinterpret_cast<unsigned char*>(&out[0]), &n);
    ASSERT_LE(n, capacity);
    ASSERT_EQ(text.substr(0, n), out.substr(0, n)) << in.size();
}

void CompareCapacities(const std::string& in, size_t plain, const std::string& what) {
    for (unsigned long c : {0ul, 1ul, 2ul, 257ul, 258ul, 259ul})
        if (c < plain) Compare(in, c, what);
    for (long d = -3; d <= 3; ++d)
        if (static_cast<long>(plain) + d >= 0) Compare(in, static_cast<unsigned long>(plain + d), what);
    Compare(in, static_cast<unsigned long>(plain * 2 + 100), what);
}

}  // namespace

TEST(GzipFeed, WholeStreamsAgreeAtEveryCapacityNearTheirSize) {
    unsigned x = 3;
    for (int round = 0; round < 24; ++round) {
        const size_t size = round < 4 ? static_cast<size_t>(round) : Next(x) % 70000;
        const bool random = round % 3 == 0;
        const int level = static_cast<int>(Next(x) % 10);
        std::string text = Text(size, Next(x), random);
        std::string gz = Gzip(text, level, round % 2 == 1);
        CompareCapacities(gz, size, "round " + std::to_string(round));
        // Bytes after the member, and a second member, are left unread by both.
        CompareCapacities(gz + "trailing", size, "trailing " + std::to_string(round));
        CompareCapacities(gz + gz, size, "two members " + std::to_string(round));
    }
}

TEST(GzipFeed, CutStreamsAgreeAtEveryCut) {
    std::string text = Text(5000, 21, false);
    for (bool header : {false, true}) {
        std::string gz = Gzip(text, 6, header);
        for (size_t cut = 0; cut <= gz.size(); ++cut) {
            Compare(gz.substr(0, cut), 5000, "cut " + std::to_string(cut));
            Compare(gz.substr(0, cut), 4000, "cut short " + std::to_string(cut));
            ExpectPrefix(gz.substr(0, cut), text, 5000);
        }
    }
    std::string stored = Gzip(Text(3000, 5, true), 0, false);
    for (size_t cut = 0; cut <= stored.size(); cut += 7) Compare(stored.substr(0, cut), 3000, "stored cut");
}

TEST(GzipFeed, CorruptStreamsAgreeOnResultAndLength) {
    unsigned x = 77;
    for (int level : {0, 1, 6, 9}) {
        std::string text = Text(6000, static_cast<unsigned>(level) + 40, level == 0);
        const std::string gz = Gzip(text, level, level == 6);
        for (size_t at = 0; at < gz.size(); at += 1 + Next(x) % 5) {
            std::string bad = gz;
            bad[at] = static_cast<char>(bad[at] ^ (1 + Next(x) % 255));
            Compare(bad, 6000, "flip " + std::to_string(at));
            Compare(bad, 5999, "flip short " + std::to_string(at));
        }
    }
    // Not gzip at all: random bytes, and zlib-wrapped data.
    for (unsigned seed = 1; seed < 40; ++seed) Compare(Text(200 + seed, seed, true), 1000, "random");
    std::string text = Text(4000, 9, false);
    std::string z(compressBound(4000), '\0');
    uLongf zn = static_cast<uLongf>(z.size());
    ASSERT_EQ(Z_OK, compress(reinterpret_cast<Bytef*>(&z[0]), &zn, reinterpret_cast<const Bytef*>(text.data()), 4000));
    z.resize(zn);
    Compare(z, 4000, "zlib");
}
