// The bridge into the client's main module: root objects and core forwarders.
#include "vorellointerface_common.h"

#include "filepath.h"
#include "loger.h"
#include "util.h"
#include "zvplock.h"
#include "storage/comloader.h"

#include <objbase.h>

namespace {

struct RootObject {
    const CLSID* classId;
    const IID* interfaceId;
    // A pointer of interfaceId's interface, with the library's own reference.
    CComPtr<IUnknown> object;
};

// Made once and never destroyed: at unload the main module may be gone
// already, so the library's references are given back only by the release
// exports.
struct Roots {
    RootObject upgrade{&CLSID_VorelloUpgradeHost, &IID_IUpgradeHostNew, {}};
    RootObject core{&CLSID_VorelloCore, &IID_IVorelloCore, {}};
    RootObject hangUp{&CLSID_SystemHangUpMonitor, &IID_ISystemHangUpMonitor, {}};
};
Roots& g_roots = *new Roots;
RootObject& g_upgrade = g_roots.upgrade;
RootObject& g_core = g_roots.core;
RootObject& g_hangUp = g_roots.hangUp;

// Guards the first creation and the release of the root objects, so that two
// threads never load an object twice and leak one.
CZVPCritSec& RootLock() {
    static CZVPCritSec lock;
    return lock;
}

void AssertAt(const char* file, int line, const wchar_t* text) { vorello::ReportAssert(file, line, text); }

// Loads one root object from "Vorello.dll" beside the executable. The result is
// DllGetClassObject's when it gave no factory, else CreateInstance's. Only a
// made object keeps the module loaded: every failed try gives its load back,
// so retries do not pile up references to a module that is of no use.
HRESULT LoadRoot(RootObject& root) {
    CZVPAutoLock<CZVPCritSec> guard(&RootLock());
    if (root.object) return S_OK;
    CString path = vorello::GetExeFolder() + L"Vorello.dll";
    vorello::comloader::LoadedObject load =
        vorello::comloader::CreateFromDll(path.GetString(), *root.classId, nullptr, *root.interfaceId);
    if (!load.module) {
        AssertAt(__FILE__, __LINE__, L"hInstance");
        return E_FAIL;
    }
    if (!load.hasEntry) {
        vorello::WriteLog(1, 4, L"Bridge: %s has no DllGetClassObject", path.GetString());
        return E_FAIL;
    }
    if (!load.hasFactory) return FAILED(load.result) ? load.result : E_FAIL;
    if (SUCCEEDED(load.result) && load.object) {
        // The object keeps the module; COM's automatic freeing unloads it.
        load.module.release();
        root.object.Attach(load.object.Detach());
        return load.result;
    }
    // A failed creation never hands us a reference to keep: the load's owner
    // releases what came back, then gives the module back.
    return SUCCEEDED(load.result) ? E_FAIL : load.result;
}

// Releases only the library's own reference: other modules may hold theirs.
void ReleaseRoot(RootObject& root) {
    CComPtr<IUnknown> object;
    {
        CZVPAutoLock<CZVPCritSec> guard(&RootLock());
        object.Attach(root.object.Detach());
    }
}

IVorelloCore* Core() { return static_cast<IVorelloCore*>(g_core.object.p); }

// Makes sure the core exists; null (after the assertion line) when it cannot.
IVorelloCore* CoreOrLog(const char* file, int line, HRESULT* result) {
    HRESULT hr = S_OK;
    if (!Core()) hr = GetVorelloCore();
    if (FAILED(hr) || !Core()) {
        if (SUCCEEDED(hr)) hr = E_FAIL;
        AssertAt(file, line, L"(((HRESULT)(hr)) >= 0)");
        if (result) *result = hr;
        return nullptr;
    }
    if (result) *result = S_OK;
    return Core();
}

#define VC_CORE_OR(failure)                                    \
    HRESULT loadResult = S_OK;                                 \
    IVorelloCore* core = CoreOrLog(__FILE__, __LINE__, &loadResult); \
    if (!core) return failure

}  // namespace

namespace vorello {
namespace bridge {
IVorelloCore* EnsureCore(HRESULT* result) { return CoreOrLog(__FILE__, __LINE__, result); }
void ReportFailed(const char* file, int line) { AssertAt(file, line, L"(((HRESULT)(hr)) >= 0)"); }
}  // namespace bridge
}  // namespace vorello

HRESULT GetVorelloUpgrade() {
    if (g_upgrade.object) return S_OK;
    if (!CUtil::CurrentProcessIsVorello()) return E_FAIL;
    return LoadRoot(g_upgrade);
}

HRESULT ReleaseVorelloUpgrade() {
    ReleaseRoot(g_upgrade);
    return S_OK;
}

HRESULT GetIUpgradeHostNew(IUpgradeHostNew** ppHost) {
    if (ppHost) *ppHost = nullptr;
    HRESULT hr = g_upgrade.object ? S_OK : GetVorelloUpgrade();
    if (FAILED(hr) || !g_upgrade.object) {
        if (SUCCEEDED(hr)) hr = E_FAIL;
        vorello::WriteLog(1, 4, L"GetIUpgradeHostNew, load failed, hr = 0x%08x", (unsigned)hr);
        return hr;
    }
    if (ppHost) g_upgrade.object->QueryInterface(IID_IUpgradeHostNew, reinterpret_cast<void**>(ppHost));
    return hr;
}

HRESULT GetVorelloCore() {
    if (Core()) return S_OK;
    return SUCCEEDED(LoadRoot(g_core)) ? S_OK : E_FAIL;
}

HRESULT GetVorelloCoreOnly(IVorelloCore** ppCore) {
    if (FAILED(GetVorelloCore()) || !Core()) return E_FAIL;
    if (ppCore) *ppCore = Core();
    return S_OK;
}

HRESULT GetSystemHangUpMonitorOnly(ISystemHangUpMonitor** ppMonitor) {
    LoadRoot(g_hangUp);
    if (!g_hangUp.object) return E_FAIL;
    if (ppMonitor) *ppMonitor = static_cast<ISystemHangUpMonitor*>(g_hangUp.object.p);
    return S_OK;
}

HRESULT ReleaseVorelloCore() {
    vorello::bridge::ReleaseHostInterfaces();
    ReleaseRoot(g_core);
    return S_OK;
}

HRESULT CommonMethod(const wchar_t* command, VARIANT argument, VARIANT* pResult) {
    VC_CORE_OR(loadResult);
    return core->CommonMethod(command, argument, pResult);
}

void DoAction(const wchar_t* command) {
    VC_CORE_OR();
    core->DoAction(command);
}

HRESULT GetGlobalInterface(void** ppv) {
    if (ppv) *ppv = nullptr;
    VC_CORE_OR(loadResult);
    HRESULT hr = core->GetGlobalInterface(ppv);
    if (FAILED(hr)) AssertAt(__FILE__, __LINE__, L"(((HRESULT)(hr)) >= 0)");
    return hr;
}

HRESULT SetWebFormWndAndGetID(unsigned int* pId) {
    VC_CORE_OR(loadResult);
    return core->SetWebFormWndAndGetID(pId);
}

HRESULT IsILikeSong(unsigned long songId, int* pLike, int* pState) {
    VC_CORE_OR(loadResult);
    return core->IsILikeSong(songId, pLike, pState);
}

HRESULT DoILikeOperation(int operation, unsigned long songId, int flag) {
    VC_CORE_OR(loadResult);
    return core->DoILikeOperation(operation, songId, flag);
}

HRESULT ClearILikeCache() {
    VC_CORE_OR(loadResult);
    return core->ClearILikeCache();
}

HRESULT GetILikeStatus(int* pStatus) {
    VC_CORE_OR(loadResult);
    return core->GetILikeStatus(pStatus);
}

void VorelloCoreGetPersonalRuleID(long* pId) {
    VC_CORE_OR();
    core->GetPersonalRuleID(pId);
}

int VorelloCoreCheckSync(long value) {
    VC_CORE_OR(-1);
    return core->CheckSync(value);
}

HRESULT GetWeakPexiUin(unsigned long long* pUin) {
    VC_CORE_OR(loadResult);
    return core->GetWeakPexiUin(pUin);
}

HWND GetMainHWnd() {
    VC_CORE_OR(nullptr);
    HWND window = nullptr;
    core->GetMainHWnd(&window);
    return window;
}

int GetLyricCgiFail() {
    VC_CORE_OR(0);
    int fail = 0;
    core->GetLyricCgiFail(&fail);
    return fail;
}

HRESULT GetUrlByPos(const wchar_t* position, CStringW* pUrl) {
    VC_CORE_OR(loadResult);
    return core->GetUrlByPos(position, pUrl);
}

HRESULT ShowYVMessageBox(const wchar_t*& title, const wchar_t*& text, const wchar_t*& buttons) {
    VC_CORE_OR(loadResult);
    return core->ShowYVMessageBox(title, text, buttons);
}
