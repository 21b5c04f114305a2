// Request signing for the client's web services: the anti-forgery token hash
// of a cookie-like text, the enciphered POST body and the enciphered salt
// that binds a user number to a text. The keys and the salt version are build
// settings (cmake/signingkeys.default) and are never logged.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>

namespace vorello {

// 5381, then h * 33 + c over the bytes taken as signed chars; the low 31 bits.
VC_API int getAntiCSRFTokenInt(const std::string& text);
// Base64 of the text's GBK bytes enciphered with the post-data key.
VC_API CStringW EncryptPostData(const CStringW& text);
// 48 lower-case hex digits: the 12-byte block (salt version, user number, the
// first four MD5 bytes of the text's GBK bytes; big-endian) enciphered with
// the salt key. Differs from call to call; deciphers to the same block.
VC_API CStringW GenerateVSalt(unsigned int userNumber, CStringW text);

}  // namespace vorello
