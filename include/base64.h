// Base64 of RFC 4648 (standard alphabet, '=' padding, no line breaks).
#pragma once
#include "vcexport.h"

#include <string>

// Buffer size Base64decode needs for text: ((c + 3) / 4) * 3 + 1, c being the
// number of leading alphabet characters.
VC_CAPI int __cdecl Base64decode_len(const char* text);
// Decodes the leading run of alphabet characters of text (the first other
// character, '=' included, ends it), writes the bytes and a NUL; returns the
// byte count.
VC_CAPI int __cdecl Base64decode(char* out, const char* text);

namespace vorello {

VC_API std::string EncodeBase64A(const char* data, unsigned length);
VC_API int DecodeBase64_len(const char* text);
VC_API int DecodeBase64(const char* text, char* out);

}  // namespace vorello
