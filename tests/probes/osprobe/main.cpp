// vorello-osprobe OUTFILE: starts its threads, releases them together on an
// event so that they race on the first calls of the OS version tests, and
// writes one line of answers per thread plus the process's answers.
#include <windows.h>

#include <cstdio>
#include <string>

#include "handles.h"
#include "osversion.h"
#include "unicodeconv.h"
#include "zvca_api.h"

namespace {

const int kThreads = 8;
vorello::unique_event g_go;
// One slot per worker, indexed by the number passed to its thread, so the workers write without a
// lock; wmain reads the slots after its wait on the threads.
std::wstring g_lines[kThreads];

std::wstring Answers() {
    unsigned long major = 0, minor = 0;
    vorello::GetOsVersion(major, minor);
    // Class first: the race that matters is on the caches behind it.
    unsigned int cls = vorello::GetOsVersionType();
    wchar_t buf[256];
    _snwprintf(buf, 255, L"version=%lu.%lu class=%u win10=%d win11=%d 2k=%d xp=%d vista=%d w7=%d w8=%d w10=%d is8=%d",
               major, minor, cls, (int)vorello::IsWindows10OrGreater(), (int)vorello::IsWindows11OrGreater(),
               vorello::IsWindows2KOrLater(), vorello::IsWindowsXPOrLater(), vorello::IsWindowsVistaOrLater(),
               vorello::IsWindows7OrLater(), vorello::IsWindows8OrLater(), vorello::IsWindows10OrLater(),
               vorello::IsWindows8());
    // _snwprintf adds no terminator when the text fills all 255 characters it may write, so the
    // last element is set by hand before buf becomes a wstring.
    buf[255] = 0;
    return buf;
}

DWORD WINAPI Worker(void* arg) {
    // The wait is bounded and its result is not looked at: after 5 s without the event the worker
    // asks its questions anyway.
    g_go.wait(5000);
    g_lines[(INT_PTR)arg] = Answers();
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    g_go.create();
    {
        // owned closes the handles at the end of this block; threads holds the same values as the
        // plain array that WaitForMultipleObjects takes.
        vorello::unique_handle owned[kThreads];
        HANDLE threads[kThreads];
        for (int i = 0; i < kThreads; ++i)
            owned[i].reset(threads[i] = CreateThread(nullptr, 0, Worker, (void*)(INT_PTR)i, 0, nullptr));
        g_go.SetEvent();
        WaitForMultipleObjects(kThreads, threads, TRUE, 10000);
    }
    g_go.reset();

    FILE* f = _wfopen(argv[1], L"wb");
    if (!f) return 3;
    for (const auto& line : g_lines) fprintf(f, "thread %ls\n", line.c_str());
    // Asked once more on the main thread, after the race, so this line can be compared with what
    // each thread saw.
    fprintf(f, "final %ls\n", Answers().c_str());
    fprintf(f, "font=%ls uac=%d wow64=%d\n", (const wchar_t*)vorello::GetDefaultFont(), vorello::IsUACEnabled(),
            vorello::IsWow64());
    fprintf(f, "text=%ls\n", (const wchar_t*)vorello::GetOSVersion());
    OSVERSIONINFOW basic = {};
    // The size field tells the callee which of the two structures it got. The extended one begins
    // with the same fields as the basic one, which is why its pointer can be cast below.
    basic.dwOSVersionInfoSize = sizeof(basic);
    OSVERSIONINFOEXW extended = {};
    extended.dwOSVersionInfoSize = sizeof(extended);
    BOOL basicOk = vorello::GetReportedOsVersion(&basic);
    BOOL extendedOk = vorello::GetReportedOsVersion(reinterpret_cast<OSVERSIONINFOW*>(&extended));
    fprintf(f, "reported=%d:%lu.%lu ex=%d:%lu.%lu zvvista=%d threadcp=%u\n", basicOk, basic.dwMajorVersion,
            basic.dwMinorVersion, extendedOk, extended.dwMajorVersion, extended.dwMinorVersion, ZV::IsWindowsVista(),
            GetThreadCodePage());
    fclose(f);
    return 0;
}
