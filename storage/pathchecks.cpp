// Questions about paths: does it exist, is it a folder, a local file, a
// usable drive root or folder.
#include "pathchecks.h"

#include <shlwapi.h>

#include <map>
#include <mutex>
#include <string>

#include "loger.h"
#include "storage/pathprep.h"

namespace vorello {
namespace {

// PathCanonicalizeW of the path; ok is false when it fails.
CString CanonicalPath(const CString& path, bool& ok) {
    ok = false;
    wchar_t canonical[MAX_PATH + 1] = {};
    // PathCanonicalizeW handles at most MAX_PATH characters, so a text of 260 or more is turned
    // away before the call, with ok still false.
    if (path.GetLength() >= MAX_PATH) return CString();
    if (!PathCanonicalizeW(canonical, path)) return CString();
    ok = true;
    return CString(canonical);
}

// Takes 0 to 25, so callers first reject the -1 of PathGetDriveNumberW; 2 gives "c:\".
CString DriveRoot(int drive) {
    CString root;
    root.Format(L"%c:\\", L'a' + drive);
    return root;
}

}  // namespace

// A drive path the shell call refuses gets a second try in its "\\?\" form, which reaches past
// MAX_PATH. A UNC path is tested once, as LongPathForm would return it unchanged.
int PathFileExistsW(CString path) {
    if (path.IsEmpty()) return 0;
    if (::PathIsUNCW(path)) return ::PathFileExistsW(path) ? 1 : 0;
    if (::PathFileExistsW(path)) return 1;
    return GetFileAttributesW(pathprep::LongPathForm(path)) != INVALID_FILE_ATTRIBUTES ? 1 : 0;
}

int PathIsDirectoryW(const wchar_t* path) {
    if (!path || !*path) return 0;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes == INVALID_FILE_ATTRIBUTES) return 0;
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0;
}

// Compares the names without regard to case and does not ask the disk whether both lead to the
// same file. A missing path counts as no folder. For two existing folders, "C:\Music" and
// "c:\music\" match once both end in a backslash.
int PathFileEqual(CString str1, CString str2) {
    int bDirectory = vorello::PathIsDirectoryW(str1);
    if (!FILEPATH_CHECK(bDirectory == vorello::PathIsDirectoryW(str2))) return 0;
    if (bDirectory) {
        str1 = pathprep::WithBackslash(str1);
        str2 = pathprep::WithBackslash(str2);
    }
    return str1.CompareNoCase(str2) == 0 ? 1 : 0;
}

// Judges the text without touching the disk. "C:\x" passes because its first backslash is at index
// 2; "C:" and "C:/x" fail.
int IsLocalFile(CString path) {
    if (path.IsEmpty()) return 0;
    if (path[0] == L'\\') return 1;
    int slash = path.Find(L'\\');
    if (slash != 2) return 0;
    wchar_t letter = path[0];
    bool ascii = (letter >= L'a' && letter <= L'z') || (letter >= L'A' && letter <= L'Z');
    return ascii && path[1] == L':' ? 1 : 0;
}

int IsValidRootPath(const CString& path) {
    bool ok = false;
    CString canonical = CanonicalPath(path, ok);
    if (!ok) return 0;
    if (canonical.Left(2) == L"\\\\" || path.Left(2) == L"\\\\") return vorello::PathFileExistsW(path);
    int drive = PathGetDriveNumberW(canonical);
    if (drive < 0) return 0;
    return vorello::PathFileExistsW(DriveRoot(drive));
}

int IsValidRootPathForMarbeck(const CString& path) {
    if (path.GetLength() < 3) return 0;
    // Asked once per root: a missing drive is never touched again.
    static std::mutex lock;
    // The key is the first three characters as given, so "c:\" and "C:\" are two entries. The lock
    // stays held during the disk test, so a second thread waits for the answer.
    static std::map<std::wstring, int> roots;
    std::wstring root(static_cast<const wchar_t*>(path), 3);
    std::lock_guard<std::mutex> hold(lock);
    auto found = roots.find(root);
    if (found != roots.end()) return found->second;
    int exists = ::PathFileExistsW(root.c_str()) ? 1 : 0;
    roots.insert(std::make_pair(root, exists));
    return exists;
}

int PathFileExistsFirstRoot(CString path) {
    return IsValidRootPathForMarbeck(path) == 1 ? vorello::PathFileExistsW(path) : 0;
}

// Makes the folder itself as well as its missing parents. For "C:\a\b" it calls itself with "C:\a"
// and then "C:", where the length test ends the recursion; the folders are made on the way back,
// outermost first.
int CheckParentDirectory(const CString& path) {
    if (path.GetLength() <= 3) return ::PathFileExistsW(path) ? 1 : 0;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
    int separator = path.ReverseFind(L'\\');
    int slash = path.ReverseFind(L'/');
    if (slash > separator) separator = slash;
    if (separator < 0) return 0;
    if (!CheckParentDirectory(path.Left(separator))) return 0;
    // "C:\a\" recurses into "C:\a", which already makes the folder, so CreateDirectoryW would fail
    // here without this test.
    if (vorello::PathFileExistsW(path)) return 1;
    return ::CreateDirectoryW(path, nullptr) ? 1 : 0;
}

int CheckValidFolderPath(CString& strFolderPath) {
    WriteLog(1, 1, L"CheckValidFolderPath1, strFolderPath is:%s.", (const wchar_t*)strFolderPath);
    bool ok = false;
    CString szDestPath = CanonicalPath(strFolderPath, ok);
    if (!ok) return 0;
    bool unc = ::PathIsUNCW(szDestPath) != FALSE;
    if (!unc) {
        int nDriveNumber = PathGetDriveNumberW(szDestPath);
        WriteLog(1, 1, L"CheckValidFolderPath3 szDestPath is:%s,nDriveNumber is:%d.", (const wchar_t*)szDestPath,
                 nDriveNumber);
        if (nDriveNumber < 0) return 0;
        CString strRoot = DriveRoot(nDriveNumber);
        WriteLog(1, 1, L"CheckValidFolderPath4 strRoot is:%s", (const wchar_t*)strRoot);
        if (!FILEPATH_CHECK(PathFileExistsW(strRoot))) return 0;
    }
    // The caller's text is replaced before the last two tests, so it holds the canonical path even
    // when they return 0.
    strFolderPath = szDestPath;
    WriteLog(1, 1, L"CheckValidFolderPath5 strFolderPath is:%s", (const wchar_t*)strFolderPath);
    if (!vorello::PathFileExistsW(strFolderPath)) return 0;
    if (!FILEPATH_CHECK(vorello::PathIsDirectoryW(strFolderPath))) return 0;
    // Replace also shortens the leading pair of a share: "\\srv\x" becomes "\srv\x", and the next
    // line puts the backslash back.
    strFolderPath.Replace(L"\\\\", L"\\");
    if (unc) strFolderPath = L"\\" + strFolderPath;
    return 1;
}

}  // namespace vorello
