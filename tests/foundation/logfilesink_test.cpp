/*
 * Checks how FileLogProvider buffers, writes, rotates and packs log files, and what the header
 * text holds. Most tests drive a sink directly: Line builds a numbered line, WriteLine scrambles
 * it and passes it to Write, and ReadLines decodes the file from disk and strips the header. Time
 * comes from the shared g_tick through FakeTick, so a write-out by age happens only when a test
 * moves that counter. Packed logs are read back out of their zip archives and decoded under the
 * log's own name. The last test starts real child processes and inspects what they leave on disk.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <share.h>

#include <cstdio>
#include <string>
#include <vector>

#include "include/logfilesink.h"
#include "include/logscramble.h"
#include "include/osversion.h"
#include "childprocess.h"
#include "logfilereader.h"
#include "scratchdir.h"
#include "zipentries.h"

namespace {

// Milliseconds the sink sees as the current time. The value outlives each test, so a test that
// depends on an exact start sets it first; the others only need it to stand still.
DWORD g_tick = 0;
DWORD WINAPI FakeTick() { return g_tick; }

const wchar_t kKey = L'K';

// Gives the bare file name, without a folder. The last character is the key letter, so the default
// is app(1957.2312)20240101000000.logK; ReadLines hands the decoder no other key, so the name must
// carry the letter given to Open.
std::wstring LogName(const wchar_t* stem = L"app(1957.2312)20240101000000") {
    return std::wstring(stem) + L".log" + kKey;
}

// Hands a line to the sink as the log worker does: scrambled with the key byte.
int WriteLine(FileLogProvider& sink, std::wstring line) {
    // Scrambling works in place, so the line is taken by value and the caller keeps its readable
    // copy for comparison. Both calls take the length in characters, not bytes.
    vorello::ScrambleLogText(&line[0], line.size(), vorello::LogKeyByteFromLetter(kKey));
    return sink.Write(line.c_str(), static_cast<unsigned long>(line.size()));
}

// The text depends only on i and width, so a test can rebuild line i and compare it whole. The
// width leaves out the newline: Line(3, 200) is 201 units long and padded with 'd'. A width
// shorter than the fixed head adds no padding.
std::wstring Line(int i, size_t width = 0) {
    wchar_t head[64];
    _snwprintf(head, 63, L"[I]\t42\t2026-12-26 03:00:00:000\tline %d ", i);
    head[63] = 0;
    std::wstring s = head;
    if (s.size() < width) s.append(width - s.size(), static_cast<wchar_t>(L'a' + i % 26));
    return s + L"\n";
}

// What the file holds now, decoded; the header must come first.
std::vector<std::wstring> ReadLines(const std::wstring& path, bool* ok = nullptr) {
    DecodedLog log = DecodeLogBytes(ScratchDir::ReadAll(path), path);
    const CString& header = vorello::LogFileHeaderText();
    // A missing or damaged header gives an empty list as well as false in ok, so a test that only
    // checks the number of lines fails too.
    bool good = log.ok && log.text.compare(0, header.GetLength(), header.GetString()) == 0;
    if (ok) *ok = good;
    if (!good) return {};
    return SplitLogLines(log.text.substr(header.GetLength()));
}

// Leaves out the two-byte mark at the start, so 0 means that neither header nor lines have reached
// the disk. A file shorter than the mark also gives 0 instead of wrapping below zero.
size_t BytesAfterMark(const std::wstring& path) {
    std::string bytes = ScratchDir::ReadAll(path);
    return bytes.size() < 2 ? 0 : bytes.size() - 2;
}

size_t HeaderBytes() { return vorello::LogFileHeaderText().GetLength() * sizeof(wchar_t); }

}  // namespace

TEST(LogFileSink, HeaderNamesVersionsScreenAndSystem) {
    const CString& header = vorello::LogFileHeaderText();
    const CString expected_start =
        L"mainVersion=19, subVersion=57 BuildNo=2312 PrivateNo=1023 ScreenWidth = ";
    EXPECT_EQ(expected_start, header.Left(expected_start.GetLength())) << header.GetString();
    CString size;
    size.Format(L"ScreenWidth = %d  nScreenHeight= %d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_NE(-1, header.Find(size));
    // The system's name follows the version the system reports (see also
    // LogFileSinkInLogger for other reported versions).
    unsigned long major = 0, minor = 0;
    vorello::GetOsVersion(major, minor);
    const struct {
        unsigned long major, minor;
        const wchar_t* name;
    } names[] = {{10, 0, L"Win10 \r\n"}, {6, 3, L"Win8.1 \r\n"}, {6, 2, L"Win8.0 \r\n"},
                 {6, 1, L"Win7 \r\n"},   {6, 0, L"Windows Vista \r\n"}, {5, 1, L"Windows XP \r\n"}};
    // The table runs from newest to oldest and the first entry at or below the reported version
    // wins. A reported 6.1 passes over 10.0, 6.3 and 6.2 and stops at Win7. Below 5.1 the name
    // stays empty, and the check of the header's end then compares two empty strings.
    const wchar_t* expected = L"";
    for (const auto& n : names)
        if (major > n.major || (major == n.major && minor >= n.minor)) {
            expected = n.name;
            break;
        }
    EXPECT_EQ(CString(expected), header.Right(static_cast<int>(wcslen(expected))))
        << CStringA(header).GetString();

    EXPECT_TRUE(vorello::IsWindowsVersionAtLeast(major, minor));
    EXPECT_TRUE(vorello::IsWindowsVersionAtLeast(major, 0));
    EXPECT_TRUE(vorello::IsWindowsVersionAtLeast(major - 1, 99));
    EXPECT_FALSE(vorello::IsWindowsVersionAtLeast(major, minor + 1));
    EXPECT_FALSE(vorello::IsWindowsVersionAtLeast(major + 1, 0));
}

TEST(LogFileSink, FileStartsWithMarkAndHeaderAndReadsBackInOrder) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    EXPECT_EQ(1, sink.m_nType);
    EXPECT_EQ(CString(path.c_str()), sink.CurrentPath());
    EXPECT_EQ(CString(path.c_str()), sink.FirstPath());
    // Nothing but the mark until a write-out.
    EXPECT_EQ("\xFF\xFE", ScratchDir::ReadAll(path));
    for (int i = 0; i < 50; ++i) ASSERT_EQ(1, WriteLine(sink, Line(i)));
    sink.Flush();
    std::vector<std::wstring> lines = ReadLines(path);
    ASSERT_EQ(50u, lines.size());
    for (int i = 0; i < 50; ++i) EXPECT_EQ(Line(i), lines[i]);
    EXPECT_EQ(BytesAfterMark(path), sink.m_nTotalBytes);
    sink.Close();
}

TEST(LogFileSink, LineMoreThanTenSecondsAfterTheLastWriteOutWritesOutFirst) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    // Start just before the tick counter wraps: distances across the wrap
    // count one less than the plain difference.
    g_tick = 0xFFFFF000u;
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    WriteLine(sink, Line(0));
    g_tick = 0xFFFFF000u + 10000;  // exactly 10000 ms: not yet
    WriteLine(sink, Line(1));
    EXPECT_EQ(0u, BytesAfterMark(path));
    g_tick = 0xFFFFF000u + 10001;  // across the wrap: 10001 - 1 = 10000, still not
    WriteLine(sink, Line(2));
    EXPECT_EQ(0u, BytesAfterMark(path));
    g_tick = 0xFFFFF000u + 10002;
    WriteLine(sink, Line(3));  // writes out header and lines 0..2, keeps 3
    std::vector<std::wstring> lines = ReadLines(path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(Line(2), lines[2]);
    // Age counts from the write-out, not from the line.
    g_tick += 10000;
    WriteLine(sink, Line(4));
    EXPECT_EQ(3u, ReadLines(path).size());
    g_tick += 1;
    WriteLine(sink, Line(5));
    lines = ReadLines(path);
    ASSERT_EQ(5u, lines.size());
    for (int i = 0; i < 5; ++i) EXPECT_EQ(Line(i), lines[i]);
    sink.Close();
}

TEST(LogFileSink, FullBufferIsWrittenOutBeforeTheLineThatWouldOverflowIt) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    g_tick = 1000;
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    const size_t width = 1000;
    // Counts the whole lines of 1001 units that fit behind the header in 0x80000 units. With a
    // header of 100 units, say, (524288 - 100) / 1001 gives 523 lines and leaves 665 units, too
    // few for one more.
    const size_t fit = (FileLogProvider::kBufferUnits - vorello::LogFileHeaderText().GetLength()) / (width + 1);
    for (size_t i = 0; i < fit; ++i) WriteLine(sink, Line(static_cast<int>(i), width));
    EXPECT_EQ(0u, BytesAfterMark(path));
    WriteLine(sink, Line(static_cast<int>(fit), width));
    EXPECT_EQ(HeaderBytes() + fit * (width + 1) * sizeof(wchar_t), BytesAfterMark(path));
    sink.Flush();
    std::vector<std::wstring> lines = ReadLines(path);
    ASSERT_EQ(fit + 1, lines.size());
    for (size_t i = 0; i <= fit; ++i) ASSERT_EQ(Line(static_cast<int>(i), width), lines[i]) << i;
    sink.Close();
}

TEST(LogFileSink, LineLongerThanTheBufferIsWrittenAtOnceAfterTheBufferedLines) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    g_tick = 5000;
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    // These two are still buffered when the huge line arrives, so writing that line to the file
    // without emptying the buffer first would put it ahead of them.
    WriteLine(sink, Line(0));
    WriteLine(sink, Line(1));
    const std::wstring huge = Line(2, FileLogProvider::kBufferUnits);  // 0x80001 units with its '\n'
    ASSERT_EQ(FileLogProvider::kBufferUnits + 1, huge.size());
    WriteLine(sink, huge);
    std::vector<std::wstring> lines = ReadLines(path);  // no flush needed
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(Line(0), lines[0]);
    EXPECT_EQ(Line(1), lines[1]);
    EXPECT_TRUE(huge == lines[2]);
    WriteLine(sink, Line(3));
    sink.Flush();
    lines = ReadLines(path);
    ASSERT_EQ(4u, lines.size());
    EXPECT_EQ(Line(3), lines[3]);
    sink.Close();
}

TEST(LogFileSink, CloseLeavesAnArchiveHoldingTheLogByteForByte) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    for (int i = 0; i < 300; ++i) WriteLine(sink, Line(i, 120));
    sink.Flush();
    const std::string bytes = ScratchDir::ReadAll(path);
    // Each line is 121 units or 242 bytes, so 300 lines give 72600 bytes. The check against 72000
    // makes sure that the comparison below covers a full log.
    ASSERT_GT(bytes.size(), 300u * 240);
    sink.Close();

    EXPECT_FALSE(ScratchDir::Exists(path));
    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries((path + L".zip").c_str(), &entries));
    ASSERT_EQ(1u, entries.size());
    const std::wstring wname = LogName();
    // The entry carries the file name without its folder. Copying it unit by unit into a narrow
    // string works because the name is plain ASCII.
    EXPECT_EQ(std::string(wname.begin(), wname.end()), entries[0].name);
    EXPECT_TRUE(bytes == entries[0].data);
    EXPECT_EQ(0, WriteLine(sink, Line(0)));  // no file any more
}

// A second process of the same name closing a log of the same name packs it
// under the next free archive name; the first archive stays as it was.
TEST(LogFileSink, AnExistingArchiveIsNeverReplaced) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    // Each Close removes the log again, so the next run can open the same path while the earlier
    // archives are still in the way.
    for (int run = 0; run < 3; ++run) {
        FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
        ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
        WriteLine(sink, Line(run));
        sink.Close();
        EXPECT_FALSE(ScratchDir::Exists(path)) << run;
    }
    const std::wstring names[3] = {path + L".zip", path + L".2.zip", path + L".3.zip"};
    for (int run = 0; run < 3; ++run) {
        std::vector<ZipEntry> entries;
        ASSERT_EQ(UNZ_OK, ReadZipEntries(names[run].c_str(), &entries)) << run;
        ASSERT_EQ(1u, entries.size());
        // The log's path is given here, not the archive's, because the byte scrambling depends on
        // the name the log had while it was written.
        DecodedLog log = DecodeLogBytes(entries[0].data, path);
        ASSERT_TRUE(log.ok) << run;
        EXPECT_NE(log.text.find(Line(run)), std::wstring::npos) << run;
    }
}

// An archive being packed (by another process, or left by a worker stopped
// in the middle) sits under "<archive>.part" and keeps that name: the log
// gets the next name, and no archive name ever holds a half-written file.
TEST(LogFileSink, AnArchiveIsNamedOnlyOnceItIsWhole) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    const std::wstring busy = path + L".zip.part";
    {
        // The file only has to exist: its handle closes at the end of this block, and the empty
        // .part alone makes the sink pass over the first archive name.
        vorello::unique_handle h(CreateFileW(busy.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
        ASSERT_TRUE(h);
    }
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    WriteLine(sink, Line(3));
    sink.Close();
    EXPECT_FALSE(ScratchDir::Exists(path + L".zip"));
    EXPECT_TRUE(ScratchDir::Exists(busy));
    EXPECT_FALSE(ScratchDir::Exists(path + L".2.zip.part"));
    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries((path + L".2.zip").c_str(), &entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_FALSE(ScratchDir::Exists(path));
}

TEST(LogFileSink, LogIsKeptWhenItsArchiveCannotBeWritten) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    WriteLine(sink, Line(7));
    {
        // Another program holds the log without letting it be read: it cannot be packed.
        vorello::unique_handle held(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        // FILE_SHARE_WRITE is needed because the sink already has the log open for writing.
        // Leaving out FILE_SHARE_READ is what makes the read for packing fail while this handle
        // lives.
        ASSERT_TRUE(held);
        sink.Close();
    }
    EXPECT_FALSE(ScratchDir::Exists(path + L".zip"));  // no empty or partial archive is left
    std::vector<std::wstring> lines = ReadLines(path);
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(Line(7), lines[0]);
}

TEST(LogFileSink, RotatesAtTheThresholdAndKeepsEveryLineInOrder) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    const std::wstring stem = dir.Path(L"app(1957.2312)20240101000000");
    g_tick = 0;
    // 60 lines of 201 units are 24120 bytes, nearly three times the threshold of 8192, so the log
    // has to change files at least twice.
    FileLogProvider sink(8192, FakeTick);
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    // Each line comes more than 10 s after the last, so each writes out the one before.
    std::vector<std::wstring> files(1, path);
    const int kLines = 60;
    for (int i = 0; i < kLines; ++i) {
        g_tick += 10001;
        ASSERT_EQ(1, WriteLine(sink, Line(i, 200)));
        std::wstring current = sink.CurrentPath().GetString();
        if (current != files.back()) files.push_back(current);
    }
    sink.Flush();
    ASSERT_GE(files.size(), 3u);
    EXPECT_EQ(CString(path.c_str()), sink.FirstPath());

    // Runs on across all the files, so a line that is lost, repeated or out of place at a change
    // of file breaks the comparison.
    int next = 0;
    for (size_t f = 0; f < files.size(); ++f) {
        SCOPED_TRACE(files[f]);
        std::vector<std::wstring> lines;
        if (f + 1 < files.size()) {
            // A closed file: only its archive is left, holding the file's name.
            EXPECT_FALSE(ScratchDir::Exists(files[f]));
            std::vector<ZipEntry> entries;
            ASSERT_EQ(UNZ_OK, ReadZipEntries((files[f] + L".zip").c_str(), &entries));
            ASSERT_EQ(1u, entries.size());
            const std::wstring name = files[f].substr(dir.Folder().size());
            EXPECT_EQ(std::string(name.begin(), name.end()), entries[0].name);
            DecodedLog log = DecodeLogBytes(entries[0].data, name);
            ASSERT_TRUE(log.ok);
            const CString& header = vorello::LogFileHeaderText();
            ASSERT_EQ(0, log.text.compare(0, header.GetLength(), header.GetString()));
            lines = SplitLogLines(log.text.substr(header.GetLength()));
            EXPECT_GE(entries[0].data.size() - 2, 8192u);
        } else {
            bool ok = false;
            lines = ReadLines(files[f], &ok);
            ASSERT_TRUE(ok);
        }
        if (f > 0) {
            // <first path up to its last dot>-<n>.log<key letter>
            const std::wstring prefix = stem + L"-";
            ASSERT_EQ(prefix, files[f].substr(0, prefix.size()));
            // What follows the dash must be one or more digits and then the five characters .logK.
            // The stem has a dot of its own in 1957.2312, so the number goes in before the last
            // dot, not the first.
            const std::wstring rest = files[f].substr(prefix.size());
            ASSERT_GT(rest.size(), 5u);
            EXPECT_EQ(std::wstring(L".log") + kKey, rest.substr(rest.size() - 5));
            EXPECT_EQ(rest.size() - 5, wcsspn(rest.c_str(), L"0123456789"));
        }
        for (const std::wstring& line : lines) {
            ASSERT_LT(next, kLines);
            ASSERT_EQ(Line(next, 200), line);
            ++next;
        }
    }
    EXPECT_EQ(kLines, next);
    sink.Close();
}

TEST(LogFileSink, SecondWriterGetsANumberedFileOfItsOwn) {
    ScratchDir dir;
    const std::wstring path = dir.Path(LogName().c_str());
    FileLogProvider first(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, first.Open(path.c_str(), kKey));
    // No second writer gets in; readers do.
    EXPECT_EQ(nullptr, _wfsopen(path.c_str(), L"ab", _SH_DENYNO));
    FILE* reader = _wfsopen(path.c_str(), L"rb", _SH_DENYNO);
    EXPECT_NE(nullptr, reader);
    if (reader) fclose(reader);

    // Open succeeds although the path is taken, but the sink ends up on another file. Both are
    // then written side by side to show that neither receives the other's line.
    FileLogProvider second(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, second.Open(path.c_str(), kKey));
    EXPECT_NE(first.CurrentPath(), second.CurrentPath());
    WriteLine(first, Line(1));
    WriteLine(second, Line(2));
    first.Flush();
    second.Flush();
    std::vector<std::wstring> a = ReadLines(path), b = ReadLines(second.CurrentPath().GetString());
    ASSERT_EQ(1u, a.size());
    ASSERT_EQ(1u, b.size());
    EXPECT_EQ(Line(1), a[0]);
    EXPECT_EQ(Line(2), b[0]);
    first.Close();
    second.Close();
}

TEST(LogFileSink, InitFromALoggerPointsItsLogFileAtTheNumberedFallBack) {
    // A logger object of the test's own, never made the singleton and never
    // deleted: its release would switch logging off for the whole process.
    Loger* loger = new Loger;
    FileLogProvider unnamed(FileLogProvider::kRotateBytes, FakeTick);
    EXPECT_EQ(0, unnamed.Init(loger));  // no "logfile" yet

    ScratchDir dir;
    const std::wstring stem = dir.Path(L"host(1957.2312)20240101000000");
    const std::wstring path = stem + L".log" + loger->GetKeyLetter();
    loger->SetLogFilePath(path.c_str());
    FileLogProvider holder(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, holder.Open(path.c_str(), loger->GetKeyLetter()));

    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    ASSERT_EQ(1, sink.Init(loger));
    CString now;
    loger->GetLogFilePath(now);
    // Init stores the path it really got in the logger, while FirstPath keeps the one first asked
    // for.
    EXPECT_EQ(sink.CurrentPath(), now);
    EXPECT_EQ((stem + L"-").c_str(), now.Left(static_cast<int>(stem.size()) + 1));
    EXPECT_EQ(CString(path.c_str()), sink.FirstPath());
    std::wstring line = Line(9);
    // WriteLine would scramble with kKey, so this line is prepared with the logger's own key byte.
    vorello::ScrambleLogText(&line[0], line.size(), loger->GetKeyByte());
    sink.Write(line.c_str(), static_cast<unsigned long>(line.size()));
    sink.Flush();
    std::vector<std::wstring> lines = ReadLines(now.GetString());
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(Line(9), lines[0]);
    sink.Close();
    holder.Close();
}

TEST(LogFileSink, FolderThatCannotBeMadeLeavesTheSinkWithoutAFile) {
    ScratchDir dir;
    // The characters | and < are not allowed in Windows file names, so this folder cannot be
    // created.
    const std::wstring bad = dir.Path(L"no|such<folder\\") + LogName();
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    EXPECT_EQ(0, sink.Open(bad.c_str(), kKey));
    EXPECT_EQ(0, WriteLine(sink, Line(1)));
    EXPECT_EQ(0, sink.Init(nullptr));  // no first path: no rotation either
    EXPECT_EQ(1, sink.Flush());
    EXPECT_EQ(1, sink.Close());
    EXPECT_EQ(0u, sink.m_nTotalBytes);
}

TEST(LogFileSink, RefusesEmptyInput) {
    ScratchDir dir;
    FileLogProvider sink(FileLogProvider::kRotateBytes, FakeTick);
    EXPECT_EQ(0, sink.Open(CString(), kKey));
    EXPECT_EQ(0, sink.Write(L"x", 1));  // no file
    const std::wstring path = dir.Path(LogName().c_str());
    ASSERT_EQ(1, sink.Open(path.c_str(), kKey));
    EXPECT_EQ(0, sink.Open(path.c_str(), kKey));  // already open
    EXPECT_EQ(0, sink.Init(nullptr));             // rotation only once closed
    EXPECT_EQ(0, sink.Write(nullptr, 5));
    EXPECT_EQ(0, sink.Write(L"x", 0));
    sink.Close();
}

// ---- Through the logger, in a host process of its own ---------------------------

namespace {

// Wine looks up settings for a single program under its file name here, so the entry reaches the
// child and leaves this test process alone.
const wchar_t kChildAppKey[] = L"Software\\Wine\\AppDefaults\\vc-logchild.exe";

// Files of a folder (not folders), by name.
std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    // The folder must end in a backslash because the wildcard is appended directly. A folder that
    // does not exist gives the same empty list as an empty one.
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(fd.cFileName);
    } while (FindNextFileW(h, &fd));
    FindClose(h);
    return names;
}

}  // namespace

TEST(LogFileSinkInLogger, HostGetsItsLogUnderLogFolderPackedAtRelease) {
    // Wine reports Windows 10 to the child, whatever this prefix says.
    HKEY key = nullptr;
    ASSERT_EQ(0, RegCreateKeyExW(HKEY_CURRENT_USER, kChildAppKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                                 nullptr));
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"win10"), 6 * sizeof(wchar_t));
    RegCloseKey(key);

    ScratchDir dir;
    ScratchDir spoilt;
    // The trailing backslash is cut off because the path goes in quotes on the command line, where
    // a backslash right before the closing quote would escape that quote.
    const std::wstring root = dir.Folder().substr(0, dir.Folder().size() - 1);
    // A log root that cannot be made: the child must still log to its other sinks.
    const std::wstring badRoot = spoilt.Path(L"no|such<root");
    const int kLines = 3000;
    HANDLE good = vctest::StartChild(L"vc-logchild.exe", L"\"" + root + L"\" 3000 long");
    HANDLE bad = vctest::StartChild(L"vc-logchild.exe", L"\"" + badRoot + L"\" 200");
    // Both children must be finished before the version setting is deleted and the folders are
    // read: they look the setting up while running, and the archive appears only once the log is
    // closed.
    EXPECT_EQ(0, vctest::FinishChild(good));
    EXPECT_EQ(0, vctest::FinishChild(bad));
    RegDeleteKeyW(HKEY_CURRENT_USER, kChildAppKey);

    EXPECT_TRUE(FilesIn(spoilt.Folder()).empty());
    WIN32_FIND_DATAW fd;
    HANDLE anything = FindFirstFileW((spoilt.Folder() + L"*").c_str(), &fd);
    // FilesIn skips folders, so a folder left behind would go unseen there. This pass counts
    // everything except the two dot entries.
    int entriesInSpoilt = 0;
    if (anything != INVALID_HANDLE_VALUE) {
        do {
            if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) ++entriesInSpoilt;
        } while (FindNextFileW(anything, &fd));
        FindClose(anything);
    }
    EXPECT_EQ(0, entriesInSpoilt);

    // <root>\Log\<process base name>\<name>(1957.2312)<local time>.log<key>.zip, and no log left.
    const std::wstring folder = dir.Path(L"Log\\vc-logchild\\");
    std::vector<std::wstring> files = FilesIn(folder);
    ASSERT_EQ(1u, files.size());
    const std::wstring zipName = files[0];
    const std::wstring prefix = L"vc-logchild(1957.2312)";
    // 14 digits of time, 5 characters for .log and the key letter, and 4 for .zip: 22 + 14 + 5 + 4
    // = 45 characters in all.
    ASSERT_EQ(prefix.size() + 14 + 5 + 4, zipName.size()) << std::string(zipName.begin(), zipName.end());
    EXPECT_EQ(prefix, zipName.substr(0, prefix.size()));
    EXPECT_EQ(14u, wcsspn(zipName.c_str() + prefix.size(), L"0123456789"));
    const std::wstring logName = zipName.substr(0, zipName.size() - 4);
    EXPECT_EQ(L".log", logName.substr(logName.size() - 5, 4));
    const wchar_t keyLetter = logName[logName.size() - 1];
    EXPECT_TRUE(keyLetter >= L'A' && keyLetter <= L'Z');
    EXPECT_EQ(L".zip", zipName.substr(zipName.size() - 4));

    std::vector<ZipEntry> entries;
    ASSERT_EQ(UNZ_OK, ReadZipEntries((folder + zipName).c_str(), &entries));
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ(std::string(logName.begin(), logName.end()), entries[0].name);
    DecodedLog log = DecodeLogBytes(entries[0].data, logName);
    ASSERT_TRUE(log.ok);
    const std::wstring headStart = L"mainVersion=19, subVersion=57 BuildNo=2312 PrivateNo=1023 ScreenWidth = ";
    ASSERT_EQ(headStart, log.text.substr(0, headStart.size()));
    // The end of the header is searched for, not taken from LogFileHeaderText, because the child
    // is told it runs on Windows 10 while this process may see another version. The text searched
    // for is 8 characters long, hence the + 8 below.
    const size_t headEnd = log.text.find(L"Win10 \r\n");
    ASSERT_NE(std::wstring::npos, headEnd);

    // "[I]\t<thread>\t<time>\tchild line <i>\n", in order, the long line after the middle one.
    std::vector<std::wstring> lines = SplitLogLines(log.text.substr(headEnd + 8));
    int next = 0;
    bool sawLong = false;
    for (const std::wstring& line : lines) {
        size_t at = line.find(L"\tchild line ");
        if (at == std::wstring::npos) continue;  // the library's own lines
        ASSERT_EQ(L"[I]\t", line.substr(0, 4));
        if (line.compare(at, 17, L"\tchild line long ") == 0) {
            EXPECT_EQ(kLines / 2 + 1, next);
            EXPECT_EQ(at + 17 + 600000 + 1, line.size());
            sawLong = true;
            continue;
        }
        wchar_t expected[32];
        _snwprintf(expected, 31, L"\tchild line %d\n", next);
        expected[31] = 0;
        ASSERT_EQ(std::wstring(expected), line.substr(at)) << next;
        ++next;
    }
    EXPECT_EQ(kLines, next);
    EXPECT_TRUE(sawLong);
}
