// MD5 forms handed out by the library: raw digests of text and buffers, one
// digest byte per wide unit, and upper-case hex of URLs. Digests of files are
// in filehash.h.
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

}  // namespace vorello
