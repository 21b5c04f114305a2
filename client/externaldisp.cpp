// The script object of embedded web pages.
#include "externaldisp.h"

#include <atlcomcli.h>

#include <cwchar>
#include <vector>

#include "client/comslot.h"
#include "commoninterface.h"
#include "configinfo.h"
#include "loger.h"
#include "misc.h"
#include "util.h"

namespace {

// A name's position plus one is its dispatch id: the first is 1 and ClientInterfaceForWeb is 7.
// Invoke switches on these ids, so reordering or inserting names here must be matched in its
// constants.
const wchar_t* const kNames[] = {
    L"CB_IsOurCustomBrowser", L"Close",        L"WebPerformSync",        L"WebPerformAsync",
    L"FakeAsyncXmlCmd",       L"ClientStorage", L"ClientInterfaceForWeb",
};

const wchar_t kStorageDomain[] = L"DOMAIN_GLOBAL";

// Slots of the main module's interfaces that the object calls.
const int kApiCliCommand = 7;        // (BSTR command)
const int kApiCliFormCommand = 20;   // (int form id, BSTR command)
const int kOthersCommonMethod = 24;  // (BSTR name, VARIANT argument, VARIANT* result)

// The error report for the commands the object does not serve, as the main
// module reads it.
struct WebErrorRecord {
    // ReportError hands over this record by address, so the order, types and sizes of the fields
    // are a binary contract with the reader. Only command is filled in; the other texts stay
    // empty.
    int kind = 2;
    int source = 5;
    int reserved1 = 0;
    int reserved2 = 0;
    CStringW command;
    CStringW text1, text2, text3, text4;
};

// Returns false after reporting, so that DISP_CHECK can stand inside a condition and leave the
// choice of error code to the caller.
bool Assert(int line, const wchar_t* expression) {
    vorello::ReportAssert("externaldisp", line, expression);
    return false;
}
// The empty wide literal joins with the stringized expression and makes the whole text wide.
#define DISP_CHECK(expr) ((expr) ? true : Assert(__LINE__, L"" #expr))

// Page text as it may go into a log line: at most kMaxLoggedText characters.
CStringW ForLog(const wchar_t* text) {
    CStringW s(text ? text : L"");
    // The three dots come on top of the limit.
    if (s.GetLength() > CExternalDisp::kMaxLoggedText) s = s.Left(CExternalDisp::kMaxLoggedText) + L"...";
    return s;
}

// The script's n-th argument (0 the first it passed; they arrive last first)
// converted to type into out. An empty argument is "" or 0, a null one or
// one that does not convert fails with DISP_E_TYPEMISMATCH and puArgErr set.
HRESULT Argument(DISPPARAMS* params, UINT n, VARTYPE type, CComVariant& out, UINT* puArgErr) {
    // With three arguments, n = 0 reads rgvarg[2] and n = 2 reads rgvarg[0]. n must be below cArgs
    // or the unsigned subtraction wraps; Invoke checks the count before its handlers convert
    // anything.
    const UINT index = params->cArgs - 1 - n;
    CComVariant plain;
    // Follows a by-reference argument to its value, and leaves the caller's array untouched
    // because the conversion works on the copy.
    HRESULT hr = VariantCopyInd(&plain, &params->rgvarg[index]);
    if (SUCCEEDED(hr)) {
        if (V_VT(&plain) == VT_NULL) {
            hr = DISP_E_TYPEMISMATCH;
        } else if (V_VT(&plain) == VT_EMPTY && type == VT_BSTR) {
            out = L"";
            // CComVariant reports a failed string allocation through its type, not a return value,
            // so the type is what has to be tested.
            hr = V_VT(&out) == VT_BSTR ? S_OK : E_OUTOFMEMORY;
        } else {
            hr = VariantChangeType(&out, &plain, 0, type);
        }
    }
    if (FAILED(hr)) {
        if (hr != E_OUTOFMEMORY) hr = DISP_E_TYPEMISMATCH;
        // COM expects the position in rgvarg here, not the script's argument number n.
        if (puArgErr) *puArgErr = index;
        vorello::WriteLog(1, 4, L"CExternalDisp::Invoke, argument %u is of type %u, not %u", n,
                          (unsigned)V_VT(&params->rgvarg[index]), (unsigned)type);
    }
    return hr;
}

// A null BSTR is a valid empty string, so it is mapped to "" before string functions see it. The
// result points into v and lasts only as long as v keeps its value.
const wchar_t* Text(const CComVariant& v) { return V_BSTR(&v) ? V_BSTR(&v) : L""; }

}  // namespace

CExternalDisp::CExternalDisp() : m_cRef(0), m_nFormId(-1), m_pZVApiCli(nullptr) {}

CExternalDisp::CExternalDisp(int& formId) : m_cRef(0), m_nFormId(formId), m_pZVApiCli(nullptr) {}

CExternalDisp::CExternalDisp(int& formId, const wchar_t* pageUrl)
    : m_cRef(0), m_nFormId(formId), m_pZVApiCli(nullptr), m_strPageUrl(pageUrl ? pageUrl : L"") {}

CExternalDisp::CExternalDisp(const CExternalDisp& other)
    : IDispatch(),
      m_cRef(other.m_cRef),
      m_nFormId(other.m_nFormId),
      m_pZVApiCli(other.m_pZVApiCli),
      m_strPageUrl(other.m_strPageUrl) {
    // Both objects release the interface in their destructors, so the copy needs a reference of
    // its own.
    if (m_pZVApiCli) m_pZVApiCli->AddRef();
}

CExternalDisp& CExternalDisp::operator=(const CExternalDisp& other) {
    if (this == &other) return *this;
    // The new interface is referenced before the old one is released: if both are the same object,
    // releasing first could drop its last reference.
    if (other.m_pZVApiCli) other.m_pZVApiCli->AddRef();
    if (m_pZVApiCli) m_pZVApiCli->Release();
    m_pZVApiCli = other.m_pZVApiCli;
    m_cRef = other.m_cRef;
    m_nFormId = other.m_nFormId;
    m_strPageUrl = other.m_strPageUrl;
    return *this;
}

CExternalDisp::~CExternalDisp() {
    // Reports references still held by others when the object goes away; destruction continues
    // regardless.
    DISP_CHECK(m_cRef == 0);
    if (m_pZVApiCli) m_pZVApiCli->Release();
}

// PageIsTrusted judges calls by this text, so it has to follow the page that is actually shown.
// Null is stored as an empty address.
void CExternalDisp::SetPageUrl(const wchar_t* pageUrl) { m_strPageUrl = pageUrl ? pageUrl : L""; }

CStringW CExternalDisp::GetPageUrl() const { return m_strPageUrl; }

HRESULT CExternalDisp::QueryInterface(REFIID riid, void** ppvObject) {
    if (!ppvObject) return E_POINTER;
    *ppvObject = nullptr;
    // IUnknown as well: COM compares objects by their IUnknown.
    if (riid != IID_IDispatch && riid != IID_IUnknown) return E_NOINTERFACE;
    *ppvObject = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

ULONG CExternalDisp::AddRef() { return (ULONG)++m_cRef; }

// Reaching zero does not delete the object; its lifetime belongs to whoever created it, who must
// keep it until the references are returned.
ULONG CExternalDisp::Release() { return (ULONG)--m_cRef; }

HRESULT CExternalDisp::GetTypeInfoCount(UINT*) { return E_NOTIMPL; }

HRESULT CExternalDisp::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_NOTIMPL; }

// Matching is case-sensitive: "Close" resolves, "close" does not. An unknown name gets
// DISPID_UNKNOWN and makes the call return DISP_E_UNKNOWNNAME, but the remaining names are still
// resolved.
HRESULT CExternalDisp::GetIDsOfNames(REFIID, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) {
    if (cNames == 0) return S_OK;
    if (!rgszNames || !rgDispId) return E_INVALIDARG;
    HRESULT hr = S_OK;
    for (UINT i = 0; i < cNames; ++i) {
        rgDispId[i] = DISPID_UNKNOWN;
        for (int id = 0; id < (int)(sizeof(kNames) / sizeof(kNames[0])); ++id) {
            if (rgszNames[i] && wcscmp(rgszNames[i], kNames[id]) == 0) rgDispId[i] = id + 1;
        }
        if (rgDispId[i] == DISPID_UNKNOWN) hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

// Routes a script call by its id. For the two client calls the order is call kind, page, argument
// count, then conversion, so a refused page never gets its arguments converted. An id without a
// case ends in E_FAIL.
HRESULT CExternalDisp::Invoke(DISPID dispIdMember, REFIID, LCID, WORD wFlags, DISPPARAMS* pDispParams,
                              VARIANT* pVarResult, EXCEPINFO*, UINT* puArgErr) {
    if (!DISP_CHECK(0 != pDispParams)) return E_FAIL;
    if (pDispParams->cArgs && !pDispParams->rgvarg) return E_INVALIDARG;
    switch (dispIdMember) {
        case kIsOurCustomBrowser:
            if (!(wFlags & DISPATCH_METHOD)) return E_FAIL;
            // A caller that ignores the result passes null. VariantInit is used instead of
            // VariantClear because the caller's variant may hold uninitialized bytes.
            if (pVarResult) {
                VariantInit(pVarResult);
                V_VT(pVarResult) = VT_BOOL;
                V_BOOL(pVarResult) = VARIANT_TRUE;
            }
            return S_OK;
        case kClientInterfaceForWeb:
            if (!(wFlags & DISPATCH_METHOD)) return E_FAIL;
            if (!PageIsTrusted()) return E_ACCESSDENIED;
            if (!DISP_CHECK(pDispParams->cArgs == 2)) return DISP_E_BADPARAMCOUNT;
            return ClientInterfaceForWeb(pDispParams, puArgErr);
        case kClientStorage:
            if (!(wFlags & DISPATCH_METHOD)) return E_FAIL;
            if (!PageIsTrusted()) return E_ACCESSDENIED;
            if (!DISP_CHECK(pDispParams->cArgs == 3)) return DISP_E_BADPARAMCOUNT;
            return ClientStorage(pDispParams, pVarResult, puArgErr);
        // These commands are not served: each is reported with its single argument and fails.
        case kWebPerformSync:
        case kWebPerformAsync:
        case kFakeAsyncXmlCmd:
            if (!DISP_CHECK(pDispParams->cArgs == 1)) return DISP_E_BADPARAMCOUNT;
            return ReportError(dispIdMember, pDispParams, puArgErr);
    }
    return E_FAIL;
}

bool CExternalDisp::PageIsTrusted() const {
    // Strict: a trusted host carrying another http URL in its query does not pass.
    if (CUtil::IsVorelloURL(m_strPageUrl, 1)) return true;
    vorello::WriteLog(1, 4, L"CExternalDisp::Invoke, refused for the page [%s]", ForLog(m_strPageUrl).GetString());
    return false;
}

// The second argument picks the route: 2 only writes the text to the log, 1 sends the command
// together with the form id, and any other number sends the command alone. The main module's
// HRESULT goes back to the script unchanged.
HRESULT CExternalDisp::ClientInterfaceForWeb(DISPPARAMS* pDispParams, UINT* puArgErr) {
    CComVariant command, kind;
    HRESULT hr = Argument(pDispParams, 0, VT_BSTR, command, puArgErr);
    if (SUCCEEDED(hr)) hr = Argument(pDispParams, 1, VT_I4, kind, puArgErr);
    if (FAILED(hr)) return hr;

    // Handled before the interface is fetched, so page logging works even when the main module
    // cannot supply one.
    if (V_I4(&kind) == 2) {
        vorello::WriteLog(1, 4, L"External.ClientWriteLogFromWeb enter: strLogData: %s", ForLog(Text(command)).GetString());
        return S_OK;
    }
    if (!m_pZVApiCli) {
        // Fetched into a local first: m_pZVApiCli stays null after a failure, and the next call
        // tries again.
        IZVApiCli* fetched = nullptr;
        HRESULT got = GetIZVApiCli(&fetched);
        if (FAILED(got) || !fetched) {
            if (fetched) fetched->Release();
            Assert(__LINE__, L"(((HRESULT)(GetIZVApiCli(&m_pZVApiCli))) >= 0) && m_pZVApiCli");
            return E_FAIL;
        }
        // The member takes over the fetched reference and serves later calls; the destructor
        // releases it.
        m_pZVApiCli = fetched;
    }
    vorello::WriteLog(1, 1, L"External.ClientInterfaceForWeb enter: cmd: %s", ForLog(Text(command)).GetString());
    if (V_I4(&kind) == 1) {
        // CallComSlot builds the signature from the types passed here, so the compiler cannot
        // catch a mismatch with the slot. The BSTR stays owned by command.
        hr = vorello::CallComSlot(m_pZVApiCli, kApiCliFormCommand, m_nFormId, V_BSTR(&command));
    } else {
        hr = vorello::CallComSlot(m_pZVApiCli, kApiCliCommand, V_BSTR(&command));
    }
    vorello::WriteLog(1, 1, L"External.ClientInterfaceForWeb out. ret: 0x%x", (unsigned)hr);
    return hr;
}

// Serves set, get, remove, clear and size on the web store. All three arguments must convert even
// where the operation ignores some. An unknown operation, or set or remove with an empty key,
// changes nothing and still returns S_OK, as does a missing store.
HRESULT CExternalDisp::ClientStorage(DISPPARAMS* pDispParams, VARIANT* pVarResult, UINT* puArgErr) {
    CComVariant operation, key, value;
    HRESULT hr = Argument(pDispParams, 0, VT_BSTR, operation, puArgErr);
    if (SUCCEEDED(hr)) hr = Argument(pDispParams, 1, VT_BSTR, key, puArgErr);
    if (SUCCEEDED(hr)) hr = Argument(pDispParams, 2, VT_BSTR, value, puArgErr);
    if (FAILED(hr)) return hr;
    const CStringW opt = Text(operation);
    const wchar_t* keyText = Text(key);
    const wchar_t* valueText = Text(value);
    const bool hasKey = keyText[0] != 0;
    vorello::WriteLog(1, 1, L"External.ClientStorage enter: opt: %s", ForLog(opt).GetString());

    IConfigInfo* store = static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo_WebAssist"));
    if (store) {
        if (opt == L"set" && hasKey) {
            const size_t keyLength = wcslen(keyText), valueLength = wcslen(valueText);
            if (keyLength > kMaxStorageKey || valueLength > kMaxStorageValue) {
                vorello::WriteLog(1, 4, L"External.ClientStorage refused: key of %u and value of %u characters",
                                  (unsigned)keyLength, (unsigned)valueLength);
                return E_INVALIDARG;
            }
            wchar_t* old = nullptr;
            const bool exists = store->GetString(kStorageDomain, keyText, &old) != FALSE;
            // Setting replaces the old entry, so its key and value are taken off the total first.
            // With 100 characters stored, a key of 5, an old value of 10 and a new one of 20, the
            // new size is 100 - 15 + 25 = 110.
            const size_t oldSize = exists ? keyLength + (old ? wcslen(old) : 0) : 0;
            if (old) store->FreeString(old);
            // GetKeyCount is reached through CConfigInfo; for another kind of store the count is 0
            // and only the size limit applies.
            CConfigInfo* full = dynamic_cast<CConfigInfo*>(store);
            const unsigned entries = full ? full->GetKeyCount(kStorageDomain) : 0;
            const size_t size = store->GetDomainSize(kStorageDomain) - oldSize + keyLength + valueLength;
            // The entry limit applies to new keys only, so a full store still accepts a new value
            // for an existing key.
            if ((!exists && entries >= kMaxStorageEntries) || size > kMaxStorageSize) {
                vorello::WriteLog(1, 4, L"External.ClientStorage refused: the store is full (%u entries, %u characters)",
                                  entries, (unsigned)store->GetDomainSize(kStorageDomain));
                return HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA);
            }
            store->SetString(kStorageDomain, keyText, valueText);
        } else if (opt == L"get") {
            if (!DISP_CHECK(0 != pVarResult)) return E_FAIL;
            // Stays null when the key is empty or not found; a null BSTR reads as an empty string,
            // so the script cannot tell a missing key from an empty value.
            BSTR result = nullptr;
            wchar_t* stored = nullptr;
            if (hasKey && store->GetString(kStorageDomain, keyText, &stored)) {
                result = SysAllocString(stored ? stored : L"");
                // Freed before the allocation is checked, so the early return does not leak it.
                store->FreeString(stored);
                if (!result) return E_OUTOFMEMORY;
            }
            VariantInit(pVarResult);
            V_VT(pVarResult) = VT_BSTR;
            V_BSTR(pVarResult) = result;
        } else if (opt == L"remove" && hasKey) {
            store->DeleteKey(kStorageDomain, keyText);
        } else if (opt == L"clear") {
            store->ClearDomain(kStorageDomain);
        } else if (opt == L"size") {
            if (!DISP_CHECK(0 != pVarResult)) return E_FAIL;
            CStringW size;
            size.Format(L"%u", store->GetDomainSize(kStorageDomain));
            BSTR result = SysAllocString(size);
            if (!result) return E_OUTOFMEMORY;
            VariantInit(pVarResult);
            V_VT(pVarResult) = VT_BSTR;
            // The caller owns the string from here on and frees it with the variant.
            V_BSTR(pVarResult) = result;
        }
        if (opt != L"get") store->Save();
    }
    vorello::WriteLog(1, 1, L"External.ClientStorage out.");
    return S_OK;
}

// Returns failure even when the report was delivered, so the script sees its command as not
// carried out.
HRESULT CExternalDisp::ReportError(DISPID dispIdMember, DISPPARAMS* pDispParams, UINT* puArgErr) {
    CComVariant command;
    HRESULT hr = Argument(pDispParams, 0, VT_BSTR, command, puArgErr);
    if (FAILED(hr)) return hr;
    vorello::WriteLog(1, 2, L"CExternalDisp::Invoke, Error dispIdMember is:%u, bstrCmd is [%s]", (unsigned)dispIdMember,
                      ForLog(Text(command)).GetString());
    IZVLPOthers* others = nullptr;
    if (SUCCEEDED(GetIZVLPOthers(&others)) && others) {
        WebErrorRecord record;
        record.command = Text(command);
        std::vector<VARIANT> arguments(1);
        VariantInit(&arguments[0]);
        V_VT(&arguments[0]) = VT_I4;
        // The data is nested by address: this element points to record, and list below points to
        // the arguments vector. Both are locals, so they are valid for the receiver only during
        // the call.
        V_I4(&arguments[0]) = (LONG)(INT_PTR)&record;
        CComVariant list((long)(INT_PTR)&arguments);
        CComBSTR name(L"ReportIEAndJSError");
        CComVariant result;
        VARIANT byValue = list;  // passed by value: a bitwise copy the callee does not own
        vorello::CallComSlot(others, kOthersCommonMethod, (BSTR)name, byValue, static_cast<VARIANT*>(&result));
        for (VARIANT& v : arguments) VariantClear(&v);
    }
    if (others) others->Release();
    return E_FAIL;
}
