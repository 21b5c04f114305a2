// The stand-in main module's catalogue manager, laid out by hand as the
// client's compiler lays it out: stdcall entries taking the object first,
// only slots 0-2, 19 (fill a song from its catalogue entry) and 38 (a match
// failed) filled in, so a call into any other slot fails loudly.
#include "catmgr.h"

#include <mutex>

#include "songitem.h"
#include "vorelloids.h"

namespace {

const int kSlots = 39;

struct Object {
    void** table;
    std::atomic<long> refs;
    std::atomic<long>* live;
};

struct State {
    std::mutex lock;
    HRESULT fillResult = S_OK;
    CatMgrSeen seen;
};
State& S() {
    static State state;
    return state;
}

HRESULT STDMETHODCALLTYPE QueryInterfaceOp(Object* self, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IZVCatMgr) return E_NOINTERFACE;
    ++self->refs;
    *ppv = self;
    return S_OK;
}

ULONG STDMETHODCALLTYPE AddRefOp(Object* self) { return ++self->refs; }

ULONG STDMETHODCALLTYPE ReleaseOp(Object* self) {
    long left = --self->refs;
    if (left == 0) {
        --*self->live;
        delete self;
    }
    return left;
}

// Fills the song as the catalogue would: every field it knows.
HRESULT STDMETHODCALLTYPE FillOp(Object*, unsigned __int64 id, SongItem* song, int zero) {
    std::lock_guard<std::mutex> hold(S().lock);
    ++S().seen.fillCalls;
    S().seen.lastId = id;
    S().seen.lastZero = zero;
    if (FAILED(S().fillResult)) {
        if (song) song->m_strText1 = L"half-filled";  // a failing fill may leave traces
        return S().fillResult;
    }
    if (song) {
        song->m_nSongType = 1;
        song->m_u64SongId = id;
        song->m_nValue4 = 4004;
        song->m_nValue5 = 5005;
        song->m_nValue7 = 7007;
        song->m_strText1 = L"catalogue title";
        song->m_strText2 = L"catalogue text 2";
    }
    return S_OK;
}

HRESULT STDMETHODCALLTYPE MatchFailedOp(Object*, int value) {
    std::lock_guard<std::mutex> hold(S().lock);
    ++S().seen.failedCalls;
    S().seen.lastFailedValue = value;
    return S_OK;
}

void** Table() {
    static void* table[kSlots] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        table[0] = reinterpret_cast<void*>(&QueryInterfaceOp);
        table[1] = reinterpret_cast<void*>(&AddRefOp);
        table[2] = reinterpret_cast<void*>(&ReleaseOp);
        table[19] = reinterpret_cast<void*>(&FillOp);
        table[38] = reinterpret_cast<void*>(&MatchFailedOp);
    });
    return table;
}

}  // namespace

IUnknown* StandinNewCatMgr(std::atomic<long>* live) {
    Object* o = new Object;
    o->table = Table();
    o->refs = 1;
    o->live = live;
    ++*live;
    return reinterpret_cast<IUnknown*>(o);
}

void StandinResetCatMgr() {
    std::lock_guard<std::mutex> hold(S().lock);
    S().fillResult = S_OK;
    S().seen = CatMgrSeen{};
}

extern "C" {
void __cdecl StandinSetCatMgrFill(HRESULT hr) { S().fillResult = hr; }
void __cdecl StandinCatMgrSeen(CatMgrSeen* out) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (out) *out = S().seen;
}
}
