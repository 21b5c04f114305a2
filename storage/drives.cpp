// The machine's drives: their roots, types and labels.
#include "drives.h"

#include <shlwapi.h>
#include <wchar.h>

#include "loger.h"
#include "storage/pathprep.h"

namespace vorello {

// Lists the machine's drives and answers questions about single ones through the Windows volume
// calls. Both listing functions walk a block of null-terminated roots that ends with an empty
// string. This one appends to drives without clearing it and keeps full roots such as "C:\".
void GetLogicDriveStrings(std::vector<CString>& drives) {
    wchar_t list[1024 + 1] = {};
    DWORD n = GetLogicalDriveStringsW(1024, list);
    if (n == 0 || n > 1024) return;
    for (const wchar_t* driveString = list; *driveString; driveString += wcslen(driveString) + 1) {
        if (!FILEPATH_CHECK(PathIsRootW(driveString))) break;
        UINT type = GetDriveTypeW(driveString);
        if (type == DRIVE_REMOVABLE || type == DRIVE_FIXED || type == DRIVE_CDROM || type == DRIVE_RAMDISK)
            drives.push_back(CString(driveString));
    }
}

int GetVecDiskPath(std::vector<CString>& drives, unsigned int driveType) {
    DWORD needed = GetLogicalDriveStringsW(0, nullptr);
    if (needed == 0) return 0;
    std::vector<wchar_t> list(needed + 1);
    DWORD n = GetLogicalDriveStringsW(needed, list.data());
    if (n == 0 || n > needed) return 0;
    // Cleared only once the list is in hand, so a return of 0 leaves the caller's drives
    // untouched.
    drives.clear();
    // Two characters are kept, so "C:\" is stored as "C:".
    for (const wchar_t* root = list.data(); *root; root += wcslen(root) + 1)
        if (GetDriveTypeW(root) == driveType) drives.push_back(CString(root, 2));
    // Also returned when no drive has the type; drives is then empty.
    return 1;
}

UINT GetFilePathDriveType(const CString& path) {
    wchar_t drive[3] = {};
    if (_wsplitpath_s(path, drive, 3, nullptr, 0, nullptr, 0, nullptr, 0) != 0) drive[0] = 0;
    return GetDriveTypeW(drive);
}

CString GetDriveLabel(const CString& root) {
    wchar_t name[MAX_PATH + 1] = {};
    // A failed query and a volume without a label both give an empty string.
    if (!GetVolumeInformationW(root, name, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0)) return CString();
    return CString(name);
}

}  // namespace vorello
