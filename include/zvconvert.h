// The small common conversions of namespace ZV: numbers to and from wide text,
// wide text to and from narrow text of a code page, a text hash and hex coding
// of byte strings. None throws; failures give an empty or zero result.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>

namespace ZV {

// ---- Numbers to text ---------------------------------------------------------
VC_API CStringW u2t(unsigned int value);
VC_API CStringW i2t(int value);
VC_API CStringW i642t(__int64 value);
VC_API CStringW ui642t(unsigned __int64 value);
VC_API CStringW f2t(float value);  // six decimals

// ---- Text to numbers (the C run-time parsers: leading blanks and a sign are
// taken, parsing stops at the first character that does not fit, no number
// gives 0) --------------------------------------------------------------------
VC_API int t2i(CStringW text);
VC_API unsigned int t2u(CStringW text);  // low 32 bits of a 64-bit parse: "-1" gives 0xFFFFFFFF
VC_API __int64 t2i64(CStringW text);
VC_API unsigned __int64 t2ui64(CStringW text);
VC_API double t2f(CStringW text);

// ---- Code pages --------------------------------------------------------------
// GBK (code page 936); null gives "".
VC_API CStringW a2t(const char* text);
// The whole string, embedded NUL bytes included.
VC_API CStringW a2t(const std::string& text, int codePage);
// The whole text, embedded NUL units included.
VC_API std::string t2a(const CStringW& text, int codePage);
VC_API CStringW MultiByteTransToWideCharUseUTF8Encode(const std::string& text);
VC_API std::string WideCharTransToMultiByteUseUTF8Encode(const CStringW& text);
// UTF-8 up to the first NUL; null gives "".
VC_API std::string W_2_Utf8(const wchar_t* text);
VC_API std::wstring Utf8_2_W(const char* text);

// ---- Hash and hex ------------------------------------------------------------
// XOR of the little-endian 16-bit words of the GBK bytes, word i shifted left
// by i & 15. Stored values depend on it: keep it exact.
VC_API unsigned int HashStr(CStringW& text);
// Bytes to upper-case hex, two digits per byte, in place.
VC_API void Encode16(std::string& data);
// The same per unit; a unit above 0xFF is taken by its low byte.
VC_API void Encode16(CStringW& data);
// Hex pairs back to bytes, in place; n digits give n / 2 bytes. A character
// that is not a hex digit keeps that nibble's value from the previous pair.
VC_API void Decode16(std::string& data);
VC_API void Decode16(CStringW& data);

}  // namespace ZV
