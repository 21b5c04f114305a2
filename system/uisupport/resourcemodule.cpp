/*
 * Serves strings, icons, cursors, images and raw data from a separate VorelloResource.dll. Module
 * loads it on first use and all lookups go through that one handle, so after a failed load they
 * return 0 or null without trying again. The string functions share LoadEntry, and the formatting
 * ones use the text it finds as their format.
 */
#include "resourcemodule.h"

#include <cstdarg>

#include "dllmain.h"
#include "filepath.h"
#include "loger.h"
#include "osversion.h"

namespace {

class ResourceModule {
public:
    ResourceModule() {
        CString path = vorello::GetExeFolder() + L"VorelloResource.dll";
        // The library is mapped for its resources only; its DllMain does not run.
        m_module = LoadLibraryExW(path, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!m_module)
            vorello::WriteLog(1, 4, L"resource module %s not loaded, error %lu", path.GetString(), GetLastError());
    }
    // A data file runs no code, so freeing it under the loader lock is safe;
    // at process exit the system takes it back anyway.
    ~ResourceModule() {
        if (m_module && !vorello::IsProcessExiting()) FreeLibrary(m_module);
    }
    HMODULE Get() const { return m_module; }

private:
    HMODULE m_module;
};

HMODULE Module() {
    static ResourceModule module;
    return module.Get();
}

int LoadEntry(UINT id, CString& out) {
    HMODULE module = Module();
    if (!module) return 0;
    const wchar_t* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the text inside the module instead
    // of copying it. That text need not end in a null, so the returned length has to go with it.
    int length = ::LoadStringW(module, id, reinterpret_cast<LPWSTR>(&text), 0);
    if (length <= 0 || !text) return 0;
    out.SetString(text, length);
    return length;
}

int FormatEntry(CString& out, UINT id, va_list args) {
    CString format;
    if (!LoadEntry(id, format)) return 0;
    // The format comes from the resource, so a changed string must keep placeholders that match
    // the callers' arguments in type and order.
    out.FormatV(format, args);
    return 1;
}

}  // namespace

namespace vorello {

HINSTANCE GetResourceHandle() { return Module(); }

int LoadStringW(UINT id, CString& out) { return LoadEntry(id, out); }
int LoadAtlString(UINT id, CString& out) { return LoadEntry(id, out); }

int FormatString(CString& out, UINT id, ...) {
    va_list args;
    va_start(args, id);
    int found = FormatEntry(out, id, args);
    va_end(args);
    return found;
}

int FormatAtlString(CString& out, UINT id, ...) {
    va_list args;
    va_start(args, id);
    int found = FormatEntry(out, id, args);
    va_end(args);
    return found;
}

int LoadIconW(UINT id, HICON& out) {
    HMODULE module = Module();
    if (!module) return 0;
    out = ::LoadIconW(module, MAKEINTRESOURCEW(id));
    return out ? 1 : 0;
}

int LoadCursorW(UINT id, HCURSOR& out) {
    HMODULE module = Module();
    if (!module) return 0;
    out = ::LoadCursorW(module, MAKEINTRESOURCEW(id));
    return out ? 1 : 0;
}

int LoadImageW(UINT id, UINT type, int cx, int cy, HANDLE& out) {
    out = nullptr;
    HMODULE module = Module();
    if (!module) return 0;
    UINT flags = vorello::IsWindowsXPOrLater() ? 0 : LR_VGACOLOR;
    out = ::LoadImageW(module, MAKEINTRESOURCEW(id), type, cx, cy, flags);
    return out ? 1 : 0;
}

// The pointer lies inside the loaded module: do not free it or write to it. size may be null, and
// is set only once a non-empty resource is found.
void* DllGetResData(int id, int* size, const wchar_t* type) {
    HMODULE module = Module();
    if (!module) return nullptr;
    HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(id), type);
    if (!info) return nullptr;
    DWORD length = SizeofResource(module, info);
    if (length == 0) return nullptr;
    if (size) *size = static_cast<int>(length);
    HGLOBAL data = LoadResource(module, info);
    return data ? LockResource(data) : nullptr;
}

}  // namespace vorello
