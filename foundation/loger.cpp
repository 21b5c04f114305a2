// Logging front end: the logger singleton, the names of its files, and the
// free functions callers log through.
#include "loger.h"

#include "boostasyncthread.h"
#include "dllmain.h"
#include "foundation/logcallback.h"
#include "foundation/processname.h"
#include "foundation/upcalls.h"
#include "productversion.h"

#include <windows.h>

#include <cstdarg>
#include <new>

namespace {

// Logging never changes what GetLastError tells the caller.
struct KeepLastError {
    DWORD saved;
    KeepLastError() : saved(GetLastError()) {}
    ~KeepLastError() { SetLastError(saved); }
};

// The log root folder (file-scope: it outlives the logger at unload).
CString g_logRoot;

// Holds the singleton. Every line reads and copies it, so it has a lock of
// its own that readers share (copies only change the interlocked count);
// Loger::m_lock still serialises making the logger. At unload the holder is
// emptied under the lock and the logger let go of outside it, so that a line
// logged while the logger shuts down can neither copy a dying pointer nor
// make a new logger.
SRWLOCK g_holderLock = SRWLOCK_INIT;

struct LogerHolder {
    CZVPSharePtr<Loger, 0, 1> ptr;
    ~LogerHolder() {
        CZVPSharePtr<Loger, 0, 1> last;
        // At process exit the other threads are gone, perhaps in the middle
        // of a read: the lock could never be had, and nobody races us.
        bool lock = !vorello::IsProcessExiting();
        if (lock) AcquireSRWLockExclusive(&g_holderLock);
        last = ptr;
        ptr = CZVPSharePtr<Loger, 0, 1>();
        if (lock) ReleaseSRWLockExclusive(&g_holderLock);
    }
};

LogerHolder& Holder() {
    static LogerHolder s_holder;
    return s_holder;
}

// The logger when it exists; never makes it.
CZVPSharePtr<Loger, 0, 1> ExistingLoger() {
    LogerHolder& holder = Holder();
    AcquireSRWLockShared(&g_holderLock);
    CZVPSharePtr<Loger, 0, 1> copy = holder.ptr;
    ReleaseSRWLockShared(&g_holderLock);
    return copy;
}

}  // namespace

// ---------------------------------------------------------------- Loger

volatile bool Loger::m_bValid = true;
CZVPCritSec Loger::m_lock;

CZVPSharePtr<Loger, 0, 1> Loger::Instance(long reserved1, long reserved2, const CString& folder) {
    CZVPSharePtr<Loger, 0, 1> existing = ExistingLoger();
    if (existing.IsValid() || !m_bValid) return existing;
    LogerHolder& holder = Holder();
    CZVPSharePtr<Loger, 0, 1> made;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        AcquireSRWLockShared(&g_holderLock);
        bool exists = holder.ptr.IsValid();
        ReleaseSRWLockShared(&g_holderLock);
        if (!exists && m_bValid && !vorello::IsLibraryDetaching()) {
            // The holder is set first: a line logged while the logger starts
            // finds it (and is dropped, not yet initialised) instead of
            // making a second logger.
            Loger* loger = new (std::nothrow) Loger;
            if (loger) {
                AcquireSRWLockExclusive(&g_holderLock);
                holder.ptr = loger;
                made = holder.ptr;
                ReleaseSRWLockExclusive(&g_holderLock);
            }
        }
    }
    // Started outside m_lock: starting takes the queue and pool locks, under
    // which other threads log their first lines, and those lines must find
    // m_lock free.
    if (made.IsValid()) made->InitThread(reserved1, reserved2, folder);
    return ExistingLoger();
}

CString Loger::GetLogRoot() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return g_logRoot;
}

void Loger::InitThread(long, long, const CString& folder) {
    const CString baseName = vorello::ProcessBaseName();

    CString root;
    if (folder.IsEmpty()) {
        root = vorello::upcall::CacheFolder();
    } else {
        root = folder;
        if (root[root.GetLength() - 1] != L'\\') root += L'\\';
        // A folder of the host's that is missing is made, and hidden.
        if (GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES) {
            if (vorello::upcall::MakeFolder(root)) SetFileAttributesW(root, FILE_ATTRIBUTE_HIDDEN);
        }
    }
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        g_logRoot = root;
    }

    CString logFolder;
    logFolder.Format(L"%sLog\\%s\\", root.GetString(), baseName.GetString());
    SYSTEMTIME st;
    GetLocalTime(&st);
    CString file;
    file.Format(L"%s%s(%u.%u)%04u%02u%02u%02u%02u%02u.log%c", logFolder.GetString(), baseName.GetString(),
                VC_VERSION_MAIN * 100u + VC_VERSION_SUB, VC_VERSION_BUILD, st.wYear, st.wMonth, st.wDay, st.wHour,
                st.wMinute, st.wSecond, m_cKeyLetter);
    SetLogFilePath(file);
    CString ring;
    ring.Format(L"%s%u_MemoryLog", baseName.GetString(), GetCurrentProcessId());
    SetLogMemoryName(ring);

    Initialize();
    m_pQueue = &BoostAsyncThread::GetInstanceLog();
    m_bInitialized = 1;
}

void Loger::ChangeLogLevel(unsigned long type, unsigned long value) {
    // Only three switches exist.
    if (type > 2) return;
    m_dwLevel[type] = value;
    m_bAnyOn = (m_dwLevel[0] || m_dwLevel[1] || m_dwLevel[2]) ? 1 : 0;
}

void Loger::SetLogFilePath(const wchar_t* path) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    m_mapValue[L"logfile"] = path ? path : L"";
}

void Loger::SetLogMemoryName(const wchar_t* name) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    m_mapValue[L"logmemory"] = name ? name : L"";
}

void Loger::GetLogFilePath(CString& path) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    std::map<std::wstring, std::wstring>::const_iterator it = m_mapValue.find(L"logfile");
    path = it == m_mapValue.end() ? L"" : it->second.c_str();
}

void Loger::GetLogMemoryName(CString& name) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    std::map<std::wstring, std::wstring>::const_iterator it = m_mapValue.find(L"logmemory");
    name = it == m_mapValue.end() ? L"" : it->second.c_str();
}

int Loger::ResetLog() { return 1; }

// ---------------------------------------------------------------- free functions

namespace vorello {

void WriteLog(int bFile, unsigned long level, const wchar_t* format, ...) {
    if (!Loger::m_bValid) return;
    KeepLastError keep;
    try {
        va_list args;
        va_start(args, format);
        VorelloLogCallback callback = logline::CurrentCallback();
        if (callback) {
            if (format) logline::WriteCallbackLine(callback, level, format, args);
        } else {
            CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
            if (loger.IsValid()) loger->WriteLog(bFile, level, format, args);
        }
        va_end(args);
    } catch (...) {
    }
}

void Log(const wchar_t*, const wchar_t* format, ...) {
    if (!Loger::m_bValid) return;
    KeepLastError keep;
    try {
        CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
        if (!loger.IsValid()) return;
        va_list args;
        va_start(args, format);
        loger->WriteLog(1, 1, format, args);
        va_end(args);
    } catch (...) {
    }
}

void OutputDebugLog(const wchar_t* format, ...) {
    if (!format) return;
    KeepLastError keep;
    wchar_t text[512];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(text, 511, format, args);
    va_end(args);
    text[511] = 0;
    if (n < 0 || n >= 511) OutputDebugStringW(L"Truncation occurred\n");
    OutputDebugStringW(text);
}

void InitLog(long reserved1, long reserved2, const CString& folder) {
    if (!Loger::m_bValid) return;
    KeepLastError keep;
    try {
        Loger::Instance(reserved1, reserved2, folder);
    } catch (...) {
    }
}

void StopLog() {
    if (!Loger::m_bValid) return;
    KeepLastError keep;
    try {
        CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
        if (!loger.IsValid()) return;
        loger->ChangeLogLevel(1, 0);
        loger->ChangeLogLevel(2, 0);
    } catch (...) {
    }
}

void StopLog(unsigned long type) {
    if (!Loger::m_bValid) return;
    KeepLastError keep;
    try {
        CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
        if (loger.IsValid()) loger->ChangeLogLevel(type, 0);
    } catch (...) {
    }
}

void CloseLog() { Loger::m_bValid = false; }

int ResetLog() {
    if (!Loger::m_bValid) return 0;
    KeepLastError keep;
    try {
        CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
        return loger.IsValid() ? loger->ResetLog() : 0;
    } catch (...) {
        return 0;
    }
}

void ReleaseLogModle() {
    if (!Loger::m_bValid) return;
    Loger::m_bValid = false;
    try {
        CZVPSharePtr<Loger, 0, 1> loger = ExistingLoger();
        if (loger.IsValid()) loger->ReleaseLogModle();
    } catch (...) {
    }
}

}  // namespace vorello
