// The decisions behind the OS version tests, taken on the numbers the system
// reported, so they can be checked for versions this machine is not.
#pragma once
#include <windows.h>

namespace vorello {
namespace osprobe {

typedef LONG(WINAPI* RtlGetVersionFn)(RTL_OSVERSIONINFOW*);

inline RtlGetVersionFn SystemRtlGetVersion() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll ? reinterpret_cast<RtlGetVersionFn>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")))
                 : nullptr;
}

// Windows 11 still reports 10.0; only its build number tells it apart.
inline bool MajorOrGreater(unsigned long requested, unsigned long major, unsigned long minor, unsigned long build) {
    if (requested == 11 && major == 10 && minor == 0) return build >= 22000;
    return major >= requested;
}

// False when the probe is missing or fails.
inline bool ProbeMajorOrGreater(unsigned long requested, RtlGetVersionFn rtlGetVersion) {
    if (!rtlGetVersion) return false;
    RTL_OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    if (rtlGetVersion(reinterpret_cast<RTL_OSVERSIONINFOW*>(&info)) != 0) return false;
    return MajorOrGreater(requested, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
}

// OS class: 6 Windows 11, 5 Windows 10, 8 2000, 1 XP, 2 Vista, 3 7, 4 8, 0 other.
inline unsigned int ClassOf(bool win11, bool win10, unsigned long major, unsigned long minor) {
    if (win11) return 6;
    if (win10) return 5;
    if (major == 5 && minor == 0) return 8;
    if (major == 5 && minor == 1) return 1;
    if (major == 6 && minor == 0) return 2;
    if (major == 6 && minor == 1) return 3;
    if (major == 6 && minor == 2) return 4;
    return 0;
}

inline bool AtLeast(unsigned long major, unsigned long minor, unsigned long wantMajor, unsigned long wantMinor) {
    return major > wantMajor || (major == wantMajor && minor >= wantMinor);
}

}  // namespace osprobe
}  // namespace vorello
