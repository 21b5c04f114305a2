// vc-procs-parent FILE: writes "<parent id> <parent executable name>" as CUtil
// finds them to FILE. Exit code 0 when both were found.
#include <windows.h>

#include "handles.h"
#include "util.h"

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 1;
    unsigned long id = 0;
    CString name;
    if (!CUtil::GetParentProcessId(id)) return 2;
    if (!CUtil::GetParentProcessName(name)) return 3;
    CString text;
    text.Format(L"%lu %s", id, name.GetString());
    vorello::unique_handle h(CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!h) return 4;
    DWORD written = 0;
    BOOL ok = WriteFile(h.get(), text.GetString(), (DWORD)(text.GetLength() * sizeof(wchar_t)), &written, nullptr);
    return ok ? 0 : 5;
}
