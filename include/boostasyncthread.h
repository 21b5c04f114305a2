// BoostAsyncThread: a first-in first-out queue of short tasks run one at a
// time, in posting order, by one pooled worker; and the library's shared
// queues (common, log, six download queues).
#pragma once
#include "vcexport.h"
#include "zvplock.h"
#include "zvpthreadpool.h"

#include <boost/function.hpp>
#include <deque>
#include <vector>

// One queued callable with an optional completion event. The event is shared
// by the record and a waiting poster, so it is closed only after both the
// task ran (and the record was freed) and the poster's wait ended.
struct VC_API TaskRecord {
    typedef CZVPSharePtr<CZVPEvent, 0, 1> EventPtr;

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
    bool Append(TaskRecord* record);
    void FreeDone();
    // Stops the worker taking tasks and waits until it left this queue,
    // then lets it go; false (and the worker kept) when it was still inside
    // a task after the time-out.
    bool StopWorker(unsigned long timeout);
    bool WorkerLeft(CZVPThread* worker);
    void PutBack(std::deque<TaskRecord*>& batch);
    CZVPThreadPtr GetWorker();
    bool OnWorkerThread();
    void MarkStopped();
    // Takes a record that has not run off the pending list; false when it is
    // not there (running, run, or in the worker's batch).
    bool Withdraw(TaskRecord* record);

    HWND m_hWnd;
    volatile LONG m_bStarted;
    std::deque<TaskRecord*> m_pending;
    std::deque<TaskRecord*> m_done;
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
