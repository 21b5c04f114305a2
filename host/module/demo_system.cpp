// Demo step of the system area: what the OS version tests say on this system.
#include <windows.h>

#include <cstdio>

#include "osversion.h"

// Prints what the version tests report, then runs the disk and process steps and adds their
// failure counts to its own. At the end the OS class is compared with the version numbers read at
// the start, so that two separate answers of the library have to agree.
int DemoDiskIdentity();  // demo_system_disk.cpp
int DemoProcesses();     // demo_system_procs.cpp

namespace {

void Show(const char* what, const CString& value) {
    // The last byte is never offered to the conversion, so the text stays terminated.
    char text[512] = {};
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof(text) - 1, nullptr, nullptr);
    std::printf("system: %-28s %s\n", what, text);
}

void Show(const char* what, long value) { std::printf("system: %-28s %ld\n", what, value); }

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_system(int, wchar_t**) {
    int failures = 0;
    unsigned long major = 0, minor = 0;
    vorello::GetOsVersion(major, minor);
    CString version;
    version.Format(L"%lu.%lu", major, minor);
    Show("version (RtlGetVersion)", version);
    Show("report text (GetVersionEx)", vorello::GetOSVersion());
    Show("OS class", (long)vorello::GetOsVersionType());
    Show("Windows 10 or greater", vorello::IsWindows10OrGreater() ? 1 : 0);
    Show("Windows 11 or greater", vorello::IsWindows11OrGreater() ? 1 : 0);
    Show("Windows 7 or later", vorello::IsWindows7OrLater());
    Show("Windows 8 (6.2 or 6.3)", vorello::IsWindows8());
    Show("32-bit on 64-bit", vorello::IsWow64());
    Show("UAC switched on", vorello::IsUACEnabled());
    Show("default UI font", vorello::GetDefaultFont());
    failures += DemoDiskIdentity();
    failures += DemoProcesses();
    if (major < 5 || vorello::GetOSVersion().IsEmpty()) ++failures;
    // The class must agree with the version it was decided from.
    unsigned int cls = vorello::GetOsVersionType();
    if (major == 6 && minor == 1 && cls != 3) ++failures;
    // Windows 10 and 11 both report major version 10, so either class is accepted. Versions
    // outside these two tests, such as 6.2, are not compared.
    if (major == 10 && cls != 5 && cls != 6) ++failures;
    return failures;
}
