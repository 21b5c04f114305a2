// The process-wide pool of worker threads. Long-running work is a
// CZVPThreadSink lent a pooled CZVPThread; a worker idle for 5000 ms is lent
// again instead of starting a thread. The sink's body polls the worker's exit
// event, so a stop request is seen between steps.
#pragma once
#include "handles.h"
#include "vcexport.h"
#include "zvplock.h"

#include <windows.h>
#include <list>

class CZVPThreadSink;

// A thread object with started, exit and finished events. Only the owner
// (StopThread, BeginThread, the destructor) closes the thread handle, after
// it waited, so no handle value is ever used after it was closed.
class VC_API CZVPThreadBase {
public:
    CZVPThreadBase();
    virtual ~CZVPThreadBase();
    virtual unsigned CMThread_Run() = 0;

    bool BeginThread();
    void StopThread(unsigned long timeout);

    bool QueryExitEvent(unsigned long timeout);
    // Wait-any over the exit event and the given handles; answers the handle
    // that fired (reset first when bReset, except the exit event, which stays
    // set so every later query sees it), or null on a missing handle,
    // time-out or failure.
    HANDLE QueryEvent(HANDLE h, bool bReset);
    HANDLE QueryEvent2(HANDLE h1, HANDLE h2, bool bReset);
    HANDLE QueryEventByTime(HANDLE h, unsigned long timeout, bool bReset);
    HANDLE QueryEvent2ByTime(HANDLE h1, HANDLE h2, unsigned long timeout, bool bReset);

    // A thread was started and has not finished its body.
    bool IsThreadRunning() const;
    bool SetPriority(int priority);
    HANDLE GetExitEvent() const { return m_evExit.Get(); }
    HANDLE GetFinishedEvent() const { return m_evFinished.Get(); }
    unsigned GetThreadID() const { return m_nThreadID; }

    // Test hook: the next n thread starts fail as if _beginthreadex had.
    static volatile LONG m_nFailStarts;

    CZVPThreadBase(const CZVPThreadBase&) = delete;
    CZVPThreadBase& operator=(const CZVPThreadBase&) = delete;

protected:
    friend class CZVPThreadPool;
    HANDLE QueryAny(const HANDLE* handles, DWORD count, DWORD timeout, bool bReset);
    bool HasFinished() const;
    void CloseThreadHandle();

    CZVPEvent m_evExit;
    vorello::unique_handle m_hThread;
    CZVPEvent m_evStarted;
    CZVPEvent m_evFinished;
    unsigned m_nThreadID;
    mutable CZVPCritSec m_csHandle;  // guards m_hThread against SetPriority and queries

private:
    static unsigned __stdcall ThreadProc(void* param);
};

class VC_API CZVPThread : public CZVPThreadBase {
public:
    CZVPThread();
    virtual ~CZVPThread();
    unsigned CMThread_Run() override;

    void SetSink(CZVPThreadSink* sink, int taskId);
    int StartThread();
    void StopThread(unsigned long timeout);

    unsigned GetZVPThreadID() const { return m_nThreadID; }
    int IsIdle() const;
    bool CanReuse() const;
    // As CanReuse, at the given tick; a tick before the idle stamp is no
    // idle time.
    bool CanReuse(DWORD now) const;
    CZVPThreadSink* GetSink() const { return m_pSink; }
    DWORD GetIdleSince() const { return m_dwIdleSince; }
    // Signalled while no task runs.
    HANDLE GetIdleEvent() const { return m_evIdle.Get(); }

    // Non-zero: starting a task waits until the worker picked it up.
    static int m_bWaitStart;
    // How long a worker must have been idle before it is lent again (5000 ms;
    // tests shorten it).
    static DWORD m_dwReuseIdleMs;

private:
    friend class CZVPThreadPool;
    // SetSink in two steps: the pool binds under its lock and logs after it.
    void Bind(CZVPThreadSink* sink, int taskId);
    void LogSetSink(CZVPThreadSink* sink);

    CZVPThreadSink* volatile m_pSink;
    volatile LONG m_bIdle;
    volatile DWORD m_dwIdleSince;
    int m_nTaskId;
    CZVPEvent m_evRun;
    CZVPEvent m_evPicked;
    CZVPEvent m_evIdle;
};

typedef CZVPSharePtr<CZVPThread, 0, 1> CZVPThreadPtr;

// A task run on a pooled worker. Every operation takes the worker by value;
// an empty pointer means there is no worker.
class VC_API CZVPThreadSink {
public:
    CZVPThreadSink() : m_bTerminate(false) {}
    CZVPThreadSink(const CZVPThreadSink& other) : m_bTerminate(other.m_bTerminate) {}
    CZVPThreadSink& operator=(const CZVPThreadSink& other) {
        m_bTerminate = other.m_bTerminate;
        return *this;
    }
    virtual ~CZVPThreadSink();
    virtual unsigned ThreadPoolRun(int taskId) = 0;
    // Waits until the worker finished this sink's task (or the time-out
    // passed), then empties the caller's pointer. Overrides set their own stop
    // signals first and then call this with their stored worker. Must not
    // call back into the pool: the pool holds its lock while it calls this.
    virtual void StopThread(CZVPThreadPtr& worker, unsigned long timeout);

    bool BeginThread(CZVPThreadPtr worker);
    void TermThread() { m_bTerminate = true; }
    void OnlyStopThread(CZVPThread* worker, unsigned long timeout);
    bool QueryExitEvent(CZVPThreadPtr worker, unsigned long timeout);
    HANDLE QueryEvent(CZVPThreadPtr worker, HANDLE h, bool bReset);
    HANDLE QueryEvent2(CZVPThreadPtr worker, HANDLE h1, HANDLE h2, bool bReset);
    HANDLE QueryEventByTime(CZVPThreadPtr worker, HANDLE h, unsigned long timeout, bool bReset);
    HANDLE QueryEvent2ByTime(CZVPThreadPtr worker, HANDLE h1, HANDLE h2, unsigned long timeout, bool bReset);
    bool IsThreadRunning(CZVPThreadPtr worker);
    bool SetPriority(CZVPThreadPtr worker, int priority);

protected:
    // Waits until the worker no longer runs this sink's task.
    void WaitTaskEnd(CZVPThread* worker, unsigned long timeout);
    volatile bool m_bTerminate;
};

class VC_API CZVPThreadPool {
public:
    static CZVPSharePtr<CZVPThreadPool, 0, 0>& Instance();

    // A worker bound to the sink and task id (0: the pool's next id), not yet
    // running the task; empty for a null sink, a failed start, or during
    // unload.
    CZVPThreadPtr GetZvpThread(CZVPThreadSink* sink, int taskId);
    // Stops every worker (each busy sink first gets its stop call) within the
    // time-out per worker and empties the list. Once the entry point flagged
    // the detach (the pool's destructor runs then), it signals every worker
    // first and waits only on their own finished events, within one shared
    // time-out: under the loader lock a thread cannot exit, but it does reach
    // that event. At process exit, when the other threads are gone, it waits
    // for nothing.
    void Stop(unsigned long timeout);
    size_t GetWorkerCount();


    ~CZVPThreadPool();
    CZVPThreadPool(const CZVPThreadPool&) = delete;
    CZVPThreadPool& operator=(const CZVPThreadPool&) = delete;

private:
    CZVPThreadPool();
    void StopAtUnload(unsigned long timeout);

    std::list<CZVPThreadPtr> m_workers;
    CZVPCritSec m_lock;
    volatile LONG m_nNextTaskId;
};

// Sets CZVPThread::m_bWaitStart and returns it.
VC_CAPI int __cdecl setZVPThreadNeedWaitStart(int bWaitStart);
// Stops the pool (Stop with 5000 ms), making it if needed.
VC_CAPI void __cdecl stopZVPThreadPool();
