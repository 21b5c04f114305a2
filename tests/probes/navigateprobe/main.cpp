#include <windows.h>

#include "navigate.h"
#include "osversion.h"

// vc-navigate-probe <url>: 10 + Navigate's result, plus 100 when the process
// believes it runs on a system older than Windows 10.
int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 2;
    int result = vorello::Navigate(argv[1]);
    return 10 + result + (vorello::IsWindows10OrGreater() ? 0 : 100);
}
