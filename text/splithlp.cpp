// Key=value property texts and the GBK URL codec.
#include "splithlp.h"

#include <windows.h>

#include <cstdarg>
#include <cstdlib>

#include "loger.h"
#include "unicodeconv.h"
#include "zvconvert.h"
#include "zvstrcvt.h"
#include "text/splitpairs.h"

namespace vorello {
namespace splitpairs {

// Reads and edits texts of the form key=value&key=value, and percent-encodes text by its GBK
// bytes. A getter parses the whole text into a map and converts one value; a setter parses it,
// changes one slot and writes the text anew only if the value differs. No parsed state is kept
// between calls. The URL codec stands apart: the map functions neither escape nor unescape what
// they store.
SplitPropertyMap Parsed(const CStringW& text) {
    SplitPropertyMap map;
    CSplitHLP::String2Map(text, &map);
    return map;
}

// out keeps its old value when the key is absent, so a caller can preset a default.
bool Find(const SplitPropertyMap& map, const CStringW& key, CStringW& out) {
    SplitPropertyMap::const_iterator it = map.find(key);
    if (it == map.end()) return false;
    out = it->second;
    return true;
}

int Set(SplitPropertyMap& map, CStringW& text, const CStringW& key, const CStringW& value) {
    // An absent key is added with an empty value first, so setting it to empty text counts as no
    // change and leaves text as it was.
    CStringW& slot = map[key];
    if (slot != value) {
        slot = value;
        CSplitHLP::Map2String(map, text);
    }
    return 1;
}

namespace {
CStringW Formatted(const wchar_t* format, ...) {
    CStringW s;
    va_list args;
    va_start(args, format);
    s.FormatV(format, args);
    va_end(args);
    return s;
}
}  // namespace

CStringW FromInt(int v) { return Formatted(L"%d", v); }
CStringW FromUint(unsigned int v) { return Formatted(L"%u", v); }
CStringW FromUint64(unsigned __int64 v) { return Formatted(L"%I64u", v); }
// %f keeps six decimals, so 0.1234567 is stored as 0.123457.
CStringW FromDouble(double v) { return Formatted(L"%f", v); }

}  // namespace splitpairs
}  // namespace vorello

using namespace vorello::splitpairs;

namespace {

// The value of key in a text, parsed afresh.
bool Lookup(const CStringW& text, const CStringW& key, CStringW& out) { return Find(Parsed(text), key, out); }

// Sets key to value; the text is written again only when the value changes.
int Store(CStringW& text, const CStringW& key, const CStringW& value) {
    // A rewrite runs through the map, so pieces without a key are lost, and of repeated keys only
    // the last remains: "a=1&x&a=2" with b set to 3 keeps a=2 and b=3.
    SplitPropertyMap map = Parsed(text);
    return Set(map, text, key, value);
}

inline bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
inline int HexValue(char c) { return c <= '9' ? c - '0' : (c >= 'a' ? c - 'a' + 10 : c - 'A' + 10); }

}  // namespace

// ---------------------------------------------------------------- core

bool CSplitHLP::EqualSplit(CStringW piece, CStringW& key, CStringW& value) {
    int eq = piece.Find(L'=');
    // Refuses a piece with no '=' or with nothing before it. Only the first '=' splits, so "a=b=c"
    // gives key a and value b=c.
    if (eq < 1) return false;
    key = piece.Left(eq);
    value = piece.Mid(eq + 1);
    return true;
}

// Adds to the map without clearing it, and a later value for a key replaces an earlier one.
int CSplitHLP::String2Map(const CStringW& text, SplitPropertyMap* pMapinfo) {
    if (!ZVP_CHECK(pMapinfo)) return 0;
    int start = 0;
    const int len = text.GetLength();
    while (start <= len) {
        int amp = text.Find(L'&', start);
        int end = amp < 0 ? len : amp;
        if (end > start) {
            CStringW key, value;
            if (EqualSplit(text.Mid(start, end - start), key, value)) (*pMapinfo)[key] = value;
        }
        if (amp < 0) break;
        start = amp + 1;
    }
    return 1;
}

// For the text to parse back to the same pairs, a key must hold no '=' or '&' and a value no '&'.
int CSplitHLP::Map2String(SplitPropertyMap map, CStringW& text) {
    CStringW out;
    for (SplitPropertyMap::const_iterator it = map.begin(); it != map.end(); ++it) {
        if (!out.IsEmpty()) out += L'&';
        out += it->first;
        out += L'=';
        out += it->second;
    }
    text = out;
    return 1;
}

// Text without a leading number gives 0, and digits are read up to the first other character, so
// "12px" is 12.
int CSplitHLP::ToIntValue(CStringW text) { return (int)_wtol(text.GetString()); }
unsigned int CSplitHLP::ToUintValue(CStringW text) { return (unsigned int)wcstoul(text.GetString(), nullptr, 10); }
double CSplitHLP::ToDoubleValue(CStringW text) { return wcstod(text.GetString(), nullptr); }

// ---------------------------------------------------------------- over a text

bool CSplitHLP::GetIntValue(CStringW source, CStringW key, int& out) {
    return GetAs(Parsed(source), key, out, ToIntValue);
}
bool CSplitHLP::GetUintValue(CStringW source, CStringW key, unsigned int& out) {
    return GetAs(Parsed(source), key, out, ToUintValue);
}
unsigned int CSplitHLP::GetUintValue(CStringW source, CStringW key) {
    return GetOrZero<unsigned int>(Parsed(source), key, ToUintValue);
}
bool CSplitHLP::GetUint64Value(CStringW source, CStringW key, unsigned __int64& out) {
    return GetAs(Parsed(source), key, out, ZV::t2ui64);
}
unsigned __int64 CSplitHLP::GetUint64Value(CStringW source, CStringW key) {
    return GetOrZero<unsigned __int64>(Parsed(source), key, ZV::t2ui64);
}
bool CSplitHLP::GetDoubleValue(CStringW source, CStringW key, double& out) {
    return GetAs(Parsed(source), key, out, ToDoubleValue);
}
bool CSplitHLP::GetStringValue(CStringW source, CStringW key, CStringW& out) { return Lookup(source, key, out); }
CStringW CSplitHLP::GetStringValue(CStringW source, CStringW key) {
    return GetOrZero<CStringW>(Parsed(source), key, AsText);
}

// The texts are compared, not the numbers, so saving 7 over "007" does rewrite it as 7.
int CSplitHLP::SaveIntValue(CStringW& target, CStringW key, int value) { return Store(target, key, FromInt(value)); }
int CSplitHLP::SaveUintValue(CStringW& target, CStringW key, unsigned int value) {
    return Store(target, key, FromUint(value));
}
int CSplitHLP::SaveUint64Value(CStringW& target, CStringW key, unsigned __int64 value) {
    return Store(target, key, FromUint64(value));
}
int CSplitHLP::SaveDoubleValue(CStringW& target, CStringW key, double value) {
    return Store(target, key, FromDouble(value));
}
int CSplitHLP::SaveStringValue(CStringW& target, CStringW key, CStringW value) { return Store(target, key, value); }

// A null key saves nothing; the 64-bit form keeps all 64 bits.
int CSplitHLP::SaveIntValue(CStringW& target, const wchar_t* key, int value) {
    // Wrapping key in a CStringW selects the overload above; passing it bare would call this one
    // again without end.
    return key ? SaveIntValue(target, CStringW(key), value) : 0;
}
int CSplitHLP::SaveUintValue(CStringW& target, const wchar_t* key, unsigned int value) {
    return key ? SaveUintValue(target, CStringW(key), value) : 0;
}
int CSplitHLP::SaveUint64Value(CStringW& target, const wchar_t* key, unsigned __int64 value) {
    return key ? SaveUint64Value(target, CStringW(key), value) : 0;
}
int CSplitHLP::SaveDoubleValue(CStringW& target, const wchar_t* key, double value) {
    return key ? SaveDoubleValue(target, CStringW(key), value) : 0;
}
int CSplitHLP::SaveStringValue(CStringW& target, const wchar_t* key, CStringW value) {
    return key ? SaveStringValue(target, CStringW(key), value) : 0;
}

// ---------------------------------------------------------------- GBK URL codec

std::string CSplitHLP::CharToHex(char byte) {
    static const char kDigits[] = "0123456789ABCDEF";
    // Without the unsigned cast a byte such as 0xD6 could be negative and index before the table.
    unsigned char b = (unsigned char)byte;
    std::string s(2, '0');
    s[0] = kDigits[b >> 4];
    s[1] = kDigits[b & 0x0F];
    return s;
}

void CSplitHLP::URLEncode(CStringW& text) {
    CStringA gbk = CZVStrCvt::W2Gbk(text.GetString());
    std::string out;
    out.reserve((size_t)gbk.GetLength() * 3);
    // Works on bytes, not characters: the pair 0x81 0x41 becomes "%81A", since its second byte is
    // a plain letter. A real '+' is written as %2B, which keeps it apart from a space.
    for (const char* p = gbk.GetString(); *p; ++p) {
        char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
            c == '.' || c == '*') {
            out += c;
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += CharToHex(c);
        }
    }
    text = AnsiToUtf16(out.c_str(), 936);
}

void CSplitHLP::URLDecode(CStringW& text) {
    CStringW plain(text);
    // Must come before the escapes are read, or a '+' decoded from %2B would turn into a space.
    plain.Replace(L'+', L' ');
    CStringA gbk = CZVStrCvt::W2Gbk(plain.GetString());
    const char* p = gbk.GetString();
    const int n = gbk.GetLength();
    std::string bytes;
    bytes.reserve((size_t)n);
    for (int i = 0; i < n; ++i) {
        // An escape cut short or with a bad digit is copied as it stands, so "%4" stays "%4".
        if (p[i] == '%' && i + 2 < n && IsHex(p[i + 1]) && IsHex(p[i + 2])) {
            bytes += (char)((HexValue(p[i + 1]) << 4) | HexValue(p[i + 2]));
            i += 2;
        } else {
            bytes += p[i];
        }
    }
    // Converted only now because the two bytes of one character can come from two escapes; a
    // decoded zero byte ends the text.
    text = CZVStrCvt::Gbk2W(bytes.c_str());
}

namespace vorello {
void URLDecode(CStringW& text) { CSplitHLP::URLDecode(text); }
}  // namespace vorello
