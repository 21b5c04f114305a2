// UTF-8, UTF-16 and ANSI conversions.
#include "unicodeconv.h"

#include <windows.h>

#include <climits>
#include <cstring>
#include <string>
#include <new>
#include <vector>

#include "text/upcalls.h"
#include "text/utf8codec.h"

namespace {

// -1 means up to the terminator; a null pointer has no text at all.
template <typename Ch>
int ResolveLen(const Ch* s, int len) {
    if (!s) return 0;
    if (len == -1) {
        size_t n = std::char_traits<Ch>::length(s);
        return n > INT_MAX ? INT_MAX : (int)n;
    }
    // Negative lengths other than -1 count as empty text. A length that is already resolved passes
    // through unchanged, so functions may resolve twice.
    return len < 0 ? 0 : len;
}

// The encoder proper. *done receives the bytes produced before it stopped,
// also when it stops at a bad unit (the result is then -1), so that callers
// can keep the text before an unpaired surrogate.
int EncodeUtf8(const wchar_t* src, int srcLen, char* dst, int dstMax, int* done) {
    return vorello::utf8::Encode(src, srcLen, dst, dstMax, done, vorello::utf8::VectorPathAvailable());
}

// Room for a capacity of n * per + 1, or 0 when that does not fit an int.
int Capacity(int n, int per) {
    // Dividing first keeps the test itself from overflowing. With per = 3 the largest n is
    // 715827882, whose capacity is exactly INT_MAX.
    if (n > (INT_MAX - 1) / per) return 0;
    return n * per + 1;
}

// The system's reading of bytes that the own decoder refused: the ANSI code
// page when it takes them all, else UTF-8 with replacement characters.
CStringW SystemDecode(const char* s, int len) {
    CStringW out;
    if (!s || len <= 0) return out;
    UINT cp = CP_ACP;
    // MB_ERR_INVALID_CHARS makes the count fail on a byte the code page cannot read; that failure
    // is what selects UTF-8 below. The second call can pass 0, since the bytes have already been
    // checked.
    int n = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, s, len, nullptr, 0);
    if (n <= 0) {
        cp = CP_UTF8;
        n = MultiByteToWideChar(CP_UTF8, 0, s, len, nullptr, 0);
    }
    if (n <= 0) return out;
    // The length is given explicitly, so n counts no terminator; ReleaseBufferSetLength puts it in
    // place.
    wchar_t* buf = out.GetBuffer(n);
    int got = MultiByteToWideChar(cp, 0, s, len, buf, n);
    out.ReleaseBufferSetLength(got > 0 ? got : 0);
    return out;
}

}  // namespace

// ---------------------------------------------------------------- codec

int utf8_to_ucs2(const char* src, int srcLen, wchar_t* dst, int dstMax) {
    srcLen = ResolveLen(src, srcLen);
    return vorello::utf8::Decode(src, srcLen, dst, dstMax, vorello::utf8::VectorPathAvailable());
}

int ucs2_to_utf8(const wchar_t* src, int srcLen, char* dst, int dstMax) {
    // The encoder needs somewhere to report its progress, but callers of this function only see -1
    // when a bad unit turns up.
    int done;
    return EncodeUtf8(src, ResolveLen(src, srcLen), dst, dstMax, &done);
}

bool IsUtf8Valid(const char* text, int len) {
    len = ResolveLen(text, len);
    // Only counts, with no output buffer. Two units per byte is more than enough room, and INT_MAX
    // stands in when the doubled size does not fit. A count of 0 is reported as not valid.
    int cap = Capacity(len, 2);
    if (cap == 0) cap = INT_MAX;
    return utf8_to_ucs2(text, len, nullptr, cap) > 0;
}

// ---------------------------------------------------------------- own codec

CStringW Utf8ToUtf16W(const char* text, int len) {
    try {
        len = ResolveLen(text, len);
        if (len == 0) return CStringW();
        // Every unit comes from at least one byte, and the decoder's spare-unit
        // rule is met with one unit beyond the byte count. Counting first
        // costs less than a buffer sized for the worst case.
        int cap = len == INT_MAX ? INT_MAX : len + 1;
        int n = utf8_to_ucs2(text, len, nullptr, cap);
        if (n < 0) return SystemDecode(text, len);  // only the given bytes: they need no terminator
        CStringW out;
        if (n == 0) return out;
        // The extra unit satisfies the decoder's spare-unit rule again. Two bytes C3 A9 count as n
        // = 1, so the buffer gets 2 units and the string ends up 1 long.
        n = utf8_to_ucs2(text, len, out.GetBuffer(n + 1), n + 1);
        out.ReleaseBufferSetLength(n);
        return out;
    } catch (...) {
        // A failed allocation also ends as an empty string, so callers cannot tell it from empty
        // input. The other converters here do the same.
        return CStringW();
    }
}

// Differs from Utf8ToUtf16W in two ways: refused bytes give an empty string instead of going to
// SystemDecode, and the result ends at the first zero unit because it is built from a bare
// pointer.
std::wstring wcsUtf8ToUtf16(const char* text, int len) {
    try {
        len = ResolveLen(text, len);
        if (len == 0) return std::wstring();
        int cap = len == INT_MAX ? INT_MAX : len + 1;
        std::vector<wchar_t> buf((size_t)cap, L'\0');
        int n = utf8_to_ucs2(text, len, buf.data(), cap);
        if (n <= 0) return std::wstring();
        return std::wstring(buf.data());
    } catch (...) {
        return std::wstring();
    }
}

CStringA Utf16ToUtf8A(const wchar_t* text, int len) {
    try {
        len = ResolveLen(text, len);
        if (len == 0) return CStringA();
        // Three bytes per unit covers the worst case: a unit below U+10000 takes up to 3 bytes,
        // and a surrogate pair takes 4 for its two units.
        int cap = Capacity(len, 3);
        if (cap == 0) return CStringA();
        // Counted first: the bytes before an unpaired surrogate, if any.
        int done = 0;
        // The return value is ignored on purpose, since it is -1 for a bad unit while done still
        // holds the usable bytes. For "ab" followed by a lone surrogate done is 2, and the second
        // pass writes just "ab".
        EncodeUtf8(text, len, nullptr, cap, &done);
        CStringA out;
        if (done == 0) return out;
        EncodeUtf8(text, len, out.GetBuffer(done), done, &done);
        out.ReleaseBufferSetLength(done);
        return out;
    } catch (...) {
        return CStringA();
    }
}

std::string Utf16ToUtf8(const wchar_t* text, int len) {
    try {
        len = ResolveLen(text, len);
        if (len < 1) return std::string();
        int cap = Capacity(len, 3);
        if (cap == 0) return std::string();
        // The zero fill and the spare byte terminate the text, so done is not needed afterwards.
        // Unlike Utf16ToUtf8A, an embedded zero cuts the result short.
        std::vector<char> buf((size_t)cap, '\0');
        int done = 0;
        EncodeUtf8(text, len, buf.data(), cap, &done);
        return std::string(buf.data());
    } catch (...) {
        return std::string();
    }
}

// ---------------------------------------------------------------- system converters

CStringA Utf16ToAnsi(const wchar_t* text, unsigned int codePage) {
    try {
        CStringA out;
        int len = ResolveLen(text, -1);
        if (len == 0) return out;
        // The last two arguments have to be null when codePage is CP_UTF8, as UnicodeToAnsi passes
        // it; the system call fails otherwise.
        int n = WideCharToMultiByte(codePage, 0, text, len, nullptr, 0, nullptr, nullptr);
        if (n <= 0) return out;
        char* buf = out.GetBuffer(n);
        int got = WideCharToMultiByte(codePage, 0, text, len, buf, n, nullptr, nullptr);
        out.ReleaseBufferSetLength(got > 0 ? got : 0);
        return out;
    } catch (...) {
        return CStringA();
    }
}

CStringW AnsiToUtf16(const char* text, unsigned int codePage) {
    try {
        CStringW out;
        int len = ResolveLen(text, -1);
        if (len == 0) return out;
        int n = MultiByteToWideChar(codePage, 0, text, len, nullptr, 0);
        if (n <= 0) return out;
        wchar_t* buf = out.GetBuffer(n);
        int got = MultiByteToWideChar(codePage, 0, text, len, buf, n);
        out.ReleaseBufferSetLength(got > 0 ? got : 0);
        return out;
    } catch (...) {
        return CStringW();
    }
}

std::wstring wcsAnsiToUtf16(const char* text, unsigned int codePage) {
    try {
        int len = ResolveLen(text, -1);
        if (len == 0) return std::wstring();
        int n = MultiByteToWideChar(codePage, 0, text, len, nullptr, 0);
        if (n <= 0) return std::wstring();
        // With an explicit length the system writes no terminator, so the extra zeroed unit
        // provides it for the bare-pointer constructor below.
        std::vector<wchar_t> buf((size_t)n + 1, L'\0');
        int got = MultiByteToWideChar(codePage, 0, text, len, buf.data(), n);
        if (got <= 0) return std::wstring();
        return std::wstring(buf.data());
    } catch (...) {
        return std::wstring();
    }
}

// Goes through UTF-16 and so inherits the fallback of Utf8ToUtf16W: input that is not UTF-8 may
// still be read as ANSI text.
CStringA Utf8ToAnsi(const char* text, unsigned int codePage) {
    try {
        CStringW wide = Utf8ToUtf16W(text, -1);
        return Utf16ToAnsi(wide.GetString(), codePage);
    } catch (...) {
        return CStringA();
    }
}

CStringA AnsiToUtf8A(const char* text, unsigned int codePage) {
    try {
        CStringW wide = AnsiToUtf16(text, codePage);
        return Utf16ToUtf8A(wide.GetString(), wide.GetLength());
    } catch (...) {
        return CStringA();
    }
}

std::string AnsiToUtf8(const char* text, unsigned int codePage) {
    try {
        CStringW wide = AnsiToUtf16(text, codePage);
        return Utf16ToUtf8(wide.GetString(), wide.GetLength());
    } catch (...) {
        return std::string();
    }
}

std::string wstring2string(const std::wstring& text) {
    try {
        // The system call takes an int length, so longer strings are refused instead of having
        // their size cut.
        if (text.empty() || text.size() > INT_MAX) return std::string();
        int len = (int)text.size();
        int n = WideCharToMultiByte(CP_ACP, 0, text.data(), len, nullptr, 0, nullptr, nullptr);
        if (n <= 0) return std::string();
        std::vector<char> buf((size_t)n + 1, '\0');
        WideCharToMultiByte(CP_ACP, 0, text.data(), len, buf.data(), n, nullptr, nullptr);
        return std::string(buf.data());
    } catch (...) {
        return std::string();
    }
}

// The caller owns the result and frees it with delete[]. Null, empty or unconvertible input gives
// an allocated empty string; null comes back only when even one byte cannot be allocated. The
// output is in the system's ANSI code page, CP_ACP.
char* Utf8ToGBK(const char* text) {
    char* result = nullptr;
    try {
        // A length of -1 makes the counts here and below include the terminator, so the last byte
        // written belongs to it.
        int wn = text && *text ? MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0) : 0;
        if (wn > 0) {
            std::vector<wchar_t> wide((size_t)wn, L'\0');
            MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), wn);
            int n = WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, nullptr, 0, nullptr, nullptr);
            if (n > 0) {
                result = new (std::nothrow) char[n];
                if (result && WideCharToMultiByte(CP_ACP, 0, wide.data(), -1, result, n, nullptr, nullptr) <= 0)
                    result[0] = '\0';
                if (result) result[n - 1] = '\0';
            }
        }
    } catch (...) {
        delete[] result;
        result = nullptr;
    }
    if (!result) {
        result = new (std::nothrow) char[1];
        if (result) result[0] = '\0';
    }
    return result;
}

// Reads its input as UTF-8 whatever the system code page is; UnicodeToAnsi below likewise produces
// UTF-8.
CStringW AnsiToUnicode(const char* text) {
    return AnsiToUtf16(text, CP_UTF8);
}

std::string UnicodeToAnsi(CStringW& text) {
    try {
        CStringA narrow = Utf16ToAnsi(text.GetString(), CP_UTF8);
        return std::string(narrow.GetString(), (size_t)narrow.GetLength());
    } catch (...) {
        return std::string();
    }
}

// ---------------------------------------------------------------- other functions

void fnHex2Str(const char* data, long n, char* out, long size) {
    if (!out || size < 1) return;
    static const char kDigits[] = "0123456789ABCDEF";
    long pos = 0;
    if (data) {
        // Requires room for two digits and the terminator, so a byte is written whole or not at
        // all: size 5 takes two bytes, and size 4 takes one.
        for (long i = 0; i < n && pos < size - 2; ++i) {
            // The cast keeps bytes from 0x80 up from becoming negative table indexes.
            unsigned char b = (unsigned char)data[i];
            out[pos++] = kDigits[b >> 4];
            out[pos++] = kDigits[b & 0x0F];
        }
    }
    out[pos] = '\0';
}

// Overwrites text with the hex digits of its UTF-8 form and returns the same string: "A" becomes
// "41". The buffer holds 499 bytes as digits, and anything beyond is dropped.
CStringW ConvertToMem(CStringW& text) {
    try {
        std::string utf8 = Utf16ToUtf8(text.GetString(), -1);
        char hex[1000] = {};
        fnHex2Str(utf8.data(), (long)utf8.size(), hex, sizeof(hex));
        text = CStringW(hex);
        return text;
    } catch (...) {
        return CStringW();
    }
}

unsigned int GetThreadCodePageA() {
    char buf[8] = {};
    // The code page arrives as decimal text, so "936" is built up as 9, 93, 936. A failed call or
    // a locale without an ANSI code page yields 0, and the system's code page is returned instead.
    int got = GetLocaleInfoA(GetThreadLocale(), LOCALE_IDEFAULTANSICODEPAGE, buf, sizeof(buf));
    unsigned int value = 0;
    for (int i = 0; i < got && i < (int)sizeof(buf); ++i) {
        char c = buf[i];
        if (c < '0' || c > '9') break;
        value = value * 10 + (unsigned int)(c - '0');
    }
    return value ? value : GetACP();
}

unsigned int GetThreadCodePage() {
    // -1 until first asked; every racing caller stores the same answer.
    static volatile LONG s_isNt5 = -1;
    // Swapping -1 for -1 changes nothing; it is an atomic read of the cached answer.
    LONG known = InterlockedCompareExchange(&s_isNt5, -1, -1);
    if (known == -1) {
        OSVERSIONINFOW vi = {};
        vi.dwOSVersionInfoSize = sizeof(vi);
        BOOL ok = vorello::upcall::ReportedOsVersion(&vi);
        // CP_THREAD_ACP is understood from Windows 2000 (NT 5) on. When the version is older or
        // the query fails, the caller gets an actual code page number instead.
        known = (ok && vi.dwPlatformId == VER_PLATFORM_WIN32_NT && vi.dwMajorVersion >= 5) ? 1 : 0;
        InterlockedExchange(&s_isNt5, known);
    }
    return known == 1 ? CP_THREAD_ACP : GetThreadCodePageA();
}
