// A child program that loads VorelloCommon.dll at run time, has it start the
// external process with one call, releases the caller and frees the library.
// Exit code: 0 when the external process ended with the unload, 1 when it
// outlived it, 2.. when a step before failed.
#include <windows.h>

#include <cstdlib>

#include "processchannel.h"

int wmain() {
    HMODULE library = LoadLibraryW(L"VorelloCommon.dll");
    if (!library) return 2;
    typedef void* (*CreateInstanceFn)(const char*);
    CreateInstanceFn create =
        reinterpret_cast<CreateInstanceFn>(GetProcAddress(library, "_ZN7vorello14CreateInstanceEPKc"));
    if (!create) return 3;
    IProcessCaller* caller = static_cast<IProcessCaller*>(create("ProcessCaller"));
    if (!caller) return 4;
    caller->Init(L"unload-probe", nullptr, nullptr);
    char* reply = nullptr;
    if (!caller->Call("pid", &reply) || !reply) return 5;
    DWORD pid = static_cast<DWORD>(strtoul(reply, nullptr, 10));
    CoTaskMemFree(reply);
    HANDLE external = OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid);
    if (!external) return 6;
    caller->Release();  // leaves the id; the process serves on
    if (WaitForSingleObject(external, 200) != WAIT_TIMEOUT) return 7;
    FreeLibrary(library);
    if (WaitForSingleObject(external, 10000) == WAIT_OBJECT_0) return 0;
    TerminateProcess(external, 9);
    return 1;
}
