// Objects straight from an in-process COM server's DLL, without the registry:
// CoLoadLibrary, the DLL's DllGetClassObject, then its class factory.
#pragma once
#include <atlcomcli.h>
#include <windows.h>
#include <unknwn.h>

#include "handles.h"

namespace vorello {
namespace comloader {

// What one load came to. The object is released before the module is given
// back. A caller that keeps the object lets go of the module (release()):
// COM's automatic freeing unloads it once nothing of it is used.
struct LoadedObject {
    unique_colibrary module;  // empty when the DLL did not load
    bool hasEntry = false;    // the DLL exports DllGetClassObject
    bool hasFactory = false;  // DllGetClassObject gave a factory
    // E_FAIL without the module or its entry; DllGetClassObject's answer
    // without a factory; else CreateInstance's.
    HRESULT result = E_FAIL;
    // As CreateInstance left it: a pointer of the interface asked for.
    CComPtr<IUnknown> object;
};

// Loads the DLL with automatic freeing on and asks its factory of the class
// for one object of the interface.
LoadedObject CreateFromDll(const wchar_t* path, REFCLSID classId, IUnknown* outer, REFIID interfaceId);

}  // namespace comloader
}  // namespace vorello
