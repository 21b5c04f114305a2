// Reference-counted strings with the in-memory shape of the ATL strings the
// client's modules are built with: the object is one pointer to NUL-terminated
// characters, and just before the characters sits the header
// { string manager, data length, allocated length, reference count }.
// A CString& handed across an export, or a CString inside a shared record,
// therefore reads the same in every module.
//
// Memory always goes back to the manager named in the header, so a string
// made in one module and released in another frees through the code that
// allocated it. The library's manager lives in VorelloCommon.dll.
//
// Formats follow the Windows run time: in a wide format %s is wide text, in a
// narrow one narrow text; %S is the other width. Pass strings to Format as
// GetString() or (LPCWSTR) casts: GCC does not pass class objects through
// "..." as a plain pointer the way MSVC does.
#pragma once

#include "vcexport.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <cctype>
#include <new>
#include <type_traits>
#include <utility>

namespace ATL {

// Gives narrow and wide text one copy-on-write string class whose object is a single pointer, so
// copying a string normally adds a reference instead of copying characters. The traits supply what
// differs between the two widths, and CStringT builds everything else on them. An edit in place
// first calls GetBuffer, which forks a shared buffer or grows a small one, then writes, then calls
// ReleaseBufferSetLength, which stores the length and the terminator. That order matters, since
// GetBuffer may move the text and leave older pointers stale. A negative reference count marks a
// locked buffer, and copying such a string copies its characters.
struct CStringData;

// Slot order and calling convention match the ATL interface, so a string
// whose header names a manager from another module is freed by that module.
struct IAtlStringMgr {
    // Lengths are in characters without the terminator and nCharSize is bytes per character. The
    // strings take the result as holding one reference, and turn null into std::bad_alloc.
    virtual CStringData* __thiscall Allocate(int nAllocLength, int nCharSize) = 0;
    virtual void __thiscall Free(CStringData* pData) = 0;
    // Grow calls this only on a buffer that is not shared, because the block may move and other
    // holders would keep the old address. The contents must survive the move.
    virtual CStringData* __thiscall Reallocate(CStringData* pData, int nAllocLength, int nCharSize) = 0;
    // The result already carries a reference for the caller, so it is attached without AddRef and
    // balanced by a later Release.
    virtual CStringData* __thiscall GetNilString() = 0;
    // Names the manager that new buffers should come from when a string is copied or forked. The
    // library's own manager returns itself.
    virtual IAtlStringMgr* __thiscall Clone() = 0;
};

// The header that sits directly in front of the characters. Field order and sizes are shared with
// other modules, so nothing may be added, moved or resized.
struct CStringData {
    IAtlStringMgr* pStringMgr;
    int nDataLength;   // characters, without the terminator
    int nAllocLength;  // characters the buffer holds, without the terminator
    // A count of 1 means one owner who may write in place. Each lock on top of the first lowers a
    // negative count further, so -2 is a buffer locked twice.
    long nRefs;        // > 1 shared, < 0 locked

    // The characters start right after the header, so this + 1 is their address. CStringT::GetData
    // does the reverse step.
    void* data() { return this + 1; }
    void AddRef() { InterlockedIncrement(&nRefs); }
    // Gives up one reference and frees the block through its own manager when it was the last. The
    // header may be gone afterwards, so callers read what they need from it first.
    void Release() {
        // The only reference (or a locked buffer, owned by one string): no
        // other string can take a reference meanwhile, so no interlocked step.
        if (nRefs <= 1 || InterlockedDecrement(&nRefs) <= 0) pStringMgr->Free(this);
    }
    bool IsLocked() const { return nRefs < 0; }
    bool IsShared() const { return nRefs > 1; }
    // A locked buffer is owned by one string only, so no interlocked step.
    void Lock() {
        // From one owner the count goes 1, 0 and is then set to -1, because 0 is not a locked
        // state. A second lock gives -2. The caller must have made the buffer unshared first: a
        // count of 2 would drop to 1 and lose a reference.
        --nRefs;
        if (nRefs == 0) nRefs = -1;
    }
    void Unlock() {
        if (IsLocked()) {
            // Undoes one Lock: -2 becomes -1 and stays locked, while -1 passes through 0 back to
            // 1, an ordinary single owner.
            ++nRefs;
            if (nRefs == 0) nRefs = 1;
        }
    }
};
// On 32-bit Windows this demands exactly 16 bytes. On 64-bit the second half of the condition is
// true, so the size is not checked there.
static_assert(sizeof(CStringData) == 4 * sizeof(void*) || sizeof(void*) == 8,
              "the header is four 32-bit fields on 32-bit Windows");

// The library's string manager (process heap). Never null.
VC_API IAtlStringMgr* GetVcStringManager();

// ---------------------------------------------------------------- character traits
template <typename T>
struct ChTraits;

// The wide half of the traits. XCHAR is the string's own character and YCHAR the other width; both
// specialisations must offer the same functions, since CStringT calls them without knowing which
// it has.
template <>
struct ChTraits<wchar_t> {
    typedef wchar_t XCHAR;
    typedef char YCHAR;
    static int Length(const wchar_t* p) {
        if (!p) return 0;
        const wchar_t* e = p;
        while (*e) ++e;
        return (int)(e - p);
    }
    static int Length(const char* p) {
        // With a source length of -1 the Windows call counts the terminator too, hence the - 1.
        // Null and empty text are answered without the call.
        return p && *p ? MultiByteToWideChar(CP_ACP, 0, p, -1, nullptr, 0) - 1 : 0;
    }
    // The explicit length keeps the terminator out of the count, so the result can serve directly
    // as the string length.
    static int LengthOf(const char* p, int n) {
        return p && n > 0 ? MultiByteToWideChar(CP_ACP, 0, p, n, nullptr, 0) : 0;
    }
    // Writes no terminator, because srcLen does not include one. SetFromOther sizes the buffer
    // with LengthOf first and adds the terminator through ReleaseBufferSetLength.
    static void Convert(wchar_t* dst, int dstLen, const char* src, int srcLen) {
        if (dstLen > 0) MultiByteToWideChar(CP_ACP, 0, src, srcLen, dst, dstLen);
    }
    // Stays put on the terminator, so a scan cannot run past the end. One step is one code unit; a
    // surrogate pair takes two, which MakeReverse handles itself.
    static const wchar_t* Next(const wchar_t* p) { return *p ? p + 1 : p; }
    static const wchar_t* FindChar(const wchar_t* p, wchar_t c) { return wcschr(p, c); }
    // s is n characters long (no terminator among them). Searches are inline:
    // a run-time call per candidate costs more than the comparison.
    static const wchar_t* FindString(const wchar_t* p, const wchar_t* s, int n) {
        // An empty pattern matches where the search starts, so Find with an empty string returns
        // its start index.
        if (n <= 0) return p;
        const wchar_t first = s[0];
        for (; *p; ++p) {
            if (*p != first) continue;
            // The first character is already known to match, so counting starts at 1. Looking for
            // "aab" in "aaab", the try at index 0 stops at k = 2 and the try at index 1 reaches k
            // = 3, a match.
            int k = 1;
            while (k < n && p[k] == s[k]) ++k;  // a terminator in p never equals s[k]
            if (k == n) return p;
        }
        return nullptr;
    }
    static const wchar_t* FindString(const wchar_t* p, const wchar_t* s) { return FindString(p, s, Length(s)); }
    static int SpanIn(const wchar_t* p, const wchar_t* set) { return (int)wcsspn(p, set); }
    static int SpanOut(const wchar_t* p, const wchar_t* set) { return (int)wcscspn(p, set); }
    static bool IsSpace(wchar_t c) { return iswspace(c) != 0; }
    static int Compare(const wchar_t* a, const wchar_t* b) { return wcscmp(a, b); }
    static int CompareNoCase(const wchar_t* a, const wchar_t* b) { return _wcsicmp(a, b); }
    static int Collate(const wchar_t* a, const wchar_t* b) { return wcscoll(a, b); }
    static int CollateNoCase(const wchar_t* a, const wchar_t* b) { return _wcsicoll(a, b); }
    static void Lower(wchar_t* p, int n) { if (n > 0) CharLowerBuffW(p, (DWORD)n); }
    static void Upper(wchar_t* p, int n) { if (n > 0) CharUpperBuffW(p, (DWORD)n); }
    static int FormatLength(const wchar_t* f, va_list a) { return _vscwprintf(f, a); }
    // The run time returns a negative value when the text does not fit, and exactly n when it fits
    // but leaves no room for a terminator. FormatInto relies on both cases.
    static int Format(wchar_t* b, int n, const wchar_t* f, va_list a) { return _vsnwprintf(b, (size_t)n, f, a); }
    static int LoadRes(HINSTANCE h, UINT id, wchar_t* b, int n) { return LoadStringW(h, id, b, n); }
    // Takes the length explicitly, so characters after an embedded NUL are kept in the BSTR.
    static BSTR AllocSys(const wchar_t* p, int n) { return SysAllocStringLen(p, (UINT)n); }
    static DWORD GetEnv(const wchar_t* name, wchar_t* b, DWORD n) { return GetEnvironmentVariableW(name, b, n); }
};

// The narrow half of the traits. Its scans move by whole double-byte characters through Next, and
// text crosses to the wide side through the ANSI code page, so one character may become a
// different number of units.
template <>
struct ChTraits<char> {
    typedef char XCHAR;
    typedef wchar_t YCHAR;
    static int Length(const char* p) { return p ? (int)strlen(p) : 0; }
    static int Length(const wchar_t* p) {
        return p && *p ? WideCharToMultiByte(CP_ACP, 0, p, -1, nullptr, 0, nullptr, nullptr) - 1 : 0;
    }
    static int LengthOf(const wchar_t* p, int n) {
        return p && n > 0 ? WideCharToMultiByte(CP_ACP, 0, p, n, nullptr, 0, nullptr, nullptr) : 0;
    }
    static void Convert(char* dst, int dstLen, const wchar_t* src, int srcLen) {
        if (dstLen > 0) WideCharToMultiByte(CP_ACP, 0, src, srcLen, dst, dstLen, nullptr, nullptr);
    }
    // Narrow text is in the ANSI code page: searches step over double-byte
    // characters so a trail byte such as '\\' is never taken for a character.
    static const char* Next(const char* p) {
        if (!*p) return p;
        // A lead byte directly before the terminator counts as a single byte. Stepping by two
        // there would jump over the terminator and out of the string.
        return (IsDBCSLeadByte((BYTE)*p) && p[1]) ? p + 2 : p + 1;
    }
    static const char* FindChar(const char* p, char c) {
        for (; *p; p = Next(p))
            if (*p == c) return p;
        // Looking for 0 gives the terminator's address, as wcschr does for wide text, so both
        // widths answer alike.
        return c == 0 ? p : nullptr;
    }
    static const char* FindString(const char* p, const char* s, int n) {
        if (n <= 0) return p;
        for (; *p; p = Next(p))
            if (strncmp(p, s, (size_t)n) == 0) return p;
        // strncmp stops at a terminator, so a candidate near the end of p is not read beyond it.
        return nullptr;
    }
    static const char* FindString(const char* p, const char* s) { return FindString(p, s, (int)strlen(s)); }
    // Compares whole characters: a double-byte character in the text matches only the same two
    // bytes in the set, and a single byte does not match half of a pair.
    static bool InSet(const char* set, const char* p) {
        size_t n = Next(p) - p;
        for (const char* s = set; *s; s = Next(s))
            if ((size_t)(Next(s) - s) == n && memcmp(s, p, n) == 0) return true;
        return false;
    }
    static int SpanIn(const char* p, const char* set) {
        const char* q = p;
        while (*q && InSet(set, q)) q = Next(q);
        // The result is a count of bytes, not of characters, so it can be used directly as an
        // index or length.
        return (int)(q - p);
    }
    static int SpanOut(const char* p, const char* set) {
        const char* q = p;
        while (*q && !InSet(set, q)) q = Next(q);
        return (int)(q - p);
    }
    // isspace takes values of an unsigned char. Bytes from 0x80 up would be negative as a signed
    // char and are not valid arguments without the cast.
    static bool IsSpace(char c) { return isspace((unsigned char)c) != 0; }
    static int Compare(const char* a, const char* b) { return strcmp(a, b); }
    static int CompareNoCase(const char* a, const char* b) { return _stricmp(a, b); }
    static int Collate(const char* a, const char* b) { return strcoll(a, b); }
    static int CollateNoCase(const char* a, const char* b) { return _stricoll(a, b); }
    static void Lower(char* p, int n) { if (n > 0) CharLowerBuffA(p, (DWORD)n); }
    static void Upper(char* p, int n) { if (n > 0) CharUpperBuffA(p, (DWORD)n); }
    static int FormatLength(const char* f, va_list a) { return _vscprintf(f, a); }
    static int Format(char* b, int n, const char* f, va_list a) { return _vsnprintf(b, (size_t)n, f, a); }
    static int LoadRes(HINSTANCE h, UINT id, char* b, int n) { return LoadStringA(h, id, b, n); }
    // A BSTR holds wide text, so the narrow text is measured first and then converted into the
    // allocated string. Empty text gives an empty BSTR rather than null; null means the allocation
    // failed.
    static BSTR AllocSys(const char* p, int n) {
        int wn = n > 0 ? MultiByteToWideChar(CP_ACP, 0, p, n, nullptr, 0) : 0;
        BSTR b = SysAllocStringLen(nullptr, (UINT)wn);
        if (b && wn > 0) MultiByteToWideChar(CP_ACP, 0, p, n, b, wn);
        return b;
    }
    static DWORD GetEnv(const char* name, char* b, DWORD n) { return GetEnvironmentVariableA(name, b, n); }
};

// ---------------------------------------------------------------- the string
template <typename BaseType>
class CStringT {
public:
    typedef BaseType XCHAR;
    typedef XCHAR* PXSTR;
    typedef const XCHAR* PCXSTR;
    typedef typename ChTraits<BaseType>::YCHAR YCHAR;
    typedef YCHAR* PYSTR;
    typedef const YCHAR* PCYSTR;
    typedef ChTraits<BaseType> Tr;

    // The empty string shares the manager's nil data, so default construction allocates no buffer
    // and m_pszData points to valid text from the start.
    CStringT() { Attach(GetVcStringManager()->GetNilString()); }
    explicit CStringT(IAtlStringMgr* mgr) { Attach((mgr ? mgr : GetVcStringManager())->GetNilString()); }
    CStringT(const CStringT& s) { Attach(CloneData(s.GetData())); }
    CStringT(CStringT&& s) noexcept {
        // Taking over a locked buffer would change which object owns it, so the text is copied and
        // the source is left unchanged.
        if (s.GetData()->IsLocked()) {  // a locked buffer stays with its owner
            Attach(CloneData(s.GetData()));
            return;
        }
        m_pszData = s.m_pszData;
        // The reference has moved to this object, so the source only gets a new pointer. Releasing
        // its old buffer here would free text that is now ours.
        s.Attach(GetVcStringManager()->GetNilString());
    }
    // Delegating to the default constructor completes the object first. If the copy then throws,
    // the destructor still runs and returns the reference that was taken.
    CStringT(PCXSTR p) : CStringT() { SetFromPointer(p); }
    CStringT(PCXSTR p, int n) : CStringT() { SetString(p, n); }
    CStringT(PCYSTR p) : CStringT() { SetFromOther(p); }
    CStringT(PCYSTR p, int n) : CStringT() { SetFromOther(p, n); }
    CStringT(const unsigned char* p) : CStringT(reinterpret_cast<const char*>(p)) {}
    CStringT(char ch, int nRepeat = 1) : CStringT() { SetRepeat(ch, nRepeat); }
    CStringT(wchar_t ch, int nRepeat = 1) : CStringT() { SetRepeat(ch, nRepeat); }
    CStringT(const CStringT<YCHAR>& s) : CStringT() { SetFromOther(s.GetString(), s.GetLength()); }
    ~CStringT() { GetData()->Release(); }

    CStringT& operator=(const CStringT& s) {
        CStringData* src = s.GetData();
        CStringData* old = GetData();
        if (src != old) {
            // A locked target must keep its own buffer and a locked source may not be shared, so
            // in either case the characters are copied instead of the reference.
            if (old->IsLocked() || src->IsLocked()) {
                SetString(s.GetString(), s.GetLength());
            } else {
                // The new reference is taken before the old one is dropped. If CloneData throws,
                // this string still has its old text.
                Attach(CloneData(src));
                old->Release();
            }
        }
        return *this;
    }
    CStringT& operator=(CStringT&& s) noexcept {
        if (this != &s) {
            CStringData* old = GetData();
            if (old->IsLocked() || s.GetData()->IsLocked()) {
                SetString(s.GetString(), s.GetLength());
            } else {
                // The old buffer is released last, once both objects already point to valid data.
                m_pszData = s.m_pszData;
                s.Attach(GetVcStringManager()->GetNilString());
                old->Release();
            }
        }
        return *this;
    }
    CStringT& operator=(PCXSTR p) { SetFromPointer(p); return *this; }
    CStringT& operator=(PCYSTR p) { SetFromOther(p); return *this; }
    CStringT& operator=(const unsigned char* p) { return operator=(reinterpret_cast<const char*>(p)); }
    CStringT& operator=(char ch) { SetRepeat(ch, 1); return *this; }
    CStringT& operator=(wchar_t ch) { SetRepeat(ch, 1); return *this; }
    CStringT& operator=(const CStringT<YCHAR>& s) { SetFromOther(s.GetString(), s.GetLength()); return *this; }

    CStringT& operator+=(const CStringT& s) { Append(s); return *this; }
    CStringT& operator+=(PCXSTR p) { Append(p); return *this; }
    CStringT& operator+=(PCYSTR p) { Append(CStringT(p)); return *this; }
    CStringT& operator+=(char ch) { AppendOne(ch); return *this; }
    CStringT& operator+=(wchar_t ch) { AppendOne(ch); return *this; }
    CStringT& operator+=(const CStringT<YCHAR>& s) { Append(CStringT(s)); return *this; }

    // ---- access
    int GetLength() const { return GetData()->nDataLength; }
    int GetAllocLength() const { return GetData()->nAllocLength; }
    bool IsEmpty() const { return GetLength() == 0; }
    PCXSTR GetString() const { return m_pszData; }
    operator PCXSTR() const { return m_pszData; }
    XCHAR GetAt(int i) const {
        // The index equal to the length is allowed and reads the terminator. Any other index
        // outside the text gives 0.
        return (i >= 0 && i <= GetLength()) ? m_pszData[i] : XCHAR(0);
    }
    XCHAR operator[](int i) const { return GetAt(i); }
    void SetAt(int i, XCHAR ch) {
        if (i < 0 || i >= GetLength()) return;
        int n = GetLength();
        // Must come before the write: it gives this string its own buffer when others share the
        // text, so their copies do not change.
        PXSTR p = GetBuffer();
        p[i] = ch;
        ReleaseBufferSetLength(n);
    }
    // Returns the manager for new strings that should live where this one does. Concat and Replace
    // build their results with it.
    IAtlStringMgr* GetManager() const {
        IAtlStringMgr* m = GetData()->pStringMgr;
        return m ? m->Clone() : nullptr;
    }

    void Empty() {
        CStringData* old = GetData();
        if (old->nDataLength == 0) return;
        if (old->IsLocked()) {
            // A locked string keeps its buffer and capacity and only gets length 0, so the address
            // given out by LockBuffer stays valid.
            SetLength(0);
        } else {
            IAtlStringMgr* mgr = old->pStringMgr;
            // The replacement comes from the same manager as the old buffer, so an emptied string
            // still belongs to the module that made it. The manager is read before Release, which
            // may free the header.
            Attach(mgr->GetNilString());
            old->Release();
        }
    }

    // ---- setting and appending
    void SetString(PCXSTR p) { SetString(p, Tr::Length(p)); }
    void SetString(PCXSTR p, int n) {
        if (!p || n <= 0) { Empty(); return; }
        // The source may lie inside our own buffer.
        CStringData* d = GetData();
        PCXSTR old = m_pszData;
        // Shared buffers take the other branch even when p lies inside: GetBuffer then forks, and
        // the remaining holder keeps the old text in place while it is copied.
        if (p >= old && p <= old + d->nAllocLength && !d->IsShared()) {
            // An offset stays right if GetBuffer moves the block, where the pointer would not. For
            // "abcdef" with p at index 2 and n = 3, off is 2 and memmove, needed because the
            // ranges may overlap, leaves "cde".
            size_t off = p - old;
            PXSTR buf = GetBuffer(n);
            memmove(buf, buf + off, n * sizeof(XCHAR));
        } else {
            PXSTR buf = GetBuffer(n);
            memcpy(buf, p, n * sizeof(XCHAR));
        }
        ReleaseBufferSetLength(n);
    }
    void Append(const CStringT& s) { Append(s.GetString(), s.GetLength()); }
    void Append(PCXSTR p) { Append(p, Tr::Length(p)); }
    void Append(PCXSTR p, int n) {
        if (!p || n <= 0) return;
        int old = GetLength();
        PCXSTR mine = m_pszData;
        if (p >= mine && p <= mine + old) {
            // Appending a piece of ourselves: take a copy first.
            CStringT tmp(p, n);
            // The copy has its own buffer, so this inner call does not come back to this branch.
            Append(tmp.GetString(), n);
            return;
        }
        int total = old + n;
        if (total < old) throw std::bad_alloc();
        PXSTR buf = GetBuffer(total);
        memcpy(buf + old, p, n * sizeof(XCHAR));
        // Only this step makes the new characters part of the string: it raises the length and
        // writes the terminator behind them.
        ReleaseBufferSetLength(total);
    }
    void AppendChar(XCHAR ch) { AppendOne(ch); }

    // ---- formatting
    // Strings among the arguments go in as their character pointers, as an
    // MSVC caller's would.
    // Arguments are taken by value, as "..." takes them, so packed and
    // bit-field members can be passed.
    template <typename... A>
    void Format(PCXSTR format, A... args) {
        // The arguments are unpacked into a plain variadic function because va_start cannot work
        // on a parameter pack. The by-value copies live until this call ends, so pointers taken
        // from them stay valid during formatting.
        FormatArgs(format, FormatArg(args)...);
    }
    template <typename... A>
    void AppendFormat(PCXSTR format, A... args) {
        AppendFormatArgs(format, FormatArg(args)...);
    }
    // One argument as a printf-style function must receive it: a class object
    // that reads as text (a string of either width, a BSTR owner) as its
    // pointer, everything else as it is. GCC hands a class object to "..." as
    // a pointer to a copy, not as the object's bytes as MSVC does, so other
    // variadic functions taking strings should pass their arguments through
    // this as well.
    template <typename T>
    static typename std::enable_if<!std::is_class<T>::value, const T&>::type FormatArg(const T& v) { return v; }
    // Chosen for class objects that convert to this string's own character type. The format names
    // them with %s.
    template <typename T>
    static typename std::enable_if<std::is_class<T>::value && std::is_convertible<const T&, PCXSTR>::value, PCXSTR>::type
    FormatArg(const T& v) {
        return static_cast<PCXSTR>(v);
    }
    // Chosen for class objects that convert only to the other width, so the format must name them
    // with %S. A type that converts to both widths goes to the overload above, which keeps the
    // choice unambiguous.
    template <typename T>
    static typename std::enable_if<std::is_class<T>::value && !std::is_convertible<const T&, PCXSTR>::value &&
                                       std::is_convertible<const T&, PCYSTR>::value,
                                   PCYSTR>::type
    FormatArg(const T& v) {
        return static_cast<PCYSTR>(v);
    }
    template <typename T>
    static typename std::enable_if<std::is_class<T>::value && !std::is_convertible<const T&, PCXSTR>::value &&
                                       !std::is_convertible<const T&, PCYSTR>::value,
                                   const T&>::type
    FormatArg(const T& v) {
        return v;
    }

    // The text is built aside first: an argument may point into this string.
    void FormatV(PCXSTR format, va_list args) {
        // A null format empties the string here, while AppendFormatV leaves the text as it was.
        if (!format) { Empty(); return; }
        CStringT tmp;
        tmp.FormatInto(format, args);
        *this = tmp;
    }
    void AppendFormatV(PCXSTR format, va_list args) {
        if (!format) return;
        CStringT tmp;
        tmp.FormatInto(format, args);
        Append(tmp);
    }
    // Looks in the resources of the program's executable. For strings held in a DLL, pass its
    // module handle to the other overload.
    BOOL LoadString(UINT id) { return LoadString(GetModuleHandleW(nullptr), id); }

private:
    void FormatInto(PCXSTR format, va_list args) {
        va_list a;
        // Most lines are short: one pass into the stack, two only for long ones.
        XCHAR line[256];
        // Formatting uses up a va_list, so each pass works on a fresh copy of args.
        va_copy(a, args);
        int m = Tr::Format(line, 256, format, a);
        va_end(a);
        // A result of 256 has filled the array without a terminator and a negative one means the
        // text did not fit, so both go to the measured pass below. The longest text taken from the
        // stack is 255 characters.
        if (m >= 0 && m < 256) {
            Append(line, m);
            return;
        }
        va_copy(a, args);
        int n = Tr::FormatLength(format, a);
        va_end(a);
        if (n <= 0) return;
        int old = GetLength();
        PXSTR buf = GetBuffer(old + n);
        va_copy(a, args);
        // The size n + 1 includes the terminator, for which buffers hold one place beyond their
        // stated capacity. If this pass fails, the old length is restored and what was written is
        // cut off.
        int written = Tr::Format(buf + old, n + 1, format, a);
        va_end(a);
        ReleaseBufferSetLength(written < 0 ? old : old + (written < n ? written : n));
    }

public:
    BOOL LoadString(HINSTANCE module, UINT id) {
        // The buffer is on the stack and fixed, so a resource text too long for it is cut at 4095
        // characters.
        XCHAR buf[4096];
        int n = Tr::LoadRes(module, id, buf, 4096);
        if (n <= 0) { Empty(); return FALSE; }
        SetString(buf, n);
        return TRUE;
    }
    BOOL GetEnvironmentVariable(PCXSTR name) {
        // Asked without a buffer, Windows returns the size including the terminator, so a variable
        // holding "abc" gives n = 4. Zero means it could not be read.
        DWORD n = Tr::GetEnv(name, nullptr, 0);
        if (n == 0) { Empty(); return FALSE; }
        PXSTR buf = GetBuffer((int)n);
        DWORD got = Tr::GetEnv(name, buf, n);
        // On success the count excludes the terminator, so got is below n (3 against 4 for "abc").
        // If the variable grew between the two calls, got is the larger size needed; the string is
        // then emptied and FALSE returned.
        ReleaseBufferSetLength(got < n ? (int)got : 0);
        return got < n;
    }

    // ---- searching
    int Find(XCHAR ch, int start = 0) const {
        // A start equal to the length finds nothing here. The overload for text accepts it,
        // because an empty pattern matches at the end.
        if (start < 0 || start >= GetLength()) return -1;
        PCXSTR p = Tr::FindChar(m_pszData + start, ch);
        return p ? int(p - m_pszData) : -1;
    }
    int Find(PCXSTR sub, int start = 0) const {
        if (!sub || start < 0 || start > GetLength()) return -1;
        PCXSTR p = Tr::FindString(m_pszData + start, sub);
        return p ? int(p - m_pszData) : -1;
    }
    // Scans forward and keeps the last match, because a double-byte trail byte cannot be told from
    // a character when walking backwards. The scan ends at the terminator, so looking for 0 gives
    // -1.
    int ReverseFind(XCHAR ch) const {
        int found = -1;
        for (PCXSTR p = m_pszData; *p; p = Tr::Next(p))
            if (*p == ch) found = int(p - m_pszData);
        return found;
    }
    int FindOneOf(PCXSTR set) const {
        if (!set) return -1;
        int n = Tr::SpanOut(m_pszData, set);
        // The span ends either at a character of the set or at the terminator; the latter means
        // that nothing was found.
        return m_pszData[n] ? n : -1;
    }

    // ---- pieces
    CStringT Mid(int first) const { return Mid(first, GetLength() - (first < 0 ? 0 : first)); }
    CStringT Mid(int first, int count) const {
        // Out-of-range values are clamped rather than refused. On "hello", Mid(3, 10) gives first
        // 3 and count 2, "lo", and Mid(9, 2) gives an empty string.
        if (first < 0) first = 0;
        if (count < 0) count = 0;
        int len = GetLength();
        if (first > len) first = len;
        if (count > len - first) count = len - first;
        // Asking for the whole text returns a copy that shares the buffer, so no characters are
        // copied unless it is locked.
        if (first == 0 && count == len) return *this;
        return CStringT(m_pszData + first, count);
    }
    CStringT Left(int count) const {
        if (count < 0) count = 0;
        if (count >= GetLength()) return *this;
        return CStringT(m_pszData, count);
    }
    CStringT Right(int count) const {
        if (count < 0) count = 0;
        int len = GetLength();
        if (count >= len) return *this;
        return CStringT(m_pszData + len - count, count);
    }
    CStringT SpanIncluding(PCXSTR set) const {
        if (!set) return CStringT();
        return Left(Tr::SpanIn(m_pszData, set));
    }
    CStringT SpanExcluding(PCXSTR set) const {
        if (!set) return *this;
        return Left(Tr::SpanOut(m_pszData, set));
    }
    // The next token after iStart, skipping leading delimiters; iStart becomes
    // the index after the token's delimiter, or -1 when no token remains.
    CStringT Tokenize(PCXSTR delims, int& iStart) const {
        if (iStart < 0) return CStringT();
        // Without delimiters the rest of the text is one token. iStart then stands at the end, and
        // the following call sets it to -1.
        if (!delims || !*delims) {
            if (iStart < GetLength()) {
                CStringT r = Mid(iStart);
                iStart = GetLength();
                return r;
            }
            iStart = -1;
            return CStringT();
        }
        if (iStart <= GetLength()) {
            PCXSTR p = m_pszData + iStart;
            int skip = Tr::SpanIn(p, delims);
            if (p[skip]) {
                int take = Tr::SpanOut(p + skip, delims);
                int from = iStart + skip;
                // Steps over the delimiter that ended the token. "a,b" with start 0 gives "a" and
                // 2, then "b" and 4; 4 is past the length 3, so the third call gives -1. The end
                // is told by iStart, not by an empty result.
                iStart = from + take + 1;
                return Mid(from, take);
            }
        }
        iStart = -1;
        return CStringT();
    }

    // ---- changing in place
    int Replace(XCHAR from, XCHAR to) {
        if (from == to || from == 0) return 0;
        int count = 0;
        int len = GetLength();
        // Counting first means that a shared buffer is not forked when there is nothing to
        // replace.
        for (PCXSTR p = m_pszData; *p; p = Tr::Next(p))
            if (*p == from) ++count;
        if (!count) return 0;
        PXSTR buf = GetBuffer();
        for (PXSTR p = buf; *p; p = const_cast<PXSTR>(Tr::Next(p)))
            if (*p == from) *p = to;
        ReleaseBufferSetLength(len);
        return count;
    }
    int Replace(PCXSTR from, PCXSTR to) {
        int fromLen = Tr::Length(from);
        // An empty or null search text replaces nothing. A null replacement has length 0, so the
        // matches are deleted.
        if (fromLen == 0) return 0;
        int toLen = Tr::Length(to);
        const int len = GetLength();
        if (toLen == fromLen) {
            // One pass: matches are counted as they are replaced (the search
            // goes on after each replaced piece, so the count is the same).
            PCXSTR found = Tr::FindString(m_pszData, from, fromLen);
            if (!found) return 0;
            // Kept as an index because ReplaceSameLength may fork the buffer, after which the
            // found pointer would refer to the old one.
            const int at = int(found - m_pszData);
            if ((to >= m_pszData && to <= m_pszData + len) || (from >= m_pszData && from <= m_pszData + len)) {
                // Text taken from this string must be copied before it is overwritten.
                const CStringT keepFrom(from, fromLen), keepTo(to, toLen);
                return ReplaceSameLength(keepFrom.GetString(), keepTo.GetString(), fromLen, at);
            }
            return ReplaceSameLength(from, to, fromLen, at);
        }
        int count = 0;
        for (PCXSTR p = Tr::FindString(m_pszData, from, fromLen); p; p = Tr::FindString(p + fromLen, from, fromLen))
            ++count;
        if (!count) return 0;
        // Computed in 64 bits so that a large count times the length difference cannot wrap before
        // the limit is checked. For "a--b" with "--" replaced by "+", it is 4 + 1 * (1 - 2) = 3.
        long long total = (long long)len + (long long)count * (toLen - fromLen);
        if (total > 0x3FFFFFFF) throw std::bad_alloc();
        // The result is built in a separate string, so this text, and from and to if they point
        // into it, stay readable until the end.
        CStringT out(GetManager());
        PXSTR w = out.GetBuffer((int)total);
        PCXSTR start = m_pszData;
        // Each round copies the text before a match, then the replacement, and goes on behind the
        // match. Replaced text is not searched again, so a replacement that contains the search
        // text cannot loop.
        for (PCXSTR p = Tr::FindString(start, from, fromLen); p; p = Tr::FindString(start, from, fromLen)) {
            memcpy(w, start, (p - start) * sizeof(XCHAR));
            w += p - start;
            memcpy(w, to, toLen * sizeof(XCHAR));
            w += toLen;
            start = p + fromLen;
        }
        // Copies what follows the last match. Its length is the old length less the part already
        // consumed.
        memcpy(w, start, (len - (start - m_pszData)) * sizeof(XCHAR));
        out.ReleaseBufferSetLength((int)total);
        *this = std::move(out);
        return count;
    }
    int Remove(XCHAR ch) {
        int len = GetLength();
        int count = 0;
        for (PCXSTR p = m_pszData; *p; ++p)
            if (*p == ch) ++count;
        if (!count || ch == 0) return 0;
        PXSTR buf = GetBuffer();
        // The write position never passes the read position, so the kept characters can be packed
        // within one buffer.
        PXSTR w = buf;
        for (PXSTR r = buf; r < buf + len; ++r)
            if (*r != ch) *w++ = *r;
        ReleaseBufferSetLength(int(w - buf));
        return count;
    }
    int Insert(int at, XCHAR ch) { XCHAR s[2] = {ch, 0}; return Insert(at, s); }
    int Insert(int at, PCXSTR s) {
        int len = GetLength();
        if (at < 0) at = 0;
        if (at > len) at = len;
        int n = Tr::Length(s);
        if (n > 0) {
            CStringT ins(s, n);  // s may point into our buffer
            PXSTR buf = GetBuffer(len + n);
            // Moves the tail up before the gap is filled; the ranges may overlap, hence memmove.
            // Inserting 2 characters at 1 in "abcd" moves "bcd" from index 1 to 3.
            memmove(buf + at + n, buf + at, (len - at) * sizeof(XCHAR));
            memcpy(buf + at, ins.GetString(), n * sizeof(XCHAR));
            ReleaseBufferSetLength(len + n);
        }
        return GetLength();
    }
    int Delete(int at, int count = 1) {
        int len = GetLength();
        if (at < 0) at = 0;
        if (count > 0 && at < len) {
            // A count reaching past the end is cut to what is there, so Delete(3, 100) on "abcde"
            // removes "de".
            if (count > len - at) count = len - at;
            PXSTR buf = GetBuffer();
            memmove(buf + at, buf + at + count, (len - at - count) * sizeof(XCHAR));
            ReleaseBufferSetLength(len - count);
        }
        return GetLength();
    }
    void Truncate(int n) {
        // Can only shorten. A negative or larger n leaves the string as it is.
        if (n >= 0 && n < GetLength()) {
            GetBuffer();
            ReleaseBufferSetLength(n);
        }
    }
    CStringT& MakeLower() {
        int len = GetLength();
        if (len) { Tr::Lower(GetBuffer(), len); ReleaseBufferSetLength(len); }
        return *this;
    }
    CStringT& MakeUpper() {
        int len = GetLength();
        if (len) { Tr::Upper(GetBuffer(), len); ReleaseBufferSetLength(len); }
        return *this;
    }
    CStringT& MakeReverse() {
        int len = GetLength();
        if (len < 2) return *this;
        // This copy normally shares the buffer, which makes the GetBuffer below fork. src
        // therefore keeps the original order to read from while the new buffer is filled.
        CStringT src(*this);
        PXSTR buf = GetBuffer();
        PXSTR w = buf + len;
        // Keep double-byte characters (and surrogate pairs) in their order.
        for (PCXSTR p = src.GetString(); *p;) {
            PCXSTR next = Tr::Next(p);
            if (sizeof(XCHAR) == 2 && IS_HIGH_SURROGATE(*p) && IS_LOW_SURROGATE(p[1])) next = p + 2;
            size_t n = next - p;
            w -= n;
            memcpy(w, p, n * sizeof(XCHAR));
            p = next;
        }
        ReleaseBufferSetLength(len);
        return *this;
    }

    // ---- trimming (whitespace, one character or any of a set)
    CStringT& TrimRight() { return TrimRightIf([](PCXSTR p) { return Tr::IsSpace(*p); }); }
    CStringT& TrimRight(XCHAR ch) { return TrimRightIf([ch](PCXSTR p) { return *p == ch; }); }
    CStringT& TrimRight(PCXSTR set) {
        if (!set || !*set) return *this;
        return TrimRightIf([set](PCXSTR p) { return Tr::FindChar(set, *p) != nullptr && *p; });
    }
    CStringT& TrimLeft() { return TrimLeftIf([](PCXSTR p) { return Tr::IsSpace(*p); }); }
    CStringT& TrimLeft(XCHAR ch) { return TrimLeftIf([ch](PCXSTR p) { return *p == ch; }); }
    CStringT& TrimLeft(PCXSTR set) {
        if (!set || !*set) return *this;
        return TrimLeftIf([set](PCXSTR p) { return Tr::FindChar(set, *p) != nullptr && *p; });
    }
    // The right side goes first, so the move that closes the gap on the left carries only the text
    // that stays.
    CStringT& Trim() { return TrimRight().TrimLeft(); }
    CStringT& Trim(XCHAR ch) { return TrimRight(ch).TrimLeft(ch); }
    CStringT& Trim(PCXSTR set) { return TrimRight(set).TrimLeft(set); }

    // ---- comparing
    int Compare(PCXSTR p) const { return Tr::Compare(m_pszData, p ? p : EmptyText()); }
    int CompareNoCase(PCXSTR p) const { return Tr::CompareNoCase(m_pszData, p ? p : EmptyText()); }
    int Collate(PCXSTR p) const { return Tr::Collate(m_pszData, p ? p : EmptyText()); }
    int CollateNoCase(PCXSTR p) const { return Tr::CollateNoCase(m_pszData, p ? p : EmptyText()); }

    // ---- buffers
    PXSTR GetBuffer() {
        CStringData* d = GetData();
        // An empty string on the nil data counts as shared too, so the caller gets a real buffer
        // and cannot write into the common empty text.
        if (d->IsShared()) Fork(d->nDataLength);
        return m_pszData;
    }
    // Keeps the current text and guarantees room for minLength characters and a terminator. The
    // length is unchanged until one of the ReleaseBuffer calls sets it.
    PXSTR GetBuffer(int minLength) { return PrepareWrite(minLength < 0 ? 0 : minLength); }
    PXSTR GetBufferSetLength(int length) {
        if (length < 0) length = 0;
        PXSTR p = GetBuffer(length);
        SetLength(length);
        return p;
    }
    void ReleaseBuffer(int newLength = -1) {
        if (newLength < 0) {
            // Only count up to what the buffer holds.
            int cap = GetData()->nAllocLength;
            newLength = 0;
            while (newLength < cap && m_pszData[newLength]) ++newLength;
        }
        SetLength(newLength);
    }
    void ReleaseBufferSetLength(int newLength) { SetLength(newLength); }
    void Preallocate(int length) { PrepareWrite(length < 0 ? 0 : length); }
    void FreeExtra() {
        CStringData* d = GetData();
        if (d->IsShared() || d->IsLocked() || d->nAllocLength == d->nDataLength) return;
        // Copies into a buffer requested at the text's length. The library's manager rounds
        // capacities up, so 10 characters still get room for 15.
        Fork(d->nDataLength);
    }
    PXSTR LockBuffer() {
        CStringData* d = GetData();
        if (d->IsShared()) {
            Fork(d->nDataLength);
            d = GetData();
        }
        if (d->nAllocLength == 0) {
            // The shared empty data cannot be locked: give the string its own.
            Fork(1);
            d = GetData();
        }
        // By now the buffer has one owner and a capacity above 0, as CStringData::Lock needs.
        // Calls nest: each LockBuffer takes one UnlockBuffer.
        d->Lock();
        return m_pszData;
    }
    void UnlockBuffer() {
        CStringData* d = GetData();
        if (d->IsLocked()) d->Unlock();
    }

    // The caller owns the result and frees it with SysFreeString.
    BSTR AllocSysString() const { return Tr::AllocSys(m_pszData, GetLength()); }
    BSTR SetSysString(BSTR* b) const {
        if (!b) return nullptr;
        BSTR n = AllocSysString();
        // The old BSTR is freed only once the new one exists, so a failed allocation leaves *b as
        // it was.
        if (n) {
            SysFreeString(*b);
            *b = n;
        }
        return *b;
    }

    static int StringLength(PCXSTR p) { return Tr::Length(p); }
    // Uses memcpy, so the two ranges must not overlap. n is in characters.
    static void CopyChars(XCHAR* dst, const XCHAR* src, int n) { memcpy(dst, src, n * sizeof(XCHAR)); }

    // ---- concatenation
    friend CStringT operator+(const CStringT& a, const CStringT& b) { return Concat(a, b.GetString(), b.GetLength()); }
    friend CStringT operator+(const CStringT& a, PCXSTR b) { return Concat(a, b, Tr::Length(b)); }
    friend CStringT operator+(PCXSTR a, const CStringT& b) {
        CStringT r(a);
        r.Append(b);
        return r;
    }
    // A zero character adds nothing, rather than a NUL inside the text.
    friend CStringT operator+(const CStringT& a, XCHAR ch) { return Concat(a, &ch, ch ? 1 : 0); }
    friend CStringT operator+(XCHAR ch, const CStringT& b) {
        CStringT r(ch, ch ? 1 : 0);
        r.Append(b);
        return r;
    }
    friend CStringT operator+(const CStringT& a, PCYSTR b) { return a + CStringT(b); }
    friend CStringT operator+(PCYSTR a, const CStringT& b) { return CStringT(a) + b; }

    friend bool operator==(const CStringT& a, const CStringT& b) {
        // The length check is cheap and settles most unequal pairs without reading the characters.
        return a.GetLength() == b.GetLength() && a.Compare(b.GetString()) == 0;
    }
    friend bool operator==(const CStringT& a, PCXSTR b) { return a.Compare(b) == 0; }
    friend bool operator==(PCXSTR a, const CStringT& b) { return b.Compare(a) == 0; }
    friend bool operator==(const CStringT& a, XCHAR ch) { return a.GetLength() == 1 && a.m_pszData[0] == ch; }
    friend bool operator==(XCHAR ch, const CStringT& a) { return a == ch; }
    friend bool operator==(const CStringT& a, PCYSTR b) { return a == CStringT(b); }
    friend bool operator==(PCYSTR b, const CStringT& a) { return a == CStringT(b); }
    friend bool operator!=(const CStringT& a, const CStringT& b) { return !(a == b); }
    friend bool operator!=(const CStringT& a, PCXSTR b) { return !(a == b); }
    friend bool operator!=(PCXSTR a, const CStringT& b) { return !(b == a); }
    friend bool operator!=(const CStringT& a, XCHAR ch) { return !(a == ch); }
    friend bool operator!=(XCHAR ch, const CStringT& a) { return !(a == ch); }
    friend bool operator!=(const CStringT& a, PCYSTR b) { return !(a == b); }
    friend bool operator!=(PCYSTR b, const CStringT& a) { return !(a == b); }
    friend bool operator<(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) < 0; }
    friend bool operator<(const CStringT& a, PCXSTR b) { return a.Compare(b) < 0; }
    friend bool operator<(PCXSTR a, const CStringT& b) { return b.Compare(a) > 0; }
    friend bool operator>(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) > 0; }
    friend bool operator>(const CStringT& a, PCXSTR b) { return a.Compare(b) > 0; }
    friend bool operator>(PCXSTR a, const CStringT& b) { return b.Compare(a) < 0; }
    friend bool operator<=(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) <= 0; }
    friend bool operator<=(const CStringT& a, PCXSTR b) { return a.Compare(b) <= 0; }
    friend bool operator<=(PCXSTR a, const CStringT& b) { return b.Compare(a) >= 0; }
    friend bool operator>=(const CStringT& a, const CStringT& b) { return a.Compare(b.GetString()) >= 0; }
    friend bool operator>=(const CStringT& a, PCXSTR b) { return a.Compare(b) >= 0; }
    friend bool operator>=(PCXSTR a, const CStringT& b) { return b.Compare(a) <= 0; }

    // Steps back one header from the characters. This holds because m_pszData is set only by
    // Attach or taken from another string of this type.
    CStringData* GetData() const { return reinterpret_cast<CStringData*>(m_pszData) - 1; }

private:
    void FormatArgs(PCXSTR format, ...) {
        va_list a;
        va_start(a, format);
        FormatV(format, a);
        va_end(a);
    }
    void AppendFormatArgs(PCXSTR format, ...) {
        va_list a;
        va_start(a, format);
        AppendFormatV(format, a);
        va_end(a);
    }
    static PCXSTR EmptyText() { static const XCHAR z = 0; return &z; }
    // Replaces every match of from (n characters) by to (as long) from the
    // first one, at `at`; the search goes on after each replaced piece.
    int ReplaceSameLength(PCXSTR from, PCXSTR to, int n, int at) {
        const int len = GetLength();
        PXSTR buf = GetBuffer();
        int count = 0;
        for (PXSTR p = buf + at; p; p = const_cast<PXSTR>(Tr::FindString(p + n, from, n))) {
            memcpy(p, to, n * sizeof(XCHAR));
            ++count;
        }
        ReleaseBufferSetLength(len);
        return count;
    }
    // Only sets the pointer: it neither adds a reference to d nor releases the old buffer. The
    // caller does both, and reads GetData() beforehand if it still needs the old one.
    void Attach(CStringData* d) { m_pszData = static_cast<PXSTR>(d->data()); }

    // Returns data that already holds a reference for the caller: the same buffer with its count
    // raised, or a full copy when it is locked.
    static CStringData* CloneData(CStringData* d) {
        if (!d->IsLocked()) {
            d->AddRef();
            return d;
        }
        IAtlStringMgr* mgr = d->pStringMgr->Clone();
        CStringData* n = mgr->Allocate(d->nDataLength, sizeof(XCHAR));
        if (!n) throw std::bad_alloc();
        n->nDataLength = d->nDataLength;
        // The + 1 takes the terminator along.
        memcpy(n->data(), d->data(), (d->nDataLength + 1) * sizeof(XCHAR));
        return n;
    }

    // Gives this string an unshared buffer of at least newAlloc characters.
    void Fork(int newAlloc) {
        CStringData* old = GetData();
        int len = old->nDataLength;
        // The new buffer is never smaller than the text, so the copy below fits even when less was
        // asked for.
        if (newAlloc < len) newAlloc = len;
        IAtlStringMgr* mgr = old->pStringMgr->Clone();
        CStringData* n = mgr->Allocate(newAlloc, sizeof(XCHAR));
        if (!n) throw std::bad_alloc();
        memcpy(n->data(), old->data(), (len + 1) * sizeof(XCHAR));
        n->nDataLength = len;
        Attach(n);
        // Comes last, because this may free the buffer that was just copied from. If Allocate
        // failed above, the string still has its old one.
        old->Release();
    }
    void Grow(int newAlloc) {
        CStringData* old = GetData();
        if (old->nAllocLength >= newAlloc) return;
        // Growing by half keeps repeated appends from moving the text each time: a full buffer of
        // 15 asked for 16 requests 22, which the library's manager rounds to 23. From 1G
        // characters on, only what is needed is requested.
        int grown = old->nAllocLength < 1024 * 1024 * 1024 ? old->nAllocLength + old->nAllocLength / 2 : newAlloc;
        // The larger size is used only while it wastes less than 64M characters. Beyond that, the
        // exact request stands.
        if (grown > newAlloc && grown - newAlloc < 1024 * 1024 * 64) newAlloc = grown;
        if (old->nAllocLength == 0) {
            // The shared empty data is never reallocated.
            Fork(newAlloc);
            return;
        }
        // The old block is taken over by the call, so there is no Release here. With the library's
        // manager a failure leaves that block valid, and the string is unchanged when the
        // exception goes out.
        CStringData* n = old->pStringMgr->Reallocate(old, newAlloc, sizeof(XCHAR));
        if (!n) throw std::bad_alloc();
        Attach(n);
    }
    PXSTR PrepareWrite(int minLength) {
        CStringData* d = GetData();
        // A shared buffer is forked even when it is large enough, since writing to it would change
        // the other strings.
        if (d->IsShared()) Fork(minLength);
        else if (d->nAllocLength < minLength) Grow(minLength);
        return m_pszData;
    }
    void SetLength(int n) {
        CStringData* d = GetData();
        if (n < 0) n = 0;
        // A length beyond the capacity is cut to it, so the terminator below stays inside the
        // block.
        if (n > d->nAllocLength) n = d->nAllocLength;
        if (d->nAllocLength == 0) return;  // the shared empty data stays as it is
        d->nDataLength = n;
        m_pszData[n] = 0;
    }
    void SetFromPointer(PCXSTR p) {
        // A pointer value below 65536 is not an address but a resource number, as MAKEINTRESOURCE
        // makes it, and loads that string instead. Null is excluded and goes on to SetString,
        // which empties the string.
        if (p && IS_INTRESOURCE(p)) {
            LoadString((UINT)(ULONG_PTR)p);
            return;
        }
        SetString(p);
    }
    void SetFromOther(PCYSTR p) {
        if (p && IS_INTRESOURCE(p)) {
            LoadString((UINT)(ULONG_PTR)p);
            return;
        }
        SetFromOther(p, (int)ChTraits<YCHAR>::Length(p));
    }
    void SetFromOther(PCYSTR p, int n) {
        if (!p || n <= 0) { Empty(); return; }
        // The length is measured in the target width first, as it can differ from n: one
        // double-byte character is 2 narrow units but 1 wide one.
        int len = Tr::LengthOf(p, n);
        if (len <= 0) { Empty(); return; }
        PXSTR buf = GetBuffer(len);
        Tr::Convert(buf, len, p, n);
        ReleaseBufferSetLength(len);
    }
    template <typename C>
    void SetRepeat(C ch, int n) {
        if (n <= 0 || ch == 0) { Empty(); return; }
        CStringT one;
        // A character of the other width is converted through a one-character text. In a narrow
        // string a wide character may turn into two bytes, which is why the loop below works in
        // steps.
        if (sizeof(C) == sizeof(XCHAR)) {
            XCHAR c = (XCHAR)ch;
            one.SetString(&c, 1);
        } else {
            const YCHAR c[2] = {(YCHAR)ch, 0};
            one.SetFromOther(c, 1);
        }
        int step = one.GetLength();
        // With a step of 2 and n = 3 the buffer needs 6 units, and the copies land at 0, 2 and 4.
        PXSTR buf = GetBuffer(step * n);
        for (int i = 0; i < n; ++i) memcpy(buf + i * step, one.GetString(), step * sizeof(XCHAR));
        ReleaseBufferSetLength(step * n);
    }
    template <typename C>
    void AppendOne(C ch) {
        if (sizeof(C) == sizeof(XCHAR)) {
            XCHAR c = (XCHAR)ch;
            Append(&c, 1);
        } else {
            Append(CStringT(ch, 1));
        }
    }
    static CStringT Concat(const CStringT& a, PCXSTR b, int bn) {
        CStringT r(a.GetManager());
        // Reserves the full length up front, so the two appends below do not reallocate. The
        // result uses the manager of the left operand.
        r.Preallocate(a.GetLength() + (bn > 0 ? bn : 0));
        r.Append(a.GetString(), a.GetLength());
        r.Append(b, bn);
        return r;
    }
    template <typename F>
    CStringT& TrimRightIf(F f) {
        // The scan runs forward because double-byte text cannot be read backwards. In "ab c  " the
        // run opened at 2 is dropped at "c", the one at 4 lasts to the end, and the text is cut to
        // 4.
        PCXSTR last = nullptr;  // start of the trailing run that matches
        for (PCXSTR p = m_pszData; *p; p = Tr::Next(p)) {
            if (f(p)) {
                if (!last) last = p;
            } else {
                last = nullptr;
            }
        }
        if (last) Truncate(int(last - m_pszData));
        return *this;
    }
    template <typename F>
    CStringT& TrimLeftIf(F f) {
        PCXSTR p = m_pszData;
        while (*p && f(p)) p = Tr::Next(p);
        // Nothing to trim means no Delete, so a shared buffer stays shared.
        if (p != m_pszData) {
            int skip = int(p - m_pszData);
            Delete(0, skip);
        }
        return *this;
    }

    // The only data member, which keeps the object one pointer wide. It points to the characters,
    // not to the header, and is valid even for an empty or moved-from string.
    PXSTR m_pszData;
};

typedef CStringT<wchar_t> CStringW;
typedef CStringT<char> CStringA;
typedef CStringW CString;
typedef CStringW CAtlStringW;
typedef CStringA CAtlStringA;
typedef CStringW CAtlString;

}  // namespace ATL

using namespace ATL;

#include <functional>

// Strings as keys of the standard unordered containers.
namespace std {
// Works on the text up to its first terminator and respects case, so strings that compare equal
// with operator== also hash alike.
template <typename C>
struct hash<ATL::CStringT<C>> {
    size_t operator()(const ATL::CStringT<C>& s) const noexcept {
        size_t h = 2166136261u;  // FNV-1a over the code units
        // Going through the unsigned type keeps narrow characters from 0x80 up from being
        // sign-extended, which would set all the upper bits of the mixed value.
        for (const C* p = s.GetString(); *p; ++p) h = (h ^ (size_t)(typename std::make_unsigned<C>::type)*p) * 16777619u;
        return h;
    }
};
}  // namespace std
