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
#include "include/util.h"
#include "deps/zlib/contrib/minizip/zip.h"
#include "scratchdir.h"
#include "zipentries.h"

namespace {

// Text that compresses like log text: words from a small set in varying order.
std::string SampleText(size_t size, unsigned seed = 1) {
    static const char* const words[] = {"alpha ", "song ", "\xe6\xad\x8c ", "queue=", "17 ",
                                        "playlist\n", "buffer ", "[I] "};
    std::string s;
    unsigned x = seed;
    while (s.size() < size) {
        x = x * 1103515245u + 12345u;
        s += words[(x >> 16) % 8];
    }
    s.resize(size);
    return s;
}

std::string RandomBytes(size_t size, unsigned seed) {
    std::string s(size, '\0');
    unsigned x = seed;
    for (auto& c : s) {
        x = x * 1664525u + 1013904223u;
        c = static_cast<char>(x >> 24);
    }
    return s;
}

unsigned char* Bytes(std::string& s) { return reinterpret_cast<unsigned char*>(&s[0]); }

// A gzip stream made by the library, checked below against zlib's own inflate.
std::string Gzip(std::string data) {
    std::string out(data.size() + 1024, '\0');
    unsigned long n = static_cast<unsigned long>(out.size());
    EXPECT_EQ(0, vorello::gzcompress(Bytes(data), static_cast<unsigned long>(data.size()), Bytes(out), &n));
    out.resize(n);
    return out;
}

// An output buffer with a guard zone behind the capacity that must stay untouched.
struct GuardedOut {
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
        ASSERT_GE(gz.size(), 18u);
        EXPECT_EQ('\x1f', gz[0]);
        EXPECT_EQ('\x8b', gz[1]);

        // Decoded by zlib's inflate with the gzip wrapper, independently of gzdecompress.
        z_stream s = {};
        ASSERT_EQ(Z_OK, vorello::InflateInit2Common(&s, 31));
        std::string back(size, '\0');
        s.next_in = Bytes(gz);
        s.avail_in = static_cast<uInt>(gz.size());
        s.next_out = Bytes(back);
        s.avail_out = static_cast<uInt>(back.size());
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
    n = sizeof(out);
    EXPECT_EQ(-1, vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(gz.size()), nullptr, &n));
    EXPECT_EQ(-1, vorello::gzdecompress(Bytes(gz), static_cast<unsigned long>(gz.size()), out, nullptr));
    n = sizeof(out);
    EXPECT_EQ(-1, vorello::gzdecompress(nullptr, 10, out, &n));
    n = sizeof(out);
    EXPECT_EQ(-1, vorello::gzdecompress(Bytes(gz), 0, out, &n));
    EXPECT_EQ(0ul, n);
}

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
        EXPECT_EQ(capacity, n);
        EXPECT_EQ(text.substr(0, capacity), out.bytes.substr(0, capacity));
        EXPECT_TRUE(out.GuardIntact());
    }
}

TEST(ZlibForwarders, CompressAndUncompressRoundTrip) {
    std::string text = SampleText(100000, 11);
    for (int level : {-1, 0, 1, 9}) {
        SCOPED_TRACE(level);
        std::string z(101000, '\0');
        uLongf zn = static_cast<uLongf>(z.size());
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
    junk[0] = 0x13;  // not a zlib header
    std::string out(5000, '\0');
    uLongf on = 5000;
    EXPECT_EQ(Z_DATA_ERROR, vorello::UncompressCommon(Bytes(out), &on, Bytes(junk), 500));
}

TEST(ZipForwarders, ArchiveWrittenWithZipOpenReadsBackWithUnzip) {
    ScratchDir dir;
    std::wstring wpath = dir.Path(L"two.zip");
    char apath[MAX_PATH * 2] = {};
    ASSERT_GT(WideCharToMultiByte(CP_ACP, 0, wpath.c_str(), -1, apath, sizeof(apath), nullptr, nullptr), 0);

    const std::string first = SampleText(70000, 14), second = RandomBytes(3000, 15);
    void* zip = vorello::ZipOpenCommon(apath, 0);
    ASSERT_NE(nullptr, zip);
    zip_fileinfo info = {};
    ASSERT_EQ(ZIP_OK, vorello::ZipOpenNewFileInZipCommon(zip, "a/first.txt", &info, nullptr, 0, nullptr, 0,
                                                         nullptr, Z_DEFLATED, 9));
    ASSERT_EQ(ZIP_OK, vorello::ZipWriteInFileInZipCommon(zip, first.data(), static_cast<unsigned>(first.size())));
    ASSERT_EQ(ZIP_OK, vorello::ZipOpenNewFileInZipCommon(zip, "second.bin", &info, nullptr, 0, nullptr, 0,
                                                         nullptr, Z_DEFLATED, 1));
    ASSERT_EQ(ZIP_OK, vorello::ZipWriteInFileInZipCommon(zip, second.data(), static_cast<unsigned>(second.size())));
    ASSERT_EQ(ZIP_OK, vorello::ZipCloseCommon(zip, nullptr));

    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries(wpath.c_str(), &entries));
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("a/first.txt", entries[0].name);
    EXPECT_EQ(first, entries[0].data);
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

// ---- CUtil::UncompressCommonAutoResize ---------------------------------------

namespace {

std::string Zlib(std::string data) {
    std::string z(data.size() + data.size() / 100 + 64, '\0');
    uLongf zn = static_cast<uLongf>(z.size());
    EXPECT_EQ(Z_OK, vorello::Compress2Common(Bytes(z), &zn, Bytes(data), static_cast<uLong>(data.size()), 9));
    z.resize(zn);
    return z;
}

// `size` bytes (random ones, then zeros) whose zlib form is about size / ratio
// bytes, found by halving the share of random bytes.
std::string DataWithRatio(double ratio, size_t size) {
    const std::string noise = RandomBytes(size, 77);
    size_t lo = 0, hi = size;
    std::string best;
    for (int i = 0; i < 14 && lo < hi; ++i) {
        size_t mid = (lo + hi) / 2;
        std::string data = noise.substr(0, mid) + std::string(size - mid, '\0');
        double r = static_cast<double>(size) / static_cast<double>(Zlib(data).size());
        best = data;
        if (r > ratio) lo = mid + 1; else hi = mid;
    }
    return best;
}

double RatioOf(const std::string& data) {
    return static_cast<double>(data.size()) / static_cast<double>(Zlib(data).size());
}

}  // namespace

TEST(UncompressAutoResize, InflatesDataThatExpandsBeyondTheStartingRatio) {
    const std::string data = DataWithRatio(20, 200000);
    ASSERT_GT(RatioOf(data), 15);
    std::string z = Zlib(data);
    for (int round = 0; round < 2; ++round) {
        std::string out = "old content";
        EXPECT_EQ(0, CUtil::UncompressCommonAutoResize(&out, Bytes(z), static_cast<long>(z.size())));
        EXPECT_EQ(data, out);
    }
    std::string out;
    EXPECT_EQ(0, CUtil::UncompressCommonAutoResize(&out, &z));
    EXPECT_EQ(data, out);
}

TEST(UncompressAutoResize, FailuresGiveTheirCodeAndAnEmptyOutput) {
    std::string junk = RandomBytes(3000, 21);
    junk[0] = 0x13;  // not a zlib header
    std::string out = "old content";
    EXPECT_EQ(Z_DATA_ERROR, CUtil::UncompressCommonAutoResize(&out, Bytes(junk), 3000));
    EXPECT_TRUE(out.empty());

    std::string z = Zlib(SampleText(50000, 22));
    out = "old content";
    EXPECT_NE(0, CUtil::UncompressCommonAutoResize(&out, Bytes(z), static_cast<long>(z.size()) - 9));
    EXPECT_TRUE(out.empty());

    const long lengths[] = {0, -1, -100000};
    for (long n : lengths) {
        out = "old content";
        EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(&out, Bytes(z), n)) << n;
        EXPECT_TRUE(out.empty());
    }
    out = "old content";
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(&out, nullptr, 10));
    EXPECT_TRUE(out.empty());
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(nullptr, Bytes(z), static_cast<long>(z.size())));
    std::string empty;
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(&out, &empty));
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(&out, nullptr));
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(nullptr, &z));
}

TEST(UncompressAutoResize, SourceAndOutputMayBeTheSameString) {
    const std::string data = SampleText(100000, 23);
    std::string s = Zlib(data);
    EXPECT_EQ(0, CUtil::UncompressCommonAutoResize(&s, &s));
    EXPECT_EQ(data, s);
}

TEST(UncompressAutoResize, LargeLearnedRatioDoesNotSizeTheFirstAttemptPastMemory) {
    // Teach the process a ratio above 300 in steps it can follow (each within
    // the 30 attempts of one unit), then inflate 8 MiB that barely compresses:
    // 300 times its size would be far more than a 32-bit process has.
    double learned = 7;  // a lower bound of the process's ratio
    for (int step = 0; step < 40 && learned < 300; ++step) {
        std::string data = DataWithRatio(learned + 20, 1 << 16);
        std::string z = Zlib(data);
        std::string out;
        ASSERT_EQ(0, CUtil::UncompressCommonAutoResize(&out, &z)) << learned;
        ASSERT_EQ(data, out);
        learned = std::max(learned, RatioOf(data));
    }
    ASSERT_GE(learned, 300);
    const std::string big = RandomBytes(8 << 20, 24);
    std::string z = Zlib(big);
    std::string out;
    EXPECT_EQ(0, CUtil::UncompressCommonAutoResize(&out, &z));
    EXPECT_TRUE(out == big);
}

TEST(UncompressAutoResize, ExpansionBeyondThirtyStepsRunsOutOfAttempts) {
    std::string zeros(4 << 20, '\0');
    std::string z = Zlib(zeros);
    ASSERT_GT(RatioOf(zeros), 500);
    std::string out = "old content";
    EXPECT_EQ(-5, CUtil::UncompressCommonAutoResize(&out, &z));
    EXPECT_TRUE(out.empty());
}

// ---- CUtil::CompressFiles and CompressAndEncodeData ----------------------------

namespace {

std::string Ansi(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

TEST(CompressFiles, ArchiveRoundTripsThroughTheUnzipWrappers) {
    ScratchDir dir;
    const std::string a = SampleText(250000, 31), b = RandomBytes(30000, 32), c;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"a.log"), a));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"b.bin"), b));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"empty.txt"), c));
    CString zip = dir.Path(L"out.zip").c_str();
    std::vector<CString> files = {dir.Path(L"a.log").c_str(), dir.Path(L"b.bin").c_str(),
                                  dir.Path(L"empty.txt").c_str()};
    ASSERT_EQ(0, CUtil::CompressFiles(0, zip, files, 0));
    EXPECT_EQ(CString(dir.Path(L"out.zip").c_str()), zip);

    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries(dir.Path(L"out.zip").c_str(), &entries));
    ASSERT_EQ(3u, entries.size());
    const char* names[] = {"a.log", "b.bin", "empty.txt"};
    const std::string* data[] = {&a, &b, &c};
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(names[i]);
        EXPECT_EQ(names[i], entries[i].name);
        EXPECT_TRUE(*data[i] == entries[i].data);
        // Deflate, no attributes, no extra field, no comment (minizip itself
        // fills the date from the zero time and marks text).
        EXPECT_EQ(Z_DEFLATED, static_cast<int>(entries[i].info.compression_method));
        EXPECT_EQ(0ul, entries[i].info.external_fa);
        EXPECT_EQ(0ul, entries[i].info.size_file_extra);
        EXPECT_EQ(0ul, entries[i].info.size_file_comment);
    }
}

TEST(CompressFiles, KeptFoldersNameEntriesBelowTheArchiveFolder) {
    ScratchDir dir;
    ScratchDir other;
    CreateDirectoryW(dir.Path(L"sub").c_str(), nullptr);
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"sub\\inner.txt"), "inner"));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"top.txt"), "top"));
    ASSERT_TRUE(ScratchDir::WriteAll(other.Path(L"outside.txt"), "outside"));
    CString zip = dir.Path(L"kept.zip").c_str();
    std::vector<CString> files = {dir.Path(L"sub\\inner.txt").c_str(), dir.Path(L"top.txt").c_str(),
                                  other.Path(L"outside.txt").c_str()};
    ASSERT_EQ(0, CUtil::CompressFiles(0, zip, files, 1));
    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries(zip.GetString(), &entries));
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("sub\\inner.txt", entries[0].name);
    EXPECT_EQ("inner", entries[0].data);
    EXPECT_EQ("top.txt", entries[1].name);
    EXPECT_EQ(Ansi(other.Path(L"outside.txt")), entries[2].name);
    EXPECT_EQ("outside", entries[2].data);
}

TEST(CompressFiles, MadeNameIsATimeStampedFileInTheFolder) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"x.txt"), "x"));
    std::wstring folder = dir.Folder().substr(0, dir.Folder().size() - 1);  // no trailing backslash
    for (const std::wstring& given : {folder, dir.Folder()}) {
        CString zip = given.c_str();
        SYSTEMTIME before;
        GetLocalTime(&before);
        std::vector<CString> files = {dir.Path(L"x.txt").c_str()};
        ASSERT_EQ(0, CUtil::CompressFiles(1, zip, files, 0));
        // <folder>\tempfile<%Y%m%d%H%M%S>.zip
        const CString prefix = (dir.Folder() + L"tempfile").c_str();
        ASSERT_EQ(prefix.GetLength() + 14 + 4, zip.GetLength()) << zip.GetString();
        EXPECT_EQ(prefix, zip.Left(prefix.GetLength()));
        EXPECT_EQ(CString(L".zip"), zip.Right(4));
        wchar_t year[5];
        _snwprintf(year, 5, L"%04u", before.wYear);
        EXPECT_EQ(CString(year), zip.Mid(prefix.GetLength(), 4));
        std::vector<ZipEntry> entries;
        ASSERT_EQ(UNZ_OK, ReadZipEntries(zip.GetString(), &entries));
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ("x.txt", entries[0].name);
        DeleteFileW(zip.GetString());
    }
}

TEST(CompressFiles, FolderOutsideTheAnsiCodePageIsArchived) {
    ScratchDir dir;
    // Chinese and Cyrillic: one of them lies outside any single ANSI code page.
    std::wstring folder = dir.Path(L"\x65e5\x5fd7 \x0436\x0443\x0440\x043d\x0430\x043b\\");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    ASSERT_TRUE(ScratchDir::WriteAll(folder + L"run.log", "line one\nline two\n"));
    CString zip = (folder + L"run.log.zip").c_str();
    std::vector<CString> files = {(folder + L"run.log").c_str()};
    ASSERT_EQ(0, CUtil::CompressFiles(0, zip, files, 0));
    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries(zip.GetString(), &entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("run.log", entries[0].name);
    EXPECT_EQ("line one\nline two\n", entries[0].data);
}

TEST(CompressFiles, ArchiveThatCannotBeCreatedFailsAtOnce) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"x.txt"), "x"));
    CString zip = dir.Path(L"no such folder\\out.zip").c_str();
    std::vector<CString> files = {dir.Path(L"x.txt").c_str()};
    EXPECT_NE(0, CUtil::CompressFiles(0, zip, files, 0));
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"no such folder")));
}

TEST(CompressFiles, MissingFileStopsWithItsErrorAndTheArchiveIsClosed) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"first.txt"), "first"));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"third.txt"), "third"));
    CString zip = dir.Path(L"partial.zip").c_str();
    std::vector<CString> files = {dir.Path(L"first.txt").c_str(), dir.Path(L"missing.txt").c_str(),
                                  dir.Path(L"third.txt").c_str()};
    EXPECT_EQ(ENOENT, CUtil::CompressFiles(0, zip, files, 0));
    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries(zip.GetString(), &entries));
    ASSERT_EQ(2u, entries.size());  // the failed entry stays, empty; nothing after it
    EXPECT_EQ("first", entries[0].data);
    EXPECT_EQ("missing.txt", entries[1].name);
    EXPECT_EQ("", entries[1].data);
}

TEST(CompressFiles, EmptyListGivesAnEmptyArchive) {
    ScratchDir dir;
    CString zip = dir.Path(L"empty.zip").c_str();
    EXPECT_EQ(0, CUtil::CompressFiles(0, zip, std::vector<CString>(), 0));
    // Only the end record; minizip's reader cannot open an archive whose end
    // record sits at offset 0, so the bytes are checked instead.
    EXPECT_EQ(std::string("PK\x05\x06", 4) + std::string(18, '\0'), ScratchDir::ReadAll(dir.Path(L"empty.zip")));
}

// Runs under the 1252 and the 936 code page (see tests.cmake).
TEST(AnsiCodePageCompressAndEncode, HexDecodesAndInflatesToTheWholeConvertedText) {
    const wchar_t* texts[] = {
        L"plain ASCII text, plain ASCII text, plain ASCII text",
        L"\x6b4c\x66f2\x5217\x8868 \x4e0b\x8f7d\x4e2d\x5fc3 \x6b4c\x66f2\x5217\x8868",  // GBK-only Chinese
        L"caf\x00e9 na\x00efve",
    };
    for (const wchar_t* t : texts) {
        CStringW text = t;
        CStringW hex = CUtil::CompressAndEncodeData(text);
        ASSERT_FALSE(hex.IsEmpty());
        ASSERT_EQ(0, hex.GetLength() % 2);
        std::string packed;
        for (int i = 0; i < hex.GetLength(); i += 2) {
            wchar_t hi = hex[i], lo = hex[i + 1];
            ASSERT_TRUE(iswxdigit(hi) && iswxdigit(lo) && !iswlower(hi) && !iswlower(lo));
            packed.push_back(static_cast<char>(wcstoul(std::wstring{hi, lo}.c_str(), nullptr, 16)));
        }
        std::string back(1000, '\0');
        uLongf n = 1000;
        ASSERT_EQ(Z_OK, vorello::UncompressCommon(Bytes(back), &n, Bytes(packed), static_cast<uLong>(packed.size())));
        back.resize(n);
        char expected[1000] = {};
        int m = WideCharToMultiByte(CP_THREAD_ACP, 0, t, -1, expected, sizeof(expected), nullptr, nullptr);
        EXPECT_EQ(std::string(expected, m - 1), back);
        if (GetACP() == 936 && t == texts[1]) {
            EXPECT_EQ(2u * wcslen(t) - 2, back.size());  // two blanks
        }
    }
    CStringW empty;
    EXPECT_TRUE(CUtil::CompressAndEncodeData(empty).IsEmpty());
}
