// A store's background saver on a pooled worker: the event that asks for a
// save, the worker, and the life of the task as the store's release must see
// it: idle, running, or started but dropped unrun (its worker's thread ended
// before it took the task). The store is the pool's sink: its ThreadPoolRun
// runs Run, its StopThread calls StopWorker.
#pragma once
#include <windows.h>

#include <functional>

#include "handles.h"
#include "zvplock.h"
#include "zvpthreadpool.h"

namespace vorello {

class SaverTask {
public:
    explicit SaverTask(CZVPThreadSink* sink);
    SaverTask(const SaverTask&) = delete;
    SaverTask& operator=(const SaverTask&) = delete;

    // The event could be made.
    bool HasEvent() const { return static_cast<bool>(m_saveEvent); }
    // Asks for a save and starts the task on a pooled worker unless it runs;
    // false when no worker took it.
    bool Request();
    // The task: save once per request, until the worker is told to stop.
    void Run(const std::function<void()>& save);
    // The stop of the sink's task on worker, as its StopThread must do it.
    static void StopWorker(CZVPThreadSink* sink, CZVPThreadPtr& worker, unsigned long timeout);
    // At the store's release: stops the task (through the sink's StopThread)
    // and forgets its worker, which it gives back for WaitIdle.
    CZVPThreadPtr Stop();
    // Until the task is idle, or was dropped unrun by saver (the worker it was
    // handed to); false after timeout ms with the task still running.
    bool WaitIdle(CZVPThreadPtr& saver, DWORD timeout);

    // For tests: a worker is held; a request as it reaches a running task.
    bool HasWorker() {
        CZVPAutoLock<CZVPCritSec> guard(&m_workerLock);
        return m_worker.IsValid();
    }
    void Signal() { m_saveEvent.SetEvent(); }

private:
    CZVPThreadSink* m_sink;
    unique_event m_saveEvent;  // auto-reset: asks the task for a save
    CZVPCritSec m_workerLock;  // m_worker and starting the task
    CZVPThreadPtr m_worker;
    unique_event m_idle;  // set while no task runs
    volatile LONG m_entered = 0;
};

}  // namespace vorello
