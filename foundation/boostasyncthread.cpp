// Task queues run by one pooled worker each, and the shared queues.
#include "boostasyncthread.h"

#include "dllmain.h"
#include "loger.h"

#include <algorithm>
#include <optional>

namespace {

// Guards the making of the shared queues; constructed before their holders
// so that it outlives them.
CZVPCritSec g_instanceLock;
BoostAsyncThread* volatile g_common = nullptr;
BoostAsyncThread* volatile g_log = nullptr;
volatile LONG g_downloadReady = 0;

// How often a worker that keeps finding tasks looks at its exit event.
const DWORD kExitCheckMs = 100;

}  // namespace

CZVPSharePtr<BoostAsyncThread, 0, 0> BoostAsyncThread::s_pCommon;
CZVPSharePtr<BoostAsyncThread, 0, 0> BoostAsyncThread::s_pLog;
std::vector<CZVPSharePtr<BoostAsyncThread, 0, 0> > BoostAsyncThread::s_vecDownload;

// ---------------------------------------------------------------- TaskDoneEvent

namespace {

// Events whose last lending ended clean, ready to be lent again. Plain data,
// so it is usable before any constructor and after every destructor of the
// library has run: shares dropped late at unload still find it.
struct EventPool {
    enum { kKeep = 8 };  // more waiters at once than this are rare
    SRWLOCK lock;
    TaskDoneEvent* idle[kKeep];
    LONG count;
    bool closed;  // at unload: events are closed, no longer kept
};
EventPool g_eventPool = {SRWLOCK_INIT, {}, 0, false};

// Closes the kept events when the library is unloaded. At process exit the
// system ended the other threads, perhaps one inside the pool's lock, and
// takes the events itself.
struct EventPoolCloser {
    ~EventPoolCloser() {
        if (vorello::IsProcessExiting()) return;
        TaskDoneEvent* kept[EventPool::kKeep];
        AcquireSRWLockExclusive(&g_eventPool.lock);
        LONG n = g_eventPool.count;
        std::copy(g_eventPool.idle, g_eventPool.idle + n, kept);
        g_eventPool.count = 0;
        g_eventPool.closed = true;
        ReleaseSRWLockExclusive(&g_eventPool.lock);
        for (LONG i = 0; i < n; ++i) kept[i]->DropShare();  // a kept event holds one share: the pool's
    }
} g_eventPoolCloser;

}  // namespace

TaskDoneEvent::TaskDoneEvent(HANDLE event) : m_event(event), m_shares(0), m_signals(0), m_taken(0) {}

boost::intrusive_ptr<TaskDoneEvent> TaskDoneEvent::Lend() {
    TaskDoneEvent* event = nullptr;
    AcquireSRWLockExclusive(&g_eventPool.lock);
    if (g_eventPool.count > 0) event = g_eventPool.idle[--g_eventPool.count];
    ReleaseSRWLockExclusive(&g_eventPool.lock);
    if (event) {
        // The pool's share becomes the borrower's.
        event->m_signals = 0;
        event->m_taken = 0;
        boost::intrusive_ptr<TaskDoneEvent> lent(event, false);
        return lent;
    }
    vorello::unique_handle made(CreateEventW(nullptr, FALSE, FALSE, nullptr));
    if (!made) return boost::intrusive_ptr<TaskDoneEvent>();
    return boost::intrusive_ptr<TaskDoneEvent>(new TaskDoneEvent(made.release()));
}

void TaskDoneEvent::Signal() {
    InterlockedIncrement(&m_signals);
    SetEvent(m_event.get());
}

DWORD TaskDoneEvent::Wait(DWORD timeout, HANDLE other) {
    HANDLE waits[] = {m_event.get(), other};
    DWORD r = WaitForMultipleObjects(other ? 2 : 1, waits, FALSE, timeout);
    if (r == WAIT_OBJECT_0) InterlockedIncrement(&m_taken);
    return r;
}

void TaskDoneEvent::DropShare() {
    if (InterlockedDecrement(&m_shares) != 0) return;
    // Both sides are done with it. A signal that no wait took is still in the
    // event and would end the next borrower's wait at once: such an event is
    // closed instead of kept.
    if (m_signals == m_taken) {
        AcquireSRWLockExclusive(&g_eventPool.lock);
        bool kept = !g_eventPool.closed && g_eventPool.count < EventPool::kKeep;
        if (kept) {
            m_shares = 1;
            g_eventPool.idle[g_eventPool.count++] = this;
        }
        ReleaseSRWLockExclusive(&g_eventPool.lock);
        if (kept) return;
    }
    delete this;
}

// ---------------------------------------------------------------- TaskRecord

TaskRecord::TaskRecord(const boost::function<void()>& task, bool withEvent)
    : m_task(task), m_event(withEvent ? TaskDoneEvent::Lend() : EventPtr()) {}

void TaskRecord::Run() {
    try {
        if (m_task) m_task();
    } catch (...) {
        // A throwing task must not take the worker (or the process) down.
        vorello::WriteLog(1, 4, L"BoostAsyncThread task threw an exception");
    }
    if (m_event) m_event->Signal();
}

// ---------------------------------------------------------------- BoostAsyncThread

BoostAsyncThread::BoostAsyncThread()
    : m_hWnd(nullptr), m_bStarted(0), m_bAccepting(1), m_bStopped(false), m_bDropLogged(0), m_nTaken(0), m_evStopped(1, 0), m_evLeft(1, 1) {
    InitializeConditionVariable(&m_cvWake);
}

BoostAsyncThread::~BoostAsyncThread() {
    CZVPThreadPtr own = GetWorker();
    StopThread(own, 3000);
    if (own.IsValid() && !WorkerLeft(own.Get())) {
        // The worker would come back into this object once its task ends:
        // end it now, as the pool ends a worker that outlives its stop.
        vorello::WriteLog(1, 2, L"BoostAsyncThread::~BoostAsyncThread, a task outlived the stop, ending thread id:%u",
                          own->GetZVPThreadID());
        own->CZVPThreadBase::StopThread(0);
    }
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    m_pending.clear();
    m_done.clear();
    m_worker = CZVPThreadPtr();
}

CZVPThreadPtr BoostAsyncThread::GetWorker() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_worker;
}

bool BoostAsyncThread::OnWorkerThread() {
    CZVPThreadPtr worker = GetWorker();
    return worker.IsValid() && worker->GetZVPThreadID() == GetCurrentThreadId();
}

void BoostAsyncThread::Start() {
    if (InterlockedExchange(&m_bStarted, 1)) return;
    CZVPThreadPtr held = GetWorker();
    if (IsThreadRunning(held)) return;
    if (held.IsValid()) StopWorker(3000);
    CZVPThreadPtr worker = CZVPThreadPool::Instance()->GetZvpThread(this, 0);
    if (!worker.IsValid()) {
        MarkStopped();
        vorello::WriteLog(1, 4, L"BoostAsyncThread::Start, no worker, tasks of this queue are dropped");
        return;
    }
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        m_worker = worker;
    }
    m_evLeft.Reset();
    BeginThread(worker);
}

bool BoostAsyncThread::Append(std::unique_ptr<TaskRecord>& record) {
    // Freed after the lock is left; made only when there is something to free
    // (an empty deque allocates).
    std::optional<std::deque<std::unique_ptr<TaskRecord> > > done;
    bool accepted = false;
    bool wake = false;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        if (!m_bAccepting) return false;  // drained for good: dropped quietly
        if (!m_bStopped) {
            // The worker waits only after it found the list empty, so only
            // the first task of an empty list needs to wake it.
            wake = m_pending.empty();
            m_pending.push_back(std::move(record));
            if (!m_done.empty()) done.emplace().swap(m_done);
            accepted = true;
        }
    }
    // Woken once the lock is left: a worker woken inside it would at once
    // wait again, for the lock.
    if (wake) WakeConditionVariable(&m_cvWake);
    if (accepted) return true;
    // Once is enough: for the log queue this line is itself a dropped post.
    if (InterlockedExchange(&m_bDropLogged, 1) == 0)
        vorello::WriteLog(1, 4, L"BoostAsyncThread::Post, the queue is stopped, tasks are dropped, queue is:%u",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    return false;
}

void BoostAsyncThread::Post(const boost::function<void()>& task) {
    std::unique_ptr<TaskRecord> record(new TaskRecord(task, false));
    Append(record);  // a refused record is dropped here
}

int BoostAsyncThread::PostTimeOut(const boost::function<void()>& task, int timeout) {
    if (!m_bAccepting) return 0;
    std::unique_ptr<TaskRecord> record(new TaskRecord(task, true));
    TaskRecord::EventPtr event = record->m_event;  // the poster's share
    if (!event) {
        vorello::WriteLog(1, 4, L"Create Event failed with errno %u.", GetLastError());
        Append(record);
        return 0;
    }
    TaskRecord* posted = record.get();  // only compared once appended
    if (!Append(record)) return 0;
    if (OnWorkerThread()) {
        // A task waiting on its own queue would wait for itself.
        vorello::WriteLog(1, 4, L"BoostAsyncThread::PostTimeOut called on the queue's own worker, not waiting");
        return 0;
    }
    const DWORD wait = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout);
    const DWORD start = GetTickCount();
    DWORD r = event->Wait(wait, m_evStopped.Get());
    if (r == WAIT_OBJECT_0) return 1;
    if (r != WAIT_OBJECT_0 + 1) return 0;
    // Stopped. A task still pending never runs: take it back. One the worker
    // holds is either run or put back before the worker leaves.
    if (Withdraw(posted)) return 0;
    DWORD elapsed = GetTickCount() - start;
    DWORD left = wait == INFINITE ? INFINITE : (elapsed >= wait ? 0 : wait - elapsed);
    r = event->Wait(left, m_evLeft.Get());
    if (r == WAIT_OBJECT_0) return 1;
    if (r != WAIT_OBJECT_0 + 1) return 0;
    if (Withdraw(posted)) return 0;
    return event->Wait(0) == WAIT_OBJECT_0 ? 1 : 0;
}

bool BoostAsyncThread::Withdraw(TaskRecord* record) {
    std::unique_ptr<TaskRecord> taken;  // freed outside the lock
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    for (std::deque<std::unique_ptr<TaskRecord> >::iterator it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->get() != record) continue;
        taken = std::move(*it);
        m_pending.erase(it);
        return true;
    }
    return false;
}

void BoostAsyncThread::WaitAllHandleComplete() {
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        m_bAccepting = 0;
    }
    if (OnWorkerThread()) return;
    // The worker leaves between two tasks and puts its batch back in order.
    CZVPThreadPtr worker = GetWorker();
    if (worker.IsValid() && !WorkerLeft(worker.Get())) StopWorker(INFINITE);
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    for (std::deque<std::unique_ptr<TaskRecord> >::iterator it = m_pending.begin(); it != m_pending.end(); ++it) {
        (*it)->Run();
        it->reset();
    }
    m_pending.clear();
}

void BoostAsyncThread::PutBack(std::deque<std::unique_ptr<TaskRecord> >& batch) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    // Not run: back in their place.
    m_pending.insert(m_pending.begin(), std::make_move_iterator(batch.begin()), std::make_move_iterator(batch.end()));
    batch.clear();
    InterlockedExchange(&m_nTaken, 0);
}

unsigned BoostAsyncThread::ThreadPoolRun(int) {
    struct LeftOnReturn {
        CZVPEvent& left;
        ~LeftOnReturn() { left.Set(); }
    } leftOnReturn = {m_evLeft};
    CZVPThreadPtr worker = GetWorker();
    if (!worker.IsValid()) return 0;
    // The stop paths set the terminate flag, which costs nothing to read.
    // The worker's exit event costs a server call, so it is looked at only
    // when an idle wait of 10 ms ran out and, while tasks keep coming, once
    // per kExitCheckMs: a check between a post and its task would delay the
    // task by that call. The worker takes all pending tasks at once, so
    // posters and worker meet at the lock once per batch.
    if (QueryExitEvent(worker, 0)) return 0;
    std::deque<std::unique_ptr<TaskRecord> > batch;
    DWORD lastCheck = GetTickCount();
    for (;;) {
        if (m_bTerminate) {
            PutBack(batch);
            return 0;
        }
        if (batch.empty()) {
            bool idled = false;
            {
                CZVPAutoLock<CZVPCritSec> lock(&m_lock);
                if (m_pending.empty() && !m_bTerminate)
                    idled = !SleepConditionVariableCS(&m_cvWake, m_lock.Native(), 10);
                if (!m_bTerminate) {
                    batch.swap(m_pending);
                    InterlockedExchange(&m_nTaken, static_cast<LONG>(batch.size()));
                }
            }
            if (batch.empty()) {
                if (idled || GetTickCount() - lastCheck >= kExitCheckMs) {
                    lastCheck = GetTickCount();
                    if (QueryExitEvent(worker, 0)) return 0;
                }
                continue;
            }
        }
        if (GetTickCount() - lastCheck >= kExitCheckMs) {
            lastCheck = GetTickCount();
            if (QueryExitEvent(worker, 0)) {
                PutBack(batch);
                return 0;
            }
        }
        std::unique_ptr<TaskRecord> record = std::move(batch.front());
        batch.pop_front();
        InterlockedDecrement(&m_nTaken);
        record->Run();
        if (record->m_event) {
            CZVPAutoLock<CZVPCritSec> lock(&m_lock);
            m_done.push_back(std::move(record));
        }
    }
}

bool BoostAsyncThread::StopWorker(unsigned long timeout) {
    CZVPThreadPtr worker;
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        TermThread();
        WakeConditionVariable(&m_cvWake);
        worker = m_worker;
    }
    if (!worker.IsValid()) return true;
    WaitTaskEnd(worker.Get(), timeout);
    if (!WorkerLeft(worker.Get())) return false;  // kept, so a later stop can wait again
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    if (m_worker.Get() == worker.Get()) m_worker = CZVPThreadPtr();
    return true;
}

bool BoostAsyncThread::WorkerLeft(CZVPThread* worker) {
    return !worker->IsThreadRunning() || worker->IsIdle() || worker->GetSink() != this;
}

void BoostAsyncThread::MarkStopped() {
    m_bStopped = true;
    m_evStopped.Set();
}

void BoostAsyncThread::StopThread(CZVPThreadPtr& worker, unsigned long timeout) {
    if (worker.IsValid() && worker->GetExitEvent()) SetEvent(worker->GetExitEvent());
    MarkStopped();
    StopWorker(timeout);
}

void BoostAsyncThread::Stop(unsigned long timeout) {
    CZVPThreadPtr own = GetWorker();
    StopThread(own, timeout);
}

LRESULT BoostAsyncThread::SendWindowsMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? SendMessageW(m_hWnd, msg, wParam, lParam) : 0;
}

BOOL BoostAsyncThread::PostWindowsMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
    return m_hWnd ? PostMessageW(m_hWnd, msg, wParam, lParam) : FALSE;
}

size_t BoostAsyncThread::GetPendingCount() {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    return m_pending.size() + static_cast<size_t>(m_nTaken);
}

// ---------------------------------------------------------------- shared queues

namespace {

// Publishes the queue before starting it: starting logs, and a log line
// asks for the log queue, which must then be found, not made again.
BoostAsyncThread& MakeShared(CZVPSharePtr<BoostAsyncThread, 0, 0>& holder, BoostAsyncThread* volatile& fast) {
    if (fast) return *fast;
    BoostAsyncThread* made = nullptr;
    {
        CZVPAutoLock<CZVPCritSec> lock(&g_instanceLock);
        if (!holder.IsValid()) {
            made = new BoostAsyncThread;
            holder = made;
        }
        InterlockedExchangePointer(reinterpret_cast<void* volatile*>(&fast), holder.Get());
    }
    if (made) made->Start();
    return *fast;
}

}  // namespace

BoostAsyncThread& BoostAsyncThread::GetInstance() { return MakeShared(s_pCommon, g_common); }

BoostAsyncThread& BoostAsyncThread::GetInstanceLog() { return MakeShared(s_pLog, g_log); }

std::vector<CZVPSharePtr<BoostAsyncThread, 0, 0> >& BoostAsyncThread::GetDownloadVector() {
    if (g_downloadReady) return s_vecDownload;
    {
        CZVPAutoLock<CZVPCritSec> lock(&g_instanceLock);
        if (s_vecDownload.empty()) {
            s_vecDownload.reserve(6);
            for (int i = 0; i < 6; ++i) s_vecDownload.push_back(CZVPSharePtr<BoostAsyncThread, 0, 0>(new BoostAsyncThread));
        }
    }
    // Started outside the lock: a start logs, and the first line makes the
    // logger, which asks for the log queue under this same lock. Every early
    // caller starts them (only the first start acts); posts made before a
    // queue has its worker wait for it.
    for (size_t i = 0; i < s_vecDownload.size(); ++i) s_vecDownload[i]->Start();
    InterlockedExchange(&g_downloadReady, 1);
    return s_vecDownload;
}

void BoostAsyncThread::StopCommonBoostThread(unsigned long timeout) {
    if (g_common) g_common->Stop(timeout);
}

void BoostAsyncThread::StopThenDrain(unsigned long timeout) {
    // The worker first: only once it left the queue may this thread take
    // its place (for the log queue: at the sinks).
    CZVPThreadPtr worker = GetWorker();
    if (worker.IsValid() && worker->GetExitEvent()) SetEvent(worker->GetExitEvent());
    if (StopWorker(timeout)) {
        WaitAllHandleComplete();
    } else {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        m_bAccepting = 0;
    }
    MarkStopped();
}

void BoostAsyncThread::StopLogThread(unsigned long timeout) {
    if (g_log) g_log->StopThenDrain(timeout);
}

void BoostAsyncThread::StopDownloadVector(unsigned long timeout) {
    if (!g_downloadReady) return;
    for (size_t i = 0; i < s_vecDownload.size(); ++i)
        if (s_vecDownload[i].IsValid()) s_vecDownload[i]->Stop(timeout);
}
