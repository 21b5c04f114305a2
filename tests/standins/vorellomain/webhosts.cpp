// Objects of the stand-in main module that the web-page script object calls
// by slot: the API client (slots 7 and 20) and the "others" host (slot 24).
// Their tables are built by hand as the client's compiler lays them out:
// stdcall entries taking the object first, only the slots the library may
// call filled in, and each answering only its own interface id.
#include "webhosts.h"

#include <oleauto.h>

#include <mutex>
#include <string>
#include <vector>

#include <atlstr.h>
#include <cstddef>

#include "handlaid.h"
#include "vorelloids.h"

namespace {

using handlaid::NewObject;
using handlaid::Object;

const int kApiSlots = 21;
const int kOthersSlots = 25;

struct State {
    std::mutex lock;
    std::atomic<long> apiCalls[kApiSlots];
    std::atomic<long> apiObjects{0};
    HRESULT apiResult = S_OK;
    int lastFormId = 0;
    std::wstring lastCommand;
    std::atomic<long> othersCalls{0};
    std::wstring othersName;
    int errorInts[4] = {};
    std::wstring errorTexts[5];
    VARTYPE argumentType = VT_EMPTY;
    bool hadResult = false;
};
State& S() {
    static State state;
    return state;
}

HRESULT STDMETHODCALLTYPE ApiCommandOp(Object*, BSTR command) {
    ++S().apiCalls[7];
    std::lock_guard<std::mutex> hold(S().lock);
    S().lastCommand = command ? std::wstring(command, SysStringLen(command)) : L"(null)";
    return S().apiResult;
}

HRESULT STDMETHODCALLTYPE ApiFormCommandOp(Object*, int formId, BSTR command) {
    ++S().apiCalls[20];
    std::lock_guard<std::mutex> hold(S().lock);
    S().lastFormId = formId;
    S().lastCommand = command ? std::wstring(command, SysStringLen(command)) : L"(null)";
    return S().apiResult;
}

// The error report: a VT_I4 holding the address of a vector of VARIANTs whose
// first holds the address of the record (four ints, five texts).
HRESULT STDMETHODCALLTYPE OthersCommonOp(Object*, BSTR name, VARIANT argument, VARIANT* result) {
    ++S().othersCalls;
    std::lock_guard<std::mutex> hold(S().lock);
    S().othersName = name ? name : L"(null)";
    S().argumentType = argument.vt;
    S().hadResult = result != nullptr;
    for (auto& t : S().errorTexts) t = L"(none)";
    if (argument.vt != VT_I4) return E_INVALIDARG;
    const std::vector<VARIANT>* list = reinterpret_cast<const std::vector<VARIANT>*>((INT_PTR)argument.lVal);
    if (!list || list->empty() || (*list)[0].vt != VT_I4) return E_INVALIDARG;
    const unsigned char* record = reinterpret_cast<const unsigned char*>((INT_PTR)(*list)[0].lVal);
    for (int i = 0; i < 4; ++i) S().errorInts[i] = reinterpret_cast<const int*>(record)[i];
    for (int i = 0; i < 5; ++i) {
        // An ATL string is one pointer to its characters.
        const wchar_t* text = *reinterpret_cast<const wchar_t* const*>(record + 16 + 4 * i);
        S().errorTexts[i] = text ? text : L"(null)";
    }
    return S_OK;
}

void** ApiTable() {
    static void* table[kApiSlots] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        handlaid::SetUnknownSlots(table);
        table[7] = reinterpret_cast<void*>(&ApiCommandOp);
        table[20] = reinterpret_cast<void*>(&ApiFormCommandOp);
    });
    return table;
}

void** OthersTable() {
    static void* table[kOthersSlots] = {};
    static std::once_flag once;
    std::call_once(once, [] {
        handlaid::SetUnknownSlots(table);
        table[24] = reinterpret_cast<void*>(&OthersCommonOp);
    });
    return table;
}

// The login record: login type at byte 4, two texts at 96 and 100, the
// account number at 112.
struct LoginRecord {
    int unknown0 = 0;
    int loginType = 0;
    unsigned char unknown8[88] = {};
    CStringW text1;
    CStringW text2;
    unsigned char unknown104[8] = {};
    unsigned long long uin = 0;
};
static_assert(offsetof(LoginRecord, loginType) == 4 && offsetof(LoginRecord, text1) == 96 &&
                  offsetof(LoginRecord, text2) == 100 && offsetof(LoginRecord, uin) == 112,
              "the main module's layout");

LoginRecord& Login() {
    static LoginRecord record;
    return record;
}

}  // namespace

void* StandinLoginRecord() { return &Login(); }

IUnknown* StandinNewApiCli(std::atomic<long>* live) {
    ++S().apiObjects;
    return NewObject(ApiTable(), IID_IZVApiCli, live);
}

IUnknown* StandinNewOthers(std::atomic<long>* live) { return NewObject(OthersTable(), IID_IZVLPOthers, live); }

void StandinResetWebHosts() {
    std::lock_guard<std::mutex> hold(S().lock);
    for (auto& c : S().apiCalls) c = 0;
    S().apiObjects = 0;
    S().apiResult = S_OK;
    S().lastFormId = 0;
    S().lastCommand.clear();
    S().othersCalls = 0;
    S().othersName.clear();
    for (int& i : S().errorInts) i = 0;
    for (auto& t : S().errorTexts) t.clear();
    S().argumentType = VT_EMPTY;
    S().hadResult = false;
    Login().loginType = 0;
    Login().text1.Empty();
    Login().text2.Empty();
    Login().uin = 0;
}

extern "C" {
void __cdecl StandinSetApiCliResult(HRESULT hr) { S().apiResult = hr; }
long __cdecl StandinApiCliCalls(int slot) { return slot >= 0 && slot < kApiSlots ? S().apiCalls[slot].load() : -1; }
long __cdecl StandinApiCliObjects() { return S().apiObjects; }
// The last command's form id and text (its whole length is returned).
int __cdecl StandinApiCliLast(int* formId, wchar_t* text, int size) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (formId) *formId = S().lastFormId;
    if (text && size > 0) lstrcpynW(text, S().lastCommand.c_str(), size);
    return (int)S().lastCommand.size();
}
long __cdecl StandinOthersCalls() { return S().othersCalls; }
// The last error report: its name, the argument's type, the record's ints and texts.
void __cdecl StandinOthersLast(wchar_t* name, int nameSize, int* argumentType, int* ints, int textIndex,
                               wchar_t* text, int size) {
    std::lock_guard<std::mutex> hold(S().lock);
    if (name && nameSize > 0) lstrcpynW(name, S().othersName.c_str(), nameSize);
    if (argumentType) *argumentType = S().argumentType | (S().hadResult ? 0x10000 : 0);
    if (ints) for (int i = 0; i < 4; ++i) ints[i] = S().errorInts[i];
    if (text && size > 0 && textIndex >= 0 && textIndex < 5) lstrcpynW(text, S().errorTexts[textIndex].c_str(), size);
}
void __cdecl StandinSetLoginRecord(int loginType, const wchar_t* text1, const wchar_t* text2,
                                   unsigned long long uin) {
    std::lock_guard<std::mutex> hold(S().lock);
    Login().loginType = loginType;
    Login().text1 = text1 ? text1 : L"";
    Login().text2 = text2 ? text2 : L"";
    Login().uin = uin;
}
}
