// Calls an operation of a COM object from the client's main module by its
// slot, counted from 0 in the object's table (0 to 2 being QueryInterface,
// AddRef and Release), for interfaces of which the library uses a few
// operations far down a long table.
#pragma once
#include <windows.h>

namespace vorello {

template <typename... Args>
HRESULT CallComSlot(IUnknown* object, int slot, Args... args) {
    typedef HRESULT(STDMETHODCALLTYPE * Operation)(IUnknown*, Args...);
    void** table = *reinterpret_cast<void***>(object);
    return reinterpret_cast<Operation>(table[slot])(object, args...);
}

}  // namespace vorello
