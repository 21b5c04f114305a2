// Demo host: loads VorelloCommon.dll as the client does, then a demo module
// that stands in for one of the client's own modules, runs its demo steps,
// unloads both and reports whether the library really went away.
#include <windows.h>
#include <cstdio>

namespace {

// Steps the demo module may export; each area of the library adds its own.
const char* const kSteps[] = {
    "vorello_demo_foundation",
    "vorello_demo_text",
    "vorello_demo_storage",
    "vorello_demo_settings",
    "vorello_demo_client",
    "vorello_demo_system",
};

typedef int(__cdecl* DemoStep)(int argc, wchar_t** argv);

}  // namespace

int wmain(int argc, wchar_t** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    HMODULE common = LoadLibraryW(L"VorelloCommon.dll");
    if (!common) {
        std::printf("host: LoadLibrary(VorelloCommon.dll) failed, error %lu\n", GetLastError());
        return 1;
    }
    std::printf("host: VorelloCommon.dll loaded at %p by thread %lu\n", (void*)common, GetCurrentThreadId());

    HMODULE module = LoadLibraryW(L"vorello-demo-module.dll");
    if (!module) {
        std::printf("host: LoadLibrary(vorello-demo-module.dll) failed, error %lu\n", GetLastError());
        FreeLibrary(common);
        return 1;
    }
    int failures = 0;
    for (const char* name : kSteps) {
        DemoStep step = reinterpret_cast<DemoStep>(GetProcAddress(module, name));
        if (!step) continue;
        std::printf("\nhost: == %s\n", name);
        int rc = step(argc, argv);
        std::printf("host: %s %s\n", name, rc == 0 ? "passed" : "FAILED");
        if (rc != 0) ++failures;
    }
    FreeLibrary(module);

    DWORD start = GetTickCount();
    FreeLibrary(common);
    DWORD took = GetTickCount() - start;
    bool gone = GetModuleHandleW(L"VorelloCommon.dll") == nullptr;
    std::printf("\nhost: FreeLibrary(VorelloCommon.dll) returned after %lu ms; library %s\n", took,
                gone ? "unloaded" : "STILL LOADED");
    if (!gone) ++failures;
    std::printf("host: unloading finished, %d failed step(s)\n", failures);
    return failures == 0 ? 0 : 1;
}
