// vc-procs-parent FILE: writes "<parent id> <parent executable name>" as CUtil
// finds them to FILE. Exit code 0 when both were found.
#include <windows.h>

#include "util.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 1;
    unsigned long id = 0;
    CString name;
    if (!CUtil::GetParentProcessId(id)) return 2;
    if (!CUtil::GetParentProcessName(name)) return 3;
    CString text;
    text.Format(L"%lu %s", id, name.GetString());
    HANDLE h = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return 4;
    DWORD written = 0;
    BOOL ok = WriteFile(h, text.GetString(), (DWORD)(text.GetLength() * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(h);
    return ok ? 0 : 5;
}
