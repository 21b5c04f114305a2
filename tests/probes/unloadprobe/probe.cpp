// vc-unload-probe MODE: loads VorelloCommon.dll with LoadLibrary, does what
// MODE says and frees it again. Exit code 0 when everything held; otherwise a
// small number naming the first thing that did not.
//   idle      load and free at once: no thread started, no log file, library gone
//   log       log through the logger (makes logger, queue, pool, worker), free
//   log-exit  log, then end the process without freeing the library
//   closelog  CloseLog, then log: no thread is started, free
//   release   log from several threads while ReleaseLogModle runs, free
//   job       start a child into the library's job; freeing the library ends it
//   pool-detach  make the pool while a callback takes the lines (so there is
//             no logger), then free: the pool's end logs during the detach,
//             which must not make a logger: no log file appears
//   sleep     (the child of "job") sleep for a minute
#include <shlobj.h>
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cwchar>

#include "handles.h"

namespace {

typedef void(__cdecl* DoCommonLogWFn)(const wchar_t*, int);
typedef void (*VoidFn)();
typedef HANDLE (*HandleFn)();
typedef void(__cdecl* LineCallback)(unsigned long, const wchar_t*);
typedef void(__cdecl* SetLogCallbackFn)(LineCallback);

volatile LONG g_callbackLines = 0;
void __cdecl CountLine(unsigned long, const wchar_t*) { InterlockedIncrement(&g_callbackLines); }

HMODULE g_lib = nullptr;

int CountOwnThreads() {
    vorello::unique_handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snap) return -1;
    THREADENTRY32 te;
    te.dwSize = sizeof(te);
    int n = 0;
    for (BOOL ok = Thread32First(snap.get(), &te); ok; ok = Thread32Next(snap.get(), &te))
        if (te.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    return n;
}

template <class Fn>
Fn Find(const char* name) {
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(g_lib, name)));
}

// 0 when FreeLibrary returned and the library is no longer mapped.
int FreeAndCheck() {
    FreeLibrary(g_lib);
    return GetModuleHandleW(L"VorelloCommon.dll") == nullptr ? 0 : 20;
}

struct LogThreadArgs {
    DoCommonLogWFn log;
    HANDLE go;
    volatile LONG* stop;
    volatile LONG* lines;
};

DWORD WINAPI LogThread(void* p) {
    LogThreadArgs* a = static_cast<LogThreadArgs*>(p);
    WaitForSingleObject(a->go, 10000);
    while (!*a->stop) {
        a->log(L"release race line", 1);
        InterlockedIncrement(a->lines);
    }
    return 0;
}

int Release() {
    DoCommonLogWFn log = Find<DoCommonLogWFn>("DoCommonLogW");
    VoidFn release = Find<VoidFn>("_ZN7vorello15ReleaseLogModleEv");
    if (!log || !release) return 2;
    log(L"first line", 1);
    const int kThreads = 6;
    vorello::unique_event go;
    go.create();
    volatile LONG stop = 0, lines = 0;
    LogThreadArgs args = {log, go.get(), &stop, &lines};
    vorello::unique_handle owned[kThreads];
    HANDLE threads[kThreads];
    for (int i = 0; i < kThreads; ++i)
        owned[i].reset(threads[i] = CreateThread(nullptr, 0, LogThread, &args, 0, nullptr));
    go.SetEvent();
    // Let every thread get going before the logger goes away under them.
    while (InterlockedCompareExchange(&lines, 0, 0) < 200) Sleep(0);
    release();
    LONG after = lines;
    while (InterlockedCompareExchange(&lines, 0, 0) < after + 200) Sleep(0);
    InterlockedExchange(&stop, 1);
    DWORD w = WaitForMultipleObjects(kThreads, threads, TRUE, 10000);
    if (w >= WAIT_OBJECT_0 + kThreads) return 3;
    log(L"after release", 1);
    return FreeAndCheck();
}

// Entries of this program's default log folder (under the cache folder).
int CountLogFiles() {
    wchar_t appData[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData))) return -1;
    wchar_t pattern[MAX_PATH * 2];
    _snwprintf(pattern, MAX_PATH * 2 - 1, L"%s\\Halvern\\Vorello\\VorelloCache\\Log\\vc-unload-probe\\*", appData);
    pattern[MAX_PATH * 2 - 1] = 0;
    WIN32_FIND_DATAW fd;
    HANDLE find = FindFirstFileW(pattern, &fd);
    if (find == INVALID_HANDLE_VALUE) return 0;
    int n = 0;
    do {
        if (wcscmp(fd.cFileName, L".") && wcscmp(fd.cFileName, L"..")) ++n;
    } while (FindNextFileW(find, &fd));
    FindClose(find);
    return n;
}

int PoolDetach(int filesBefore) {
    SetLogCallbackFn setCallback = Find<SetLogCallbackFn>("SetLogCallback");
    VoidFn stopPool = Find<VoidFn>("stopZVPThreadPool");
    if (!setCallback || !stopPool) return 2;
    setCallback(CountLine);
    stopPool();  // makes the pool; its lines go to the callback
    setCallback(nullptr);
    if (g_callbackLines == 0) return 13;
    int rc = FreeAndCheck();
    if (rc) return rc;
    return CountLogFiles() == filesBefore ? 0 : 14;
}

int Job() {
    HandleFn getJob = Find<HandleFn>("_ZN7vorello13GetLibraryJobEv");
    if (!getJob) return 2;
    HANDLE job = getJob();
    if (!job) return 3;
    wchar_t cmd[] = L"vc-unload-probe.exe sleep";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, cmd, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi))
        return 4;
    vorello::unique_handle process(pi.hProcess), thread(pi.hThread);
    BOOL assigned = AssignProcessToJobObject(job, process.get());
    ResumeThread(thread.get());
    thread.reset();
    if (!assigned) {
        TerminateProcess(process.get(), 1);
        return 5;
    }
    int rc = FreeAndCheck();
    DWORD w = WaitForSingleObject(process.get(), 15000);
    if (w != WAIT_OBJECT_0) TerminateProcess(process.get(), 1);
    return rc ? rc : (w == WAIT_OBJECT_0 ? 0 : 6);
}

// What the library asks of its job at load, taken in place of the system's
// SetInformationJobObject: the probe jumps from its first bytes to here
// before the library is loaded.
int g_jobClass = -1;
DWORD g_jobSize = 0, g_jobFlags = 0;
BOOL WINAPI RecordJobLimits(HANDLE, JOBOBJECTINFOCLASS cls, LPVOID info, DWORD size) {
    g_jobClass = cls;
    g_jobSize = size;
    if (info && size >= sizeof(JOBOBJECT_BASIC_LIMIT_INFORMATION))
        g_jobFlags = static_cast<JOBOBJECT_BASIC_LIMIT_INFORMATION*>(info)->LimitFlags;
    return TRUE;
}

int JobFlags() {
    unsigned char* entry = reinterpret_cast<unsigned char*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "SetInformationJobObject"));
    if (!entry) return 30;
    DWORD old = 0;
    if (!VirtualProtect(entry, 5, PAGE_EXECUTE_READWRITE, &old)) return 31;
    entry[0] = 0xE9;  // jmp rel32
    const LONG_PTR rel = reinterpret_cast<unsigned char*>(&RecordJobLimits) - (entry + 5);
    memcpy(entry + 1, &rel, 4);
    FlushInstructionCache(GetCurrentProcess(), entry, 5);
    g_lib = LoadLibraryW(L"VorelloCommon.dll");
    if (!g_lib) return 1;
    if (g_jobClass != JobObjectExtendedLimitInformation) return 32;
    if (g_jobSize != sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION)) return 33;
    if (g_jobFlags != (JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION)) return 34;
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 90;
    const wchar_t* mode = argv[1];
    if (!wcscmp(mode, L"sleep")) {
        Sleep(60000);
        return 7;
    }
    if (!wcscmp(mode, L"jobflags")) return JobFlags();
    int before = CountOwnThreads();
    int filesBefore = CountLogFiles();
    g_lib = LoadLibraryW(L"VorelloCommon.dll");
    if (!g_lib) return 1;
    if (!wcscmp(mode, L"idle")) {
        if (CountOwnThreads() != before) return 10;
        int rc = FreeAndCheck();
        if (rc) return rc;
        return CountLogFiles() == filesBefore ? 0 : 15;
    }
    if (!wcscmp(mode, L"log") || !wcscmp(mode, L"log-exit")) {
        DoCommonLogWFn log = Find<DoCommonLogWFn>("DoCommonLogW");
        if (!log) return 2;
        for (int i = 0; i < 100; ++i) log(L"probe line", i & 1);
        // The logger's queue runs on a pooled worker: that is what the
        // unload has to end.
        if (CountOwnThreads() <= before) return 12;
        if (!wcscmp(mode, L"log-exit")) ExitProcess(0);
        return FreeAndCheck();
    }
    if (!wcscmp(mode, L"closelog")) {
        VoidFn closeLog = Find<VoidFn>("_ZN7vorello8CloseLogEv");
        DoCommonLogWFn log = Find<DoCommonLogWFn>("DoCommonLogW");
        if (!closeLog || !log) return 2;
        closeLog();
        log(L"never written", 1);
        if (CountOwnThreads() != before) return 11;
        return FreeAndCheck();
    }
    if (!wcscmp(mode, L"release")) return Release();
    if (!wcscmp(mode, L"job")) return Job();
    if (!wcscmp(mode, L"pool-detach")) return PoolDetach(filesBefore);
    return 91;
}
