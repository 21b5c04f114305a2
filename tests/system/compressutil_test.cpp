// CUtil's compression members: inflating into a self-sizing string, zip
// packing of files, and the packed-and-hex form of a text.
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
#include "sampledata.h"
#include "scratchdir.h"
#include "zipentries.h"

using vctest::Bytes;
using vctest::RandomBytes;
using vctest::SampleText;

// ---- CUtil::UncompressCommonAutoResize ---------------------------------------

namespace {

// Packs at level 9. The spare 1 % plus 64 bytes leaves room for data that does not shrink: 200000
// bytes get a buffer of 202064. The check is EXPECT, since ASSERT cannot be used in a function
// returning a value.
std::string Zlib(std::string data) {
    std::string z(data.size() + data.size() / 100 + 64, '\0');
    // Goes in as the capacity of the buffer and comes back as the packed length, to which the
    // string is then cut.
    uLongf zn = static_cast<uLongf>(z.size());
    EXPECT_EQ(Z_OK, vorello::Compress2Common(Bytes(z), &zn, Bytes(data), static_cast<uLong>(data.size()), 9));
    z.resize(zn);
    return z;
}

// `size` bytes (random ones, then zeros) whose zlib form is about size / ratio
// bytes, found by halving the share of random bytes.
std::string DataWithRatio(double ratio, size_t size) {
    // One block of noise serves all attempts, so a larger share only adds random bytes and the
    // ratio falls steadily. The halving depends on that.
    const std::string noise = RandomBytes(size, 77);
    size_t lo = 0, hi = size;
    std::string best;
    // Fourteen halvings narrow 200000 candidates to about 12 bytes, and 65536 to 4.
    for (int i = 0; i < 14 && lo < hi; ++i) {
        size_t mid = (lo + hi) / 2;
        std::string data = noise.substr(0, mid) + std::string(size - mid, '\0');
        double r = static_cast<double>(size) / static_cast<double>(Zlib(data).size());
        best = data;
        // A ratio that is too high means too few random bytes, so the lower bound moves up. For
        // ratio 20 and 200000 bytes the packed form should be about 10000 bytes, so the random
        // share ends somewhat below that. The last attempt is returned and may lie on either side
        // of the target.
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
    // The search is approximate, so the test first makes sure that the data really expands well.
    ASSERT_GT(RatioOf(data), 15);
    std::string z = Zlib(data);
    // The process remembers a ratio between calls, so the second round starts from what the first
    // one left behind and must give the same result.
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
    // The low four bits of a zlib header's first byte must be 8, for deflate; here they are 3.
    // This fixes the error code whatever the random bytes are.
    junk[0] = 0x13;  // not a zlib header
    std::string out = "old content";
    EXPECT_EQ(Z_DATA_ERROR, CUtil::UncompressCommonAutoResize(&out, Bytes(junk), 3000));
    EXPECT_TRUE(out.empty());

    std::string z = Zlib(SampleText(50000, 22));
    out = "old content";
    // Nine bytes short, the stream lacks its 4-byte checksum and the end of the packed data. The
    // test asks for a failure without fixing its code.
    EXPECT_NE(0, CUtil::UncompressCommonAutoResize(&out, Bytes(z), static_cast<long>(z.size()) - 9));
    EXPECT_TRUE(out.empty());

    const long lengths[] = {0, -1, -100000};
    // The output is refilled in each pass, so each failure has to empty it anew.
    for (long n : lengths) {
        out = "old content";
        EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(&out, Bytes(z), n)) << n;
        EXPECT_TRUE(out.empty());
    }
    out = "old content";
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(&out, nullptr, 10));
    EXPECT_TRUE(out.empty());
    // With no output string there is nothing to clear, and the call has to return -1 without
    // touching the pointer.
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(nullptr, Bytes(z), static_cast<long>(z.size())));
    std::string empty;
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(&out, &empty));
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(&out, nullptr));
    EXPECT_EQ(-1, CUtil::UncompressCommonAutoResize(nullptr, &z));
}

TEST(UncompressAutoResize, SourceAndOutputMayBeTheSameString) {
    const std::string data = SampleText(100000, 23);
    std::string s = Zlib(data);
    // Works only if the packed input is not overwritten or freed before inflating has finished.
    EXPECT_EQ(0, CUtil::UncompressCommonAutoResize(&s, &s));
    EXPECT_EQ(data, s);
}

TEST(UncompressAutoResize, LargeLearnedRatioDoesNotSizeTheFirstAttemptPastMemory) {
    // Teach the process a ratio above 300 in steps it can follow (each within
    // the 30 attempts of one unit), then inflate 8 MiB that barely compresses:
    // 300 times its size would be far more than a 32-bit process has.
    double learned = 7;  // a lower bound of the process's ratio
    // Each step asks for a ratio 20 above the last one reached: 7 leads to about 27, then 47, and
    // so on, so roughly 15 steps pass 300. The limit of 40 ends the loop if the ratio stops
    // growing.
    for (int step = 0; step < 40 && learned < 300; ++step) {
        std::string data = DataWithRatio(learned + 20, 1 << 16);
        std::string z = Zlib(data);
        std::string out;
        ASSERT_EQ(0, CUtil::UncompressCommonAutoResize(&out, &z)) << learned;
        ASSERT_EQ(data, out);
        // The search can miss its target, so the maximum keeps the lower bound from sinking.
        learned = std::max(learned, RatioOf(data));
    }
    // Below 300 the large input would prove nothing about the size of the first attempt.
    ASSERT_GE(learned, 300);
    // Random bytes hardly compress, so the packed form is also about 8 MiB. Multiplied by 300 that
    // is some 2.3 GiB.
    const std::string big = RandomBytes(8 << 20, 24);
    std::string z = Zlib(big);
    std::string out;
    EXPECT_EQ(0, CUtil::UncompressCommonAutoResize(&out, &z));
    // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of binary data.
    EXPECT_TRUE(out == big);
}

TEST(UncompressAutoResize, ExpansionBeyondThirtyStepsRunsOutOfAttempts) {
    std::string zeros(4 << 20, '\0');
    std::string z = Zlib(zeros);
    // The ratio must lie well over 30 steps above whatever earlier tests have taught the process.
    // The climb in the test before stops soon after 300, and 500 leaves room beyond it.
    ASSERT_GT(RatioOf(zeros), 500);
    std::string out = "old content";
    // -5 is zlib's Z_BUF_ERROR: the output was still too small at the last attempt.
    EXPECT_EQ(-5, CUtil::UncompressCommonAutoResize(&out, &z));
    EXPECT_TRUE(out.empty());
}

// ---- CUtil::CompressFiles and CompressAndEncodeData ----------------------------

namespace {

// Converts in two calls. With length -1 the first one counts the terminator, so "abc" gives n = 4
// and a string of 3; the second call writes all 4, the last onto the string's own terminator. An
// empty text or a failed count gives an empty string.
std::string Ansi(const std::wstring& text) {
    int n = WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, &out[0], n, nullptr, nullptr);
    return out;
}

}  // namespace

TEST(CompressFiles, ArchiveRoundTripsThroughTheUnzipWrappers) {
    ScratchDir dir;
    // Three kinds of content: text that compresses, noise that does not, and an empty file.
    const std::string a = SampleText(250000, 31), b = RandomBytes(30000, 32), c;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"a.log"), a));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"b.bin"), b));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"empty.txt"), c));
    CString zip = dir.Path(L"out.zip").c_str();
    std::vector<CString> files = {dir.Path(L"a.log").c_str(), dir.Path(L"b.bin").c_str(),
                                  dir.Path(L"empty.txt").c_str()};
    // The first 0 takes the archive name as given; the last 0 stores bare file names without
    // folders.
    ASSERT_EQ(0, CUtil::CompressFiles(0, zip, files, 0));
    // The name is also an output, used when the call makes up a name; here it has to stay as it
    // was.
    EXPECT_EQ(CString(dir.Path(L"out.zip").c_str()), zip);

    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries(dir.Path(L"out.zip").c_str(), &entries));
    ASSERT_EQ(3u, entries.size());
    const char* names[] = {"a.log", "b.bin", "empty.txt"};
    // In the order of the file list, which the archive entries have to follow.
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
    // Two separate folders, so that one file lies outside the folder of the archive.
    ScratchDir dir;
    ScratchDir other;
    CreateDirectoryW(dir.Path(L"sub").c_str(), nullptr);
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"sub\\inner.txt"), "inner"));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"top.txt"), "top"));
    ASSERT_TRUE(ScratchDir::WriteAll(other.Path(L"outside.txt"), "outside"));
    CString zip = dir.Path(L"kept.zip").c_str();
    std::vector<CString> files = {dir.Path(L"sub\\inner.txt").c_str(), dir.Path(L"top.txt").c_str(),
                                  other.Path(L"outside.txt").c_str()};
    // With 1 as the last argument the archive's own folder is cut from the front of each path. A
    // file outside that folder has no such part and keeps its full path as the entry name.
    ASSERT_EQ(0, CUtil::CompressFiles(0, zip, files, 1));
    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries(zip.GetString(), &entries));
    ASSERT_EQ(3u, entries.size());
    EXPECT_EQ("sub\\inner.txt", entries[0].name);
    EXPECT_EQ("inner", entries[0].data);
    EXPECT_EQ("top.txt", entries[1].name);
    // Entry names are stored in the ANSI code page, so the expected path is converted the same
    // way.
    EXPECT_EQ(Ansi(other.Path(L"outside.txt")), entries[2].name);
    EXPECT_EQ("outside", entries[2].data);
}

TEST(CompressFiles, MadeNameIsATimeStampedFileInTheFolder) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"x.txt"), "x"));
    std::wstring folder = dir.Folder().substr(0, dir.Folder().size() - 1);  // no trailing backslash
    // The folder is passed with and without its trailing backslash, and both must lead to the same
    // form of name, with one backslash.
    for (const std::wstring& given : {folder, dir.Folder()}) {
        // Goes in as a folder and, because the first argument below is 1, comes back as the full
        // path of the new archive. The later checks use that result.
        CString zip = given.c_str();
        SYSTEMTIME before;
        GetLocalTime(&before);
        std::vector<CString> files = {dir.Path(L"x.txt").c_str()};
        ASSERT_EQ(0, CUtil::CompressFiles(1, zip, files, 0));
        // <folder>\tempfile<%Y%m%d%H%M%S>.zip
        const CString prefix = (dir.Folder() + L"tempfile").c_str();
        // 14 digits for the time (4 for the year, 2 each for month, day, hour, minute and second)
        // and 4 characters for ".zip".
        ASSERT_EQ(prefix.GetLength() + 14 + 4, zip.GetLength()) << zip.GetString();
        EXPECT_EQ(prefix, zip.Left(prefix.GetLength()));
        EXPECT_EQ(CString(L".zip"), zip.Right(4));
        wchar_t year[5];
        // Four digits and the terminator fill the buffer exactly.
        _snwprintf(year, 5, L"%04u", before.wYear);
        EXPECT_EQ(CString(year), zip.Mid(prefix.GetLength(), 4));
        std::vector<ZipEntry> entries;
        ASSERT_EQ(UNZ_OK, ReadZipEntries(zip.GetString(), &entries));
        ASSERT_EQ(1u, entries.size());
        EXPECT_EQ("x.txt", entries[0].name);
        // The name changes once per second, so the second round may get the same one. Deleting the
        // archive lets that round start without it.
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
    // The folder is dropped from the entry name, so the name stays plain ASCII; just the paths on
    // disk need characters outside the code page.
    EXPECT_EQ("run.log", entries[0].name);
    EXPECT_EQ("line one\nline two\n", entries[0].data);
}

TEST(CompressFiles, ArchiveThatCannotBeCreatedFailsAtOnce) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"x.txt"), "x"));
    CString zip = dir.Path(L"no such folder\\out.zip").c_str();
    std::vector<CString> files = {dir.Path(L"x.txt").c_str()};
    EXPECT_NE(0, CUtil::CompressFiles(0, zip, files, 0));
    // The failed call must not have created the missing folder on the way.
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"no such folder")));
}

TEST(CompressFiles, MissingFileStopsWithItsErrorAndTheArchiveIsClosed) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"first.txt"), "first"));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"third.txt"), "third"));
    CString zip = dir.Path(L"partial.zip").c_str();
    std::vector<CString> files = {dir.Path(L"first.txt").c_str(), dir.Path(L"missing.txt").c_str(),
                                  dir.Path(L"third.txt").c_str()};
    // The result is the C runtime's errno value for a missing file, not a zip error code.
    EXPECT_EQ(ENOENT, CUtil::CompressFiles(0, zip, files, 0));
    std::vector<ZipEntry> entries;
    // An archive can be read only once its central directory is written, so this shows that it was
    // properly closed after the failure.
    ASSERT_EQ(UNZ_OK, ReadZipEntries(zip.GetString(), &entries));
    ASSERT_EQ(2u, entries.size());  // the failed entry stays, empty; nothing after it
    EXPECT_EQ("first", entries[0].data);
    EXPECT_EQ("missing.txt", entries[1].name);
    EXPECT_EQ("", entries[1].data);
}

TEST(CompressFiles, EmptyListGivesAnEmptyArchive) {
    ScratchDir dir;
    CString zip = dir.Path(L"empty.zip").c_str();
    // An empty list counts as success. The archive is then 22 bytes long: the 4-byte signature and
    // 18 zero bytes, since there are no entries, sizes, offsets or comment to record.
    EXPECT_EQ(0, CUtil::CompressFiles(0, zip, std::vector<CString>(), 0));
    // Only the end record; minizip's reader cannot open an archive whose end
    // record sits at offset 0, so the bytes are checked instead.
    EXPECT_EQ(std::string("PK\x05\x06", 4) + std::string(18, '\0'), ScratchDir::ReadAll(dir.Path(L"empty.zip")));
}

// Runs under the 1252 and the 936 code page (see tests.cmake).
TEST(AnsiCodePageCompressAndEncode, HexDecodesAndInflatesToTheWholeConvertedText) {
    // Pure ASCII, Chinese that code page 1252 cannot hold, and accented Latin letters, so that
    // under either code page some text is not plain ASCII.
    const wchar_t* texts[] = {
        L"plain ASCII text, plain ASCII text, plain ASCII text",
        L"\x6b4c\x66f2\x5217\x8868 \x4e0b\x8f7d\x4e2d\x5fc3 \x6b4c\x66f2\x5217\x8868",  // GBK-only Chinese
        L"caf\x00e9 na\x00efve",
    };
    for (const wchar_t* t : texts) {
        CStringW text = t;
        CStringW hex = CUtil::CompressAndEncodeData(text);
        ASSERT_FALSE(hex.IsEmpty());
        // Two digits stand for one byte, so the loop below may read hex[i + 1] without a further
        // check.
        ASSERT_EQ(0, hex.GetLength() % 2);
        std::string packed;
        for (int i = 0; i < hex.GetLength(); i += 2) {
            wchar_t hi = hex[i], lo = hex[i + 1];
            // Digits must be capitals: "1F" passes and becomes the byte 31, "1f" does not.
            ASSERT_TRUE(iswxdigit(hi) && iswxdigit(lo) && !iswlower(hi) && !iswlower(lo));
            packed.push_back(static_cast<char>(wcstoul(std::wstring{hi, lo}.c_str(), nullptr, 16)));
        }
        std::string back(1000, '\0');
        // The capacity on the way in, the inflated length on the way out; the texts are far
        // shorter than 1000 bytes.
        uLongf n = 1000;
        ASSERT_EQ(Z_OK, vorello::UncompressCommon(Bytes(back), &n, Bytes(packed), static_cast<uLong>(packed.size())));
        back.resize(n);
        char expected[1000] = {};
        // The reference uses the thread's code page, so a character that this page lacks is
        // replaced here too, and the comparison stays valid under 1252. The count m includes the
        // terminator, hence m - 1 below.
        int m = WideCharToMultiByte(CP_THREAD_ACP, 0, t, -1, expected, sizeof(expected), nullptr, nullptr);
        EXPECT_EQ(std::string(expected, m - 1), back);
        // Comparing pointers is enough, as t is taken from this very array. The Chinese text has
        // 14 characters, two of them blanks: 12 * 2 + 2 = 26 bytes in GBK, or 2 * 14 - 2. A result
        // cut at the character count would have only 14.
        if (GetACP() == 936 && t == texts[1]) {
            EXPECT_EQ(2u * wcslen(t) - 2, back.size());  // two blanks
        }
    }
    CStringW empty;
    // An empty text gives an empty result, not the hex form of an empty zlib stream.
    EXPECT_TRUE(CUtil::CompressAndEncodeData(empty).IsEmpty());
}
