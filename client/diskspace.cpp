/*
 * Answers three storage questions: whether a folder accepts writes, how large and how free a disk
 * is, and how big the user's song database is. The functions are independent, and each reports
 * failure as 0.
 */
#include "diskspace.h"

#include <shlobj.h>
#include <windows.h>

#include "handles.h"
#include "loger.h"
#include "zvfile.h"

namespace vorello {

// The folder must end with a backslash, because the test file's name is appended directly.
int IsCanWriteFile(CString folder) {
    CString testFile = folder + L"TestCache.dat";
    DeleteFileW(testFile);
    int written = 0;
    {
        ZV::CFile file;
        if (!file.Open(testFile, GENERIC_WRITE, OPEN_ALWAYS, FILE_SHARE_READ | FILE_SHARE_WRITE)) return 0;
        static const char kText[] = "TestCache";
        written = file.Write(reinterpret_cast<const unsigned char*>(kText), 9) == 9 ? 1 : 0;
    }
    // The file's scope has ended: it was opened without FILE_SHARE_DELETE, so a handle still open
    // would make this delete fail.
    DeleteFileW(testFile);
    return written;
}

int GetDiskSpaceInfo(CString path, unsigned long& total, unsigned long& free) {
    ULARGE_INTEGER freeToCaller = {}, totalBytes = {}, totalFree = {};
    if (!GetDiskFreeSpaceExW(path, &freeToCaller, &totalBytes, &totalFree)) return 0;
    // Shifting by 20 turns bytes into whole megabytes: 5368709120 becomes 5120.
    total = static_cast<unsigned long>(totalBytes.QuadPart >> 20);
    // The caller's share is used, which disk quotas can make smaller than totalFree.
    free = static_cast<unsigned long>(freeToCaller.QuadPart >> 20);
    return 1;
}

int GetUserDBSize() {
    wchar_t folder[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, folder, CSIDL_APPDATA, FALSE)) folder[0] = 0;
    CString file(folder);
    if (file.IsEmpty()) {
        WriteLog(1, 4, L"CVorelloDlg::GetUserDBSize(), strFileDB is empty");
        return 0;
    }
    file += L"\\Halvern\\Vorello\\zvlist64.db";
    WIN32_FIND_DATAW found = {};
    unique_find find(FindFirstFileW(file, &found));
    if (!find) {
        WriteLog(1, 4, L"CVorelloDlg::FindFirstFile(), failed, err = %d", static_cast<int>(GetLastError()));
        return 0;
    }
    // Whole kilobytes, rounded down: 1536000 bytes give 1500, and a file under 1024 bytes gives 0,
    // the same as a missing one.
    return static_cast<int>(found.nFileSizeLow >> 10);
}

}  // namespace vorello
