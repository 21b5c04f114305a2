// MD5 digests of files: the file keys (the bytes after a file's leading NUL
// bytes) and the plain digest of a whole file.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>

namespace vorello {

// Digest of count bytes from offset (fewer at the end, none past it) of the
// file's bytes after its leading NUL bytes; "" when the file does not open.
VC_API std::string GetBlockHashKey(CStringW path, unsigned long offset, unsigned long count);
// Digest of the file's bytes after its leading NUL bytes into a new zeroed
// 17-byte array (*out) that the caller deletes; 16, or 0 when the file does
// not open (*out then untouched).
VC_API int GetFileHashKey(CStringW path, unsigned char** out);

// The 16 digest bytes of the whole file, read in 512 KiB chunks: 0, 1 for a
// null path, else the C run-time error number of the failed open or read
// (EIO when it gave none). The body of CUtil::FileMD5; not exported.
int FileDigestMD5(const wchar_t* path, void* digest);

}  // namespace vorello
