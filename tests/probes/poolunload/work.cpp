// Stands in for one of the client's modules: links VorelloCommon and leaves
// work on its pool and queues when asked.
#include <windows.h>

#include "boostasyncthread.h"
#include "zvpthreadpool.h"

namespace {

// A long-running sink of this module, stopped by the module's own unload.
class ModuleSink : public CZVPThreadSink {
public:
    CZVPThreadPtr worker;
    HANDLE running = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    unsigned ThreadPoolRun(int) override {
        SetEvent(running);
        while (!QueryExitEvent(worker, 20)) {
        }
        return 0;
    }
    void StopThread(CZVPThreadPtr&, unsigned long timeout) override {
        TermThread();
        CZVPThreadSink::StopThread(worker, timeout);
    }
};

ModuleSink* g_sink = nullptr;

void Nothing() {}

}  // namespace

// 0 when every piece of work ran; the pieces stay in place for the unload.
extern "C" __declspec(dllexport) int __cdecl pool_probe_start() {
    // A queue of the client's own, left running (its worker is the library's).
    BoostAsyncThread* own = new BoostAsyncThread;
    own->Start();
    if (own->PostTimeOut(&Nothing, 10000) != 1) return 1;
    if (BoostAsyncThread::GetInstance().PostTimeOut(&Nothing, 10000) != 1) return 2;
    std::vector<CZVPSharePtr<BoostAsyncThread, 0, 0> >& downloads = BoostAsyncThread::GetDownloadVector();
    for (size_t i = 0; i < downloads.size(); ++i)
        if (downloads[i]->PostTimeOut(&Nothing, 10000) != 1) return 3;
    g_sink = new ModuleSink;
    g_sink->worker = CZVPThreadPool::Instance()->GetZvpThread(g_sink, 0);
    if (!g_sink->BeginThread(g_sink->worker)) return 4;
    if (WaitForSingleObject(g_sink->running, 10000) != WAIT_OBJECT_0) return 5;
    return 0;
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    // A module stops its own sink when it goes (under the loader lock), but
    // not at process exit, when the worker is already gone.
    if (reason == DLL_PROCESS_DETACH && !reserved && g_sink) g_sink->StopThread(g_sink->worker, 3000);
    return TRUE;
}
