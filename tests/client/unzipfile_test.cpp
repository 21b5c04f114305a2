/*
 * Builds small archives in a scratch folder, has them unpacked into a folder beside them, and
 * judges the result by the files on disk, the returned count, the list of paths and the log.
 * Archives are written with raw byte names and uncompressed data, so a test can use names an
 * ordinary packer would refuse, or damage the finished file before unpacking it. The fixture gives
 * each test its own archive path and an existing, empty destination. Where log lines are checked,
 * the log object is created before the call that writes them.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "include/compression.h"
#include "loglines.h"
#include "scratchdir.h"
#include "unzipfile.h"

#include "deps/zlib/contrib/minizip/zip.h"

namespace {

// The name is a byte string, not wide text, because the tests also need names that are not valid
// UTF-8.
struct Entry {
    std::string name;
    std::string data;
    bool folder;
};

// Writes the entries as they are, names byte for byte, stored (method 0) so
// that a test can find and damage an entry's bytes in the file.
bool WriteZip(const std::wstring& path, const std::vector<Entry>& entries) {
    char apath[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, path.c_str(), -1, apath, sizeof(apath) - 1, nullptr, nullptr);
    void* zip = vorello::ZipOpenCommon(apath, 0);
    if (!zip) return false;
    for (const Entry& e : entries) {
        zip_fileinfo info = {};
        info.external_fa = e.folder ? FILE_ATTRIBUTE_DIRECTORY : 0;
        if (vorello::ZipOpenNewFileInZipCommon(zip, e.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, 0, 0) !=
            ZIP_OK)
            return false;
        // Folders and empty files get an entry but no data call.
        if (!e.data.empty() &&
            vorello::ZipWriteInFileInZipCommon(zip, e.data.data(), static_cast<unsigned>(e.data.size())) != ZIP_OK)
            return false;
    }
    // Closing writes the central directory, without which the archive cannot be read, so its
    // result counts as much as the writes.
    return vorello::ZipCloseCommon(zip, nullptr) == ZIP_OK;
}

// Every file below the folder, relative, with "\" separators.
void ListFiles(const std::wstring& folder, const std::wstring& prefix, std::vector<std::wstring>& out) {
    WIN32_FIND_DATAW fd;
    // The wildcard is appended directly, so the folder must end with a backslash.
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = fd.cFileName;
        // Following these two would make the recursion run in circles or climb out of the folder.
        if (name == L"." || name == L"..") continue;
        // Folders are searched but not listed themselves, so an empty one leaves no trace in the
        // result.
        if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            ListFiles(folder + name + L"\\", prefix + name + L"\\", out);
        else
            out.push_back(prefix + name);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
}

// scratch must stay the first member: the initialisers of the two paths use it, and members are
// built in the order they are declared. The archive lies outside dest, so Written() does not count
// it.
class UnzipFileTest : public ::testing::Test {
protected:
    ScratchDir scratch;
    std::wstring zipPath = scratch.Path(L"in.zip");
    std::wstring dest = scratch.Path(L"out\\");
    void SetUp() override { CreateDirectoryW(dest.c_str(), nullptr); }
    std::vector<std::wstring> Written() {
        std::vector<std::wstring> files;
        ListFiles(dest, L"", files);
        return files;
    }
};

TEST_F(UnzipFileTest, HostileEntryNamesAreSkippedAndGoodOnesWritten) {
    // The bad names climb out with either slash, start at a root or drive, name a stream, or use
    // device names, which Windows reserves even with an extension or inside a folder. Win32 strips
    // dots and spaces from the end of a path part, so ".. " may end up as "..". Most carry "evil"
    // and a number, so a stray file tells which entry made it.
    std::vector<Entry> entries = {
        {"good.txt", "good", false},
        {"folder/", "", true},
        {"sub/dir/ok.bin", "ok", false},
        {"../evil1.txt", "x", false},
        {"a/../../evil2.txt", "x", false},
        {"a\\..\\..\\evil3.txt", "x", false},
        {"/evil4.txt", "x", false},
        {"\\evil5.txt", "x", false},
        {"C:evil6.txt", "x", false},
        {"C:\\evil7.txt", "x", false},
        {"C:/evil8.txt", "x", false},
        {"ok.txt:evil9", "x", false},
        {"CON", "x", false},
        {"nul.txt", "x", false},
        {"sub/AUX.log", "x", false},
        {"com1", "x", false},
        {".../evil10.txt", "x", false},
        {".. /evil11.txt", "x", false},
        {"a//evil12.txt", "x", false},
        {"evil13?.txt", "x", false},
        {std::string(300, 'n') + ".txt", "x", false},
        {std::string(256, 'm') + ".txt", "x", false},  // 260 bytes: cut when read
    };
    ASSERT_TRUE(WriteZip(zipPath, entries));
    std::vector<CString> listed;
    LogLines log;
    // The folder entry is neither counted nor listed; only the two files are.
    EXPECT_EQ(2, vorello::UnzipFile(CString(zipPath.c_str()), CString(dest.c_str()), &listed));
    std::vector<std::wstring> files = Written();
    ASSERT_EQ(2u, files.size());
    EXPECT_EQ(L"good.txt", files[0]);
    EXPECT_EQ(L"sub\\dir\\ok.bin", files[1]);
    EXPECT_EQ("good", ScratchDir::ReadAll(dest + L"good.txt"));
    EXPECT_EQ("ok", ScratchDir::ReadAll(dest + L"sub\\dir\\ok.bin"));
    ASSERT_EQ(2u, listed.size());
    EXPECT_EQ(CString((dest + L"good.txt").c_str()), listed[0]);
    EXPECT_EQ(CString((dest + L"sub\\dir\\ok.bin").c_str()), listed[1]);
    // Nothing landed beside the destination, in the current folder or on C:.
    std::vector<std::wstring> all;
    // Searches the whole scratch folder, since a name that climbs one level would land next to
    // dest.
    ListFiles(scratch.Folder(), L"", all);
    for (const std::wstring& f : all) EXPECT_EQ(std::wstring::npos, f.find(L"evil")) << f.c_str();
    // Rooted and drive names would land outside the scratch folder, where the search above cannot
    // see them, so they are looked up one by one. "C:evil6.txt" is relative to the current folder
    // of drive C.
    for (const wchar_t* f : {L"C:\\evil7.txt", L"C:\\evil8.txt", L"evil6.txt", L"\\evil4.txt", L"\\evil5.txt"})
        EXPECT_FALSE(ScratchDir::Exists(f)) << f;
    EXPECT_TRUE(log.Has(L"UnzipFile: entry")) << log.All();
}

TEST_F(UnzipFileTest, NonUtf8NamesAreReadFromTheOemCodePage) {
    // 0x8e can only continue a UTF-8 sequence, not start one, so decoding as UTF-8 has to fail at
    // the first byte.
    std::string oem = "\x8e\x9a-\x81.txt";  // not UTF-8
    ASSERT_TRUE(WriteZip(zipPath, {{oem, "oem", false}}));
    wchar_t expected[64] = {};
    // The expected name is worked out with the machine's own OEM code page, so the test does not
    // depend on which one is set.
    MultiByteToWideChar(CP_OEMCP, 0, oem.c_str(), -1, expected, 63);
    std::vector<CString> listed;
    EXPECT_EQ(1, vorello::UnzipFile(CString(zipPath.c_str()), CString(dest.c_str()), &listed));
    EXPECT_EQ("oem", ScratchDir::ReadAll(dest + expected));
}

TEST_F(UnzipFileTest, Utf8NamesAreDecoded) {
    // The slash between the two encoded names becomes a folder level. The null list shows that the
    // caller need not ask for paths.
    ASSERT_TRUE(WriteZip(zipPath, {{"\xe6\xad\x8c\xe6\x9b\xb2/\xe6\x99\xb4.txt", "utf8", false}}));
    EXPECT_EQ(1, vorello::UnzipFile(CString(zipPath.c_str()), CString(dest.c_str()), nullptr));
    EXPECT_EQ("utf8", ScratchDir::ReadAll(dest + L"歌曲\\晴.txt"));
}

TEST_F(UnzipFileTest, CorruptEntryLeavesNoFileAndOlderFileStays) {
    std::string damaged(4000, 'B');
    ASSERT_TRUE(WriteZip(zipPath, {{"one.txt", "first", false}, {"two.txt", damaged, false}, {"three.txt", "third", false}}));
    std::string bytes = ScratchDir::ReadAll(zipPath);
    // Works because the data is stored uncompressed: the 4000 bytes appear in the archive as they
    // are. The change in their middle leaves all headers intact, so only the check of the data can
    // fail.
    size_t at = bytes.find(damaged);
    ASSERT_NE(std::string::npos, at);
    bytes[at + 2000] = 'X';  // the CRC no longer matches
    ASSERT_TRUE(ScratchDir::WriteAll(zipPath, bytes));
    ASSERT_TRUE(ScratchDir::WriteAll(dest + L"two.txt", "older"));

    std::vector<CString> listed;
    LogLines log;
    // The damaged entry is skipped and the one after it is still unpacked, so the count is two.
    EXPECT_EQ(2, vorello::UnzipFile(CString(zipPath.c_str()), CString(dest.c_str()), &listed));
    EXPECT_EQ("first", ScratchDir::ReadAll(dest + L"one.txt"));
    EXPECT_EQ("third", ScratchDir::ReadAll(dest + L"three.txt"));
    // The CRC can be judged only after the last byte is read, so the old file must not be replaced
    // before then.
    EXPECT_EQ("older", ScratchDir::ReadAll(dest + L"two.txt"));
    EXPECT_EQ(3u, Written().size());  // no partial or temporary file left
    EXPECT_EQ(3u, listed.size());     // every entry that was opened is listed
    EXPECT_TRUE(log.Has(L"entry check failed")) << log.All();
}

TEST_F(UnzipFileTest, TruncatedArchiveWritesNothing) {
    ASSERT_TRUE(WriteZip(zipPath, {{"one.txt", std::string(3000, 'a'), false}, {"two.txt", "b", false}}));
    std::string bytes = ScratchDir::ReadAll(zipPath);
    // The directory and its end record stand at the end of a zip file, so each cut damages them.
    // With ten bytes missing both entries' data is still whole, yet nothing may be written.
    for (size_t cut : {bytes.size() / 2, bytes.size() - 10, size_t(30)}) {
        ASSERT_TRUE(ScratchDir::WriteAll(zipPath, bytes.substr(0, cut)));
        EXPECT_EQ(0, vorello::UnzipFile(CString(zipPath.c_str()), CString(dest.c_str()), nullptr)) << cut;
        EXPECT_TRUE(Written().empty()) << cut;
    }
    EXPECT_EQ(0, vorello::UnzipFile(CString(scratch.Path(L"missing.zip").c_str()), CString(dest.c_str()), nullptr));
}

TEST_F(UnzipFileTest, WritesStopAtTheCapOfTheCall) {
    ASSERT_TRUE(WriteZip(zipPath, {{"a.bin", std::string(600, 'a'), false},
                                   {"b.bin", std::string(600, 'b'), false},
                                   {"c.bin", "c", false}}));
    LogLines log;
    // With a cap of 1000, a.bin takes 600 and b.bin would bring the total to 1200. c.bin with its
    // single byte would still fit, but is not written either: reaching the cap ends the call
    // instead of skipping one entry.
    EXPECT_EQ(1, vorello::UnzipFileLimited(CString(zipPath.c_str()), CString(dest.c_str()), nullptr, 1000));
    std::vector<std::wstring> files = Written();
    ASSERT_EQ(1u, files.size());
    EXPECT_EQ(L"a.bin", files[0]);
    EXPECT_TRUE(log.Has(L"more than the call may write")) << log.All();
    EXPECT_EQ(1ull << 30, vorello::kUnzipMaxTotalBytes);
}

TEST_F(UnzipFileTest, DestinationWithoutBackslashIsTheFolder) {
    ASSERT_TRUE(WriteZip(zipPath, {{"x.txt", "x", false}}));
    std::wstring folder = dest.substr(0, dest.size() - 1);
    EXPECT_EQ(1, vorello::UnzipFile(CString(zipPath.c_str()), CString(folder.c_str()), nullptr));
    EXPECT_EQ("x", ScratchDir::ReadAll(dest + L"x.txt"));
    // Joining folder and name without a separator would have produced "outx.txt" beside the
    // folder.
    EXPECT_FALSE(ScratchDir::Exists(folder + L"x.txt"));
}

}  // namespace
