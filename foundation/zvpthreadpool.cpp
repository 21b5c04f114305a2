// Thread pool: pooled workers lent to sinks.
#include "zvpthreadpool.h"

#include "dllmain.h"
#include "loger.h"

#include <objbase.h>
#include <process.h>
#include <cerrno>

namespace {

// Resolved at load, so nothing on the unload path has to ask the loader.
struct SystemEntries {
    void* setEvent;
    void* exitThread;
    SystemEntries() {
        HMODULE kernel32 = GetModuleHandleW(L"kernel32.dll");
        setEvent = kernel32 ? reinterpret_cast<void*>(GetProcAddress(kernel32, "SetEvent")) : nullptr;
        exitThread = kernel32 ? reinterpret_cast<void*>(GetProcAddress(kernel32, "ExitThread")) : nullptr;
    }
};
const SystemEntries g_sys;

// Signals the finished event and ends the thread without executing another
// instruction of this module: SetEvent returns straight into ExitThread. A
// library being unloaded may wait on that event under the loader lock and
// unmap its code the moment the wait returns.
__attribute__((noreturn, noinline)) void SetEventAndExitThread(HANDLE event, DWORD code) {
    if (!g_sys.setEvent || !g_sys.exitThread) {
        SetEvent(event);
        ExitThread(code);
    }
    __asm__ __volatile__(
        "pushl %0\n\t"  // ExitThread's argument
        "pushl $0\n\t"  // ExitThread's return address, never used
        "pushl %1\n\t"  // SetEvent's argument
        "pushl %2\n\t"  // SetEvent returns into ExitThread
        "jmp *%3\n\t"
        :
        : "r"(code), "r"(event), "r"(g_sys.exitThread), "r"(g_sys.setEvent)
        : "memory");
    __builtin_unreachable();
}

// Every worker gets at least this long to end after it was asked to:
// terminating a thread that has just woken up can leave a lock of the
// system (heap, loader, COM) held and hang the whole process.
const DWORD kMinEndWaitMs = 200;

DWORD Remaining(DWORD start, DWORD timeout) {
    if (timeout == INFINITE) return INFINITE;
    DWORD elapsed = GetTickCount() - start;
    return elapsed >= timeout ? 0 : timeout - elapsed;
}

}  // namespace

// ---------------------------------------------------------------- CZVPThreadBase

volatile LONG CZVPThreadBase::m_nFailStarts = 0;

CZVPThreadBase::CZVPThreadBase()
    : m_evExit(1, 0), m_evStarted(1, 0), m_evFinished(1, 0), m_nThreadID(0) {}

CZVPThreadBase::~CZVPThreadBase() { StopThread(5000); }

unsigned __stdcall CZVPThreadBase::ThreadProc(void* param) {
    CZVPThreadBase* self = static_cast<CZVPThreadBase*>(param);
    self->m_evStarted.Set();
    unsigned rc = self->CMThread_Run();
    // The owner closes the thread handle once it saw this event.
    SetEventAndExitThread(self->m_evFinished.Get(), rc);
}

bool CZVPThreadBase::BeginThread() {
    if (!m_evExit.Get() || !m_evStarted.Get() || !m_evFinished.Get()) return false;
    if (m_hThread) {
        if (IsThreadRunning()) return false;
        CloseThreadHandle();  // an earlier thread that ended on its own
    }
    if (vorello::IsLibraryDetaching()) return false;
    m_evExit.Reset();
    m_evStarted.Reset();
    m_evFinished.Reset();
    unsigned id = 0;
    uintptr_t h = 0;
    if (m_nFailStarts > 0 && InterlockedDecrement(&m_nFailStarts) >= 0)
        errno = EAGAIN;
    else
        h = _beginthreadex(nullptr, 0, &CZVPThreadBase::ThreadProc, this, 0, &id);
    if (!h) {
        vorello::WriteLog(1, 4, L"CZVPThreadBase::BeginThread, err is:%d", errno);
        return false;
    }
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_csHandle);
        m_hThread.reset(reinterpret_cast<HANDLE>(h));
        m_nThreadID = id;
    }
    HANDLE waits[] = {m_evStarted.Get(), m_hThread.get()};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, INFINITE);
    m_evStarted.Reset();
    return r == WAIT_OBJECT_0;
}

void CZVPThreadBase::CloseThreadHandle() {
    CZVPAutoLock<CZVPCritSec> lock(&m_csHandle);
    m_hThread.reset();
}

void CZVPThreadBase::StopThread(unsigned long timeout) {
    HANDLE h;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_csHandle);
        h = m_hThread.get();
    }
    if (!h) {
        m_evFinished.Reset();
        return;
    }
    m_evExit.Set();
    if (vorello::IsProcessExiting()) {
        // The system already ended every other thread.
        CloseThreadHandle();
        return;
    }
    // Under the loader lock the thread cannot exit, but it does reach its
    // finished event: waiting on that never deadlocks an unload.
    HANDLE waits[] = {m_evFinished.Get(), h};
    DWORD r = WaitForMultipleObjects(2, waits, FALSE, timeout < kMinEndWaitMs ? kMinEndWaitMs : timeout);
    if (r != WAIT_OBJECT_0 && r != WAIT_OBJECT_0 + 1) {
        vorello::WriteLog(1, 2, L"CZVPThreadBase::StopThread, TerminateThread id is:%u", m_nThreadID);
        TerminateThread(h, 1);
    }
    CloseThreadHandle();
    m_evFinished.Reset();
}

bool CZVPThreadBase::HasFinished() const { return WaitForSingleObject(m_evFinished.Get(), 0) == WAIT_OBJECT_0; }

bool CZVPThreadBase::IsThreadRunning() const {
    CZVPAutoLock<CZVPCritSec> lock(&m_csHandle);
    if (!m_hThread || vorello::IsProcessExiting() || HasFinished()) return false;
    return WaitForSingleObject(m_hThread.get(), 0) == WAIT_TIMEOUT;
}

bool CZVPThreadBase::SetPriority(int priority) {
    CZVPAutoLock<CZVPCritSec> lock(&m_csHandle);
    return m_hThread && SetThreadPriority(m_hThread.get(), priority);
}

bool CZVPThreadBase::QueryExitEvent(unsigned long timeout) {
    return m_evExit.Get() && WaitForSingleObject(m_evExit.Get(), timeout) == WAIT_OBJECT_0;
}

HANDLE CZVPThreadBase::QueryAny(const HANDLE* handles, DWORD count, DWORD timeout, bool bReset) {
    HANDLE all[3];
    all[0] = m_evExit.Get();
    if (!all[0]) return nullptr;
    for (DWORD i = 0; i < count; ++i) {
        if (!handles[i]) return nullptr;
        all[i + 1] = handles[i];
    }
    DWORD r = WaitForMultipleObjects(count + 1, all, FALSE, timeout);
    if (r > WAIT_OBJECT_0 + count) return nullptr;
    HANDLE fired = all[r - WAIT_OBJECT_0];
    if (bReset && r != WAIT_OBJECT_0) ResetEvent(fired);
    return fired;
}

HANDLE CZVPThreadBase::QueryEvent(HANDLE h, bool bReset) { return QueryAny(&h, 1, INFINITE, bReset); }

HANDLE CZVPThreadBase::QueryEvent2(HANDLE h1, HANDLE h2, bool bReset) {
    HANDLE h[] = {h1, h2};
    return QueryAny(h, 2, INFINITE, bReset);
}

HANDLE CZVPThreadBase::QueryEventByTime(HANDLE h, unsigned long timeout, bool bReset) {
    return QueryAny(&h, 1, timeout, bReset);
}

HANDLE CZVPThreadBase::QueryEvent2ByTime(HANDLE h1, HANDLE h2, unsigned long timeout, bool bReset) {
    HANDLE h[] = {h1, h2};
    return QueryAny(h, 2, timeout, bReset);
}

// ---------------------------------------------------------------- CZVPThread

int CZVPThread::m_bWaitStart = 1;
DWORD CZVPThread::m_dwReuseIdleMs = 5000;

CZVPThread::CZVPThread()
    : m_pSink(nullptr),
      m_bIdle(1),
      m_dwIdleSince(GetTickCount()),
      m_nTaskId(0),
      m_evRun(0, 0),
      m_evPicked(0, 0),
      m_evIdle(1, 1) {}

CZVPThread::~CZVPThread() {
    // End the thread while the events it waits on still exist.
    CZVPThreadBase::StopThread(5000);
}

void CZVPThread::SetSink(CZVPThreadSink* sink, int taskId) {
    // Bound before the line is written: writing it may make the log queue,
    // which asks the pool for an idle worker on this very thread.
    Bind(sink, taskId);
    LogSetSink(sink);
}

void CZVPThread::Bind(CZVPThreadSink* sink, int taskId) {
    m_pSink = sink;
    m_nTaskId = taskId;
    m_evIdle.Reset();
    InterlockedExchange(&m_bIdle, 0);
}

void CZVPThread::LogSetSink(CZVPThreadSink* sink) {
    vorello::WriteLog(1, 2, L"CZVPThread::SetSink pti is:%u, sink is:%u", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(sink)));
}

int CZVPThread::StartThread() {
    bool wait = m_bWaitStart != 0;
    // Reset before the worker can answer, or its answer could be lost.
    if (wait) m_evPicked.Reset();
    m_evRun.Set();
    if (wait) {
        QueryEventByTime(m_evPicked.Get(), 5000, true);
        Sleep(10);
    }
    return 1;
}

unsigned CZVPThread::CMThread_Run() {
    HRESULT hr = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    for (;;) {
        HANDLE fired = QueryEvent(m_evRun.Get(), true);
        if (!fired || fired != m_evRun.Get()) break;
        CZVPThreadSink* sink = m_pSink;
        int taskId = m_nTaskId;
        if (m_bWaitStart) m_evPicked.Set();
        if (sink) {
            unsigned pti = static_cast<unsigned>(reinterpret_cast<uintptr_t>(this));
            unsigned player = static_cast<unsigned>(reinterpret_cast<uintptr_t>(sink));
            // During unload a log line must not reach the logger from here.
            if (!vorello::IsLibraryDetaching())
                vorello::WriteLog(1, 2, L"CZVPThread::CMThread_Run ThreadPoolRun begin, pti is:%u, the_player is:%u", pti, player);
            try {
                sink->ThreadPoolRun(taskId);
            } catch (...) {
                if (!vorello::IsLibraryDetaching())
                    vorello::WriteLog(1, 4, L"CZVPThread::CMThread_Run ThreadPoolRun threw, pti is:%u", pti);
            }
            if (!vorello::IsLibraryDetaching())
                vorello::WriteLog(1, 2, L"CZVPThread::CMThread_Run ThreadPoolRun end, pti is:%u, the_player is:%u", pti, player);
        }
        m_dwIdleSince = GetTickCount();
        InterlockedExchange(&m_bIdle, 1);
        m_evIdle.Set();
    }
    // COM may ask the loader to free libraries, which blocks during unload.
    if (SUCCEEDED(hr) && !vorello::IsLibraryDetaching()) CoUninitialize();
    return 0;
}

int CZVPThread::IsIdle() const { return m_hThread ? static_cast<int>(m_bIdle) : 0; }

bool CZVPThread::CanReuse() const { return CanReuse(GetTickCount()); }

bool CZVPThread::CanReuse(DWORD now) const {
    if (m_bIdle != 1 || !IsThreadRunning()) return false;
    // The worker stamps its idle time outside the pool lock, so `now` may be
    // older than the stamp: that is no idle time, not 49 days of it.
    const LONG idle = static_cast<LONG>(now - m_dwIdleSince);
    return idle >= 0 && static_cast<DWORD>(idle) >= m_dwReuseIdleMs;
}

void CZVPThread::StopThread(unsigned long timeout) {
    if (!m_hThread) return;
    vorello::WriteLog(1, 2, L"CZVPThread::StopThread m_nThreadID is:%u, m_pti is:%u", m_nThreadID,
                      static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    CZVPThreadSink* sink = m_pSink;
    if (!m_bIdle && sink) {
        vorello::WriteLog(1, 2, L"CZVPThread::StopThread SetEvent abort");
        m_evExit.Set();
        CZVPThreadPtr none;
        sink->StopThread(none, timeout);
    }
    CZVPThreadBase::StopThread(timeout);
    vorello::WriteLog(1, 2, L"CZVPThread::StopThread end");
}

// ---------------------------------------------------------------- CZVPThreadSink

CZVPThreadSink::~CZVPThreadSink() {}

bool CZVPThreadSink::BeginThread(CZVPThreadPtr worker) {
    m_bTerminate = false;
    if (!worker.IsValid()) return false;
    worker->StartThread();
    return true;
}

void CZVPThreadSink::WaitTaskEnd(CZVPThread* worker, unsigned long timeout) {
    DWORD start = GetTickCount();
    for (;;) {
        // A worker that was lent to another sink no longer runs our task.
        if (!worker->IsThreadRunning() || worker->IsIdle() || worker->GetSink() != this) return;
        DWORD left = Remaining(start, timeout);
        if (left == 0) return;
        HANDLE waits[] = {worker->GetIdleEvent(), worker->GetFinishedEvent()};
        WaitForMultipleObjects(2, waits, FALSE, left < 30 ? left : 30);
    }
}

void CZVPThreadSink::OnlyStopThread(CZVPThread* worker, unsigned long timeout) {
    if (worker) WaitTaskEnd(worker, timeout);
}

void CZVPThreadSink::StopThread(CZVPThreadPtr& worker, unsigned long timeout) {
    if (!worker.IsValid()) return;
    WaitTaskEnd(worker.Get(), timeout);
    worker = CZVPThreadPtr();
}

bool CZVPThreadSink::QueryExitEvent(CZVPThreadPtr worker, unsigned long timeout) {
    if (!worker.IsValid()) return false;
    if (m_bTerminate) return true;
    return worker->QueryExitEvent(timeout);
}

HANDLE CZVPThreadSink::QueryEvent(CZVPThreadPtr worker, HANDLE h, bool bReset) {
    if (!worker.IsValid()) return INVALID_HANDLE_VALUE;
    if (m_bTerminate) return worker->GetExitEvent();
    return worker->QueryEvent(h, bReset);
}

HANDLE CZVPThreadSink::QueryEvent2(CZVPThreadPtr worker, HANDLE h1, HANDLE h2, bool bReset) {
    if (!worker.IsValid()) return INVALID_HANDLE_VALUE;
    if (m_bTerminate) return worker->GetExitEvent();
    return worker->QueryEvent2(h1, h2, bReset);
}

HANDLE CZVPThreadSink::QueryEventByTime(CZVPThreadPtr worker, HANDLE h, unsigned long timeout, bool bReset) {
    if (!worker.IsValid()) return INVALID_HANDLE_VALUE;
    if (m_bTerminate) return worker->GetExitEvent();
    return worker->QueryEventByTime(h, timeout, bReset);
}

HANDLE CZVPThreadSink::QueryEvent2ByTime(CZVPThreadPtr worker, HANDLE h1, HANDLE h2, unsigned long timeout, bool bReset) {
    if (!worker.IsValid()) return INVALID_HANDLE_VALUE;
    if (m_bTerminate) return worker->GetExitEvent();
    return worker->QueryEvent2ByTime(h1, h2, timeout, bReset);
}

bool CZVPThreadSink::IsThreadRunning(CZVPThreadPtr worker) {
    return worker.IsValid() && worker->IsThreadRunning() && !worker->IsIdle();
}

bool CZVPThreadSink::SetPriority(CZVPThreadPtr worker, int priority) {
    return worker.IsValid() && worker->SetPriority(priority);
}

// ---------------------------------------------------------------- CZVPThreadPool

CZVPThreadPool::CZVPThreadPool() : m_nNextTaskId(0) {}

CZVPThreadPool::~CZVPThreadPool() {
    vorello::WriteLog(1, 2, L"CZVPThreadPool::~CZVPThreadPool begin, list size is:%u", static_cast<unsigned>(m_workers.size()));
    // The holder is a static, so this runs at unload (the entry point has
    // flagged the detach by now).
    StopAtUnload(5000);
    vorello::WriteLog(1, 2, L"CZVPThreadPool::~CZVPThreadPool end");
}

CZVPSharePtr<CZVPThreadPool, 0, 0>& CZVPThreadPool::Instance() {
    static CZVPSharePtr<CZVPThreadPool, 0, 0> s_pool(new CZVPThreadPool);
    return s_pool;
}

size_t CZVPThreadPool::GetWorkerCount() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_workers.size();
}

CZVPThreadPtr CZVPThreadPool::GetZvpThread(CZVPThreadSink* sink, int taskId) {
    if (!sink) return CZVPThreadPtr();
    if (vorello::IsLibraryDetaching()) return CZVPThreadPtr();
    if (taskId == 0) taskId = static_cast<int>(InterlockedIncrement(&m_nNextTaskId) - 1);
    CZVPThreadPtr idle;
    {
        // Nothing is logged under the lock: the first line of a process makes
        // the logger, whose start asks this pool for a worker.
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        DWORD now = GetTickCount();
        for (std::list<CZVPThreadPtr>::iterator it = m_workers.begin(); it != m_workers.end(); ++it) {
            if (!(*it)->CanReuse(now)) continue;
            // Binding clears idle, so no second caller can take this worker.
            idle = *it;
            idle->Bind(sink, taskId);
            break;
        }
    }
    if (idle.IsValid()) {
        idle->LogSetSink(sink);
        vorello::WriteLog(1, 2, L"CZVPThreadPool::GetZvpThread use idle thread, thread id is:%u", idle->GetZVPThreadID());
        return idle;
    }
    CZVPThreadPtr worker(new CZVPThread);
    worker->SetSink(sink, taskId);
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        m_workers.push_back(worker);
    }
    if (!worker->BeginThread()) {
        // A worker without a thread can never be lent: do not keep it.
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        for (std::list<CZVPThreadPtr>::iterator it = m_workers.begin(); it != m_workers.end(); ++it) {
            if (it->Get() == worker.Get()) {
                m_workers.erase(it);
                break;
            }
        }
        return CZVPThreadPtr();
    }
    vorello::WriteLog(1, 2, L"CZVPThreadPool::GetZvpThread use new thread, thread id is:%u", worker->GetZVPThreadID());
    return worker;
}

void CZVPThreadPool::Stop(unsigned long timeout) {
    if (vorello::IsLibraryDetaching()) {
        StopAtUnload(timeout);
        return;
    }
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    // Taken off the list before the first line: a line may make the log
    // queue, which asks this pool (on this thread) for a worker that must
    // outlive this stop.
    std::list<CZVPThreadPtr> workers;
    workers.swap(m_workers);
    vorello::WriteLog(1, 2, L"CZVPThreadPool::Stop begin, list size is:%u", static_cast<unsigned>(workers.size()));
    for (std::list<CZVPThreadPtr>::iterator it = workers.begin(); it != workers.end(); ++it) (*it)->StopThread(timeout);
    workers.clear();
    vorello::WriteLog(1, 2, L"CZVPThreadPool::Stop end");
}

void CZVPThreadPool::StopAtUnload(unsigned long timeout) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    std::list<CZVPThreadPtr> workers;
    workers.swap(m_workers);
    typedef std::list<CZVPThreadPtr>::iterator Iter;
    if (vorello::IsProcessExiting()) {
        // Every other thread is already gone: nothing to signal or wait for.
        for (Iter it = workers.begin(); it != workers.end(); ++it) (*it)->CloseThreadHandle();
        return;
    }
    // Signal every worker first, then wait on each one's finished event
    // within one shared time-out; never on a thread's exit.
    for (Iter it = workers.begin(); it != workers.end(); ++it) (*it)->m_evExit.Set();
    DWORD start = GetTickCount();
    for (Iter it = workers.begin(); it != workers.end(); ++it) {
        CZVPThreadSink* sink = (*it)->GetSink();
        if (!(*it)->IsIdle() && sink && (*it)->IsThreadRunning()) {
            CZVPThreadPtr none;
            sink->StopThread(none, Remaining(start, timeout));
        }
    }
    for (Iter it = workers.begin(); it != workers.end(); ++it) (*it)->CZVPThreadBase::StopThread(Remaining(start, timeout));
    workers.clear();
}

// ---------------------------------------------------------------- C exports

int __cdecl setZVPThreadNeedWaitStart(int bWaitStart) {
    CZVPThread::m_bWaitStart = bWaitStart;
    return bWaitStart;
}

void __cdecl stopZVPThreadPool() {
    try {
        if (vorello::IsLibraryDetaching()) return;
        CZVPThreadPool::Instance()->Stop(5000);
    } catch (...) {
    }
}
