// ZV::CFile: opening, whole and partial reads, writes, sizes and positions,
// on missing, locked, empty, huge and long-named files.
#include "zvfile.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

#include "handles.h"
#include "loger.h"
#include "scratchdir.h"

namespace {

// The unsigned 64-bit type keeps products such as 5 * kGiB from wrapping at 32 bits.
const unsigned long long kGiB = 1024ull * 1024 * 1024;

// A file of the given size whose content is a hole (sparse on the host).
bool MakeHugeFile(const std::wstring& path, unsigned long long size) {
    vorello::unique_handle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!h) return false;
    LARGE_INTEGER at;
    at.QuadPart = (LONGLONG)size;
    // SetEndOfFile sets the size at the current file pointer, so the seek has to come first. No
    // data is written, which is why sizes of several GiB are practical here.
    return SetFilePointerEx(h.get(), at, nullptr, FILE_BEGIN) && SetEndOfFile(h.get());
}

// Held for each access to g_lines, so a line logged on another thread cannot collide with a test
// that is searching the list.
std::mutex g_linesLock;
std::vector<std::wstring> g_lines;

// The log callback that LogWatch installs. It copies the text, so the list does not depend on how
// long the logger keeps its buffer. A null line is stored as an empty one, since a std::wstring
// cannot be built from a null pointer.
void __cdecl KeepLine(unsigned long, const wchar_t* line) {
    std::lock_guard<std::mutex> hold(g_linesLock);
    g_lines.push_back(line ? line : L"");
}

// The lines logged while it lives that hold the given text.
class LogWatch {
public:
    // Clears the lines of an earlier watch before listening, so counts start at zero. The list and
    // the callback are global, so a second watch alive at the same time would wipe the lines of
    // the first.
    LogWatch() {
        std::lock_guard<std::mutex> hold(g_linesLock);
        g_lines.clear();
        SetLogCallback(KeepLine);
    }
    // Removes the callback and does not put back one that was set before.
    ~LogWatch() { SetLogCallback(nullptr); }
    // Returns copies in logging order, so the caller can inspect them without holding the lock.
    std::vector<std::wstring> With(const std::wstring& part) {
        std::lock_guard<std::mutex> hold(g_linesLock);
        std::vector<std::wstring> found;
        for (const std::wstring& l : g_lines)
            if (l.find(part) != std::wstring::npos) found.push_back(l);
        return found;
    }
};

// Supplies the scratch folder and Put for tests that start from a file with known bytes. Paths
// stay std::wstring, since ZV::CFile takes plain wide pointers.
class ZvFile : public testing::Test {
protected:
    ScratchDir dir;
    std::wstring Put(const wchar_t* name, const std::string& bytes) {
        std::wstring p = dir.Path(name);
        EXPECT_TRUE(ScratchDir::WriteAll(p, bytes));
        return p;
    }
};

TEST_F(ZvFile, OpenRefusesNullNamesMissingFilesAndASecondOpen) {
    ZV::CFile f;
    EXPECT_FALSE(f.Open(nullptr, true, false));
    std::wstring missing = dir.Path(L"missing.bin");
    EXPECT_FALSE(f.Open(missing.c_str(), true, false));
    EXPECT_STREQ(missing.c_str(), f.GetFilename());  // kept after a failed open
    // 2 is ERROR_FILE_NOT_FOUND. The value belongs to the thread and later system calls may
    // overwrite it, so it is read before anything else touches the disk.
    EXPECT_EQ(2u, GetLastError());

    std::wstring a = Put(L"a.bin", "first");
    std::wstring b = Put(L"b.bin", "second");
    ASSERT_TRUE(f.Open(a.c_str(), true, false));
    // Refusing the second open must not disturb the first: the name and the readable content still
    // belong to a.bin.
    EXPECT_FALSE(f.Open(b.c_str(), true, false));
    EXPECT_STREQ(a.c_str(), f.GetFilename());
    std::string s;
    EXPECT_TRUE(f.Read(s));
    EXPECT_EQ("first", s);
    f.Close();
    EXPECT_STREQ(L"", f.GetFilename());
    EXPECT_EQ(0u, f.GetSize());
    // 0xFFFFFFFF is what GetCurPosition gives when no file is open, while GetSize gives 0.
    EXPECT_EQ(0xFFFFFFFFu, f.GetCurPosition());
}

TEST_F(ZvFile, FailedOpenLogsTheErrorCodeAndTheName) {
    std::wstring missing = dir.Path(L"not-there.bin");
    // Has to exist before the Open under test, because the constructor empties the list and starts
    // the capture.
    LogWatch watch;
    ZV::CFile f;
    EXPECT_FALSE(f.Open(missing.c_str(), true, false));
    std::vector<std::wstring> lines = watch.With(L"CA_File Open error code is:");
    ASSERT_EQ(1u, lines.size());
    // Searching instead of comparing whole lines leaves room for whatever the logger puts around
    // the message.
    EXPECT_NE(std::wstring::npos, lines[0].find(L"CA_File Open error code is:2. " + missing)) << lines[0];
    // Refusals before the system is asked are not logged.
    EXPECT_FALSE(f.Open(nullptr, true, false));
    std::wstring present = dir.Path(L"there.bin");
    ASSERT_TRUE(ScratchDir::WriteAll(present, "x"));
    ASSERT_TRUE(f.Open(present.c_str(), true, false));
    EXPECT_FALSE(f.Open(missing.c_str(), true, false));
    // Still one line: neither the null name nor the open on an already open object added another.
    EXPECT_EQ(1u, watch.With(L"CA_File Open error code is:").size());
}

// The second argument of Open selects reading (true) or writing (false), the third truncation.
// Each CFile lives in its own block, so it is gone before the file is opened again or read back.
TEST_F(ZvFile, WriteOpensCreateOrTruncate) {
    std::wstring p = dir.Path(L"w.bin");
    {
        ZV::CFile f;
        ASSERT_TRUE(f.Open(p.c_str(), false, false));  // created
        EXPECT_TRUE(f.Write(std::string("0123456789")));
    }
    {
        ZV::CFile f;
        ASSERT_TRUE(f.Open(p.c_str(), false, false));  // kept, overwritten from the start
        EXPECT_TRUE(f.Write(std::string("ab")));
    }
    // Two bytes were written over the first two of ten, and the other eight survive.
    EXPECT_EQ("ab23456789", ScratchDir::ReadAll(p));
    {
        ZV::CFile f;
        ASSERT_TRUE(f.Open(p.c_str(), false, true));  // truncated
        EXPECT_TRUE(f.Write(std::string("xy")));
    }
    EXPECT_EQ("xy", ScratchDir::ReadAll(p));
}

TEST_F(ZvFile, WritesForgetTheCachedSize) {
    std::wstring p = dir.Path(L"size.bin");
    ZV::CFile f;
    // This overload takes the Win32 values directly, but in the order access, disposition, share
    // mode; CreateFileW has the share mode before the disposition.
    ASSERT_TRUE(f.Open(p.c_str(), GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, FILE_SHARE_READ));
    // Asking for the size before the first write matters: it gives the object a size to remember,
    // which the writes below have to discard. The sizes then grow 0, 5, 8, 10.
    EXPECT_EQ(0u, f.GetSize());
    const unsigned char five[] = {1, 2, 3, 4, 5};
    // The pointer form returns the number of bytes written, the string form only success or
    // failure.
    EXPECT_EQ(5u, f.Write(five, 5));
    EXPECT_EQ(5u, f.GetSize());
    EXPECT_TRUE(f.Write(std::string("abc")));
    EXPECT_EQ(8u, f.GetSize());
    EXPECT_EQ(2u, f.Write(five, 2));
    EXPECT_EQ(10u, f.GetSize());
    EXPECT_TRUE(f.Write(std::string()));  // nothing to write
    // A null buffer writes nothing and returns 0, even with a length of 3.
    EXPECT_EQ(0u, f.Write(nullptr, 3));
}

TEST_F(ZvFile, WholeReads) {
    // The wide read pairs bytes low byte first: 'h' (68) and 'e' (65) give 6568. An odd last byte
    // is dropped, so the five bytes of "hello" give two units. Leading NULs are removed by the
    // narrow read alone; a file of nothing but NULs makes that read fail, while an empty file
    // succeeds.
    const struct {
        const char* name;
        std::string content;
        bool narrowOk;
        std::string narrow;
        std::wstring wide;
    } cases[] = {
        {"empty", "", true, "", L""},
        {"text", "hello", true, "hello", std::wstring(L"\x6568\x6C6C", 2)},
        {"leading NULs dropped", std::string("\0\0ab\0c", 6), true, std::string("ab\0c", 4),
         std::wstring(L"\x0000\x6261\x6300", 3)},
        {"only NULs", std::string("\0\0\0", 3), false, "", std::wstring(L"\0", 1)},
        {"three bytes give one unit", "abc", true, "abc", L"\x6261"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::wstring p = Put(L"whole.bin", c.content);
        ZV::CFile f;
        ASSERT_TRUE(f.Open(p.c_str(), true, false));
        // The old text must be gone in each case, including the one where the read fails.
        std::string narrow = "stale";
        EXPECT_EQ(c.narrowOk, f.Read(narrow));
        EXPECT_EQ(c.narrow, narrow);
        // A whole read leaves the position at the end, so without going back the next read would
        // find nothing.
        ASSERT_TRUE(f.Seek(0, FILE_BEGIN));
        std::wstring wide = L"stale";
        EXPECT_TRUE(f.Read(wide));
        EXPECT_EQ(c.wide, wide);
        ASSERT_TRUE(f.Seek(0, FILE_BEGIN));
        std::vector<unsigned char> raw(3, 7);
        EXPECT_TRUE(f.Read(raw));
        // The raw form keeps each byte, leading NULs included.
        EXPECT_EQ(c.content, std::string(raw.begin(), raw.end()));
    }
}

TEST_F(ZvFile, WholeReadsTakeTheRestFromThePosition) {
    std::wstring p = Put(L"rest.bin", "0123456789");
    ZV::CFile f;
    ASSERT_TRUE(f.Open(p.c_str(), true, false));
    // Three bytes before the end of ten is position 7, so "789" is left to read.
    ASSERT_TRUE(f.Seek(-3, FILE_END));
    std::string s;
    EXPECT_TRUE(f.Read(s));
    EXPECT_EQ("789", s);
    // Four old elements show that a read with nothing left empties the vector and still counts as
    // success.
    std::vector<unsigned char> raw(4, 1);
    EXPECT_TRUE(f.Read(raw));  // at the end: nothing left
    EXPECT_TRUE(raw.empty());
}

TEST_F(ZvFile, PartialReadsAndPositions) {
    std::wstring p = Put(L"part.bin", "0123456789");
    ZV::CFile f;
    // Larger than the ten-byte file, so a request can exceed what is left without overrunning the
    // buffer.
    unsigned char buf[16] = {};
    EXPECT_EQ(0u, f.Read(buf, 4));  // closed
    EXPECT_FALSE(f.Seek(0, FILE_BEGIN));
    EXPECT_EQ(0u, f.Write(buf, 4));
    EXPECT_FALSE(f.Write(std::string("x")));
    std::string s = "stale";
    // Even on a closed file a failed whole read empties the output, so no caller can mistake old
    // text for content.
    EXPECT_FALSE(f.Read(s));
    EXPECT_TRUE(s.empty());
    ASSERT_TRUE(f.Open(p.c_str(), true, false));
    EXPECT_EQ(0u, f.Read(nullptr, 4));
    EXPECT_EQ(0u, f.Write(buf, 4));  // opened for reading: the system refuses
    EXPECT_EQ(4u, f.Read(buf, 4));
    EXPECT_EQ("0123", std::string((char*)buf, 4));
    EXPECT_EQ(4u, f.GetCurPosition());
    EXPECT_EQ(10u, f.GetSize());
    // Relative to position 4 after the first read, so the file stands at 6 and four bytes remain.
    // The read of 16 below therefore returns 4, which is not an error.
    EXPECT_TRUE(f.Seek(2, FILE_CURRENT));
    EXPECT_EQ(6u, f.GetCurPosition());
    EXPECT_EQ(4u, f.Read(buf, 16));  // the rest
    EXPECT_TRUE(f.Seek(0, FILE_BEGIN));
    EXPECT_EQ(0u, f.GetCurPosition());
    EXPECT_TRUE(f.Seek(20, FILE_BEGIN));  // past the end is a position like any other
    EXPECT_EQ(20u, f.GetCurPosition());
    // Reading beyond the end returns 0 bytes; seeking there did not make the file longer.
    EXPECT_EQ(0u, f.Read(buf, 4));
}

TEST_F(ZvFile, SeekRefusesWhatThirtyTwoBitsCannotSayWithoutMoving) {
    std::wstring p = Put(L"seek.bin", "0123456789");
    ZV::CFile f;
    ASSERT_TRUE(f.Open(p.c_str(), true, false));
    // A non-zero start lets the loop see a refused seek that moved the pointer to 0.
    ASSERT_TRUE(f.Seek(5, FILE_BEGIN));
    // Each target lies below 0 or above 0xFFFFFFFF. From position 5, -100 would give -95. For 4
    // GiB + 5 a cut-off offset would land on 5 again, so there the return value, not the position,
    // tells the difference.
    const struct {
        __int64 offset;
        unsigned long method;
    } refused[] = {
        {(__int64)(4 * kGiB), FILE_BEGIN},
        {(__int64)(4 * kGiB) + 5, FILE_BEGIN},  // low 32 bits would be 5
        {-1, FILE_BEGIN},
        {(__int64)(5 * kGiB), FILE_CURRENT},
        {-(__int64)(5 * kGiB), FILE_END},
        {-100, FILE_CURRENT},  // before the start
    };
    for (const auto& r : refused) {
        EXPECT_FALSE(f.Seek(r.offset, r.method)) << r.offset << " " << r.method;
        EXPECT_EQ(5u, f.GetCurPosition()) << r.offset << " " << r.method;
    }
    EXPECT_TRUE(f.Seek(-2, FILE_END));
    EXPECT_EQ(8u, f.GetCurPosition());
    // 3 GiB is 0xC0000000, which is negative when read as a signed 32-bit number. The seek has to
    // take it as a forward distance.
    EXPECT_TRUE(f.Seek(3 * kGiB, FILE_BEGIN));  // above 2 GiB: not a negative distance
    EXPECT_EQ((unsigned long)(3 * kGiB), f.GetCurPosition());
}

TEST_F(ZvFile, HugeFilesReportFullSizesAndRefuseWholeReads) {
    std::wstring big = dir.Path(L"big.bin");
    ASSERT_TRUE(MakeHugeFile(big, 5 * kGiB));
    EXPECT_EQ((__int64)(5 * kGiB), ZV::CFile::GetLargeFileSize(big.c_str()));
    // 5 GiB modulo 4 GiB is 1 GiB: the 32-bit size drops the high part, and GetLargeFileSize is
    // the one that reports the whole value.
    EXPECT_EQ((unsigned long)((5 * kGiB) & 0xFFFFFFFF), ZV::CFile::GetSize(big.c_str()));
    {
        ZV::CFile f;
        ASSERT_TRUE(f.Open(big.c_str(), true, false));
        EXPECT_EQ((unsigned long)kGiB, f.GetSize());  // the low 32 bits
        std::string s = "stale";
        // A whole read must go by the full size. Going by the low 32 bits, it would take this file
        // for one of 1 GiB.
        EXPECT_FALSE(f.Read(s));
        EXPECT_TRUE(s.empty());
    }
    // 4 GiB - 1: a 32-bit size + 1 would be 0.
    std::wstring edge = dir.Path(L"edge.bin");
    ASSERT_TRUE(MakeHugeFile(edge, 4 * kGiB - 1));
    {
        ZV::CFile f;
        ASSERT_TRUE(f.Open(edge.c_str(), true, false));
        std::vector<unsigned char> raw(2, 1);
        EXPECT_FALSE(f.Read(raw));
        EXPECT_TRUE(raw.empty());
        std::wstring w = L"stale";
        EXPECT_FALSE(f.Read(w));
        EXPECT_TRUE(w.empty());
    }
    // Just above the cap.
    std::wstring over = dir.Path(L"over.bin");
    // One byte over kMaxWholeRead, the smallest size that has to be refused.
    ASSERT_TRUE(MakeHugeFile(over, ZV::CFile::kMaxWholeRead + 1));
    ZV::CFile f;
    ASSERT_TRUE(f.Open(over.c_str(), true, false));
    std::vector<unsigned char> raw;
    EXPECT_FALSE(f.Read(raw));
    // The objects for big.bin and edge.bin ended with their blocks; this one lives on, so it is
    // closed by hand to keep its handle out of the way of the deletion.
    f.Close();
    DeleteFileW(big.c_str());
    DeleteFileW(edge.c_str());
    DeleteFileW(over.c_str());
}

TEST_F(ZvFile, LockedFilesFailCleanly) {
    std::wstring p = Put(L"locked.bin", "locked content");
    {
        // Held without sharing: no open at all.
        vorello::unique_handle h(CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(h);
        ZV::CFile f;
        EXPECT_FALSE(f.Open(p.c_str(), true, false));
        // Asks for truncation on purpose: the refusal must come before any content is lost, which
        // the last check of this test confirms.
        EXPECT_FALSE(f.Open(p.c_str(), false, true));
        EXPECT_EQ(0u, ZV::CFile::GetSize(p.c_str()));
    }
    {
        // Shared, but with a byte range locked by another handle.
        vorello::unique_handle h(CreateFileW(p.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                             nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_TRUE(h);
        // The zeroed structure sets the offset to 0, so together with the length 4 the lock covers
        // the first four bytes. LOCKFILE_FAIL_IMMEDIATELY makes a conflict fail at once instead of
        // blocking the test.
        OVERLAPPED ov = {};
        ASSERT_TRUE(LockFileEx(h.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 4, 0, &ov));
        ZV::CFile f;
        // FILE_SHARE_WRITE is needed because the other handle has write access; without it the
        // open itself would fail as a sharing violation and the range lock would never be met.
        ASSERT_TRUE(f.Open(p.c_str(), GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ | FILE_SHARE_WRITE));
        // Windows refuses the locked range; Wine does not enforce range locks
        // on reads. Either way the result is all or nothing.
        std::string s = "stale";
        if (f.Read(s)) {
            EXPECT_EQ("locked content", s);
        } else {
            EXPECT_TRUE(s.empty());
        }
        // Unlocking takes the same offset and length as the lock.
        UnlockFileEx(h.get(), 0, 4, 0, &ov);
    }
    EXPECT_EQ("locked content", ScratchDir::ReadAll(p));
}

TEST_F(ZvFile, PathsLongerThanMaxPathFailCleanlyOrWorkWhole) {
    // Folder() ends in a backslash, so names can be appended directly. The loop goes on until the
    // path has at least 300 characters (MAX_PATH is 260), while each single folder name stays
    // short.
    std::wstring deep = dir.Folder();
    while (deep.size() < MAX_PATH + 40) deep += L"a-long-folder-name\\";
    // None of these folders exists yet, so opening, creating and both size queries have to fail.
    std::wstring missing = deep + L"missing.bin";
    ZV::CFile f;
    EXPECT_FALSE(f.Open(missing.c_str(), true, false));
    EXPECT_FALSE(f.Open(missing.c_str(), false, true));  // its folder does not exist
    EXPECT_EQ(0u, ZV::CFile::GetSize(missing.c_str()));
    EXPECT_EQ(0, ZV::CFile::GetLargeFileSize(missing.c_str()));

    // Made through the long-path prefix; a plain open may or may not reach
    // it, but must never reach anything else.
    const std::wstring prefix = L"\\\\?\\";
    // CreateDirectoryW makes one level per call, so the walk goes from the outermost new folder
    // inwards. The scratch folder itself already exists and is skipped.
    for (size_t i = dir.Folder().size(); i < deep.size(); ++i)
        if (deep[i] == L'\\') CreateDirectoryW((prefix + deep.substr(0, i)).c_str(), nullptr);
    std::wstring file = deep + L"present.bin";
    ASSERT_TRUE(ScratchDir::WriteAll(prefix + file, "deep"));
    if (f.Open(file.c_str(), true, false)) {
        std::string s;
        EXPECT_TRUE(f.Read(s));
        EXPECT_EQ("deep", s);
        f.Close();
    }
    // Through the prefix the open has to succeed, unlike the plain path above, so this part is
    // asserted.
    ZV::CFile prefixed;
    ASSERT_TRUE(prefixed.Open((prefix + file).c_str(), true, false));
    EXPECT_EQ(4u, prefixed.GetSize());
    std::string s;
    EXPECT_TRUE(prefixed.Read(s));
    EXPECT_EQ("deep", s);
    prefixed.Close();
    EXPECT_TRUE(DeleteFileW((prefix + file).c_str()));
    // RemoveDirectoryW takes empty folders only, so the walk runs from the deepest level outwards
    // and stops before the scratch folder.
    for (size_t i = deep.size() - 1; i > dir.Folder().size(); --i)
        if (deep[i] == L'\\') RemoveDirectoryW((prefix + deep.substr(0, i)).c_str());
}

TEST_F(ZvFile, CopiesOwnTheirOwnHandle) {
    std::wstring p = Put(L"copy.bin", "shared");
    ZV::CFile a;
    ASSERT_TRUE(a.Open(p.c_str(), true, false));
    // Copying an open file must give the copy a handle of its own. If both shared one, closing the
    // original would break the seek and read that follow.
    ZV::CFile b(a);
    EXPECT_STREQ(a.GetFilename(), b.GetFilename());
    a.Close();
    ASSERT_TRUE(b.Seek(0, FILE_BEGIN));  // still open after the original closed
    std::string s;
    EXPECT_TRUE(b.Read(s));
    EXPECT_EQ("shared", s);
    ZV::CFile c;
    c = b;
    b.Close();
    // b has already read to the end. Going back to the start avoids relying on the position that
    // the assigned object begins with.
    ASSERT_TRUE(c.Seek(0, FILE_BEGIN));
    EXPECT_TRUE(c.Read(s));
    EXPECT_EQ("shared", s);
    // Copying a closed file is allowed and gives another closed one.
    ZV::CFile closed, copy(closed);
    EXPECT_EQ(0xFFFFFFFFu, copy.GetCurPosition());
    c = closed;  // drops its own handle
    EXPECT_EQ(0xFFFFFFFFu, c.GetCurPosition());
    EXPECT_TRUE(DeleteFileW(p.c_str()));  // nothing left open
}

// The static forms take a path and need no open object. They answer 0 for a null name and a
// missing file, and GetSize does so for a folder too, so a 0 does not tell a failure from an empty
// file.
TEST_F(ZvFile, StaticSizes) {
    EXPECT_EQ(0u, ZV::CFile::GetSize(nullptr));
    EXPECT_EQ(0, ZV::CFile::GetLargeFileSize(nullptr));
    EXPECT_EQ(0u, ZV::CFile::GetSize(dir.Path(L"none").c_str()));
    std::wstring p = Put(L"s.bin", "12345");
    EXPECT_EQ(5u, ZV::CFile::GetSize(p.c_str()));
    EXPECT_EQ(5, ZV::CFile::GetLargeFileSize(p.c_str()));
    EXPECT_EQ(0u, ZV::CFile::GetSize(dir.Folder().c_str()));  // a folder is no file
}

}  // namespace
