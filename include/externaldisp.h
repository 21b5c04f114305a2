// The script object of the client's embedded web pages: the page's script
// reaches it as its external object. A page may ask whether it runs inside
// the client, keep small values in a persistent store ("ConfigInfo_WebAssist")
// and send commands to the client's API client object.
//
// Arguments are converted to the text or number each operation takes (by
// VariantChangeType, which also unwraps by-reference arguments); one that
// does not convert fails the call with DISP_E_TYPEMISMATCH and puArgErr set.
// Keys, values, the number of stored entries and logged page text are capped.
// Only pages whose URL passes CUtil::IsVorelloURL (strict) may use the store
// or send commands; an object without a page URL serves neither.
#pragma once
#include "vcexport.h"

#include <windows.h>
#include <oaidl.h>
#include <atlstr.h>

struct IZVApiCli;

class VC_API CExternalDisp final : public IDispatch {
public:
    // Dispatch ids of the script names.
    enum {
        kIsOurCustomBrowser = 1,
        kClose = 2,
        kWebPerformSync = 3,
        kWebPerformAsync = 4,
        kFakeAsyncXmlCmd = 5,
        kClientStorage = 6,
        kClientInterfaceForWeb = 7,
    };
    // Limits on what a page may store and log.
    enum {
        kMaxStorageKey = 1024,           // characters
        kMaxStorageValue = 65536,        // characters
        kMaxStorageEntries = 1000,
        kMaxStorageSize = 1048576,       // characters of every key and value together
        kMaxLoggedText = 1024,           // characters of page text in one log line
    };

    CExternalDisp();
    // formId: the id of the web form that owns the object.
    explicit CExternalDisp(int& formId);
    // pageUrl: the address of the page the form shows (kept for the checks
    // that decide which pages the object serves).
    CExternalDisp(int& formId, const wchar_t* pageUrl);
    CExternalDisp(const CExternalDisp& other);
    CExternalDisp& operator=(const CExternalDisp& other);
    ~CExternalDisp();

    // The form calls this whenever its browser navigates.
    void SetPageUrl(const wchar_t* pageUrl);
    CStringW GetPageUrl() const;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
    // The count only; the owner destroys the object.
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                            DISPID* rgDispId) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                     DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                     UINT* puArgErr) override;

private:
    // Storage and commands serve only pages of the product's own hosts
    // (CUtil::IsVorelloURL, strict); others get E_ACCESSDENIED.
    bool PageIsTrusted() const;
    HRESULT ClientInterfaceForWeb(DISPPARAMS* pDispParams, UINT* puArgErr);
    HRESULT ClientStorage(DISPPARAMS* pDispParams, VARIANT* pVarResult, UINT* puArgErr);
    HRESULT ReportError(DISPID dispIdMember, DISPPARAMS* pDispParams, UINT* puArgErr);

    long m_cRef;
    int m_nFormId;
    IZVApiCli* m_pZVApiCli;
    CStringW m_strPageUrl;
};
