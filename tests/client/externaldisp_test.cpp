// The web-page script object, driven through IDispatch::Invoke as a browser
// drives it and by a real script of Wine's JScript engine, against the
// stand-in main module (Vorello.dll) and the shared web store.
#include <gtest/gtest.h>

#include <windows.h>
#include <activscp.h>
#include <oleauto.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commoninterface.h"
#include "configinfo.h"
#include "externaldisp.h"
#include "loglines.h"
#include "misc.h"
#include "standinmodule.h"
#include "vorellointerface_common.h"

namespace {

struct Standin : vctest::MainStandin {
    long(__cdecl* LiveObjects)();
    void(__cdecl* SetApiCliResult)(HRESULT);
    long(__cdecl* ApiCliCalls)(int);
    long(__cdecl* ApiCliObjects)();
    int(__cdecl* ApiCliLast)(int*, wchar_t*, int);
    long(__cdecl* OthersCalls)();
    void(__cdecl* OthersLast)(wchar_t*, int, int*, int*, int, wchar_t*, int);

    // The base has to load first; the exports bound here then let the tests see the API client,
    // the error reports and the number of objects alive.
    void Load() {
        MainStandin::Load();
        Bind(LiveObjects, "StandinLiveObjects");
        Bind(SetApiCliResult, "StandinSetApiCliResult");
        Bind(ApiCliCalls, "StandinApiCliCalls");
        Bind(ApiCliObjects, "StandinApiCliObjects");
        Bind(ApiCliLast, "StandinApiCliLast");
        Bind(OthersCalls, "StandinOthersCalls");
        Bind(OthersLast, "StandinOthersLast");
    }
    // Asks twice: a null buffer of size 0 gives only the length, then the text is fetched with one
    // more character for the terminating zero. The form id is optional and is the one that came
    // with the command.
    std::wstring LastCommand(int* formId = nullptr) {
        int length = ApiCliLast(formId, nullptr, 0);
        std::vector<wchar_t> text(length + 1);
        ApiCliLast(formId, text.data(), length + 1);
        return text.data();
    }
};

// Arguments in the order the script writes them; Invoke gets them reversed.
class Args {
public:
    // The string is allocated here and belongs to this object, which frees it in the destructor.
    Args& Text(const wchar_t* s) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_BSTR;
        V_BSTR(&v) = SysAllocString(s);
        m_args.push_back(v);
        return *this;
    }
    Args& Int(int n) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = VT_I4;
        V_I4(&v) = n;
        m_args.push_back(v);
        return *this;
    }
    // Sets the type and no value, which suits VT_EMPTY and VT_NULL because they carry none.
    Args& Type(VARTYPE type) {
        VARIANT v;
        VariantInit(&v);
        V_VT(&v) = type;
        m_args.push_back(v);
        return *this;
    }
    // Adds a variant whose contents stay the caller's. Its index is noted so that the destructor
    // leaves it alone; the caller must keep what it refers to alive during the call.
    Args& Raw(const VARIANT& v) {
        m_args.push_back(v);
        m_borrowed.push_back(m_args.size() - 1);
        return *this;
    }
    // Clears the variants made here and skips the borrowed ones. The entries in m_reversed are
    // plain copies that share the same strings, so they must not be cleared as well.
    ~Args() {
        for (size_t i = 0; i < m_args.size(); ++i)
            if (std::find(m_borrowed.begin(), m_borrowed.end(), i) == m_borrowed.end()) VariantClear(&m_args[i]);
    }
    // Builds the array anew on each call, so one Args can serve several calls. "set", "k", "v"
    // becomes "v", "k", "set", which puts the last argument at index 0. The result points into
    // this object and is valid only while it lives and is not changed.
    DISPPARAMS* Params() {
        m_reversed.assign(m_args.rbegin(), m_args.rend());
        m_params.rgvarg = m_reversed.empty() ? nullptr : m_reversed.data();
        m_params.cArgs = (UINT)m_reversed.size();
        m_params.rgdispidNamedArgs = nullptr;
        m_params.cNamedArgs = 0;
        return &m_params;
    }

private:
    std::vector<VARIANT> m_args, m_reversed;
    // Indexes into m_args of the variants that belong to the caller.
    std::vector<size_t> m_borrowed;
    DISPPARAMS m_params = {};
};

// A page of the product's own hosts (the list the settings store pins below).
const wchar_t kTrustedPage[] = L"https://y.vorello.com/page";

// The store is found by name and is shared by the whole process, so what one test writes is seen
// by the next until it is cleared. The cast is unchecked, so the name must be that of an
// IConfigInfo.
IConfigInfo* WebStore() { return static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo_WebAssist")); }

// Reads the store directly, not through the object under test. "(absent)" keeps a missing key
// apart from an empty value. The store allocates the text, so it is copied and then handed back
// with FreeString.
std::wstring Stored(const wchar_t* key) {
    wchar_t* text = nullptr;
    if (!WebStore()->GetString(L"DOMAIN_GLOBAL", key, &text)) return L"(absent)";
    std::wstring s = text ? text : L"";
    WebStore()->FreeString(text);
    return s;
}

class ExternalDispTest : public vctest::BridgeFixture<Standin> {
protected:
    void SetUp() override {
        BridgeFixture::SetUp();
        // A failed ASSERT in the base only leaves the base's own function, so the failure has to
        // be looked for here before going on.
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_NE(nullptr, WebStore());
        // The store outlives each test; without this, sizes and "(absent)" checks would depend on
        // the order of the tests.
        WebStore()->ClearDomain(L"DOMAIN_GLOBAL");
        IConfigInfo* settings = static_cast<IConfigInfo*>(vorello::GetSharedInstance("ConfigInfo"));
        ASSERT_NE(nullptr, settings);
        // The host list decides which pages are served, so the tests set it themselves and do not
        // rely on the settings found on the machine.
        settings->SetString(L"zolt_config", L"vorello_url", L"[\"*.vorello.com\", \"*.halvern.com\"]");
    }
    // Invokes as a script host would, as a method call unless told otherwise. Result and error
    // index are optional, just as they are for a real caller.
    HRESULT Call(CExternalDisp& d, DISPID id, Args& args, VARIANT* result = nullptr, UINT* argErr = nullptr,
                 WORD flags = DISPATCH_METHOD) {
        return d.Invoke(id, IID_NULL, 0, flags, args.Params(), result, nullptr, argErr);
    }
    // The call takes exactly three arguments whatever the operation, so those that need no key or
    // value pass empty texts.
    HRESULT Storage(CExternalDisp& d, const wchar_t* op, const wchar_t* key, const wchar_t* value,
                    VARIANT* result = nullptr) {
        Args a;
        a.Text(op).Text(key).Text(value);
        return Call(d, CExternalDisp::kClientStorage, a, result);
    }
    int m_form = -1;
};

}  // namespace

TEST_F(ExternalDispTest, NamesResolveExactlyToTheirIds) {
    CExternalDisp d;
    const wchar_t* names[] = {L"CB_IsOurCustomBrowser", L"Close", L"WebPerformSync", L"WebPerformAsync",
                              L"FakeAsyncXmlCmd", L"ClientStorage", L"ClientInterfaceForWeb"};
    DISPID ids[7] = {};
    EXPECT_EQ(S_OK, d.GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(names), 7, 0, ids));
    // The ids follow the order of the names above and start at 1.
    for (int i = 0; i < 7; ++i) EXPECT_EQ(i + 1, ids[i]) << i;

    const wchar_t* mixed[] = {L"close", L"ClientStorage"};
    DISPID two[2] = {};
    EXPECT_EQ(DISP_E_UNKNOWNNAME, d.GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(mixed), 2, 0, two));
    // This is DISPID_UNKNOWN. "close" does not match "Close", since names are compared with their
    // case.
    EXPECT_EQ(-1, two[0]);
    EXPECT_EQ(6, two[1]);  // the other names still resolve
    // Asking for no names at all succeeds, and the null arrays are not touched.
    EXPECT_EQ(S_OK, d.GetIDsOfNames(IID_NULL, nullptr, 0, 0, nullptr));
}

// The object starts with a count of 0, so the two queries make it 2 and AddRef 3. Reaching 0 does
// not delete it: it lives on the stack here and is used again after the last Release.
TEST_F(ExternalDispTest, InterfacesCountingAndTypeInformation) {
    CExternalDisp d;
    void* dispatch = nullptr;
    void* unknown = nullptr;
    void* other = reinterpret_cast<void*>(1);
    EXPECT_EQ(S_OK, d.QueryInterface(IID_IDispatch, &dispatch));
    EXPECT_EQ(S_OK, d.QueryInterface(IID_IUnknown, &unknown));  // COM identity
    EXPECT_EQ(dispatch, unknown);
    EXPECT_EQ(E_NOINTERFACE, d.QueryInterface(IID_IClassFactory, &other));
    // A refused interface must null the pointer, which held 1 before the call.
    EXPECT_EQ(nullptr, other);
    EXPECT_EQ(3u, d.AddRef());
    EXPECT_EQ(2u, d.Release());
    EXPECT_EQ(1u, d.Release());
    EXPECT_EQ(0u, d.Release());
    UINT count = 5;
    ITypeInfo* info = nullptr;
    EXPECT_EQ(E_NOTIMPL, d.GetTypeInfoCount(&count));
    EXPECT_EQ(E_NOTIMPL, d.GetTypeInfo(0, 0, &info));
}

TEST_F(ExternalDispTest, DestroyedWithReferencesLeftWritesTheAssertion) {
    LogLines log;
    {
        CExternalDisp d;
        // This reference is never given back. The inner scope then ends the object, so its
        // destructor has already written the assertion when the log is read.
        d.AddRef();
    }
    EXPECT_TRUE(log.Has(L"File:externaldisp, line:")) << log.All();
    EXPECT_TRUE(log.Has(L"operation:m_cRef == 0")) << log.All();
}

TEST_F(ExternalDispTest, BrowserTestCloseAndUnknownIds) {
    LogLines log;
    CExternalDisp d;
    Args none;
    VARIANT result;
    VariantInit(&result);
    EXPECT_EQ(S_OK, Call(d, CExternalDisp::kIsOurCustomBrowser, none, &result));
    EXPECT_EQ(VT_BOOL, V_VT(&result));
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&result));
    EXPECT_EQ(S_OK, Call(d, CExternalDisp::kIsOurCustomBrowser, none));  // nobody wants the answer
    // The same id asked for as a property is refused: the object offers methods only for it.
    EXPECT_EQ(E_FAIL, Call(d, CExternalDisp::kIsOurCustomBrowser, none, &result, nullptr, DISPATCH_PROPERTYGET));
    // Close has a name and an id, but calling it answers E_FAIL just as an unknown id does.
    EXPECT_EQ(E_FAIL, Call(d, CExternalDisp::kClose, none, &result));
    EXPECT_EQ(E_FAIL, Call(d, 99, none, &result));
    // With no parameter block the call stops at an assertion, which the log must show, before any
    // argument is read.
    EXPECT_EQ(E_FAIL, d.Invoke(1, IID_NULL, 0, DISPATCH_METHOD, nullptr, &result, nullptr, nullptr));
    EXPECT_TRUE(log.Has(L"operation:0 != pDispParams")) << log.All();
}

// Walks one entry through its life. Each step is checked in the shared store as well as in the
// answer, so a value that is only kept inside the object would be noticed.
TEST_F(ExternalDispTest, StorageSetGetSizeRemoveClear) {
    CExternalDisp d(m_form, kTrustedPage);
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(S_OK, Storage(d, L"size", L"", L"", &r));
    EXPECT_EQ(VT_BSTR, V_VT(&r));
    // The size comes back as decimal text, not as a number.
    EXPECT_STREQ(L"0", V_BSTR(&r));
    VariantClear(&r);

    EXPECT_EQ(S_OK, Storage(d, L"set", L"k", L"value"));
    EXPECT_EQ(L"value", Stored(L"k"));
    EXPECT_EQ(S_OK, Storage(d, L"get", L"k", L"", &r));
    EXPECT_STREQ(L"value", V_BSTR(&r));
    VariantClear(&r);
    // One character for the key "k" and five for "value" give 6.
    EXPECT_EQ(S_OK, Storage(d, L"size", L"", L"", &r));
    EXPECT_STREQ(L"6", V_BSTR(&r));  // characters of keys and values
    VariantClear(&r);

    // A missing key is no error: the answer is a string variant with a null BSTR, which COM treats
    // as an empty text.
    EXPECT_EQ(S_OK, Storage(d, L"get", L"missing", L"", &r));
    EXPECT_EQ(VT_BSTR, V_VT(&r));
    EXPECT_EQ(nullptr, V_BSTR(&r));

    EXPECT_EQ(S_OK, Storage(d, L"set", L"", L"x"));  // an empty key changes nothing
    EXPECT_EQ(L"(absent)", Stored(L""));
    // An unknown operation also answers S_OK and changes nothing, so the HRESULT does not tell
    // whether the operation exists.
    EXPECT_EQ(S_OK, Storage(d, L"unknown", L"k", L"other"));
    EXPECT_EQ(L"value", Stored(L"k"));

    EXPECT_EQ(S_OK, Storage(d, L"remove", L"k", L""));
    EXPECT_EQ(L"(absent)", Stored(L"k"));
    Storage(d, L"set", L"a", L"1");
    Storage(d, L"set", L"b", L"2");
    EXPECT_EQ(S_OK, Storage(d, L"clear", L"", L""));
    EXPECT_EQ(0u, WebStore()->GetDomainSize(L"DOMAIN_GLOBAL"));
}

// Refusals come in three kinds here: a wrong number of arguments, a call that is not a method
// call, and a reading operation with nowhere to put its answer.
TEST_F(ExternalDispTest, StorageRefusesBadCalls) {
    LogLines log;
    CExternalDisp d(m_form, kTrustedPage);
    Args two;
    two.Text(L"get").Text(L"k");
    VARIANT r;
    VariantInit(&r);
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(d, CExternalDisp::kClientStorage, two, &r));
    EXPECT_TRUE(log.Has(L"operation:pDispParams->cArgs == 3")) << log.All();
    Args three;
    three.Text(L"set").Text(L"k").Text(L"v");
    // The arguments are complete, so only the property flag can be the reason, and nothing may
    // have been written by then.
    EXPECT_EQ(E_FAIL, Call(d, CExternalDisp::kClientStorage, three, nullptr, nullptr, DISPATCH_PROPERTYGET));
    EXPECT_EQ(L"(absent)", Stored(L"k"));
    // The result pointer is needed by "get" and "size"; "set" above works without one.
    EXPECT_EQ(E_FAIL, Storage(d, L"get", L"k", L"", nullptr));
    EXPECT_EQ(E_FAIL, Storage(d, L"size", L"", L"", nullptr));
    EXPECT_TRUE(log.Has(L"operation:0 != pVarResult")) << log.All();
}

// Key and value are turned into text before anything is stored, so a failed conversion leaves the
// store as it was. The reported index counts from the end of the script's arguments: 0 is the
// value, 1 the key.
TEST_F(ExternalDispTest, ArgumentsOfOtherTypesAreConvertedOrRefused) {
    CExternalDisp d(m_form, kTrustedPage);
    struct Case {
        VARTYPE keyType;  // VT_I4 holds 42; VT_BSTR holds "k"
        VARTYPE valueType;
        HRESULT hr;
        UINT argErr;        // index in the reversed argument array
        const wchar_t* key;
        const wchar_t* stored;
    };
    const Case cases[] = {
        {VT_I4, VT_BSTR, S_OK, 99, L"42", L"v"},                   // a number as the key
        {VT_BSTR, VT_EMPTY, S_OK, 99, L"k", L""},                  // nothing as the value
        {VT_BSTR, VT_NULL, DISP_E_TYPEMISMATCH, 0, L"k", L"(absent)"},  // null does not convert
        {VT_NULL, VT_BSTR, DISP_E_TYPEMISMATCH, 1, L"k", L"(absent)"},
        {VT_BSTR, VT_I4, S_OK, 99, L"k", L"42"},
    };
    for (const Case& c : cases) {
        // Several cases use the key "k", so a value left from one would spoil the "(absent)" check
        // of the next.
        WebStore()->ClearDomain(L"DOMAIN_GLOBAL");
        Args a;
        a.Text(L"set");
        if (c.keyType == VT_I4) a.Int(42);
        else if (c.keyType == VT_BSTR) a.Text(L"k");
        else a.Type(c.keyType);
        if (c.valueType == VT_I4) a.Int(42);
        else if (c.valueType == VT_BSTR) a.Text(L"v");
        else a.Type(c.valueType);
        // The 99 is a value no call here reports, so finding it afterwards means that the index
        // was left untouched.
        UINT argErr = 99;
        EXPECT_EQ(c.hr, Call(d, CExternalDisp::kClientStorage, a, nullptr, &argErr)) << c.keyType << "/" << c.valueType;
        EXPECT_EQ(c.argErr, argErr) << c.keyType << "/" << c.valueType;
        EXPECT_EQ(c.stored, Stored(c.key)) << c.keyType << "/" << c.valueType;
    }
}

// Arguments may arrive as references, here to a string and to a whole variant. Both must be
// followed to the text behind them, and that text stays the caller's.
TEST_F(ExternalDispTest, ByReferenceArgumentsAreRead) {
    CExternalDisp d(m_form, kTrustedPage);
    BSTR key = SysAllocString(L"ref");
    VARIANT inner;
    VariantInit(&inner);
    V_VT(&inner) = VT_BSTR;
    V_BSTR(&inner) = SysAllocString(L"by variant");
    VARIANT keyRef, valueRef;
    VariantInit(&keyRef);
    V_VT(&keyRef) = VT_BYREF | VT_BSTR;
    V_BSTRREF(&keyRef) = &key;
    VariantInit(&valueRef);
    V_VT(&valueRef) = VT_BYREF | VT_VARIANT;
    V_VARIANTREF(&valueRef) = &inner;
    Args a;
    a.Text(L"set").Raw(keyRef).Raw(valueRef);
    EXPECT_EQ(S_OK, Call(d, CExternalDisp::kClientStorage, a));
    EXPECT_EQ(L"by variant", Stored(L"ref"));
    EXPECT_STREQ(L"ref", key);  // the caller's texts are left alone
    // Freed by the test itself, since Raw leaves borrowed contents to their owner; had the call
    // freed the string, this would be a second free.
    SysFreeString(key);
    VariantClear(&inner);
}

TEST_F(ExternalDispTest, HugeTextsAndTooManyEntriesAreRefused) {
    LogLines log;
    CExternalDisp d(m_form, kTrustedPage);
    // Key and value are each one character over their limit, while fullValue is exactly at it and
    // must be accepted.
    const std::wstring longKey(CExternalDisp::kMaxStorageKey + 1, L'k');
    const std::wstring fullValue(CExternalDisp::kMaxStorageValue, L'v');
    const std::wstring longValue(CExternalDisp::kMaxStorageValue + 1, L'v');
    EXPECT_EQ(E_INVALIDARG, Storage(d, L"set", longKey.c_str(), L"x"));
    EXPECT_EQ(E_INVALIDARG, Storage(d, L"set", L"k", longValue.c_str()));
    // Both calls were refused as a whole; the part that was within its limit was not stored
    // either.
    EXPECT_EQ(0u, WebStore()->GetDomainSize(L"DOMAIN_GLOBAL"));
    EXPECT_TRUE(log.Has(L"External.ClientStorage refused: key of 1 and value of 65537 characters")) << log.All();
    EXPECT_EQ(S_OK, Storage(d, L"set", L"k", fullValue.c_str()));
    EXPECT_EQ(fullValue, Stored(L"k"));

    // The whole store: values up to the size limit, then one more is refused,
    // while replacing a value with a shorter one still works.
    WebStore()->ClearDomain(L"DOMAIN_GLOBAL");
    int stored = 0;
    for (int i = 0; i < 40; ++i) {
        // Two digits and the terminating zero fit easily, and each key adds exactly two characters
        // to the size.
        wchar_t key[8];
        _snwprintf(key, 8, L"%02d", i);
        if (Storage(d, L"set", key, fullValue.c_str()) == S_OK) ++stored;
    }
    // With 65536 characters of value and 2 of key, 15 entries come to 983070, and a sixteenth
    // would make 1048608.
    EXPECT_EQ(15, stored);  // 16 values of 65538 characters would pass 1048576
    EXPECT_LE(WebStore()->GetDomainSize(L"DOMAIN_GLOBAL"), (unsigned)CExternalDisp::kMaxStorageSize);
    EXPECT_EQ(S_OK, Storage(d, L"set", L"00", L"short"));
    EXPECT_TRUE(log.Has(L"External.ClientStorage refused: the store is full")) << log.All();

    // The number of entries.
    WebStore()->ClearDomain(L"DOMAIN_GLOBAL");
    // Fills the store directly, because going through the object would apply the limits under
    // test. The empty values keep the size low, so it is the number of entries that is reached.
    for (int i = 0; i < CExternalDisp::kMaxStorageEntries; ++i)
        WebStore()->SetString(L"DOMAIN_GLOBAL", std::to_wstring(i).c_str(), L"");
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_QUOTA), Storage(d, L"set", L"one more", L"x"));
    EXPECT_EQ(L"(absent)", Stored(L"one more"));
    EXPECT_EQ(S_OK, Storage(d, L"set", L"7", L"replaced"));  // an existing entry may change
    EXPECT_EQ(L"replaced", Stored(L"7"));
    WebStore()->ClearDomain(L"DOMAIN_GLOBAL");
}

// Text from a page is logged only up to 1024 characters and then marked with "...", so a page
// cannot fill the log with one call.
TEST_F(ExternalDispTest, LoggedPageTextIsCut) {
    LogLines log;
    CExternalDisp d(m_form, kTrustedPage);
    const std::wstring op = std::wstring(5000, L'o');
    Storage(d, op.c_str(), L"k", L"v");
    const std::wstring cut = L"External.ClientStorage enter: opt: " + std::wstring(1024, L'o') + L"...";
    EXPECT_TRUE(log.Has(cut + L"\n") || log.Has(cut)) << "line not cut";
    // A run of 1025 would mean that the text was cut too late or not at all.
    EXPECT_FALSE(log.Has(std::wstring(1025, L'o')));
}

TEST_F(ExternalDispTest, ApiClientCommands) {
    LogLines log;
    int form = 12;
    CExternalDisp d(form, L"https://y.vorello.com/page");
    EXPECT_STREQ(L"https://y.vorello.com/page", d.GetPageUrl());
    d.SetPageUrl(L"https://y.vorello.com/next");
    EXPECT_STREQ(L"https://y.vorello.com/next", d.GetPageUrl());

    Args logOnly;
    logOnly.Text(L"page says hi").Int(2);
    EXPECT_EQ(S_OK, Call(d, CExternalDisp::kClientInterfaceForWeb, logOnly));
    EXPECT_TRUE(log.Has(L"External.ClientWriteLogFromWeb enter: strLogData: page says hi")) << log.All();
    EXPECT_EQ(0, s.CallCount(46));  // the API client was not fetched

    Args withForm;
    withForm.Text(L"{\"cmd\":1}").Int(1);
    EXPECT_EQ(S_OK, Call(d, CExternalDisp::kClientInterfaceForWeb, withForm));
    int formSeen = 0;
    EXPECT_EQ(L"{\"cmd\":1}", s.LastCommand(&formSeen));
    // The form id given to the constructor travels with the command.
    EXPECT_EQ(12, formSeen);
    EXPECT_EQ(1, s.ApiCliCalls(20));

    // A failure of the API client must come back to the script unchanged and appear in the log.
    s.SetApiCliResult(0x80070057);
    Args plain;
    plain.Text(L"plain").Text(L"0");  // a kind given as text converts
    EXPECT_EQ((HRESULT)0x80070057, Call(d, CExternalDisp::kClientInterfaceForWeb, plain));
    EXPECT_EQ(L"plain", s.LastCommand());
    EXPECT_EQ(1, s.ApiCliCalls(7));
    EXPECT_EQ(1, s.CallCount(46));  // fetched once, kept
    EXPECT_EQ(1, s.ApiCliObjects());
    EXPECT_TRUE(log.Has(L"External.ClientInterfaceForWeb enter: cmd: plain")) << log.All();
    EXPECT_TRUE(log.Has(L"External.ClientInterfaceForWeb out. ret: 0x80070057")) << log.All();

    Args badKind;
    // "0" above could be read as a number, but "abc" cannot, so the call fails before a command is
    // sent.
    badKind.Text(L"x").Text(L"abc");
    UINT argErr = 99;
    EXPECT_EQ(DISP_E_TYPEMISMATCH, Call(d, CExternalDisp::kClientInterfaceForWeb, badKind, nullptr, &argErr));
    EXPECT_EQ(0u, argErr);  // the kind, the last argument, comes first
    Args one;
    one.Text(L"x");
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(d, CExternalDisp::kClientInterfaceForWeb, one));
    EXPECT_TRUE(log.Has(L"operation:pDispParams->cArgs == 2")) << log.All();
    // The earlier arguments can be used again because Params builds a new array for each call.
    EXPECT_EQ(E_FAIL, Call(d, CExternalDisp::kClientInterfaceForWeb, withForm, nullptr, nullptr, DISPATCH_PROPERTYGET));
}

TEST_F(ExternalDispTest, ApiClientThatCannotBeHadFails) {
    LogLines log;
    // Has to be set before the command, since the API client is fetched at the first command that
    // needs it and not by the constructor.
    s.SetResult(46, E_FAIL);
    CExternalDisp d(m_form, kTrustedPage);
    Args a;
    a.Text(L"cmd").Int(0);
    EXPECT_EQ(E_FAIL, Call(d, CExternalDisp::kClientInterfaceForWeb, a));
    EXPECT_TRUE(log.Has(L"operation:(((HRESULT)(GetIZVApiCli(&m_pZVApiCli))) >= 0) && m_pZVApiCli")) << log.All();
}

TEST_F(ExternalDispTest, CopiesShareTheApiClient) {
    const long before = s.LiveObjects();
    // Made on the heap so that it can be deleted while its copies are still in use.
    CExternalDisp* first = new CExternalDisp(m_form, kTrustedPage);
    Args a;
    a.Text(L"cmd").Int(0);
    ASSERT_EQ(S_OK, Call(*first, CExternalDisp::kClientInterfaceForWeb, a));
    const long withClient = s.LiveObjects();
    EXPECT_GT(withClient, before);
    // Copied only after the command above, so there is a client to share.
    CExternalDisp copy(*first);
    CExternalDisp assigned;
    assigned = *first;
    delete first;
    EXPECT_EQ(withClient, s.LiveObjects());  // the copies still hold it
    Args b;
    b.Text(L"again").Int(0);
    EXPECT_EQ(S_OK, Call(copy, CExternalDisp::kClientInterfaceForWeb, b));
    // The copy could send its command without fetching the client a second time.
    EXPECT_EQ(1, s.CallCount(46));
    // Overwriting with an empty object drops this one's reference. The client stays alive because
    // "copy" still holds it.
    assigned = CExternalDisp();
    EXPECT_EQ(withClient, s.LiveObjects());
}

// Runs the same calls for each page and expects either full service or E_ACCESSDENIED. The host
// itself must match the list: a known name at the front of a longer host, or inside the address,
// is not enough, and an object without a page is refused.
TEST_F(ExternalDispTest, OnlyTrustedPagesUseStorageAndCommands) {
    struct Case {
        const wchar_t* page;  // null: constructed without one
        bool served;
    } cases[] = {
        {nullptr, false},
        {L"", false},
        {L"https://evil.example.net/", false},
        {L"https://vorello.com.evil.net/", false},
        {L"https://y.vorello.com/?go=https://evil.example.net/", false},  // carries another URL
        {L"about:blank", false},
        {L"https://y.vorello.com/page", true},
        {L"HTTPS://Y.VORELLO.COM/page", true},  // compared lower-cased
        {L"http://www.halvern.com/", true},
    };
    for (const Case& c : cases) {
        LogLines log;
        WebStore()->ClearDomain(L"DOMAIN_GLOBAL");
        s.Reset();
        CExternalDisp d;
        // For the first row the object stays as constructed, which tests the state before any page
        // is known.
        if (c.page) d = CExternalDisp(m_form, c.page);
        const std::string label = c.page ? std::string(CStringA(c.page).GetString()) : "(none)";
        const HRESULT refused = c.served ? S_OK : E_ACCESSDENIED;
        EXPECT_EQ(refused, Storage(d, L"set", L"k", L"v")) << label;
        EXPECT_EQ(c.served ? L"v" : L"(absent)", Stored(L"k")) << label;
        // Written straight to the store, so "get" and "clear" have something to find even where
        // the "set" was refused.
        WebStore()->SetString(L"DOMAIN_GLOBAL", L"k", L"kept");
        VARIANT r;
        VariantInit(&r);
        EXPECT_EQ(refused, Storage(d, L"get", L"k", L"", &r)) << label;
        // After a refusal the result is still empty, so nothing of the stored value reaches the
        // page.
        EXPECT_EQ(c.served ? VT_BSTR : VT_EMPTY, V_VT(&r)) << label;
        VariantClear(&r);
        EXPECT_EQ(refused, Storage(d, L"clear", L"", L"")) << label;
        EXPECT_EQ(c.served ? L"(absent)" : L"kept", Stored(L"k")) << label;
        Args command;
        command.Text(L"cmd").Int(0);
        EXPECT_EQ(refused, Call(d, CExternalDisp::kClientInterfaceForWeb, command)) << label;
        EXPECT_EQ(c.served ? 1 : 0, s.ApiCliCalls(7)) << label;
        Args logOnly;
        logOnly.Text(L"page text").Int(2);
        // Text that would only be logged is refused in the same way as a command.
        EXPECT_EQ(refused, Call(d, CExternalDisp::kClientInterfaceForWeb, logOnly)) << label;
        EXPECT_EQ(!c.served, log.Has(L"CExternalDisp::Invoke, refused for the page [")) << label;
        // Whether it runs inside the client may still be asked.
        Args none;
        EXPECT_EQ(S_OK, Call(d, CExternalDisp::kIsOurCustomBrowser, none, &r)) << label;
        VariantClear(&r);
    }
    // The check follows the form's navigation.
    CExternalDisp d(m_form, L"https://evil.example.net/");
    EXPECT_EQ(E_ACCESSDENIED, Storage(d, L"set", L"nav", L"1"));
    // The same object is served after this and refused again after the next change, so the address
    // is checked at each call and not once at construction.
    d.SetPageUrl(L"https://y.vorello.com/next");
    EXPECT_EQ(S_OK, Storage(d, L"set", L"nav", L"1"));
    d.SetPageUrl(L"https://evil.example.net/again");
    EXPECT_EQ(E_ACCESSDENIED, Storage(d, L"remove", L"nav", L""));
    // The refused "remove" has left the value in place.
    EXPECT_EQ(L"1", Stored(L"nav"));
}

// These three ids have names but no working command. Each call is written to the log and reported
// through the core, then fails.
TEST_F(ExternalDispTest, UnservedCommandsAreReported) {
    LogLines log;
    // It has no page, yet the calls below answer E_FAIL and not E_ACCESSDENIED: these ids are not
    // held back by the page check.
    CExternalDisp d;
    for (DISPID id : {CExternalDisp::kWebPerformSync, CExternalDisp::kWebPerformAsync, CExternalDisp::kFakeAsyncXmlCmd}) {
        Args a;
        a.Text(L"doSomething()");
        EXPECT_EQ(E_FAIL, Call(d, id, a, nullptr, nullptr, 0));  // the flags do not matter
    }
    EXPECT_EQ(3, s.OthersCalls());
    wchar_t name[64] = {}, command[64] = {}, empty[64] = {};
    int type = 0, ints[4] = {};
    // Only the last report can be read, here the one for FakeAsyncXmlCmd, whose id is 5.
    s.OthersLast(name, 64, &type, ints, 0, command, 64);
    EXPECT_STREQ(L"ReportIEAndJSError", name);
    EXPECT_EQ(VT_I4 | 0x10000, type);  // a VT_I4 argument and a result VARIANT
    EXPECT_EQ(2, ints[0]);
    EXPECT_EQ(5, ints[1]);
    EXPECT_EQ(0, ints[2]);
    EXPECT_EQ(0, ints[3]);
    EXPECT_STREQ(L"doSomething()", command);
    // The command is the only text sent along; the four places after it must be empty.
    for (int i = 1; i < 5; ++i) {
        s.OthersLast(nullptr, 0, nullptr, nullptr, i, empty, 64);
        EXPECT_STREQ(L"", empty) << i;
    }
    EXPECT_TRUE(log.Has(L"CExternalDisp::Invoke, Error dispIdMember is:5, bstrCmd is [doSomething()]")) << log.All();

    // The first capture already holds the error lines of the calls above, so their absence can be
    // shown only with a new one.
    LogLines fresh;
    Args two;
    two.Text(L"a").Text(L"b");
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, Call(d, CExternalDisp::kWebPerformSync, two));
    EXPECT_FALSE(fresh.Has(L"Error dispIdMember")) << fresh.All();
    // The number of arguments is checked before the report is made, so the count stays at 3.
    EXPECT_EQ(3, s.OthersCalls());
}

// ---------------------------------------------------------------- a real script

namespace {

// A script site that offers the object as the script's "external".
class Site : public IActiveScriptSite {
public:
    // The object is kept without a reference of its own, so it must outlive the site.
    explicit Site(IDispatch* external) : m_external(external) {}
    // No reference is added because this object does not count any.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
        if (riid == IID_IUnknown || riid == IID_IActiveScriptSite) {
            *ppv = static_cast<IActiveScriptSite*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count is a fixed number: the site lives on the stack and must never delete itself. The
    // engine therefore has to be finished with it before the test returns.
    ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetLCID(LCID*) override { return E_NOTIMPL; }
    // The engine calls this when it needs the object behind a name. Only "external" is known, and
    // it is handed out through QueryInterface, so the engine receives a counted reference that it
    // must give back. No type information is offered.
    HRESULT STDMETHODCALLTYPE GetItemInfo(LPCOLESTR name, DWORD mask, IUnknown** item, ITypeInfo** info) override {
        if (info) *info = nullptr;
        if (wcscmp(name, L"external") != 0) return TYPE_E_ELEMENTNOTFOUND;
        if ((mask & SCRIPTINFO_IUNKNOWN) && item) return m_external->QueryInterface(IID_IUnknown, (void**)item);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetDocVersionString(BSTR*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE OnScriptTerminate(const VARIANT*, const EXCEPINFO*) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnStateChange(SCRIPTSTATE) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnScriptError(IActiveScriptError*) override {
        ++errors;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnEnterScript() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnLeaveScript() override { return S_OK; }
    int errors = 0;

private:
    IDispatch* m_external;
};

const IID kIActiveScriptParse32 = {0xbb1a2ae2, 0xa4f9, 0x11cf, {0x8f, 0x20, 0x00, 0x80, 0x5f, 0x2c, 0xd0, 0x64}};

}  // namespace

TEST_F(ExternalDispTest, ARealScriptCallsTheObject) {
    // Must come before the engine is created. Both the skip below and the normal end balance it
    // with CoUninitialize.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CLSID jscript = {};
    ASSERT_EQ(S_OK, CLSIDFromString(const_cast<LPOLESTR>(L"{f414c260-6ac0-11cf-b6d1-00aa00bbbb58}"), &jscript));
    IActiveScript* engine = nullptr;
    HRESULT hr = CoCreateInstance(jscript, nullptr, CLSCTX_INPROC_SERVER, IID_IActiveScript, (void**)&engine);
    // Where no engine is installed the test is skipped, since that says nothing about the object.
    if (FAILED(hr)) {
        CoUninitialize();
        GTEST_SKIP() << "no JScript engine here: 0x" << std::hex << hr;
    }
    IActiveScriptParse32* parse = nullptr;
    ASSERT_EQ(S_OK, engine->QueryInterface(kIActiveScriptParse32, (void**)&parse));
    int form = 3;
    CExternalDisp external(form, L"https://y.vorello.com/");
    Site site(&external);
    // The order matters: the engine needs its site first, then InitNew, and the name "external"
    // has to be known before a script can use it.
    ASSERT_EQ(S_OK, engine->SetScriptSite(&site));
    ASSERT_EQ(S_OK, parse->InitNew());
    ASSERT_EQ(S_OK, engine->AddNamedItem(L"external", SCRIPTITEM_ISVISIBLE));
    ASSERT_EQ(S_OK, engine->SetScriptState(SCRIPTSTATE_STARTED));

    // Runs one expression and gives its value as text. "(failed)" means that the script could not
    // be parsed or ended with an error, "(no text)" that its value has no text form.
    auto eval = [&](const wchar_t* expression) {
        VARIANT v;
        VariantInit(&v);
        EXCEPINFO e = {};
        HRESULT r = parse->ParseScriptText(expression, nullptr, nullptr, nullptr, 0, 0, SCRIPTTEXT_ISEXPRESSION, &v, &e);
        std::wstring text = L"(failed)";
        if (SUCCEEDED(r)) {
            VARIANT t;
            VariantInit(&t);
            text = SUCCEEDED(VariantChangeType(&t, &v, 0, VT_BSTR)) && V_BSTR(&t) ? V_BSTR(&t) : L"(no text)";
            VariantClear(&t);
        }
        // The error texts are the caller's to free; those that were not set are null, which
        // SysFreeString accepts.
        SysFreeString(e.bstrSource);
        SysFreeString(e.bstrDescription);
        SysFreeString(e.bstrHelpFile);
        VariantClear(&v);
        return text;
    };
    EXPECT_EQ(L"true", eval(L"String(external.CB_IsOurCustomBrowser())"));
    eval(L"external.ClientStorage('set', 'n', 123)");  // a number where text is expected
    EXPECT_EQ(L"123", eval(L"external.ClientStorage('get', 'n', '')"));
    EXPECT_EQ(L"123", Stored(L"n"));
    // A script's null arrives as VT_NULL, which does not convert to text. The failure reaches the
    // script as an exception, and the try block turns it into a value that can be compared.
    EXPECT_EQ(L"caught", eval(L"(function(){ try { external.ClientStorage('set', null, 'x'); return 'no'; }"
                              L" catch (e) { return 'caught'; } })()"));
    // Two arguments are one too many for this method, so the script sees an exception here too.
    EXPECT_EQ(L"caught", eval(L"(function(){ try { external.WebPerformSync('a', 'b'); return 'no'; }"
                              L" catch (e) { return 'caught'; } })()"));
    EXPECT_EQ(L"caught", eval(L"(function(){ try { external.ClientStorage('get'); return 'no'; }"
                              L" catch (e) { return 'caught'; } })()"));
    // Joining 70000 empty elements puts an "x" between each pair and gives 69999 characters, more
    // than the 65536 allowed for a value.
    EXPECT_EQ(L"caught", eval(L"(function(){ var s = new Array(70000).join('x');"
                              L" try { external.ClientStorage('set', 'big', s); return 'no'; }"
                              L" catch (e) { return 'caught'; } })()"));
    EXPECT_EQ(L"(absent)", Stored(L"big"));
    eval(L"external.ClientInterfaceForWeb('from script', 1)");
    int formSeen = 0;
    EXPECT_EQ(L"from script", s.LastCommand(&formSeen));
    // The kind 1 sends the form id along, here the 3 given to the constructor.
    EXPECT_EQ(3, formSeen);
    EXPECT_EQ(L"caught", eval(L"(function(){ try { external.NoSuchThing(); return 'no'; }"
                              L" catch (e) { return 'caught'; } })()"));

    // Closing makes the engine let go of the site and of the object. It has to happen before the
    // count is checked and before both leave the scope.
    engine->Close();
    parse->Release();
    engine->Release();
    CoUninitialize();
    // AddRef returns the count with its own reference included, so one less is what was left
    // before it. The Release after it brings the count back to 0, which the destructor asserts.
    EXPECT_EQ(0, external.AddRef() - 1);  // the engine gave back every reference
    external.Release();
}
