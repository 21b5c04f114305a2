// The log file sink.
#include "logfilesink.h"

#include <io.h>
#include <shlobj.h>
#include <share.h>

#include <cerrno>
#include <vector>

#include "dllmain.h"
#include "foundation/upcalls.h"
#include "handles.h"
#include "logscramble.h"
#include "productversion.h"
#include "tickdistance.h"

namespace vorello {

namespace {

CString MakeHeaderText() {
    CString text;
    text.Format(L"mainVersion=%u, subVersion=%u BuildNo=%u PrivateNo=%u ScreenWidth = %d  nScreenHeight= %d",
                VC_VERSION_MAIN, VC_VERSION_SUB, VC_VERSION_BUILD, VC_VERSION_PRIVATE, GetSystemMetrics(SM_CXSCREEN),
                GetSystemMetrics(SM_CYSCREEN));
    if (IsWindowsVersionAtLeast(10, 0))
        text += L"Win10 \r\n";
    else if (IsWindowsVersionAtLeast(6, 3))
        text += L"Win8.1 \r\n";
    else if (IsWindowsVersionAtLeast(6, 2))
        text += L"Win8.0 \r\n";
    else if (IsWindowsVersionAtLeast(6, 1))
        text += L"Win7 \r\n";
    else if (IsWindowsVersionAtLeast(6, 0))
        text += L"Windows Vista \r\n";
    else if (IsWindowsVersionAtLeast(5, 1))
        text += L"Windows XP \r\n";
    return text;
}

}  // namespace

// Numbers of rotated (and fall-back) file names; never reset.
static LONG g_nextFileNumber = 1;

// Files opened while another process holds them fail with EACCES; so do a few
// other refusals, which is why the numbered names are tried only so often.
static const int kNumberedTries = 64;

// Another process of the same name may have packed a log of the same name
// already: its archive is never replaced. The archive is written under
// "<name>.part", taken by creating it (so two processes cannot pick the same
// one), and gets its name only once it is whole: a worker ended in the middle
// leaves a ".part" file, never a broken archive under the archive's name.
// Gives the archive's name ("" when none is free or the packing failed).
static CString PackArchive(const CString& logPath) {
    for (int i = 1; i <= kNumberedTries; ++i) {
        CString name;
        if (i == 1)
            name = logPath + L".zip";
        else
            name.Format(L"%s.%d.zip", logPath.GetString(), i);
        if (GetFileAttributesW(name) != INVALID_FILE_ATTRIBUTES) continue;
        CString part = name + L".part";
        {
            unique_handle file(CreateFileW(part, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
            if (!file) {
                if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
                break;
            }
        }
        if (!upcall::PackFileAsZip(part, logPath)) {
            DeleteFileW(part);
            return CString();
        }
        // Without replacing: an archive that appeared meanwhile keeps its name.
        if (MoveFileExW(part, name, MOVEFILE_WRITE_THROUGH)) return name;
        DeleteFileW(part);
        if (GetLastError() != ERROR_ALREADY_EXISTS && GetLastError() != ERROR_FILE_EXISTS) return CString();
    }
    WriteLog(1, 4, L"FileLogProvider, no free archive name for %s; the log is kept as it is", logPath.GetString());
    return CString();
}

const CString& LogFileHeaderText() {
    static const CString text = MakeHeaderText();
    return text;
}

bool IsWindowsVersionAtLeast(unsigned long major, unsigned long minor) { return upcall::OsVersionAtLeast(major, minor); }

}  // namespace vorello

FileLogProvider::FileLogProvider() : FileLogProvider(kRotateBytes, GetTickCount) {}

FileLogProvider::FileLogProvider(unsigned long rotateBytes, TickSource tick)
    : LogProvider(1),
      m_pFile(nullptr),
      m_dwLastWriteOut(0),
      m_pBuffer(new wchar_t[kBufferUnits]),
      m_dwBuffered(0),
      m_dwBytesInFile(0),
      m_dwRotateBytes(rotateBytes ? rotateBytes : static_cast<unsigned long>(kRotateBytes)),
      m_pTick(tick ? tick : GetTickCount),
      m_cKeyLetter(L'A'),
      m_cKeyByte(0),
      m_strHeader(vorello::LogFileHeaderText()),
      m_dwOutDone(0),
      m_dwDirectDone(0),
      m_pWriting(nullptr),
      m_bTakenOver(false) {
    memset(m_table, 0, sizeof(m_table));
    m_dwLastWriteOut = m_pTick();
}

FileLogProvider::~FileLogProvider() {
    // Closing and packing is the logger's duty; only the handle is let go.
    if (m_pFile) CloseFile();
    delete[] m_pBuffer;
}

int FileLogProvider::Flush() {
    WriteOut();
    return 1;
}

int FileLogProvider::Init(Loger* loger) {
    m_dwBytesInFile = 0;
    m_dwBuffered = 0;
    if (loger) {
        CString path;
        loger->GetLogFilePath(path);
        if (path.IsEmpty()) {
            vorello::ReportAssert(__FILE__, __LINE__, L"strFilePath.length()");
            return 0;
        }
        if (!Open(path, loger->GetKeyLetter())) return 0;
        // Another process of the same name and second had the file: exports
        // must find this process's own file.
        if (m_strCurrentPath != path) loger->SetLogFilePath(m_strCurrentPath);
        return 1;
    }
    if (m_pFile || m_strFirstPath.IsEmpty()) return 0;
    return OpenNumbered(m_strFirstPath);
}

int FileLogProvider::Open(const CString& path, wchar_t keyLetter) {
    m_dwBytesInFile = 0;
    m_dwBuffered = 0;
    if (path.IsEmpty()) {
        vorello::ReportAssert(__FILE__, __LINE__, L"strFilePath.length()");
        return 0;
    }
    if (m_pFile) return 0;
    m_cKeyLetter = keyLetter;
    m_cKeyByte = vorello::LogKeyByteFromLetter(keyLetter);

    int slash = path.ReverseFind(L'\\');
    if (slash > 0) SHCreateDirectoryExW(nullptr, path.Left(slash), nullptr);
    if (OpenFile(path)) {
        m_strFirstPath = path;
        return 1;
    }
    if (errno != EACCES) return 0;
    if (!OpenNumbered(path)) return 0;
    m_strFirstPath = path;
    return 1;
}

int FileLogProvider::OpenNumbered(const CString& path) {
    // The log names always have an extension (".log<K>").
    const CString stem = path.Left(path.ReverseFind(L'.'));
    for (int i = 0; i < vorello::kNumberedTries; ++i) {
        CString name;
        name.Format(L"%s-%d.log%c", stem.GetString(), static_cast<int>(InterlockedExchangeAdd(&vorello::g_nextFileNumber, 1)),
                    m_cKeyLetter);
        if (OpenFile(name)) return 1;
        if (errno != EACCES) return 0;
    }
    return 0;
}

int FileLogProvider::OpenFile(const CString& path) {
    // Readers may look in, but no second writer: two processes of one name
    // started in the same second would otherwise interleave one file.
    errno = 0;
    FILE* file = _wfsopen(path, L"wb", _SH_DENYWR);
    if (!file) {
        if (errno == 0) errno = EIO;
        return 0;
    }
    m_pFile = file;
    m_strCurrentPath = path;
    m_dwBytesInFile = 0;
    m_dwBuffered = 0;
    vorello::BuildLogScrambleTable(path, m_cKeyLetter, m_table);

    static const unsigned char kByteOrderMark[2] = {0xFF, 0xFE};
    fwrite(kByteOrderMark, 1, sizeof(kByteOrderMark), m_pFile);
    fflush(m_pFile);
    CString header = m_strHeader;
    const int units = header.GetLength();
    if (units > 0) {
        wchar_t* text = header.GetBuffer();
        vorello::ScrambleLogText(text, static_cast<size_t>(units), m_cKeyByte);
        Write(text, static_cast<unsigned long>(units));
        header.ReleaseBuffer(units);
    }
    return 1;
}

int FileLogProvider::Write(const wchar_t* text, unsigned long length) {
    if (!m_pFile || !text || length == 0) return 0;
    if (length <= kBufferUnits) {
        if (m_dwBuffered + length > kBufferUnits ||
            vorello::TickDistance(m_dwLastWriteOut, m_pTick()) > kWriteOutAfterMs)
            WriteOut();
        memcpy(m_pBuffer + m_dwBuffered, text, length * sizeof(wchar_t));
        m_dwBuffered += length;
    } else {
        WriteOut();
        WriteToFile(text, length, m_dwDirectDone);
        FlushFile();
        m_dwDirectDone = 0;
        m_dwBuffered = 0;
        m_dwLastWriteOut = m_pTick();
    }
    if (m_dwBytesInFile >= m_dwRotateBytes) {
        Close();
        Init(nullptr);
    }
    return 1;
}

int FileLogProvider::Close() {
    WriteOut();
    if (m_pFile) {
        CloseFile();
        // Without a whole archive the log stays as it is.
        if (!vorello::PackArchive(m_strCurrentPath).IsEmpty()) DeleteFileW(m_strCurrentPath);
    }
    m_dwBytesInFile = 0;
    m_dwBuffered = 0;
    return 1;
}

void FileLogProvider::WriteOut() {
    if (m_pFile) {
        WriteToFile(m_pBuffer, m_dwBuffered, m_dwOutDone);
        FlushFile();
    }
    m_dwOutDone = 0;
    m_dwBuffered = 0;
    m_dwLastWriteOut = m_pTick();
}

// Scrambles into a copy, so that the text stays as it was until it is out:
// at process exit the system may end the log worker in the middle of a
// write, and the release then finishes that write from `done` on.
void FileLogProvider::WriteToFile(const wchar_t* units, unsigned long count, unsigned long& done) {
    const size_t bytes = static_cast<size_t>(count) * sizeof(wchar_t);
    const unsigned char* data = reinterpret_cast<const unsigned char*>(units);
    if (vorello::IsProcessExiting()) TakeOverFile();
    m_pWriting = &done;
    unsigned char chunk[16384];
    while (done < bytes) {
        const size_t n = bytes - done < sizeof(chunk) ? bytes - done : sizeof(chunk);
        memcpy(chunk, data + done, n);
        vorello::ScrambleLogBytes(chunk, n, m_dwBytesInFile, m_table);
        if (!WriteBytes(chunk, n)) return;
        m_dwBytesInFile += static_cast<unsigned long>(n);
        m_nTotalBytes += n;
        done += static_cast<unsigned long>(n);
    }
    m_pWriting = nullptr;
}

// Once, at process exit, before the releasing thread writes: the worker may
// have died inside a C run-time call still holding the file's lock, so from
// here on the file is written through its system handle; what that write had
// already put in the file counts as written.
void FileLogProvider::TakeOverFile() {
    if (m_bTakenOver || !m_pFile) return;
    m_bTakenOver = true;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_pFile)));
    LARGE_INTEGER size = {};
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) return;
    const long long inFile = size.QuadPart - 2;  // after the byte-order mark
    if (m_pWriting && inFile > static_cast<long long>(m_dwBytesInFile)) {
        const unsigned long extra = static_cast<unsigned long>(inFile - m_dwBytesInFile);
        m_dwBytesInFile += extra;
        m_nTotalBytes += extra;
        *m_pWriting += extra;
    }
    m_pWriting = nullptr;
    LARGE_INTEGER end = {};
    SetFilePointerEx(h, end, nullptr, FILE_END);
}

bool FileLogProvider::WriteBytes(const unsigned char* data, size_t count) {
    if (!m_bTakenOver) return fwrite(data, 1, count, m_pFile) == count;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_pFile)));
    while (count > 0) {
        DWORD wrote = 0;
        if (!WriteFile(h, data, static_cast<DWORD>(count), &wrote, nullptr) || wrote == 0) return false;
        data += wrote;
        count -= wrote;
    }
    return true;
}

void FileLogProvider::FlushFile() {
    if (m_pFile && !m_bTakenOver) fflush(m_pFile);
}

void FileLogProvider::CloseFile() {
    // A file taken over at exit is closed through its system handle: its
    // C run-time lock may belong to a thread that no longer exists.
    if (m_bTakenOver)
        CloseHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(m_pFile))));
    else
        fclose(m_pFile);
    m_pFile = nullptr;
    m_bTakenOver = false;
}
