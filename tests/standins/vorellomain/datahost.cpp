// The data host of the stand-in main module. Its table is built by hand, as
// the client's compiler lays it out: stdcall entries taking the object
// first; only QueryInterface, AddRef, Release and operations 9 and 12 are
// filled in, so a call into any other slot fails loudly.
#include "datahost.h"

#include <oleauto.h>

#include <atomic>
#include <mutex>
#include <string>

#include "commoninterface.h"

namespace {

const int kSlots = 13;

struct Object {
    void** table;
    std::atomic<long> refs;
};

struct State {
    std::mutex lock;
    std::wstring path;
    bool nullPath = false;
    std::atomic<long> calls[kSlots];
    unsigned long long songId[kSlots];
    int kind = 0, option = 0;
};
State& S() {
    static State state;
    return state;
}

HRESULT STDMETHODCALLTYPE QueryInterfaceOp(Object* self, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IZVDataHost) return E_NOINTERFACE;
    ++self->refs;
    *ppv = self;
    return S_OK;
}
ULONG STDMETHODCALLTYPE AddRefOp(Object* self) { return ++self->refs; }
ULONG STDMETHODCALLTYPE ReleaseOp(Object* self) {
    long left = --self->refs;
    if (left == 0) delete self;
    return left;
}

HRESULT STDMETHODCALLTYPE LocalSongPathOp(Object*, unsigned long long songId, BSTR* path, int kind, int option) {
    std::lock_guard<std::mutex> hold(S().lock);
    ++S().calls[9];
    S().songId[9] = songId;
    S().kind = kind;
    S().option = option;
    if (path) *path = S().nullPath ? nullptr : SysAllocString(S().path.c_str());
    return S_OK;
}

HRESULT STDMETHODCALLTYPE LocalSongMissingOp(Object*, unsigned long long songId) {
    std::lock_guard<std::mutex> hold(S().lock);
    ++S().calls[12];
    S().songId[12] = songId;
    return S_OK;
}

void* g_table[kSlots] = {
    reinterpret_cast<void*>(&QueryInterfaceOp), reinterpret_cast<void*>(&AddRefOp),
    reinterpret_cast<void*>(&ReleaseOp),        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    reinterpret_cast<void*>(&LocalSongPathOp),  nullptr, nullptr,
    reinterpret_cast<void*>(&LocalSongMissingOp),
};

}  // namespace

IUnknown* NewDataHost() {
    Object* object = new Object{g_table, {1}};
    return reinterpret_cast<IUnknown*>(object);
}

extern "C" {
// The path operation 9 answers (null: a null BSTR), and the calls seen.
__declspec(dllexport) void __cdecl StandinSetLocalSongPath(const wchar_t* path) {
    std::lock_guard<std::mutex> hold(S().lock);
    S().nullPath = path == nullptr;
    S().path = path ? path : L"";
    for (auto& c : S().calls) c = 0;
}
__declspec(dllexport) long __cdecl StandinDataHostCalls(int slot) {
    return slot >= 0 && slot < kSlots ? S().calls[slot].load() : -1;
}
// 0 song id, 1 file kind, 2 option of the last call of the slot.
__declspec(dllexport) unsigned long long __cdecl StandinDataHostArg(int slot, int which) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (slot < 0 || slot >= kSlots) return 0;
    return which == 0 ? S().songId[slot] : which == 1 ? (unsigned long long)S().kind : (unsigned long long)S().option;
}
}
