// A store's background saver: starting it, its loop, and its end.
#include "savertask.h"

namespace vorello {

namespace {
// How long the task waits for a request before it looks at its stop signal
// again; also how often a wait for its end looks again, should the worker's
// finished event have been reset by a stop of the pool.
const DWORD kLookAgainMs = 500;
const DWORD kStopMs = 3000;
}  // namespace

SaverTask::SaverTask(CZVPThreadSink* sink) : m_sink(sink) {
    m_saveEvent.create(false, false);
    m_idle.create(true, true);
}

bool SaverTask::Request() {
    m_saveEvent.SetEvent();
    CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
    if (m_worker.IsValid() && m_sink->IsThreadRunning(m_worker) && m_worker->GetSink() == m_sink) return true;
    if (m_worker.IsValid()) m_sink->StopThread(m_worker, kStopMs);
    m_worker = CZVPThreadPool::Instance()->GetZvpThread(m_sink, 0);
    m_idle.ResetEvent();
    InterlockedExchange(&m_entered, 0);
    if (!m_worker.IsValid() || !m_sink->BeginThread(m_worker)) {
        m_idle.SetEvent();  // nothing will run
        return false;
    }
    return true;
}

void SaverTask::Run(const std::function<void()>& save) {
    InterlockedExchange(&m_entered, 1);
    CZVPThreadPtr worker;
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
        worker = m_worker;
    }
    for (;;) {
        HANDLE fired = m_sink->QueryEventByTime(worker, m_saveEvent.get(), kLookAgainMs, false);
        if (fired == nullptr) continue;
        if (fired != m_saveEvent.get()) break;
        save();
    }
    worker = CZVPThreadPtr();
    m_idle.SetEvent();
}

void SaverTask::StopWorker(CZVPThreadSink* sink, CZVPThreadPtr& worker, unsigned long timeout) {
    sink->TermThread();
    if (worker.IsValid()) SetEvent(worker->GetExitEvent());
    sink->CZVPThreadSink::StopThread(worker, timeout);
}

CZVPThreadPtr SaverTask::Stop() {
    // Stopped outside the worker lock: a task just starting takes that lock
    // to find its worker, and would otherwise sit out the whole stop time.
    CZVPThreadPtr saver;
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
        saver = m_worker;
    }
    CZVPThreadPtr stopping = saver;
    m_sink->StopThread(stopping, kStopMs);
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
        m_worker = CZVPThreadPtr();
    }
    return saver;
}

bool SaverTask::WaitIdle(CZVPThreadPtr& saver, DWORD timeout) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (m_idle.wait(0)) return true;
        // A worker whose thread ended before it picked up the task (its stop
        // came first) never runs it, so the task never says it is idle.
        if (!m_entered && (!saver.IsValid() || !saver->IsThreadRunning() || saver->GetSink() != m_sink)) {
            m_idle.SetEvent();
            return true;
        }
        const DWORD spent = GetTickCount() - start;
        if (spent >= timeout) return false;
        const DWORD slice = timeout - spent < kLookAgainMs ? timeout - spent : kLookAgainMs;
        HANDLE waits[2] = {m_idle.get(), saver.IsValid() ? saver->GetFinishedEvent() : nullptr};
        if (waits[1])
            WaitForMultipleObjects(2, waits, FALSE, slice);
        else
            m_idle.wait(slice);
    }
}

}  // namespace vorello
