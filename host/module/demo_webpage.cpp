// Demo step of the web-page script object and the login check: a page's
// script (Wine's JScript) calls the client through its external object, and
// a module checks the login before opening a payment page, against the
// stand-in main module beside the host.
#include <windows.h>
#include <activscp.h>

#include <cstdio>
#include <string>

#include "externaldisp.h"
#include "logincheck.h"
#include "notificationcenter.h"
#include "vorellointerface_common.h"

namespace {

// Finds an export of a module that is already loaded: GetModuleHandleW neither loads it nor adds a
// reference, so the pointer is good only while the module stays in the process. Null means that
// the module or the export is absent. F is taken on trust, so calling convention and parameters
// must match the export exactly.
template <typename F>
F StandinExport(const char* name) {
    HMODULE module = GetModuleHandleW(L"Vorello.dll");
    return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Lives on the demo's stack, so AddRef and Release return constants and nothing is ever deleted.
// The engine must therefore be closed before the object goes out of scope.
class Site : public IActiveScriptSite {
public:
    explicit Site(IDispatch* external) : m_external(external) {}
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        *ppv = (riid == IID_IUnknown || riid == IID_IActiveScriptSite) ? static_cast<IActiveScriptSite*>(this) : nullptr;
        return *ppv ? S_OK : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
    // Called by the engine to resolve a named item; "external" is the one name known here.
    // QueryInterface takes the reference that the engine later releases. Type information is
    // always answered with null, even when the mask asks for it.
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        if (info) *info = nullptr;
        if (wcscmp(name, L"external") != 0) return TYPE_E_ELEMENTNOTFOUND;
        return (mask & SCRIPTINFO_IUNKNOWN) && item ? m_external->QueryInterface(IID_IUnknown, (void**)item) : S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    // Errors are not reported here: the caller learns of them from the failed result of
    // ParseScriptText.
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }

private:
    // Borrowed without a reference; the object must outlive the site.
    IDispatch* m_external;
};

const IID kIActiveScriptParse32 = {0xbb1a2ae2, 0xa4f9, 0x11cf, {0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64}};
const CLSID kJScript = {0xf414c260, 0x6ac0, 0x11cf, {0xb6, 0xd1, 0x00, 0xaa, 0x00, 0xbb, 0xbb, 0x58}};

}  // namespace

// Returns the number of failed checks, 0 when all passed. A missing script engine counts as one
// failure and the login part still runs.
extern "C" __declspec(dllexport) int __cdecl vorello_demo_webpage(int, wchar_t**) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("webpage: %-55s %s\n", what, ok ? "ok" : "WRONG");
        if (!ok) ++failures;
    };

    // A page's script and its external object.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IActiveScript* engine = nullptr;
    if (FAILED(CoCreateInstance(kJScript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript, (void**)&engine))) {
        std::printf("webpage: no JScript engine in this prefix\n");
        ++failures;
    } else {
        IActiveScriptParse32* parse = nullptr;
        engine->QueryInterface(kIActiveScriptParse32, (void**)&parse);
        int form = 1;
        CExternalDisp external(form, L"https://y.vorello.com/vip/pay.html");
        Site site(&external);
        // The site goes in first, since the engine asks it for "external" by name. The item is
        // added as visible only, so scripts must write external.Member rather than call members as
        // globals.
        engine->SetScriptSite(&site);
        parse->InitNew();
        engine->AddNamedItem(L"external", SCRIPTITEM_ISVISIBLE);
        engine->SetScriptState(SCRIPTSTATE_STARTED);
        // Evaluates the script as an expression and returns its value as text, so statements such
        // as try/catch have to be wrapped in a called function. A script error or a value that
        // cannot become a string yields "(script failed)", which matches none of the expected
        // texts.
        auto run = [&](const wchar_t* script) {
            VARIANT v, t;
            VariantInit(&v);
            VariantInit(&t);
            EXCEPINFO e = {};
            std::wstring text = L"(script failed)";
            if (SUCCEEDED(parse->ParseScriptText(script, nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &v,
                                                 &e)) &&
                SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR)))
                text = V_BSTR(&t) ? V_BSTR(&t) : L"";
            // The caller owns these strings. The record starts zeroed and SysFreeString accepts
            // null, so this is right on success too.
            SysFreeString(e.bstrSource);
            SysFreeString(e.bstrDescription);
            SysFreeString(e.bstrHelpFile);
            VariantClear(&t);
            VariantClear(&v);
            std::printf("webpage:   %ls\nwebpage:     -> %ls\n", script, text.c_str());
            return text;
        };
        check(run(L"String(external.CB_IsOurCustomBrowser())") == L"true", "the page knows it runs inside the client");
        run(L"external.ClientStorage('set', 'lastVisit', 20261226)");
        check(run(L"external.ClientStorage('get', 'lastVisit', '')") == L"20261226",
              "a number the page stored comes back as text");
        // JScript gives e.number as a signed 32-bit value; >>> 0 makes it unsigned before the hex
        // conversion, so -2147352571 becomes 2147614725, printed as 80020005.
        check(run(L"(function(){ try { external.ClientStorage('set', null, 1); return 'stored'; }"
                  L" catch (e) { return 'refused: ' + (e.number >>> 0).toString(16); } })()") == L"refused: 80020005",
              "a null key is refused with a type mismatch");
        // Joining 70000 empty elements puts 'x' between them, which gives 69999 characters.
        check(run(L"(function(){ try { external.ClientStorage('set', 'big', new Array(70000).join('x'));"
                  L" return 'stored'; } catch (e) { return 'refused'; } })()") == L"refused",
              "a value over 65536 characters is refused");
        // Has to come before the page URL changes, because storage is refused to the other host.
        run(L"external.ClientStorage('remove', 'lastVisit', '')");
        // The form navigated to a page of another host: no storage for it.
        external.SetPageUrl(L"https://y.example.com/vip/pay.html");
        // The script returns 'served' whatever value comes back, so only a thrown error can pass
        // this check.
        check(run(L"(function(){ try { external.ClientStorage('get', 'lastVisit', ''); return 'served'; }"
                  L" catch (e) { return 'refused: ' + (e.number >>> 0).toString(16); } })()") == L"refused: 80070005",
              "a page of another host is refused (access denied)");
        // Close makes the engine let go of the site and the external object while both still
        // exist; they are destroyed at the end of this block.
        engine->Close();
        parse->Release();
        engine->Release();
    }
    CoUninitialize();

    // The login check before a payment page.
    auto setRecord =
        StandinExport<void(__cdecl*)(int, const wchar_t*, const wchar_t*, unsigned long long)>("StandinSetLoginRecord");
    auto yvCalls = StandinExport<long(__cdecl*)()>("StandinYVCalls");
    auto loginCalls = StandinExport<long(__cdecl*)(int)>("StandinLoginSlotCalls");
    // This early return also skips the release and unload steps at the end.
    if (!setRecord || !yvCalls || !loginCalls) {
        std::printf("webpage: the stand-in main module is not loaded; login check skipped\n");
        return failures + 1;
    }
    setRecord(2, L"token", L"key", 10001);
    int passed = CheckLogined(1, 0);
    std::printf("webpage: CheckLogined(1, 0) with a complete login: %d\n", passed);
    check(passed == 1, "a logged-in account opens the page at once");
    // The counter is cumulative, so the check below compares against this starting value.
    const long boxes = yvCalls();
    int refreshing = CheckLogined(1, 1001);
    std::printf("webpage: CheckLogined(1, 1001) (the page said the token expired): %d\n", refreshing);
    // Handed over as a bare pointer, so the order and size of the fields are a contract with
    // whoever handles the notification. loginType repeats the 2 given to setRecord above.
    struct {
        int unknown0, loginType, unknown8, unknown12, result;
    } refreshed = {0, 2, 0, 0, 0};
    vorello::PostNotification(L"Notify_OnRefreshToen", &refreshed);
    // The second post is deliberate: the count must rise by 1, not 2. It is read straight
    // afterwards, so the check relies on both posts being handled before PostNotification returns.
    vorello::PostNotification(L"Notify_OnRefreshToen", &refreshed);
    std::printf("webpage: token refreshed twice; messages shown: %ld\n", yvCalls() - boxes);
    check(refreshing == 0 && yvCalls() - boxes == 1, "a refresh answers once: \"open the page again\"");
    setRecord(0, L"", L"", 0);
    // Taken after the record is emptied and before the call, so that exactly one more request in
    // slot 2 proves the dialog was asked for.
    const long dialogs = loginCalls(2);
    int nobody = CheckLogined(1, 0);
    check(nobody == 0 && loginCalls(2) == dialogs + 1, "nobody logged in: the login dialog is asked for");

    // The stand-in main module imports the library, and the bridge keeps the
    // module it loaded: hand the core back and free the stand-in, so that the
    // host can still unload the library at the end (a real client frees its
    // own main module at exit).
    ReleaseVorelloCore();
    // Each pass drops one reference, as GetModuleHandleW adds none, until the module is gone; a
    // failed FreeLibrary ends the loop, which could otherwise spin forever. The three export
    // pointers must not be called after this.
    while (HMODULE standin = GetModuleHandleW(L"Vorello.dll")) {
        if (!FreeLibrary(standin)) break;
    }
    return failures;
}
