// Plain thread objects: a dedicated (not pooled) thread that runs the
// object's Run at below-normal priority.
//
//   CKRThread      Run returns 0 unless overridden; the owner waits for the
//                  thread or, as a last resort, StopThread terminates it.
//   CThreadBase    adds a stop flag that Run polls between its steps.
//   CMsgLoopThread Run is a message loop, ended by WM_QUIT.
//
// A derived class stops its thread in its own destructor: by the time
// ~CKRThread runs, the derived members the thread works on are gone.
// ~CKRThread on another thread with the thread still running writes an
// assertion line and waits for it to end; on the thread itself (a worker
// that deletes itself) it only closes the handle.
#pragma once
#include "handles.h"
#include "vcexport.h"

#include <windows.h>

class VC_API CKRThread {
public:
    CKRThread();
    virtual ~CKRThread();
    // Never called by the thread procedure; for subclasses.
    virtual void BeforeRun();
    virtual unsigned Run();
    virtual void AfterRun();

    // 0 when a handle is already held or the thread could not be started.
    int StartThread();
    // 1 when the thread ended within the time-out; 0 without a thread.
    int WaitThread(DWORD timeout);
    // Waits; a thread that did not end is terminated (exit code 1) and 0
    // returned. The handle is closed in both cases.
    int StopThread(DWORD timeout);

    HANDLE GetHandle() const { return m_hThread.get(); }
    unsigned GetThreadId() const { return m_nThreadId; }

    CKRThread(const CKRThread&) = delete;
    CKRThread& operator=(const CKRThread&) = delete;

protected:
    static unsigned __stdcall ThreadProc(void* self);
    void CloseThreadHandle();
    // A thread is there, it is not the calling one, and it may be waited for.
    bool RunsElsewhere() const;

    vorello::unique_handle m_hThread;  // owned since _beginthreadex
    unsigned m_nThreadId;
};

class VC_API CThreadBase : public CKRThread {
public:
    CThreadBase();
    // A thread still running gets the stop flag (and ~CKRThread waits).
    ~CThreadBase() override;
    unsigned Run() override = 0;
    // Sets the stop flag and waits; neither terminates nor closes the handle.
    virtual int StopThread(DWORD timeout);

    bool IsStopRequested() const { return m_bStop != 0; }

protected:
    volatile int m_bStop;
};

class VC_API CMsgLoopThread : public CThreadBase {
public:
    // A loop still running is stopped and waited for.
    ~CMsgLoopThread() override;
    unsigned Run() override;
    // Posts WM_QUIT (again while the thread has no message queue yet), sets
    // the stop flag, waits, and lets the handle go. Never terminates.
    int StopThread(DWORD timeout) override;
    // Every message of the thread until WM_QUIT; returns 0.
    virtual unsigned MessageLoop();
};
