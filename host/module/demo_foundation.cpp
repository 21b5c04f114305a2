// Demo step of the runtime foundation: the host's view of the library's
// start-up record, and a log callback installed through the undecorated
// export, receiving lines logged through the exports and from other threads.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "boostasyncthread.h"
#include "dllmain.h"
#include "loger.h"
#include "zvpthreadpool.h"

namespace {

// These types must match the exports exactly, since the casts from GetProcAddress leave the
// compiler nothing to check.
typedef void(__cdecl* SetLogCallbackFn)(VorelloLogCallback);
typedef void(__cdecl* DoCommonLogWFn)(const wchar_t*, int);
typedef void(__cdecl* DoCommonLogFn)(const char*, int);

// Guards g_lines, because log lines arrive on whichever thread logs them. It is initialised before
// the callback is installed.
CRITICAL_SECTION g_lock;
// Points to a local vector of the exported function, and is null outside the time lines are
// gathered.
std::vector<std::wstring>* g_lines = nullptr;

// Keeps a copy of the line under the lock and prints after releasing it. The format adds no
// newline because the lines bring their own.
void __cdecl OnLogLine(unsigned long level, const wchar_t* line) {
    EnterCriticalSection(&g_lock);
    if (g_lines) g_lines->push_back(line);
    LeaveCriticalSection(&g_lock);
    std::printf("  callback (level %lu): %ls", level, line);
}

bool Received(const std::wstring& part) {
    EnterCriticalSection(&g_lock);
    bool found = false;
    for (size_t i = 0; g_lines && i < g_lines->size() && !found; ++i) found = (*g_lines)[i].find(part) != std::wstring::npos;
    LeaveCriticalSection(&g_lock);
    return found;
}

// Long-lived work as a sink on a pooled worker.
class DemoSink : public CZVPThreadSink {
public:
    explicit DemoSink(DoCommonLogWFn log) : log_(log), done_(1, 0), threadId_(0) {}
    // The thread id is stored before the event is set, so the host can read it once its wait
    // succeeds.
    unsigned ThreadPoolRun(int taskId) override {
        threadId_ = GetCurrentThreadId();
        wchar_t text[96];
        _snwprintf(text, 95, L"demo: pool sink task %d on thread %lu", taskId, threadId_);
        // _snwprintf writes no terminator when the text fills all 95 characters, so the last
        // element is set by hand.
        text[95] = 0;
        log_(text, 1);
        done_.Set();
        return 0;
    }
    DoCommonLogWFn log_;
    CZVPEvent done_;
    DWORD threadId_;
};

// Holds pointers to the caller's locals, so copies of a task report to the same place and those
// locals must outlive the queue. The vector needs no lock while a single queue thread runs the
// tasks and the host reads it after the queue has stopped.
struct QueueTask {
    std::vector<char>* order;
    DWORD* threadId;
    char name;
    void operator()() const {
        order->push_back(name);
        *threadId = GetCurrentThreadId();
        vorello::WriteLog(1, 2, L"demo: queue task %c on thread %lu", name, GetCurrentThreadId());
    }
};

DWORD WINAPI OtherThread(void* arg) {
    // The log function travels through the thread's one pointer argument and is cast back here.
    DoCommonLogWFn log = reinterpret_cast<DoCommonLogWFn>(arg);
    log(L"demo: a line from another thread", 1);
    return 0;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_foundation(int, wchar_t**) {
    int failures = 0;
    HMODULE common = GetModuleHandleW(L"VorelloCommon.dll");
    std::printf("foundation: library main thread %lu, this thread %lu, module %p, job %s\n",
                vorello::GetLibraryMainThreadId(), GetCurrentThreadId(), (void*)vorello::GetLibraryInstance(),
                vorello::GetLibraryJob() ? "made" : "MISSING");
    if (vorello::GetLibraryMainThreadId() != GetCurrentThreadId() || vorello::GetLibraryInstance() != common ||
        !vorello::GetLibraryJob())
        ++failures;

    SetLogCallbackFn setCallback =
        reinterpret_cast<SetLogCallbackFn>(reinterpret_cast<void*>(GetProcAddress(common, "SetLogCallback")));
    DoCommonLogWFn logW = reinterpret_cast<DoCommonLogWFn>(reinterpret_cast<void*>(GetProcAddress(common, "DoCommonLogW")));
    DoCommonLogFn logA = reinterpret_cast<DoCommonLogFn>(reinterpret_cast<void*>(GetProcAddress(common, "DoCommonLog")));
    // GetProcAddress gives null for a missing export. Leaving here needs no cleanup, as neither
    // the lock nor the callback is set up yet.
    if (!setCallback || !logW || !logA) {
        std::printf("foundation: the undecorated log exports are MISSING\n");
        return 1;
    }

    InitializeCriticalSection(&g_lock);
    std::vector<std::wstring> lines;
    g_lines = &lines;
    // Installed last, because a line may arrive at once and OnLogLine needs both the lock and the
    // vector.
    setCallback(OnLogLine);
    std::printf("foundation: log callback installed through SetLogCallback\n");

    logW(L"demo: hello from the host, 100% %s stays as written", 1);
    logA("demo: an ANSI line", 0);
    vorello::WriteLog(1, 4, L"demo: an error line with a number %d", 42);
    HANDLE other = CreateThread(nullptr, 0, OtherThread, reinterpret_cast<void*>(logW), 0, nullptr);
    if (other) {
        WaitForSingleObject(other, 5000);
        CloseHandle(other);
    }

    // A sink on the pool, then four tasks on a queue of our own.
    DemoSink sink(logW);
    CZVPThreadPtr worker = CZVPThreadPool::Instance()->GetZvpThread(&sink, 7);
    // Each part runs only if the one before succeeded: a valid worker, then a started sink, then
    // up to 5 seconds for its event.
    bool sinkRan = worker.IsValid() && sink.BeginThread(worker) && sink.done_.Wait(5000) == WAIT_OBJECT_0;
    std::printf("foundation: pool sink %s on worker thread %lu (host thread %lu)\n", sinkRan ? "ran" : "did NOT run",
                sink.threadId_, GetCurrentThreadId());
    if (!sinkRan || sink.threadId_ == GetCurrentThreadId()) ++failures;
    // The worker was given a pointer to this local sink, so it is stopped before the sink goes out
    // of scope.
    sink.StopThread(worker, 3000);

    std::vector<char> order;
    DWORD queueThread = 0;
    int waited = 0;
    {
        BoostAsyncThread queue;
        queue.Start();
        for (char name : {'A', 'B', 'C'}) queue.Post(QueueTask{&order, &queueThread, name});
        // D is posted behind A, B and C, so when this waiting post answers 1 the whole order
        // should read ABCD.
        waited = queue.PostTimeOut(QueueTask{&order, &queueThread, 'D'}, 5000);
        queue.Stop(3000);
    }
    std::string ran(order.begin(), order.end());
    std::printf("foundation: queue tasks ran in the order %s on thread %lu (waiting post answered %d)\n", ran.c_str(),
                queueThread, waited);
    if (ran != "ABCD" || waited != 1 || queueThread == GetCurrentThreadId()) ++failures;

    // The module is freed before the library: take the callback away first.
    setCallback(nullptr);
    // Logged after the callback is gone; the check further down fails if this text was received
    // all the same.
    logW(L"demo: not seen by the callback", 1);

    // Fragments only, since thread numbers vary. The two prefixes differ in the module named: the
    // library for lines logged through its exports, this module for the WriteLog call with level
    // 4.
    const wchar_t* const expected[] = {L"[I]\tVorelloCommon.dll\t", L"\tdemo: hello from the host, 100% %s stays as written\n",
                                       L"\tdemo: an ANSI line\n", L"[E]\tvorello-demo-module.dll\t",
                                       L"\tdemo: a line from another thread\n", L"\tdemo: pool sink task 7 on thread ",
                                       L"\tdemo: queue task D on thread "};
    for (const wchar_t* part : expected) {
        if (!Received(part)) {
            std::printf("foundation: MISSING a line with \"%ls\"\n", part);
            ++failures;
        }
    }
    if (Received(L"not seen by the callback")) {
        std::printf("foundation: a line reached the removed callback\n");
        ++failures;
    }
    std::printf("foundation: %u lines received by the callback\n", static_cast<unsigned>(lines.size()));
    EnterCriticalSection(&g_lock);
    // Cleared under the lock before the local vector goes away, so OnLogLine would skip storing
    // instead of using a dead pointer.
    g_lines = nullptr;
    LeaveCriticalSection(&g_lock);
    DeleteCriticalSection(&g_lock);
    return failures;
}
