// The number of handles the test process holds open.
#pragma once
#include <windows.h>

namespace vctest {

// Wine answers GetProcessHandleCount with 0, so there every handle value is
// tried instead.
inline DWORD HandleCount() {
    DWORD n = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &n) && n) return n;
    DWORD flags = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++n;
    return n;
}

}  // namespace vctest
