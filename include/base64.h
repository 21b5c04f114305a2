// Base64 of RFC 4648 (standard alphabet, '=' padding, no line breaks).
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>

// Buffer size Base64decode needs for text: ((c + 3) / 4) * 3 + 1, c being the
// number of leading alphabet characters.
VC_CAPI int __cdecl Base64decode_len(const char* text);
// Decodes the leading run of alphabet characters of text (the first other
// character, '=' included, ends it), writes the bytes and a NUL; returns the
// byte count.
VC_CAPI int __cdecl Base64decode(char* out, const char* text);

namespace vorello {

VC_API CStringW EncodeBase64(const unsigned char* data, int length);
VC_API std::string EncodeBase64A(const char* data, unsigned length);
// The text's GBK bytes taken as the system ANSI code page and encoded as
// UTF-8: on a GBK system the UTF-8 of the text. Peers decode it the same way,
// so keep both routes as they are.
VC_API CStringW EncodeBase64(CStringW text);

VC_API int DecodeBase64_len(const char* text);
VC_API int DecodeBase64(const char* text, char* out);
// The reverse route of EncodeBase64 (CStringW): UTF-8 to the system ANSI code
// page, those bytes read as GBK.
VC_API CStringW DecodeBase64(CStringW text);
// The decoded bytes as UTF-8 (with the fall-backs of Utf8ToUtf16W).
VC_API CStringW DecodeBase64(const char* text);

}  // namespace vorello
