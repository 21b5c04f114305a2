// Byte streams. Sizes and positions are summed in 64 bits before they are
// compared, so no count can wrap a check.
#include "stream.h"

#include <cstdlib>
#include <cstring>

namespace {

// Turns typed values, text lines, words and single bits into calls of Read and Write on a memory
// block, a Win32 file handle or a C run-time FILE. The helpers in Stream never touch storage
// themselves; they rest on Read, Write and Eof of the concrete class, and on a partly used byte
// kept for bit reads. The two file classes report each transfer to UpdateTotals, which keeps byte
// counts and rates, while the memory class does not. A file class must be opened before it moves
// data, and opening again closes the earlier file first.
const int kChunk = 4096;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

// ---------------------------------------------------------------- Stream

Stream::Stream()
    : m_bCRLF(true), m_bitByte(0), m_bitPos(0), m_nBytesRead(0), m_nBytesWritten(0), m_nReadMark(0),
      m_nWriteMark(0), m_nReadRate(0), m_nWriteRate(0), m_nRateTime(0) {}

Stream::~Stream() {}

// These defaults answer for a stream that lacks the feature. Since Eof says false here, a loop
// over a Stream must also stop on a short Read, as ReadWord does.
int Stream::ReadUpto(void*, int) { return 0; }
bool Stream::Eof() { return false; }
void Stream::Rewind() {}
void Stream::SeekTo(unsigned long long) {}
void Stream::SetPollRead(bool) {}
void Stream::SetReadTimeout(unsigned int) {}
void Stream::SetWriteTimeout(unsigned int) {}
unsigned long long Stream::GetPosition() { return 0; }
unsigned long long Stream::Length() { return 0; }
void Stream::Close() {}
bool Stream::ReadReady() { return true; }
int Stream::NumPending() { return 0; }
void Stream::Flush() {}

// Skips by reading and discarding, so it needs no seek support. A count of 10000 takes rounds of
// 4096, 4096 and 1808. The count falls by what was asked for, not by what arrived, so the loop
// ends even when the source has run dry.
void Stream::Skip(int count) {
    char chunk[kChunk];
    while (count > 0) {
        int n = count < kChunk ? count : kChunk;
        Read(chunk, n);
        count -= n;
    }
}

// Copies in chunks through a local buffer. Only bytes that arrived are passed on, so the target
// can receive fewer than count; the loop still ends because count falls by the requested size.
void Stream::WriteTo(Stream& target, int count) {
    char chunk[kChunk];
    while (count > 0) {
        int n = count < kChunk ? count : kChunk;
        int got = Read(chunk, n);
        if (got > 0) target.Write(chunk, got);
        count -= n;
    }
}

// The preset 0 is what a failed read returns, so a caller cannot tell it from a stored zero byte.
// ReadByte and ReadBoolean inherit this.
char Stream::ReadChar() {
    char c = 0;
    Read(&c, 1);
    return c;
}
unsigned char Stream::ReadByte() { return static_cast<unsigned char>(ReadChar()); }
bool Stream::ReadBoolean() { return ReadChar() != 0; }

short Stream::ReadShort() { return static_cast<short>(ReadUShort()); }
// The low byte comes first whatever the host's order: 0x34 0x12 gives 0x1234. Bytes that do not
// arrive count as zero.
unsigned short Stream::ReadUShort() {
    unsigned char b[2] = {0, 0};
    Read(b, 2);
    return static_cast<unsigned short>(b[0] | (b[1] << 8));
}
// Unlike the version above, this one reports failure: it returns 0 and leaves value as it was
// unless both bytes arrive.
int Stream::ReadShort(unsigned short& value) {
    unsigned char b[2] = {0, 0};
    if (Read(b, 2) != 2) return 0;
    value = static_cast<unsigned short>(b[0] | (b[1] << 8));
    return 2;
}

unsigned long Stream::ReadULong() {
    unsigned char b[4] = {0, 0, 0, 0};
    Read(b, 4);
    // The top byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or more
    // would be shifted into the sign bit.
    return b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24);
}
long Stream::ReadLong() { return static_cast<long>(ReadULong()); }
int Stream::ReadInt() { return static_cast<int>(ReadULong()); }
unsigned int Stream::ReadUInt() { return ReadULong(); }
unsigned long Stream::ReadTag() { return ReadULong(); }
int Stream::ReadLong(unsigned long& value) {
    unsigned char b[4] = {0, 0, 0, 0};
    if (Read(b, 4) != 4) return 0;
    value = b[0] | (b[1] << 8) | (b[2] << 16) | (static_cast<unsigned long>(b[3]) << 24);
    return 4;
}
// The result is never sign-extended and stays within 0 to 0xFFFFFF, so -1 written by WriteInt24
// reads back as 16777215.
unsigned int Stream::ReadInt24() {
    unsigned char b[3] = {0, 0, 0};
    Read(b, 3);
    return b[0] | (b[1] << 8) | (b[2] << 16);
}

// Reads byte by byte so that the position ends right after the terminator. The returned count
// includes that zero. When max bytes pass without one, the buffer is not terminated, so the caller
// must look at the last byte before using it as a string.
int Stream::ReadString(char* buffer, int max) {
    if (!buffer || max <= 0) return 0;
    int n = 0;
    while (n < max) {
        char c = 0;
        if (Read(&c, 1) != 1) break;
        buffer[n++] = c;
        if (c == 0) break;
    }
    return n;
}

int Stream::ReadBase64(char*, int) { return 0; }

void Stream::WriteByte(unsigned char value) { Write(&value, 1); }
void Stream::WriteChar(char value) { Write(&value, 1); }
void Stream::WriteBoolean(bool value) { WriteByte(value ? 1 : 0); }
// Shifting fixes the byte order in the stream, and only the low 16 bits are kept: 0x12345 is
// stored as 0x45 0x23.
void Stream::WriteUShort(unsigned int value) {
    unsigned char b[2] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8)};
    Write(b, 2);
}
void Stream::WriteShort(short value) { WriteUShort(static_cast<unsigned short>(value)); }
void Stream::WriteULong(unsigned long value) {
    unsigned char b[4] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
    Write(b, 4);
}
void Stream::WriteLong(long value) { WriteULong(static_cast<unsigned long>(value)); }
void Stream::WriteInt(int value) { WriteULong(static_cast<unsigned long>(value)); }
void Stream::WriteUInt(unsigned int value) { WriteULong(value); }
void Stream::WriteTag(long tag) { WriteULong(static_cast<unsigned long>(tag)); }
// Writes exactly four characters in text order and no terminator.
void Stream::WriteTag(const char tag[4]) { Write(tag, 4); }
void Stream::WriteInt24(int value) {
    unsigned char b[3] = {static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
                          static_cast<unsigned char>(value >> 16)};
    Write(b, 3);
}

// Picks the shortest UTF-8 form by range, then puts six bits in each trailing byte. 0x20AC falls
// in the three-byte range and becomes E2 82 AC. The value is not checked for being a valid code
// point, so that is up to the caller.
int Stream::WriteUTF8(unsigned int c) {
    unsigned char b[4];
    int n;
    if (c < 0x80) {
        b[0] = static_cast<unsigned char>(c);
        n = 1;
    } else if (c < 0x800) {
        b[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
        b[1] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 2;
    } else if (c < 0x10000) {
        b[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
        b[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 3;
    } else {
        b[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
        b[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
        b[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
        b[3] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        n = 4;
    }
    for (int i = 0; i < n; ++i) Write(b + i, 1);
    return n;
}

// Shared by ReadLine and GetLine, which differ only in what a failed read means. The newline is
// consumed but not stored, and carriage returns are dropped wherever they stand: "ab\r\n" stores
// "ab" and returns 2. A result of 0 may be an empty line.
int Stream::ReadLineCore(char* buffer, int size, bool endOnNoData) {
    if (!buffer || size < 2) return -1;
    int stored = 0;
    // The limit counts bytes taken, dropped carriage returns included. With size 10 at most 8
    // bytes are taken, and the rest of a longer line is left for the next call.
    for (int taken = 0; taken < size - 2; ++taken) {
        char c = 0;
        if (Read(&c, 1) != 1) {
            // GetLine gives -1 here even if part of a line was already taken, and the buffer is
            // then not terminated. ReadLine ends the line with what it has.
            if (!endOnNoData) return -1;
            break;
        }
        if (c == '\n') break;
        if (c != '\r') buffer[stored++] = c;
    }
    buffer[stored] = 0;
    return stored;
}

int Stream::ReadLine(char* buffer, int size) { return ReadLineCore(buffer, size, true); }
int Stream::GetLine(char* buffer, int size) { return ReadLineCore(buffer, size, false); }

// Leading blanks are skipped and the blank that ends the word is consumed too. A return of 0 means
// that no word was found before the data ended, or that size left room only for the terminator.
int Stream::ReadWord(char* buffer, int size) {
    if (!buffer || size < 1) return -1;
    int n = 0;
    while (!Eof()) {
        char c = 0;
        if (Read(&c, 1) != 1) break;
        if (IsBlank(c)) {
            if (n == 0) continue;
            break;
        }
        if (n == size - 1) break;  // the word is cut; this byte is lost
        buffer[n++] = c;
    }
    buffer[n] = 0;
    return n;
}

// Takes bits from the highest down and keeps the unused ones for the next call. With the byte 0xB4
// (10110100), ReadBits(3) gives 5 and a following ReadBits(5) gives 20. Byte reads made in between
// do not disturb the kept bits.
unsigned int Stream::ReadBits(int count) {
    unsigned int result = 0;
    for (int left = count; left > 0; --left) {
        if (m_bitPos == 0) m_bitByte = ReadByte();
        unsigned int bit = (m_bitByte >> (7 - m_bitPos)) & 1;
        // A count above 32 still consumes every bit but keeps only the last 32; the test also
        // prevents a shift by the full width of the result or more.
        if (left <= 32) result |= bit << (left - 1);
        m_bitPos = (m_bitPos + 1) % 8;
    }
    return result;
}

void Stream::Write(const char* format, va_list args) {
    if (!format) return;
    char text[kChunk];
    int n = vsnprintf(text, sizeof(text), format, args);
    if (n < 0) return;
    text[sizeof(text) - 1] = 0;
    // The length is measured again because vsnprintf returns the length the full text would have
    // had. A text of 5000 characters is cut to the 4095 that fit, and only those are written.
    Write(text, static_cast<int>(strlen(text)));
}

void Stream::WriteString(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
}

void Stream::WriteLine(const char* format, ...) {
    va_list args;
    va_start(args, format);
    Write(format, args);
    va_end(args);
    // The line ending is a separate write, so it follows even when the formatted text was cut or
    // could not be formatted.
    if (m_bCRLF)
        Write("\r\n", 2);
    else
        Write("\n", 1);
}

// Rates are averages over a window of at least five whole seconds, which also keeps the divisor
// from being zero. If 600000 bytes were read since the mark and 6 seconds have passed, the read
// rate becomes 100000 per second. They are refreshed only by a transfer, so an idle stream keeps
// its last rates.
void Stream::UpdateTotals(unsigned int read, unsigned int written) {
    m_nBytesRead += read;
    m_nBytesWritten += written;
    unsigned int s = GetTickCount() / 1000;
    if (s - m_nRateTime >= 5) {
        unsigned int span = s - m_nRateTime;
        m_nReadRate = (m_nBytesRead - m_nReadMark) / span;
        m_nWriteRate = (m_nBytesWritten - m_nWriteMark) / span;
        m_nReadMark = m_nBytesRead;
        m_nWriteMark = m_nBytesWritten;
        m_nRateTime = GetTickCount() / 1000;
    }
}

// ---------------------------------------------------------------- MemoryStream

MemoryStream::MemoryStream() : m_pBuf(nullptr), m_nSize(0), m_nPos(0), m_bOwn(false) {}

// The buffer stays the caller's: it is never freed here and must outlive the stream unless a
// growing write replaces it. A null buffer or a size of zero or less gives an empty stream.
MemoryStream::MemoryStream(unsigned char* buffer, int size)
    : m_pBuf(size > 0 ? buffer : nullptr), m_nSize(buffer && size > 0 ? size : 0), m_nPos(0), m_bOwn(false) {}

MemoryStream::MemoryStream(int size) : m_pBuf(nullptr), m_nSize(0), m_nPos(0), m_bOwn(false) { Alloc(size); }

// A copy of an owner gets its own block, while a copy of a borrower shares the same caller's
// buffer.
MemoryStream::MemoryStream(const MemoryStream& other)
    : Stream(other), m_pBuf(other.m_pBuf), m_nSize(other.m_nSize), m_nPos(other.m_nPos), m_bOwn(false) {
    if (other.m_bOwn && other.m_pBuf) {
        m_pBuf = static_cast<unsigned char*>(malloc(other.m_nSize));
        if (m_pBuf) {
            memcpy(m_pBuf, other.m_pBuf, other.m_nSize);
            m_bOwn = true;
        } else {
            // The pointer is null after a failed allocation, so size and position must not go on
            // describing the other stream's data.
            m_nSize = m_nPos = 0;
        }
    }
}

MemoryStream& MemoryStream::operator=(const MemoryStream& other) {
    if (this == &other) return *this;
    // The copy is made before the old block is freed, because other may be borrowing this very
    // block.
    MemoryStream copy(other);
    FreeBuf();
    Stream::operator=(copy);
    m_pBuf = copy.m_pBuf;
    m_nSize = copy.m_nSize;
    m_nPos = copy.m_nPos;
    m_bOwn = copy.m_bOwn;
    // Without this the destructor of copy would free the block that this stream has just taken
    // over.
    copy.m_bOwn = false;
    return *this;
}

MemoryStream::~MemoryStream() { FreeBuf(); }

// All or nothing: at position 8 of 10, a request for 4 bytes returns 0, fills the buffer with
// zeros and leaves the position at 8.
int MemoryStream::Read(void* buffer, int count) {
    if (!buffer || count <= 0) return 0;
    if (static_cast<long long>(m_nPos) + count > m_nSize || !m_pBuf) {
        memset(buffer, 0, count);
        return 0;
    }
    memcpy(buffer, m_pBuf + m_nPos, count);
    m_nPos += count;
    return count;
}

// Writing past the end enlarges the buffer with 2048 bytes to spare. At position 90 of 100,
// writing 20 bytes gives a size of 2158 and a position of 110. Length then reports the buffer's
// size, so the end of the written data is told by the position.
int MemoryStream::Write(const void* buffer, int count) {
    if (!buffer || count <= 0 || (!m_pBuf && m_nPos == 0)) return 0;
    long long end = static_cast<long long>(m_nPos) + count;
    if (end > m_nSize) {
        long long grown = end + 2048;
        if (grown > 0x7FFFFFFF || !ReallocBuffer(static_cast<int>(grown))) return 0;
    }
    memcpy(m_pBuf + m_nPos, buffer, count);
    m_nPos += count;
    return 0;
}

bool MemoryStream::Eof() { return m_nPos >= m_nSize; }
void MemoryStream::Rewind() { m_nPos = 0; }
unsigned long long MemoryStream::GetPosition() { return static_cast<unsigned long long>(m_nPos); }
unsigned long long MemoryStream::Length() { return static_cast<unsigned long long>(m_nSize); }

// The new block is obtained first, so a failure leaves the old one in use. Old contents are not
// carried over; ReallocBuffer is the one that keeps them.
void MemoryStream::Alloc(int n) {
    if (n <= 0) return;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(n));
    if (!buffer) return;
    FreeBuf();
    m_pBuf = buffer;
    m_nSize = n;
    m_bOwn = true;
    if (m_nPos > n) m_nPos = n;
}

bool MemoryStream::ReallocBuffer(int n) {
    if (n <= 0) return false;
    unsigned char* buffer = static_cast<unsigned char*>(malloc(n));
    if (!buffer) return false;
    if (m_pBuf) memcpy(buffer, m_pBuf, m_nSize < n ? m_nSize : n);
    // A borrowed buffer is left to its owner. From here on the stream works on its own copy, and
    // later writes no longer reach the caller's memory.
    if (m_bOwn && m_pBuf) free(m_pBuf);
    m_pBuf = buffer;
    m_bOwn = true;
    m_nSize = n;
    if (m_nPos > n) m_nPos = n;
    return true;
}

void MemoryStream::FreeBuf() {
    if (m_bOwn && m_pBuf) {
        free(m_pBuf);
        m_pBuf = nullptr;
        m_nSize = 0;
    }
}

void MemoryStream::Reset() {
    if (m_pBuf) memset(m_pBuf, 0, m_nSize);
    m_nPos = 0;
}

// Positions outside the buffer are ignored. The size itself is allowed, since that is where an
// enlarging write begins.
void MemoryStream::SeekTo(int position) {
    if (position >= 0 && position <= m_nSize) m_nPos = position;
}

// ---------------------------------------------------------------- FileStream

FileStream::FileStream() {}
FileStream::~FileStream() { Close(); }

int FileStream::Open(const wchar_t* name, DWORD access, DWORD creation, bool keepName) {
    if (m_file) {
        Flush();
        Close();
    }
    if (!name) return -1;
    m_file.reset(CreateFileW(name, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, creation,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!m_file) {
        m_file.release();
        return -1;
    }
    // The name is recorded only after a successful open; with keepName false an earlier name stays
    // in place.
    if (keepName) m_name = name;
    return 0;
}

int FileStream::OpenReadOnly(const wchar_t* name) {
    if (!name || !*name) return -1;
    return Open(name, GENERIC_READ, OPEN_EXISTING, true);
}
int FileStream::OpenWriteReplace(const wchar_t* name) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, CREATE_ALWAYS, true);
}
// The file must already exist. The pointer is moved to the end once, so a later SeekTo also
// changes where writes go.
int FileStream::OpenWriteAppend(const wchar_t* name) {
    if (Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, true) != 0) return -1;
    LARGE_INTEGER zero = {};
    SetFilePointerEx(m_file.get(), zero, nullptr, FILE_END);
    return 0;
}
int FileStream::OpenWriteRead(const wchar_t* name) {
    return Open(name, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING, false);
}

int FileStream::Read(void* buffer, int count) {
    if (!m_file || !buffer || count <= 0 || Eof()) return 0;
    DWORD got = 0;
    if (!ReadFile(m_file.get(), buffer, static_cast<DWORD>(count), &got, nullptr)) got = 0;
    UpdateTotals(got, 0);
    return static_cast<int>(got);
}

int FileStream::Write(const void* buffer, int count) {
    if (!m_file || count < 0 || (!buffer && count > 0)) return -1;
    DWORD put = 0;
    if (count > 0) WriteFile(m_file.get(), buffer, static_cast<DWORD>(count), &put, nullptr);
    UpdateTotals(0, static_cast<unsigned int>(count));
    return 0;
}

// Compares positions, so it turns true as soon as the last byte is read. It is also true with no
// file open, which ends reading loops.
bool FileStream::Eof() {
    if (!m_file) return true;
    return Pos() >= Length();
}

void FileStream::Rewind() { SeekTo(0); }

void FileStream::SeekTo(unsigned long long position) {
    // The bound keeps the position within the signed 64-bit value that the system call takes.
    if (!m_file || position > 0x7FFFFFFFFFFFFFFFull) return;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    SetFilePointerEx(m_file.get(), to, nullptr, FILE_BEGIN);
}

unsigned long long FileStream::Pos() {
    if (!m_file) return 0;
    LARGE_INTEGER zero = {}, at = {};
    if (!SetFilePointerEx(m_file.get(), zero, &at, FILE_CURRENT)) return 0;
    return static_cast<unsigned long long>(at.QuadPart);
}

unsigned long long FileStream::GetPosition() { return Pos(); }

unsigned long long FileStream::Length() {
    if (!m_file) return 0;
    LARGE_INTEGER size = {};
    if (!GetFileSizeEx(m_file.get(), &size)) return 0;
    return static_cast<unsigned long long>(size.QuadPart);
}

void FileStream::Close() { m_file.reset(); }

void FileStream::Flush() {
    if (m_file) FlushFileBuffers(m_file.get());
}

// ---------------------------------------------------------------- FileStreamRaw

FileStreamRaw::FileStreamRaw() : m_file(nullptr) {}
FileStreamRaw::~FileStreamRaw() { Close(); }

int FileStreamRaw::Open(const wchar_t* name, const wchar_t* mode, bool keepName) {
    if (m_file) {
        Flush();
        Close();
    }
    if (!name) return -1;
    m_file = _wfopen(name, mode);
    if (!m_file) return -1;
    if (keepName) m_name = name;
    return 0;
}

int FileStreamRaw::OpenReadOnly(const wchar_t* name) {
    if (!name || !*name) return -1;
    return Open(name, L"rb", true);
}
int FileStreamRaw::OpenWriteReplace(const wchar_t* name) { return Open(name, L"w+b", true); }
// In this mode the run-time puts each write at the end of the file, whatever the seek position,
// and creates the file if it is missing.
int FileStreamRaw::OpenWriteAppend(const wchar_t* name) { return Open(name, L"ab", true); }
// The file must exist and its name is not recorded. As with "w+b", the C run-time wants a flush or
// a seek between writing and then reading.
int FileStreamRaw::OpenWriteRead(const wchar_t* name) { return Open(name, L"rb+", false); }

int FileStreamRaw::Read(void* buffer, int count) {
    if (!m_file || !buffer || count <= 0 || Eof()) return 0;
    size_t got = fread(buffer, 1, static_cast<size_t>(count), m_file);
    UpdateTotals(static_cast<unsigned int>(got), 0);
    return static_cast<int>(got);
}

int FileStreamRaw::Write(const void* buffer, int count) {
    if (!m_file || count < 0 || (!buffer && count > 0)) return -1;
    if (count > 0) fwrite(buffer, 1, static_cast<size_t>(count), m_file);
    UpdateTotals(0, static_cast<unsigned int>(count));
    return 0;
}

// feof turns true only after a read has run into the end, so a loop sees one short or empty read
// first, unlike with FileStream.
bool FileStreamRaw::Eof() { return !m_file || feof(m_file) != 0; }

void FileStreamRaw::Rewind() {
    if (m_file) _fseeki64(m_file, 0, SEEK_SET);
}

void FileStreamRaw::SeekTo(unsigned long long position) {
    if (m_file && position <= 0x7FFFFFFFFFFFFFFFull) _fseeki64(m_file, static_cast<long long>(position), SEEK_SET);
}

long long FileStreamRaw::Pos() { return m_file ? _ftelli64(m_file) : 0; }

unsigned long long FileStreamRaw::GetPosition() {
    long long at = Pos();
    return at > 0 ? static_cast<unsigned long long>(at) : 0;
}

// Measures by seeking to the end and back. The position is restored, but a successful seek clears
// the end-of-file mark, so Eof can be false again after this call.
unsigned long long FileStreamRaw::Length() {
    if (!m_file) return 0;
    long long at = _ftelli64(m_file);
    if (at < 0 || _fseeki64(m_file, 0, SEEK_END) != 0) return 0;
    long long end = _ftelli64(m_file);
    _fseeki64(m_file, at, SEEK_SET);
    return end > 0 ? static_cast<unsigned long long>(end) : 0;
}

void FileStreamRaw::Close() {
    if (m_file) {
        fclose(m_file);
        m_file = nullptr;
    }
}

void FileStreamRaw::Flush() {
    if (m_file) fflush(m_file);
}
