// A temporary folder for one test's fixtures, removed with everything in it
// when the object goes.
#pragma once
#include <windows.h>

#include <string>

#include "handles.h"

// Makes a uniquely named folder under the temporary path, hands out paths inside it and deletes
// the whole tree on destruction. The static helpers work on any path, not just on those in the
// folder. Folder strings keep their trailing backslash throughout, because Path and Remove append
// names directly.
class ScratchDir {
public:
    ScratchDir() {
        static LONG counter = 0;
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        wchar_t name[64];
        // The process id separates test processes running side by side, the interlocked counter
        // separates objects within one process, and the tick count helps when a process id is used
        // again.
        _snwprintf(name, 63, L"vc-test-%lu-%ld-%lu\\", GetCurrentProcessId(), InterlockedIncrement(&counter),
                   GetTickCount());
        name[63] = 0;
        m_path = std::wstring(temp) + name;
        CreateDirectoryW(m_path.c_str(), nullptr);
    }
    ~ScratchDir() { Remove(m_path); }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;

    // The folder, ending with a backslash.
    const std::wstring& Folder() const { return m_path; }
    std::wstring Path(const wchar_t* name) const { return m_path + name; }

    static bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

    static std::string ReadAll(const std::wstring& path) {
        std::string out;
        // Sharing read, write and delete lets a file be read while another handle still has it
        // open for writing. A file that cannot be opened gives the same empty string as an empty
        // file.
        vorello::unique_handle h(CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, 0, nullptr));
        if (!h) return out;
        char buf[65536];
        DWORD got = 0;
        while (ReadFile(h.get(), buf, sizeof(buf), &got, nullptr) && got) out.append(buf, got);
        return out;
    }

    static bool WriteAll(const std::wstring& path, const std::string& bytes) {
        vorello::unique_handle h(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!h) return false;
        DWORD put = 0;
        // CREATE_ALWAYS has already left an empty file, so no bytes means success without a write.
        return bytes.empty() ||
               (WriteFile(h.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) &&
                put == bytes.size());
    }

private:
    static void Remove(const std::wstring& folder) {
        WIN32_FIND_DATAW fd;
        vorello::unique_find find(FindFirstFileW((folder + L"*").c_str(), &fd));
        if (find) {
            do {
                std::wstring name = fd.cFileName;
                if (name == L"." || name == L"..") continue;
                std::wstring full = folder + name;
                if (fd.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                    // Goes down first, since RemoveDirectoryW takes only empty folders.
                    Remove(full + L"\\");
                } else {
                    // DeleteFileW refuses a read-only file, so the attributes are reset first.
                    SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
                    DeleteFileW(full.c_str());
                }
            } while (FindNextFileW(find.get(), &fd));
        }
        RemoveDirectoryW(folder.c_str());
    }

    std::wstring m_path;
};
