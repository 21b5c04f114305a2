// Host objects of the stand-in main module whose operations the library
// reaches by slot far down long tables: the skin manager and the UI framework
// host. Their tables are built by hand, as the client's compiler lays them
// out: stdcall entries taking the object first, and only the slots the
// library may call filled in, so a call into any other slot fails loudly.
#include "uihosts.h"

#include <oleauto.h>

#include <mutex>
#include <string>

#include "commoninterface.h"
#include "handlaid.h"

namespace {

using handlaid::NewObject;
using handlaid::Object;

const int kSkinSlots = 510;
const int kYVSlots = 4;

struct State {
    std::mutex lock;
    std::atomic<long> skinCalls[kSkinSlots];
    int skinValues[kSkinSlots];  // the int an int-out slot writes
    int proxyType = 0;
    std::atomic<long> yvCalls{0};
    HRESULT yvResult = S_OK;
    YVRecordSeen yvSeen = {};
    std::wstring yvText;
};
// Made on first use: the module's other file resets it from its own static start-up.
State& S() {
    static State state;
    return state;
}

struct SkinStatusRecord {
    int skin = 7;
} g_status;

HRESULT STDMETHODCALLTYPE SkinStatusOp(Object*, void** status) {
    ++S().skinCalls[5];
    if (status) *status = &g_status;
    return S_OK;
}

// Slots that write one int through an out pointer (z-order refusal, launch
// figures).
template <int Slot>
HRESULT STDMETHODCALLTYPE IntOutOp(Object*, int* value) {
    ++S().skinCalls[Slot];
    if (value) *value = S().skinValues[Slot];
    return S_OK;
}

HRESULT STDMETHODCALLTYPE ProxyOp(Object*, int* type, BSTR* server, int* port, BSTR* user, BSTR* password) {
    ++S().skinCalls[509];
    if (type) *type = S().proxyType;
    if (server) *server = SysAllocString(L"proxy.invalid");
    if (port) *port = 8080;
    if (user) *user = SysAllocString(L"user");
    if (password) *password = SysAllocString(L"secret");
    return S_OK;
}

HRESULT STDMETHODCALLTYPE YVCommandOp(Object*, int zero, int command, void* record) {
    ++S().yvCalls;
    std::lock_guard<std::mutex> hold(S().lock);
    S().yvSeen = YVRecordSeen{};
    S().yvSeen.zero = zero;
    S().yvSeen.command = command;
    S().yvSeen.hasRecord = record != nullptr;
    S().yvText.clear();
    if (record) {
        const UINT32* fields = static_cast<const UINT32*>(record);
        const wchar_t* xtml = reinterpret_cast<const wchar_t*>(static_cast<UINT_PTR>(fields[0]));
        S().yvText = xtml ? xtml : L"(null)";
        for (int i = 0; i < 6; ++i) S().yvSeen.fields[i] = fields[i];
    }
    return S().yvResult;
}

void** SkinTable() {
    static void* table[kSkinSlots] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        handlaid::SetUnknownSlots(table);
        table[5] = reinterpret_cast<void*>(&SkinStatusOp);
        table[395] = reinterpret_cast<void*>(&IntOutOp<395>);
        table[397] = reinterpret_cast<void*>(&IntOutOp<397>);
        table[403] = reinterpret_cast<void*>(&IntOutOp<403>);
        table[509] = reinterpret_cast<void*>(&ProxyOp);
    });
    return table;
}

void** YVTable() {
    static void* table[kYVSlots] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        handlaid::SetUnknownSlots(table);
        table[3] = reinterpret_cast<void*>(&YVCommandOp);
    });
    return table;
}

}  // namespace

IUnknown* StandinNewSkinMgr(std::atomic<long>* live) { return NewObject(SkinTable(), IID_ISkinMgr, live); }

IUnknown* StandinNewYVHost(std::atomic<long>* live) { return NewObject(YVTable(), IID_IYVHost, live); }

void StandinResetUiHosts() {
    std::lock_guard<std::mutex> hold(S().lock);
    for (int i = 0; i < kSkinSlots; ++i) {
        S().skinCalls[i] = 0;
        S().skinValues[i] = 0;
    }
    S().proxyType = 0;
    S().yvCalls = 0;
    S().yvResult = S_OK;
    S().yvSeen = YVRecordSeen{};
    S().yvText.clear();
}

extern "C" {
void __cdecl StandinSetSkinValue(int slot, int value) {
    if (slot >= 0 && slot < kSkinSlots) S().skinValues[slot] = value;
}
long __cdecl StandinSkinCalls(int slot) { return slot >= 0 && slot < kSkinSlots ? S().skinCalls[slot].load() : -1; }
void __cdecl StandinSetProxyType(int type) { S().proxyType = type; }
void __cdecl StandinSetYVResult(HRESULT hr) { S().yvResult = hr; }
long __cdecl StandinYVCalls() { return S().yvCalls; }
// The last command's record as seen, and its XTML text.
void __cdecl StandinYVLast(YVRecordSeen* seen, wchar_t* text, int size) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (seen) *seen = S().yvSeen;
    if (text && size > 0) lstrcpynW(text, S().yvText.c_str(), size);
}
}
