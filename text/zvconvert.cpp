// Number, code-page, hash and hex conversions of namespace ZV.
#include "zvconvert.h"

#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cwchar>
#include <type_traits>
#include <vector>

namespace ZV {

namespace {

// The system run time's formatted print (see the platform notes on %s).
CStringW Print(const wchar_t* format, ...) {
    wchar_t buf[64];
    va_list args;
    va_start(args, format);
    // The count of 63 leaves the last slot of buf for the zero written below. Text that does not
    // fit gives a negative count, which becomes an empty string rather than a cut number. The
    // longest caller output fits: "%f" of the largest negative float takes 47 characters (sign, 39
    // digits, point, 6 decimals).
    int n = _vsnwprintf(buf, 63, format, args);
    va_end(args);
    buf[63] = 0;
    if (n < 0) n = 0;
    try {
        return CStringW(buf, n > 63 ? 63 : n);
    } catch (...) {
        return CStringW();
    }
}

const char kHexDigits[] = "0123456789ABCDEF";

// Gives -1 for a character that is not a hex digit, so callers must test the sign before using the
// value as a nibble.
int HexValue(unsigned int c) {
    if (c >= '0' && c <= '9') return (int)(c - '0');
    if (c >= 'A' && c <= 'F') return (int)(c - 'A' + 10);
    if (c >= 'a' && c <= 'f') return (int)(c - 'a' + 10);
    return -1;
}

}  // namespace

// ---------------------------------------------------------------- numbers

CStringW u2t(unsigned int value) { return Print(L"%u", value); }
CStringW i2t(int value) { return Print(L"%d", value); }
CStringW i642t(__int64 value) { return Print(L"%I64d", value); }
CStringW ui642t(unsigned __int64 value) { return Print(L"%I64u", value); }
CStringW f2t(float value) { return Print(L"%f", (double)value); }

int t2i(CStringW text) { return _wtoi(text.GetString()); }
// Parsing at 64 bits and keeping the low 32 lets the upper half of the unsigned range through:
// "4294967295" gives 0xFFFFFFFF. Values outside the range wrap, so "-1" gives 4294967295 and
// "4294967296" gives 0.
unsigned int t2u(CStringW text) { return (unsigned int)(_wtoi64(text.GetString()) & 0xFFFFFFFFull); }
__int64 t2i64(CStringW text) { return _wtoi64(text.GetString()); }
unsigned __int64 t2ui64(CStringW text) { return _wcstoui64(text.GetString(), nullptr, 10); }
double t2f(CStringW text) { return _wtof(text.GetString()); }

// ---------------------------------------------------------------- code pages

CStringW a2t(const char* text) {
    if (!text) return CStringW();
    try {
        return a2t(std::string(text), 936);
    } catch (...) {
        return CStringW();
    }
}

CStringW a2t(const std::string& text, int codePage) {
    try {
        // The Windows call takes its length as an int, so a longer text gives an empty result
        // instead of a truncated length.
        if (text.empty() || text.size() > INT_MAX) return CStringW();
        int len = (int)text.size();
        // The first call only measures. With an explicit length the count leaves out a terminator
        // and zero characters inside the text are converted like the others, which is why the
        // result is built from buf and n.
        int n = MultiByteToWideChar((UINT)codePage, 0, text.data(), len, nullptr, 0);
        if (n <= 0) return CStringW();
        std::vector<wchar_t> buf((size_t)n + 1, L'\0');
        MultiByteToWideChar((UINT)codePage, 0, text.data(), len, buf.data(), n);
        return CStringW(buf.data(), n);
    } catch (...) {
        return CStringW();
    }
}

std::string t2a(const CStringW& text, int codePage) {
    try {
        int len = text.GetLength();
        if (len <= 0) return std::string();
        // The last two arguments must stay null: the call fails for CP_UTF8 when either is set,
        // and the UTF-8 wrapper below comes through here.
        int n = WideCharToMultiByte((UINT)codePage, 0, text.GetString(), len, nullptr, 0, nullptr, nullptr);
        if (n <= 0) return std::string();
        std::vector<char> buf((size_t)n + 1, '\0');
        WideCharToMultiByte((UINT)codePage, 0, text.GetString(), len, buf.data(), n, nullptr, nullptr);
        return std::string(buf.data(), (size_t)n);
    } catch (...) {
        return std::string();
    }
}

CStringW MultiByteTransToWideCharUseUTF8Encode(const std::string& text) { return a2t(text, CP_UTF8); }

std::string WideCharTransToMultiByteUseUTF8Encode(const CStringW& text) { return t2a(text, CP_UTF8); }

std::string W_2_Utf8(const wchar_t* text) {
    try {
        if (!text || !*text) return std::string();
        // Length -1 makes the call read up to the terminator and count it in n, so the buffer
        // needs no extra slot and the result can be built from the pointer alone.
        int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
        if (n <= 0) return std::string();
        std::vector<char> buf((size_t)n, '\0');
        if (WideCharToMultiByte(CP_UTF8, 0, text, -1, buf.data(), n, nullptr, nullptr) <= 0) return std::string();
        return std::string(buf.data());
    } catch (...) {
        return std::string();
    }
}

std::wstring Utf8_2_W(const char* text) {
    try {
        if (!text || !*text) return std::wstring();
        int n = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
        if (n <= 0) return std::wstring();
        std::vector<wchar_t> buf((size_t)n, L'\0');
        if (MultiByteToWideChar(CP_UTF8, 0, text, -1, buf.data(), n) <= 0) return std::wstring();
        return std::wstring(buf.data());
    } catch (...) {
        return std::wstring();
    }
}

// ---------------------------------------------------------------- hash and hex

unsigned int HashStr(CStringW& text) {
    std::string bytes = t2a(text, 936);
    size_t n = bytes.size();
    unsigned int h = 0;
    // For an odd count the last word's high byte is the terminator.
    for (size_t i = 0; i < (n + 1) / 2; ++i) {
        unsigned int lo = (unsigned char)bytes[2 * i];
        unsigned int hi = 2 * i + 1 < n ? (unsigned char)bytes[2 * i + 1] : 0u;
        // Word i is shifted by i modulo 16, so the result stays below 2^31, and words 16 apart
        // share a shift and can be swapped without changing the hash. For "abc" the words are
        // 0x6261 and 0x0063; the second becomes 0xC6 and the hash is 0x62A7. Empty text gives 0.
        h ^= (lo | (hi << 8)) << (i & 15);
    }
    return h;
}

namespace {

// Hex of the low byte of every unit, two digits per unit.
template <typename Str>
void EncodeUnits(const typename Str::value_type* src, int n, typename Str::value_type* dst) {
    for (int i = 0; i < n; ++i) {
        // The mask also undoes sign extension: where char is signed, byte 0xE9 widens to
        // 0xFFFFFFE9 and would index far outside the digit table. For wide text it drops the high
        // byte, so U+4E2D encodes as "2D".
        unsigned int b = (unsigned int)src[i] & 0xFF;
        dst[2 * i] = (typename Str::value_type)kHexDigits[b >> 4];
        dst[2 * i + 1] = (typename Str::value_type)kHexDigits[b & 0x0F];
    }
}

// n units from 2n hex digits; a character that is not a digit keeps its
// nibble's value from the previous pair.
template <typename Ch>
void DecodeUnits(const Ch* src, int n, Ch* dst) {
    // Declared outside the loop so that a bad digit can reuse the last good one: "41G2" gives
    // 0x41, then 0x42. Before any good digit the nibble is 0.
    int hi = 0, lo = 0;
    for (int i = 0; i < n; ++i) {
        typedef typename std::make_unsigned<Ch>::type U;
        int v = HexValue((U)src[2 * i]);
        if (v >= 0) hi = v;
        v = HexValue((U)src[2 * i + 1]);
        if (v >= 0) lo = v;
        dst[i] = (Ch)((hi << 4) | lo);
    }
}

}  // namespace

void Encode16(std::string& data) {
    try {
        // Keeps the doubled index in EncodeUnits within int. Longer data is cleared, as it is when
        // memory runs out, so a caller sees an empty string for both.
        if (data.size() > INT_MAX / 2) {
            data.clear();
            return;
        }
        std::string out(data.size() * 2, '\0');
        EncodeUnits<std::string>(data.data(), (int)data.size(), &out[0]);
        data.swap(out);
    } catch (...) {
        data.clear();
    }
}

void Encode16(CStringW& data) {
    try {
        int n = data.GetLength();
        if (n == 0) return;
        CStringW out;
        // The digits go to a separate string because data is still being read. EncodeUnits writes
        // no terminator, so the length must be set explicitly afterwards.
        EncodeUnits<std::wstring>(data.GetString(), n, out.GetBuffer(2 * n));
        out.ReleaseBufferSetLength(2 * n);
        data = out;
    } catch (...) {
        data.Empty();
    }
}

void Decode16(std::string& data) {
    try {
        // Halving drops an unpaired last digit: "414" decodes to the single byte 0x41.
        int n = (int)(data.size() / 2);
        std::string out((size_t)n, '\0');
        DecodeUnits(data.data(), n, &out[0]);
        data.swap(out);
    } catch (...) {
        data.clear();
    }
}

void Decode16(CStringW& data) {
    try {
        int n = data.GetLength() / 2;
        CStringW out;
        // An empty text or a lone digit has no pair to decode; out stays empty and data is emptied
        // with it.
        if (n > 0) {
            DecodeUnits(data.GetString(), n, out.GetBuffer(n));
            out.ReleaseBufferSetLength(n);
        }
        data = out;
    } catch (...) {
        data.Empty();
    }
}

}  // namespace ZV
