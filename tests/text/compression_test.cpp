/*
 * Pushes sample text and random bytes through the library's gzip, zlib and minizip calls and
 * checks return codes, reported lengths and the bytes behind the output capacity. The gzip tests
 * build their streams with one helper that compresses through the library, then hand them to
 * zlib's inflate or to gzdecompress, whole, cut, altered or with too little room. The length
 * argument works both ways: it carries the capacity in and the produced size out, so it has to be
 * set before a call that relies on it. The zip tests write an archive, close it and read it back,
 * because the directory that readers need is written on closing.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "include/compression.h"
#include "deps/zlib/contrib/minizip/zip.h"
#include "sampledata.h"
#include "scratchdir.h"
#include "zipentries.h"

namespace {

using vctest::Bytes;
using vctest::RandomBytes;
using vctest::SampleText;

// A gzip stream made by the library, checked below against zlib's own inflate.
std::string Gzip(std::string data) {
    // The 1024 spare bytes hold the gzip header and trailer and the growth of data that does not
    // compress: one input byte already becomes a stream of at least 18. The call replaces the
    // capacity in n by the stream's length, and the resize cuts off the unused zeros.
    std::string out(data.size() + 1024, '\0');
    unsigned long n = static_cast<unsigned long>(out.size());
    // EXPECT and not ASSERT, since a gtest ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_EQ(0, vorello::gzcompress(Bytes(data), static_cast<unsigned long>(data.size()), Bytes(out), &n));
    out.resize(n);
    return out;
}

// An output buffer with a guard zone behind the capacity that must stay untouched.
struct GuardedOut {
    // The initialisers read the parameter, which hides the member of the same name, so the order
    // of the members does not matter. With capacity 0 data() points straight at the guard, and a
    // single written byte other than 0x5A shows up.
    explicit GuardedOut(size_t capacity) : capacity(capacity), bytes(capacity + 64, '\x5A') {}
    unsigned char* data() { return reinterpret_cast<unsigned char*>(&bytes[0]); }
    bool GuardIntact() const { return bytes.compare(capacity, 64, std::string(64, '\x5A')) == 0; }
    size_t capacity;
    std::string bytes;
};

}  // namespace

TEST(Gzip, CompressedStreamIsGzipAndInflatesToTheInput) {
    for (size_t size : {1u, 100u, 65536u, 1000000u}) {
        SCOPED_TRACE(size);
        std::string text = SampleText(size, static_cast<unsigned>(size));
        std::string gz = Gzip(text);
        // A gzip member has a 10-byte header and an 8-byte trailer, so 18 is the least possible.
        // Stopping here also keeps the two index reads below within the string.
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ('\x1f', gz[0]);
        EXPECT_EQ('\x8b', gz[1]);

        // Decoded by zlib's inflate with the gzip wrapper, independently of gzdecompress.
        z_stream s = {};
        // 31 is the largest window, 15 bits, plus 16, which makes zlib expect a gzip wrapper and
        // refuse a zlib one. The zeroed stream selects zlib's default allocators.
        ASSERT_EQ(Z_OK, vorello::InflateInit2Common(&s, 31));
        std::string back(size, '\0');
        s.next_in = Bytes(gz);
        s.avail_in = static_cast<uInt>(gz.size());
        s.next_out = Bytes(back);
        s.avail_out = static_cast<uInt>(back.size());
        // Z_STREAM_END in this single call means that inflate has also read the trailer and found
        // the CRC and length to match, though the output has no byte to spare.
        EXPECT_EQ(Z_STREAM_END, vorello::InflateCommon(&s, Z_FINISH));
        EXPECT_EQ(size, s.total_out);
        EXPECT_EQ(Z_OK, vorello::InflateEndCommon(&s));
        EXPECT_EQ(text, back);
    }
}

TEST(Gzip, RoundTripWithExactCapacity) {
    for (size_t size : {1u, 2u, 1000u, 300000u}) {
        SCOPED_TRACE(size);
        for (std::string data : {SampleText(size, 3), RandomBytes(size, 4)}) {
            std::string gz = Gzip(data);
            // The capacity is exactly the data's size, so the decoder must still take in the
            // trailer after the output is full and may not report that as a lack of room.
            GuardedOut out(size);
            unsigned long n = static_cast<unsigned long>(size);
            EXPECT_EQ(0, vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(gz.size()), out.data(), &n));
            EXPECT_EQ(size, n);
            EXPECT_EQ(data, out.bytes.substr(0, size));
            EXPECT_TRUE(out.GuardIntact());
        }
    }
}

TEST(Gzip, CompressIntoTooSmallOutputNeverReportsSuccessNorOverruns) {
    std::string text = SampleText(1000, 5);
    for (unsigned long capacity : {0ul, 1ul, 10ul, 18ul, 40ul}) {
        SCOPED_TRACE(capacity);
        GuardedOut out(capacity);
        unsigned long n = capacity;
        int rc = vorello::gzcompress(Bytes(text), 1000, out.data(), &n);
        EXPECT_NE(0, rc);
        // Failure has two forms: -1, or the number of input bytes not yet consumed, here 1 to
        // 1000. A caller that tests for negative values alone would miss the second.
        EXPECT_TRUE(rc == -1 || (rc > 0 && rc <= 1000)) << rc;
        EXPECT_LE(n, capacity);
        EXPECT_TRUE(out.GuardIntact());
    }
    // Random bytes do not fit in their own size plus a few bytes: the output
    // fills while input is left, and the count of unconsumed input comes back.
    std::string noise = RandomBytes(200000, 6);
    GuardedOut out(1000);
    unsigned long n = 1000;
    int rc = vorello::gzcompress(Bytes(noise), 200000, out.data(), &n);
    // Deflate takes in input ahead of what it writes, so the remaining count is bounded on both
    // sides and not compared with a fixed number.
    EXPECT_GT(rc, 0);
    EXPECT_LT(rc, 200000);
    EXPECT_EQ(1000ul, n);
    EXPECT_TRUE(out.GuardIntact());
}

TEST(Gzip, BadArgumentsGiveMinusOne) {
    std::string text = "some text";
    unsigned char out[64];
    unsigned long n = sizeof(out);
    EXPECT_EQ(-1, vorello::gzcompress(nullptr, 9, out, &n));
    EXPECT_EQ(-1, vorello::gzcompress(Bytes(text), 0, out, &n));
    EXPECT_EQ(-1, vorello::gzcompress(Bytes(text), 9, out, nullptr));
    EXPECT_EQ(-1, vorello::gzcompress(Bytes(text), 9, nullptr, &n));

    std::string gz = Gzip(text);
    // n is set again because gzdecompress stores its output count there; the last check of this
    // test finds 0 in it after a failed call.
    n = sizeof(out);
    EXPECT_EQ(-1, vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(gz.size()), nullptr, &n));
    EXPECT_EQ(-1, vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(gz.size()), out, nullptr));
    n = sizeof(out);
    EXPECT_EQ(-1, vorello::gzdecompress(nullptr, 10, out, &n));
    n = sizeof(out);
    EXPECT_EQ(-1, vorello::gzdecompress(Bytes(gz), 0, out, &n));
    EXPECT_EQ(0ul, n);
}

// The stream holds four bytes, yet a capacity of 0 gives success and a count of 0, even with a
// null output. With room for 64 bytes the same null output is refused, so 0 as a result does not
// prove that the text was decoded.
TEST(Gzip, ZeroCapacityDecompressIsAnEmptySuccess) {
    std::string gz = Gzip("text");
    unsigned long n = 0;
    EXPECT_EQ(0, vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(gz.size()), nullptr, &n));
    EXPECT_EQ(0ul, n);
}

TEST(Gzip, ZlibWrappedDataIsRejected) {
    std::string text = SampleText(5000, 7);
    std::string z(6000, '\0');
    uLongf zn = static_cast<uLongf>(z.size());
    ASSERT_EQ(Z_OK, vorello::CompressCommon(Bytes(z), &zn, Bytes(text), static_cast<uLong>(text.size())));
    z.resize(zn);
    GuardedOut out(5000);
    unsigned long n = 5000;
    EXPECT_EQ(-1, vorello::gzdecompress(Bytes(z), static_cast<unsigned long>(z.size()), out.data(), &n));
    EXPECT_TRUE(out.GuardIntact());
}

TEST(Gzip, TruncatedStreamsFailAtEveryCut) {
    std::string text = SampleText(3000, 8);
    std::string gz = Gzip(text);
    // The cuts run from empty input to one byte short. In the last eight the whole text may
    // already be written, but without a full trailer the result must still be -1.
    for (size_t cut = 0; cut < gz.size(); ++cut) {
        GuardedOut out(3000);
        unsigned long n = 3000;
        ASSERT_EQ(-1, vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(cut), out.data(), &n)) << cut;
        ASSERT_LE(n, 3000ul);
        ASSERT_TRUE(out.GuardIntact());
    }
}

TEST(Gzip, CorruptStreamsFailWithoutOverrun) {
    std::string text = SampleText(3000, 9);
    const std::string gz = Gzip(text);
    // Every byte of the stream past the header flags, flipped in turn: either
    // the decoder rejects the data or the CRC / length trailer does.
    for (size_t at = 10; at < gz.size(); ++at) {
        std::string bad = gz;
        // XOR with 0x41 turns over two bits, so the byte differs from the original whatever its
        // value. In the last eight bytes the text itself still decodes and the trailer check has
        // to fail.
        bad[at] = static_cast<char>(bad[at] ^ 0x41);
        GuardedOut out(3000);
        unsigned long n = 3000;
        ASSERT_EQ(-1, vorello::gzdecompress(Bytes(bad), static_cast<unsigned long>(bad.size()), out.data(), &n)) << at;
        ASSERT_TRUE(out.GuardIntact());
    }
}

TEST(Gzip, OutputLargerThanCapacityFailsWithoutOverrun) {
    std::string text = SampleText(10000, 10);
    std::string gz = Gzip(text);
    for (unsigned long capacity : {1ul, 100ul, 9999ul}) {
        GuardedOut out(capacity);
        unsigned long n = capacity;
        EXPECT_EQ(-1, vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(gz.size()), out.data(), &n));
        // A failed call still reports what it wrote: with capacity 9999, one byte short of the
        // text, n stays 9999 and the buffer holds the text's first 9999 bytes.
        EXPECT_EQ(capacity, n);
        EXPECT_EQ(text.substr(0, capacity), out.bytes.substr(0, capacity));
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(ZlibForwarders, CompressAndUncompressRoundTrip) {
    std::string text = SampleText(100000, 11);
    for (int level : {-1, 0, 1, 9}) {
        SCOPED_TRACE(level);
        // Level 0 stores the data without shrinking it, so the result is longer than the input and
        // needs some of the 1000 spare bytes.
        std::string z(101000, '\0');
        uLongf zn = static_cast<uLongf>(z.size());
        // Level -1 is zlib's default level and marks the case for the call that takes no level.
        ASSERT_EQ(Z_OK, level == -1 ? vorello::CompressCommon(Bytes(z), &zn, Bytes(text), 100000)
                                    : vorello::Compress2Common(Bytes(z), &zn, Bytes(text), 100000, level));
        std::string back(100000, '\0');
        uLongf bn = 100000;
        ASSERT_EQ(Z_OK, vorello::UncompressCommon(Bytes(back), &bn, Bytes(z), zn));
        EXPECT_EQ(100000ul, bn);
        EXPECT_EQ(text, back);
    }
}

TEST(ZlibForwarders, UncompressReportsZlibErrors) {
    std::string text = SampleText(1000, 12);
    std::string z(2000, '\0');
    uLongf zn = 2000;
    ASSERT_EQ(Z_OK, vorello::CompressCommon(Bytes(z), &zn, Bytes(text), 1000));
    std::string small(100, '\0');
    uLongf sn = 100;
    EXPECT_EQ(Z_BUF_ERROR, vorello::UncompressCommon(Bytes(small), &sn, Bytes(z), zn));
    std::string junk = RandomBytes(500, 13);
    // The low four bits of the first byte name the method, and zlib accepts 8 alone. Fixing the
    // byte keeps random data from starting like a valid header by chance.
    junk[0] = 0x13;  // not a zlib header
    std::string out(5000, '\0');
    uLongf on = 5000;
    EXPECT_EQ(Z_DATA_ERROR, vorello::UncompressCommon(Bytes(out), &on, Bytes(junk), 500));
}

TEST(ZipForwarders, ArchiveWrittenWithZipOpenReadsBackWithUnzip) {
    ScratchDir dir;
    std::wstring wpath = dir.Path(L"two.zip");
    // The zip writer takes a narrow path while the reader takes a wide one. Two bytes per unit
    // leave room for double-byte code pages.
    char apath[MAX_PATH * 2] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, wpath.c_str(), -1, apath, sizeof(apath), nullptr, nullptr), 0);

    const std::string first = SampleText(70000, 14), second = RandomBytes(3000, 15);
    void* zip = vorello::ZipOpenCommon(apath, 0);
    ASSERT_NE(nullptr, zip);
    zip_fileinfo info = {};
    ASSERT_EQ(ZIP_OK, vorello::ZipOpenNewFileInZipCommon(zip, "a/first.txt", &info, nullptr, 0, nullptr, 0,
                                                         nullptr, Z_DEFLATED, 9));
    ASSERT_EQ(ZIP_OK, vorello::ZipWriteInFileInZipCommon(zip, first.data(), static_cast<unsigned>(first.size())));
    // The first entry is not closed by a call of its own: minizip finishes an open entry when the
    // next one is opened or the archive is closed.
    ASSERT_EQ(ZIP_OK, vorello::ZipOpenNewFileInZipCommon(zip, "second.bin", &info, nullptr, 0, nullptr, 0,
                                                         nullptr, Z_DEFLATED, 1));
    ASSERT_EQ(ZIP_OK, vorello::ZipWriteInFileInZipCommon(zip, second.data(), static_cast<unsigned>(second.size())));
    ASSERT_EQ(ZIP_OK, vorello::ZipCloseCommon(zip, nullptr));

    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries(wpath.c_str(), &entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("a/first.txt", entries[0].name);
    EXPECT_EQ(first, entries[0].data);
    // 8 is the zip format's number for deflate, so the entry was compressed and not merely stored.
    EXPECT_EQ(8ul, entries[0].info.compression_method);
    EXPECT_EQ("second.bin", entries[1].name);
    EXPECT_EQ(second, entries[1].data);
}

TEST(ZipForwarders, UnzipRefusesMissingAndBrokenArchives) {
    EXPECT_EQ(UNZ_PARAMERROR, vorello::UnzCloseCommon(nullptr));
    EXPECT_EQ(nullptr, vorello::UnzOpenCommon(nullptr));
    ScratchDir dir;
    EXPECT_EQ(nullptr, vorello::UnzOpenCommon(dir.Path(L"missing.zip").c_str()));
    std::wstring junk = dir.Path(L"junk.zip");
    ASSERT_TRUE(ScratchDir::WriteAll(junk, RandomBytes(4000, 16)));
    EXPECT_EQ(nullptr, vorello::UnzOpenCommon(junk.c_str()));
}
