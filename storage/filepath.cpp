// Product folders and paths.
#include "filepath.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>
#include <windows.h>

#include <map>
#include <mutex>
#include <string>

#include "cachepathmgr.h"
#include "digitstring.h"
#include "hashkey.h"
#include "handles.h"
#include "loger.h"
#include "storage/pathprep.h"
#include "zvca_api.h"
#include "util.h"

namespace vorello {
namespace {

const unsigned long long kSizeUnknown = ~0ULL;

bool EndsWith(const CString& text, wchar_t c) {
    return !text.IsEmpty() && text[text.GetLength() - 1] == c;
}

CString WithBackslash(CString folder) {
    if (!folder.IsEmpty() && !EndsWith(folder, L'\\')) folder += L'\\';
    return folder;
}

CString ModuleFileName(HINSTANCE module) {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0) return CString();
    path[n < MAX_PATH ? n : MAX_PATH] = 0;
    return CString(path);
}

// Made once, thread-safely; an empty first answer is not kept, so a later
// call asks again without racing a writer.
CString ExePath() {
    static const CString cached = ModuleFileName(nullptr);
    return cached.IsEmpty() ? ModuleFileName(nullptr) : cached;
}

CString FolderOf(const CString& path) {
    int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash + 1);
}

bool HasMarkerFrom1(const CString& lower, const wchar_t* marker) { return lower.Find(marker, 1) >= 1; }

bool IsForbiddenInName(wchar_t c) {
    if (c >= 0x01 && c <= 0x1F) return true;  // TAB included
    switch (c) {
        case L'\\': case L'/': case L':': case L'*': case L'?':
        case L'"': case L'<': case L'>': case L'|': case L'.':
            return true;
        default:
            return false;
    }
}

// PathCanonicalizeW of the path; ok is false when it fails.
CString CanonicalPath(const CString& path, bool& ok) {
    ok = false;
    wchar_t canonical[MAX_PATH + 1] = {};
    if (path.GetLength() >= MAX_PATH) return CString();
    if (!PathCanonicalizeW(canonical, path)) return CString();
    ok = true;
    return CString(canonical);
}

CString DriveRoot(int drive) {
    CString root;
    root.Format(L"%c:\\", L'a' + drive);
    return root;
}

}  // namespace

// ---- Folders ------------------------------------------------------------------

CString GetModuleFolder(HINSTANCE module) {
    return FolderOf(module ? ModuleFileName(module) : ExePath());
}

CString GetExeFolder() { return GetModuleFolder(nullptr); }

CString GetRoot(HINSTANCE module) {
    CString folder = GetModuleFolder(module);
    int slash = folder.Find(L'\\');
    return slash < 0 ? CString() : folder.Left(slash);
}

CString GetAppDataFolder() {
    CString appData = CUtil::GetSpecialFolderPath(CSIDL_APPDATA, 0);
    if (appData.IsEmpty()) return CString();
    return appData + L"\\Halvern\\Vorello\\";
}

CString GetDocumentsSettingFolder() {
    CString appData = CUtil::GetSpecialFolderPath(CSIDL_APPDATA, 0);
    if (appData.IsEmpty()) return appData;
    wchar_t drive[3] = {};
    wchar_t dir[256] = {};
    if (_wsplitpath_s(appData, drive, 3, dir, 256, nullptr, 0, nullptr, 0) != 0) drive[0] = 0;
    CString strDrive(drive);
    CString strDir(dir);
    if (!ZVP_CHECK(!strDrive.IsEmpty())) return CString();
    if (!ZVP_CHECK(strDir.GetLength() > 2)) return CString();
    int slash = strDir.Find(L'\\', 2);
    if (slash < 0) return CString();
    return strDrive + strDir.Left(slash);
}

CString GetWindowsFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryW(path, MAX_PATH);
    if (n == 0 || n >= MAX_PATH) return CString();
    return CString(path);
}

CString GetSystemDllPath(const CString& fileName) {
    wchar_t path[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n >= MAX_PATH) path[0] = 0;
    return CString(path) + L"\\" + fileName;
}

CString GetProgramFilesFolder() { return WithBackslash(CUtil::GetSpecialFolderPath(CSIDL_PROGRAM_FILES, 0)); }

CString GetInternetCacheFolder() { return WithBackslash(CUtil::GetSpecialFolderPath(CSIDL_INTERNET_CACHE, 0)); }

CString GetCurrentUserDesktopFolder() {
    return WithBackslash(CUtil::GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY, 0));
}

CString GetLyrcFolder() {
    CString cache = CCachePathMgr::Instance().GetCachePath();
    // No cache folder: no folder, rather than one relative to wherever we run.
    return cache.IsEmpty() ? CString() : cache + L"VorelloLyricNew\\";
}

CString GetNormalDownloadPath(CString& url) {
    if (url.Find(L'/') < 0) return url;
    CString folder = ZV::GetTempFolder();
    if (folder.IsEmpty()) return CString();
    // The digest as hex: its raw bytes would put separators, colons and NULs
    // into the file name.
    CString path;
    path.Format(L"%s%s", (const wchar_t*)folder, (const wchar_t*)GetURLHash16Encoded(url));
    return path;
}

CString GetNetworkModulePath(HINSTANCE module) {
    if (module) return GetModuleFolder(module) + L"Vorello_Network.dll";
    static const CString cached = GetExeFolder() + L"Vorello_Network.dll";
    return cached;
}

CString GetAppDefDnldFolder() {
    CString strAppDefDnldFolder = CUtil::GetSpecialFolderPath(CSIDL_MYMUSIC, 1);
    if (strAppDefDnldFolder.IsEmpty()) {
        CString documents = CUtil::GetSpecialFolderPath(CSIDL_PERSONAL, 1);
        if (!documents.IsEmpty()) {
            // The music folder inside the documents folder.
            strAppDefDnldFolder = WithBackslash(documents) + L"My Music";
        } else {
            CString desktop = CUtil::GetSpecialFolderPath(CSIDL_DESKTOPDIRECTORY, 1);
            if (!desktop.IsEmpty()) strAppDefDnldFolder = GetParentFolder(desktop) + L"My Documents" + L"\\My Music";
        }
    }
    if (!ZVP_CHECK(!strAppDefDnldFolder.IsEmpty())) return CString();
    return WithBackslash(strAppDefDnldFolder);
}

CString GetDownloadPicPath(CString& folder, CString& first, CString& second, int number) {
    RevisePathName(first, CString());
    RevisePathName(second, CString());
    CString name;
    name.Format(L"%s_%s_%d.jpg", (const wchar_t*)first, (const wchar_t*)second, number);
    return folder + name;
}

// ---- File names and extensions -------------------------------------------------

CString GetFileNameFormPath(CString path) {
    path.Replace(L'/', L'\\');
    int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Mid(slash + 1);
}

CString GetFileExt(CString name) {
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString FindExtension(const CString& name) {
    CString trimmed(name);
    trimmed.TrimRight();
    int dot = trimmed.ReverseFind(L'.');
    return dot < 0 ? CString() : trimmed.Mid(dot + 1);
}

CString GetFileExtension(const CString& fileName, int keepDot) {
    CString strFileName(fileName);
    strFileName.Trim();
    if (!ZVP_CHECK(!strFileName.IsEmpty())) return CString();
    const wchar_t* strExtension = PathFindExtensionW(strFileName);
    if (keepDot) return CString(strExtension);
    if (!ZVP_CHECK(strExtension[0] == L'.')) return CString(strExtension);
    return CString(strExtension + 1);
}

CString GetFileNameWithoutExtension(CString name) {
    name.TrimRight();
    int dot = name.ReverseFind(L'.');
    return dot < 0 ? CString() : name.Left(dot);
}

CString GetWholeFileName(CString path) {
    wchar_t drive[3] = {};
    wchar_t dir[1024] = {};
    wchar_t name[256] = {};
    wchar_t ext[256] = {};
    if (_wsplitpath_s(path, drive, 3, dir, 1024, name, 256, ext, 256) != 0) return CString();
    return CString(name) + ext;
}

CString GetDeepestSubdirectory(const CString& path) {
    int last = path.ReverseFind(L'\\');
    if (last < 0) return path;
    CString cut = path.Left(last);
    int slash = cut.ReverseFind(L'\\');
    return slash < 0 ? cut : cut.Mid(slash + 1);
}

CString GetParentFolder(CString pathName) {
    if (!ZVP_CHECK(!pathName.IsEmpty())) return CString();
    int end = pathName.GetLength();
    while (end > 0 && pathName[end - 1] == L'\\') --end;
    if (end == 0) return pathName;
    CString text = pathName;
    if (end < pathName.GetLength()) {
        text = pathName.Left(end);
        if (text.Find(L'\\') < 0) return pathName;
    }
    int slash = text.ReverseFind(L'\\');
    return slash < 0 ? text : text.Left(slash + 1);
}

void RevisePathName(CString& name, const CString& keep) {
    for (int i = 0; i < name.GetLength(); ++i) {
        wchar_t c = name[i];
        if (IsForbiddenInName(c) && keep.Find(c) < 0) name.SetAt(i, L'_');
    }
}

// ---- Tests and comparisons ----------------------------------------------------------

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

int PathFileEqual(CString str1, CString str2) {
    int bDirectory = vorello::PathIsDirectoryW(str1);
    if (!ZVP_CHECK(bDirectory == vorello::PathIsDirectoryW(str2))) return 0;
    if (bDirectory) {
        str1 = WithBackslash(str1);
        str2 = WithBackslash(str2);
    }
    return str1.CompareNoCase(str2) == 0 ? 1 : 0;
}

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

int CheckParentDirectory(const CString& path) {
    if (path.GetLength() <= 3) return ::PathFileExistsW(path) ? 1 : 0;
    DWORD attributes = GetFileAttributesW(path);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return 1;
    int separator = path.ReverseFind(L'\\');
    int slash = path.ReverseFind(L'/');
    if (slash > separator) separator = slash;
    if (separator < 0) return 0;
    if (!CheckParentDirectory(path.Left(separator))) return 0;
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
        if (!ZVP_CHECK(PathFileExistsW(strRoot))) return 0;
    }
    strFolderPath = szDestPath;
    WriteLog(1, 1, L"CheckValidFolderPath5 strFolderPath is:%s", (const wchar_t*)strFolderPath);
    if (!vorello::PathFileExistsW(strFolderPath)) return 0;
    if (!ZVP_CHECK(vorello::PathIsDirectoryW(strFolderPath))) return 0;
    strFolderPath.Replace(L"\\\\", L"\\");
    if (unc) strFolderPath = L"\\" + strFolderPath;
    return 1;
}

int IsArchiveFileName(const wchar_t* path) {
    if (!ZVP_CHECK(path)) return 0;
    CString lower(path);
    lower.MakeLower();
    return HasMarkerFrom1(lower, L".zip") || HasMarkerFrom1(lower, L".rar") || HasMarkerFrom1(lower, L".7z") ? 1 : 0;
}

int SplitArchiveFileName(const wchar_t* path, CString& archive, CString& inner) {
    if (!ZVP_CHECK(path)) return 0;
    CString lower(path);
    lower.MakeLower();
    static const struct {
        const wchar_t* marker;
        int extension;
    } kMarkers[] = {{L".zip|", 4}, {L".rar|", 4}, {L".7z|", 3}};
    for (const auto& m : kMarkers) {
        int p = lower.Find(m.marker, 1);
        if (p < 1) continue;
        archive = lower.Left(p + m.extension);
        inner = lower.Mid(p + m.extension + 1);
        return 1;
    }
    return 0;
}

CString GetArchiveName(const wchar_t* path) {
    CString archive, inner;
    return SplitArchiveFileName(path, archive, inner) ? archive : CString();
}

CString GetArchiveFileName(const wchar_t* path) {
    CString archive, inner;
    if (!SplitArchiveFileName(path, archive, inner)) return CString();
    int slash = inner.ReverseFind(L'\\');
    return slash < 0 ? inner : inner.Mid(slash + 1);
}

int IsCueFileName(const wchar_t* path) {
    if (!ZVP_CHECK(path)) return 0;
    CString lower(path);
    lower.MakeLower();
    int mark = lower.Find(L'?', 1);
    if (mark < 1) return 0;
    return lower.Mid(mark).Find(L'-', 1) >= 1 ? 1 : 0;
}

CString GetCueRawFileName(const wchar_t* path) {
    if (!ZVP_CHECK(path)) return CString();
    CString lower(path);
    lower.MakeLower();
    int mark = lower.Find(L'?');
    return mark < 0 ? CString() : lower.Left(mark);
}

// ---- File-system actions -----------------------------------------------------------

int CopyFileW(CString source, CString target, int failIfExists) {
    return ::CopyFileW(pathprep::LongPathForm(source), pathprep::LongPathForm(target), failIfExists) ? 1 : 0;
}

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
        HANDLE hFile = CreateFileW(path, 0, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        unique_handle made(hFile);  // closed at once
        if (!ZVP_CHECK(hFile != ((HANDLE)(LONG_PTR)-1))) return CString();
    }
    return path;
}

CString CreateTempFilePath(CString strExt) {
    if (!ZVP_CHECK(!strExt.IsEmpty())) return CString();
    if (strExt[0] == L'.') strExt = strExt.Mid(1);
    CString strTempFolder = ZV::GetTempFolder();
    if (strTempFolder.IsEmpty()) return CString();
    ZV::CreateDirectoryW(strTempFolder);
    wchar_t szTempFile[MAX_PATH + 1] = {};
    if (!ZVP_CHECK(GetTempFileNameW(strTempFolder, strExt, 0, szTempFile))) return CString();
    return CString(szTempFile);
}

int CheckAutoRenameFileName(CString folderPath, CString& fileName) {
    if (!ZVP_CHECK(!folderPath.IsEmpty()&&!fileName.IsEmpty())) return 0;
    folderPath = WithBackslash(folderPath);
    CString pathName = folderPath + fileName;
    if (!ZVP_CHECK(pathName.GetLength() < 260)) return 0;
    if (!vorello::PathFileExistsW(pathName)) return 1;
    CString base = GetFileNameWithoutExtension(fileName);
    CString extension = FindExtension(fileName);
    // "song(3)" counts on from "song", not from "song(3)".
    int open = base.ReverseFind(L'(');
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
    ZVP_CHECK(i < 65536);
    return 0;
}

int CreateDirectoryW(CString path) { return pathprep::MakeFolderLevels(path, true, __FILE__); }

}  // namespace vorello

namespace vorello {

int OpenFileDir(const CString& folder, const CString& file) {
    const int kCapacity = 292;
    CString parameters(L"/select,");
    if (!vorello::PathFileExistsW(folder)) return 0;
    CString base(folder);
    base.TrimRight(L'\\');
    CString path = base + L"\\" + file;
    if (vorello::PathFileExistsW(path))
        parameters += L"\"" + path + L"\"";
    else
        parameters = folder;
    if (parameters.GetLength() > kCapacity - 1) parameters = parameters.Left(kCapacity - 1);
    HINSTANCE rc = ShellExecuteW(nullptr, L"Open", L"Explorer.exe", parameters, nullptr, SW_SHOWDEFAULT);
    return reinterpret_cast<INT_PTR>(rc) > 32 ? 1 : 0;
}

void OpenFileDir2(const CString& path) {
    CString parameters;
    parameters.Format(L" /e,/select,\"%s\"", (const wchar_t*)path);
    ShellExecuteW(nullptr, L"open", L"explorer.exe", parameters, nullptr, SW_SHOWDEFAULT);
}

unsigned long long GetDirSize(const CString& folder) {
    if (!vorello::PathIsDirectoryW(folder)) return 0;
    CString strDelDirPath = WithBackslash(folder);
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
            total += (static_cast<unsigned long long>(found.nFileSizeHigh) << 32) + found.nFileSizeLow;
        }
    } while (FindNextFileW(find.get(), &found));
    DWORD dwError = GetLastError();
    if (dwError != ERROR_NO_MORE_FILES) {
        WriteLog(1, 4, L"DeleteDirData(), Find file failed, dwError = %d", (int)dwError);
        return kSizeUnknown;
    }
    return unknown ? kSizeUnknown : total;
}

void GetLogicDriveStrings(std::vector<CString>& drives) {
    wchar_t list[1024 + 1] = {};
    DWORD n = GetLogicalDriveStringsW(1024, list);
    if (n == 0 || n > 1024) return;
    for (const wchar_t* driveString = list; *driveString; driveString += wcslen(driveString) + 1) {
        if (!ZVP_CHECK(PathIsRootW(driveString))) break;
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
    drives.clear();
    for (const wchar_t* root = list.data(); *root; root += wcslen(root) + 1)
        if (GetDriveTypeW(root) == driveType) drives.push_back(CString(root, 2));
    return 1;
}

UINT GetFilePathDriveType(const CString& path) {
    wchar_t drive[3] = {};
    if (_wsplitpath_s(path, drive, 3, nullptr, 0, nullptr, 0, nullptr, 0) != 0) drive[0] = 0;
    return GetDriveTypeW(drive);
}

CString GetDriveLabel(const CString& root) {
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root, name, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0)) return CString();
    return CString(name);
}

HRESULT GetInprocServerFullPath(GUID classId, CString& path) {
    CString key;
    key.Format(L"CLSID\\{%08lX-%04X-%04x-%02X%02X-%02X%02X%02X%02X%02X%02X}\\InprocServer32", classId.Data1,
               classId.Data2, classId.Data3, classId.Data4[0], classId.Data4[1], classId.Data4[2], classId.Data4[3],
               classId.Data4[4], classId.Data4[5], classId.Data4[6], classId.Data4[7]);
    unique_hkey server;
    // Registry errors are Win32 codes; as HRESULTs most of them would read as
    // success (ERROR_FILE_NOT_FOUND is 2).
    LONG rc = RegOpenKeyExW(HKEY_CLASSES_ROOT, key, 0, KEY_QUERY_VALUE, server.put());
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // 520 bytes of text plus room for the terminator that a full value lacks.
    wchar_t value[260 + 1] = {};
    DWORD size = sizeof(value);
    rc = RegQueryValueExW(server.get(), nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(value), &size);
    if (rc != ERROR_SUCCESS) return HRESULT_FROM_WIN32(rc);
    // More than 520 bytes of text; a terminator the system added does not count.
    if (size > 520 && (size != sizeof(value) || value[260] != 0)) return E_FAIL;
    value[260] = 0;
    if (size < sizeof(value)) value[size / sizeof(wchar_t)] = 0;
    path = value;
    return S_OK;
}

HRESULT GetInprocServerFullPath(const wchar_t* progId, CString& path) {
    CLSID classId;
    HRESULT hr = CLSIDFromProgID(progId, &classId);
    if (FAILED(hr)) return hr;
    return GetInprocServerFullPath(classId, path);
}

}  // namespace vorello

namespace ZV {

CString GetTempFolder() {
    CString cache = CCachePathMgr::Instance().GetCachePath();
    return cache.IsEmpty() ? CString() : cache + L"Temp\\";
}

}  // namespace ZV
