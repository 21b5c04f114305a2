// ZV::CFile: the library's owner of one Win32 file handle. Opens a file, reads
// and writes raw bytes, reads a whole file into bytes, UTF-16 units or a byte
// string, moves the file pointer and reports sizes. Never throws; only Open
// logs its failure.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"

namespace ZV {

class VC_API CFile {
public:
    // Whole-file reads refuse files larger than this (a 32-bit process has no
    // room for a buffer near 4 GiB, and such a size does not fit the reads).
    static const unsigned long long kMaxWholeRead = 512ull * 1024 * 1024;

    CFile();
    ~CFile();
    // A copy of an open object gets a duplicate of the handle, so each object
    // closes its own.
    CFile(const CFile& other);
    CFile& operator=(const CFile& other);

    // False at once for a null name or when a file is already open. Logs
    // "CA_File Open error code is:%u. %s" when the system refuses.
    bool Open(const wchar_t* name, unsigned long access, unsigned long creation, unsigned long share);
    // read: GENERIC_READ of an existing file. Otherwise GENERIC_WRITE, created
    // when missing, truncated when truncate is set. Shared for reading.
    bool Open(const wchar_t* name, bool read, bool truncate);
    void Close();

    const wchar_t* GetFilename() const;
    // Low 32 bits of the size, cached until the next write.
    unsigned long GetSize();

    // One ReadFile: the bytes read, 0 on failure.
    unsigned long Read(unsigned char* buffer, unsigned long count);
    // Whole-file reads from the current position to the end. Each clears its
    // output first and is true only when every byte was read.
    bool Read(std::vector<unsigned char>& out);
    // Bytes taken as UTF-16 units in machine order (an odd last byte dropped).
    bool Read(std::wstring& out);
    // Leading NUL bytes are dropped; a file of only NUL bytes gives false.
    bool Read(std::string& out);

    unsigned long Write(const unsigned char* buffer, unsigned long count);
    bool Write(const std::string& data);

    // FILE_BEGIN takes offsets from 0 to 4 GiB - 1; the other methods signed
    // 32-bit distances. Anything else fails without moving the pointer.
    bool Seek(__int64 offset, unsigned long method);
    // Low 32 bits of the position; 0xFFFFFFFF when closed.
    unsigned long GetCurPosition();

    // Size of a named file: 0 when it is missing or cannot be opened.
    static unsigned long GetSize(const wchar_t* name);
    static __int64 GetLargeFileSize(const wchar_t* name);

private:
    // The whole rest of the file from the current position into buffer;
    // sizes above the cap and short reads fail.
    bool ReadRest(std::vector<unsigned char>& buffer);
    // Takes the other's fields, with a handle of its own (closed stays closed).
    void CopyFrom(const CFile& other);
    bool OpenQuiet(const wchar_t* name, unsigned long access, unsigned long creation, unsigned long share);

    unsigned long m_dwSize;
    vorello::unique_handle m_hFile;
    CString m_strFileName;
};

}  // namespace ZV
