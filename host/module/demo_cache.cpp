// Demo step of the cache folder: where the library keeps the client's cache
// on this machine, how large it may grow, and a hostile archive unpacked.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "cachepathmgr.h"
#include "compression.h"
#include "diskspace.h"
#include "unzipfile.h"

namespace {

void Show(const char* what, const CString& value) {
    char text[2048] = {};
    // The size leaves out the last byte of the zeroed buffer, so the text printed below is
    // terminated even when the value does not fit.
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof(text) - 1, nullptr, nullptr);
    std::printf("cache: %-28s %s\n", what, text);
}

// Returns text for display in every case, with a missing key or value named in brackets. The byte
// count is the stored size: C:\a with its terminator shows as (4 + 1) * 2 = 10 bytes. A value too
// long for the buffer makes the query fail and also shows as no value.
CString RegistryCachePath() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Halvern\\Vorello\\LogConfig", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return CString(L"(no key)");
    wchar_t value[1024] = {};
    DWORD type = 0, bytes = sizeof(value) - sizeof(wchar_t);
    LONG rc = RegQueryValueExW(key, L"CACHEPATH", nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
    RegCloseKey(key);
    if (rc != ERROR_SUCCESS) return CString(L"(no value)");
    CString text;
    text.Format(L"%s  (type %lu, %lu bytes)", value, type, bytes);
    return text;
}

// An archive of one good entry and three that climb out; the count says
// how many were written.
int UnpackHostileArchive() {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    CString base;
    base.Format(L"%svorello-demo-cache-%lu\\", temp, GetCurrentProcessId());
    CreateDirectoryW(base, nullptr);
    CString zipPath = base + L"demo.zip";
    // The zip call takes a narrow path, and one character can need two bytes in the ANSI code
    // page, hence twice MAX_PATH.
    char apath[MAX_PATH * 2] = {};
    WideCharToMultiByte(CP_ACP, 0, zipPath, -1, apath, sizeof(apath) - 1, nullptr, nullptr);
    void* zip = vorello::ZipOpenCommon(apath, 0);
    if (!zip) return -1;
    // Seen from the out folder, the second and third names both lead to its parent: a/../../ goes
    // down one level and up two. The last is an absolute path.
    for (const char* name : {"readme.txt", "../outside.txt", "a/../../outside2.txt", "C:\\outside3.txt"}) {
        vorello::ZipOpenNewFileInZipCommon(zip, name, nullptr, nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, 6);
        vorello::ZipWriteInFileInZipCommon(zip, "demo", 4);
    }
    // Closing completes the archive, so it has to come before UnzipFile reads it.
    vorello::ZipCloseCommon(zip, nullptr);
    std::vector<CString> files;
    int written = vorello::UnzipFile(zipPath, base + L"out\\", &files);
    std::printf("cache: %-28s %d of 4 entries written (3 climb out and are skipped)\n", "unzip of a hostile archive",
                written);
    for (const CString& f : files) Show("  written", f);
    // Unpacking goes into a subfolder so that ../outside.txt would land in the demo folder, where
    // it can be looked for. This has to happen before the folder is cleared.
    bool escaped = GetFileAttributesW(base + L"outside.txt") != INVALID_FILE_ATTRIBUTES;
    DeleteFileW(base + L"out\\readme.txt");
    // RemoveDirectoryW removes only empty folders, so files go before their folder and the inner
    // folder before the outer one.
    RemoveDirectoryW(base + L"out");
    DeleteFileW(zipPath);
    RemoveDirectoryW(base);
    return written == 1 && !escaped ? 0 : 1;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_cache(int, wchar_t**) {
    int failures = 0;
    for (const CacheDrive& drive : CCachePathMgr::ListFixedDrives()) {
        CString line;
        line.Format(L"%s with %lu MB free", (const wchar_t*)drive.root, drive.freeMB);
        Show("fixed drive offered", line);
    }
    CCachePathMgr& manager = CCachePathMgr::Instance();
    CString cache = manager.GetCachePath();
    Show("cache folder", cache);
    Show("download folder", manager.GetZVDLCachePath());
    Show("peer-to-peer folder", manager.GetP2PCachePath());
    Show("registry CACHEPATH", RegistryCachePath());
    std::printf("cache: %-28s %d MB (default %d MB, peer-to-peer share %d MB)\n", "cache size",
                manager.GetCacheVolumn(), manager.GetDefaultCacheVolumn(), manager.GetP2PCacheVolumn());
    unsigned long total = 0, free = 0;
    if (vorello::GetDiskSpaceInfo(cache, total, free))
        std::printf("cache: %-28s %lu MB of %lu MB free\n", "volume of the cache", free, total);
    // The client's cache path must end in a backslash. Testing for empty first keeps the index
    // from becoming -1.
    if (cache.IsEmpty() || cache[cache.GetLength() - 1] != L'\\') ++failures;
    failures += UnpackHostileArchive();
    return failures;
}
