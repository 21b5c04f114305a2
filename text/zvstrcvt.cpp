// GBK and ANSI conversions with decimal references for what the code page lacks.
#include "zvstrcvt.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <new>

#include "loger.h"

namespace {

const UINT kGbk = 936;
const int kMaxUnit = 65535;

CAutoMemBuf g_scratch;

struct ScratchLock {
    CRITICAL_SECTION cs;
    ScratchLock() { InitializeCriticalSection(&cs); }
    ~ScratchLock() { DeleteCriticalSection(&cs); }
} g_lock;

class Hold {
public:
    Hold() { EnterCriticalSection(&g_lock.cs); }
    ~Hold() { LeaveCriticalSection(&g_lock.cs); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

inline bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Folds every well-formed "&#<1..65535>;" of the first r units (the terminator
// among them) into the unit it names. Gives the new count.
int FoldReferences(wchar_t* buf, int r) {
    int i = 0;
    while (i < r) {
        if (buf[i] != L'&' || i + 1 >= r || buf[i + 1] != L'#') {
            ++i;
            continue;
        }
        int j = i + 2;
        long v = 0;
        bool tooBig = false;
        while (j < r && IsDigit(buf[j])) {
            if (!tooBig) {
                v = v * 10 + (buf[j] - L'0');
                if (v > kMaxUnit) tooBig = true;  // stop counting before it can overflow
            }
            ++j;
        }
        if (tooBig) {
            ZVP_CHECK(false);
        } else if (j < r && buf[j] == L';' && v > 0) {
            buf[i] = (wchar_t)v;
            memmove(buf + i + 1, buf + j + 1, (size_t)(r - (j + 1)) * sizeof(wchar_t));
            r -= j - i;
            ++i;
            continue;
        }
        // Not a reference: go on at the unit that ended it, which may itself
        // begin one ("&#&#65;").
        i = j;
    }
    return r;
}

CStringW ToWide(const char* pstr, UINT codePage) {
    if (!ZVP_CHECK(pstr)) return CStringW();
    Hold hold;
    size_t len = strlen(pstr);
    int nCvtLen = len >= 0x3FFFFFFF ? 0x3FFFFFFF : (int)len + 1;
    if (!ZVP_CHECK(2147483647/2 > nCvtLen)) return CStringW();
    wchar_t* pwstrCvt = reinterpret_cast<wchar_t*>(g_scratch.AllocBuf(nCvtLen * 2));
    if (!ZVP_CHECK(pwstrCvt)) return CStringW();
    pwstrCvt[nCvtLen - 1] = 0;
    int nNewLen = MultiByteToWideChar(codePage, 0, pstr, nCvtLen, pwstrCvt, nCvtLen);
    if (!ZVP_CHECK(nNewLen != 0)) return CStringW();
    FoldReferences(pwstrCvt, nNewLen);
    return CStringW(pwstrCvt);
}

// One wide character (a unit, or a surrogate pair) in the code page; the
// bytes written (up to 8), 0 on failure.
int OneChar(UINT codePage, DWORD flags, const wchar_t* ch, int units, char* out) {
    if (codePage == CP_UTF8) return WideCharToMultiByte(codePage, 0, ch, units, out, 8, nullptr, nullptr);
    return WideCharToMultiByte(codePage, flags, ch, units, out, 8, "?", nullptr);
}

CStringA ToNarrow(const wchar_t* pwstr, UINT codePage, DWORD flags) {
    if (!ZVP_CHECK(pwstr)) return CStringA();
    Hold hold;
    size_t len = wcslen(pwstr);
    if (!ZVP_CHECK(len < 0x1FFFFFFF)) return CStringA();
    const bool utf8 = codePage == CP_UTF8 || (codePage == CP_ACP && GetACP() == CP_UTF8);
    const int bytes = (int)len * (utf8 ? 3 : 2) + 2;
    char* pDestStr = reinterpret_cast<char*>(g_scratch.AllocBuf(bytes));
    if (!ZVP_CHECK(pDestStr)) return CStringA();
    BOOL usedDefault = FALSE;
    int nRet = utf8 ? WideCharToMultiByte(CP_UTF8, 0, pwstr, -1, pDestStr, bytes, nullptr, nullptr)
                    : WideCharToMultiByte(codePage, flags, pwstr, -1, pDestStr, bytes, "?", &usedDefault);
    if (!ZVP_CHECK(nRet > 0)) return CStringA();
    if (!usedDefault) return CStringA(pDestStr);

    // Some character became '?': build the text again one character at a
    // time, writing a reference wherever a character that is not '?' came out
    // as '?'. Walking per character keeps the wide and narrow sides in step
    // whatever the code page and however surrogate pairs are converted.
    CStringA out;
    try {
        out.Preallocate(nRet + 64);
        for (const wchar_t* p = pwstr; *p;) {
            int units = (IS_HIGH_SURROGATE(p[0]) && IS_LOW_SURROGATE(p[1])) ? 2 : 1;
            char one[8];
            int n = OneChar(codePage, flags, p, units, one);
            // A pair may come out as one '?' or as two.
            bool missing = n > 0 && n <= units && p[0] != L'?';
            for (int b = 0; b < n && missing; ++b) missing = one[b] == '?';
            if (missing) {
                for (int u = 0; u < units; ++u) {
                    char ref[32];
                    int m = _snprintf(ref, 31, "&#%d;", (int)p[u]);
                    out.Append(ref, m);
                }
            } else if (n > 0) {
                out.Append(one, n);
            }
            p += units;
        }
    } catch (const std::bad_alloc&) {
        const void* pBufNew = nullptr;
        ZVP_CHECK(pBufNew);  // the text as far as it came
    }
    return out;
}

}  // namespace

// ---------------------------------------------------------------- scratch buffer

CAutoMemBuf::CAutoMemBuf() : m_pBuf(nullptr), m_nSize(0) {}

CAutoMemBuf::~CAutoMemBuf() {
    delete[] m_pBuf;
    m_pBuf = nullptr;
    m_nSize = 0;
}

unsigned char* CAutoMemBuf::AllocBuf(int nNewLen) {
    if (!ZVP_CHECK(nNewLen > 0)) return nullptr;
    if (m_pBuf && m_nSize >= nNewLen) return m_pBuf;
    if (nNewLen > 0x7FFFFFFF - 2048) {
        ZVP_CHECK(nNewLen <= 0x7FFFFFFF - 2048);
        return nullptr;
    }
    int size = ((nNewLen + 2048) / 2048) * 2048;
    unsigned char* pbufNew = new (std::nothrow) unsigned char[size];
    if (!ZVP_CHECK(pbufNew)) return nullptr;
    if (m_pBuf) memcpy(pbufNew, m_pBuf, (size_t)m_nSize);
    delete[] m_pBuf;
    m_pBuf = pbufNew;
    m_nSize = size;
    return m_pBuf;
}

// ---------------------------------------------------------------- conversions

unsigned char* CZVStrCvt::AllocBuf(int bytes) { return g_scratch.AllocBuf(bytes); }

CStringW CZVStrCvt::Gbk2W(const char* pstr) { return ToWide(pstr, kGbk); }

CStringW CZVStrCvt::Gbk2W2(const char* pstr) { return ToWide(pstr, CP_ACP); }

CStringA CZVStrCvt::W2Gbk(const wchar_t* pwstr) { return ToNarrow(pwstr, kGbk, WC_NO_BEST_FIT_CHARS); }

CStringA CZVStrCvt::W2Gbk2(const wchar_t* pwstr) { return ToNarrow(pwstr, CP_ACP, 0); }
