// Byte streams: an abstract Stream with typed little-endian reads and writes,
// lines, words, bits, UTF-8 and formatted text on top of a few virtual
// operations, and three implementations: MemoryStream over a growable buffer
// it owns or borrows, FileStream over a Win32 file handle, FileStreamRaw over
// a C run-time FILE. Counts and positions below 0 are refused; nothing logs
// or throws.
#pragma once
#include "vcexport.h"

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <string>

#include "handles.h"

class VC_API Stream {
public:
    Stream();
    Stream(const Stream&) = default;
    Stream& operator=(const Stream&) = default;
    virtual ~Stream();

    virtual int Read(void* buffer, int count) = 0;
    virtual int Write(const void* buffer, int count) = 0;
    virtual int ReadUpto(void* buffer, int count);
    virtual bool Eof();
    virtual void Rewind();
    virtual void SeekTo(unsigned long long position);
    // Reads and drops count bytes, 4096 at a time.
    virtual void Skip(int count);
    virtual void SetPollRead(bool poll);
    virtual void SetReadTimeout(unsigned int ms);
    virtual void SetWriteTimeout(unsigned int ms);
    virtual unsigned long long GetPosition();
    virtual unsigned long long Length();
    virtual void Close();
    virtual bool ReadReady();
    virtual int NumPending();
    virtual void Flush();

    // Typed reads: bytes that the read did not give count as 0.
    char ReadChar();
    unsigned char ReadByte();
    bool ReadBoolean();
    short ReadShort();
    unsigned short ReadUShort();
    // 2 (and the value stored) when both bytes were read, else 0.
    int ReadShort(unsigned short& value);
    long ReadLong();
    int ReadInt();
    unsigned int ReadUInt();
    unsigned long ReadULong();
    unsigned long ReadTag();
    // 4 (and the value stored) when all four bytes were read, else 0.
    int ReadLong(unsigned long& value);
    // Three bytes, 0 .. 2^24 - 1.
    unsigned int ReadInt24();
    // Bytes until a NUL was stored or max bytes were; the count stored.
    int ReadString(char* buffer, int max);
    int ReadBase64(char* buffer, int size);

    void WriteByte(unsigned char value);
    void WriteChar(char value);
    void WriteBoolean(bool value);
    void WriteShort(short value);
    void WriteUShort(unsigned int value);
    void WriteLong(long value);
    void WriteInt(int value);
    void WriteUInt(unsigned int value);
    void WriteULong(unsigned long value);
    void WriteTag(long tag);
    void WriteTag(const char tag[4]);
    void WriteInt24(int value);
    // The code point's UTF-8 form, one byte per write; the byte count (1 to 4).
    int WriteUTF8(unsigned int codePoint);
    // Copies count bytes to target, 4096 at a time.
    void WriteTo(Stream& target, int count);

    // One line into a buffer of size bytes (size at least 2): at most size - 2
    // bytes are read, '\n' ends the line, '\r' is dropped; the length. At the
    // end of the data ReadLine gives what it has, GetLine -1. A smaller size
    // or a null buffer gives -1 and touches nothing.
    int ReadLine(char* buffer, int size);
    int GetLine(char* buffer, int size);
    // One word between blanks (space, TAB, CR, LF), at most size - 1 bytes;
    // the length. A size below 1 or a null buffer gives -1.
    int ReadWord(char* buffer, int size);
    // count bits, the first read the most significant.
    unsigned int ReadBits(int count);

    // Formatted text of at most 4095 bytes.
    void Write(const char* format, va_list args);
    void WriteString(const char* format, ...);
    // The text, then "\r\n" (or "\n" when the line ending is set to LF).
    void WriteLine(const char* format, ...);
    void SetLineEndingCRLF(bool crlf) { m_bCRLF = crlf; }

    void UpdateTotals(unsigned int read, unsigned int written);
    unsigned int GetBytesRead() const { return m_nBytesRead; }
    unsigned int GetBytesWritten() const { return m_nBytesWritten; }
    unsigned int GetReadRate() const { return m_nReadRate; }
    unsigned int GetWriteRate() const { return m_nWriteRate; }

private:
    int ReadLineCore(char* buffer, int size, bool endOnNoData);

    bool m_bCRLF;
    unsigned char m_bitByte;
    unsigned int m_bitPos;
    unsigned int m_nBytesRead;
    unsigned int m_nBytesWritten;
    unsigned int m_nReadMark;
    unsigned int m_nWriteMark;
    unsigned int m_nReadRate;
    unsigned int m_nWriteRate;
    unsigned int m_nRateTime;
};

class VC_API MemoryStream : public Stream {
public:
    MemoryStream();
    // Borrows buffer (not freed by the stream until it grows).
    MemoryStream(unsigned char* buffer, int size);
    // A new owned buffer of size bytes, not initialised.
    explicit MemoryStream(int size);
    // A copy of a stream that owns its buffer gets a buffer of its own; a
    // borrowed buffer stays shared.
    MemoryStream(const MemoryStream& other);
    MemoryStream& operator=(const MemoryStream& other);
    ~MemoryStream() override;

    using Stream::Write;
    using Stream::SeekTo;
    // All or nothing: a read past the end zeroes the caller's bytes and gives 0.
    int Read(void* buffer, int count) override;
    // Grows the buffer as needed; the result is 0 in every case.
    int Write(const void* buffer, int count) override;
    bool Eof() override;
    void Rewind() override;
    unsigned long long GetPosition() override;
    unsigned long long Length() override;

    void Alloc(int n);
    bool ReallocBuffer(int n);
    void FreeBuf();
    int GetAvailbleLen() const { return m_nPos; }
    bool IsEmpty() const { return m_nPos == 0; }
    void Reset();
    // Positions from 0 to the size; anything else is ignored.
    void SeekTo(int position);
    unsigned char* GetBuffer() const { return m_pBuf; }

private:
    unsigned char* m_pBuf;
    int m_nSize;
    int m_nPos;
    bool m_bOwn;
};

// Opens return 0 on success and -1 on failure; every open first flushes and
// closes a file that is still open.
class VC_API FileStream : public Stream {
public:
    FileStream();
    ~FileStream() override;
    FileStream(const FileStream&) = delete;
    FileStream& operator=(const FileStream&) = delete;

    using Stream::Write;
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool Eof() override;
    void Rewind() override;
    void SeekTo(unsigned long long position) override;
    unsigned long long GetPosition() override;
    unsigned long long Length() override;
    void Close() override;
    void Flush() override;

    int OpenReadOnly(const wchar_t* name);
    int OpenWriteReplace(const wchar_t* name);
    int OpenWriteAppend(const wchar_t* name);
    int OpenWriteRead(const wchar_t* name);
    unsigned long long Pos();
    bool IsOpen() const { return static_cast<bool>(m_file); }
    const std::wstring& GetFileName() const { return m_name; }

private:
    int Open(const wchar_t* name, DWORD access, DWORD creation, bool keepName);

    vorello::unique_handle m_file;
    std::wstring m_name;
};

class VC_API FileStreamRaw : public Stream {
public:
    FileStreamRaw();
    ~FileStreamRaw() override;
    FileStreamRaw(const FileStreamRaw&) = delete;
    FileStreamRaw& operator=(const FileStreamRaw&) = delete;

    using Stream::Write;
    int Read(void* buffer, int count) override;
    int Write(const void* buffer, int count) override;
    bool Eof() override;
    void Rewind() override;
    void SeekTo(unsigned long long position) override;
    unsigned long long GetPosition() override;
    unsigned long long Length() override;
    void Close() override;
    void Flush() override;

    int OpenReadOnly(const wchar_t* name);
    int OpenWriteReplace(const wchar_t* name);
    int OpenWriteAppend(const wchar_t* name);
    int OpenWriteRead(const wchar_t* name);
    long long Pos();
    bool IsOpen() const { return m_file != nullptr; }
    const std::wstring& GetFileName() const { return m_name; }

private:
    int Open(const wchar_t* name, const wchar_t* mode, bool keepName);

    FILE* m_file;  // owned: closed by Close and the destructor
    std::wstring m_name;
};
