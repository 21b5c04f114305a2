// MD5 forms handed out by the library: raw digests of text, buffers and
// files, one digest byte per wide unit, and upper-case hex of URLs.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>

namespace vorello {

// Digest of the text's UTF-16LE bytes, one digest byte (0..255) per unit.
VC_API CStringW MD5Hash(CStringW text);
// The 16 raw digest bytes.
VC_API std::string MD5Hash(std::string bytes);
// 32 upper-case hex digits of MD5Hash of the URL's UTF-16LE bytes.
VC_API CStringW GetURLHash16Encoded(CStringW url);
// The 16 raw digest bytes of the buffer; "" for a null buffer or a negative length.
VC_API std::string GetBlockHashKey(char* data, int length);
// Digest of count bytes from offset (fewer at the end, none past it) of the
// file's bytes after its leading NUL bytes; "" when the file does not open.
VC_API std::string GetBlockHashKey(CStringW path, unsigned long offset, unsigned long count);
// Digest of the file's bytes after its leading NUL bytes into a new zeroed
// 17-byte array (*out) that the caller deletes; 16, or 0 when the file does
// not open (*out then untouched).
VC_API int GetFileHashKey(CStringW path, unsigned char** out);

}  // namespace vorello
