// vc-file-holder <path> <ready event> <release event> <how>
// Opens the file and holds it until the release event is set (or a minute
// passed): how "exclusive" opens it with no sharing at all; "locked" shares
// it for reading and writing but locks its whole byte range. Sets the ready
// event once it holds the file. Exit code 0 when it held the file.
#include <windows.h>

#include <cwchar>

#include "handles.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 5) return 2;
    vorello::unique_handle ready(OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[2]));
    vorello::unique_handle release(OpenEventW(SYNCHRONIZE, FALSE, argv[3]));
    if (!ready || !release) return 3;
    const bool locked = wcscmp(argv[4], L"locked") == 0;
    DWORD share = locked ? FILE_SHARE_READ | FILE_SHARE_WRITE : 0;
    vorello::unique_handle file(
        CreateFileW(argv[1], GENERIC_READ | GENERIC_WRITE, share, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file) return 4;
    if (locked) {
        OVERLAPPED at = {};
        if (!LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD, &at))
            return 5;
    }
    SetEvent(ready.get());
    WaitForSingleObject(release.get(), 60000);
    return 0;
}
