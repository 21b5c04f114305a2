// The run-time DLL binding base.
#include "dllloadwrapper.h"

CDllLoadWrapper::CDllLoadWrapper() : m_module(nullptr) {}

CDllLoadWrapper::~CDllLoadWrapper() { Release(); }

int CDllLoadWrapper::LoadDll(CString& path) {
    if (m_module) return 0;
    m_module = LoadLibraryExW(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    if (!m_module) return 0;
    return ResolveExports();
}

// The module is the derived class's to use through m_module, so it stays a
// plain handle; this is the one place that frees it.
void CDllLoadWrapper::Release() {
    if (!m_module) return;
    FreeLibrary(m_module);
    m_module = nullptr;
}
