// Getters of the main module's host interfaces, windows, account and cookies.
#include "commoninterface.h"

#include "loger.h"
#include "filepath.h"
#include "stringfunc.h"
#include "unicodeconv.h"
#include "util.h"
#include "zvca_api.h"
#include "zvplock.h"

#include <atlcomcli.h>


namespace {

// Calls a core operation that gives an IUnknown and queries it for the
// caller's interface. The operation's HRESULT is the answer, not the query's.
template <typename T>
HRESULT QueryGetter(const char* file, int line, HRESULT (STDMETHODCALLTYPE IVorelloCore::*operation)(IUnknown**),
                    const IID& iid, T** pp) {
    // Cleared first, so the caller holds null on every path that does not reach a successful
    // query.
    if (pp) *pp = nullptr;
    HRESULT hr = S_OK;
    IVorelloCore* core = vorello::bridge::EnsureCore(&hr);
    if (!core) return hr;
    CComPtr<IUnknown> unknown;
    hr = (core->*operation)(&unknown);
    if (FAILED(hr)) {
        vorello::bridge::ReportFailed(file, line);
        return hr;
    }
    // The query's result is dropped, so an unsupported interface still returns the operation's
    // success with *pp null; callers have to test both the HRESULT and the pointer. On success the
    // caller owns the reference the query added, while the local one is released on return.
    if (unknown && pp) unknown->QueryInterface(iid, reinterpret_cast<void**>(pp));
    return hr;
}

// Calls a core operation that fills the caller's pointer itself (nothing is
// queried). Some of these getters write the assertion line on a failure.
template <typename P>
HRESULT DirectGetter(const char* file, int line, HRESULT (STDMETHODCALLTYPE IVorelloCore::*operation)(P), P pp,
                     bool reportFailure) {
    // P is itself a pointer to the caller's pointer, deduced from the operation's signature, so
    // this clears the caller's variable just as QueryGetter does.
    if (pp) *pp = nullptr;
    HRESULT hr = S_OK;
    IVorelloCore* core = vorello::bridge::EnsureCore(&hr);
    if (!core) return hr;
    hr = (core->*operation)(pp);
    // The failure code goes back to the caller either way; reportFailure decides only whether the
    // assertion line is written.
    if (FAILED(hr) && reportFailure) vorello::bridge::ReportFailed(file, line);
    return hr;
}

// The report interface kept for ReportBehaviorData. Made once and never
// destroyed: at unload the main module may be gone already, so the reference
// is given back only by ReleaseVorelloCore.
struct KeptReport {
    // Guards the report pointer below. It is held just long enough to copy, set or detach the
    // pointer, never during a call into the report object.
    CZVPCritSec lock;
    CComPtr<IZVLPReport> report;
};
KeptReport& Kept() {
    static KeptReport* kept = new KeptReport;
    return *kept;
}

}  // namespace

namespace vorello {
namespace bridge {
// The locals are destroyed in reverse order: the guard unlocks first, then report drops the
// reference. Swapping the two declarations would run the final Release under the lock. Calling
// this again with nothing kept does no harm, and a later ReportBehaviorData fetches the interface
// anew.
void ReleaseHostInterfaces() {
    CComPtr<IZVLPReport> report;  // released outside the lock
    CZVPAutoLock<CZVPCritSec> guard(&Kept().lock);
    // Detach and Attach move the reference without changing its count, so the kept pointer is null
    // before the lock is given up.
    report.Attach(Kept().report.Detach());
}
}  // namespace bridge
}  // namespace vorello

ILoginHost::ILoginHost() {}
// The copy and move constructors here take nothing from their argument.
ILoginHost::ILoginHost(const ILoginHost&) {}
ILoginHost::ILoginHost(ILoginHost&&) {}
ILoginHost::~ILoginHost() {}
void ILoginHost::DestructorSlot() {}
ILyricHost::ILyricHost() {}
ILyricHost::ILyricHost(const ILyricHost&) {}
ILyricHost::ILyricHost(ILyricHost&&) {}
ILyricRenderFactory::ILyricRenderFactory() {}
ILyricRenderFactory::ILyricRenderFactory(const ILyricRenderFactory&) {}
ILyricRenderFactory::ILyricRenderFactory(ILyricRenderFactory&&) {}

// The macros expand here and not in the template, so a failure report names this getter's own
// line. The same holds for the getters below.
HRESULT GetISkinMgr(ISkinMgr** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetSkinMgr, IID_ISkinMgr, pp);
}

// The core operation takes a void**, hence the cast; no type check or query stands between its
// result and the caller's pointer. A failure here is returned without an assertion line.
HRESULT GetIVlrMakerHost(IVlrMakerHost** pp) {
    return DirectGetter(__FILE__, __LINE__, &IVorelloCore::GetVlrMakerHost, reinterpret_cast<void**>(pp), false);
}

HRESULT GetILyricHost(ILyricHost** pp) {
    return DirectGetter(__FILE__, __LINE__, &IVorelloCore::GetLyricHost, reinterpret_cast<void**>(pp), true);
}

HRESULT GetIZVLPOneKeyDJHost(IZVLPOneKeyDJ** pp) {
    return DirectGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPOneKeyDJHost, reinterpret_cast<void**>(pp), true);
}

HRESULT GetIZVLPGetLDYDataHost(IZVLPGetLDYData** pp) {
    return DirectGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPGetLDYDataHost, reinterpret_cast<void**>(pp), true);
}

// This operation takes the typed pointer itself, so P is deduced as ILoginHost** and no cast is
// needed.
HRESULT GetILoginHost(ILoginHost** pp) {
    return DirectGetter(__FILE__, __LINE__, &IVorelloCore::GetLoginHost, pp, false);
}

HRESULT GetIVorelloHost(IVorelloHost** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetVorelloHost, IID_IVorelloHost, pp);
}

HRESULT GetIVorelloSkinHost(IVorelloSkinHost** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetVorelloSkinHost, IID_IVorelloSkinHost, pp);
}

HRESULT GetIZVLPAccount(IZVLPAccount** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPAccount, IID_IZVLPAccount, pp);
}

HRESULT GetIZVLPOthers(IZVLPOthers** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPOthers, IID_IZVLPOthers, pp);
}

HRESULT GetIZVPHost(IZVPHost** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVPHost, IID_IZVPHost, pp);
}

HRESULT GetIZVPMedia(IZVPMedia** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVPMedia, IID_IZVPMedia, pp);
}

HRESULT GetICatMgr(IZVCatMgr** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetCatMgr, IID_IZVCatMgr, pp);
}

HRESULT GetIZVLPLyric(IZVLPLyric** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPLyric, IID_IZVLPLyric, pp);
}

HRESULT GetIZVLPReportStatInfo(IZVLPReportStatInfo** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPReportStatInfo, IID_IZVLPReportStatInfo, pp);
}

HRESULT GetIHalvernProtocol(IHalvernProtocol** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetHalvernProtocol, IID_IHalvernProtocol, pp);
}

HRESULT GetIVorelloProtocolParser(IVorelloProtocolParser** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetVorelloProtocolParser, IID_IVorelloProtocolParser, pp);
}

HRESULT GetIZVLPSong(IZVLPSong** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPSong, IID_IZVLPSong, pp);
}

HRESULT GetIZVLPTips(IZVLPTips** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPTips, IID_IZVLPTips, pp);
}

HRESULT GetIZVLPRandomMusic(IZVLPRandomMusic** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPRandomMusic, IID_IZVLPRandomMusic, pp);
}

HRESULT GetIZVLPUserlist(IZVLPUserlist** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPUserlist, IID_IZVLPUserlist, pp);
}

HRESULT GetIZVLPRoamlist(IZVLPRoamlist** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPRoamlist, IID_IZVLPRoamlist, pp);
}

HRESULT GetIZVLPPlayMV(IZVLPPlayMV** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPPlayMV, IID_IZVLPPlayMV, pp);
}

HRESULT GetIZVLPReport(IZVLPReport** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPReport, IID_IZVLPReport, pp);
}

HRESULT GetIDirDialogHost(IDirDialogHost** pp) {
    return DirectGetter(__FILE__, __LINE__, &IVorelloCore::GetDirDialogHost, reinterpret_cast<void**>(pp), false);
}

HRESULT GetIZVLPPicture(IZVLPPicture** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPPicture, IID_IZVLPPicture, pp);
}

HRESULT GetIPicManagerHost(IPicManagerHost** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetPicManagerHost, IID_IPicManagerHost, pp);
}

HRESULT GetIZVDataHost(IZVDataHost** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVDataHost, IID_IZVDataHost, pp);
}

HRESULT GetIYVHost(IYVHost** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetYVHost, IID_IYVHost, pp);
}

HRESULT GetICZVApiSvr(ICZVApiSvr** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetCZVApiSvr, IID_ICZVApiSvr, pp);
}

HRESULT GetIZVPHostProxy(IZVPHostProxy** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVPHostProxy, IID_IZVPHostProxy, pp);
}

HRESULT GetIPexiMediaEncoderHost(IZVPEncoder** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetPexiMediaEncoderHost, IID_IZVPEncoder, pp);
}

HRESULT GetIPexiMediaPlayerHost(IZVPlayer** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetPexiMediaPlayerHost, IID_IZVPlayer, pp);
}

HRESULT GetIVorelloPlayerHost(IVorelloPlayerHost** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetVorelloPlayerHost, IID_IVorelloPlayerHost, pp);
}

HRESULT GetIDownloadRes(IDownloadRes** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetDownloadRes, IID_IDownloadRes, pp);
}

HRESULT GetIZVLPSearchByFingerPrint(IZVLPSearchByFingerPrint** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetZVLPSearchByFingerPrint, IID_IZVLPSearchByFingerPrint, pp);
}

HRESULT GetISongRecognitionHost(ISongRecogntionHost** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetSongRecognitionHost, IID_ISongRecogntionHost, pp);
}

HRESULT GetINotifyModuleErrorCode(INotifyModuleErrorCode** pp) {
    return QueryGetter(__FILE__, __LINE__, &IVorelloCore::GetNotifyModuleErrorCode, IID_INotifyModuleErrorCode, pp);
}

// Does not use QueryGetter, because it has a fallback when there is no core and it returns the
// query's own result. A success from the core path therefore means that the interface was really
// delivered.
HRESULT GetIZVApiCli(IZVApiCli** pp) {
    if (pp) *pp = nullptr;
    HRESULT hr = S_OK;
    IVorelloCore* core = nullptr;
    // EnsureCore is asked only after GetVorelloCore succeeds; if either gives nothing, core stays
    // null and the DLL path below is taken.
    if (SUCCEEDED(GetVorelloCore())) core = vorello::bridge::EnsureCore(&hr);
    if (!core) {
        // Without the main module the API client comes straight from its DLL.
        hr = ZV::CreateObjectFromFile(vorello::GetExeFolder() + L"VorelloApi.dll", nullptr, CLSID_ZVApiCli,
                                      IID_IZVApiCli, reinterpret_cast<void**>(pp));
        // The exact code survives only in the log line; the caller sees a plain E_FAIL.
        if (FAILED(hr)) {
            vorello::WriteLog(1, 4, L"GetIZVApiCli, CreateObjectFromFile failed, hr = 0x%08x", (unsigned)hr);
            return E_FAIL;
        }
        return hr;
    }
    CComPtr<IUnknown> unknown;
    hr = core->GetZVApiCli(&unknown);
    if (FAILED(hr)) {
        vorello::bridge::ReportFailed(__FILE__, __LINE__);
        return hr;
    }
    // A core that reports success but hands out no object becomes an error here, where QueryGetter
    // would return the success with a null pointer.
    if (!unknown) return E_NOINTERFACE;
    return pp ? unknown->QueryInterface(IID_IZVApiCli, reinterpret_cast<void**>(pp)) : E_POINTER;
}

// Null covers every failure alike: no name, no core, or no window. The operation's HRESULT is not
// looked at, so window keeps its initial null unless the core writes to it.
HWND GetCommonHwnd(const wchar_t* name) {
    if (!name) return nullptr;
    HRESULT hr = S_OK;
    IVorelloCore* core = vorello::bridge::EnsureCore(&hr);
    if (!core) return nullptr;
    HWND window = nullptr;
    CComBSTR bstrName(name);
    core->GetCommonHwnd(&window, bstrName, 0);
    return window;
}

HWND GetPlugInHwnd() { return GetCommonHwnd(L"PluginWnd"); }
HWND GetMainPlayerSafeHwnd() { return GetCommonHwnd(L"MainWnd"); }
// Asks for the same name as GetMainPlayerSafeHwnd, so both give the main window.
HWND GetMainContainerSafeHwnd() { return GetCommonHwnd(L"MainWnd"); }
HWND GetMainPortalSafeHwnd() { return GetCommonHwnd(L"WebWnd"); }

// Inside the Vorello process the core knows the window; any other process has to search the
// desktop for it by window class. Only the search writes an assertion line when it finds nothing;
// the core path returns null silently.
HWND GetDeamonHWnd() {
    if (CUtil::CurrentProcessIsVorello()) {
        HRESULT hr = S_OK;
        IVorelloCore* core = vorello::bridge::EnsureCore(&hr);
        if (!core) return nullptr;
        HWND window = nullptr;
        core->GetDeamonHWnd(&window);
        return window;
    }
    // The first argument is the window class, and the null title matches any caption.
    HWND window = FindWindowW(L"Vorello_Daemon_Wnd", nullptr);
    if (!window) vorello::ReportAssert(__FILE__, __LINE__, L"0");
    return window;
}

SkinStatus* GetSkinStatus() {
    CComPtr<ISkinMgr> skin;
    // Both tests are needed, since GetISkinMgr can succeed and still leave the pointer null when
    // the query fails.
    if (FAILED(GetISkinMgr(&skin)) || !skin) {
        vorello::ReportAssert(__FILE__, __LINE__, L"(((HRESULT)(GetISkinMgr(&pSkinMgr))) >= 0) && pSkinMgr");
        return nullptr;
    }
    SkinStatus* status = nullptr;
    // The result is not checked: status stays null unless the call fills it. The skin manager
    // reference is released on return, while the status pointer is passed on as it came.
    skin->GetSkinStatus(&status);
    return status;
}

namespace {

// The account interface, or null after the account assertion line.
CComPtr<IZVLPAccount> Account(const char* file, int line) {
    // File and line come from the calling function, so the assertion points at the getter that
    // needed the account and not at this helper. The returned smart pointer carries its own
    // reference, which the caller's local releases.
    CComPtr<IZVLPAccount> account;
    if (FAILED(GetIZVLPAccount(&account)) || !account) {
        vorello::ReportAssert(file, line, L"(((HRESULT)(GetIZVLPAccount(&pAccount))) >= 0) && pAccount");
        return CComPtr<IZVLPAccount>();
    }
    return account;
}

}  // namespace

// Zero is the answer for every failure, so a caller cannot tell a missing account interface from a
// failed read.
unsigned long long GetPexiUin() {
    CComPtr<IZVLPAccount> account = Account(__FILE__, __LINE__);
    if (!account) return 0;
    unsigned long long uin = 0;
    if (FAILED(account->get_PexiUin(&uin))) {
        vorello::ReportAssert(__FILE__, __LINE__, L"(((HRESULT)(pAccount->get_PexiUin(&nPexiUin))) >= 0)");
        return 0;
    }
    return uin;
}

CString GetPexiNick() {
    CComPtr<IZVLPAccount> account = Account(__FILE__, __LINE__);
    if (!account) return CString();
    CComBSTR nick;
    if (FAILED(account->get_PexiNick(&nick))) {
        vorello::ReportAssert(__FILE__, __LINE__, L"(((HRESULT)(pAccount->get_PexiNick(&bstrPexiNick))) >= 0)");
        return CString();
    }
    // A null BSTR is a valid empty string, so it is mapped to one here. The text is copied into
    // the CString before nick frees the BSTR.
    return CString(nick.m_str ? nick.m_str : L"");
}

CString GetGUID() {
    CComPtr<IZVLPAccount> account = Account(__FILE__, __LINE__);
    if (!account) return CString();
    CComBSTR guid;
    if (FAILED(account->get_GUID(&guid))) {
        vorello::ReportAssert(__FILE__, __LINE__, L"(((HRESULT)(pAccount->get_GUID(&bstrGUID))) >= 0)");
        return CString();
    }
    return CString(guid.m_str ? guid.m_str : L"");
}

int IsInAllExp() {
    CComPtr<IZVLPAccount> account = Account(__FILE__, __LINE__);
    if (!account) return 0;
    int value = 0;
    account->GetInAllExp(&value);
    // Only exactly 1 counts as yes: a value of 2 or -1 gives 0, and so does a failed call that
    // leaves value untouched.
    return value == 1 ? 1 : 0;
}

long GetPassValue() {
    CComPtr<IZVLPAccount> account = Account(__FILE__, __LINE__);
    if (!account) return 0;
    long value = 0;
    // The HRESULT is ignored, so a failure that writes nothing reads as 0. Unlike IsInAllExp,
    // other values are passed through unchanged.
    account->GetPassValue(&value);
    return value;
}

// Without a core the caller's cookie keeps its old content. With one it is always overwritten, and
// becomes empty if the core gives no text, even when the call failed.
void GetCachedCookie(CString key1, CString key2, CString& cookie) {
    HRESULT hr = S_OK;
    IVorelloCore* core = vorello::bridge::EnsureCore(&hr);
    if (!core) return;
    CComBSTR first(key1.GetString()), second(key2.GetString()), result;
    core->GetCachedCookie(first, second, &result);
    cookie = result.m_str ? result.m_str : L"";
}

// Returns 0 when the text was copied, the needed size in bytes with the terminator when it was
// not, and -1 after an exception. A null buffer thus serves as a size query. The catch keeps C++
// exceptions from reaching callers of this C-style function.
int __cdecl GetCachedCookieA(const char* key1, const char* key2, char* buffer, int size) {
    try {
        CString cookie;
        GetCachedCookie(AnsiToUtf16(key1, CP_ACP), AnsiToUtf16(key2, CP_ACP), cookie);
        CStringA text = Utf16ToAnsi(cookie, CP_ACP);
        // Strictly greater leaves room for the terminator: for "abc" the length is 3, so size 4
        // copies 4 bytes, while size 3 copies nothing and returns 4.
        if (buffer && size > text.GetLength()) {
            memcpy(buffer, text.GetString(), text.GetLength() + 1);
            return 0;
        }
        return text.GetLength() + 1;
    } catch (...) {
        vorello::WriteLog(1, 4, L"GetCachedCookieA failed");
        return -1;
    }
}

void GetAllCachedCookie(std::vector<CString>& first, std::vector<CString>& second, std::vector<CString>& third,
                        int& count) {
    HRESULT hr = S_OK;
    IVorelloCore* core = vorello::bridge::EnsureCore(&hr);
    if (!core) return;
    CComBSTR text1, text2, text3;
    core->GetAllCachedCookie(&text1, &text2, &text3, count);
    // All three texts must be present, or none of the lists is touched. Length gives 0 for a null
    // BSTR, so a failed call that fills nothing ends here too.
    if (!text1.Length() || !text2.Length() || !text3.Length()) return;
    const CString separator(L"||");
    // Each list is split on its own, and count is not compared with the resulting sizes; code that
    // walks the lists side by side should check their lengths.
    vorello::SplitString2(CString(text1.m_str), first, separator);
    vorello::SplitString2(CString(text2.m_str), second, separator);
    vorello::SplitString2(CString(text3.m_str), third, separator);
}

// Uses the kept report interface and fetches it on first need. The slow steps, fetching and
// reporting, run without the lock.
HRESULT ReportBehaviorData(CStringW& key, CStringW& value, int& type) {
    KeptReport& kept = Kept();
    CComPtr<IZVLPReport> report;
    {
        CZVPAutoLock<CZVPCritSec> guard(&kept.lock);
        // The copy adds a reference, so the object outlives a ReleaseHostInterfaces call that
        // comes in while this thread is still reporting.
        report = kept.report;
    }
    if (!report) {
        CComPtr<IZVLPReport> fresh;
        // Two threads may both get here and fetch. The first to take the lock stores its pointer;
        // the second finds it set, uses that one and drops its own. Since fresh is declared
        // outside the guarded block, that extra reference is released after unlocking.
        if (SUCCEEDED(GetIZVLPReport(&fresh)) && fresh) {
            CZVPAutoLock<CZVPCritSec> guard(&kept.lock);
            if (!kept.report) kept.report = fresh;  // else another thread kept one first
            report = kept.report;
        }
    }
    // Nothing is kept after a failed fetch, so the next call tries again.
    if (!report) {
        vorello::ReportAssert(__FILE__, __LINE__, L"pZVLPReport");
        return E_FAIL;
    }
    return report->ReportBehaviorData(key, value, type);
}
