// The memory log ring and the log exports: the ring's cyclic writes and its
// readers, the logger's own ring beside its file, the export files, and a
// ring that outlives the process that wrote it.
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <string>
#include <vector>

#include "childprocess.h"
#include "logexport.h"
#include "loger.h"
#include "logfilereader.h"
#include "logfilesink.h"
#include "loglines.h"
#include "logscramble.h"
#include "memorylogsink.h"
#include "scratchdir.h"

namespace {

const unsigned long kData = MemoryLogProvider::kDataBytes;

// A ring name no other test or process uses.
CString UniqueRingName(const wchar_t* what) {
    static LONG n = 0;
    CString name;
    name.Format(L"vc-test-ring-%u-%ld-%s", GetCurrentProcessId(), InterlockedIncrement(&n), what);
    return name;
}

struct RingHead {
    unsigned long position, wrapped;
};

RingHead HeadOf(const vorello::MemoryLogRingReader& reader) {
    const unsigned long* head = static_cast<const unsigned long*>(reader.View());
    return {head[0], head[1]};
}

std::wstring Units(size_t n, wchar_t first) {
    std::wstring s(n, L' ');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<wchar_t>(first + i % 26);
    return s;
}

// The logger's lines are the sinks' business; they read the switches.
void SwitchesOn() {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    loger->ChangeLogLevel(1, 1);
    loger->ChangeLogLevel(2, 1);
}

std::vector<std::wstring> LinesHolding(const std::wstring& text, const std::wstring& part) {
    std::vector<std::wstring> out;
    for (const std::wstring& line : SplitLogLines(text))
        if (line.find(part) != std::wstring::npos) out.push_back(line);
    return out;
}

std::wstring OwnRingName() {
    CString name;
    Loger::Instance(0, 0, CString())->GetLogMemoryName(name);
    return name.GetString();
}

}  // namespace

// ---------------------------------------------------------------- the ring

TEST(MemoryLogRing, WritesCyclicallyAndPublishesPositionAndWrapped) {
    const CString name = UniqueRingName(L"cyclic");
    MemoryLogProvider ring;
    ASSERT_EQ(ring.Open(name, L'K'), 1);
    vorello::MemoryLogRingReader reader;
    ASSERT_TRUE(reader.Open(name));
    EXPECT_EQ(reader.KeyLetter(), L'K');
    const unsigned char* key = nullptr;
    {
        vorello::unique_handle h(OpenFileMappingW(FILE_MAP_READ, FALSE, (name + L"Enc").GetString()));
        ASSERT_TRUE(static_cast<bool>(h));
        vorello::unique_mapview v(MapViewOfFile(h.get(), FILE_MAP_READ, 0, 0, 128));
        ASSERT_TRUE(static_cast<bool>(v));
        key = static_cast<const unsigned char*>(v.get());
        EXPECT_EQ(key[0], 'K');
        for (int i = 1; i < 128; ++i) EXPECT_EQ(key[i], 0) << i;
    }

    struct Case {
        size_t units;
        unsigned long position;
        unsigned long wrapped;
    };
    // Exactly the data area from position 0 wraps to 0; later writes go on
    // from there; one past the end is split.
    const Case cases[] = {
        {kData / 2, 0, 1},
        {5, 10, 1},
        {kData / 2 - 6, kData - 2, 1},
        {3, 4, 1},
    };
    for (const Case& c : cases) {
        std::wstring text = Units(c.units, L'a');
        EXPECT_EQ(ring.Write(text.data(), static_cast<unsigned long>(text.size())), 1);
        RingHead head = HeadOf(reader);
        EXPECT_EQ(head.position, c.position) << c.units;
        EXPECT_EQ(head.wrapped, c.wrapped) << c.units;
    }
    // The last write was split across the end: its 3 units read back whole
    // at the end of the ring's text, after the 2 before it.
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(vorello::CopyMemoryLogRing(reader.View(), reader.ViewBytes(), bytes));
    ASSERT_EQ(bytes.size(), kData);
    const wchar_t* units = reinterpret_cast<const wchar_t*>(bytes.data());
    const size_t n = bytes.size() / 2;
    EXPECT_EQ(std::wstring(units + n - 3, 3), L"abc");
    const unsigned char* data = static_cast<const unsigned char*>(reader.View()) + 8;
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(data)[0], L'b');  // tail at the start
    EXPECT_EQ(reinterpret_cast<const wchar_t*>(data)[kData / 2 - 1], L'a');

    EXPECT_EQ(ring.Close(), 1);
    std::wstring later(L"x");
    EXPECT_EQ(ring.Write(later.data(), 1), 0);
}

TEST(MemoryLogRing, LineLongerThanTheAreaKeepsItsFirstSixMiB) {
    const CString name = UniqueRingName(L"long");
    MemoryLogProvider ring;
    ASSERT_EQ(ring.Open(name, L'B'), 1);
    std::wstring start(L"12");
    ring.Write(start.data(), 2);
    std::wstring big = Units(kData / 2 + 100, L'a');
    ASSERT_EQ(ring.Write(big.data(), static_cast<unsigned long>(big.size())), 1);
    vorello::MemoryLogRingReader reader;
    ASSERT_TRUE(reader.Open(name));
    RingHead head = HeadOf(reader);
    EXPECT_EQ(head.position, 4u);
    EXPECT_EQ(head.wrapped, 1u);
    std::vector<unsigned char> bytes;
    ASSERT_TRUE(vorello::CopyMemoryLogRing(reader.View(), reader.ViewBytes(), bytes));
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2), big.substr(0, kData / 2));
}

// A section of the ring's name made smaller by someone else must not be
// written past its end.
TEST(MemoryLogRing, SmallerSectionOfTheSameNameIsRefused) {
    LogLines lines;
    const CString name = UniqueRingName(L"small");
    vorello::unique_handle squatter(
        CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096, name.GetString()));
    ASSERT_TRUE(static_cast<bool>(squatter));
    MemoryLogProvider ring;
    EXPECT_EQ(ring.Open(name, L'A'), 0);
    EXPECT_TRUE(lines.Has(L"operation:m_lpMapPoint")) << lines.All();
    std::wstring text(L"line");
    EXPECT_EQ(ring.Write(text.data(), 4), 0);
    vorello::MemoryLogRingReader reader;
    EXPECT_FALSE(reader.Open(name, true));
}

TEST(MemoryLogRing, ReaderOfAMissingRingFailsWithTheSystemsError) {
    vorello::MemoryLogRingReader reader;
    EXPECT_FALSE(reader.Open(UniqueRingName(L"missing")));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(reader.View(), nullptr);
    EXPECT_EQ(reader.KeyLetter(), 0);
    EXPECT_TRUE(reader.Text().empty());
    EXPECT_FALSE(reader.Open(L""));
    EXPECT_FALSE(reader.Open(nullptr));
    // A ring whose key mapping is gone: no key, no text.
    const CString name = UniqueRingName(L"nokey");
    vorello::unique_handle ring(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0,
                                                   MemoryLogProvider::kMappingBytes, name.GetString()));
    ASSERT_TRUE(static_cast<bool>(ring));
    EXPECT_FALSE(reader.Open(name));
    EXPECT_TRUE(reader.Open(name, true));
    EXPECT_EQ(reader.KeyLetter(), 0);
    EXPECT_TRUE(reader.Text().empty());
}

TEST(MemoryLogRing, RingOfAnEarlierRunStartsOver) {
    const CString name = UniqueRingName(L"again");
    MemoryLogProvider first, second;
    ASSERT_EQ(first.Open(name, L'C'), 1);
    std::wstring text = Units(100, L'a');
    first.Write(text.data(), 100);
    ASSERT_EQ(second.Open(name, L'D'), 1);  // same section, still held by the first
    vorello::MemoryLogRingReader reader;
    ASSERT_TRUE(reader.Open(name));
    EXPECT_EQ(HeadOf(reader).position, 0u);
    EXPECT_EQ(reader.KeyLetter(), L'D');
}

// Position and flag are published for readers in other processes, and any
// of them can write there: the writer keeps its own, readers clamp.
TEST(MemoryLogRing, PublishedPositionIsClampedAndNeverTrustedByTheWriter) {
    struct Hostile {
        unsigned long position, wrapped;
        size_t expectBytes;
    };
    const Hostile table[] = {
        {0xFFFFFFFFu, 0, kData - 2},
        {kData, 0, kData - 2},
        {7, 0, 6},
        {100, 0xDEADu, kData},
        {kData + 8, 1, kData},
    };
    std::vector<unsigned char> view(MemoryLogProvider::kMappingBytes, 0);
    for (const Hostile& h : table) {
        unsigned long* head = reinterpret_cast<unsigned long*>(view.data());
        head[0] = h.position;
        head[1] = h.wrapped;
        std::vector<unsigned char> bytes;
        ASSERT_TRUE(vorello::CopyMemoryLogRing(view.data(), view.size(), bytes));
        EXPECT_EQ(bytes.size(), h.expectBytes) << h.position << " " << h.wrapped;
    }
    std::vector<unsigned char> bytes;
    EXPECT_FALSE(vorello::CopyMemoryLogRing(view.data(), view.size() - 1, bytes));
    EXPECT_FALSE(vorello::CopyMemoryLogRing(nullptr, view.size(), bytes));

    const CString name = UniqueRingName(L"hostile");
    MemoryLogProvider ring;
    ASSERT_EQ(ring.Open(name, L'E'), 1);
    std::wstring text = Units(10, L'a');
    ring.Write(text.data(), 10);
    vorello::unique_handle h(OpenFileMappingW(FILE_MAP_WRITE, FALSE, name.GetString()));
    vorello::unique_mapview v(MapViewOfFile(h.get(), FILE_MAP_WRITE, 0, 0, 8));
    ASSERT_TRUE(static_cast<bool>(v));
    static_cast<unsigned long*>(v.get())[0] = 0x7FFFFFF0u;  // far past the area
    ring.Write(text.data(), 10);
    EXPECT_EQ(static_cast<unsigned long*>(v.get())[0], 40u);
}

// ---------------------------------------------------------------- the logger's ring

TEST(LoggerRing, RingHoldsTheKeyLayerOnlyAndMatchesTheFile) {
    SwitchesOn();
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    const std::wstring marker = L"ring-and-file " + std::to_wstring(GetTickCount()) + L" \u4e2d\u6587 \u00e9";
    vorello::WriteLog(1, 2, L"%s", marker.c_str());
    const CString current = loger->FlushAndGetCurrentLogFile();
    ASSERT_FALSE(current.IsEmpty());

    vorello::MemoryLogRingReader reader;
    ASSERT_TRUE(reader.Open(OwnRingName().c_str()));
    EXPECT_EQ(reader.KeyLetter(), loger->GetKeyLetter());
    EXPECT_EQ(reader.KeyLetter(), current[current.GetLength() - 1]);
    std::vector<std::wstring> inRing = LinesHolding(reader.Text(), marker);

    DecodedLog file = DecodeLogBytes(ScratchDir::ReadAll(current.GetString()), current.GetString());
    ASSERT_TRUE(file.ok);
    std::vector<std::wstring> inFile = LinesHolding(file.text, marker);
    ASSERT_EQ(inRing.size(), 1u);
    ASSERT_EQ(inFile.size(), 1u);
    EXPECT_EQ(inRing[0], inFile[0]);
    EXPECT_EQ(inRing[0].substr(0, 4), L"[I]\t");

    // Without the key layer undone the ring's bytes are not the plain text.
    std::vector<unsigned char> raw;
    ASSERT_TRUE(vorello::CopyMemoryLogRing(reader.View(), reader.ViewBytes(), raw));
    std::wstring rawText(reinterpret_cast<const wchar_t*>(raw.data()), raw.size() / 2);
    EXPECT_EQ(rawText.find(marker), std::wstring::npos);
    std::wstring scrambled = marker;
    vorello::ScrambleLogText(&scrambled[0], scrambled.size(), loger->GetKeyByte());
    EXPECT_NE(rawText.find(scrambled), std::wstring::npos);
}

// ---------------------------------------------------------------- exports

TEST(LogExports, SaveFileLogGivesTheRunsFirstFile) {
    CString path, first;
    ASSERT_EQ(vorello::SaveFileLog(path), 1);
    Loger::Instance(0, 0, CString())->GetLogFilePath(first);
    EXPECT_EQ(path, first);
}

TEST(LogExports, FullLogPatternFindsTheRunsFiles) {
    SwitchesOn();
    CString pattern;
    ASSERT_EQ(vorello::ExportFullLog(pattern), 1);
    SwitchesOn();
    CString first;
    Loger::Instance(0, 0, CString())->GetLogFilePath(first);
    const int dot = first.ReverseFind(L'.');
    EXPECT_EQ(pattern, first.Left(dot) + L"*.log" + first.Right(1) + L"*");

    // A packed rotated file and a file of another run beside the run's own.
    const CString stem = first.Left(dot);
    const CString rotatedZip = stem + L"-7.log" + first.Right(1) + L".zip";
    const CString otherRun = stem.Left(stem.GetLength() - 2) + L"99.log" + first.Right(1);
    for (const CString& f : {rotatedZip, otherRun}) {
        vorello::unique_handle h(CreateFileW(f, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        ASSERT_TRUE(static_cast<bool>(h));
    }
    std::vector<std::wstring> found;
    WIN32_FIND_DATAW fd;
    HANDLE h = FindFirstFileW(pattern, &fd);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    do found.push_back(fd.cFileName);
    while (FindNextFileW(h, &fd));
    FindClose(h);
    DeleteFileW(rotatedZip);
    DeleteFileW(otherRun);
    auto has = [&](const CString& path) {
        const std::wstring name = path.Mid(path.ReverseFind(L'\\') + 1).GetString();
        for (const std::wstring& f : found)
            if (f == name) return true;
        return false;
    };
    EXPECT_TRUE(has(first));
    EXPECT_TRUE(has(rotatedZip));
    EXPECT_FALSE(has(otherRun));
}

TEST(LogExports, AllLogCopiesTheCurrentFileAfterAFlush) {
    SwitchesOn();
    const std::wstring marker = L"all-log-marker " + std::to_wstring(GetTickCount());
    vorello::WriteLog(1, 2, L"%s", marker.c_str());
    CString copy;
    ASSERT_EQ(vorello::ExportAllLog(copy), 1);
    SwitchesOn();
    const CString current = Loger::Instance(0, 0, CString())->FlushAndGetCurrentLogFile();
    EXPECT_EQ(copy, Loger::GetLogRoot() + L"Log\\MemroyLog\\" + current.Mid(current.ReverseFind(L'\\') + 1));
    // The copy holds the line logged just before: the export flushed first.
    DecodedLog decoded = DecodeLogBytes(ScratchDir::ReadAll(copy.GetString()), copy.GetString());
    ASSERT_TRUE(decoded.ok);
    EXPECT_EQ(LinesHolding(decoded.text, marker).size(), 1u);
    DeleteFileW(copy);
}

TEST(LogExports, AllLogReportsAFailedCopy) {
    SwitchesOn();
    const CString current = Loger::Instance(0, 0, CString())->FlushAndGetCurrentLogFile();
    const CString folder = Loger::GetLogRoot() + L"Log\\MemroyLog\\";
    CreateDirectoryW(folder, nullptr);
    // A folder where the copy must go: the copy cannot replace it.
    const CString blocker = folder + current.Mid(current.ReverseFind(L'\\') + 1);
    ASSERT_TRUE(CreateDirectoryW(blocker, nullptr));
    CString copy = L"untouched";
    EXPECT_EQ(vorello::ExportAllLog(copy), 0);
    SwitchesOn();
    EXPECT_EQ(copy, CString(L"untouched"));
    RemoveDirectoryW(blocker);
}

TEST(LogExports, MemoryLogDumpHasTheLogFileFormat) {
    SwitchesOn();
    const std::wstring marker = L"dump-marker " + std::to_wstring(GetTickCount());
    vorello::WriteLog(1, 2, L"%s", marker.c_str());
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    loger->Flush();

    vorello::MemoryLogRingReader reader;
    ASSERT_TRUE(reader.Open(OwnRingName().c_str()));
    const std::wstring ring = reader.Text();  // nothing is logged from here to the dump
    CString dump;
    ASSERT_EQ(vorello::ExportMemLog(dump), 1);
    SwitchesOn();
    // <root>Log\<base>\<base>_<pid>_ExportMemoryLog_<14 digits>.log<K>
    CString prefix;
    prefix.Format(L"%sLog\\logging_tests\\logging_tests_%u_ExportMemoryLog_", Loger::GetLogRoot().GetString(),
                  GetCurrentProcessId());
    ASSERT_EQ(dump.Left(prefix.GetLength()), prefix);
    const CString rest = dump.Mid(prefix.GetLength());
    ASSERT_EQ(rest.GetLength(), 19);
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(iswdigit(rest[i])) << i;
    EXPECT_EQ(rest.Mid(14), CString(L".log") + loger->GetKeyLetter());

    DecodedLog decoded = DecodeLogBytes(ScratchDir::ReadAll(dump.GetString()), dump.GetString());
    ASSERT_TRUE(decoded.ok);
    const std::wstring header = vorello::LogFileHeaderText().GetString();
    EXPECT_EQ(decoded.text.substr(0, header.size()), header);
    const std::wstring body = decoded.text.substr(header.size());
    EXPECT_TRUE(body == ring);
    EXPECT_EQ(LinesHolding(body, marker).size(), 1u);

    const CString copy = Loger::GetLogRoot() + L"Log\\MemroyLog\\" + dump.Mid(dump.ReverseFind(L'\\') + 1);
    EXPECT_EQ(ScratchDir::ReadAll(copy.GetString()), ScratchDir::ReadAll(dump.GetString()));
    DeleteFileW(copy);
    DeleteFileW(dump);
}

// After a rotation the sink writes a "-N" file: the export copies that one.
// (The child also checks that its logger started with both sinks.)
TEST(LogExports, AllLogCopiesTheFileWrittenAfterARotation) {
    ScratchDir root;
    const std::wstring folder = root.Folder().substr(0, root.Folder().size() - 1);
    EXPECT_EQ(vctest::RunChild(L"vc-ringchild.exe", L"export \"" + folder + L"\"", 180000), 0);
}

// ---------------------------------------------------------------- crash

// The ring outlives a crash: a watcher that opened the child's ring and key
// mappings by name reads the last confirmed lines after the child is killed,
// with the same reader as the dump, including a line split across the end.
TEST(LoggerRing, SurvivesAKilledWriterForItsWatcher) {
    ScratchDir root;
    const std::wstring tag = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount());
    vorello::unique_handle confirm(CreateEventW(nullptr, FALSE, FALSE, (L"vc-ringchild-" + tag + L"-confirm").c_str()));
    vorello::unique_handle countMap(CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, 4096,
                                                       (L"vc-ringchild-" + tag + L"-count").c_str()));
    ASSERT_TRUE(confirm && countMap);
    vorello::unique_mapview countView(MapViewOfFile(countMap.get(), FILE_MAP_READ, 0, 0, 4));
    const volatile LONG* count = static_cast<const volatile LONG*>(countView.get());

    // 30 batches of 500 lines of about 520 bytes: the ring wraps.
    const LONG kTarget = 30 * 500;
    // (No backslash before the closing quote: it would escape it.)
    const std::wstring folder = root.Folder().substr(0, root.Folder().size() - 1);
    HANDLE child = vctest::StartChild(L"vc-ringchild.exe", L"\"" + folder + L"\" " + tag + L" 30 500 200");
    ASSERT_NE(child, nullptr);
    const HANDLE waits[2] = {confirm.get(), child};
    while (*count < kTarget && WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0) {
    }
    if (*count != kTarget) {
        DWORD code = 0;
        GetExitCodeProcess(child, &code);
        TerminateProcess(child, 9);
        vctest::FinishChild(child, 10000);
        FAIL() << "the child confirmed " << *count << " lines, exit code " << code;
    }

    const std::wstring ringName = L"vc-ringchild" + std::to_wstring(GetProcessId(child)) + L"_MemoryLog";
    vorello::MemoryLogRingReader reader;
    ASSERT_TRUE(reader.Open(ringName.c_str()));
    ASSERT_TRUE(TerminateProcess(child, 9));
    EXPECT_EQ(vctest::FinishChild(child, 10000), 9);

    const RingHead head = HeadOf(reader);
    ASSERT_EQ(head.wrapped, 1u);
    const std::wstring text = reader.Text();
    ASSERT_EQ(text.size(), kData / 2);

    // Every whole line after the first (which may start mid-line) is the
    // next number; the confirmed ones are all there, up to the last.
    std::vector<std::wstring> lines = SplitLogLines(text);
    ASSERT_GT(lines.size(), 10000u);
    long previous = -1, firstSeen = -1;
    int bad = 0;
    for (size_t i = 1; i < lines.size(); ++i) {
        const size_t at = lines[i].find(L"\tring child line ");
        if (at == std::wstring::npos || lines[i].back() != L'\n') {
            ++bad;
            continue;
        }
        long n = wcstol(lines[i].c_str() + at + 17, nullptr, 10);
        if (previous >= 0 && n != previous + 1) ++bad;
        if (firstSeen < 0) firstSeen = n;
        previous = n;
    }
    EXPECT_EQ(bad, 0);
    EXPECT_GE(previous, kTarget - 1);
    EXPECT_LT(firstSeen, kTarget - 10000);

    // The line that crosses the end of the data area reads back whole.
    const size_t boundary = (kData - head.position) / 2;
    const size_t start = text.rfind(L'\n', boundary - 1) + 1;
    const size_t end = text.find(L'\n', boundary);
    ASSERT_NE(end, std::wstring::npos);
    const std::wstring split = text.substr(start, end + 1 - start);
    EXPECT_NE(split.find(L"\tring child line "), std::wstring::npos) << "boundary at a line start";
    EXPECT_EQ(split.substr(0, 4), L"[I]\t");
    EXPECT_EQ(split.substr(split.size() - 6), L"xxxxx\n");
}
