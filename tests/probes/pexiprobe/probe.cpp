// vc-pexi-probe <name> [<second name>]: exit code bit 0 the answer of
// vorello::IsRunSpecifiedProcess for the name, bit 1 for the second name
// asked afterwards. vc-pexi-probe wait <event>: runs until the event is set
// (at most 30 s), as a process of whatever file name it was copied to.
#include <windows.h>

#include <cwchar>

#include "pexibridge.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 100;
    if (wcscmp(argv[1], L"wait") == 0) {
        HANDLE stop = argc > 2 ? OpenEventW(SYNCHRONIZE, FALSE, argv[2]) : nullptr;
        if (!stop) return 101;
        WaitForSingleObject(stop, 30000);
        return 0;
    }
    int code = vorello::IsRunSpecifiedProcess(argv[1]) ? 1 : 0;
    if (argc > 2 && vorello::IsRunSpecifiedProcess(argv[2])) code |= 2;
    return code;
}
