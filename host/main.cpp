// Demo host: loads VorelloCommon.dll as the client does, then a demo module
// that stands in for one of the client's own modules, runs its demo steps,
// unloads both and reports whether the library really went away.
#include <windows.h>
#include <cstdio>
#include <cstring>

namespace {

// Steps the demo module may export; each area of the library adds its own.
const char* const kSteps[] = {
    "vorello_demo_foundation",
    "vorello_demo_text",
    "vorello_demo_storage",
    "vorello_demo_cache",
    "vorello_demo_settings",
    "vorello_demo_client",
    "vorello_demo_system",
    "vorello_demo_notify",
    "vorello_demo_logring",
    "vorello_demo_datafiles",
    "vorello_demo_urls",
    "vorello_demo_browser",
    "vorello_demo_logqueue",
    "vorello_demo_signature",
    "vorello_demo_media",
    "vorello_demo_uisupport",
    "vorello_demo_songs",
    "vorello_demo_songfiles",
    "vorello_demo_webpage",
    "vorello_demo_repairs",
    "vorello_demo_asyncapi",
    "vorello_demo_remoteconfig",
    "vorello_demo_messaging",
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
    // A step may run a copy of the host for itself alone (VORELLO_DEMO_STEP).
    char only[64] = {};
    GetEnvironmentVariableA("VORELLO_DEMO_STEP", only, sizeof(only) - 1);
    for (const char* name : kSteps) {
        if (only[0] && strcmp(only, name) != 0) continue;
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

    // This run's log file, named by the demo module as it unloaded: released
    // with the library, it is now packed into "<log file>.zip".
    wchar_t logFile[MAX_PATH * 2] = {};
    if (GetEnvironmentVariableW(L"VORELLO_DEMO_LOG_FILE", logFile, MAX_PATH * 2 - 1)) {
        bool left = GetFileAttributesW(logFile) != INVALID_FILE_ATTRIBUTES;
        std::printf("\nhost: log file of this run: %ls (%s)\n", logFile, left ? "STILL THERE" : "removed after packing");
        wchar_t zip[MAX_PATH * 2 + 8];
        _snwprintf(zip, MAX_PATH * 2 + 7, L"%s.zip", logFile);
        zip[MAX_PATH * 2 + 7] = 0;
        // The archive's first local header: sizes at 18 and 22, name length at 26, name at 30.
        unsigned char head[30 + 520] = {};
        DWORD got = 0, size = 0;
        HANDLE h = CreateFileW(zip, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            size = GetFileSize(h, nullptr);
            ReadFile(h, head, sizeof(head), &got, nullptr);
            CloseHandle(h);
        }
        auto le32 = [&](int at) { return head[at] | head[at + 1] << 8 | head[at + 2] << 16 | (unsigned)head[at + 3] << 24; };
        unsigned nameLen = head[26] | head[27] << 8;
        if (got >= 30 && le32(0) == 0x04034b50u && 30 + nameLen <= got)
            std::printf("host: its archive: %ls, %lu bytes, holding %.*s (%u bytes unpacked)\n", zip, size,
                        (int)nameLen, (const char*)head + 30, le32(22));
        else
            std::printf("host: its archive %ls is MISSING\n", zip);
    }
    return failures == 0 ? 0 : 1;
}
