#include <gtest/gtest.h>
#include <windows.h>

#include "handles.h"
#include "krthread.h"
#include "loglines.h"
#include "syncpoints.h"

using testsync::Gate;
using testsync::Thread;

namespace {

// Counts its runs and blocks until released.
class GatedThread : public CKRThread {
public:
    Gate release, entered;
    volatile LONG runs = 0;
    volatile int priority = 99;
    unsigned Run() override {
        InterlockedIncrement(&runs);
        priority = GetThreadPriority(GetCurrentThread());
        entered.Open();
        release.WaitOpen(INFINITE);
        return 7;
    }
};

// Steps until its stop flag is set.
class PollingThread : public CThreadBase {
public:
    Gate entered;
    unsigned Run() override {
        entered.Open();
        while (!m_bStop) Sleep(1);
        return 3;
    }
};

// Enters its message loop only once its gate opens: until then the thread
// has no message queue.
class LateLoopThread : public CMsgLoopThread {
public:
    Gate enterLoop, leftLoop;
    unsigned Run() override {
        enterLoop.WaitOpen(INFINITE);
        unsigned rc = MessageLoop();
        leftLoop.Open();
        return rc;
    }
};

DWORD ExitCodeOf(HANDLE h) {
    DWORD code = 12345;
    GetExitCodeThread(h, &code);
    return code;
}

// A handle of the test's own on an object's thread, usable after the object
// has closed its own.
vorello::unique_handle CopyOf(HANDLE thread) {
    HANDLE copy = nullptr;
    DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    return vorello::unique_handle(copy);
}

}  // namespace

TEST(KRThread, SecondStartIsRefusedAndStartsNoThread) {
    GatedThread t;
    ASSERT_EQ(t.StartThread(), 1);
    HANDLE first = t.GetHandle();
    ASSERT_TRUE(t.entered.WaitOpen());
    EXPECT_EQ(t.StartThread(), 0);
    EXPECT_EQ(t.GetHandle(), first);
    EXPECT_NE(t.GetThreadId(), 0u);
    EXPECT_EQ(t.priority, THREAD_PRIORITY_BELOW_NORMAL);
    t.release.Open();
    EXPECT_EQ(t.WaitThread(10000), 1);
    EXPECT_EQ(ExitCodeOf(t.GetHandle()), 7u);
    EXPECT_EQ(t.runs, 1);
}

TEST(KRThread, WaitWithoutThreadAnswersZeroAtOnce) {
    CKRThread t;
    DWORD start = GetTickCount();
    EXPECT_EQ(t.WaitThread(5000), 0);
    EXPECT_LT(GetTickCount() - start, 1000u);
    EXPECT_EQ(t.GetHandle(), nullptr);
}

TEST(KRThread, DefaultRunEndsAtOnceWithZero) {
    CKRThread t;
    ASSERT_EQ(t.StartThread(), 1);
    ASSERT_EQ(t.WaitThread(10000), 1);
    EXPECT_EQ(ExitCodeOf(t.GetHandle()), 0u);
    // Stopping an ended thread lets the handle go, and it can start again.
    EXPECT_EQ(t.StopThread(0), 1);
    EXPECT_EQ(t.GetHandle(), nullptr);
    EXPECT_EQ(t.StartThread(), 1);
    EXPECT_EQ(t.StopThread(10000), 1);
}

TEST(KRThread, StopTerminatesAThreadThatNeverReturns) {
    GatedThread t;
    ASSERT_EQ(t.StartThread(), 1);
    ASSERT_TRUE(t.entered.WaitOpen());
    vorello::unique_handle copy = CopyOf(t.GetHandle());
    ASSERT_TRUE(copy);
    EXPECT_EQ(t.StopThread(50), 0);
    EXPECT_EQ(t.GetHandle(), nullptr);
    EXPECT_EQ(t.GetThreadId(), 0u);
    ASSERT_EQ(WaitForSingleObject(copy.get(), 10000), WAIT_OBJECT_0);
    EXPECT_EQ(ExitCodeOf(copy.get()), 1u);
}

TEST(KRThreadBase, StopSetsTheFlagAndWaitsWithoutClosing) {
    PollingThread t;
    EXPECT_FALSE(t.IsStopRequested());
    ASSERT_EQ(t.StartThread(), 1);
    ASSERT_TRUE(t.entered.WaitOpen());
    EXPECT_EQ(t.StopThread(10000), 1);
    EXPECT_TRUE(t.IsStopRequested());
    ASSERT_NE(t.GetHandle(), nullptr);
    EXPECT_EQ(ExitCodeOf(t.GetHandle()), 3u);
}

TEST(MsgLoopThread, StopEndsTheLoopWithinTheTimeOut) {
    CMsgLoopThread t;
    ASSERT_EQ(t.StartThread(), 1);
    // A message the loop dispatches proves it runs before the stop.
    const unsigned id = t.GetThreadId();
    for (int i = 0; i < 2000 && !PostThreadMessageW(id, WM_NULL, 0, 0); ++i) Sleep(5);
    EXPECT_EQ(t.StopThread(10000), 1);
    EXPECT_EQ(t.GetHandle(), nullptr);
    EXPECT_EQ(t.GetThreadId(), 0u);
}

TEST(MsgLoopThread, QuitPostedBeforeTheQueueExistsStillStopsIt) {
    LateLoopThread t;
    ASSERT_EQ(t.StartThread(), 1);
    // No queue yet: a post is refused, so a single quit would be lost.
    EXPECT_FALSE(PostThreadMessageW(t.GetThreadId(), WM_NULL, 0, 0));
    // The loop begins only after the stop has started posting.
    Thread opener([&] {
        Sleep(100);
        t.enterLoop.Open();
    });
    EXPECT_EQ(t.StopThread(10000), 1);
    EXPECT_TRUE(t.leftLoop.IsOpen());
}

TEST(MsgLoopThread, StopDoesNotTerminateAThreadThatIgnoresTheQuit) {
    LateLoopThread t;  // never enters its loop while the gate stays closed
    ASSERT_EQ(t.StartThread(), 1);
    vorello::unique_handle copy = CopyOf(t.GetHandle());
    ASSERT_TRUE(copy);
    EXPECT_EQ(t.StopThread(50), 0);
    EXPECT_EQ(WaitForSingleObject(copy.get(), 0), static_cast<DWORD>(WAIT_TIMEOUT));
    t.enterLoop.Open();
    // The quit was never taken; end the loop with a new one.
    DWORD id = GetThreadId(copy.get());
    for (int i = 0; i < 2000 && !PostThreadMessageW(id, WM_QUIT, 0, 0); ++i) Sleep(5);
    EXPECT_EQ(WaitForSingleObject(copy.get(), 10000), WAIT_OBJECT_0);
}

// The object of a thread that still runs is only destroyed once the thread
// ended, with an assertion line for the owner's mistake.
TEST(KRThread, DestructionWaitsForARunningThread) {
    LogLines lines;
    volatile LONG finished = 0;
    // Outside the worker: its own members are gone before ~CKRThread.
    Gate go, entered;
    struct Worker : CKRThread {
        Gate* go;
        Gate* entered;
        volatile LONG* finished;
        unsigned Run() override {
            entered->Open();
            go->WaitOpen(INFINITE);
            InterlockedExchange(finished, 1);
            return 0;
        }
    };
    Worker* w = new Worker;
    w->go = &go;
    w->entered = &entered;
    w->finished = &finished;
    ASSERT_EQ(w->StartThread(), 1);
    ASSERT_TRUE(entered.WaitOpen());
    Thread opener([&go] {
        Sleep(100);
        go.Open();
    });
    delete w;
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(lines.Has(L"Assert failed!! File:krthread, line:")) << lines.All();
}

// The base classes with a stop signal use it when they go: the loop ends
// without an assertion line; a polling thread gets its flag.
TEST(KRThread, BaseClassesStopTheirOwnThreadsWhenDestroyed) {
    LogLines lines;
    CMsgLoopThread* loop = new CMsgLoopThread;
    ASSERT_EQ(loop->StartThread(), 1);
    vorello::unique_handle copy = CopyOf(loop->GetHandle());
    ASSERT_TRUE(copy);
    delete loop;
    EXPECT_EQ(WaitForSingleObject(copy.get(), 0), WAIT_OBJECT_0);
    EXPECT_FALSE(lines.Has(L"Assert failed!!")) << lines.All();

    Gate entered;
    struct Poller : CThreadBase {
        Gate* entered;
        unsigned Run() override {
            entered->Open();
            while (!m_bStop) Sleep(1);
            return 0;
        }
    };
    Poller* poller = new Poller;
    poller->entered = &entered;
    ASSERT_EQ(poller->StartThread(), 1);
    ASSERT_TRUE(entered.WaitOpen());
    delete poller;  // returns: the flag ended the thread
    EXPECT_TRUE(lines.Has(L"Assert failed!! File:krthread, line:")) << lines.All();
}

TEST(KRThread, WorkerThatDeletesItselfOnlyClosesItsHandle) {
    LogLines lines;
    Gate gone;
    struct SelfDeleting : CKRThread {
        Gate* gone;
        unsigned Run() override {
            Gate* g = gone;
            delete this;
            g->Open();
            return 0;
        }
    };
    SelfDeleting* w = new SelfDeleting;
    w->gone = &gone;
    ASSERT_EQ(w->StartThread(), 1);
    EXPECT_TRUE(gone.WaitOpen());
    EXPECT_FALSE(lines.Has(L"Assert failed!!")) << lines.All();
}
