// ZV::CFile, the owner of one Win32 file handle.
#include "zvfile.h"

#include <shlwapi.h>

#include "loger.h"

namespace ZV {

CFile::CFile() : m_dwSize(0) {}

CFile::~CFile() { Close(); }

// The members must start out empty, because CopyFrom sets m_hFile only when the duplication
// succeeds.
CFile::CFile(const CFile& other) : m_dwSize(0) { CopyFrom(other); }

CFile& CFile::operator=(const CFile& other) {
    if (this != &other) {
        Close();
        CopyFrom(other);
    }
    return *this;
}

// The duplicated handle shares its file position with the original, so a Read or Seek through one
// object moves the other too. Each object closes its own handle. If duplication fails, the copy
// has the name and size but no open file.
void CFile::CopyFrom(const CFile& other) {
    m_dwSize = other.m_dwSize;
    try {
        m_strFileName = other.m_strFileName;
    } catch (...) {
        m_strFileName.Empty();
    }
    HANDLE dup = INVALID_HANDLE_VALUE;
    if (other.m_hFile &&
        DuplicateHandle(GetCurrentProcess(), other.m_hFile.get(), GetCurrentProcess(), &dup, 0, FALSE,
                        DUPLICATE_SAME_ACCESS))
        m_hFile.reset(dup);
}

// Opens without logging, and refuses an object that already holds a file, so Close must come
// first. The cached size is reset here because Close leaves it alone. Failure to store the name
// does not stop the open.
bool CFile::OpenQuiet(const wchar_t* name, unsigned long access, unsigned long creation, unsigned long share) {
    if (!name || m_hFile) return false;
    m_dwSize = 0;
    try {
        m_strFileName = name;
    } catch (...) {
        m_strFileName.Empty();
    }
    m_hFile.reset(CreateFileW(name, access, share, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr));
    return m_hFile.is_valid();
}

bool CFile::Open(const wchar_t* name, unsigned long access, unsigned long creation, unsigned long share) {
    // Repeats the test in OpenQuiet so that a refused call is not logged with an unrelated
    // GetLastError value.
    if (!name || m_hFile) return false;
    if (OpenQuiet(name, access, creation, share)) return true;
    vorello::WriteLog(1, 1, L"CA_File Open error code is:%u. %s", (unsigned)GetLastError(), name);
    return false;
}

// When read is true, truncate is ignored and the file must exist. Writing without truncate keeps
// the old contents and starts at offset 0.
bool CFile::Open(const wchar_t* name, bool read, bool truncate) {
    if (read) return Open(name, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ);
    unsigned long creation = OPEN_ALWAYS;
    // TRUNCATE_EXISTING fails on a missing file, so it is chosen only when the file is there;
    // otherwise OPEN_ALWAYS creates it.
    if (truncate && name && PathFileExistsW(name)) creation = TRUNCATE_EXISTING;
    return Open(name, GENERIC_WRITE, creation, FILE_SHARE_READ);
}

void CFile::Close() {
    if (!m_hFile) return;
    m_hFile.reset();
    m_strFileName.Empty();
}

const wchar_t* CFile::GetFilename() const { return m_strFileName.GetString(); }

unsigned long CFile::GetSize() {
    if (!m_hFile) return 0;
    // 0 stands for not known, so an empty file is asked about each time. Only the low 32 bits are
    // kept: a 5 GiB file reports 1 GiB.
    if (m_dwSize != 0) return m_dwSize;
    DWORD low = ::GetFileSize(m_hFile.get(), nullptr);
    // Without the high part, 0xFFFFFFFF is both a size and the failure value.
    m_dwSize = low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR ? 0 : low;
    return m_dwSize;
}

// Returns 0 for an error as well as for the end of the file, so callers cannot tell the two apart.
unsigned long CFile::Read(unsigned char* buffer, unsigned long count) {
    if (!buffer || !m_hFile) return 0;
    DWORD got = 0;
    if (!ReadFile(m_hFile.get(), buffer, count, &got, nullptr)) return 0;
    return got;
}

// Reads from the current position to the end, not from the start, and leaves buffer empty on
// failure. A position at or past the end is a success with no bytes. Callers check m_hFile first.
bool CFile::ReadRest(std::vector<unsigned char>& buffer) {
    buffer.clear();
    LARGE_INTEGER size, pos, zero;
    zero.QuadPart = 0;
    if (!GetFileSizeEx(m_hFile.get(), &size)) return false;
    if (!SetFilePointerEx(m_hFile.get(), zero, &pos, FILE_CURRENT)) return false;
    if (pos.QuadPart >= size.QuadPart) return true;
    unsigned long long rest = (unsigned long long)(size.QuadPart - pos.QuadPart);
    if (rest > kMaxWholeRead) return false;
    try {
        buffer.resize((size_t)rest);
    } catch (...) {
        buffer.clear();
        return false;
    }
    // A file may end sooner than its size said (it shrank, or another writer
    // holds a lock): anything short of the full count is a failed read.
    size_t done = 0;
    while (done < buffer.size()) {
        DWORD got = 0;
        // ReadFile may deliver less than asked, hence the loop. Without the test for 0 bytes, a
        // file that ended early would keep it running forever.
        if (!ReadFile(m_hFile.get(), buffer.data() + done, (DWORD)(buffer.size() - done), &got, nullptr) || got == 0) {
            buffer.clear();
            return false;
        }
        done += got;
    }
    return true;
}

bool CFile::Read(std::vector<unsigned char>& out) {
    out.clear();
    if (!m_hFile) return false;
    return ReadRest(out);
}

bool CFile::Read(std::wstring& out) {
    out.clear();
    if (!m_hFile) return false;
    std::vector<unsigned char> bytes;
    if (!ReadRest(bytes)) return false;
    try {
        // The bytes are taken as UTF-16 units with no conversion, and a byte order mark stays in
        // the text. An odd last byte is dropped: 7 bytes give 3 units.
        out.assign(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
    } catch (...) {
        out.clear();
        return false;
    }
    return true;
}

bool CFile::Read(std::string& out) {
    out.clear();
    if (!m_hFile) return false;
    std::vector<unsigned char> bytes;
    if (!ReadRest(bytes)) return false;
    if (bytes.empty()) return true;
    // Zero bytes at the front are skipped and later ones kept, so 00 00 41 42 gives AB. A file of
    // nothing but zeros fails, while an empty file succeeds.
    size_t first = 0;
    while (first < bytes.size() && bytes[first] == 0) ++first;
    if (first == bytes.size()) return false;
    try {
        out.assign(reinterpret_cast<const char*>(bytes.data()) + first, bytes.size() - first);
    } catch (...) {
        out.clear();
        return false;
    }
    return true;
}

unsigned long CFile::Write(const unsigned char* buffer, unsigned long count) {
    if (!buffer || !m_hFile) return 0;
    // The write may change the file's length, so GetSize has to ask again.
    m_dwSize = 0;
    DWORD put = 0;
    if (!WriteFile(m_hFile.get(), buffer, count, &put, nullptr)) return 0;
    return put;
}

bool CFile::Write(const std::string& data) {
    if (!m_hFile) return false;
    if (data.empty()) return true;
    m_dwSize = 0;
    if (data.size() > 0xFFFFFFFFull) return false;
    DWORD put = 0;
    // A write that stores fewer bytes than given counts as a failure, though those bytes are
    // already in the file.
    return WriteFile(m_hFile.get(), data.data(), (DWORD)data.size(), &put, nullptr) && put == data.size();
}

// Moves from the start accept 0 to 4294967295; the other methods take a signed 32-bit distance,
// because without a high part SetFilePointer reads the low part as signed.
bool CFile::Seek(__int64 offset, unsigned long method) {
    if (!m_hFile) return false;
    if (method == FILE_BEGIN) {
        // Only the low 32 bits reach the system: refuse what they cannot say
        // rather than land somewhere else.
        if (offset < 0 || offset > 0xFFFFFFFFll) return false;
        if (m_dwSize == 0 || offset > (__int64)m_dwSize) m_dwSize = 0;
        DWORD low = (DWORD)offset;
        LONG high = 0;  // so that 2 GiB .. 4 GiB - 1 is not read as a negative distance
        // Offset 4294967295 returns the same value as INVALID_SET_FILE_POINTER, so only the last
        // error tells them apart, and an old one must not linger.
        SetLastError(NO_ERROR);
        DWORD pos = SetFilePointer(m_hFile.get(), (LONG)low, &high, FILE_BEGIN);
        if (pos == INVALID_SET_FILE_POINTER && GetLastError() != NO_ERROR) return false;
        return pos == low && high == 0;
    }
    if (offset < -2147483648ll || offset > 2147483647ll) return false;
    m_dwSize = 0;
    return SetFilePointer(m_hFile.get(), (LONG)offset, nullptr, method) != INVALID_SET_FILE_POINTER;
}

// 0xFFFFFFFF means no open file or a failed query.
unsigned long CFile::GetCurPosition() {
    if (!m_hFile) return 0xFFFFFFFF;
    return SetFilePointer(m_hFile.get(), 0, nullptr, FILE_CURRENT);
}

unsigned long CFile::GetSize(const wchar_t* name) {
    return (unsigned long)((unsigned long long)GetLargeFileSize(name) & 0xFFFFFFFFull);
}

// Returns 0 for a null name and for a missing or unopenable file, just as for an empty one. A file
// that is open elsewhere for writing also gives 0, since the open shares reading only.
__int64 CFile::GetLargeFileSize(const wchar_t* name) {
    if (!name || !PathFileExistsW(name)) return 0;
    CFile file;
    if (!file.OpenQuiet(name, GENERIC_READ, OPEN_EXISTING, FILE_SHARE_READ)) return 0;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(file.m_hFile.get(), &size)) return 0;
    return size.QuadPart;
}

}  // namespace ZV
