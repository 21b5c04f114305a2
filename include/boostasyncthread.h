// BoostAsyncThread: a first-in first-out queue of short tasks run one at a
// time, in posting order, by one pooled worker; and the library's shared
// queues (common, log, six download queues).
#pragma once
#include "handles.h"
#include "vcexport.h"
#include "zvplock.h"
#include "zvpthreadpool.h"

#include <boost/function.hpp>
#include <boost/intrusive_ptr.hpp>
#include <deque>
#include <memory>
#include <vector>

// The completion event of a waited-for task: auto-reset and unnamed, lent
// from a small process-wide pool, since making and closing a kernel event
// costs more than the rest of a post. The record and its waiting poster each
// hold a share, and either may let go first (a poster that timed out, a
// record freed unrun); the last share hands the event back to the pool, or
// closes it when a signal that no wait took may still be in it.
class VC_API TaskDoneEvent {
public:
    // A share of a lent event; empty when no event could be made.
    static boost::intrusive_ptr<TaskDoneEvent> Lend();

    HANDLE Get() const { return m_event.get(); }
    // The record's side, once its task returned.
    void Signal();
    // The poster's side: wait-any over this event and, when given, one more
    // handle (this event first); WaitForMultipleObjects' result.
    DWORD Wait(DWORD timeout, HANDLE other = nullptr);

    void AddShare() { InterlockedIncrement(&m_shares); }
    void DropShare();

    TaskDoneEvent(const TaskDoneEvent&) = delete;
    TaskDoneEvent& operator=(const TaskDoneEvent&) = delete;

private:
    explicit TaskDoneEvent(HANDLE event);
    ~TaskDoneEvent() = default;

    vorello::unique_handle m_event;
    volatile LONG m_shares;
    volatile LONG m_signals;  // Signal calls in this lending
    volatile LONG m_taken;    // signals a Wait took in this lending
};

inline void intrusive_ptr_add_ref(TaskDoneEvent* e) { e->AddShare(); }
inline void intrusive_ptr_release(TaskDoneEvent* e) { e->DropShare(); }

// One queued callable with an optional completion event (for a poster that
// waits). Queues hold their records by std::unique_ptr.
struct VC_API TaskRecord {
    typedef boost::intrusive_ptr<TaskDoneEvent> EventPtr;

    TaskRecord(const boost::function<void()>& task, bool withEvent);
    // Runs the task, then signals the completion event. An exception thrown
    // by the library's own code is logged and swallowed; one thrown in
    // another module cannot unwind into this one (each module links its own
    // static run time) and ends the process as it would there.
    void Run();

    boost::function<void()> m_task;
    EventPtr m_event;  // empty for a post that nobody waits on
};

class VC_API BoostAsyncThread : public CZVPThreadSink {
public:
    BoostAsyncThread();
    virtual ~BoostAsyncThread();

    // First call only: binds a pooled worker and starts polling.
    void Start();
    void Post(const boost::function<void()>& task);
    // Waits up to timeout ms (-1: no limit); 1 when the task completed in
    // time, else 0 (the task may still run later). A stop of the queue ends
    // the wait with 0 once the task can no longer run; a task the worker is
    // running is waited for.
    int PostTimeOut(const boost::function<void()>& task, int timeout);
    // Stops accepting and runs every pending task on the calling thread,
    // holding the queue's lock (the tasks must not post to this queue). A
    // running worker is stopped first, after its current task, so that no
    // two tasks of the queue overlap. Called from a task on the worker, it
    // only stops accepting: the worker runs the rest after that task.
    void WaitAllHandleComplete();
    void Stop(unsigned long timeout);
    // Stops the worker and waits until it left the queue, then runs the
    // pending tasks on the calling thread; posts made meanwhile are kept.
    // When the worker is still inside a task after the time-out, the rest
    // is never run (rather than run beside it).
    void StopThenDrain(unsigned long timeout);

    unsigned ThreadPoolRun(int taskId) override;
    void StopThread(CZVPThreadPtr& worker, unsigned long timeout) override;

    void SetHWND(HWND hwnd) { m_hWnd = hwnd; }
    HWND GetHWND() const { return m_hWnd; }
    LRESULT SendWindowsMessage(UINT msg, WPARAM wParam, LPARAM lParam);
    BOOL PostWindowsMessage(UINT msg, WPARAM wParam, LPARAM lParam);

    // Tasks waiting to run; for diagnostics and tests.
    size_t GetPendingCount();

    static BoostAsyncThread& GetInstance();
    static BoostAsyncThread& GetInstanceLog();
    static std::vector<CZVPSharePtr<BoostAsyncThread, 0, 0> >& GetDownloadVector();
    static void StopCommonBoostThread(unsigned long timeout);
    // Stops the log queue's worker and waits for it, then writes the lines
    // still queued on the calling thread.
    static void StopLogThread(unsigned long timeout);
    static void StopDownloadVector(unsigned long timeout);

    static CZVPSharePtr<BoostAsyncThread, 0, 0> s_pCommon;
    static CZVPSharePtr<BoostAsyncThread, 0, 0> s_pLog;
    static std::vector<CZVPSharePtr<BoostAsyncThread, 0, 0> > s_vecDownload;

    BoostAsyncThread(const BoostAsyncThread&) = delete;
    BoostAsyncThread& operator=(const BoostAsyncThread&) = delete;

private:
    // Takes the record when the queue accepts it; else leaves it with the caller.
    bool Append(std::unique_ptr<TaskRecord>& record);
    // Stops the worker taking tasks and waits until it left this queue,
    // then lets it go; false (and the worker kept) when it was still inside
    // a task after the time-out.
    bool StopWorker(unsigned long timeout);
    bool WorkerLeft(CZVPThread* worker);
    void PutBack(std::deque<std::unique_ptr<TaskRecord> >& batch);
    CZVPThreadPtr GetWorker();
    bool OnWorkerThread();
    void MarkStopped();
    // Takes a record that has not run off the pending list; false when it is
    // not there (running, run, or in the worker's batch).
    bool Withdraw(TaskRecord* record);

    HWND m_hWnd;
    volatile LONG m_bStarted;
    std::deque<std::unique_ptr<TaskRecord> > m_pending;
    std::deque<std::unique_ptr<TaskRecord> > m_done;
    CZVPCritSec m_lock;
    CZVPThreadPtr m_worker;
    volatile int m_bAccepting;
    // Set once the queue lost its worker for good (stopped, or no worker
    // could be had): posts are dropped instead of piling up.
    volatile bool m_bStopped;
    volatile LONG m_bDropLogged;
    // Tasks the worker took off the list in its current batch, not yet run.
    volatile LONG m_nTaken;
    // Set with m_bStopped: wakes waiting posters whose task will not run.
    CZVPEvent m_evStopped;
    // Cuts the 10 ms poll short when a task arrives (with m_lock); a
    // condition variable, so a post costs no kernel call when nobody sleeps.
    CONDITION_VARIABLE m_cvWake;
    // Set while no worker is inside ThreadPoolRun (manual reset): a poster
    // of a stopped queue learns from it that its task was put back.
    CZVPEvent m_evLeft;
};
