// Whole-file writes through a temporary file and one rename.
#include "atomicfile.h"

#include <windows.h>

#include <string>

#include "handles.h"
#include "loger.h"

namespace vorello {

bool WriteFileAtomic(const wchar_t* path, const void* data, unsigned long size) {
    if (!path || !*path || (!data && size)) return false;
    // One fixed name per target: a writer killed half-way leaves only this
    // file behind, and the next write simply truncates it.
    std::wstring temp = std::wstring(path) + L".tmp";
    unique_handle file(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) {
        WriteLog(1, 4, L"WriteFileAtomic, cannot create %s, error %u", temp.c_str(), GetLastError());
        return false;
    }
    DWORD written = 0;
    bool ok = size == 0 || (WriteFile(file.get(), data, size, &written, nullptr) && written == size);
    DWORD error = ok ? 0 : GetLastError();
    ok = ok && FlushFileBuffers(file.get());
    file.reset();
    if (!ok) {
        WriteLog(1, 4, L"WriteFileAtomic, short write to %s (%u of %u bytes), error %u", temp.c_str(), written,
                 size, error);
        DeleteFileW(temp.c_str());
        return false;
    }
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
    if (!MoveFileExW(temp.c_str(), path, flags)) {
        SetFileAttributesW(path, FILE_ATTRIBUTE_NORMAL);
        if (!MoveFileExW(temp.c_str(), path, flags)) {
            WriteLog(1, 4, L"WriteFileAtomic, cannot replace %s, error %u", path, GetLastError());
            DeleteFileW(temp.c_str());
            return false;
        }
    }
    return true;
}

}  // namespace vorello
