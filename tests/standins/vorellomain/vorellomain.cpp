// Stand-in for the client's main module "Vorello.dll": an in-process COM server
// with the three root objects. Its core implements every operation in slot
// order; tests set what each answers and read back what it was called with
// through the Standin* exports.
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>

#include "commoninterface.h"
#include "datahost.h"
#include "vorellocoreitf.h"

namespace {

const int kSlots = 89;
const int kAccountSlots = 36;

struct State {
    std::mutex lock;
    HRESULT results[kSlots];
    std::atomic<long> calls[kSlots];
    HRESULT accountResults[kAccountSlots];
    std::atomic<long> accountCalls[kAccountSlots];
    long long args[kSlots][3];
    std::wstring lastText, lastText2;
    DWORD mainThreadId = 0;
    VARTYPE mainThreadType = VT_I4;
    std::map<std::wstring, HWND> windows;
    std::wstring cookie;
    bool cookieSet = false;
    std::wstring all[3];
    unsigned long long uin = 0;
    std::wstring nick, guid;
    int allExp = 0;
    long passValue = 0;
    int checkSync = 0;
    int lyricCgiFail = 0;
    bool queryFails = false;
    HWND daemonWnd = nullptr, mainWnd = nullptr;
    ILoginHost* loginHost = nullptr;
    std::atomic<long> liveObjects{0};
    std::atomic<long> reportCalls{0};
    std::atomic<long> createdCores{0};
};
State g;

void ResetState() {
    std::lock_guard<std::mutex> hold(g.lock);
    for (int i = 0; i < kSlots; ++i) {
        g.results[i] = S_OK;
        g.calls[i] = 0;
        g.args[i][0] = g.args[i][1] = g.args[i][2] = 0;
    }
    for (int i = 0; i < kAccountSlots; ++i) {
        g.accountResults[i] = S_OK;
        g.accountCalls[i] = 0;
    }
    g.lastText.clear();
    g.lastText2.clear();
    g.mainThreadId = 0;
    g.mainThreadType = VT_I4;
    g.windows.clear();
    g.cookie.clear();
    g.cookieSet = false;
    for (auto& t : g.all) t.clear();
    g.uin = 0;
    g.nick.clear();
    g.guid.clear();
    g.allExp = 0;
    g.passValue = 0;
    g.checkSync = 0;
    g.lyricCgiFail = 0;
    g.queryFails = false;
    g.reportCalls = 0;
}

void RecordText(const wchar_t* text) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.lastText = text ? text : L"(null)";
}

HWND FindNamedWindow(const wchar_t* name) {
    std::lock_guard<std::mutex> hold(g.lock);
    auto it = g.windows.find(name ? name : L"");
    return it == g.windows.end() ? nullptr : it->second;
}

// Interface id a query slot's object answers to.
const IID& SlotIid(int slot) {
    switch (slot) {
        case 10: return IID_IVorelloHost;
        case 11: return IID_IVorelloSkinHost;
        case 13: return IID_IZVLPOthers;
        case 14: return IID_IZVPHost;
        case 15: return IID_IZVPMedia;
        case 16: return IID_IZVCatMgr;
        case 17: return IID_IZVLPLyric;
        case 18: return IID_IZVLPReportStatInfo;
        case 19: return IID_IHalvernProtocol;
        case 20: return IID_IVorelloProtocolParser;
        case 21: return IID_IZVLPSong;
        case 22: return IID_IZVLPTips;
        case 23: return IID_IZVLPRandomMusic;
        case 24: return IID_IZVLPUserlist;
        case 25: return IID_IZVLPRoamlist;
        case 26: return IID_IZVLPPlayMV;
        case 29: return IID_IZVLPPicture;
        case 30: return IID_IPicManagerHost;
        case 31: return IID_IZVDataHost;
        case 32: return IID_IYVHost;
        case 45: return IID_ICZVApiSvr;
        case 46: return IID_IZVApiCli;
        case 49: return IID_IZVPHostProxy;
        case 51: return IID_IZVPEncoder;
        case 52: return IID_IZVPlayer;
        case 53: return IID_IVorelloPlayerHost;
        case 54: return IID_IDownloadRes;
        case 81: return IID_IZVLPSearchByFingerPrint;
        case 85: return IID_ISongRecogntionHost;
        case 86: return IID_INotifyModuleErrorCode;
    }
    return IID_IUnknown;
}

// Reference counting shared by every object of the stand-in.
template <class Base>
class Counted : public Base {
public:
    Counted(const IID& iid) : iid_(iid) { ++g.liveObjects; }
    virtual ~Counted() { --g.liveObjects; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (riid == IID_IUnknown || (riid == iid_ && !g.queryFails)) {
            *ppv = static_cast<Base*>(this);
            this->AddRef();
            return S_OK;
        }
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        long left = --refs_;
        if (left == 0) delete this;
        return left;
    }
    long References() const { return refs_; }

private:
    IID iid_;
    std::atomic<long> refs_{1};
};

class HostObject : public Counted<IUnknown> {
public:
    HostObject(const IID& iid, int) : Counted<IUnknown>(iid) {}
};

struct SkinStatusRecord {
    int skin = 7;
};
SkinStatusRecord g_skinStatus;

class SkinMgrObject : public Counted<ISkinMgr> {
public:
    SkinMgrObject() : Counted<ISkinMgr>(IID_ISkinMgr) {}
    HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetSkinStatus(SkinStatus** ppStatus) override {
        if (ppStatus) *ppStatus = reinterpret_cast<SkinStatus*>(&g_skinStatus);
        return S_OK;
    }
};

class ReportObject : public Counted<IZVLPReport> {
public:
    ReportObject() : Counted<IZVLPReport>(IID_IZVLPReport) {}
    HRESULT STDMETHODCALLTYPE Unused3() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused4() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused6() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused7() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused8() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused9() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused10() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused11() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused12() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused13() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused14() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused15() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused16() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused17() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused18() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused19() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused20() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused21() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused22() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused23() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused24() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused25() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused26() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused27() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE ReportBehaviorData(CStringW& key, CStringW& value, int& type) override {
        ++g.reportCalls;
        RecordText(key.GetString());
        {
            std::lock_guard<std::mutex> hold(g.lock);
            g.lastText2 = value.GetString();
        }
        type += 1;
        return S_OK;
    }
};

class AccountObject : public Counted<IZVLPAccount> {
public:
    AccountObject() : Counted<IZVLPAccount>(IID_IZVLPAccount) {}
    HRESULT STDMETHODCALLTYPE Unused3() override { ++g.accountCalls[3]; HRESULT r = g.accountResults[3]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused4() override { ++g.accountCalls[4]; HRESULT r = g.accountResults[4]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused5() override { ++g.accountCalls[5]; HRESULT r = g.accountResults[5]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused6() override { ++g.accountCalls[6]; HRESULT r = g.accountResults[6]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused7() override { ++g.accountCalls[7]; HRESULT r = g.accountResults[7]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused8() override { ++g.accountCalls[8]; HRESULT r = g.accountResults[8]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused9() override { ++g.accountCalls[9]; HRESULT r = g.accountResults[9]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused10() override { ++g.accountCalls[10]; HRESULT r = g.accountResults[10]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused11() override { ++g.accountCalls[11]; HRESULT r = g.accountResults[11]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused12() override { ++g.accountCalls[12]; HRESULT r = g.accountResults[12]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused13() override { ++g.accountCalls[13]; HRESULT r = g.accountResults[13]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PexiUin(unsigned long long* pUin) override { ++g.accountCalls[14]; HRESULT r = g.accountResults[14]; (void)r; if (pUin) *pUin = g.uin; return r; }
    HRESULT STDMETHODCALLTYPE Unused15() override { ++g.accountCalls[15]; HRESULT r = g.accountResults[15]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_PexiNick(BSTR* pNick) override { ++g.accountCalls[16]; HRESULT r = g.accountResults[16]; (void)r; if (pNick) *pNick = SysAllocString(g.nick.c_str()); return r; }
    HRESULT STDMETHODCALLTYPE Unused17() override { ++g.accountCalls[17]; HRESULT r = g.accountResults[17]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_GUID(BSTR* pGuid) override { ++g.accountCalls[18]; HRESULT r = g.accountResults[18]; (void)r; if (pGuid) *pGuid = SysAllocString(g.guid.c_str()); return r; }
    HRESULT STDMETHODCALLTYPE Unused19() override { ++g.accountCalls[19]; HRESULT r = g.accountResults[19]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused20() override { ++g.accountCalls[20]; HRESULT r = g.accountResults[20]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused21() override { ++g.accountCalls[21]; HRESULT r = g.accountResults[21]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused22() override { ++g.accountCalls[22]; HRESULT r = g.accountResults[22]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused23() override { ++g.accountCalls[23]; HRESULT r = g.accountResults[23]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused24() override { ++g.accountCalls[24]; HRESULT r = g.accountResults[24]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused25() override { ++g.accountCalls[25]; HRESULT r = g.accountResults[25]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused26() override { ++g.accountCalls[26]; HRESULT r = g.accountResults[26]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused27() override { ++g.accountCalls[27]; HRESULT r = g.accountResults[27]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused28() override { ++g.accountCalls[28]; HRESULT r = g.accountResults[28]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused29() override { ++g.accountCalls[29]; HRESULT r = g.accountResults[29]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused30() override { ++g.accountCalls[30]; HRESULT r = g.accountResults[30]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused31() override { ++g.accountCalls[31]; HRESULT r = g.accountResults[31]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused32() override { ++g.accountCalls[32]; HRESULT r = g.accountResults[32]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Unused33() override { ++g.accountCalls[33]; HRESULT r = g.accountResults[33]; (void)r; return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetInAllExp(int* pValue) override { ++g.accountCalls[34]; HRESULT r = g.accountResults[34]; (void)r; if (pValue) *pValue = g.allExp; return r; }
    HRESULT STDMETHODCALLTYPE GetPassValue(long* pValue) override { ++g.accountCalls[35]; HRESULT r = g.accountResults[35]; (void)r; if (pValue) *pValue = g.passValue; return r; }};

HRESULT DoCommonMethod(const wchar_t* command, VARIANT argument, VARIANT* pResult, HRESULT r) {
    RecordText(command);
    {
        std::lock_guard<std::mutex> hold(g.lock);
        g.args[44][0] = argument.vt;
        g.args[44][1] = argument.vt == VT_I4 ? argument.lVal : 0;
    }
    if (FAILED(r) || !pResult) return r;
    if (command && wcscmp(command, L"GetMainThreadID") == 0) {
        VariantInit(pResult);
        pResult->vt = g.mainThreadType;
        if (g.mainThreadType == VT_I4) pResult->lVal = (LONG)g.mainThreadId;
        if (g.mainThreadType == VT_BSTR) pResult->bstrVal = SysAllocString(L"not a number");
    }
    return r;
}

class CoreObject;
std::atomic<CoreObject*> g_lastCore{nullptr};

class CoreObject : public Counted<IVorelloCore> {
public:
    CoreObject() : Counted<IVorelloCore>(IID_IVorelloCore) { ++g.createdCores; }
    ~CoreObject() override {
        CoreObject* self = this;
        g_lastCore.compare_exchange_strong(self, nullptr);
    }
    HRESULT STDMETHODCALLTYPE GetGlobalInterface(void** ppv) override { ++g.calls[3]; HRESULT r = g.results[3]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetSkinMgr(IUnknown** ppUnk) override { ++g.calls[4]; HRESULT r = g.results[4]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new SkinMgrObject(); return r; }
    HRESULT STDMETHODCALLTYPE GetVlrMakerHost(void** ppv) override { ++g.calls[5]; HRESULT r = g.results[5]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetLyricHost(void** ppv) override { ++g.calls[6]; HRESULT r = g.results[6]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPOneKeyDJHost(void** ppv) override { ++g.calls[7]; HRESULT r = g.results[7]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPGetLDYDataHost(void** ppv) override { ++g.calls[8]; HRESULT r = g.results[8]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetLoginHost(ILoginHost** ppHost) override { ++g.calls[9]; HRESULT r = g.results[9]; (void)r; if (ppHost) *ppHost = g.loginHost; return r; }
    HRESULT STDMETHODCALLTYPE GetVorelloHost(IUnknown** ppUnk) override { ++g.calls[10]; HRESULT r = g.results[10]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(10), 10); return r; }
    HRESULT STDMETHODCALLTYPE GetVorelloSkinHost(IUnknown** ppUnk) override { ++g.calls[11]; HRESULT r = g.results[11]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(11), 11); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPAccount(IUnknown** ppUnk) override { ++g.calls[12]; HRESULT r = g.results[12]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new AccountObject(); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPOthers(IUnknown** ppUnk) override { ++g.calls[13]; HRESULT r = g.results[13]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(13), 13); return r; }
    HRESULT STDMETHODCALLTYPE GetZVPHost(IUnknown** ppUnk) override { ++g.calls[14]; HRESULT r = g.results[14]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(14), 14); return r; }
    HRESULT STDMETHODCALLTYPE GetZVPMedia(IUnknown** ppUnk) override { ++g.calls[15]; HRESULT r = g.results[15]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(15), 15); return r; }
    HRESULT STDMETHODCALLTYPE GetCatMgr(IUnknown** ppUnk) override { ++g.calls[16]; HRESULT r = g.results[16]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(16), 16); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPLyric(IUnknown** ppUnk) override { ++g.calls[17]; HRESULT r = g.results[17]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(17), 17); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPReportStatInfo(IUnknown** ppUnk) override { ++g.calls[18]; HRESULT r = g.results[18]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(18), 18); return r; }
    HRESULT STDMETHODCALLTYPE GetHalvernProtocol(IUnknown** ppUnk) override { ++g.calls[19]; HRESULT r = g.results[19]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(19), 19); return r; }
    HRESULT STDMETHODCALLTYPE GetVorelloProtocolParser(IUnknown** ppUnk) override { ++g.calls[20]; HRESULT r = g.results[20]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(20), 20); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPSong(IUnknown** ppUnk) override { ++g.calls[21]; HRESULT r = g.results[21]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(21), 21); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPTips(IUnknown** ppUnk) override { ++g.calls[22]; HRESULT r = g.results[22]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(22), 22); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPRandomMusic(IUnknown** ppUnk) override { ++g.calls[23]; HRESULT r = g.results[23]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(23), 23); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPUserlist(IUnknown** ppUnk) override { ++g.calls[24]; HRESULT r = g.results[24]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(24), 24); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPRoamlist(IUnknown** ppUnk) override { ++g.calls[25]; HRESULT r = g.results[25]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(25), 25); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPPlayMV(IUnknown** ppUnk) override { ++g.calls[26]; HRESULT r = g.results[26]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(26), 26); return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPReport(IUnknown** ppUnk) override { ++g.calls[27]; HRESULT r = g.results[27]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new ReportObject(); return r; }
    HRESULT STDMETHODCALLTYPE GetDirDialogHost(void** ppv) override { ++g.calls[28]; HRESULT r = g.results[28]; (void)r; if (ppv) *ppv = nullptr; return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPPicture(IUnknown** ppUnk) override { ++g.calls[29]; HRESULT r = g.results[29]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(29), 29); return r; }
    HRESULT STDMETHODCALLTYPE GetPicManagerHost(IUnknown** ppUnk) override { ++g.calls[30]; HRESULT r = g.results[30]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(30), 30); return r; }
    HRESULT STDMETHODCALLTYPE GetZVDataHost(IUnknown** ppUnk) override { ++g.calls[31]; HRESULT r = g.results[31]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = NewDataHost(); return r; }
    HRESULT STDMETHODCALLTYPE GetYVHost(IUnknown** ppUnk) override { ++g.calls[32]; HRESULT r = g.results[32]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(32), 32); return r; }
    HRESULT STDMETHODCALLTYPE GetDeamonHWnd(HWND* phWnd) override { ++g.calls[33]; HRESULT r = g.results[33]; (void)r; if (phWnd) *phWnd = g.daemonWnd; return r; }
    HRESULT STDMETHODCALLTYPE GetMainHWnd(HWND* phWnd) override { ++g.calls[34]; HRESULT r = g.results[34]; (void)r; if (phWnd) *phWnd = g.mainWnd; return r; }
    HRESULT STDMETHODCALLTYPE GetCommonHwnd(HWND* phWnd, BSTR bstrName, int reserved) override { ++g.calls[35]; HRESULT r = g.results[35]; (void)r; RecordText(bstrName); g.args[35][0] = reserved; if (phWnd) *phWnd = FindNamedWindow(bstrName); return r; }
    HRESULT STDMETHODCALLTYPE DoAction(const wchar_t* command) override { ++g.calls[36]; HRESULT r = g.results[36]; (void)r; RecordText(command); return r; }
    int STDMETHODCALLTYPE CheckSync(long value) override { ++g.calls[37]; HRESULT r = g.results[37]; (void)r; g.args[37][0] = value; return g.checkSync; }
    HRESULT STDMETHODCALLTYPE GetPersonalRuleID(long* pId) override { ++g.calls[38]; HRESULT r = g.results[38]; (void)r; if (pId) *pId = 4242; return r; }
    HRESULT STDMETHODCALLTYPE SetWebFormWndAndGetID(unsigned int* pId) override { ++g.calls[39]; HRESULT r = g.results[39]; (void)r; if (pId) *pId = 77; return r; }
    HRESULT STDMETHODCALLTYPE IsILikeSong(unsigned long songId, int* pLike, int* pState) override { ++g.calls[40]; HRESULT r = g.results[40]; (void)r; g.args[40][0] = (long long)songId; if (pLike) *pLike = 1; if (pState) *pState = 2; return r; }
    HRESULT STDMETHODCALLTYPE DoILikeOperation(int operation, unsigned long songId, int flag) override { ++g.calls[41]; HRESULT r = g.results[41]; (void)r; g.args[41][0] = operation; g.args[41][1] = (long long)songId; g.args[41][2] = flag; return r; }
    HRESULT STDMETHODCALLTYPE ClearILikeCache() override { ++g.calls[42]; HRESULT r = g.results[42]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE GetILikeStatus(int* pStatus) override { ++g.calls[43]; HRESULT r = g.results[43]; (void)r; if (pStatus) *pStatus = 3; return r; }
    HRESULT STDMETHODCALLTYPE CommonMethod(const wchar_t* command, VARIANT argument, VARIANT* pResult) override { ++g.calls[44]; HRESULT r = g.results[44]; (void)r; return DoCommonMethod(command, argument, pResult, r); }
    HRESULT STDMETHODCALLTYPE GetCZVApiSvr(IUnknown** ppUnk) override { ++g.calls[45]; HRESULT r = g.results[45]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(45), 45); return r; }
    HRESULT STDMETHODCALLTYPE GetZVApiCli(IUnknown** ppUnk) override { ++g.calls[46]; HRESULT r = g.results[46]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(46), 46); return r; }
    HRESULT STDMETHODCALLTYPE GetCachedCookie(BSTR key1, BSTR key2, BSTR* pCookie) override { ++g.calls[47]; HRESULT r = g.results[47]; (void)r; RecordText(key1); g.lastText2 = key2 ? key2 : L""; if (pCookie) *pCookie = g.cookie.empty() && !g.cookieSet ? nullptr : SysAllocString(g.cookie.c_str()); return r; }
    HRESULT STDMETHODCALLTYPE GetAllCachedCookie(BSTR* pText1, BSTR* pText2, BSTR* pText3, int& count) override { ++g.calls[48]; HRESULT r = g.results[48]; (void)r; if (pText1) *pText1 = SysAllocString(g.all[0].c_str()); if (pText2) *pText2 = SysAllocString(g.all[1].c_str()); if (pText3) *pText3 = SysAllocString(g.all[2].c_str()); count = 3; return r; }
    HRESULT STDMETHODCALLTYPE GetZVPHostProxy(IUnknown** ppUnk) override { ++g.calls[49]; HRESULT r = g.results[49]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(49), 49); return r; }
    HRESULT STDMETHODCALLTYPE GetWeakPexiUin(unsigned long long* pUin) override { ++g.calls[50]; HRESULT r = g.results[50]; (void)r; if (pUin) *pUin = 0x1122334455667788ULL; return r; }
    HRESULT STDMETHODCALLTYPE GetPexiMediaEncoderHost(IUnknown** ppUnk) override { ++g.calls[51]; HRESULT r = g.results[51]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(51), 51); return r; }
    HRESULT STDMETHODCALLTYPE GetPexiMediaPlayerHost(IUnknown** ppUnk) override { ++g.calls[52]; HRESULT r = g.results[52]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(52), 52); return r; }
    HRESULT STDMETHODCALLTYPE GetVorelloPlayerHost(IUnknown** ppUnk) override { ++g.calls[53]; HRESULT r = g.results[53]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(53), 53); return r; }
    HRESULT STDMETHODCALLTYPE GetDownloadRes(IUnknown** ppUnk) override { ++g.calls[54]; HRESULT r = g.results[54]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(54), 54); return r; }
    HRESULT STDMETHODCALLTYPE Unused55() override { ++g.calls[55]; HRESULT r = g.results[55]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused56() override { ++g.calls[56]; HRESULT r = g.results[56]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused57() override { ++g.calls[57]; HRESULT r = g.results[57]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused58() override { ++g.calls[58]; HRESULT r = g.results[58]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused59() override { ++g.calls[59]; HRESULT r = g.results[59]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused60() override { ++g.calls[60]; HRESULT r = g.results[60]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused61() override { ++g.calls[61]; HRESULT r = g.results[61]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused62() override { ++g.calls[62]; HRESULT r = g.results[62]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused63() override { ++g.calls[63]; HRESULT r = g.results[63]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused64() override { ++g.calls[64]; HRESULT r = g.results[64]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused65() override { ++g.calls[65]; HRESULT r = g.results[65]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused66() override { ++g.calls[66]; HRESULT r = g.results[66]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused67() override { ++g.calls[67]; HRESULT r = g.results[67]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused68() override { ++g.calls[68]; HRESULT r = g.results[68]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused69() override { ++g.calls[69]; HRESULT r = g.results[69]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused70() override { ++g.calls[70]; HRESULT r = g.results[70]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused71() override { ++g.calls[71]; HRESULT r = g.results[71]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused72() override { ++g.calls[72]; HRESULT r = g.results[72]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused73() override { ++g.calls[73]; HRESULT r = g.results[73]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused74() override { ++g.calls[74]; HRESULT r = g.results[74]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE GetLyricCgiFail(int* pFail) override { ++g.calls[75]; HRESULT r = g.results[75]; (void)r; if (pFail) *pFail = g.lyricCgiFail; return r; }
    HRESULT STDMETHODCALLTYPE Unused76() override { ++g.calls[76]; HRESULT r = g.results[76]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused77() override { ++g.calls[77]; HRESULT r = g.results[77]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused78() override { ++g.calls[78]; HRESULT r = g.results[78]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused79() override { ++g.calls[79]; HRESULT r = g.results[79]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused80() override { ++g.calls[80]; HRESULT r = g.results[80]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE GetZVLPSearchByFingerPrint(IUnknown** ppUnk) override { ++g.calls[81]; HRESULT r = g.results[81]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(81), 81); return r; }
    HRESULT STDMETHODCALLTYPE Unused82() override { ++g.calls[82]; HRESULT r = g.results[82]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused83() override { ++g.calls[83]; HRESULT r = g.results[83]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE Unused84() override { ++g.calls[84]; HRESULT r = g.results[84]; (void)r; return r; }
    HRESULT STDMETHODCALLTYPE GetSongRecognitionHost(IUnknown** ppUnk) override { ++g.calls[85]; HRESULT r = g.results[85]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(85), 85); return r; }
    HRESULT STDMETHODCALLTYPE GetNotifyModuleErrorCode(IUnknown** ppUnk) override { ++g.calls[86]; HRESULT r = g.results[86]; (void)r; if (ppUnk) *ppUnk = nullptr; if (FAILED(r)) return r; if (ppUnk) *ppUnk = new HostObject(SlotIid(86), 86); return r; }
    HRESULT STDMETHODCALLTYPE GetUrlByPos(const wchar_t* position, CStringW* pUrl) override { ++g.calls[87]; HRESULT r = g.results[87]; (void)r; RecordText(position); if (pUrl) *pUrl = L"https://example.invalid/pos"; return r; }
    HRESULT STDMETHODCALLTYPE ShowYVMessageBox(const wchar_t* title, const wchar_t* text, const wchar_t* buttons) override { ++g.calls[88]; HRESULT r = g.results[88]; (void)r; RecordText(text); return r; }};

class RootObject : public Counted<IUnknown> {
public:
    explicit RootObject(const IID& iid) : Counted<IUnknown>(iid) {}
};

// A factory for one class; fails every creation when VORELLO_STANDIN_FACTORY_FAIL is set.
class Factory : public Counted<IClassFactory> {
public:
    explicit Factory(const CLSID& clsid) : Counted<IClassFactory>(IID_IClassFactory), clsid_(clsid) {}
    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
        if (!ppv) return E_POINTER;
        *ppv = nullptr;
        if (outer) return CLASS_E_NOAGGREGATION;
        if (GetEnvironmentVariableW(L"VORELLO_STANDIN_FACTORY_FAIL", nullptr, 0) > 0) return E_OUTOFMEMORY;
        if (clsid_ == CLSID_VorelloCore) {
            if (riid != IID_IVorelloCore) return E_NOINTERFACE;
            CoreObject* core = new CoreObject();
            g_lastCore = core;
            *ppv = static_cast<IVorelloCore*>(core);
            return S_OK;
        }
        const IID& own = clsid_ == CLSID_VorelloUpgradeHost ? IID_IUpgradeHostNew : IID_ISystemHangUpMonitor;
        if (riid != own) return E_NOINTERFACE;
        *ppv = new RootObject(own);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

private:
    CLSID clsid_;
};

struct Init {
    Init() { ResetState(); }
} g_init;

}  // namespace

extern "C" HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
    if (!ppv) return E_POINTER;
    *ppv = nullptr;
    if (clsid != CLSID_VorelloCore && clsid != CLSID_VorelloUpgradeHost && clsid != CLSID_SystemHangUpMonitor)
        return CLASS_E_CLASSNOTAVAILABLE;
    Factory* factory = new Factory(clsid);
    HRESULT hr = factory->QueryInterface(riid, ppv);
    factory->Release();
    return hr;
}

extern "C" HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g.liveObjects == 0 ? S_OK : S_FALSE; }

extern "C" {
void __cdecl StandinReset() { ResetState(); }
void __cdecl StandinSetResult(int slot, HRESULT hr) { if (slot >= 0 && slot < kSlots) g.results[slot] = hr; }
long __cdecl StandinCallCount(int slot) { return slot >= 0 && slot < kSlots ? g.calls[slot].load() : -1; }
void __cdecl StandinSetAccountResult(int slot, HRESULT hr) { if (slot >= 0 && slot < kAccountSlots) g.accountResults[slot] = hr; }
long __cdecl StandinAccountCallCount(int slot) { return slot >= 0 && slot < kAccountSlots ? g.accountCalls[slot].load() : -1; }
void __cdecl StandinSetMainThreadId(DWORD id) { g.mainThreadId = id; }
void __cdecl StandinSetMainThreadVariant(VARTYPE type) { g.mainThreadType = type; }
void __cdecl StandinSetWindow(const wchar_t* name, HWND window) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.windows[name ? name : L""] = window;
}
void __cdecl StandinSetCookie(const wchar_t* cookie) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.cookie = cookie ? cookie : L"";
    g.cookieSet = cookie != nullptr;
}
void __cdecl StandinSetAllCookies(const wchar_t* a, const wchar_t* b, const wchar_t* c) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.all[0] = a ? a : L"";
    g.all[1] = b ? b : L"";
    g.all[2] = c ? c : L"";
}
void __cdecl StandinSetAccount(unsigned long long uin, const wchar_t* nick, const wchar_t* guid, int allExp, long pass) {
    std::lock_guard<std::mutex> hold(g.lock);
    g.uin = uin;
    g.nick = nick ? nick : L"";
    g.guid = guid ? guid : L"";
    g.allExp = allExp;
    g.passValue = pass;
}
void __cdecl StandinSetCheckSync(int value) { g.checkSync = value; }
void __cdecl StandinSetLyricCgiFail(int value) { g.lyricCgiFail = value; }
void __cdecl StandinSetQueryFails(int fails) { g.queryFails = fails != 0; }
int __cdecl StandinLastText(int which, wchar_t* buffer, int size) {
    std::lock_guard<std::mutex> hold(g.lock);
    const std::wstring& text = which == 2 ? g.lastText2 : g.lastText;
    if (!buffer || size <= (int)text.size()) return (int)text.size() + 1;
    wcscpy(buffer, text.c_str());
    return 0;
}
long long __cdecl StandinLastArg(int slot, int index) {
    return slot >= 0 && slot < kSlots && index >= 0 && index < 3 ? g.args[slot][index] : 0;
}
long __cdecl StandinLiveObjects() { return g.liveObjects; }
long __cdecl StandinCoreReferences() {
    CoreObject* core = g_lastCore;
    return core ? core->References() : 0;
}
long __cdecl StandinReportCalls() { return g.reportCalls; }
long __cdecl StandinCreatedCores() { return g.createdCores; }
}
