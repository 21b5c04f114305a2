// The log queue and its sinks: producers push finished lines on a lock-free
// list, and one task on the log worker takes each batch to the sinks in the
// order logged. The release writes what is still queued.
#include "loger.h"

#include "boostasyncthread.h"
#include "dllmain.h"
#include "etwprovider.h"
#include "foundation/loglinebuffer.h"
#include "logfilesink.h"
#include "logscramble.h"
#include "memorylogsink.h"

#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <cwchar>
#include <new>

using vorello::logline::FromEntry;
using vorello::logline::kBufferUnits;
using vorello::logline::kKeepUnits;

namespace {

// A batch task that was dropped (the queue stopped with the pool) would leave
// its lines waiting: every so many queued lines post once more. The release
// still writes what is queued.
const LONG kRepostEvery = 8192;
// What the waiting lines may hold, buffers included: past it a line is
// dropped (and counted) rather than kept for a worker that lags or never
// comes.
const LONG kMaxQueuedBytes = 64 * 1024 * 1024;

// What a heap block of n bytes takes: its header and the rounding to the
// heap's granularity (8 bytes each in a 32-bit process), which for short
// lines is a sixth of what they hold.
LONG HeapBlockBytes(size_t n) { return static_cast<LONG>((n + 7) / 8 * 8 + 8); }

// Only the thread at the sinks uses these.
// The batch just taken off the queue (newest first), until it is linked up
// oldest first; a writer ended meanwhile leaves it here.
PSLIST_ENTRY volatile g_flushed = nullptr;
// The scrambled copy the sinks receive: the line itself stays plain until
// every sink has it, so that its writing can be done again.
wchar_t* g_scrambled = nullptr;
unsigned long g_scrambledUnits = 0;

// The task that carries a batch of lines to the sinks: one pointer, so it
// fits the queued function object without an allocation.
struct LogBatchPost {
    Loger* loger;
    void operator()() const { loger->WriteQueuedLines(); }
};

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

// ---------------------------------------------------------------- LogProvider

LogProvider::LogProvider(int type) : m_nType(type), m_nTotalBytes(0) {}
LogProvider::~LogProvider() {}
int LogProvider::Flush() { return 1; }
int LogProvider::Init(Loger*) { return 1; }
int LogProvider::Write(const wchar_t*, unsigned long) { return 1; }
int LogProvider::Close() { return 1; }

// ---------------------------------------------------------------- Loger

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

void Loger::Initialize() {
    // The memory ring (type 2) comes first, then the file sink (type 1).
    LogProvider* memory = new MemoryLogProvider;
    LogProvider* file = new FileLogProvider;
    if (memory) m_vecProvider.push_back(memory);
    if (file) m_vecProvider.push_back(file);
    for (size_t i = 0; i < m_vecProvider.size(); ++i) m_vecProvider[i]->Init(this);
    if (!memory || !file) vorello::ReportAssert(vorello::logline::kAssertFile, __LINE__, L"oFileLogProvider && oMemoryLogProvider");
}

void Loger::WriteLog(int bFile, unsigned long level, const wchar_t* format, va_list args) {
    if (!m_bInitialized) return;
    if (!format) {
        vorello::ReportAssert(vorello::logline::kAssertFile, __LINE__, L"lpszFormat");
        return;
    }
    if (!m_bAnyOn) return;

    int bNew = 0;
    LogLineBuffer* buffer = TakeBuffer(bNew);
    if (!buffer) return;
    if (!vorello::logline::BuildLine(buffer, level, format, args)) {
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
    const LONG bytes = HeapBlockBytes(buffer->capacity * sizeof(wchar_t)) +
                       (bNew ? HeapBlockBytes(sizeof(LogLineBuffer)) : static_cast<LONG>(sizeof(LogLineBuffer)));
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
    if (!vorello::logline::BuildLineF(line, 4, L"Loger::WriteLog, the log queue was full, %ld lines were dropped", static_cast<long>(dropped))) {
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

void Loger::StopTheThread() {
    if (m_pQueue) m_pQueue->Stop(3000);
}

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
