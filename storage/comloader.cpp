// The one loader of objects from a COM server's DLL file.
#include "storage/comloader.h"

#include <objbase.h>

namespace vorello {
namespace comloader {

// Each step runs only if the one before it gave something, so hasEntry and hasFactory tell the
// caller how far the load came. A null path is passed on as empty text.
LoadedObject CreateFromDll(const wchar_t* path, REFCLSID classId, IUnknown* outer, REFIID interfaceId) {
    LoadedObject load;
    load.module.reset(CoLoadLibrary(const_cast<LPOLESTR>(path ? path : L""), TRUE));
    if (!load.module) return load;
    typedef HRESULT(STDAPICALLTYPE * GetClassObjectFn)(REFCLSID, REFIID, void**);
    GetClassObjectFn getClassObject = reinterpret_cast<GetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(load.module.get(), "DllGetClassObject")));
    if (!getClassObject) return load;
    load.hasEntry = true;
    CComPtr<IClassFactory> factory;
    load.result = getClassObject(classId, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    // The pointer is tested, not the HRESULT, which stays in result for the caller. The factory is
    // released on return while load still holds the module its code lives in.
    if (!factory) return load;
    load.hasFactory = true;
    load.result = factory->CreateInstance(outer, interfaceId, reinterpret_cast<void**>(&load.object));
    return load;
}

}  // namespace comloader
}  // namespace vorello
