// UTF-8, UTF-16 and ANSI conversions: the library's own strict UTF-8 codec and
// the global conversion functions every other part of the library calls.
//
// None of them throws. A length of -1 means "up to the terminating NUL" (a null
// pointer then counts as length 0); lengths are bytes for narrow text and
// units for wide text. Empty or null input gives an empty result.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>

// ---- Codec (counts, -1 on malformed input; no terminator is written) --------

// Decodes UTF-8 into UTF-16 units. With a null destination it only counts;
// dstMax limits the count either way. A sequence cut off by the end of the
// input is dropped, not an error. A multi-byte character is decoded only when
// one unit more than it writes is free.
VC_API int utf8_to_ucs2(const char* src, int srcLen, wchar_t* dst, int dstMax);

// Encodes UTF-16 units into UTF-8. A lone low surrogate, or a high surrogate
// not followed by a low one, gives -1; a high surrogate that is the last unit
// is dropped. A character is written only when all its bytes fit.
VC_API int ucs2_to_utf8(const wchar_t* src, int srcLen, char* dst, int dstMax);

// True when the text decodes to at least one unit (so empty text is not valid,
// and a text whose only defect is a truncated last sequence is).
VC_API bool IsUtf8Valid(const char* text, int len = -1);

// ---- Conversions over the own codec -----------------------------------------

// Own decoder; on malformed input the given bytes are converted by the system
// instead: from the ANSI code page when it accepts them, else from UTF-8 with
// the system's replacement character.
VC_API CStringW Utf8ToUtf16W(const char* text, int len = -1);
// Own decoder; malformed input gives "", the result ends at the first NUL unit.
VC_API std::wstring wcsUtf8ToUtf16(const char* text, int len = -1);
// Own encoder; an unpaired surrogate ends the text before it.
VC_API CStringA Utf16ToUtf8A(const wchar_t* text, int len = -1);
// Own encoder; the result ends at the first NUL byte or before an unpaired
// surrogate.
VC_API std::string Utf16ToUtf8(const wchar_t* text, int len = -1);

// ---- Conversions over the system converters ---------------------------------
// Flags 0 and no default character: characters a code page lacks become the
// system's default character.

VC_API CStringA Utf16ToAnsi(const wchar_t* text, unsigned int codePage);
VC_API CStringW AnsiToUtf16(const char* text, unsigned int codePage);
VC_API std::wstring wcsAnsiToUtf16(const char* text, unsigned int codePage);
// UTF-8 (with the fall-backs of Utf8ToUtf16W) to the code page.
VC_API CStringA Utf8ToAnsi(const char* text, unsigned int codePage);
// Text of the code page to UTF-8.
VC_API CStringA AnsiToUtf8A(const char* text, unsigned int codePage);
VC_API std::string AnsiToUtf8(const char* text, unsigned int codePage);
// CP_ACP over the whole string (embedded NUL units included); the result ends
// at the first NUL byte.
VC_API std::string wstring2string(const std::wstring& text);
// UTF-8 to the ANSI code page. The result is a new NUL-terminated array (also
// for null or bad input) that the caller frees with delete[].
VC_API char* Utf8ToGBK(const char* text);
// Despite the names these two convert UTF-8, not the ANSI code page.
VC_API CStringW AnsiToUnicode(const char* text);
VC_API std::string UnicodeToAnsi(CStringW& text);

// ---- Other functions -----------------------------------------------------

// Writes the first n bytes of data as upper-case hex digit pairs into out,
// as many as fit with the terminator (at most (size - 1) / 2 bytes). out is
// NUL-terminated whenever size >= 1.
VC_API void fnHex2Str(const char* data, long n, char* out, long size);

// Replaces text by the upper-case hex of (at most the first 499 bytes of) its
// UTF-8 form and returns that hex too.
VC_API CStringW ConvertToMem(CStringW& text);

// CP_THREAD_ACP (3) on Windows NT 5.0 and later, else GetThreadCodePageA().
VC_API unsigned int GetThreadCodePage();
// The default ANSI code page of the thread's locale, or GetACP() when the
// locale does not give one.
VC_API unsigned int GetThreadCodePageA();
