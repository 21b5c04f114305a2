// vc-procs-probe MODE ...: the peer of the process-utility tests.
//   sleep [READY]               stay for a minute (the process found and ended);
//                               sets the named event READY once running
//   cmdline FILE                write the command line as received to FILE
//   jobparent PIDFILE GO HOW    load VorelloCommon.dll, start "sleep" through
//                               CUtil::CreateProcessWithCurrentProcessToken,
//                               write the child's id to PIDFILE, wait for the
//                               named event GO, then HOW = "free" frees the
//                               library and waits for the child to end, "exit"
//                               ends the process with the library loaded.
//   sdkunload                   load VorelloCommon.dll, call tarnIOStub.dll
//                               through its wrapper, free the library: the
//                               maker's DLL must still be loaded.
// Exit code 0 when all held, otherwise a small number naming what did not.
#include <windows.h>

#include <cstdio>
#include <cwchar>

#include "handles.h"

// Slot 2 of the tarnIOStub wrapper. Declared outside the unnamed namespace:
// a class with no implementation in this program that only this file could
// see would let the compiler treat its virtual calls as unreachable.
struct TarnWrapper {
    virtual long Release() = 0;
    virtual HINSTANCE GetModuleInstance() = 0;
    virtual unsigned long tarnCreateStub(unsigned long, unsigned long) = 0;
};

namespace {

typedef HANDLE (*CreateWithTokenFn)(const wchar_t*, const wchar_t*, unsigned long*);
typedef HANDLE (*HandleFn)();

int WriteText(const wchar_t* file, const wchar_t* text) {
    vorello::unique_handle h(CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!h) return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(h.get(), text, (DWORD)(wcslen(text) * sizeof(wchar_t)), &written, nullptr);
    return ok ? 0 : 1;
}

int JobParent(const wchar_t* pidFile, const wchar_t* goName, const wchar_t* how) {
    HMODULE lib = LoadLibraryW(L"VorelloCommon.dll");
    if (!lib) return 2;
    CreateWithTokenFn create = reinterpret_cast<CreateWithTokenFn>(reinterpret_cast<void*>(
        GetProcAddress(lib, "_ZN5CUtil36CreateProcessWithCurrentProcessTokenEPKwS1_Pm")));
    HandleFn getJob =
        reinterpret_cast<HandleFn>(reinterpret_cast<void*>(GetProcAddress(lib, "_ZN7vorello13GetLibraryJobEv")));
    if (!create || !getJob) return 3;
    HANDLE job = getJob();
    if (!job) return 4;
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    unsigned long threadId = 0;
    vorello::unique_handle child(create(self, L"sleep", &threadId));
    if (!child) return 5;
    BOOL inJob = FALSE;
    if (!IsProcessInJob(child.get(), job, &inJob) || !inJob || threadId == 0) return 6;
    wchar_t pid[32];
    _snwprintf(pid, 32, L"%lu", GetProcessId(child.get()));
    pid[31] = 0;
    if (WriteText(pidFile, pid)) return 7;
    {
        vorello::unique_handle go(OpenEventW(SYNCHRONIZE, FALSE, goName));
        if (!go || WaitForSingleObject(go.get(), 30000) != WAIT_OBJECT_0) return 8;
    }
    if (!wcscmp(how, L"exit")) ExitProcess(0);
    FreeLibrary(lib);
    if (GetModuleHandleW(L"VorelloCommon.dll")) return 9;
    return WaitForSingleObject(child.get(), 20000) == WAIT_OBJECT_0 ? 0 : 10;
}

typedef void* (*CreateItfFn)(int);

int SdkUnload() {
    HMODULE lib = LoadLibraryW(L"VorelloCommon.dll");
    if (!lib) return 2;
    CreateItfFn create = reinterpret_cast<CreateItfFn>(
        reinterpret_cast<void*>(GetProcAddress(lib, "_ZN7vorello18CreatePltfrmSdkItfENS_15PlatformSdkTypeE")));
    if (!create) return 3;
    TarnWrapper* tarn = static_cast<TarnWrapper*>(create(8));
    if (!tarn) return 4;
    if (tarn->tarnCreateStub(1, 2) != 31u + (2u ^ 0x5A5A5A5Au)) return 5;
    tarn->Release();
    if (!GetModuleHandleW(L"tarnIOStub.dll")) return 6;
    FreeLibrary(lib);
    if (GetModuleHandleW(L"VorelloCommon.dll")) return 7;
    return GetModuleHandleW(L"tarnIOStub.dll") ? 0 : 8;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && !wcscmp(argv[1], L"sleep")) {
        if (argc >= 3) {
            vorello::unique_handle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]));
            if (!ready) return 2;
            SetEvent(ready.get());
        }
        Sleep(60000);
        return 0;
    }
    if (argc >= 3 && !wcscmp(argv[1], L"cmdline")) return WriteText(argv[2], GetCommandLineW());
    if (argc >= 5 && !wcscmp(argv[1], L"jobparent")) return JobParent(argv[2], argv[3], argv[4]);
    if (argc >= 2 && !wcscmp(argv[1], L"sdkunload")) return SdkUnload();
    return 1;
}
