// The library's compression surface: zlib and minizip forwarded one to one (so
// that the client uses the library's copy), and gzip buffers.
//
// Zip and unzip handles are minizip's unzFile / zipFile (void pointers). The
// file information arguments point at minizip's unz_file_info and
// zip_fileinfo; include "unzip.h" / "zip.h" to fill them.
#pragma once
#include "vcexport.h"

#include <zlib.h>

struct unz_file_info_s;

namespace vorello {

// ---- zlib -----------------------------------------------------------------
VC_API int UncompressCommon(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen);
// compress2 at Z_DEFAULT_COMPRESSION.
VC_API int CompressCommon(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen);
VC_API int Compress2Common(Bytef* dest, uLongf* destLen, const Bytef* source, uLong sourceLen, int level);
VC_API int InflateCommon(z_stream* stream, int flush);
VC_API int InflateInit2Common(z_stream* stream, int windowBits);
VC_API int InflateEndCommon(z_stream* stream);

// ---- unzip ------------------------------------------------------------------
// Opens an archive by a wide path (through the Win32 wide file functions).
VC_API void* UnzOpenCommon(const wchar_t* path);
VC_API int UnzGoToFirstFileCommon(void* file);
VC_API int UnzGoToNextFileCommon(void* file);
VC_API int UnzOpenCurrentFileCommon(void* file);
VC_API int UnzCloseCurrentFileCommon(void* file);
VC_API int UnzGetCurrentFileInfoCommon(void* file, unz_file_info_s* info, char* fileName,
                                       unsigned long fileNameSize, void* extraField,
                                       unsigned long extraFieldSize, char* comment,
                                       unsigned long commentSize);
VC_API int UnzReadCurrentFileCommon(void* file, void* buffer, unsigned len);
// A null handle gives UNZ_PARAMERROR (-102).
VC_API int UnzCloseCommon(void* file);

// ---- zip --------------------------------------------------------------------
// `path` is in the system ANSI code page, as minizip's zipOpen takes it.
VC_API void* ZipOpenCommon(const char* path, int append);
// `fileInfo` points at a zip_fileinfo (or is null).
VC_API int ZipOpenNewFileInZipCommon(void* file, const char* fileName, const void* fileInfo,
                                     const void* extraFieldLocal, unsigned sizeExtraFieldLocal,
                                     const void* extraFieldGlobal, unsigned sizeExtraFieldGlobal,
                                     const char* comment, int method, int level);
VC_API int ZipWriteInFileInZipCommon(void* file, const void* buffer, unsigned len);
VC_API int ZipCloseCommon(void* file, const char* globalComment);

// ---- gzip buffers -----------------------------------------------------------
// Compresses `length` bytes into a gzip stream. *outLength: in, the capacity of
// `out`; out, the bytes written. 0 on success; -1 on a null or empty input or a
// zlib error; a positive count of input bytes left over when the output filled
// up first (then *outLength holds what was written).
VC_API int gzcompress(unsigned char* data, unsigned long length, unsigned char* out,
                      unsigned long* outLength);

// Decompresses one gzip stream. *outLength as above. 0 when the stream reached
// its end (or the capacity is 0); -1 for anything else: not gzip, corrupt,
// truncated, or more output than the capacity. Never writes past the capacity.
VC_API int gzdecompress(unsigned char* data, unsigned long length, unsigned char* out,
                        unsigned long* outLength);

}  // namespace vorello
