// vc-logburst-probe MODE FOLDER: loads VorelloCommon.dll at run time, takes
// FOLDER as the log root and frees the library again. Exit code 0 when the
// library was freed and unmapped (a crash ends the process with the
// exception's code); a small number names what else failed.
//   burst    logs one line, waits 300 ms, lets four threads log 250000 lines
//            each through DoCommonLogW and frees the library as soon as
//            they end
//   rotate   fills the log file to just below its 200 MiB rotation with long
//            lines, stops the pool (so the log worker is gone) and logs a few
//            more: the release itself writes them and opens the next file
#include <windows.h>

#include <cwchar>
#include <string>

#include "handles.h"

namespace {

typedef void(__cdecl* DoCommonLogWFn)(const wchar_t*, int);
typedef void(__cdecl* FolderFn)(const wchar_t*);
typedef void(__cdecl* VoidFn)();

struct Args {
    DoCommonLogWFn log;
    HANDLE go;
    int lines;
};

DWORD WINAPI LogThread(void* p) {
    Args* a = static_cast<Args*>(p);
    WaitForSingleObject(a->go, 10000);
    for (int i = 0; i < a->lines; ++i)
        a->log(L"burst line of a host thread, logged through DoCommonLogW by one of the threads that a host runs at once", 1);
    return 0;
}

template <class Fn>
Fn Find(HMODULE lib, const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(lib, name)));
}

int Burst(DoCommonLogWFn log) {
    log(L"first line", 1);
    Sleep(300);
    const int kThreads = 4;
    vorello::unique_event go;
    go.create();
    Args args = {log, go.get(), 250000};
    vorello::unique_handle owned[kThreads];
    HANDLE h[kThreads];
    for (int i = 0; i < kThreads; ++i)
        owned[i].reset(h[i] = CreateThread(nullptr, 0, LogThread, &args, 0, nullptr));
    go.SetEvent();
    WaitForMultipleObjects(kThreads, h, TRUE, INFINITE);
    return 0;
}

int Rotate(DoCommonLogWFn log, VoidFn flush, VoidFn stopPool) {
    // A line is cut to 1024000 characters: about 2 MB in the file. 102 of
    // them stay below 200 MiB, the 103rd crosses it.
    const std::wstring big(1024000, L'x');
    // In steps that stay below what may wait for the worker (64 MiB).
    for (int i = 0; i < 102; ++i) {
        log(big.c_str(), 1);
        if (i % 16 == 15) flush();
    }
    flush();
    stopPool();
    for (int i = 0; i < 3; ++i) log(big.c_str(), 1);
    log(L"last line", 1);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 3) return 90;
    const std::wstring mode = argv[1];
    HMODULE lib = LoadLibraryW(L"VorelloCommon.dll");
    if (!lib) return 1;
    HMODULE host = LoadLibraryW(L"vc-logburst-folder.dll");
    if (!host) return 2;
    DoCommonLogWFn log = Find<DoCommonLogWFn>(lib, "DoCommonLogW");
    VoidFn stopPool = Find<VoidFn>(lib, "stopZVPThreadPool");
    FolderFn setFolder = Find<FolderFn>(host, "BurstSetLogFolder");
    VoidFn flush = Find<VoidFn>(host, "BurstFlushLog");
    if (!log || !stopPool || !setFolder || !flush) return 3;
    setFolder(argv[2]);
    int rc = 91;
    if (mode == L"burst") rc = Burst(log);
    if (mode == L"rotate") rc = Rotate(log, flush, stopPool);
    if (rc) return rc;
    FreeLibrary(host);
    FreeLibrary(lib);
    return GetModuleHandleW(L"VorelloCommon.dll") == nullptr ? 0 : 4;
}
