// Thread objects.
#include "krthread.h"

#include <process.h>

#include "dllmain.h"
#include "loger.h"

CKRThread::CKRThread() : m_nThreadId(0) {}

CKRThread::~CKRThread() {
    if (!m_hThread) return;
    // The thread still runs on this object: let it finish rather than leave
    // it on freed memory.
    if (RunsElsewhere()) {
        vorello::ReportAssert(__FILE__, __LINE__, L"thread stopped before its object is destroyed");
        WaitForSingleObject(m_hThread.get(), INFINITE);
    }
    CloseThreadHandle();
}

bool CKRThread::RunsElsewhere() const {
    // A worker deleting itself is its own thread, and under the loader lock
    // (unload) a thread can never finish ending.
    return m_hThread && m_nThreadId != GetCurrentThreadId() && !vorello::IsLibraryDetaching() &&
           WaitForSingleObject(m_hThread.get(), 0) == WAIT_TIMEOUT;
}

void CKRThread::BeforeRun() {}
unsigned CKRThread::Run() { return 0; }
void CKRThread::AfterRun() {}

int CKRThread::StartThread() {
    if (m_hThread) return 0;
    // Suspended until handle and id are stored: a worker that deletes itself
    // must find its own id, and nothing here touches the object once it runs.
    unsigned id = 0;
    uintptr_t h = _beginthreadex(nullptr, 0, &CKRThread::ThreadProc, this, CREATE_SUSPENDED, &id);
    if (!h) {
        vorello::WriteLog(1, 4, L"CKRThread::StartThread() error code is:%u", GetLastError());
        return 0;
    }
    HANDLE thread = reinterpret_cast<HANDLE>(h);
    m_hThread.reset(thread);
    m_nThreadId = id;
    SetThreadPriority(thread, THREAD_PRIORITY_BELOW_NORMAL);
    ResumeThread(thread);
    return 1;
}

unsigned __stdcall CKRThread::ThreadProc(void* self) {
    if (!self) return 0;
    return static_cast<CKRThread*>(self)->Run();
}

int CKRThread::WaitThread(DWORD timeout) {
    if (!m_hThread) return 0;
    return WaitForSingleObject(m_hThread.get(), timeout) == WAIT_OBJECT_0 ? 1 : 0;
}

int CKRThread::StopThread(DWORD timeout) {
    int ended = WaitThread(timeout);
    if (!ended && m_hThread) {
        TerminateThread(m_hThread.get(), 1);
        m_nThreadId = 0;
    }
    CloseThreadHandle();
    return ended;
}

void CKRThread::CloseThreadHandle() { m_hThread.reset(); }

// ---------------------------------------------------------------- CThreadBase

CThreadBase::CThreadBase() : m_bStop(0) {}

CThreadBase::~CThreadBase() {
    if (RunsElsewhere()) m_bStop = 1;
}

int CThreadBase::StopThread(DWORD timeout) {
    m_bStop = 1;
    return WaitThread(timeout);
}

// ---------------------------------------------------------------- CMsgLoopThread

CMsgLoopThread::~CMsgLoopThread() {
    if (RunsElsewhere()) StopThread(INFINITE);
}

unsigned CMsgLoopThread::Run() { return MessageLoop(); }

unsigned CMsgLoopThread::MessageLoop() {
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
        Sleep(10);
    }
    return 0;
}

int CMsgLoopThread::StopThread(DWORD timeout) {
    // A thread that has not made its queue yet refuses the post, and a quit
    // lost then would leave the loop running for good: post again until it
    // is taken, the thread ended, or the time-out passed.
    const DWORD start = GetTickCount();
    DWORD left = timeout;
    if (m_hThread && m_nThreadId) {
        while (!PostThreadMessageW(m_nThreadId, WM_QUIT, 0, 0)) {
            if (WaitForSingleObject(m_hThread.get(), 5) != WAIT_TIMEOUT) break;
            const DWORD spent = GetTickCount() - start;
            if (timeout != INFINITE && spent >= timeout) break;
        }
        const DWORD spent = GetTickCount() - start;
        if (timeout != INFINITE) left = spent >= timeout ? 0 : timeout - spent;
    }
    m_bStop = 1;
    int ended = WaitThread(left);
    m_nThreadId = 0;
    CloseThreadHandle();
    return ended;
}
