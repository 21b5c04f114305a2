// Actions on files and folders: copies, folder creation, temporary and
// free file names, folder sizes.
#include "fileactions.h"

#include <objbase.h>
#include <shlwapi.h>

#include "digitstring.h"
#include "filenames.h"
#include "filepath.h"
#include "handles.h"
#include "loger.h"
#include "pathchecks.h"
#include "storage/pathprep.h"
#include "zvca_api.h"

namespace vorello {
namespace {

// All bits set, a size no folder reaches, so a failed listing stays distinct from the 0 of an
// empty folder.
const unsigned long long kSizeUnknown = ~0ULL;

}  // namespace

int CopyFileW(CString source, CString target, int failIfExists) {
    return ::CopyFileW(pathprep::LongPathForm(source), pathprep::LongPathForm(target), failIfExists) ? 1 : 0;
}

// The name is a fresh GUID in braces, so no search for a free name is needed. The temp folder ends
// in a backslash, which is why the formats join it directly; "mp3" and ".mp3" both end as
// {...}.mp3.
CString CreateTempFilePath(CString extension, int create) {
    CString folder = ZV::GetTempFolder();
    if (folder.IsEmpty()) return CString();
    ZV::CreateDirectoryW(folder);
    GUID guid;
    if (FAILED(CoCreateGuid(&guid))) return CString();
    unique_cotaskmem_string text;
    if (FAILED(StringFromCLSID(guid, text.put())) || !text) return CString();
    CString path;
    if (extension.IsEmpty())
        path.Format(L"%s%s", (const wchar_t*)folder, text.get());
    else if (extension[0] == L'.')
        path.Format(L"%s%s%s", (const wchar_t*)folder, text.get(), (const wchar_t*)extension);
    else
        path.Format(L"%s%s.%s", (const wchar_t*)folder, text.get(), (const wchar_t*)extension);
    if (create) {
        // CREATE_NEW fails when the file exists, so success means this call made it. No access is
        // asked for, as the handle only serves to leave an empty file behind.
        HANDLE hFile = CreateFileW(path, 0, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        unique_handle made(hFile);  // closed at once
        if (!FILEPATH_CHECK(hFile != ((HANDLE)(LONG_PTR)-1))) return CString();
    }
    return path;
}

CString CreateTempFilePath(CString strExt) {
    if (!FILEPATH_CHECK(!strExt.IsEmpty())) return CString();
    if (strExt[0] == L'.') strExt = strExt.Mid(1);
    CString strTempFolder = ZV::GetTempFolder();
    if (strTempFolder.IsEmpty()) return CString();
    ZV::CreateDirectoryW(strTempFolder);
    wchar_t szTempFile[MAX_PATH + 1] = {};
    // With 0 as the number, Windows looks for an unused name and creates the empty file itself, so
    // the returned path already exists on disk.
    if (!FILEPATH_CHECK(GetTempFileNameW(strTempFolder, strExt, 0, szTempFile))) return CString();
    return CString(szTempFile);
}

// Returns 1 with fileName free in the folder, changed only if it was taken. On 0 after the loop,
// fileName holds the last candidate tried, not the name passed in.
int CheckAutoRenameFileName(CString folderPath, CString& fileName) {
    if (!FILEPATH_CHECK(!folderPath.IsEmpty()&&!fileName.IsEmpty())) return 0;
    folderPath = pathprep::WithBackslash(folderPath);
    CString pathName = folderPath + fileName;
    if (!FILEPATH_CHECK(pathName.GetLength() < 260)) return 0;
    if (!vorello::PathFileExistsW(pathName)) return 1;
    CString base = GetFileNameWithoutExtension(fileName);
    CString extension = FindExtension(fileName);
    // "song(3)" counts on from "song", not from "song(3)".
    int open = base.ReverseFind(L'(');
    // At least one digit must stand between the brackets. For "song(3)" open is 4 and the length
    // 7, so Mid(5, 1) gives "3" and the base becomes "song"; in "song()" 4 < 4 fails and the base
    // is kept.
    if (!base.IsEmpty() && base[base.GetLength() - 1] == L')' && open >= 0 && open < base.GetLength() - 2 &&
        IsDigitString(base.Mid(open + 1, base.GetLength() - open - 2)))
        base = base.Left(open);
    int i = 1;
    for (; i < 65536; ++i) {
        CString candidate;
        candidate.Format(L"%s(%d).%s", (const wchar_t*)base, i, (const wchar_t*)extension);
        fileName = candidate;
        if (!vorello::PathFileExistsW(folderPath + candidate)) return 1;
    }
    FILEPATH_CHECK(i < 65536);
    return 0;
}

// Its assertion lines name "filepath", where it was first written.
int CreateDirectoryW(CString path) { return pathprep::MakeFolderLevels(path, true, "filepath"); }

// Adds up the files of the folder and, by calling itself, of its subfolders. A path that is no
// folder counts 0.
unsigned long long GetDirSize(const CString& folder) {
    if (!vorello::PathIsDirectoryW(folder)) return 0;
    CString strDelDirPath = pathprep::WithBackslash(folder);
    WIN32_FIND_DATAW found;
    unique_find find(FindFirstFileW(strDelDirPath + L"*.*", &found));
    if (!find) {
        WriteLog(1, 4, L"DeleteDirData(), FindFirstFile failed\xFF0C strDelDirPath = %s", (const wchar_t*)strDelDirPath);
        return kSizeUnknown;
    }
    unsigned long long total = 0;
    bool unknown = false;
    do {
        if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            if (!wcscmp(found.cFileName, L".") || !wcscmp(found.cFileName, L"..")) continue;
            // A junction or link may point back up the tree: never follow one.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) continue;
            unsigned long long sub = GetDirSize(strDelDirPath + found.cFileName);
            // A part that cannot be listed makes the whole size unknown.
            if (sub == kSizeUnknown) unknown = true;
            else total += sub;
        } else {
            // The size comes in two 32-bit halves, and the high one must be widened before the
            // shift: high 1 and low 5 give 4294967301.
            total += (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) + found.nFileSizeLow;
        }
    } while (FindNextFileW(find.get(), &found));
    // Read at once, before another call can replace it: it alone tells the normal end of the list
    // from a listing that broke off.
    DWORD dwError = GetLastError();
    if (dwError != ERROR_NO_MORE_FILES) {
        WriteLog(1, 4, L"DeleteDirData(), Find file failed, dwError = %d", (int)dwError);
        return kSizeUnknown;
    }
    return unknown ? kSizeUnknown : total;
}

}  // namespace vorello
