// Whole-file readers and writers of namespace ZV over ZV::CFile. Reads open an
// existing file shared for reading; writes create or truncate. Each is true
// when the whole file was read or every byte written.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>
#include <vector>

namespace ZV {

// The bytes, leading NUL bytes dropped.
VC_API bool ReadFileToBuf(CStringW path, std::string& out);
VC_API bool ReadFileToRawBuf(CStringW path, std::vector<unsigned char>& out);
// The bytes taken as raw UTF-16 units.
VC_API bool ReadUnicodeFileToBuf(CStringW path, std::wstring& out);
// Decoded from UTF-8 by the system; a byte-order mark stays as U+FEFF; an
// empty file leaves out untouched.
VC_API bool ReadUtf8FileToWstring(CStringW path, std::wstring& out);
// A first byte 0xEF reads the file as UTF-8, anything else as GBK text (up to
// its first NUL).
VC_API bool ReadFileToBuf(CStringW path, std::wstring& out);
VC_API bool WriteBufToFile(CStringW path, std::string& data);
VC_API bool WriteRawBufToFile(CStringW path, const std::vector<unsigned char>& data);

}  // namespace ZV
