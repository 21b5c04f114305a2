// Product folders and paths: the module, application-data, download and
// temporary folders.
#include "filepath.h"

#include <shlobj.h>
#include <windows.h>

#include "cachepathmgr.h"
#include "hashkey.h"
#include "loger.h"
#include "storage/pathprep.h"
#include "storage/upcalls.h"

namespace vorello {
namespace {

CString ModuleFileName(HINSTANCE module) {
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH);
    if (n == 0) return CString();
    // A path too long for the buffer comes back cut, with n equal to MAX_PATH; the spare element
    // then takes the closing NUL.
    path[n < MAX_PATH ? n : MAX_PATH] = 0;
    return CString(path);
}

// Made once, thread-safely; an empty first answer is not kept, so a later
// call asks again without racing a writer.
CString ExePath() {
    static const CString cached = ModuleFileName(nullptr);
    return cached.IsEmpty() ? ModuleFileName(nullptr) : cached;
}

// The backslash stays on, so callers can append a file name directly.
CString FolderOf(const CString& path) {
    int slash = path.ReverseFind(L'\\');
    return slash < 0 ? CString() : path.Left(slash + 1);
}

}  // namespace

CString GetModuleFolder(HINSTANCE module) {
    return FolderOf(module ? ModuleFileName(module) : ExePath());
}

CString GetExeFolder() { return GetModuleFolder(nullptr); }

// Gives the drive without a backslash, "C:" for "C:\App\". A network folder starts with a
// backslash, so Left(0) gives an empty text.
CString GetRoot(HINSTANCE module) {
    CString folder = GetModuleFolder(module);
    int slash = folder.Find(L'\\');
    return slash < 0 ? CString() : folder.Left(slash);
}

CString GetAppDataFolder() {
    CString appData = upcall::SpecialFolder(CSIDL_APPDATA, 0);
    if (appData.IsEmpty()) return CString();
    return appData + L"\\Halvern\\Vorello\\";
}

CString GetDocumentsSettingFolder() {
    CString appData = upcall::SpecialFolder(CSIDL_APPDATA, 0);
    if (appData.IsEmpty()) return appData;
    wchar_t drive[3] = {};
    wchar_t dir[256] = {};
    // An emptied drive makes the check below fail, so a path that cannot be split gives an empty
    // result.
    if (_wsplitpath_s(appData, drive, 3, dir, 256, nullptr, 0, nullptr, 0) != 0) drive[0] = 0;
    CString strDrive(drive);
    CString strDir(dir);
    if (!ZVP_CHECK(!strDrive.IsEmpty())) return CString();
    if (!ZVP_CHECK(strDir.GetLength() > 2)) return CString();
    // With "C:\Users\name\AppData\Roaming" as the folder, dir is "\Users\name\AppData\". The
    // search from 2 skips the leading backslash and finds the next at 6, so the result is
    // "C:\Users".
    int slash = strDir.Find(L'\\', 2);
    if (slash < 0) return CString();
    return strDrive + strDir.Left(slash);
}

CString GetWindowsFolder() {
    wchar_t path[MAX_PATH + 1] = {};
    UINT n = GetWindowsDirectoryW(path, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so a large n means failure
    // too.
    if (n == 0 || n >= MAX_PATH) return CString();
    return CString(path);
}

CString GetSystemDllPath(const CString& fileName) {
    wchar_t path[MAX_PATH + 1] = {};
    UINT n = GetSystemDirectoryW(path, MAX_PATH);
    if (n >= MAX_PATH) path[0] = 0;
    return CString(path) + L"\\" + fileName;
}

CString GetProgramFilesFolder() { return pathprep::WithBackslash(upcall::SpecialFolder(CSIDL_PROGRAM_FILES, 0)); }

CString GetInternetCacheFolder() { return pathprep::WithBackslash(upcall::SpecialFolder(CSIDL_INTERNET_CACHE, 0)); }

CString GetCurrentUserDesktopFolder() {
    return pathprep::WithBackslash(upcall::SpecialFolder(CSIDL_DESKTOPDIRECTORY, 0));
}

CString GetLyrcFolder() {
    CString cache = CCachePathMgr::Instance().GetCachePath();
    // No cache folder: no folder, rather than one relative to wherever we run.
    return cache.IsEmpty() ? CString() : cache + L"VorelloLyricNew\\";
}

CString GetNormalDownloadPath(CString& url) {
    // Text without a slash is taken as no URL and handed back as it is.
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
    // Built on the first call and kept for the rest of the run, while the path for a given module
    // is built each time.
    static const CString cached = GetExeFolder() + L"Vorello_Network.dll";
    return cached;
}

CString GetAppDefDnldFolder() {
    CString strAppDefDnldFolder = upcall::SpecialFolder(CSIDL_MYMUSIC, 1);
    if (strAppDefDnldFolder.IsEmpty()) {
        CString documents = upcall::SpecialFolder(CSIDL_PERSONAL, 1);
        if (!documents.IsEmpty()) {
            // The music folder inside the documents folder.
            strAppDefDnldFolder = pathprep::WithBackslash(documents) + L"My Music";
        } else {
            // Last resort, a folder beside the desktop: "C:\Users\name\Desktop" leads to
            // "C:\Users\name\My Documents\My Music". GetParentFolder keeps the closing backslash,
            // so the next name joins directly.
            CString desktop = upcall::SpecialFolder(CSIDL_DESKTOPDIRECTORY, 1);
            if (!desktop.IsEmpty()) strAppDefDnldFolder = GetParentFolder(desktop) + L"My Documents" + L"\\My Music";
        }
    }
    if (!ZVP_CHECK(!strAppDefDnldFolder.IsEmpty())) return CString();
    return pathprep::WithBackslash(strAppDefDnldFolder);
}

CString GetDownloadPicPath(CString& folder, CString& first, CString& second, int number) {
    // Changes the caller's own strings. With nothing to keep, dots go as well: "A/B", "No.1" and 2
    // give "A_B_No_1_2.jpg". The folder must already end in a backslash.
    RevisePathName(first, CString());
    RevisePathName(second, CString());
    CString name;
    name.Format(L"%s_%s_%d.jpg", (const wchar_t*)first, (const wchar_t*)second, number);
    return folder + name;
}

}  // namespace vorello

namespace ZV {

// Only names the folder; both forms of CreateTempFilePath create it before use. The result is
// empty when there is no cache folder, which callers must test before adding a name.
CString GetTempFolder() {
    CString cache = CCachePathMgr::Instance().GetCachePath();
    return cache.IsEmpty() ? CString() : cache + L"Temp\\";
}

}  // namespace ZV
