// Hand-over of work to the client's main (user-interface) thread and back.
//
// CChangeToMainThread queues a callable and posts window message 8042 to the
// client's window "MainWnd"; the client answers each such message by calling
// RunOtherThreadTask on the instance, which runs one queued callable.
// vorello::RunOnMainThread sends a plain function to the library's main thread
// (the thread that loaded the library) as a WM_USER thread message, which the
// client's message loop hands to vorello::ProcessMsgOnMainThread.
#pragma once
#include "vcexport.h"
#include "boostasyncthread.h"
#include "zvplock.h"

#include <boost/function.hpp>
#include <windows.h>

#include <list>
#include <memory>

class VC_API CChangeToMainThread {
public:
    // The message posted to "MainWnd" for each queued callable.
    enum { kRunTaskMessage = 8042 };

    // One process-wide instance each, made on first call and never destroyed.
    static CChangeToMainThread& GetInstanceMisc();
    static CChangeToMainThread& GetInstanceTimer();

    // On the main thread: runs the task at once and returns 1. Elsewhere the
    // task is queued and message 8042 posted to "MainWnd"; without that
    // window nothing is queued and the result is 0. With wait, returns 1 once
    // the task ran, 0 when it never will (the window went away before the
    // client took the task, or the wait failed).
    int PostMainThreadExe(const boost::function<void()>& task, bool wait);
    // Called by the client on its main thread for each message 8042: runs the
    // first queued task, if any.
    void RunOtherThreadTask();

    // The thread on which tasks run inline.
    DWORD GetMainThreadId() const { return m_mainThreadId; }
    // Tasks queued and not yet taken; for diagnostics and tests.
    size_t GetPendingCount();

    ~CChangeToMainThread();
    // A copy has its own lock and empty lists: queued records belong to the
    // instance they were posted to.
    CChangeToMainThread(const CChangeToMainThread& other);
    CChangeToMainThread& operator=(const CChangeToMainThread& other);

private:
    CChangeToMainThread();
    // Takes the record out of the queue when it is still there.
    bool Withdraw(TaskRecord* record);

    CZVPCritSec m_lock;
    std::list<std::unique_ptr<TaskRecord> > m_pending;
    std::list<std::unique_ptr<TaskRecord> > m_done;
    DWORD m_mainThreadId;
};

namespace vorello {

// The result of RunOnMainThread and RunOnOtherThread when the request could
// not be handed over at all (no thread started, message not posted).
const unsigned long kHandOverFailed = 0xFFFFFFFFUL;

// Runs fn(arg) on the library's main thread and returns its result, pumping
// the caller's messages meanwhile. Called on the main thread itself, runs the
// function directly. A WM_QUIT that arrives for the caller meanwhile is posted
// again once the reply came.
VC_API unsigned long RunOnMainThread(LPTHREAD_START_ROUTINE fn, void* arg);
// The client's main message loop passes every message here; serves the
// requests of RunOnMainThread and ignores everything else.
VC_API void ProcessMsgOnMainThread(MSG msg);
// Runs fn(arg) on a new thread while the caller keeps pumping its messages;
// returns its result. A WM_QUIT that arrives meanwhile is posted again (exit
// code 0) after the function finished.
VC_API unsigned long RunOnOtherThread(LPTHREAD_START_ROUTINE fn, void* arg);

}  // namespace vorello
