#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <set>
#include <vector>

#include "childprocess.h"
#include "handles.h"
#include "importpatch.h"
#include "syncpoints.h"
#include "zvpthreadpool.h"

using testsync::Barrier;
using testsync::Gate;
using testsync::Latch;
using testsync::Thread;

namespace {

// Shortens the reuse threshold for one test.
struct ReuseAfter {
    DWORD saved;
    explicit ReuseAfter(DWORD ms) : saved(CZVPThread::m_dwReuseIdleMs) { CZVPThread::m_dwReuseIdleMs = ms; }
    ~ReuseAfter() { CZVPThread::m_dwReuseIdleMs = saved; }
};

// A sink that runs until asked to stop, the way the library's sinks do.
class LoopSink : public CZVPThreadSink {
public:
    CZVPThreadPtr worker;
    Gate running, finished, stopCalled;
    volatile int taskId = -1;
    volatile DWORD threadId = 0;

    bool Start(int id = 0) {
        worker = CZVPThreadPool::Instance()->GetZvpThread(this, id);
        return BeginThread(worker);
    }
    unsigned ThreadPoolRun(int id) override {
        taskId = id;
        threadId = GetCurrentThreadId();
        running.Open();
        while (!QueryExitEvent(worker, 5)) {
        }
        finished.Open();
        return 0;
    }
    void StopThread(CZVPThreadPtr&, unsigned long timeout) override {
        stopCalled.Open();
        TermThread();
        CZVPThreadSink::StopThread(worker, timeout);
    }
};

// A sink whose task returns on its own after its gate opens.
class OnceSink : public CZVPThreadSink {
public:
    CZVPThreadPtr worker;
    Gate go, done;
    volatile DWORD threadId = 0;
    unsigned ThreadPoolRun(int) override {
        threadId = GetCurrentThreadId();
        go.WaitOpen();
        done.Open();
        return 0;
    }
};

// Waits until the worker reports idle after its task.
bool WaitIdle(CZVPThread* w) { return WaitForSingleObject(w->GetIdleEvent(), 10000) == WAIT_OBJECT_0; }

}  // namespace

TEST(ThreadPool, NullSinkGetsNoWorkerAndStartsNothing) {
    size_t before = CZVPThreadPool::Instance()->GetWorkerCount();
    CZVPThreadPtr w = CZVPThreadPool::Instance()->GetZvpThread(nullptr, 7);
    EXPECT_FALSE(w.IsValid());
    EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), before);
}

TEST(ThreadPool, SinkRunsOnAWorkerWithItsTaskIdAndStopsOnRequest) {
    LoopSink sink;
    ASSERT_TRUE(sink.Start(42));
    ASSERT_TRUE(sink.running.WaitOpen());
    EXPECT_EQ(sink.taskId, 42);
    EXPECT_NE(sink.threadId, GetCurrentThreadId());
    EXPECT_TRUE(sink.IsThreadRunning(sink.worker));
    CZVPThread* raw = sink.worker.Get();
    sink.StopThread(sink.worker, 5000);
    EXPECT_TRUE(sink.finished.IsOpen());
    EXPECT_FALSE(sink.worker.IsValid());  // the stop empties the sink's pointer
    EXPECT_TRUE(WaitIdle(raw));
}

TEST(ThreadPool, TaskIdZeroTakesThePoolsNextIds) {
    LoopSink a, b;
    ASSERT_TRUE(a.Start(0));
    ASSERT_TRUE(b.Start(0));
    ASSERT_TRUE(a.running.WaitOpen());
    ASSERT_TRUE(b.running.WaitOpen());
    EXPECT_EQ(b.taskId, a.taskId + 1);
    a.StopThread(a.worker, 5000);
    b.StopThread(b.worker, 5000);
}

TEST(ThreadPool, WorkerIsLentAgainOnlyAfterTheIdleThreshold) {
    OnceSink first;
    first.worker = CZVPThreadPool::Instance()->GetZvpThread(&first, 0);
    ASSERT_TRUE(first.BeginThread(first.worker));
    first.go.Open();
    ASSERT_TRUE(first.done.WaitOpen());
    ASSERT_TRUE(WaitIdle(first.worker.Get()));

    CZVPThread* w = first.worker.Get();
    DWORD since = w->GetIdleSince();
    EXPECT_FALSE(w->CanReuse(since + 4999));
    EXPECT_TRUE(w->CanReuse(since + 5000));
    EXPECT_TRUE(w->CanReuse(since + 5001));
    // A tick read before the worker went idle is no idle time at all.
    EXPECT_FALSE(w->CanReuse(since - 1));
    EXPECT_FALSE(w->CanReuse(since - 60000));

    {
        // Idle for less than the threshold: a new worker is made.
        ReuseAfter threshold(60000);
        OnceSink second;
        second.worker = CZVPThreadPool::Instance()->GetZvpThread(&second, 0);
        ASSERT_TRUE(second.worker.IsValid());
        EXPECT_NE(second.worker.Get(), w);
        second.go.Open();
        ASSERT_TRUE(second.BeginThread(second.worker));
        ASSERT_TRUE(second.done.WaitOpen());
        ASSERT_TRUE(WaitIdle(second.worker.Get()));
    }
    {
        // Past the threshold an idle worker is lent: the pool does not grow.
        ReuseAfter threshold(0);
        size_t before = CZVPThreadPool::Instance()->GetWorkerCount();
        OnceSink third;
        third.worker = CZVPThreadPool::Instance()->GetZvpThread(&third, 0);
        ASSERT_TRUE(third.worker.IsValid());
        EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), before);
        third.go.Open();
        ASSERT_TRUE(third.BeginThread(third.worker));
        ASSERT_TRUE(third.done.WaitOpen());
        ASSERT_TRUE(WaitIdle(third.worker.Get()));
    }
}

TEST(ThreadPool, ReusedWorkerRunsTheNewSinkOnTheSameThread) {
    ReuseAfter threshold(0);
    CZVPThreadPool::Instance()->Stop(5000);  // no idle workers from other tests
    OnceSink a;
    a.worker = CZVPThreadPool::Instance()->GetZvpThread(&a, 0);
    a.go.Open();
    ASSERT_TRUE(a.BeginThread(a.worker));
    ASSERT_TRUE(a.done.WaitOpen());
    ASSERT_TRUE(WaitIdle(a.worker.Get()));
    OnceSink b;
    b.worker = CZVPThreadPool::Instance()->GetZvpThread(&b, 0);
    EXPECT_EQ(b.worker.Get(), a.worker.Get());
    b.go.Open();
    ASSERT_TRUE(b.BeginThread(b.worker));
    ASSERT_TRUE(b.done.WaitOpen());
    EXPECT_EQ(b.threadId, a.threadId);
    EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), 1u);
    ASSERT_TRUE(WaitIdle(b.worker.Get()));
}

TEST(ThreadPool, SinksAskingTogetherNeverShareAWorker) {
    ReuseAfter threshold(0);
    // Leave several idle workers behind.
    {
        std::vector<std::unique_ptr<LoopSink>> sinks;
        for (int i = 0; i < 6; ++i) {
            sinks.emplace_back(new LoopSink);
            ASSERT_TRUE(sinks.back()->Start());
        }
        for (auto& s : sinks) ASSERT_TRUE(s->running.WaitOpen());
        for (auto& s : sinks) s->StopThread(s->worker, 5000);
    }
    const int kAskers = 6;
    Barrier start(kAskers);
    std::vector<std::unique_ptr<OnceSink>> sinks;
    for (int i = 0; i < kAskers; ++i) sinks.emplace_back(new OnceSink);
    {
        std::vector<std::unique_ptr<Thread>> threads;
        for (int i = 0; i < kAskers; ++i) {
            OnceSink* s = sinks[i].get();
            threads.emplace_back(new Thread([&start, s] {
                start.ArriveAndWait();
                s->worker = CZVPThreadPool::Instance()->GetZvpThread(s, 0);
            }));
        }
    }
    std::set<CZVPThread*> distinct;
    for (auto& s : sinks) {
        ASSERT_TRUE(s->worker.IsValid());
        distinct.insert(s->worker.Get());
    }
    EXPECT_EQ(distinct.size(), (size_t)kAskers);
    for (auto& s : sinks) {
        s->go.Open();
        s->BeginThread(s->worker);
    }
    for (auto& s : sinks) ASSERT_TRUE(s->done.WaitOpen());
}

TEST(ThreadPool, StopAsksEachBusySinkFirstAndEmptiesThePool) {
    LoopSink a, b;
    ASSERT_TRUE(a.Start());
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(a.running.WaitOpen());
    ASSERT_TRUE(b.running.WaitOpen());
    CZVPThreadPool::Instance()->Stop(5000);
    EXPECT_TRUE(a.stopCalled.IsOpen());
    EXPECT_TRUE(b.stopCalled.IsOpen());
    EXPECT_TRUE(a.finished.IsOpen());
    EXPECT_TRUE(b.finished.IsOpen());
    EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), 0u);
    // The pool makes new workers after a stop.
    LoopSink c;
    ASSERT_TRUE(c.Start());
    ASSERT_TRUE(c.running.WaitOpen());
    c.StopThread(c.worker, 5000);
}

TEST(ThreadPool, StopOfAnEmptyPoolAndTheCExportReturn) {
    CZVPThreadPool::Instance()->Stop(5000);
    CZVPThreadPool::Instance()->Stop(0);
    CZVPThreadPool::Instance()->Stop(INFINITE);
    stopZVPThreadPool();
    EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), 0u);
}

TEST(ThreadPool, SinkThatIgnoresTheExitEventIsTerminatedAfterTheTimeOut) {
    struct Stubborn : CZVPThreadSink {
        Gate running, never;
        unsigned ThreadPoolRun(int) override {
            running.Open();
            never.WaitOpen(INFINITE);
            return 0;
        }
    } sink;
    CZVPThreadPtr w = CZVPThreadPool::Instance()->GetZvpThread(&sink, 0);
    ASSERT_TRUE(sink.BeginThread(w));
    ASSERT_TRUE(sink.running.WaitOpen());
    CZVPThreadPool::Instance()->Stop(50);
    EXPECT_FALSE(w->IsThreadRunning());
    EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), 0u);
}

TEST(ThreadPool, QueriesAnswerTheExitEventAtOnceAfterTermThread) {
    LoopSink sink;
    ASSERT_TRUE(sink.Start());
    ASSERT_TRUE(sink.running.WaitOpen());
    Gate never;
    struct Probe : CZVPThreadSink {
        unsigned ThreadPoolRun(int) override { return 0; }
    } probe;
    probe.TermThread();
    EXPECT_EQ(probe.QueryEvent(sink.worker, never.Get(), true), sink.worker->GetExitEvent());
    EXPECT_EQ(probe.QueryEvent2(sink.worker, never.Get(), never.Get(), true), sink.worker->GetExitEvent());
    EXPECT_TRUE(probe.QueryExitEvent(sink.worker, INFINITE));
    // Without a worker the queries answer -1 and false.
    CZVPThreadPtr none;
    EXPECT_EQ(probe.QueryEvent(none, never.Get(), true), INVALID_HANDLE_VALUE);
    EXPECT_EQ(probe.QueryEventByTime(none, never.Get(), 0, true), INVALID_HANDLE_VALUE);
    EXPECT_FALSE(probe.QueryExitEvent(none, 0));
    EXPECT_FALSE(probe.IsThreadRunning(none));
    EXPECT_FALSE(probe.SetPriority(none, THREAD_PRIORITY_NORMAL));
    EXPECT_FALSE(probe.BeginThread(none));
    sink.StopThread(sink.worker, 5000);
}

namespace {

// New workers start slowly: COM set-up on a fresh worker takes 300 ms and
// then says it is done.
typedef HRESULT(WINAPI* CoInitializeExFn)(void*, DWORD);
CoInitializeExFn g_coInitializeEx = nullptr;
volatile LONG g_comReady = 0;
HRESULT WINAPI SlowCoInitializeEx(void* reserved, DWORD flags) {
    Sleep(300);
    HRESULT hr = g_coInitializeEx(reserved, flags);
    InterlockedExchange(&g_comReady, 1);
    return hr;
}

}  // namespace

// With the handshake, starting a task returns only once a worker took it (so
// after a new worker's start-up); without it, at once.
TEST(ThreadPool, WaitStartExportSetsTheHandshake) {
    ReuseAfter noReuse(0xFFFFFFFFu);  // every start gets a new worker
    ImportPatch slow("CoInitializeEx", reinterpret_cast<void*>(&SlowCoInitializeEx), L"ole32.dll");
    ASSERT_TRUE(slow.patched());
    g_coInitializeEx = reinterpret_cast<CoInitializeExFn>(slow.original());
    for (int wait : {0, 1}) {
        EXPECT_EQ(setZVPThreadNeedWaitStart(wait), wait);
        EXPECT_EQ(CZVPThread::m_bWaitStart, wait);
        InterlockedExchange(&g_comReady, 0);
        LoopSink sink;
        ASSERT_TRUE(sink.Start());
        EXPECT_EQ(g_comReady, wait) << "handshake " << wait;
        ASSERT_TRUE(sink.running.WaitOpen());  // the task starts either way
        sink.StopThread(sink.worker, 5000);
    }
    EXPECT_EQ(setZVPThreadNeedWaitStart(1), 1);
}

TEST(ThreadPool, WorkerWhoseStartFailedIsNotKept) {
    size_t before = CZVPThreadPool::Instance()->GetWorkerCount();
    {
        ReuseAfter threshold(60000);  // no reuse: a new worker is needed
        CZVPThreadBase::m_nFailStarts = 1;
        LoopSink sink;
        CZVPThreadPtr w = CZVPThreadPool::Instance()->GetZvpThread(&sink, 0);
        EXPECT_FALSE(w.IsValid());
        EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), before);
        // The next start works again.
        ASSERT_TRUE(sink.Start());
        ASSERT_TRUE(sink.running.WaitOpen());
        EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), before + 1);
        sink.StopThread(sink.worker, 5000);
    }
    CZVPThreadBase::m_nFailStarts = 0;
}

namespace {

// A thread object whose body ends by itself.
class ShortThread : public CZVPThreadBase {
public:
    Gate go;
    volatile LONG runs = 0;
    unsigned CMThread_Run() override {
        go.WaitOpen();
        InterlockedIncrement(&runs);
        return 3;
    }
    HANDLE Handle() const { return m_hThread.get(); }
};

}  // namespace

// The thread never closes its own handle: the owner still holds a valid one
// after the body ended, waits on it, and only then closes it.
TEST(ThreadBase, HandleStaysWithTheOwnerUntilItsStopAfterTheBodyEnded) {
    ShortThread t;
    ASSERT_TRUE(t.BeginThread());
    EXPECT_FALSE(t.BeginThread());  // one thread at a time
    EXPECT_TRUE(t.IsThreadRunning());
    HANDLE h = t.Handle();
    ASSERT_NE(h, nullptr);
    t.go.Open();
    ASSERT_EQ(WaitForSingleObject(t.GetFinishedEvent(), 10000), WAIT_OBJECT_0);
    EXPECT_FALSE(t.IsThreadRunning());
    EXPECT_EQ(t.Handle(), h);
    ASSERT_EQ(WaitForSingleObject(h, 10000), WAIT_OBJECT_0);  // still ours to wait on
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(h, &code));
    EXPECT_EQ(code, 3u);
    t.StopThread(5000);
    EXPECT_EQ(t.Handle(), nullptr);
    // An ended thread's object starts again.
    ASSERT_TRUE(t.BeginThread());
    ASSERT_EQ(WaitForSingleObject(t.GetFinishedEvent(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(t.runs, 2);
    t.StopThread(5000);
}

TEST(ThreadBase, QueriesResetTheirHandleButNeverTheExitEvent) {
    ShortThread t;  // never started: the exit event is set by hand
    Gate a, b;
    EXPECT_EQ(t.QueryEventByTime(a.Get(), 0, true), nullptr);  // time-out
    EXPECT_EQ(t.QueryEvent2ByTime(a.Get(), nullptr, 0, true), nullptr);  // missing handle
    b.Open();
    EXPECT_EQ(t.QueryEvent2ByTime(a.Get(), b.Get(), 0, true), b.Get());
    EXPECT_FALSE(b.IsOpen());  // reset as asked
    SetEvent(t.GetExitEvent());
    EXPECT_EQ(t.QueryEvent(a.Get(), true), t.GetExitEvent());
    EXPECT_TRUE(t.QueryExitEvent(0));  // still set for every later look
    EXPECT_EQ(t.QueryEvent2(a.Get(), b.Get(), true), t.GetExitEvent());
    EXPECT_FALSE(t.IsThreadRunning());
    EXPECT_FALSE(t.SetPriority(THREAD_PRIORITY_NORMAL));
    t.StopThread(0);  // no thread: nothing to stop
}

// A sink whose worker was lent to someone else meanwhile does not wait for
// the other sink's task.
TEST(ThreadPool, StaleSinkDoesNotWaitOnTheNextSinksTask) {
    ReuseAfter threshold(0);
    OnceSink first;
    first.worker = CZVPThreadPool::Instance()->GetZvpThread(&first, 0);
    first.go.Open();
    ASSERT_TRUE(first.BeginThread(first.worker));
    ASSERT_TRUE(first.done.WaitOpen());
    ASSERT_TRUE(WaitIdle(first.worker.Get()));
    // Take every idle worker so that the first sink's is lent out again.
    std::vector<std::unique_ptr<LoopSink>> others;
    bool lentAgain = false;
    for (int i = 0; i < 16 && !lentAgain; ++i) {
        others.emplace_back(new LoopSink);
        ASSERT_TRUE(others.back()->Start());
        ASSERT_TRUE(others.back()->running.WaitOpen());
        lentAgain = others.back()->worker.Get() == first.worker.Get();
    }
    ASSERT_TRUE(lentAgain);
    first.StopThread(first.worker, INFINITE);  // returns: not our task any more
    EXPECT_FALSE(first.worker.IsValid());
    for (auto& s : others) s->StopThread(s->worker, 5000);
}

// The child frees the library with pool and queue work running (exit code
// 31 if that took more than 3 s), then ends its process with the work
// running again. Waiting on a worker that the system already ended would
// hold the exit for the stop's full time-out per sink.
TEST(PoolUnload, FreeLibraryAndProcessExitReturnPromptlyWithWorkRunning) {
    wchar_t name[64];
    _snwprintf(name, 63, L"vorello-pool-unload-%lu", GetCurrentProcessId());
    name[63] = 0;
    vorello::unique_event ready;
    ASSERT_TRUE(ready.create(true, false, name));
    vorello::unique_handle child(vctest::StartChild(L"vc-pool-unload-probe.exe", name));
    ASSERT_TRUE(child);
    HANDLE waits[] = {ready.get(), child.get()};
    DWORD w = WaitForMultipleObjects(2, waits, FALSE, 60000);
    DWORD exitStart = GetTickCount();
    DWORD end = WaitForSingleObject(child.get(), 60000);
    DWORD exitTook = GetTickCount() - exitStart;
    DWORD code = 99;
    GetExitCodeProcess(child.get(), &code);
    if (end != WAIT_OBJECT_0) TerminateProcess(child.get(), 99);
    ASSERT_EQ(code, 0u);
    ASSERT_EQ(w, WAIT_OBJECT_0);
    EXPECT_LT(exitTook, 2500u);
}

TEST(ThreadPool, ZeroTimeOutStopEndsIdleWorkersAndThePoolWorksOn) {
    {
        LoopSink a;
        ASSERT_TRUE(a.Start());
        ASSERT_TRUE(a.running.WaitOpen());
        a.StopThread(a.worker, 5000);  // leaves an idle worker in the pool
    }
    ASSERT_GT(CZVPThreadPool::Instance()->GetWorkerCount(), 0u);
    CZVPThreadPool::Instance()->Stop(0);
    EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), 0u);
    LoopSink b;
    ASSERT_TRUE(b.Start());
    ASSERT_TRUE(b.running.WaitOpen());
    b.StopThread(b.worker, 5000);
    CZVPThreadPool::Instance()->Stop(INFINITE);  // a cooperating worker: returns
    EXPECT_EQ(CZVPThreadPool::Instance()->GetWorkerCount(), 0u);
}

TEST(ThreadPool, OnlyStopWaitsForTheTaskWithoutStoppingIt) {
    LoopSink sink;
    ASSERT_TRUE(sink.Start());
    ASSERT_TRUE(sink.running.WaitOpen());
    EXPECT_TRUE(sink.SetPriority(sink.worker, THREAD_PRIORITY_BELOW_NORMAL));
    sink.OnlyStopThread(sink.worker.Get(), 30);  // the task goes on: gives up after 30 ms
    EXPECT_FALSE(sink.finished.IsOpen());
    EXPECT_TRUE(sink.IsThreadRunning(sink.worker));
    sink.OnlyStopThread(nullptr, INFINITE);  // no worker: nothing to wait for
    CZVPThread* raw = sink.worker.Get();
    CZVPThreadPtr keep(sink.worker);
    sink.StopThread(sink.worker, 5000);
    ASSERT_TRUE(sink.finished.IsOpen());
    sink.OnlyStopThread(raw, INFINITE);  // idle now: returns at once
    EXPECT_TRUE(raw->IsIdle());
}
