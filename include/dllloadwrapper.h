// CDllLoadWrapper: the base of classes that bind one DLL at run time.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

// Base of classes that load one DLL at run time and look up its exports.
class VC_API CDllLoadWrapper {
public:
    CDllLoadWrapper();
    virtual ~CDllLoadWrapper();
    CDllLoadWrapper(const CDllLoadWrapper&) = delete;
    CDllLoadWrapper& operator=(const CDllLoadWrapper&) = delete;

    // 0 when a module is already held or the DLL does not load; otherwise
    // what ResolveExports answers.
    int LoadDll(CString& path);
    // Frees the module when one is held.
    void Release();

protected:
    // Looks up the exports the derived class needs in m_module.
    virtual int ResolveExports() = 0;

    HMODULE m_module;
};
