// A fresh folder under the temporary folder, removed with all it holds when
// the object goes away.
#pragma once
#include <windows.h>
#include <shellapi.h>

#include <string>

class ScratchFolder {
public:
    explicit ScratchFolder(const wchar_t* tag = L"vc") {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        static LONG counter = 0;
        wchar_t name[64];
        _snwprintf(name, 63, L"%s_%lu_%ld_%lu\\", tag, GetCurrentProcessId(),
                   InterlockedIncrement(&counter), GetTickCount());
        name[63] = 0;
        path_ = std::wstring(temp) + name;
        CreateDirectoryW(path_.c_str(), nullptr);
    }
    ~ScratchFolder() {
        // SHFileOperation wants a double-terminated list without the trailing slash.
        std::wstring from = path_.substr(0, path_.size() - 1);
        from.push_back(L'\0');
        SHFILEOPSTRUCTW op = {};
        op.wFunc = FO_DELETE;
        op.pFrom = from.c_str();
        op.fFlags = FOF_NO_UI;
        SHFileOperationW(&op);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, ending in a backslash.
    const std::wstring& path() const { return path_; }
    std::wstring operator/(const std::wstring& name) const { return path_ + name; }

private:
    std::wstring path_;
};
