// vc-procs-probe MODE ...: the peer of the process-utility tests.
//   sleep                       stay for a minute (the process found and ended)
//   cmdline FILE                write the command line as received to FILE
//   jobparent PIDFILE GO HOW    load VorelloCommon.dll, start "sleep" through
//                               CUtil::CreateProcessWithCurrentProcessToken,
//                               write the child's id to PIDFILE, wait for the
//                               named event GO, then HOW = "free" frees the
//                               library and waits for the child to end, "exit"
//                               ends the process with the library loaded.
// Exit code 0 when all held, otherwise a small number naming what did not.
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

typedef HANDLE (*CreateWithTokenFn)(const wchar_t*, const wchar_t*, unsigned long*);
typedef HANDLE (*HandleFn)();

int WriteText(const wchar_t* file, const wchar_t* text) {
    HANDLE h = CreateFileW(file, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    BOOL ok = WriteFile(h, text, (DWORD)(wcslen(text) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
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
    HANDLE child = create(self, L"sleep", &threadId);
    if (!child) return 5;
    BOOL inJob = FALSE;
    if (!IsProcessInJob(child, job, &inJob) || !inJob || threadId == 0) return 6;
    wchar_t pid[32];
    _snwprintf(pid, 32, L"%lu", GetProcessId(child));
    pid[31] = 0;
    if (WriteText(pidFile, pid)) return 7;
    HANDLE go = OpenEventW(SYNCHRONIZE, FALSE, goName);
    if (!go || WaitForSingleObject(go, 30000) != WAIT_OBJECT_0) return 8;
    CloseHandle(go);
    if (!wcscmp(how, L"exit")) ExitProcess(0);
    FreeLibrary(lib);
    if (GetModuleHandleW(L"VorelloCommon.dll")) return 9;
    DWORD waited = WaitForSingleObject(child, 20000);
    CloseHandle(child);
    return waited == WAIT_OBJECT_0 ? 0 : 10;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc >= 2 && !wcscmp(argv[1], L"sleep")) {
        Sleep(60000);
        return 0;
    }
    if (argc >= 3 && !wcscmp(argv[1], L"cmdline")) return WriteText(argv[2], GetCommandLineW());
    if (argc >= 5 && !wcscmp(argv[1], L"jobparent")) return JobParent(argv[2], argv[3], argv[4]);
    return 1;
}
