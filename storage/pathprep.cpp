// Path preparation shared by the folder functions.
#include "storage/pathprep.h"

#include <shlwapi.h>
#include <windows.h>

#include <vector>

#include "filepath.h"
#include "loger.h"

namespace vorello {
namespace pathprep {
namespace {

bool HasPrefix(const CString& text, const wchar_t* prefix) {
    int n = lstrlenW(prefix);
    return text.GetLength() >= n && wcsncmp(text, prefix, n) == 0;
}

// GetFullPathNameW into a buffer as large as the answer needs; "" on failure.
CString FullPath(const CString& path) {
    std::vector<wchar_t> buf(MAX_PATH + 1);
    // The current folder can change between two calls and make the answer longer again, so the
    // enlarged buffer is tried up to three times before giving up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD n = GetFullPathNameW(path, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        if (n == 0) return CString();
        // On success n leaves out the terminator and is below the buffer size. When the buffer is
        // too small, n is the size needed, terminator included.
        if (n < buf.size()) return CString(buf.data(), static_cast<int>(n));
        buf.resize(n + 1);
    }
    return CString();
}

// Splits at backslashes, with the end of the text closing the last segment, so "C:\a\.." is found
// and "C:\a..b" is not. Forward slashes do not split, which is why FolderPathForm converts them
// first.
bool HasDotSegment(const CString& path) {
    int start = 0;
    const int len = path.GetLength();
    for (int i = 0; i <= len; ++i) {
        if (i == len || path[i] == L'\\') {
            int n = i - start;
            if ((n == 1 && path[start] == L'.') || (n == 2 && path[start] == L'.' && path[start + 1] == L'.'))
                return true;
            start = i + 1;
        }
    }
    return false;
}

}  // namespace

CString WithBackslash(CString folder) {
    if (!folder.IsEmpty() && folder[folder.GetLength() - 1] != L'\\') folder += L'\\';
    return folder;
}

CString LongPathForm(const CString& path) {
    if (::PathIsUNCW(path) || HasPrefix(path, L"\\\\?\\")) return path;
    CString collapsed(path);
    collapsed.Replace(L"\\\\", L"\\");
    CString full = FullPath(collapsed);
    // If the system cannot resolve the path, the collapsed text stands in for it. "C:/a/../b"
    // normally resolves to "C:\b" and leaves as "\\?\C:\b".
    if (full.IsEmpty()) full = collapsed;
    // Only a drive path takes the prefix; a slash-written share (UNC only
    // now) and anything else the system does not call absolute go as they are.
    bool drivePath = full.GetLength() >= 3 && full[1] == L':' && full[2] == L'\\';
    if (!drivePath) return HasPrefix(full, L"\\\\") ? full : collapsed;
    return L"\\\\?\\" + full;
}

CString FolderPathForm(CString path) {
    path.Replace(L'/', L'\\');
    // Without a dot segment the path is not resolved, so a relative "a\b" stays relative.
    if (HasPrefix(path, L"\\\\") || !HasDotSegment(path)) return path;
    CString full = FullPath(path);
    if (full.IsEmpty()) return path;
    // MakeFolderLevels takes the text after the last backslash for a file name, so losing the
    // trailing one would cost the deepest level.
    if (path[path.GetLength() - 1] == L'\\' && full[full.GetLength() - 1] != L'\\') full += L'\\';
    return full;
}

bool SetAsideBlockingFile(const CString& level) {
    DWORD attributes = GetFileAttributesW(level);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    for (int n = 1; n < 10000; ++n) {
        CString aside;
        // MoveFileExW has no replace flag here, so a taken name makes it fail and the next number
        // is tried: "C:\a.moved-1", then "C:\a.moved-2", up to 9999.
        aside.Format(L"%s.moved-%d", (const wchar_t*)level, n);
        if (MoveFileExW(level, aside, 0)) {
            WriteLog(1, 4, L"CreateDirectory moved a file in the way aside, from:%s, to:%s", (const wchar_t*)level,
                     (const wchar_t*)aside);
            return true;
        }
        DWORD error = GetLastError();
        // Just the two name-taken errors are worth another number; a denied or locked file would
        // fail the same way each time.
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            WriteLog(1, 4, L"CreateDirectory could not move a file in the way, file:%s, err id:%d",
                     (const wchar_t*)level, (int)error);
            return false;
        }
    }
    return false;
}

int MakeFolderLevels(CString strPath, bool longPathTest, const char* sourceFile) {
    strPath.Replace(L'/', L'\\');
    if (strPath.IsEmpty()) {
        ReportAssert(sourceFile, __LINE__, L"!strPath.IsEmpty()");
        return 0;
    }
    // "C:\a\b.txt" becomes "C:\a\". A bare name has no backslash, so ReverseFind gives -1, the
    // path becomes empty, the loop does not run and the result is 1.
    if (strPath[strPath.GetLength() - 1] != L'\\') strPath = strPath.Left(strPath.ReverseFind(L'\\') + 1);
    strPath = FolderPathForm(strPath);
    for (int pos = strPath.Find(L'\\'); pos >= 0; pos = strPath.Find(L'\\', pos + 1)) {
        if (pos == 0) return 1;
        CString strTemp = strPath.Left(pos + 1);
        bool exists = longPathTest ? vorello::PathFileExistsW(strTemp) != 0 : ::PathFileExistsW(strTemp) != FALSE;
        // The twin that finds long paths also makes them.
        CString made = longPathTest ? LongPathForm(strTemp) : strTemp;
        if (exists || ::CreateDirectoryW(made, nullptr)) continue;
        // The log reads GetLastError before the folder test below, whose own system call could
        // overwrite it.
        if (!longPathTest)
            WriteLog(1, 4, L"CreateDirectory err, strtmp:%s, err id:%d", (const wchar_t*)strTemp, (int)GetLastError());
        if (vorello::PathIsDirectoryW(strTemp)) continue;  // made meanwhile by someone else
        // The level is passed without its trailing backslash, because the blocking file is named
        // "C:\a", not "C:\a\". Whatever the result, the second CreateDirectoryW decides.
        SetAsideBlockingFile(strTemp.Left(strTemp.GetLength() - 1));
        if (!::CreateDirectoryW(made, nullptr)) {
            ReportAssert(sourceFile, __LINE__, L"::CreateDirectoryW(strTemp, 0)");
            return 0;
        }
    }
    return 1;
}

}  // namespace pathprep
}  // namespace vorello
