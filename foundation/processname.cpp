/*
 * Cuts the folder and the last extension off the executable's path; a failed path query yields an
 * empty name.
 */
#include "foundation/processname.h"

#include <windows.h>

namespace vorello {

CString ProcessBaseName() {
    wchar_t exe[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 2 - 1);
    exe[n < MAX_PATH * 2 ? n : MAX_PATH * 2 - 1] = 0;
    CString baseName(exe);
    int slash = baseName.ReverseFind(L'\\');
    if (slash >= 0) baseName = baseName.Mid(slash + 1);
    int dot = baseName.ReverseFind(L'.');
    // Above zero, so a name whose only dot comes first stays whole.
    if (dot > 0) baseName = baseName.Left(dot);
    return baseName;
}

}  // namespace vorello
