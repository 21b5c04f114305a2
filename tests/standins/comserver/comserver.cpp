// Stand-in in-process COM server: one class with one interface.
#include <windows.h>
#include <unknwn.h>

#include "comserverids.h"

namespace {

// Counts live StandinObject instances: their constructor raises it and their destructor lowers it.
// Answer reports it and DllCanUnloadNow decides by it, so both see an object until its last
// Release.
LONG g_alive = 0;

// IUnknown of an object with one interface of its own: it answers only
// IUnknown and that interface, and deletes itself with its last reference.
template <class Interface>
class OneInterface : public Interface {
public:
    explicit OneInterface(const IID& iid) : m_iid(iid) {}
    // Virtual because Release deletes through this base: the derived destructor must run, or
    // StandinObject would never lower g_alive.
    virtual ~OneInterface() = default;
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        // Both ids yield the same pointer, which keeps COM's rule that an object has one IUnknown
        // identity.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, m_iid)) {
            *out = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&m_refs); }
    ULONG STDMETHODCALLTYPE Release() override {
        LONG n = InterlockedDecrement(&m_refs);
        if (n == 0) delete this;
        // Returns the local copy, since m_refs is gone once the object has deleted itself.
        return n;
    }

private:
    const IID m_iid;
    // Starts at 1, the creator's own reference, which the creator must release.
    LONG m_refs = 1;
};

class StandinObject : public OneInterface<IVcStandinObject> {
public:
    StandinObject() : OneInterface(IID_IVcStandinObject) { InterlockedIncrement(&g_alive); }
    ~StandinObject() override { InterlockedDecrement(&g_alive); }
    HRESULT STDMETHODCALLTYPE Answer(int* answer, int* alive) override {
        if (answer) *answer = 42;
        // Includes the object being asked, so a lone object reports 1.
        if (alive) *alive = g_alive;
        return S_OK;
    }
};

class Factory : public OneInterface<IClassFactory> {
public:
    Factory() : OneInterface(IID_IClassFactory) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        *out = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        StandinObject* object = new StandinObject;
        HRESULT hr = object->QueryInterface(iid, out);
        // Drops the creator's reference. After a successful QueryInterface the count goes from 2
        // to 1 and the caller owns the object; after a refused iid it goes from 1 to 0 and the
        // object is deleted, with *out null.
        object->Release();
        return hr;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }
};

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!IsEqualCLSID(clsid, CLSID_VcStandinObject)) return CLASS_E_CLASSNOTAVAILABLE;
    // Only the factory's own interface, so that a loader asking for another fails.
    if (!IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    Factory* factory = new Factory;
    HRESULT hr = factory->QueryInterface(iid, out);
    // Same handover as in CreateInstance: the caller's reference from QueryInterface is the one
    // left.
    factory->Release();
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_alive == 0 ? S_OK : S_FALSE; }
