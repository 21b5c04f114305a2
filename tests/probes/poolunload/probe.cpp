// vc-pool-unload-probe READY-EVENT: loads VorelloCommon.dll at run time, stops
// its never-used pool, leaves pool and queue work running (through the module
// vc-pool-unload-work.dll) and frees both; then loads them again, leaves the
// work running, sets the named event and ends the process with the library
// loaded. The exit code is 0 when everything held, else a number naming the
// first thing that did not.
#include <windows.h>

namespace {

typedef void(__cdecl* VoidFn)();
typedef int(__cdecl* StartFn)();
typedef void(__cdecl* LogFn)(const wchar_t*, int);

// Loads both, starts the work; 0 when it all ran.
int LoadAndStart(HMODULE* lib, HMODULE* work, bool stopFirst) {
    *lib = LoadLibraryW(L"VorelloCommon.dll");
    if (!*lib) return 1;
    VoidFn stop = reinterpret_cast<VoidFn>(reinterpret_cast<void*>(GetProcAddress(*lib, "stopZVPThreadPool")));
    if (!stop) return 2;
    if (stopFirst) stop();  // a pool that never ran anything
    *work = LoadLibraryW(L"vc-pool-unload-work.dll");
    if (!*work) return 3;
    StartFn start = reinterpret_cast<StartFn>(reinterpret_cast<void*>(GetProcAddress(*work, "pool_probe_start")));
    if (!start) return 4;
    int rc = start();
    if (rc) return 10 + rc;
    // Lines through the logger too, once it is there.
    LogFn log = reinterpret_cast<LogFn>(reinterpret_cast<void*>(GetProcAddress(*lib, "DoCommonLogW")));
    if (log)
        for (int i = 0; i < 20; ++i) log(L"pool unload probe line", 1);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 90;
    HMODULE lib = nullptr, work = nullptr;
    int rc = LoadAndStart(&lib, &work, true);
    if (rc) return rc;
    FreeLibrary(work);
    DWORD start = GetTickCount();
    FreeLibrary(lib);
    DWORD took = GetTickCount() - start;
    if (GetModuleHandleW(L"VorelloCommon.dll")) return 30;
    if (took > 3000) return 31;  // the stops waited on something that could not end

    rc = LoadAndStart(&lib, &work, false);
    if (rc) return 40 + rc;
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[1]);
    if (!ready) return 50;
    SetEvent(ready);
    ExitProcess(0);  // with every worker busy: nothing may wait for them now
}
