// The logger at the end of a host's life: release after a burst, at
// FreeLibrary and at ExitProcess, and the first lines of a fresh process.
// Each case runs child processes (started together: a Wine process start
// costs seconds) and reads the log files they leave in a folder of their own.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "childprocess.h"
#include "logfilereader.h"
#include "logfilesink.h"
#include "scratchdir.h"
#include "include/compression.h"
#include "deps/zlib/contrib/minizip/unzip.h"

namespace {

// The files a child left in <root>Log\<process>\, sorted by name.
std::vector<std::wstring> LogFilesOf(const std::wstring& root, const wchar_t* process) {
    std::wstring folder = root + L"Log\\" + process + L"\\";
    std::vector<std::wstring> files;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &fd);
    if (find == INVALID_HANDLE_VALUE) return files;
    do {
        // An archive a stopped worker left unfinished is no log file.
        std::wstring name = fd.cFileName;
        bool part = name.size() > 5 && name.compare(name.size() - 5, 5, L".part") == 0;
        if (!(fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !part) files.push_back(folder + name);
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    std::sort(files.begin(), files.end());
    return files;
}

// At most `limit` bytes of the log file inside an archive (or of a file left
// unpacked), decoded. The entry's name is what the scramble table was built
// from.
DecodedLog ReadLog(const std::wstring& path, size_t limit = static_cast<size_t>(-1)) {
    std::string bytes;
    std::wstring name = path;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, L".zip") == 0) {
        void* zip = vorello::UnzOpenCommon(path.c_str());
        if (!zip) return DecodedLog();
        char entry[1024] = {};
        unz_file_info info;
        if (vorello::UnzGoToFirstFileCommon(zip) == UNZ_OK &&
            vorello::UnzGetCurrentFileInfoCommon(zip, &info, entry, sizeof(entry) - 1, nullptr, 0, nullptr, 0) ==
                UNZ_OK &&
            vorello::UnzOpenCurrentFileCommon(zip) == UNZ_OK) {
            char chunk[65536];
            int n;
            while (bytes.size() < limit && (n = vorello::UnzReadCurrentFileCommon(zip, chunk, sizeof(chunk))) > 0)
                bytes.append(chunk, static_cast<size_t>(n));
            vorello::UnzCloseCurrentFileCommon(zip);
        }
        vorello::UnzCloseCommon(zip);
        name.assign(entry, entry + strlen(entry));
    } else {
        bytes = ScratchDir::ReadAll(path);
    }
    if (bytes.size() > limit) bytes.resize(limit & ~static_cast<size_t>(1));
    return DecodeLogBytes(bytes, name);
}

std::wstring Quoted(const std::wstring& text) { return L"\"" + text + L"\""; }

// Starts every child at once, then waits for all; gives their exit codes.
std::vector<long> RunChildren(const wchar_t* exe, const std::vector<std::wstring>& args, DWORD timeoutMs = 120000) {
    std::vector<HANDLE> started;
    for (const std::wstring& a : args) started.push_back(vctest::StartChild(exe, a));
    std::vector<long> codes;
    for (HANDLE h : started) codes.push_back(vctest::FinishChild(h, timeoutMs));
    return codes;
}

// Each file of a run opens with the header text: the one a rotation opens
// during the release too.
void ExpectEveryFileHasTheHeader(const std::vector<std::wstring>& files) {
    const std::wstring header = vorello::LogFileHeaderText().GetString();
    for (const std::wstring& file : files) {
        DecodedLog log = ReadLog(file, 4096);
        WIN32_FILE_ATTRIBUTE_DATA attributes = {};
        GetFileAttributesExW(file.c_str(), GetFileExInfoStandard, &attributes);
        ASSERT_TRUE(log.ok) << "unreadable log " << std::string(file.begin(), file.end()) << " of "
                            << attributes.nFileSizeLow << " bytes, " << files.size() << " files";
        EXPECT_EQ(log.text.substr(0, header.size()), header) << std::string(file.begin(), file.end());
    }
}

// A host logs a burst from four threads and frees the library the moment
// they end; three hosts at once, so that the release finds lines waiting.
TEST(LogUnload, FreeLibraryRightAfterABurstReleasesCleanly) {
    const int kRuns = 3;
    ScratchDir dir;
    std::vector<std::wstring> args;
    for (int i = 0; i < kRuns; ++i) args.push_back(L"burst " + Quoted(dir.Folder() + std::to_wstring(i)));
    std::vector<long> codes = RunChildren(L"vc-logburst-probe.exe", args);
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(codes[i], 0) << "run " << i;
        std::vector<std::wstring> files = LogFilesOf(dir.Folder() + std::to_wstring(i) + L"\\", L"vc-logburst-probe");
        ASSERT_FALSE(files.empty()) << "run " << i;
        ExpectEveryFileHasTheHeader(files);
    }
}

// The release itself crosses the 200 MiB mark (the log worker is gone), so it
// opens the next file while the library unloads.
// The log root is padded so that the rotated file's name is as long as the
// header text: a header read from freed memory then reads that name.
TEST(LogUnload, ReleaseThatRotatesWritesTheNextFileWithItsHeader) {
    ScratchDir dir;
    const size_t nameAfterRoot = wcslen(L"\\Log\\vc-logburst-probe\\vc-logburst-probe(1957.2312)yyyymmddhhmmss");
    std::wstring root = dir.Path(L"logs");
    const size_t header = static_cast<size_t>(vorello::LogFileHeaderText().GetLength());
    if (root.size() + nameAfterRoot < header) root.append(header - nameAfterRoot - root.size(), L'x');
    EXPECT_EQ(vctest::RunChild(L"vc-logburst-probe.exe", L"rotate " + Quoted(root)), 0);
    std::vector<std::wstring> files = LogFilesOf(root + L"\\", L"vc-logburst-probe");
    ASSERT_EQ(files.size(), 2u);
    EXPECT_NE(files[0].find(L"-1.log"), std::wstring::npos);  // "-1" sorts before the first file's ".log"
    ExpectEveryFileHasTheHeader(files);
    DecodedLog second = ReadLog(files[0]);
    EXPECT_NE(second.text.find(L"\tlast line\n"), std::wstring::npos);
}

}  // namespace

namespace {

// Fifty fresh processes race their first log lines against the first
// download queues and a worker lent under the pool lock; none may hang.
TEST(LogFirstLines, RaceWithTheFirstQueuesAndWorkersNeverHangs) {
    const int kRuns = 50, kBatch = 25;
    ScratchDir dir;
    int hung = 0, failed = 0;
    for (int first = 0; first < kRuns; first += kBatch) {
        std::vector<std::wstring> args;
        for (int i = first; i < first + kBatch; ++i) args.push_back(Quoted(dir.Folder() + std::to_wstring(i)));
        for (long code : RunChildren(L"vc-lockrace-probe.exe", args, 60000)) {
            if (code == 3 || code == -2) ++hung;
            else if (code != 0) ++failed;
        }
    }
    EXPECT_EQ(hung, 0);
    EXPECT_EQ(failed, 0);
}

}  // namespace

namespace {

// ExitProcess right after a burst: the system has ended the log worker,
// perhaps inside a batch, before the library's unload writes the rest.
TEST(LogUnload, ExitProcessRightAfterLoggingKeepsEveryLine) {
    const int kRuns = 20;
    ScratchDir dir;
    std::vector<std::wstring> args;
    for (int i = 0; i < kRuns; ++i) args.push_back(Quoted(dir.Folder() + std::to_wstring(i)) + L" 4000");
    std::vector<long> codes = RunChildren(L"vc-logexit-probe.exe", args);
    for (int i = 0; i < kRuns; ++i) {
        EXPECT_EQ(codes[i], 0) << "run " << i;
        std::vector<std::wstring> files = LogFilesOf(dir.Folder() + std::to_wstring(i) + L"\\", L"vc-logexit-probe");
        ASSERT_EQ(files.size(), 1u) << "run " << i;
        DecodedLog log = ReadLog(files[0]);
        ASSERT_TRUE(log.ok) << "run " << i;
        std::vector<int> seen(1000, 0);
        for (const std::wstring& line : SplitLogLines(log.text)) {
            size_t at = line.find(L"\texit line ");
            if (at != std::wstring::npos) {
                int n = _wtoi(line.c_str() + at + 11);
                if (n >= 0 && n < 1000) ++seen[n];
            }
        }
        int missing = 0, twice = 0;
        for (int s : seen) {
            if (s == 0) ++missing;
            if (s > 1) ++twice;
        }
        EXPECT_EQ(missing, 0) << "run " << i;
        EXPECT_EQ(twice, 0) << "run " << i;
    }
}

}  // namespace
