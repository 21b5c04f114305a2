// The life of a store's background saver task on a pooled worker, as the
// store's release must see it: idle, running, or started but dropped unrun
// (its worker's thread ended before it took the task).
#pragma once
#include <windows.h>

#include "handles.h"
#include "zvpthreadpool.h"

namespace vorello {

class SaverTaskState {
public:
    SaverTaskState() { m_idle.create(true, true); }
    SaverTaskState(const SaverTaskState&) = delete;
    SaverTaskState& operator=(const SaverTaskState&) = delete;

    // Before the task is handed to a worker.
    void Starting() {
        m_idle.ResetEvent();
        InterlockedExchange(&m_entered, 0);
    }
    // The worker refused it: nothing will run.
    void NotStarted() { m_idle.SetEvent(); }
    // First and last thing the task does.
    void Entered() { InterlockedExchange(&m_entered, 1); }
    void Left() { m_idle.SetEvent(); }

    // Until the task is idle, or was dropped unrun by saver (the worker it was
    // handed to); false after timeout ms with the task still running.
    bool WaitIdle(CZVPThreadSink* sink, CZVPThreadPtr& saver, DWORD timeout);

private:
    unique_event m_idle;  // set while no task runs
    volatile LONG m_entered = 0;
};

}  // namespace vorello
