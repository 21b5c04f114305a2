// Demo step of the storage area: the product folders as the library finds them.
#include <shlobj.h>
#include <windows.h>

#include <cstdio>

#include "filepath.h"
#include "util.h"
#include "zvca_api.h"

namespace {

// Prints the folders the library resolves, then creates a nested folder whose parent name is
// already taken by a plain file. Creation must succeed and the file must survive under a new name.
// Those two conditions count together as one failure, and an empty executable or application-data
// folder as another. The test items are removed at the end.
void Show(const char* what, const CString& value) {
    char text[2048] = {};
    // Zero-filled and offered one byte short, so the text stays terminated even when the value
    // does not fit.
    WideCharToMultiByte(CP_UTF8, 0, value, -1, text, sizeof(text) - 1, nullptr, nullptr);
    std::printf("storage: %-28s %s\n", what, text);
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_storage(int, wchar_t**) {
    int failures = 0;
    CString exe = vorello::GetExeFolder();
    Show("executable folder", exe);
    Show("application-data folder", vorello::GetAppDataFolder());
    Show("documents-and-settings", vorello::GetDocumentsSettingFolder());
    Show("windows folder", vorello::GetWindowsFolder());
    Show("system DLL path", vorello::GetSystemDllPath(CString(L"Version.dll")));
    Show("program files", vorello::GetProgramFilesFolder());
    Show("desktop", vorello::GetCurrentUserDesktopFolder());
    Show("default download folder", vorello::GetAppDefDnldFolder());
    Show("network module path", vorello::GetNetworkModulePath(nullptr));
    Show("temporary folder", ZV::GetTempFolder());
    Show("lyric folder", vorello::GetLyrcFolder());
    CString url(L"http://music.example.com/歌曲/晴天.mp3");
    Show("download path of a url", vorello::GetNormalDownloadPath(url));
    if (exe.IsEmpty() || vorello::GetAppDataFolder().IsEmpty()) ++failures;

    // Folder creation under the temporary folder, with a file in the way.
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    CString base;
    // The process id keeps runs at the same time apart. GetTempPathW already ends its path with a
    // backslash, so none is added before the name.
    base.Format(L"%svorello-demo-storage-%lu\\", temp, GetCurrentProcessId());
    CString blocker = base + L"歌曲";
    ZV::CreateDirectoryW(base);
    // Opened with no sharing, so the handle has to be closed before the file can be renamed.
    HANDLE h = CreateFileW(blocker, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    // The parent in this path is still a file here. The expected outcome is that it moves to the
    // name ending in .moved-1 and both folder levels are made.
    int made = ZV::CreateDirectoryW(blocker + L"\\专辑\\");
    bool aside = GetFileAttributesW(blocker + L".moved-1") != INVALID_FILE_ATTRIBUTES;
    Show("made under temp", blocker + L"\\专辑\\");
    std::printf("storage: created=%d, file in the way kept as %s\n", made, aside ? "歌曲.moved-1" : "(missing)");
    if (!made || !aside) ++failures;
    std::printf("storage: size of the demo folder: %llu bytes\n", vorello::GetDirSize(base));

    // RemoveDirectoryW takes only empty folders, so the order is innermost first, and the base
    // folder last, after the moved file is deleted.
    RemoveDirectoryW(blocker + L"\\专辑");
    RemoveDirectoryW(blocker);
    DeleteFileW(blocker + L".moved-1");
    RemoveDirectoryW(base);
    return failures;
}
