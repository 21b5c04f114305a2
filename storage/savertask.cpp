// The end of a store's saver task.
#include "savertask.h"

namespace vorello {

namespace {
// Also how often a wait looks again, should the worker's finished event have
// been reset by a stop of the pool.
const DWORD kLookAgainMs = 500;
}  // namespace

bool SaverTaskState::WaitIdle(CZVPThreadSink* sink, CZVPThreadPtr& saver, DWORD timeout) {
    const DWORD start = GetTickCount();
    for (;;) {
        if (m_idle.wait(0)) return true;
        // A worker whose thread ended before it picked up the task (its stop
        // came first) never runs it, so the task never says it is idle.
        if (!m_entered && (!saver.IsValid() || !saver->IsThreadRunning() || saver->GetSink() != sink)) {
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
