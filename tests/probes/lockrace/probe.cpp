// vc-lockrace-probe FOLDER: the logger does not exist yet when three threads
// start at once: one logs the process's first line (making the logger, its
// queue and a worker), one asks for the download queues for the first time,
// one borrows an idle pool worker. Exit code 0 when all three finished;
// 3 when they still had not after 20 s (the process is then ended at once,
// since a hung lock would hang the unload too).
#include <windows.h>

#include "boostasyncthread.h"
#include "handles.h"
#include "loger.h"
#include "zvpthreadpool.h"

namespace {

volatile LONG g_waiting = 0;
vorello::unique_event g_go;

void Ready() {
    InterlockedDecrement(&g_waiting);
    g_go.wait(10000);
}

class OnceSink : public CZVPThreadSink {
public:
    unsigned ThreadPoolRun(int) override { return 0; }
};

OnceSink g_warm;
OnceSink g_borrower;

void __cdecl Swallow(unsigned long, const wchar_t*) {}

const wchar_t* g_folder = nullptr;

DWORD WINAPI FirstLine(void*) {
    Ready();
    vorello::InitLog(0, 0, CString(g_folder));
    vorello::WriteLog(1, 2, L"lock race first line");
    return 0;
}

DWORD WINAPI DownloadQueues(void*) {
    Ready();
    BoostAsyncThread::GetDownloadVector();
    return 0;
}

DWORD WINAPI BorrowWorker(void*) {
    Ready();
    CZVPThreadPtr worker = CZVPThreadPool::Instance()->GetZvpThread(&g_borrower, 0);
    if (worker.IsValid()) g_borrower.BeginThread(worker);
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc < 2) return 90;
    // One idle worker made while a callback takes the lines, so that no
    // logger exists yet and the borrower below reuses it under the pool lock.
    SetLogCallback(Swallow);
    {
        CZVPThreadPtr warm = CZVPThreadPool::Instance()->GetZvpThread(&g_warm, 0);
        if (!warm.IsValid()) return 1;
        g_warm.BeginThread(warm);
        for (DWORD start = GetTickCount(); !warm->IsIdle(); Sleep(1))
            if (GetTickCount() - start > 10000) return 2;
    }
    SetLogCallback(nullptr);
    CZVPThread::m_dwReuseIdleMs = 0;
    g_folder = argv[1];

    LPTHREAD_START_ROUTINE bodies[] = {FirstLine, DownloadQueues, BorrowWorker};
    const int n = sizeof(bodies) / sizeof(bodies[0]);
    g_go.create();
    g_waiting = n;
    {
        vorello::unique_handle owned[n];
        HANDLE threads[n];
        for (int i = 0; i < n; ++i)
            owned[i].reset(threads[i] = CreateThread(nullptr, 0, bodies[i], nullptr, 0, nullptr));
        while (InterlockedCompareExchange(&g_waiting, 0, 0) > 0) SwitchToThread();
        g_go.SetEvent();
        if (WaitForMultipleObjects(n, threads, TRUE, 20000) != WAIT_OBJECT_0) TerminateProcess(GetCurrentProcess(), 3);
    }
    vorello::WriteLog(1, 2, L"lock race done");
    return 0;
}
