// Logging front end.
#include "loger.h"

#include "boostasyncthread.h"
#include "cachepathmgr.h"
#include "dllmain.h"
#include "etwprovider.h"
#include "logfilesink.h"
#include "memorylogsink.h"
#include "productversion.h"
#include "logscramble.h"
#include "zvca_api.h"
#include "zvconvert.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <new>

// One line in the making or on its way to the sinks. What the worker needs
// to know of the line travels with it: the queued task carries only the
// logger.
struct alignas(MEMORY_ALLOCATION_ALIGNMENT) LogLineBuffer {
    SLIST_ENTRY entry;  // first: the buffer is its own list entry
    wchar_t* text;
    unsigned long capacity;  // units, including room for the NUL
    unsigned long length;
    int bFile;
    unsigned long level;
    int bNew;
    // How far the writer got with this line, and the next newer line of its
    // batch: a writer ended by the system is followed from there, without
    // writing anything twice.
    unsigned nextSink;
    int sinksDone;
    LogLineBuffer* newer;
    LONG queuedBytes;  // what this line counts against the cap while it waits

    explicit LogLineBuffer(unsigned long cap = 0)
        : entry(), text(nullptr), capacity(0), length(0), bFile(0), level(0), bNew(0), nextSink(0), sinksDone(0), newer(nullptr), queuedBytes(0) {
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

// A batch task that was dropped (the queue stopped with the pool) would leave
// its lines waiting: every so many queued lines post once more. The release
// still writes what is queued.
const LONG kRepostEvery = 8192;
// What the waiting lines may hold, buffers included: past it a line is
// dropped (and counted) rather than kept for a worker that lags or never
// comes.
const LONG kMaxQueuedBytes = 64 * 1024 * 1024;

LogLineBuffer* FromEntry(PSLIST_ENTRY e) { return reinterpret_cast<LogLineBuffer*>(e); }

// Only the thread at the sinks uses these.
// The batch just taken off the queue (newest first), until it is linked up
// oldest first; a writer ended meanwhile leaves it here.
PSLIST_ENTRY volatile g_flushed = nullptr;
// The scrambled copy the sinks receive: the line itself stays plain until
// every sink has it, so that its writing can be done again.
wchar_t* g_scrambled = nullptr;
unsigned long g_scrambledUnits = 0;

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

// The task that carries a batch of lines to the sinks: one pointer, so it
// fits the queued function object without an allocation.
struct LogBatchPost {
    Loger* loger;
    void operator()() const { loger->WriteQueuedLines(); }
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
      m_nQueuedLines(0),
      m_nQueuedBytes(0),
      m_nDroppedLines(0),
      m_bWriting(0),
      m_pInFlight(nullptr),
      m_bNewProviders(0),
      m_pQueue(nullptr),
      m_cKeyLetter(L'A'),
      m_cKeyByte(0) {
    m_dwLevel[0] = 0;
    m_dwLevel[1] = 1;
    m_dwLevel[2] = 1;
    InitializeSListHead(&m_freeBuffers);
    InitializeSListHead(&m_queuedLines);
    m_pLineBuffers = new LogLineBuffer[kPooledBuffers];
    for (int i = 0; i < kPooledBuffers; ++i) {
        m_pLineBuffers[i].Reserve(kBufferUnits);
        InterlockedPushEntrySList(&m_freeBuffers, &m_pLineBuffers[i].entry);
    }
    srand(static_cast<unsigned>(time(nullptr)));
    m_cKeyLetter = static_cast<wchar_t>(L'A' + rand() % 26);
    m_cKeyByte = vorello::LogKeyByteFromLetter(m_cKeyLetter);
}

Loger::~Loger() {
    m_bValid = false;
    ReleaseLogModle();
    // Lines queued by threads that passed the checks just before the release.
    for (PSLIST_ENTRY e = InterlockedFlushSList(&m_queuedLines); e;) {
        LogLineBuffer* buffer = FromEntry(e);
        e = e->Next;
        if (buffer->bNew) delete buffer;
    }
    // Producers that passed the checks before the release may still be
    // writing into a pooled buffer only while they hold a reference, and the
    // last reference is the one deleting this object.
    delete[] m_pLineBuffers;
    free(g_scrambled);
    g_scrambled = nullptr;
    g_scrambledUnits = 0;
}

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
            if (ZV::CreateDirectoryW(root)) SetFileAttributesW(root, FILE_ATTRIBUTE_HIDDEN);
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

void Loger::Initialize() {
    // The memory ring (type 2) comes first, then the file sink (type 1).
    LogProvider* memory = new MemoryLogProvider;
    LogProvider* file = new FileLogProvider;
    if (memory) m_vecProvider.push_back(memory);
    if (file) m_vecProvider.push_back(file);
    for (size_t i = 0; i < m_vecProvider.size(); ++i) m_vecProvider[i]->Init(this);
    if (!memory || !file) vorello::ReportAssert(__FILE__, __LINE__, L"oFileLogProvider && oMemoryLogProvider");
}

LogLineBuffer* Loger::TakeBuffer(int& bNew) {
    PSLIST_ENTRY e = InterlockedPopEntrySList(&m_freeBuffers);
    LogLineBuffer* buffer = e ? FromEntry(e) : nullptr;
    bNew = buffer ? 0 : 1;
    if (!buffer) buffer = new (std::nothrow) LogLineBuffer(kBufferUnits);
    return buffer;
}

void Loger::ReturnBuffer(LogLineBuffer* buffer) {
    buffer->length = 0;
    buffer->Shrink(kKeepUnits);
    // After the release the pool is gone; the buffer stays with the logger.
    if (m_bReleased) return;
    InterlockedPushEntrySList(&m_freeBuffers, &buffer->entry);
}

void Loger::DropLine(LogLineBuffer* buffer, int bNew) {
    if (bNew) delete buffer;
    else ReturnBuffer(buffer);
}

namespace {

// "[%c]\t%u\t%s\t%s\n" into the buffer: the prefix is written by hand, the
// message formatted after it. False when no memory could be had.
bool BuildLine(LogLineBuffer* buffer, unsigned long level, const wchar_t* format, va_list args) {
    if (!buffer->Reserve(4 + 10 + 1 + kTimeUnits + 1 + 64)) return false;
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
    if (!FormatMessageInto(buffer, at, Loger::kMaxMessage, 2, format, args)) return false;
    buffer->text[buffer->length++] = L'\n';
    buffer->text[buffer->length] = 0;
    buffer->level = level;
    buffer->nextSink = 0;
    buffer->sinksDone = 0;
    return true;
}

bool BuildLineF(LogLineBuffer* buffer, unsigned long level, const wchar_t* format, ...) {
    va_list args;
    va_start(args, format);
    bool ok = BuildLine(buffer, level, format, args);
    va_end(args);
    return ok;
}

}  // namespace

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
    if (!BuildLine(buffer, level, format, args)) {
        DropLine(buffer, bNew);
        return;
    }

    // A trace session listening for the logger's provider gets the line here.
    vorello::SendEtwLogLine(buffer->text);

    buffer->bFile = bFile;
    buffer->bNew = bNew;
    // A buffer made for this line alone waits with just the room it needs:
    // what waits is capped by the memory it holds.
    if (bNew) buffer->Shrink(buffer->length + 1);
    const LONG bytes = static_cast<LONG>(buffer->capacity * sizeof(wchar_t) + sizeof(LogLineBuffer));
    if (InterlockedExchangeAdd(&m_nQueuedBytes, bytes) > kMaxQueuedBytes - bytes) {
        InterlockedExchangeAdd(&m_nQueuedBytes, -bytes);
        InterlockedIncrement(&m_nDroppedLines);
        DropLine(buffer, bNew);
        return;
    }
    buffer->queuedBytes = bytes;
    LONG queued = InterlockedIncrement(&m_nQueuedLines);
    PSLIST_ENTRY before = InterlockedPushEntrySList(&m_queuedLines, &buffer->entry);
    if (!before || queued % kRepostEvery == 0) {
        LogBatchPost post = {this};
        m_pQueue->Post(post);
    }
}

void Loger::ReportDroppedLines() {
    if (!m_nDroppedLines || QueryDepthSList(&m_queuedLines) != 0) return;
    LONG dropped = InterlockedExchange(&m_nDroppedLines, 0);
    if (!dropped) return;
    // Straight to the sinks, by the thread that holds them: the queue may be
    // gone already (the release drains last).
    LogLineBuffer* line = new (std::nothrow) LogLineBuffer(kBufferUnits);
    if (!line) return;
    line->bFile = 1;
    line->bNew = 1;
    if (!BuildLineF(line, 4, L"Loger::WriteLog, the log queue was full, %ld lines were dropped", static_cast<long>(dropped))) {
        delete line;
        return;
    }
    WriteLogAsync(line->bFile, line, line->length, line->level, line->bNew);
}

void Loger::WriteQueuedLines() {
    // Only one thread at the sinks: after the release nobody else.
    if (InterlockedCompareExchange(&m_bWriting, 1, 0) != 0) return;
    WriteQueuedLinesClaimed();
    ReportDroppedLines();
    InterlockedExchange(&m_bWriting, 0);
}

namespace {

// Links a newest-first chain oldest first through `newer`, leaving the
// chain itself as it is (so that it can be done again); gives the oldest.
LogLineBuffer* LinkOldestFirst(PSLIST_ENTRY chain) {
    LogLineBuffer* newer = nullptr;
    for (PSLIST_ENTRY e = chain; e; e = e->Next) {
        LogLineBuffer* buffer = FromEntry(e);
        buffer->newer = newer;
        newer = buffer;
    }
    return newer;
}

const wchar_t* ScrambledCopy(const LogLineBuffer* buffer, unsigned long length, unsigned char keyByte) {
    if (g_scrambledUnits < length || (g_scrambledUnits > kKeepUnits && length <= kKeepUnits)) {
        unsigned long units = length > kBufferUnits ? length : kBufferUnits;
        wchar_t* grown = static_cast<wchar_t*>(malloc(units * sizeof(wchar_t)));
        if (!grown) return nullptr;
        free(g_scrambled);
        g_scrambled = grown;
        g_scrambledUnits = units;
    }
    wmemcpy(g_scrambled, buffer->text, length);
    vorello::ScrambleLogText(g_scrambled, length, keyByte);
    return g_scrambled;
}

}  // namespace

void Loger::WriteQueuedLinesClaimed() {
    // The rest of a batch whose writer the system ended first.
    WriteInFlight();
    PSLIST_ENTRY chain = InterlockedFlushSList(&m_queuedLines);
    g_flushed = chain;
    WriteInFlight();
}

void Loger::WriteInFlight() {
    if (!m_pInFlight && g_flushed) {
        LogLineBuffer* oldest = LinkOldestFirst(g_flushed);
        m_pInFlight = oldest ? &oldest->entry : nullptr;
    }
    g_flushed = nullptr;
    while (PSLIST_ENTRY e = m_pInFlight) {
        LogLineBuffer* buffer = FromEntry(e);
        if (!buffer->sinksDone) WriteLogAsync(buffer->bFile, buffer, buffer->length, buffer->level, buffer->bNew);
        // Past the line before its buffer is let go: a pooled buffer may be
        // taken and queued again at once.
        m_pInFlight = buffer->newer ? &buffer->newer->entry : nullptr;
        InterlockedDecrement(&m_nQueuedLines);
        InterlockedExchangeAdd(&m_nQueuedBytes, -buffer->queuedBytes);
        FinishLine(buffer);
    }
}

void Loger::WriteLogAsync(int bFile, LogLineBuffer* buffer, unsigned long length, unsigned long, int bNewBuffer) {
    if (!buffer) return;
    if (m_bNewProviders) TakeUpNewProviders();
    const wchar_t* text = ScrambledCopy(buffer, length, m_cKeyByte);
    for (size_t i = buffer->nextSink; text && i < m_vecProvider.size(); ++i) {
        LogProvider* sink = m_vecProvider[i];
        if (bFile || sink->m_nType != 1) sink->Write(text, length);
        buffer->nextSink = static_cast<unsigned>(i + 1);
    }
    buffer->sinksDone = 1;
    // A line of the writer's batch is let go by the batch loop.
    if (m_pInFlight != &buffer->entry) {
        buffer->bNew = bNewBuffer;
        FinishLine(buffer);
    }
}

void Loger::FinishLine(LogLineBuffer* buffer) {
    if (buffer->bNew) delete buffer;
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
        CZVPAutoLock<CZVPCritSec> lock(BufferLock());
        added.swap(m_newProviders);
        InterlockedExchange(&m_bNewProviders, 0);
    }
    for (size_t i = 0; i < added.size(); ++i) {
        added[i]->Init(this);
        CZVPAutoLock<CZVPCritSec> lock(BufferLock());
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
    if (InterlockedCompareExchange(&m_bWriting, 1, 0) != 0) return;
    WriteQueuedLinesClaimed();
    ReportDroppedLines();
    if (m_bNewProviders) TakeUpNewProviders();
    for (size_t i = 0; i < m_vecProvider.size(); ++i) m_vecProvider[i]->Flush();
    InterlockedExchange(&m_bWriting, 0);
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

CZVPCritSec* Loger::BufferLock() {
    // At process exit a thread that held the lock may have been ended with
    // it: no lock then (nothing else runs).
    return vorello::IsProcessExiting() ? nullptr : &m_bufferLock;
}

void Loger::ReleaseLogModle() {
    if (InterlockedExchange(&m_bReleased, 1)) return;
    m_bInitialized = 0;
    // The worker stops first, then the lines still queued are written here
    // (also those whose task the queue dropped).
    if (m_pQueue) BoostAsyncThread::StopLogThread(3000);
    // A worker still inside a batch after the stop's time-out keeps the
    // sinks: they are then left as they are rather than shared.
    bool own = InterlockedCompareExchange(&m_bWriting, 1, 0) == 0;
    // At process exit a writer still marked is one the system ended: nobody
    // else runs, so its batch and the sinks are taken over.
    if (!own && vorello::IsProcessExiting()) own = true;
    if (own) WriteQueuedLinesClaimed();
    if (own) ReportDroppedLines();
    if (own && m_bNewProviders) TakeUpNewProviders();
    while (own && !m_vecProvider.empty()) {
        LogProvider* sink = m_vecProvider.front();
        sink->Close();
        {
            CZVPAutoLock<CZVPCritSec> lock(BufferLock());
            m_vecProvider.erase(m_vecProvider.begin());
        }
        delete sink;
    }
    InterlockedFlushSList(&m_freeBuffers);
    {
        CZVPAutoLock<CZVPCritSec> lock(BufferLock());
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

void ReportAssertWithLead(const wchar_t* lead, const char* file, int line, const wchar_t* expression) {
    wchar_t name[MAX_PATH] = {};
    const char* base = file ? file : "";
    for (const char* p = base; *p; ++p)
        if (*p == '/' || *p == '\\') base = p + 1;
    // Sources are named without their extension ("zvstrcvt", "misc").
    const char* dot = strrchr(base, '.');
    int length = dot ? static_cast<int>(dot - base) : -1;
    MultiByteToWideChar(CP_ACP, 0, base, length, name, MAX_PATH - 1);
    WriteLog(1, 4, L"%sAssert failed!! File:%s, line:%d, operation:%s", lead ? lead : L"", name, line,
             expression ? expression : L"");
}

void ReportAssert(const char* file, int line, const wchar_t* expression) {
    ReportAssertWithLead(L"", file, line, expression);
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
