// A COM object of the stand-in main module with a table laid out by hand, as
// the client's compiler lays it out: stdcall entries taking the object
// first. Only the slots the library may call are filled in (a call into an
// empty slot fails loudly), and the object answers only its own interface id
// and IUnknown. Objects count themselves in the module's live count.
#pragma once
#include <windows.h>

#include <atomic>

namespace handlaid {

struct Object {
    void** table;
    std::atomic<long> refs;
    std::atomic<long>* live;
    const IID* iid;
};

inline HRESULT STDMETHODCALLTYPE QueryInterfaceOp(Object* self, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != *self->iid) return E_NOINTERFACE;
    ++self->refs;
    *ppv = self;
    return S_OK;
}

inline ULONG STDMETHODCALLTYPE AddRefOp(Object* self) { return ++self->refs; }

inline ULONG STDMETHODCALLTYPE ReleaseOp(Object* self) {
    long left = --self->refs;
    if (left == 0) {
        --*self->live;
        delete self;
    }
    return left;
}

// Fills slots 0 to 2 of a table.
inline void SetUnknownSlots(void** table) {
    table[0] = reinterpret_cast<void*>(&QueryInterfaceOp);
    table[1] = reinterpret_cast<void*>(&AddRefOp);
    table[2] = reinterpret_cast<void*>(&ReleaseOp);
}

inline IUnknown* NewObject(void** table, const IID& iid, std::atomic<long>* live) {
    Object* o = new Object;
    o->table = table;
    o->refs = 1;
    o->live = live;
    o->iid = &iid;
    ++*live;
    return reinterpret_cast<IUnknown*>(o);
}

}  // namespace handlaid
