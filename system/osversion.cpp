// OS version tests. Each cache is published in one atomic store of a finished
// answer, so a racing first caller either asks the system itself or sees the
// whole answer, never half of it.
#include "osversion.h"

#include <windows.h>
#include <atomic>
#include <cstdint>

#include "handles.h"
#include "system/osversionprobe.h"

namespace vorello {
namespace {

// Major in the high half, minor in the low half; 0 until known.
std::atomic<uint32_t> g_version(0);
// -1 until probed, then 0 or 1.
std::atomic<int> g_win10(-1);
std::atomic<int> g_win11(-1);
// -1 until known, then the value from osprobe::ClassOf.
std::atomic<int> g_osClass(-1);

// Threads racing on an unknown cache may each probe, and each stores its own finished answer. A
// negative value is the only sign of "not asked yet", so a "no" is remembered as well.
bool ProbeCached(std::atomic<int>& cache, unsigned long requested) {
    int v = cache.load(std::memory_order_acquire);
    if (v < 0) {
        v = osprobe::ProbeMajorOrGreater(requested, osprobe::SystemRtlGetVersion()) ? 1 : 0;
        cache.store(v, std::memory_order_release);
    }
    return v != 0;
}

bool AtLeast(unsigned long wantMajor, unsigned long wantMinor) {
    unsigned long major = 0, minor = 0;
    GetOsVersion(major, minor);
    return osprobe::AtLeast(major, minor, wantMajor, wantMinor);
}

unsigned long Major() {
    unsigned long major = 0, minor = 0;
    GetOsVersion(major, minor);
    return major;
}

}  // namespace

// Version 10.0 is cached as 0x000A0000 and splits back into 10 and 0.
void GetOsVersion(unsigned long& major, unsigned long& minor) {
    uint32_t cached = g_version.load(std::memory_order_acquire);
    if (cached != 0) {
        major = cached >> 16;
        minor = cached & 0xFFFF;
        return;
    }
    unsigned long ma = 0, mi = 0;
    RTL_OSVERSIONINFOEXW ex = {};
    ex.dwOSVersionInfoSize = sizeof(ex);
    // RtlGetVersion is preferred because GetVersionExW can report an older version, depending on
    // the program's manifest.
    osprobe::RtlGetVersionFn rtl = osprobe::SystemRtlGetVersion();
    if (rtl && rtl(reinterpret_cast<RTL_OSVERSIONINFOW*>(&ex)) == 0) {
        ma = ex.dwMajorVersion;
        mi = ex.dwMinorVersion;
    } else {
        OSVERSIONINFOW basic = {};
        basic.dwOSVersionInfoSize = sizeof(basic);
        // A failure leaves 0.0, which is not cached, so the next call asks again.
        GetReportedOsVersion(&basic);
        ma = basic.dwMajorVersion;
        mi = basic.dwMinorVersion;
    }
    // Both numbers must fit their 16-bit halves or unpacking would give wrong ones. A major of 0
    // is kept out because 0 marks an empty cache.
    if (ma != 0 && ma <= 0xFFFF && mi <= 0xFFFF) g_version.store((uint32_t)((ma << 16) | mi), std::memory_order_release);
    major = ma;
    minor = mi;
}

int IsWindows2KOrLater() { return Major() >= 5; }
int IsWindowsXPOrLater() { return AtLeast(5, 1); }
int IsWindowsVistaOrLater() { return Major() >= 6; }
int IsWindows7OrLater() { return AtLeast(6, 1); }
int IsWindows8OrLater() { return AtLeast(6, 2); }
int IsWindows10OrLater() { return AtLeast(10, 0); }

// Covers 6.2 and 6.3 but not 10, unlike IsWindows8OrLater.
int IsWindows8() {
    unsigned long major = 0, minor = 0;
    GetOsVersion(major, minor);
    return major == 6 && minor >= 2;
}

// Uses its own probe and cache, independent of g_version and so of IsWindows10OrLater.
bool IsWindows10OrGreater() { return ProbeCached(g_win10, 10); }
bool IsWindows11OrGreater() { return ProbeCached(g_win11, 11); }

unsigned int GetOsVersionType() {
    int cached = g_osClass.load(std::memory_order_acquire);
    if (cached >= 0) return (unsigned int)cached;
    const bool win11 = IsWindows11OrGreater();
    // Asked only after the test for 11 has failed, so at most one of the two flags is true. The
    // version numbers are fetched only when both are false; otherwise ClassOf receives 0 and 0.
    const bool win10 = !win11 && IsWindows10OrGreater();
    unsigned long major = 0, minor = 0;
    if (!win11 && !win10) GetOsVersion(major, minor);
    const unsigned int cls = osprobe::ClassOf(win11, win10, major, minor);
    g_osClass.store((int)cls, std::memory_order_release);
    return cls;
}

// The caller must set dwOSVersionInfoSize first, or GetVersionExW fails.
BOOL GetReportedOsVersion(OSVERSIONINFOW* info) {
    if (!info) return FALSE;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    return GetVersionExW(info);
#pragma GCC diagnostic pop
}

// Formats the reported version, which may differ from the one GetOsVersion gives. The order is
// major, minor, build and platform, as in "6.1.7601-2, Service Pack 1"; a failed query returns the
// text empty.
CString GetOSVersion() {
    OSVERSIONINFOW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    CString text;
    if (!GetReportedOsVersion(&info)) return text;
    if (info.szCSDVersion[0])
        text.Format(L"%d.%d.%d-%d, %s", (int)info.dwMajorVersion, (int)info.dwMinorVersion, (int)info.dwBuildNumber,
                    (int)info.dwPlatformId, info.szCSDVersion);
    else
        text.Format(L"%d.%d.%d-%d", (int)info.dwMajorVersion, (int)info.dwMinorVersion, (int)info.dwBuildNumber,
                    (int)info.dwPlatformId);
    return text;
}

// Gives 1 for a 32-bit process on 64-bit Windows. The function is looked up at run time, and a
// system without it counts as 0.
int IsWow64() {
    typedef BOOL(WINAPI * IsWow64ProcessFn)(HANDLE, PBOOL);
    HMODULE kernel = GetModuleHandleW(L"kernel32");
    if (!kernel) return 0;
    IsWow64ProcessFn fn =
        reinterpret_cast<IsWow64ProcessFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "IsWow64Process")));
    BOOL wow = FALSE;
    if (!fn || !fn(GetCurrentProcess(), &wow)) return 0;
    return wow ? 1 : 0;
}

// Reads the EnableLUA policy value. Versions before 6 give 0 without a registry lookup, and a key
// or value that cannot be read gives 0 too.
int IsUACEnabled() {
    if (Major() < 6) return 0;
    unique_hkey key;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System\\", 0,
                      KEY_READ, key.put()) != ERROR_SUCCESS)
        return 0;
    DWORD value = 0, size = sizeof(value), type = 0;
    if (RegQueryValueExW(key.get(), L"EnableLUA", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) !=
        ERROR_SUCCESS)
        return 0;
    // Whatever the value's type, as long as its bytes read as 1.
    return value == 1 ? 1 : 0;
}

// An unknown version has major 0 and therefore gets the older font.
CString GetDefaultFont() { return CString(Major() < 6 ? L"simsun" : L"microsoft yahei"); }

}  // namespace vorello
