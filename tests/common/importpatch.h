// Replaces one import of VorelloCommon.dll (from kernel32 unless another
// system DLL is named) by a function of the test while it lives. Lets a test show the library system answers that Wine
// cannot produce (reparse points, folders that cannot be listed).
#pragma once
#include <windows.h>

class ImportPatch {
public:
    ImportPatch(const char* function, void* replacement, const wchar_t* from = L"kernel32.dll") {
        HMODULE library = GetModuleHandleW(L"VorelloCommon.dll");
        HMODULE exporter = GetModuleHandleW(from);
        m_original = exporter ? reinterpret_cast<void*>(GetProcAddress(exporter, function)) : nullptr;
        if (!m_original) return;
        BYTE* base = reinterpret_cast<BYTE*>(library);
        auto dos = reinterpret_cast<IMAGE_DOS_HEADER*>(base);
        auto nt = reinterpret_cast<IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
        const IMAGE_DATA_DIRECTORY& dir = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
        for (auto d = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(base + dir.VirtualAddress); d->Name; ++d) {
            for (auto t = reinterpret_cast<IMAGE_THUNK_DATA*>(base + d->FirstThunk); t->u1.Function; ++t) {
                if (reinterpret_cast<void*>(t->u1.Function) != m_original) continue;
                m_slot = reinterpret_cast<void**>(&t->u1.Function);
                Write(replacement);
                return;
            }
        }
    }
    ~ImportPatch() {
        if (m_slot) Write(m_original);
    }
    bool patched() const { return m_slot != nullptr; }
    void* original() const { return m_original; }

private:
    void Write(void* value) {
        DWORD old = 0;
        VirtualProtect(m_slot, sizeof(void*), PAGE_READWRITE, &old);
        *m_slot = value;
        VirtualProtect(m_slot, sizeof(void*), old, &old);
    }
    void* m_original = nullptr;
    void** m_slot = nullptr;
};
