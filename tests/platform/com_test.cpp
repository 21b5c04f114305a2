#include <gtest/gtest.h>
#include <windows.h>

#include <atlbase.h>
#include <atlstr.h>

namespace {

// A small COM object that counts its references and answers IUnknown and
// IPersist (any second interface with a known id will do).
class Counted : public IPersist {
public:
    long refs = 1;
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
    ULONG STDMETHODCALLTYPE Release() override { return --refs; }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (!out) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IPersist) {
            *out = static_cast<IPersist*>(this);
            AddRef();
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override {
        *id = CLSID_NULL;
        return S_OK;
    }
};

}  // namespace

TEST(ComBstr, OwnsCopiesAndAppends) {
    CComBSTR a(L"first");
    EXPECT_EQ(a.Length(), 5u);
    CComBSTR b = a;
    EXPECT_NE(b.m_str, a.m_str);
    EXPECT_TRUE(a == b);
    b.Append(L" second");
    b += CComBSTR("!");  // narrow text through the ANSI code page
    EXPECT_STREQ(b, L"first second!");
    b.AppendBSTR(b);
    EXPECT_EQ(b.Length(), 26u);

    CComBSTR nul(3, L"a\0b");  // a BSTR may hold NULs
    CComBSTR nulCopy(nul);
    EXPECT_EQ(nulCopy.Length(), 3u);
    EXPECT_TRUE(nulCopy == nul);
    EXPECT_FALSE(nul == CComBSTR(L"a"));

    CString formatted;
    formatted.Format(L"<%s>", a);  // a BSTR owner formats as its text
    EXPECT_STREQ(formatted, L"<first>");

    CComBSTR empty;
    EXPECT_TRUE(!empty);
    EXPECT_TRUE(empty == L"");  // null and empty are equal
    EXPECT_TRUE(empty == CComBSTR(L""));

    BSTR out = nullptr;
    EXPECT_EQ(a.CopyTo(&out), S_OK);
    EXPECT_STREQ(out, L"first");
    CComBSTR owner;
    owner.Attach(out);
    EXPECT_STREQ(owner.Detach(), L"first");
    SysFreeString(out);

    CComBSTR filled(L"old");
    BSTR* slot = &filled;  // frees the old text before the out parameter
    EXPECT_EQ(*slot, nullptr);
    *slot = SysAllocString(L"new");
    EXPECT_STREQ(filled, L"new");
}

TEST(ComVariant, TypesCopiesAndConversions) {
    CComVariant i(42);
    EXPECT_EQ(V_VT(&i), VT_I4);
    CComVariant b(true);
    EXPECT_EQ(V_VT(&b), VT_BOOL);
    EXPECT_EQ(V_BOOL(&b), VARIANT_TRUE);
    CComVariant big((LONGLONG)1 << 40);
    EXPECT_EQ(V_VT(&big), VT_I8);
    CComVariant s(L"text");
    EXPECT_EQ(V_VT(&s), VT_BSTR);
    CComVariant copy(s);
    EXPECT_NE(V_BSTR(&copy), V_BSTR(&s));
    EXPECT_TRUE(copy == s);
    EXPECT_TRUE(copy != i);

    CComVariant n(L"123");
    EXPECT_EQ(n.ChangeType(VT_I4), S_OK);
    EXPECT_EQ(V_I4(&n), 123);
    CComVariant bad(L"not a number");
    EXPECT_NE(bad.ChangeType(VT_I4), S_OK);

    BSTR out = nullptr;
    EXPECT_EQ(s.CopyTo(&out), S_OK);
    EXPECT_STREQ(out, L"text");
    SysFreeString(out);
    EXPECT_EQ(i.CopyTo(&out), DISP_E_TYPEMISMATCH);

    VARIANT raw;
    VariantInit(&raw);
    EXPECT_EQ(s.Detach(&raw), S_OK);
    EXPECT_EQ(V_VT(&s), VT_EMPTY);
    CComVariant back;
    EXPECT_EQ(back.Attach(&raw), S_OK);
    EXPECT_EQ(V_VT(&raw), VT_EMPTY);
    EXPECT_STREQ(V_BSTR(&back), L"text");
}

TEST(ComPtr, CountsReferencesAndQueries) {
    Counted obj;
    {
        CComPtr<IPersist> p(&obj);
        EXPECT_EQ(obj.refs, 2);
        CComPtr<IPersist> q = p;
        EXPECT_EQ(obj.refs, 3);
        CComPtr<IPersist> moved(std::move(q));
        EXPECT_EQ(obj.refs, 3);
        EXPECT_TRUE(!q);
        CComPtr<IUnknown> unk;
        EXPECT_EQ(p.QueryInterface(&unk), S_OK);
        EXPECT_EQ(obj.refs, 4);
        EXPECT_TRUE(p.IsEqualObject(unk));
        CComQIPtr<IPersist> qi(unk.p);
        EXPECT_TRUE(qi);
        EXPECT_EQ(obj.refs, 5);
        CComQIPtr<IStream> none(unk.p);
        EXPECT_TRUE(!none);
        IPersist** slot = &moved;  // the old pointer is released first
        EXPECT_EQ(*slot, nullptr);
        EXPECT_EQ(obj.refs, 4);
    }
    EXPECT_EQ(obj.refs, 1);

    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    {
        CComPtr<IUnknown> missing;
        CLSID none = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
        EXPECT_TRUE(FAILED(missing.CoCreateInstance(none)));
        EXPECT_TRUE(!missing);
    }
    CoUninitialize();
}
