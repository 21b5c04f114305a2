// The client's small text files. A file directly in the application-data
// folder is kept in the main settings store instead ("DOMAIN_GLOBAL", key =
// the file's name; streams: domain = the file's name, key = the stream path):
// writes go only to the store, reads serve the store's copy and otherwise
// read the file once and copy its text into the store. Files elsewhere are
// read and written on disk as GBK text, UTF-16 text, enciphered data files
// or named streams of a compound file.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

// True when the path's folder is exactly the application-data folder
// ('/' and '\' alike, case ignored); files in sub-folders are not.
VC_API bool IsInAppDataFolder(const CStringW& path);

// Each gives 1 on success, 0 on failure. A disk read that fails leaves the
// store as it was, so the file stays the source.
VC_API int ReadStreamToBuf(CStringW file, CStringW streamPath, CStringW& out);
VC_API int WriteBufToStream(CStringW file, CStringW streamPath, CStringW text);
VC_API int ReadEncryptFileToBuf(CStringW file, CStringW& out);
VC_API int ReadFileToBuf(CStringW file, CStringW& out);
VC_API int ReadUnicodeFileToBuf(CStringW file, CStringW& out);
// The file is written by the enciphered files' next flush.
VC_API int WriteEncryptBufToFile(CStringW file, const CStringW& text);
VC_API int WriteBufToFile(CStringW file, CStringW& text);
VC_API int WriteBufToFile(CStringW file, const wchar_t* text);
// Disk case: the bytes written, through the atomic writer (0 for an empty
// text, which leaves an empty file, or a failure).
VC_API int WriteUnicodeBufToFile(CStringW file, CStringW& text);

VC_API int GetFileSizeByPath(const CStringW& file, DWORD& size);
VC_API DWORD GetFileSizeByPath(const wchar_t* file);
VC_API int GetFileSizeExByPath(const CStringW& file, LARGE_INTEGER& size);

}  // namespace vorello
