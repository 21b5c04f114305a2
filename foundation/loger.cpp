// Logging front end.
#include "loger.h"

#include "boostasyncthread.h"
#include "cachepathmgr.h"
#include "dllmain.h"
#include "logfilesink.h"
#include "logscramble.h"
#include "zvconvert.h"

#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>

// One line in the making or on its way to the sinks. The posting fields ride
// along so that the queued task is two pointers (no allocation per line).
struct LogLineBuffer {
    wchar_t* text;
    unsigned long capacity;  // units, including room for the NUL
    unsigned long length;
    int bFile;
    unsigned long level;
    int bNew;

    explicit LogLineBuffer(unsigned long cap = 0) : text(nullptr), capacity(0), length(0), bFile(0), level(0), bNew(0) {
        if (cap) Reserve(cap);
    }
    ~LogLineBuffer() { free(text); }
    LogLineBuffer(const LogLineBuffer&) = delete;
    LogLineBuffer& operator=(const LogLineBuffer&) = delete;

    bool Reserve(unsigned long cap) {
        if (cap <= capacity) return true;
        wchar_t* grown = static_cast<wchar_t*>(realloc(text, cap * sizeof(wchar_t)));
        if (!grown) return false;
        text = grown;
        capacity = cap;
        return true;
    }
    void Shrink(unsigned long cap) {
        if (capacity <= cap) return;
        wchar_t* small = static_cast<wchar_t*>(realloc(text, cap * sizeof(wchar_t)));
        if (small) {
            text = small;
            capacity = cap;
        }
    }
};

namespace {

// Logging never changes what GetLastError tells the caller.
struct KeepLastError {
    DWORD saved;
    KeepLastError() : saved(GetLastError()) {}
    ~KeepLastError() { SetLastError(saved); }
};

// Room a pooled buffer keeps; one that grew for a long line shrinks back.
const unsigned long kBufferUnits = 512;
const unsigned long kKeepUnits = 16384;

volatile VorelloLogCallback g_callback = nullptr;

// The log root folder (file-scope: it outlives the logger at unload).
CString g_logRoot;

wchar_t LevelLetter(unsigned long level) {
    switch (level) {
    case 2: return L'I';
    case 4: return L'E';
    case 8: return L'C';
    default: return L'D';
    }
}

// Writes n as decimal at p; returns the units written.
unsigned PutUnsigned(wchar_t* p, unsigned long n) {
    wchar_t tmp[12];
    unsigned k = 0;
    do {
        tmp[k++] = static_cast<wchar_t>(L'0' + n % 10);
        n /= 10;
    } while (n);
    for (unsigned i = 0; i < k; ++i) p[i] = tmp[k - 1 - i];
    return k;
}

void PutDigits(wchar_t* p, unsigned value, unsigned width) {
    for (unsigned i = width; i-- > 0;) {
        p[i] = static_cast<wchar_t>(L'0' + value % 10);
        value /= 10;
    }
}

// "%04d-%02d-%02d %02d:%02d:%02d:%03d" of the local time: 23 units at p.
const unsigned kTimeUnits = 23;
void PutTimeText(wchar_t* p) {
    SYSTEMTIME st;
    GetLocalTime(&st);
    PutDigits(p, st.wYear, 4);
    p[4] = L'-';
    PutDigits(p + 5, st.wMonth, 2);
    p[7] = L'-';
    PutDigits(p + 8, st.wDay, 2);
    p[10] = L' ';
    PutDigits(p + 11, st.wHour, 2);
    p[13] = L':';
    PutDigits(p + 14, st.wMinute, 2);
    p[16] = L':';
    PutDigits(p + 17, st.wSecond, 2);
    p[19] = L':';
    PutDigits(p + 20, st.wMilliseconds, 3);
}

// Formats the message at buffer->text + offset, cut to maxChars, and leaves
// `reserve` more units free after it. Sets buffer->length to the end of the
// message. False when no memory could be had.
bool FormatMessageInto(LogLineBuffer* buffer, unsigned long offset, unsigned long maxChars, unsigned long reserve,
                       const wchar_t* format, va_list args) {
    if (!buffer->Reserve(offset + 64 + reserve)) return false;
    unsigned long room = buffer->capacity - offset - reserve;
    va_list copy;
    va_copy(copy, args);
    int n = _vsnwprintf(buffer->text + offset, room < maxChars ? room : maxChars, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<unsigned long>(n) < room) {
        buffer->length = offset + n;
        return true;
    }
    // Too long for the buffer as it is: size it and format once more.
    va_copy(copy, args);
    int need = _vscwprintf(format, copy);
    va_end(copy);
    if (need < 0) {
        // A format the run time rejects: keep the format text itself.
        size_t len = wcslen(format);
        unsigned long keep = len < maxChars ? static_cast<unsigned long>(len) : maxChars;
        if (!buffer->Reserve(offset + keep + reserve + 1)) return false;
        wmemcpy(buffer->text + offset, format, keep);
        buffer->length = offset + keep;
        return true;
    }
    unsigned long keep = static_cast<unsigned long>(need) < maxChars ? static_cast<unsigned long>(need) : maxChars;
    if (!buffer->Reserve(offset + keep + reserve + 1)) return false;
    va_copy(copy, args);
    n = _vsnwprintf(buffer->text + offset, keep, format, copy);
    va_end(copy);
    buffer->length = offset + keep;
    return true;
}

// Base name (with extension) of the module that holds the address, at most
// 519 characters; "" when there is none.
void ModuleNameOf(const void* address, wchar_t* name, unsigned size) {
    name[0] = 0;
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module))
        return;
    wchar_t path[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(module, path, MAX_PATH * 2);
    if (n == 0 || n >= MAX_PATH * 2) return;
    path[n] = 0;
    const wchar_t* base = wcsrchr(path, L'\\');
    base = base ? base + 1 : path;
    wcsncpy(name, base, size - 1);
    name[size - 1] = 0;
}

// "[%c]\t%s\t%u\t%s\t%s\n" to the host's callback, on the calling thread.
void WriteCallbackLine(VorelloLogCallback callback, unsigned long level, const wchar_t* format, va_list args) {
    wchar_t module[520];
    ModuleNameOf(format, module, 520);
    size_t moduleLen = wcslen(module);

    // Most lines fit here; the prefix always does (at most 559 units).
    wchar_t small[2048];
    wchar_t* p = small;
    p[0] = L'[';
    p[1] = LevelLetter(level);
    p[2] = L']';
    p[3] = L'\t';
    unsigned long at = 4;
    wmemcpy(p + at, module, moduleLen);
    at += static_cast<unsigned long>(moduleLen);
    p[at++] = L'\t';
    at += PutUnsigned(p + at, GetCurrentThreadId());
    p[at++] = L'\t';
    PutTimeText(p + at);
    at += kTimeUnits;
    p[at++] = L'\t';

    unsigned long room = 2048 - at - 2;
    va_list copy;
    va_copy(copy, args);
    int n = _vsnwprintf(p + at, room, format, copy);
    va_end(copy);
    if (n >= 0 && static_cast<unsigned long>(n) < room) {
        at += n;
        p[at++] = L'\n';
        p[at] = 0;
        callback(level, p);
        return;
    }
    LogLineBuffer line;
    if (!line.Reserve(at + 64 + 2)) return;
    wmemcpy(line.text, p, at);
    if (!FormatMessageInto(&line, at, Loger::kMaxCallbackMessage, 2, format, args)) return;
    line.text[line.length++] = L'\n';
    line.text[line.length] = 0;
    callback(level, line.text);
}

// Holds the singleton. At unload it lets go of the logger outside the lock,
// after emptying itself under it, so that a line logged while the logger
// shuts down can neither copy a dying pointer nor make a new logger.
struct LogerHolder {
    CZVPSharePtr<Loger, 0, 1> ptr;
    ~LogerHolder() {
        CZVPSharePtr<Loger, 0, 1> last;
        {
            CZVPAutoLock<CZVPCritSec> lock(&Loger::m_lock);
            last = ptr;
            ptr = CZVPSharePtr<Loger, 0, 1>();
        }
    }
};

LogerHolder& Holder() {
    static LogerHolder s_holder;
    return s_holder;
}

// The logger when it exists; never makes it.
CZVPSharePtr<Loger, 0, 1> ExistingLoger() {
    LogerHolder& holder = Holder();
    CZVPAutoLock<CZVPCritSec> lock(&Loger::m_lock);
    return holder.ptr;
}

// The task that carries a line to the sinks: two pointers, so it fits the
// queued function object without an allocation.
struct LogLinePost {
    Loger* loger;
    LogLineBuffer* buffer;
    void operator()() const {
        loger->WriteLogAsync(buffer->bFile, buffer, buffer->length, buffer->level, buffer->bNew);
    }
};

}  // namespace

// ---------------------------------------------------------------- LogProvider

LogProvider::LogProvider(int type) : m_nType(type), m_nTotalBytes(0) {}
LogProvider::~LogProvider() {}
int LogProvider::Flush() { return 1; }
int LogProvider::Init(Loger*) { return 1; }
int LogProvider::Write(const wchar_t*, unsigned long) { return 1; }
int LogProvider::Close() { return 1; }

// ---------------------------------------------------------------- Loger

volatile bool Loger::m_bValid = true;
CZVPCritSec Loger::m_lock;

Loger::Loger()
    : m_bAnyOn(1),
      m_pLineBuffers(nullptr),
      m_bInitialized(0),
      m_bReleased(0),
      m_bNewProviders(0),
      m_pQueue(nullptr),
      m_cKeyLetter(L'A'),
      m_cKeyByte(0) {
    m_dwLevel[0] = 0;
    m_dwLevel[1] = 1;
    m_dwLevel[2] = 1;
    m_pLineBuffers = new LogLineBuffer[kPooledBuffers];
    m_freeBuffers.reserve(kPooledBuffers);
    m_returnedBuffers.reserve(kPooledBuffers);
    for (int i = 0; i < kPooledBuffers; ++i) {
        m_pLineBuffers[i].Reserve(kBufferUnits);
        m_freeBuffers.push_back(&m_pLineBuffers[i]);
    }
    srand(static_cast<unsigned>(time(nullptr)));
    m_cKeyLetter = static_cast<wchar_t>(L'A' + rand() % 26);
    m_cKeyByte = vorello::LogKeyByteFromLetter(m_cKeyLetter);
}

Loger::~Loger() {
    m_bValid = false;
    ReleaseLogModle();
    // Producers that passed the checks before the release may still be
    // writing into a pooled buffer only while they hold a reference, and the
    // last reference is the one deleting this object.
    delete[] m_pLineBuffers;
}

CZVPSharePtr<Loger, 0, 1> Loger::Instance(long reserved1, long reserved2, const CString& folder) {
    LogerHolder& holder = Holder();
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    if (!holder.ptr.IsValid() && m_bValid && !vorello::IsLibraryDetaching()) {
        // The holder is set first: a line logged while the logger starts
        // finds it (and is dropped, not yet initialised) instead of making a
        // second logger. The lock is the same thread's, so it is re-entered.
        holder.ptr = new (std::nothrow) Loger;
        if (holder.ptr.IsValid()) holder.ptr->InitThread(reserved1, reserved2, folder);
    }
    return holder.ptr;
}

CString Loger::GetLogRoot() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return g_logRoot;
}

void Loger::InitThread(long, long, const CString& folder) {
    // The process base name: the executable's file name without extension.
    wchar_t exe[MAX_PATH * 2] = {};
    DWORD n = GetModuleFileNameW(nullptr, exe, MAX_PATH * 2 - 1);
    exe[n < MAX_PATH * 2 ? n : MAX_PATH * 2 - 1] = 0;
    CString baseName(exe);
    int slash = baseName.ReverseFind(L'\\');
    if (slash >= 0) baseName = baseName.Mid(slash + 1);
    int dot = baseName.ReverseFind(L'.');
    if (dot > 0) baseName = baseName.Left(dot);

    CString root;
    if (folder.IsEmpty()) {
        root = CCachePathMgr::Instance().GetCachePath();
    } else {
        root = folder;
        if (root[root.GetLength() - 1] != L'\\') root += L'\\';
        // A folder of the host's that is missing is made, and hidden.
        if (GetFileAttributesW(root) == INVALID_FILE_ATTRIBUTES) {
            if (SHCreateDirectoryExW(nullptr, root, nullptr) == ERROR_SUCCESS)
                SetFileAttributesW(root, FILE_ATTRIBUTE_HIDDEN);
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
    file.Format(L"%s%s(%u.%u)%04u%02u%02u%02u%02u%02u.log%c", logFolder.GetString(), baseName.GetString(), 1957u,
                2312u, st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, m_cKeyLetter);
    SetLogFilePath(file);
    CString ring;
    ring.Format(L"%s%u_MemoryLog", baseName.GetString(), GetCurrentProcessId());
    SetLogMemoryName(ring);

    Initialize();
    m_pQueue = &BoostAsyncThread::GetInstanceLog();
    m_bInitialized = 1;
}

void Loger::Initialize() {
    // The memory ring (type 2) comes first, then the file sink (type 1); each
    // plugs in here once it exists, and until then the logger runs with the
    // sinks it has.
    LogProvider* memory = nullptr;
    LogProvider* file = new FileLogProvider;
    if (memory) m_vecProvider.push_back(memory);
    if (file) m_vecProvider.push_back(file);
    for (size_t i = 0; i < m_vecProvider.size(); ++i) m_vecProvider[i]->Init(this);
    if (!memory || !file) vorello::ReportAssert(__FILE__, __LINE__, L"oFileLogProvider && oMemoryLogProvider");
}

LogLineBuffer* Loger::TakeBuffer(int& bNew) {
    LogLineBuffer* buffer = nullptr;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_bufferLock);
        if (m_freeBuffers.empty() && !m_returnedBuffers.empty()) m_freeBuffers.swap(m_returnedBuffers);
        if (!m_freeBuffers.empty()) {
            buffer = m_freeBuffers.back();
            m_freeBuffers.pop_back();
        }
    }
    bNew = buffer ? 0 : 1;
    if (!buffer) buffer = new (std::nothrow) LogLineBuffer(kBufferUnits);
    return buffer;
}

void Loger::ReturnBuffer(LogLineBuffer* buffer) {
    buffer->length = 0;
    buffer->Shrink(kKeepUnits);
    // After the release the pool is gone; the buffer stays with the logger.
    if (m_bReleased) return;
    CZVPAutoLock<CZVPCritSec> lock(&m_bufferLock);
    m_returnedBuffers.push_back(buffer);
}

void Loger::WriteLog(int bFile, unsigned long level, const wchar_t* format, va_list args) {
    if (!m_bInitialized) return;
    if (!format) {
        vorello::ReportAssert(__FILE__, __LINE__, L"lpszFormat");
        return;
    }
    if (!m_bAnyOn) return;

    int bNew = 0;
    LogLineBuffer* buffer = TakeBuffer(bNew);
    if (!buffer) return;
    // "[%c]\t%u\t%s\t%s\n": the prefix is written by hand, the message formatted after it.
    if (!buffer->Reserve(4 + 10 + 1 + kTimeUnits + 1 + 64)) {
        if (bNew) delete buffer;
        else ReturnBuffer(buffer);
        return;
    }
    wchar_t* p = buffer->text;
    p[0] = L'[';
    p[1] = LevelLetter(level);
    p[2] = L']';
    p[3] = L'\t';
    unsigned long at = 4;
    at += PutUnsigned(p + at, GetCurrentThreadId());
    p[at++] = L'\t';
    PutTimeText(p + at);
    at += kTimeUnits;
    p[at++] = L'\t';
    if (!FormatMessageInto(buffer, at, kMaxMessage, 2, format, args)) {
        if (bNew) delete buffer;
        else ReturnBuffer(buffer);
        return;
    }
    buffer->text[buffer->length++] = L'\n';
    buffer->text[buffer->length] = 0;

    // A trace session listening for the logger's provider gets the line here
    // once the trace providers exist.

    buffer->bFile = bFile;
    buffer->level = level;
    buffer->bNew = bNew;
    LogLinePost post = {this, buffer};
    m_pQueue->Post(post);
}

void Loger::WriteLogAsync(int bFile, LogLineBuffer* buffer, unsigned long length, unsigned long, int bNewBuffer) {
    if (!buffer) return;
    if (m_bNewProviders) TakeUpNewProviders();
    vorello::ScrambleLogText(buffer->text, length, m_cKeyByte);
    for (size_t i = 0; i < m_vecProvider.size(); ++i) {
        LogProvider* sink = m_vecProvider[i];
        if (!bFile && sink->m_nType == 1) continue;
        sink->Write(buffer->text, length);
    }
    if (bNewBuffer) delete buffer;
    else ReturnBuffer(buffer);
}

bool Loger::AddProvider(LogProvider* provider) {
    if (!provider) return false;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_bufferLock);
        if (!m_bReleased) {
            m_newProviders.push_back(provider);
            InterlockedExchange(&m_bNewProviders, 1);
            return true;
        }
    }
    delete provider;
    return false;
}

// On the worker (or the releasing thread): sinks added since the last line
// join the list and are initialised there, so that the list itself is only
// ever touched by the thread that writes.
void Loger::TakeUpNewProviders() {
    std::vector<LogProvider*> added;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_bufferLock);
        added.swap(m_newProviders);
        InterlockedExchange(&m_bNewProviders, 0);
    }
    for (size_t i = 0; i < added.size(); ++i) {
        added[i]->Init(this);
        CZVPAutoLock<CZVPCritSec> lock(&m_bufferLock);
        m_vecProvider.push_back(added[i]);
    }
}

void Loger::ChangeLogLevel(unsigned long type, unsigned long value) {
    // Only three switches exist.
    if (type > 2) return;
    m_dwLevel[type] = value;
    m_bAnyOn = (m_dwLevel[0] || m_dwLevel[1] || m_dwLevel[2]) ? 1 : 0;
}

void Loger::FlushProviders() {
    if (m_bNewProviders) TakeUpNewProviders();
    for (size_t i = 0; i < m_vecProvider.size(); ++i) m_vecProvider[i]->Flush();
}

void Loger::Flush() {
    // The sinks belong to the log worker: flush there, after the lines
    // posted before this call, and wait for it (a stopped queue runs
    // nothing, and after the release there is nothing left to flush).
    if (!m_bInitialized || !m_pQueue) return;
    struct FlushTask {
        Loger* loger;
        void operator()() const { loger->FlushProviders(); }
    } task = {this};
    m_pQueue->PostTimeOut(task, 5000);
}

unsigned long long Loger::GetLogFileSize() {
    // The worker changes the list only under this lock.
    CZVPAutoLock<CZVPCritSec> lock(&m_bufferLock);
    unsigned long long total = 0;
    for (size_t i = 0; i < m_vecProvider.size(); ++i) total += m_vecProvider[i]->m_nTotalBytes;
    return total;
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

void Loger::StopTheThread() {
    if (m_pQueue) m_pQueue->Stop(3000);
}

int Loger::ResetLog() { return 1; }

void Loger::ReleaseLogModle() {
    if (InterlockedExchange(&m_bReleased, 1)) return;
    m_bInitialized = 0;
    // The worker stops first, then the lines still queued are written here.
    if (m_pQueue) BoostAsyncThread::StopLogThread(3000);
    if (m_bNewProviders) TakeUpNewProviders();
    while (!m_vecProvider.empty()) {
        LogProvider* sink = m_vecProvider.front();
        sink->Close();
        {
            CZVPAutoLock<CZVPCritSec> lock(&m_bufferLock);
            m_vecProvider.erase(m_vecProvider.begin());
        }
        delete sink;
    }
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_bufferLock);
        m_freeBuffers.clear();
        m_returnedBuffers.clear();
        for (size_t i = 0; i < m_newProviders.size(); ++i) delete m_newProviders[i];
        m_newProviders.clear();
    }
    m_bValid = false;
}

// ---------------------------------------------------------------- free functions

namespace vorello {

void WriteLog(int bFile, unsigned long level, const wchar_t* format, ...) {
    if (!Loger::m_bValid) return;
    KeepLastError keep;
    try {
        va_list args;
        va_start(args, format);
        VorelloLogCallback callback = g_callback;
        if (callback) {
            if (format) WriteCallbackLine(callback, level, format, args);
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

void InitLog(VorelloLogCallback callback) { g_callback = callback; }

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

CString FormatLogTimeStamp(__int64 value) {
    CString text;
    __time64_t t = static_cast<__time64_t>(value);
    struct tm* local = _localtime64(&t);
    if (!local) return text;
    wchar_t buf[32];
    size_t n = wcsftime(buf, 32, L"%Y%m%d%H%M%S", local);
    text.SetString(buf, static_cast<int>(n));
    return text;
}

void ReportAssert(const char* file, int line, const wchar_t* expression) {
    wchar_t name[MAX_PATH] = {};
    const char* base = file ? file : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    MultiByteToWideChar(CP_ACP, 0, base, -1, name, MAX_PATH - 1);
    WriteLog(1, 4, L"Assert failed!! File:%s, line:%d, operation:%s", name, line, expression ? expression : L"");
}

}  // namespace vorello

// ---------------------------------------------------------------- C exports

void __cdecl DoCommonLog(const char* text, int bFile) {
    if (!Loger::m_bValid) return;
    if (!ZVP_CHECK(text != nullptr)) return;
    try {
        CStringW wide = ZV::a2t(std::string(text), CP_ACP);
        vorello::WriteLog(bFile ? 1 : 0, 2, L"%s", wide.GetString());
    } catch (...) {
    }
}

void __cdecl DoCommonLogW(const wchar_t* text, int bFile) {
    if (!Loger::m_bValid) return;
    if (!ZVP_CHECK(text != nullptr)) return;
    vorello::WriteLog(bFile ? 1 : 0, 2, L"%s", text);
}

void __cdecl SetLogCallback(VorelloLogCallback callback) { vorello::InitLog(callback); }

void __cdecl DoStopLog() {
    vorello::StopLog();
    Loger::m_bValid = false;
}
