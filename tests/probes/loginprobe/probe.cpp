// vc-login-probe: loads VorelloCommon.dll at run time beside the stand-in
// main module, leaves a login check's token refresh pending and frees the
// library (and the stand-in, which imports it). Exit code 0 when the unload ended the pending subscription
// cleanly; otherwise a small number naming what did not hold.
#include <windows.h>

#include <cstdio>

namespace {

typedef int (*CheckLoginedFn)(int, int);
typedef void(__cdecl* SetLoginRecordFn)(int, const wchar_t*, const wchar_t*, unsigned long long);
typedef long(__cdecl* CallCountFn)(int);

}  // namespace

int wmain(int, wchar_t**) {
    HMODULE main = LoadLibraryW(L"Vorello.dll");
    if (!main) return 2;
    auto setRecord = reinterpret_cast<SetLoginRecordFn>(GetProcAddress(main, "StandinSetLoginRecord"));
    auto refreshes = reinterpret_cast<CallCountFn>(GetProcAddress(main, "StandinAccountCallCount"));
    if (!setRecord || !refreshes) return 3;
    setRecord(2, L"token", L"key", 99);

    HMODULE lib = LoadLibraryW(L"VorelloCommon.dll");
    if (!lib) return 4;
    auto check = reinterpret_cast<CheckLoginedFn>(GetProcAddress(lib, "_Z12CheckLoginedii"));
    if (!check) return 5;
    if (check(1, 7) != 0) return 6;
    if (refreshes(9) != 1) return 7;  // a refresh was asked for: a subscription is pending
    // The stand-in main module imports the library too: let the bridge give
    // back its core, then free both, so that the library really unloads.
    auto releaseCore = reinterpret_cast<void (*)()>(GetProcAddress(lib, "_Z18ReleaseVorelloCorev"));
    if (!releaseCore) return 8;
    releaseCore();
    if (!FreeLibrary(lib)) return 9;
    while (GetModuleHandleW(L"Vorello.dll") && FreeLibrary(GetModuleHandleW(L"Vorello.dll"))) {
    }
    if (GetModuleHandleW(L"VorelloCommon.dll")) return 10;
    std::printf("login probe: unloaded with a pending refresh\n");
    return 0;
}
