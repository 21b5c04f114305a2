// Path preparation shared by the folder functions.
#include "storage/pathprep.h"

#include <shlwapi.h>
#include <windows.h>

#include <vector>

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
    for (int attempt = 0; attempt < 3; ++attempt) {
        DWORD n = GetFullPathNameW(path, static_cast<DWORD>(buf.size()), buf.data(), nullptr);
        if (n == 0) return CString();
        if (n < buf.size()) return CString(buf.data(), static_cast<int>(n));
        buf.resize(n + 1);
    }
    return CString();
}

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

CString LongPathForm(const CString& path) {
    if (::PathIsUNCW(path) || HasPrefix(path, L"\\\\?\\")) return path;
    CString collapsed(path);
    collapsed.Replace(L"\\\\", L"\\");
    CString full = FullPath(collapsed);
    if (full.IsEmpty()) full = collapsed;
    // A slash-written share only becomes UNC here; the system takes it as it is.
    if (HasPrefix(full, L"\\\\")) return full;
    return L"\\\\?\\" + full;
}

CString FolderPathForm(CString path) {
    path.Replace(L'/', L'\\');
    if (HasPrefix(path, L"\\\\") || !HasDotSegment(path)) return path;
    CString full = FullPath(path);
    if (full.IsEmpty()) return path;
    if (path[path.GetLength() - 1] == L'\\' && full[full.GetLength() - 1] != L'\\') full += L'\\';
    return full;
}

bool SetAsideBlockingFile(const CString& level) {
    DWORD attributes = GetFileAttributesW(level);
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    for (int n = 1; n < 10000; ++n) {
        CString aside;
        aside.Format(L"%s.moved-%d", (const wchar_t*)level, n);
        if (MoveFileExW(level, aside, 0)) {
            WriteLog(1, 4, L"CreateDirectory moved a file in the way aside, from:%s, to:%s", (const wchar_t*)level,
                     (const wchar_t*)aside);
            return true;
        }
        DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
            WriteLog(1, 4, L"CreateDirectory could not move a file in the way, file:%s, err id:%d",
                     (const wchar_t*)level, (int)error);
            return false;
        }
    }
    return false;
}

}  // namespace pathprep
}  // namespace vorello
