// vc-ringchild <log root> <tag> <batches> <lines per batch> <padding>
// Logs batches of lines "ring child line <n> <padding x's>" (n from 0). After
// each batch it flushes the logger (a waited task on the log queue, so every
// line is in the ring) and confirms: the count of lines so far goes to the
// watcher's mapping "vc-ringchild-<tag>-count" and its event
// "vc-ringchild-<tag>-confirm" is set. Then it logs a few unconfirmed lines
// and waits to be killed. Exit code 100: bad arguments or missing objects.
//
// vc-ringchild export <log root>
// Logs past the file sink's 200 MiB rotation, then exports the whole log:
// the copy must be of the file written now, not of the run's first file.
// Exit code 0 when it is; 1 to 4 name the check that failed, 5 and 6 the
// start: the ring must hold the first line and no line about a missing sink.
#include <windows.h>

#include <cwchar>
#include <string>

#include "logexport.h"
#include "loger.h"
#include "memorylogsink.h"

namespace {

CString NameOf(const CString& path) { return path.Mid(path.ReverseFind(L'\\') + 1); }

int ExportAfterRotation(const CString& root) {
    vorello::InitLog(0, 0, root);
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, root);
    if (!loger.IsValid()) return 100;
    // Both sinks came up: no line about a missing one.
    vorello::WriteLog(1, 2, L"started");
    loger->Flush();
    CString ringName;
    loger->GetLogMemoryName(ringName);
    vorello::MemoryLogRingReader ring;
    if (!ring.Open(ringName) || ring.Text().find(L"\tstarted") == std::wstring::npos) return 5;
    if (ring.Text().find(L"oMemoryLogProvider") != std::wstring::npos) return 6;
    const std::wstring big(1000000, L'x');
    // Flushed every 16 lines, so the waiting lines stay under the queue's
    // byte cap and none is dropped.
    for (int i = 0; i < 110; ++i) {
        vorello::WriteLog(1, 2, L"big line %d %s", i, big.c_str());
        if (i % 16 == 15) loger->Flush();
    }
    const CString current = loger->FlushAndGetCurrentLogFile();
    CString first;
    loger->GetLogFilePath(first);
    if (current.IsEmpty() || current == first) return 1;
    CString copy;
    if (!vorello::ExportAllLog(copy)) return 2;
    if (NameOf(copy) != NameOf(current)) return 3;
    if (GetFileAttributesW(copy) == INVALID_FILE_ATTRIBUTES) return 4;
    DeleteFileW(copy);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 3 && wcscmp(argv[1], L"export") == 0) return ExportAfterRotation(argv[2]);
    if (argc < 6) return 100;
    const CString root = argv[1];
    const std::wstring tag = argv[2];
    const int batches = _wtoi(argv[3]);
    const int perBatch = _wtoi(argv[4]);
    const std::wstring padding(static_cast<size_t>(_wtoi(argv[5])), L'x');

    HANDLE confirm = OpenEventW(EVENT_MODIFY_STATE, FALSE, (L"vc-ringchild-" + tag + L"-confirm").c_str());
    HANDLE countMap = OpenFileMappingW(FILE_MAP_WRITE, FALSE, (L"vc-ringchild-" + tag + L"-count").c_str());
    if (!confirm || !countMap) return 100;
    volatile LONG* count = static_cast<volatile LONG*>(MapViewOfFile(countMap, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    if (!count) return 100;

    vorello::InitLog(0, 0, root);
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, root);
    if (!loger.IsValid()) return 100;
    int n = 0;
    for (int b = 0; b < batches; ++b) {
        for (int i = 0; i < perBatch; ++i, ++n) vorello::WriteLog(1, 2, L"ring child line %d %s", n, padding.c_str());
        loger->Flush();
        InterlockedExchange(count, n);
        SetEvent(confirm);
    }
    for (int i = 0; i < 10; ++i, ++n) vorello::WriteLog(1, 2, L"ring child line %d %s", n, padding.c_str());
    Sleep(INFINITE);
    return 0;
}
