// COM owners with the ATL shapes: CComBSTR (one BSTR), CComVariant (a VARIANT),
// CComPtr / CComQIPtr (one interface pointer). Taking the address (&x) of an
// owner that already holds something releases it first, so an out parameter
// never leaks the old value.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <oleauto.h>
#include <unknwn.h>

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

namespace ATL {

// ---------------------------------------------------------------- BSTR
class CComBSTR {
public:
    // Null or a string owned by this object. It is public, so code that overwrites it directly
    // must free the old string itself.
    BSTR m_str;

    CComBSTR() noexcept : m_str(nullptr) {}
    explicit CComBSTR(int nSize) : m_str(nSize > 0 ? SysAllocStringLen(nullptr, (UINT)nSize) : nullptr) {
        // SysAllocStringLen leaves the text unset when given no source; nSize + 1 clears the
        // terminator too.
        if (m_str) memset(m_str, 0, (nSize + 1) * sizeof(OLECHAR));
    }
    // Copies exactly nSize characters, NULs included, whereas the next constructor stops at the
    // first NUL.
    CComBSTR(int nSize, LPCOLESTR sz) : m_str(nSize >= 0 ? SysAllocStringLen(sz, (UINT)nSize) : nullptr) {}
    CComBSTR(LPCOLESTR sz) : m_str(sz ? SysAllocString(sz) : nullptr) {}
    CComBSTR(LPCSTR sz) : m_str(FromNarrow(sz)) {}
    CComBSTR(const CComBSTR& o) : m_str(o.Copy()) {}
    CComBSTR(CComBSTR&& o) noexcept : m_str(o.m_str) { o.m_str = nullptr; }
    ~CComBSTR() { SysFreeString(m_str); }

    CComBSTR& operator=(const CComBSTR& o) {
        // Equal pointers mean self-assignment or two nulls, and neither needs work.
        if (m_str != o.m_str) {
            BSTR n = o.Copy();
            SysFreeString(m_str);
            m_str = n;
        }
        return *this;
    }
    CComBSTR& operator=(CComBSTR&& o) noexcept {
        if (this != std::addressof(o)) {
            SysFreeString(m_str);
            m_str = o.m_str;
            o.m_str = nullptr;
        }
        return *this;
    }
    CComBSTR& operator=(LPCOLESTR sz) {
        // Assigning the string its own pointer changes nothing. A pointer into its middle works as
        // well, because the copy is made before the old text is freed.
        if (sz != m_str) {
            BSTR n = sz ? SysAllocString(sz) : nullptr;
            SysFreeString(m_str);
            m_str = n;
        }
        return *this;
    }
    CComBSTR& operator=(LPCSTR sz) {
        BSTR n = FromNarrow(sz);
        SysFreeString(m_str);
        m_str = n;
        return *this;
    }

    operator BSTR() const noexcept { return m_str; }
    // Discards the present text, so it suits out parameters and not in/out ones. Code that wants
    // the object's own address uses std::addressof, as the move assignment does.
    BSTR* operator&() noexcept {
        Empty();
        return &m_str;
    }
    bool operator!() const noexcept { return m_str == nullptr; }

    unsigned int Length() const noexcept { return SysStringLen(m_str); }
    unsigned int ByteLength() const noexcept { return SysStringByteLen(m_str); }
    // Copies by byte length, which keeps embedded NULs and an odd number of bytes.
    BSTR Copy() const { return m_str ? SysAllocStringByteLen((const char*)m_str, SysStringByteLen(m_str)) : nullptr; }
    HRESULT CopyTo(BSTR* p) const {
        if (!p) return E_POINTER;
        *p = Copy();
        // A null result is an error only if there was a string to copy.
        return (!*p && m_str) ? E_OUTOFMEMORY : S_OK;
    }
    void Attach(BSTR s) noexcept {
        if (s != m_str) {
            SysFreeString(m_str);
            m_str = s;
        }
    }
    // The caller now owns the string and has to free it with SysFreeString.
    BSTR Detach() noexcept {
        BSTR s = m_str;
        m_str = nullptr;
        return s;
    }
    void Empty() noexcept {
        SysFreeString(m_str);
        m_str = nullptr;
    }

    HRESULT Append(LPCOLESTR sz, int n) {
        if (!sz || n <= 0) return S_OK;
        UINT old = Length();
        // Adding 3 characters to "ab" allocates 5 plus a terminator, copies the new ones to b[2]
        // through b[4] and sets b[5] to 0.
        BSTR b = SysAllocStringLen(nullptr, old + (UINT)n);
        if (!b) return E_OUTOFMEMORY;
        if (old) memcpy(b, m_str, old * sizeof(OLECHAR));
        memcpy(b + old, sz, n * sizeof(OLECHAR));
        b[old + n] = 0;
        // Freed after the copying, because sz may point into the old text; on the E_OUTOFMEMORY
        // path the old text stays.
        SysFreeString(m_str);
        m_str = b;
        return S_OK;
    }
    HRESULT Append(LPCOLESTR sz) { return sz ? Append(sz, (int)wcslen(sz)) : S_OK; }
    HRESULT Append(const CComBSTR& s) { return AppendBSTR(s.m_str); }
    HRESULT Append(LPCSTR sz) { CComBSTR w(sz); return Append(w); }
    HRESULT Append(OLECHAR ch) { return Append(&ch, 1); }
    HRESULT AppendBSTR(BSTR s) {
        // A BSTR may hold NULs: copy by its length, and a copy of ourselves first.
        if (s == m_str && s) { CComBSTR copy(*this); return Append(copy.m_str, (int)copy.Length()); }
        return Append(s, (int)SysStringLen(s));
    }
    CComBSTR& operator+=(const CComBSTR& s) { Append(s); return *this; }
    CComBSTR& operator+=(LPCOLESTR sz) { Append(sz); return *this; }

    // Converts in place by length, so text behind an embedded NUL changes too; a null string is
    // left alone.
    HRESULT ToLower() { if (m_str) CharLowerBuffW(m_str, Length()); return S_OK; }
    HRESULT ToUpper() { if (m_str) CharUpperBuffW(m_str, Length()); return S_OK; }

    // A null BSTR equals an empty one, as the system's comparison has it.
    bool operator==(const CComBSTR& o) const { return Equal(m_str, Length(), o.m_str, o.Length()); }
    bool operator!=(const CComBSTR& o) const { return !(*this == o); }
    bool operator==(LPCOLESTR sz) const { return Equal(m_str, Length(), sz, sz ? (UINT)wcslen(sz) : 0); }
    bool operator!=(LPCOLESTR sz) const { return !(*this == sz); }
    // wcscmp needs real pointers, so a null string is ordered like an empty one.
    bool operator<(const CComBSTR& o) const { return wcscmp(m_str ? m_str : L"", o.m_str ? o.m_str : L"") < 0; }

private:
    static bool Equal(const OLECHAR* a, UINT an, const OLECHAR* b, UINT bn) {
        // The zero-length test comes before memcmp, which must not be given null pointers.
        return an == bn && (an == 0 || memcmp(a, b, an * sizeof(OLECHAR)) == 0);
    }
    static BSTR FromNarrow(LPCSTR sz) {
        if (!sz) return nullptr;
        // The length -1 makes the count include the terminator: "abc" gives 4. SysAllocStringLen
        // adds a terminator of its own, so 3 is requested and the second call fills all 4 units.
        int n = MultiByteToWideChar(CP_ACP, 0, sz, -1, nullptr, 0);
        if (n <= 0) return nullptr;
        BSTR b = SysAllocStringLen(nullptr, (UINT)(n - 1));
        if (b) MultiByteToWideChar(CP_ACP, 0, sz, -1, b, n);
        return b;
    }
};

// ---------------------------------------------------------------- VARIANT
class CComVariant : public tagVARIANT {
public:
    CComVariant() noexcept { ::VariantInit(this); }
    ~CComVariant() { Clear(); }
    // VariantInit has to come first, because VariantCopy clears its destination and would
    // otherwise free whatever the raw memory seemed to hold.
    CComVariant(const VARIANT& v) { ::VariantInit(this); InternalCopy(&v); }
    CComVariant(const CComVariant& v) { ::VariantInit(this); InternalCopy(&v); }
    CComVariant(LPCOLESTR sz) { ::VariantInit(this); *this = sz; }
    CComVariant(LPCSTR sz) { ::VariantInit(this); *this = sz; }
    CComVariant(const CComBSTR& s) { ::VariantInit(this); *this = s.m_str; }
    // VARIANT_TRUE is -1 and not 1, so the bool is mapped and not cast.
    CComVariant(bool b) { ::VariantInit(this); V_VT(this) = VT_BOOL; V_BOOL(this) = b ? VARIANT_TRUE : VARIANT_FALSE; }
    CComVariant(int n) { ::VariantInit(this); V_VT(this) = VT_I4; V_I4(this) = n; }
    CComVariant(unsigned int n) { ::VariantInit(this); V_VT(this) = VT_UI4; V_UI4(this) = n; }
    CComVariant(long n, VARTYPE vt = VT_I4) {
        ::VariantInit(this);
        // VT_ERROR stores n as an error code; for other vt values the result is a plain VT_I4.
        if (vt == VT_ERROR) { V_VT(this) = VT_ERROR; V_ERROR(this) = n; }
        else { V_VT(this) = VT_I4; V_I4(this) = n; }
    }
    CComVariant(unsigned long n) { ::VariantInit(this); V_VT(this) = VT_UI4; V_UI4(this) = n; }
    CComVariant(BYTE n) { ::VariantInit(this); V_VT(this) = VT_UI1; V_UI1(this) = n; }
    CComVariant(short n) { ::VariantInit(this); V_VT(this) = VT_I2; V_I2(this) = n; }
    CComVariant(unsigned short n) { ::VariantInit(this); V_VT(this) = VT_UI2; V_UI2(this) = n; }
    CComVariant(LONGLONG n) { ::VariantInit(this); V_VT(this) = VT_I8; V_I8(this) = n; }
    CComVariant(ULONGLONG n) { ::VariantInit(this); V_VT(this) = VT_UI8; V_UI8(this) = n; }
    CComVariant(float f) { ::VariantInit(this); V_VT(this) = VT_R4; V_R4(this) = f; }
    CComVariant(double d) { ::VariantInit(this); V_VT(this) = VT_R8; V_R8(this) = d; }
    CComVariant(IDispatch* p) {
        ::VariantInit(this);
        V_VT(this) = VT_DISPATCH;
        V_DISPATCH(this) = p;
        // The variant holds its own reference, which VariantClear gives back.
        if (p) p->AddRef();
    }
    CComVariant(IUnknown* p) {
        ::VariantInit(this);
        V_VT(this) = VT_UNKNOWN;
        V_UNKNOWN(this) = p;
        if (p) p->AddRef();
    }

    CComVariant& operator=(const CComVariant& v) { if (this != &v) InternalCopy(&v); return *this; }
    CComVariant& operator=(const VARIANT& v) { if (static_cast<const VARIANT*>(this) != &v) InternalCopy(&v); return *this; }
    CComVariant& operator=(LPCOLESTR sz) {
        // Copied before Clear, since sz may be the very BSTR this variant holds.
        BSTR b = sz ? SysAllocString(sz) : nullptr;
        Clear();
        // A null sz gives a VT_BSTR holding null, not VT_EMPTY.
        V_VT(this) = VT_BSTR;
        V_BSTR(this) = b;
        // A failed allocation shows up in the value itself, because an assignment has no result
        // code.
        if (sz && !b) { V_VT(this) = VT_ERROR; V_ERROR(this) = E_OUTOFMEMORY; }
        return *this;
    }
    CComVariant& operator=(LPCSTR sz) {
        CComBSTR w(sz);
        Clear();
        V_VT(this) = VT_BSTR;
        V_BSTR(this) = w.Detach();
        return *this;
    }
    // Clear comes first here and in the overloads below: it releases a string or interface held so
    // far, which overwriting the type tag would leak.
    CComVariant& operator=(bool b) { Clear(); V_VT(this) = VT_BOOL; V_BOOL(this) = b ? VARIANT_TRUE : VARIANT_FALSE; return *this; }
    CComVariant& operator=(int n) { Clear(); V_VT(this) = VT_I4; V_I4(this) = n; return *this; }
    CComVariant& operator=(long n) { Clear(); V_VT(this) = VT_I4; V_I4(this) = n; return *this; }
    CComVariant& operator=(unsigned int n) { Clear(); V_VT(this) = VT_UI4; V_UI4(this) = n; return *this; }
    CComVariant& operator=(unsigned long n) { Clear(); V_VT(this) = VT_UI4; V_UI4(this) = n; return *this; }
    CComVariant& operator=(LONGLONG n) { Clear(); V_VT(this) = VT_I8; V_I8(this) = n; return *this; }
    CComVariant& operator=(ULONGLONG n) { Clear(); V_VT(this) = VT_UI8; V_UI8(this) = n; return *this; }
    CComVariant& operator=(double d) { Clear(); V_VT(this) = VT_R8; V_R8(this) = d; return *this; }

    bool operator==(const VARIANT& v) const {
        // The types must match before values count: a VT_I2 of 1 differs from a VT_I4 of 1.
        if (V_VT(this) != V_VT(&v)) return false;
        // Settled here because VarCmp answers VARCMP_NULL when VT_NULL is involved, so two nulls
        // would not compare as equal.
        if (V_VT(this) == VT_EMPTY || V_VT(this) == VT_NULL) return true;
        return ::VarCmp(const_cast<VARIANT*>(static_cast<const VARIANT*>(this)), const_cast<VARIANT*>(&v),
                        LOCALE_USER_DEFAULT, 0) == static_cast<HRESULT>(VARCMP_EQ);
    }
    bool operator!=(const VARIANT& v) const { return !(*this == v); }

    HRESULT Clear() { return ::VariantClear(this); }
    HRESULT Copy(const VARIANT* src) { return src ? InternalCopy(src) : E_POINTER; }
    HRESULT CopyTo(BSTR* out) const {
        if (!out) return E_POINTER;
        // No conversion is made; call ChangeType with VT_BSTR first for other types.
        if (V_VT(this) != VT_BSTR) return DISP_E_TYPEMISMATCH;
        *out = V_BSTR(this) ? SysAllocStringByteLen((const char*)V_BSTR(this), SysStringByteLen(V_BSTR(this))) : nullptr;
        return S_OK;
    }
    HRESULT Attach(VARIANT* src) {
        if (!src) return E_INVALIDARG;
        HRESULT hr = Clear();
        if (FAILED(hr)) return hr;
        memcpy(static_cast<VARIANT*>(this), src, sizeof(VARIANT));
        // The bytes were moved and not copied, so the source is marked empty to keep a later
        // VariantClear from freeing the same data.
        V_VT(src) = VT_EMPTY;
        return S_OK;
    }
    HRESULT Detach(VARIANT* dest) {
        if (!dest) return E_POINTER;
        // dest must be an initialised VARIANT, as its old content is released before the value
        // moves in.
        HRESULT hr = ::VariantClear(dest);
        if (FAILED(hr)) return hr;
        memcpy(dest, static_cast<VARIANT*>(this), sizeof(VARIANT));
        V_VT(this) = VT_EMPTY;
        return S_OK;
    }
    HRESULT ChangeType(VARTYPE vt, const VARIANT* src = nullptr) {
        // Without src the variant is converted in place, which VariantChangeType permits.
        VARIANT* from = const_cast<VARIANT*>(src ? src : this);
        return ::VariantChangeType(this, from, 0, vt);
    }

private:
    HRESULT InternalCopy(const VARIANT* src) {
        HRESULT hr = ::VariantCopy(this, const_cast<VARIANT*>(src));
        // A failed copy leaves a VT_ERROR carrying the HRESULT, so constructors and assignments
        // also leave a trace of it.
        if (FAILED(hr)) {
            V_VT(this) = VT_ERROR;
            V_ERROR(this) = hr;
        }
        return hr;
    }
};
// Adding a data member or a virtual function would break this, and with it the casts and memcpy
// calls that treat the object as a plain VARIANT.
static_assert(sizeof(CComVariant) == sizeof(VARIANT), "a CComVariant is a VARIANT");

// ---------------------------------------------------------------- interface pointers
template <class T>
class CComPtr {
public:
    // Null or a pointer on which this object owns one reference.
    T* p;

    CComPtr() noexcept : p(nullptr) {}
    // Adds a reference of its own, so the caller keeps the one it had; Attach takes over the
    // caller's reference instead.
    CComPtr(T* lp) noexcept : p(lp) { if (p) p->AddRef(); }
    CComPtr(const CComPtr& o) noexcept : p(o.p) { if (p) p->AddRef(); }
    CComPtr(CComPtr&& o) noexcept : p(o.p) { o.p = nullptr; }
    ~CComPtr() { if (p) p->Release(); }

    CComPtr& operator=(T* lp) noexcept {
        if (lp != p) {
            // The new object is referenced before the old one is released, because the old one may
            // be what keeps the new one alive.
            if (lp) lp->AddRef();
            T* old = p;
            // p is updated before the old object is released, since its Release can run code that
            // comes back to this pointer.
            p = lp;
            if (old) old->Release();
        }
        return *this;
    }
    CComPtr& operator=(const CComPtr& o) noexcept { return *this = o.p; }
    CComPtr& operator=(CComPtr&& o) noexcept {
        // std::addressof is needed, as the overloaded & would release the source.
        if (this != std::addressof(o)) {
            T* old = p;
            p = o.p;
            o.p = nullptr;
            if (old) old->Release();
        }
        return *this;
    }

    operator T*() const noexcept { return p; }
    T& operator*() const noexcept { return *p; }
    T* operator->() const noexcept { return p; }
    T** operator&() noexcept {
        // The callee will overwrite p without releasing it, so the reference held must go first.
        Release();
        return &p;
    }
    bool operator!() const noexcept { return p == nullptr; }
    bool operator==(T* o) const noexcept { return p == o; }
    bool operator!=(T* o) const noexcept { return p != o; }

    void Release() noexcept {
        T* old = p;
        p = nullptr;
        if (old) old->Release();
    }
    void Attach(T* lp) noexcept {
        if (p != lp) {
            T* old = p;
            p = lp;
            if (old) old->Release();
        }
    }
    // Hands the reference to the caller, who must release it; the count does not change.
    T* Detach() noexcept {
        T* r = p;
        p = nullptr;
        return r;
    }
    HRESULT CopyTo(T** out) const noexcept {
        if (!out) return E_POINTER;
        *out = p;
        // The reference added here belongs to the caller.
        if (p) p->AddRef();
        return S_OK;
    }
    template <class Q>
    HRESULT QueryInterface(Q** out) const noexcept {
        if (!out) return E_POINTER;
        *out = nullptr;
        return p ? p->QueryInterface(__uuidof(Q), reinterpret_cast<void**>(out)) : E_POINTER;
    }
    // Two pointers name one object when their IUnknown identities match.
    bool IsEqualObject(IUnknown* other) const noexcept {
        if (!p && !other) return true;
        if (!p || !other) return false;
        IUnknown* a = nullptr;
        IUnknown* b = nullptr;
        // COM promises one fixed IUnknown pointer per object, while its other interface pointers
        // may differ, so comparing p with other directly would not be enough.
        p->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&a));
        other->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&b));
        // Testing a keeps two failed queries, both null, from passing as the same object.
        bool same = a && a == b;
        if (a) a->Release();
        if (b) b->Release();
        return same;
    }
    HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept {
        // The new pointer is written straight into p, so the old reference has to go first; after
        // a failed creation this object is empty.
        Release();
        return ::CoCreateInstance(clsid, outer, context, __uuidof(T), reinterpret_cast<void**>(&p));
    }
    HRESULT CoCreateInstance(LPCOLESTR progId, IUnknown* outer = nullptr, DWORD context = CLSCTX_ALL) noexcept {
        CLSID clsid;
        // If the ProgID is unknown, the pointer held so far stays, because the release happens in
        // the overload called on success.
        HRESULT hr = ::CLSIDFromProgID(progId, &clsid);
        return SUCCEEDED(hr) ? CoCreateInstance(clsid, outer, context) : hr;
    }
};

// Holds T queried from whatever interface it is given. piid null: T's own id.
template <class T, const IID* piid = nullptr>
class CComQIPtr : public CComPtr<T> {
public:
    CComQIPtr() noexcept {}
    CComQIPtr(T* lp) noexcept : CComPtr<T>(lp) {}
    CComQIPtr(const CComQIPtr& o) noexcept : CComPtr<T>(o.p) {}
    // Starts from null and queries, so an unsupported interface shows as an empty pointer; there
    // is no HRESULT to look at.
    CComQIPtr(IUnknown* unk) noexcept { Query(unk); }
    CComQIPtr& operator=(T* lp) noexcept { CComPtr<T>::operator=(lp); return *this; }
    CComQIPtr& operator=(const CComQIPtr& o) noexcept { CComPtr<T>::operator=(o.p); return *this; }
    CComQIPtr& operator=(IUnknown* unk) noexcept {
        // The old reference is kept until after the query, as it may be what keeps unk alive. If
        // the query fails the object ends up empty, without the old pointer.
        T* old = this->p;
        this->p = nullptr;
        Query(unk);
        if (old) old->Release();
        return *this;
    }

private:
    void Query(IUnknown* unk) noexcept {
        // p must be null on entry: it is overwritten without a release, and stays null when unk is
        // null.
        if (unk) unk->QueryInterface(piid ? *piid : __uuidof(T), reinterpret_cast<void**>(&this->p));
    }
};

// Needed because with T as IUnknown the T* and IUnknown* overloads would be the same function
// declared twice. No query is made here, and piid is not used.
template <const IID* piid>
class CComQIPtr<IUnknown, piid> : public CComPtr<IUnknown> {
public:
    CComQIPtr() noexcept {}
    CComQIPtr(IUnknown* lp) noexcept : CComPtr<IUnknown>(lp) {}
    CComQIPtr(const CComQIPtr& o) noexcept : CComPtr<IUnknown>(o.p) {}
    CComQIPtr& operator=(IUnknown* lp) noexcept { CComPtr<IUnknown>::operator=(lp); return *this; }
    CComQIPtr& operator=(const CComQIPtr& o) noexcept { CComPtr<IUnknown>::operator=(o.p); return *this; }
};

}  // namespace ATL

using namespace ATL;
