// Hand-over of work to the client's main thread, and of blocking work from
// the user-interface thread to a thread of its own.
#include "changetomainthread.h"

#include <process.h>

#include <cerrno>
#include <set>

#include "dllmain.h"
#include "foundation/upcalls.h"
#include "handles.h"
#include "loger.h"

namespace {

// How often a waiting poster looks whether "MainWnd" still exists: a window
// destroyed at shut-down never delivers the message its task waits for.
const DWORD kWindowCheckMs = 250;

}  // namespace

// ---------------------------------------------------------------- CChangeToMainThread

CChangeToMainThread::CChangeToMainThread() : m_mainThreadId(0) {
    m_mainThreadId = vorello::upcall::ClientMainThreadId();
    if (!m_mainThreadId) m_mainThreadId = GetCurrentThreadId();
}

CChangeToMainThread::CChangeToMainThread(const CChangeToMainThread& other) : m_mainThreadId(other.m_mainThreadId) {}

CChangeToMainThread& CChangeToMainThread::operator=(const CChangeToMainThread& other) {
    m_mainThreadId = other.m_mainThreadId;
    return *this;
}

CChangeToMainThread::~CChangeToMainThread() {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    m_pending.clear();
    m_done.clear();
}

CChangeToMainThread& CChangeToMainThread::GetInstanceMisc() {
    static CChangeToMainThread* instance = new CChangeToMainThread();
    return *instance;
}

CChangeToMainThread& CChangeToMainThread::GetInstanceTimer() {
    static CChangeToMainThread* instance = new CChangeToMainThread();
    return *instance;
}

size_t CChangeToMainThread::GetPendingCount() {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    return m_pending.size();
}

bool CChangeToMainThread::Withdraw(TaskRecord* record) {
    std::unique_ptr<TaskRecord> taken;  // freed after the lock is left
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    for (std::list<std::unique_ptr<TaskRecord> >::iterator it = m_pending.begin(); it != m_pending.end(); ++it) {
        if (it->get() != record) continue;
        taken = std::move(*it);
        m_pending.erase(it);
        return true;
    }
    return false;
}

int CChangeToMainThread::PostMainThreadExe(const boost::function<void()>& task, bool wait) {
    if (GetCurrentThreadId() == m_mainThreadId) {
        TaskRecord now(task, false);
        now.Run();
        return 1;
    }
    // Without the window the message would land in the poster's own queue and
    // the task would wait for a message that never comes.
    HWND window = vorello::upcall::ClientMainWindow();
    if (!window) {
        vorello::WriteLog(1, 4, L"CChangeToMainThread::PostMainThreadExe, no MainWnd, task not posted");
        return 0;
    }
    // Only a poster that waits needs the completion event.
    std::unique_ptr<TaskRecord> made(new TaskRecord(task, wait));
    TaskRecord::EventPtr event = made->m_event;  // the poster's share
    if (wait && !event) {
        vorello::WriteLog(1, 4, L"Create Event failed with errno %u.", GetLastError());
        return 0;
    }
    TaskRecord* record = made.get();  // only compared once queued
    {
        std::list<std::unique_ptr<TaskRecord> > done;  // freed once the lock is left
        CZVPAutoLock<CZVPCritSec> guard(&m_lock);
        m_pending.push_back(std::move(made));
        done.swap(m_done);
    }
    if (!PostMessageW(window, kRunTaskMessage, 0, 0)) {
        DWORD error = GetLastError();
        // A task the main thread already took (for another poster's message)
        // runs all the same.
        if (Withdraw(record)) {
            vorello::WriteLog(1, 4, L"CChangeToMainThread::PostMainThreadExe, PostMessage failed, err = %u", error);
            return 0;
        }
    }
    if (!wait) return 1;
    for (;;) {
        DWORD result = event->Wait(kWindowCheckMs);
        if (result == WAIT_OBJECT_0) return 1;
        if (result != WAIT_TIMEOUT) return 0;
        if (IsWindow(window)) continue;
        // The window is gone: its queued messages went with it. A task still
        // queued never runs; one the main thread has taken is waited for.
        if (Withdraw(record)) {
            vorello::WriteLog(1, 2, L"CChangeToMainThread::PostMainThreadExe, MainWnd destroyed, task dropped");
            return 0;
        }
    }
}

void CChangeToMainThread::RunOtherThreadTask() {
    std::unique_ptr<TaskRecord> record;
    {
        CZVPAutoLock<CZVPCritSec> guard(&m_lock);
        if (m_pending.empty()) return;
        record = std::move(m_pending.front());
        m_pending.pop_front();
    }
    record->Run();
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    m_done.push_back(std::move(record));
}

// ---------------------------------------------------------------- thread hand-over

namespace {

// Request of RunOnMainThread; lives on the caller's stack until the reply.
struct MainThreadRequest {
    LPTHREAD_START_ROUTINE fn;
    void* arg;
    DWORD callerThreadId;
    DWORD reserved1;
    DWORD reserved2;
};

// Requests posted and not yet served. A thread message can come from any
// process on the desktop: only a block of ours is ever dereferenced.
struct PendingRequests {
    CZVPCritSec lock;
    std::set<MainThreadRequest*> blocks;

    void Add(MainThreadRequest* r) {
        CZVPAutoLock<CZVPCritSec> guard(&lock);
        blocks.insert(r);
    }
    // True (once) when the block was posted and not yet taken.
    bool Take(MainThreadRequest* r) {
        CZVPAutoLock<CZVPCritSec> guard(&lock);
        return blocks.erase(r) != 0;
    }
};

PendingRequests& Pending() {
    static PendingRequests* pending = new PendingRequests();  // outlives every caller
    return *pending;
}

// Request of RunOnOtherThread; on the caller's stack, which waits for the
// worker's end before it returns.
struct OtherThreadRequest {
    LPTHREAD_START_ROUTINE fn;
    void* arg;
    DWORD callerThreadId;
    volatile LONG done;
    unsigned long result;
};

unsigned __stdcall OtherThreadBody(void* p) {
    OtherThreadRequest* request = static_cast<OtherThreadRequest*>(p);
    LPTHREAD_START_ROUTINE fn = request->fn;
    void* arg = request->arg;
    DWORD caller = request->callerThreadId;
    unsigned long result = fn ? fn(arg) : 0;
    request->result = result;
    InterlockedExchange(&request->done, 1);
    // A failed post is no hang: the caller also wakes on this thread's end.
    PostThreadMessageW(caller, WM_USER, 0, 0);
    return 0;
}

bool IsWorkerDoneMessage(const MSG& msg, const OtherThreadRequest& request) {
    return msg.hwnd == nullptr && msg.message == WM_USER && msg.wParam == 0 && msg.lParam == 0 && request.done;
}

}  // namespace

namespace vorello {

unsigned long RunOnMainThread(LPTHREAD_START_ROUTINE fn, void* arg) {
    DWORD self = GetCurrentThreadId();
    DWORD mainThread = GetLibraryMainThreadId();
    // Nobody would serve a request posted to the own queue while we pump it.
    if (self == mainThread) return fn ? fn(arg) : 0;

    MainThreadRequest request = {fn, arg, self, 0, 0};
    Pending().Add(&request);
    if (!PostThreadMessageW(mainThread, WM_USER, reinterpret_cast<WPARAM>(&request), mainThread)) {
        DWORD error = GetLastError();
        if (Pending().Take(&request)) {
            WriteLog(1, 4, L"vorello::RunOnMainThread, PostThreadMessage failed, err = %u", error);
            return kHandOverFailed;
        }
    }
    bool quitSeen = false;
    WPARAM quitCode = 0;
    MSG msg;
    for (;;) {
        BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == -1) {
            // Cannot happen with a null window; never spin on it.
            WriteLog(1, 4, L"vorello::RunOnMainThread, GetMessage failed, err = %u", GetLastError());
            if (Pending().Take(&request)) return kHandOverFailed;
            Sleep(10);
            continue;
        }
        if (got == 0) {
            if (msg.hwnd == nullptr && static_cast<DWORD>(msg.lParam) == self) break;
            // The host's own quit: kept for its loop, posted again below.
            quitSeen = true;
            quitCode = msg.wParam;
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    if (quitSeen) PostQuitMessage(static_cast<int>(quitCode));
    return static_cast<unsigned long>(msg.wParam);
}

void ProcessMsgOnMainThread(MSG msg) {
    if (msg.hwnd != nullptr || msg.message != WM_USER) return;
    DWORD mainThread = GetLibraryMainThreadId();
    if (static_cast<DWORD>(msg.lParam) != mainThread) return;
    MainThreadRequest* request = reinterpret_cast<MainThreadRequest*>(msg.wParam);
    if (!request || !Pending().Take(request)) return;
    LPTHREAD_START_ROUTINE fn = request->fn;
    void* arg = request->arg;
    DWORD caller = request->callerThreadId;
    unsigned long result = fn ? fn(arg) : 0;
    if (!PostThreadMessageW(caller, WM_QUIT, result, caller))
        WriteLog(1, 4, L"vorello::ProcessMsgOnMainThread, reply to thread %u failed, err = %u", caller,
                 GetLastError());
}

unsigned long RunOnOtherThread(LPTHREAD_START_ROUTINE fn, void* arg) {
    OtherThreadRequest request = {fn, arg, GetCurrentThreadId(), 0, 0};
    vorello::unique_handle worker(
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, OtherThreadBody, &request, 0, nullptr)));
    if (!worker) {
        WriteLog(1, 4, L"vorello::RunOnOtherThread, _beginthreadex failed, errno = %d", errno);
        return kHandOverFailed;
    }
    bool quitSeen = false;
    bool stop = false;
    MSG msg;
    while (!stop) {
        HANDLE thread = worker.get();
        DWORD woken = MsgWaitForMultipleObjectsEx(1, &thread, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        bool workerEnded = woken == WAIT_OBJECT_0;
        while (!stop && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quitSeen = true;
                continue;
            }
            if (IsWorkerDoneMessage(msg, request)) {
                stop = true;
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // An ended worker whose message was not in the queue posted none (or
        // a nested loop took it): nothing more will come.
        if (workerEnded || woken == WAIT_FAILED) stop = true;
    }
    // The worker may still be posting its message; it touches nothing of the
    // request after setting done.
    WaitForSingleObject(worker.get(), INFINITE);
    if (quitSeen) PostMessageW(nullptr, WM_QUIT, 0, 0);
    return request.result;
}

}  // namespace vorello
