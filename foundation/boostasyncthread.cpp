// Task queues run by one pooled worker each, and the shared queues.
#include "boostasyncthread.h"

#include "loger.h"

#include <algorithm>

namespace {

// Guards the making of the shared queues; constructed before their holders
// so that it outlives them.
CZVPCritSec g_instanceLock;
BoostAsyncThread* volatile g_common = nullptr;
BoostAsyncThread* volatile g_log = nullptr;
volatile LONG g_downloadReady = 0;

}  // namespace

CZVPSharePtr<BoostAsyncThread, 0, 0> BoostAsyncThread::s_pCommon;
CZVPSharePtr<BoostAsyncThread, 0, 0> BoostAsyncThread::s_pLog;
std::vector<CZVPSharePtr<BoostAsyncThread, 0, 0> > BoostAsyncThread::s_vecDownload;

// ---------------------------------------------------------------- TaskRecord

TaskRecord::TaskRecord(const boost::function<void()>& task, bool withEvent)
    : m_task(task), m_event(withEvent ? new CZVPEvent(0, 0) : nullptr) {}

void TaskRecord::Run() {
    try {
        if (m_task) m_task();
    } catch (...) {
        // A throwing task must not take the worker (or the process) down.
        vorello::WriteLog(1, 4, L"BoostAsyncThread task threw an exception");
    }
    if (m_event.IsValid()) m_event->Set();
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
    for (std::deque<TaskRecord*>::iterator it = m_pending.begin(); it != m_pending.end(); ++it) delete *it;
    m_pending.clear();
    FreeDone();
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

void BoostAsyncThread::FreeDone() {
    for (std::deque<TaskRecord*>::iterator it = m_done.begin(); it != m_done.end(); ++it) delete *it;
    m_done.clear();
}

bool BoostAsyncThread::Append(TaskRecord* record) {
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        if (m_bAccepting && !m_bStopped) {
            // The worker waits only after it found the list empty, so only
            // the first task of an empty list needs to wake it.
            bool wasEmpty = m_pending.empty();
            m_pending.push_back(record);
            FreeDone();
            if (wasEmpty) WakeConditionVariable(&m_cvWake);
            return true;
        }
        if (!m_bAccepting) return false;  // drained for good: dropped quietly
    }
    // Once is enough: for the log queue this line is itself a dropped post.
    if (InterlockedExchange(&m_bDropLogged, 1) == 0)
        vorello::WriteLog(1, 4, L"BoostAsyncThread::Post, the queue is stopped, tasks are dropped, queue is:%u",
                          static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)));
    return false;
}

void BoostAsyncThread::Post(const boost::function<void()>& task) {
    TaskRecord* record = new TaskRecord(task, false);
    if (!Append(record)) delete record;
}

int BoostAsyncThread::PostTimeOut(const boost::function<void()>& task, int timeout) {
    if (!m_bAccepting) return 0;
    TaskRecord* record = new TaskRecord(task, true);
    TaskRecord::EventPtr event = record->m_event;  // the poster's share
    if (!event->Get()) {
        vorello::WriteLog(1, 4, L"Create Event failed with errno %u.", GetLastError());
        record->m_event = TaskRecord::EventPtr();
        if (!Append(record)) delete record;
        return 0;
    }
    if (!Append(record)) {
        delete record;
        return 0;
    }
    if (OnWorkerThread()) {
        // A task waiting on its own queue would wait for itself.
        vorello::WriteLog(1, 4, L"BoostAsyncThread::PostTimeOut called on the queue's own worker, not waiting");
        return 0;
    }
    const DWORD wait = timeout < 0 ? INFINITE : static_cast<DWORD>(timeout);
    const DWORD start = GetTickCount();
    DWORD r = event->Wait(m_evStopped.Get(), wait);
    if (r == WAIT_OBJECT_0) return 1;
    if (r != WAIT_OBJECT_0 + 1) return 0;
    // Stopped. A task still pending never runs: take it back. One the worker
    // holds is either run or put back before the worker leaves.
    if (Withdraw(record)) return 0;
    DWORD elapsed = GetTickCount() - start;
    DWORD left = wait == INFINITE ? INFINITE : (elapsed >= wait ? 0 : wait - elapsed);
    HANDLE waits[] = {event->Get(), m_evLeft.Get()};
    r = WaitForMultipleObjects(2, waits, FALSE, left);
    if (r == WAIT_OBJECT_0) return 1;
    if (r != WAIT_OBJECT_0 + 1) return 0;
    if (Withdraw(record)) return 0;
    return event->Wait(0) == WAIT_OBJECT_0 ? 1 : 0;
}

bool BoostAsyncThread::Withdraw(TaskRecord* record) {
    {
        CZVPAutoLock<CZVPCritSec> lock(&m_lock);
        std::deque<TaskRecord*>::iterator it = std::find(m_pending.begin(), m_pending.end(), record);
        if (it == m_pending.end()) return false;
        m_pending.erase(it);
    }
    delete record;
    return true;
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
    for (std::deque<TaskRecord*>::iterator it = m_pending.begin(); it != m_pending.end(); ++it) {
        (*it)->Run();
        delete *it;
    }
    m_pending.clear();
}

void BoostAsyncThread::PutBack(std::deque<TaskRecord*>& batch) {
    CZVPAutoLock<CZVPCritSec> lock(&m_lock);
    m_pending.insert(m_pending.begin(), batch.begin(), batch.end());  // not run: back in their place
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
    // The stop paths set the terminate flag, which costs nothing to read;
    // the worker's exit event alone is looked at after each idle 10 ms and
    // every 64 tasks, not per task. The worker takes all pending tasks at
    // once, so posters and worker meet at the lock once per batch.
    if (QueryExitEvent(worker, 0)) return 0;
    std::deque<TaskRecord*> batch;
    unsigned sinceCheck = 0;
    for (;;) {
        if (m_bTerminate) {
            PutBack(batch);
            return 0;
        }
        if (batch.empty()) {
            {
                CZVPAutoLock<CZVPCritSec> lock(&m_lock);
                if (m_pending.empty() && !m_bTerminate) SleepConditionVariableCS(&m_cvWake, m_lock.Native(), 10);
                if (!m_bTerminate) {
                    batch.swap(m_pending);
                    InterlockedExchange(&m_nTaken, static_cast<LONG>(batch.size()));
                }
            }
            if (batch.empty()) {
                sinceCheck = 0;
                if (QueryExitEvent(worker, 0)) return 0;
                continue;
            }
        }
        if (++sinceCheck >= 64) {
            sinceCheck = 0;
            if (QueryExitEvent(worker, 0)) {
                PutBack(batch);
                return 0;
            }
        }
        TaskRecord* record = batch.front();
        batch.pop_front();
        InterlockedDecrement(&m_nTaken);
        record->Run();
        if (record->m_event.IsValid()) {
            CZVPAutoLock<CZVPCritSec> lock(&m_lock);
            m_done.push_back(record);
        } else {
            delete record;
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
