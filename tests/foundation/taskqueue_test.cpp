#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "boostasyncthread.h"
#include "loger.h"
#include "syncpoints.h"

using testsync::Barrier;
using testsync::Gate;
using testsync::Latch;
using testsync::Thread;

namespace {

// Records the order tasks ran in and whether two ever overlapped.
struct Journal {
    CZVPCritSec lock;
    std::vector<int> order;
    volatile LONG inside = 0;
    volatile LONG worst = 0;
    void Enter(int id) {
        LONG now = InterlockedIncrement(&inside);
        if (now > worst) worst = now;
        CZVPAutoLock<CZVPCritSec> l(&lock);
        order.push_back(id);
    }
    void Leave() { InterlockedDecrement(&inside); }
};

}  // namespace

TEST(TaskQueue, TasksRunInPostingOrderOneAtATime) {
    BoostAsyncThread q;
    q.Start();
    Journal j;
    Gate last;
    for (int i = 0; i < 3; ++i) q.Post([&j, i] { j.Enter(i); Sleep(0); j.Leave(); });
    q.Post([&last] { last.Open(); });
    ASSERT_TRUE(last.WaitOpen());
    EXPECT_EQ(j.order, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(j.worst, 1);
    q.Stop(3000);
}

TEST(TaskQueue, SeveralPostersLoseNothingAndKeepEachPostersOrder) {
    BoostAsyncThread q;
    q.Start();
    const int kThreads = 4, kEach = 500;
    Journal j;
    Latch all(kThreads * kEach);
    Barrier start(kThreads);
    {
        std::vector<std::unique_ptr<Thread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back(new Thread([&, t] {
                start.ArriveAndWait();
                for (int i = 0; i < kEach; ++i)
                    q.Post([&j, &all, t, i] {
                        j.Enter(t * 100000 + i);
                        j.Leave();
                        all.Arrive();
                    });
            }));
        }
    }
    ASSERT_TRUE(all.Wait());
    ASSERT_EQ(j.order.size(), (size_t)(kThreads * kEach));
    int next[kThreads] = {};
    for (int id : j.order) {
        int t = id / 100000, i = id % 100000;
        ASSERT_EQ(i, next[t]) << "poster " << t;
        ++next[t];
    }
    EXPECT_EQ(j.worst, 1);
    q.Stop(3000);
}

TEST(TaskQueue, WaitingPostReturnsOneWithTheTaskDone) {
    BoostAsyncThread q;
    q.Start();
    int value = 0;
    DWORD ranOn = 0;
    EXPECT_EQ(q.PostTimeOut([&] { value = 5; ranOn = GetCurrentThreadId(); }, 5000), 1);
    EXPECT_EQ(value, 5);
    EXPECT_NE(ranOn, GetCurrentThreadId());
    EXPECT_EQ(q.PostTimeOut([&] { value = 6; }, -1), 1);  // no limit
    EXPECT_EQ(value, 6);
    EXPECT_EQ(q.PostTimeOut([&] { value = 7; }, 0x7FFFFFFF), 1);  // huge
    EXPECT_EQ(value, 7);
    q.Stop(3000);
}

TEST(TaskQueue, WaitingPostThatMissesItsTimeStillRunsLater) {
    BoostAsyncThread q;
    q.Start();
    Gate go, done;
    EXPECT_EQ(q.PostTimeOut([&] { go.WaitOpen(); done.Open(); }, 30), 0);
    EXPECT_EQ(q.PostTimeOut([] {}, 0), 0);  // zero time-out behind a busy task
    go.Open();
    EXPECT_TRUE(done.WaitOpen());
    EXPECT_EQ(q.PostTimeOut([] {}, 5000), 1);
    q.Stop(3000);
}

TEST(TaskQueue, AfterDrainPostsAreDroppedAndWaitingPostsAnswerZero) {
    BoostAsyncThread q;  // never started: the drain runs everything here
    std::vector<int> ran;
    q.Post([&] { ran.push_back(1); });
    q.Post([&] { ran.push_back(2); });
    q.WaitAllHandleComplete();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    std::shared_ptr<int> token = std::make_shared<int>(0);
    q.Post([token, &ran] { ran.push_back(3); });
    EXPECT_EQ(token.use_count(), 1);  // the dropped task was destroyed
    EXPECT_EQ(q.PostTimeOut([&] { ran.push_back(4); }, -1), 0);
    EXPECT_EQ(ran.size(), 2u);
    EXPECT_EQ(q.GetPendingCount(), 0u);
}

TEST(TaskQueue, StartTwiceDoesNothingAndStopIsFinal) {
    BoostAsyncThread q;
    q.Start();
    q.Start();
    // Still one worker: a second task waits for the first, on the same thread.
    testsync::Gate firstRuns, letFirstGo, secondRan;
    DWORD firstThread = 0, secondThread = 0;
    q.Post([&] {
        firstThread = GetCurrentThreadId();
        firstRuns.Open();
        letFirstGo.WaitOpen();
    });
    ASSERT_TRUE(firstRuns.WaitOpen());
    q.Post([&] {
        secondThread = GetCurrentThreadId();
        secondRan.Open();
    });
    EXPECT_FALSE(secondRan.WaitOpen(200));
    letFirstGo.Open();
    ASSERT_TRUE(secondRan.WaitOpen());
    EXPECT_EQ(firstThread, secondThread);
    EXPECT_EQ(q.PostTimeOut([] {}, 5000), 1);
    q.Stop(3000);
    q.Start();  // a stopped queue does not start again
    std::shared_ptr<int> token = std::make_shared<int>(0);
    q.Post([token] {});
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(q.GetPendingCount(), 0u);  // dropped, not piling up
    EXPECT_EQ(q.PostTimeOut([] {}, -1), 0);
}

TEST(TaskQueue, QueueStoppedByThePoolDropsLaterPosts) {
    BoostAsyncThread q;
    q.Start();
    EXPECT_EQ(q.PostTimeOut([] {}, 5000), 1);
    CZVPThreadPool::Instance()->Stop(5000);
    q.Start();
    EXPECT_EQ(q.PostTimeOut([] {}, -1), 0);
    q.Post([] {});
    EXPECT_EQ(q.GetPendingCount(), 0u);
}

TEST(TaskQueue, StopWhileBusyReturnsAfterItsTimeOut) {
    BoostAsyncThread q;
    q.Start();
    Gate inTask, go, done;
    q.Post([&] {
        inTask.Open();
        go.WaitOpen();
        done.Open();
    });
    ASSERT_TRUE(inTask.WaitOpen());
    q.Stop(40);  // the task is still busy: the stop gives up after 40 ms
    EXPECT_FALSE(done.IsOpen());
    go.Open();
    EXPECT_TRUE(done.WaitOpen());
}

TEST(TaskQueue, DownloadQueuesAreSixAndStable) {
    std::vector<CZVPSharePtr<BoostAsyncThread, 0, 0> >& v = BoostAsyncThread::GetDownloadVector();
    ASSERT_EQ(v.size(), 6u);
    std::set<BoostAsyncThread*> distinct;
    for (auto& q : v) distinct.insert(q.Get());
    EXPECT_EQ(distinct.size(), 6u);
    std::vector<CZVPSharePtr<BoostAsyncThread, 0, 0> >& again = BoostAsyncThread::GetDownloadVector();
    EXPECT_EQ(&again, &v);
    ASSERT_EQ(again.size(), 6u);
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(again[i].Get(), v[i].Get());
    EXPECT_EQ(&BoostAsyncThread::GetInstance(), &BoostAsyncThread::GetInstance());
    EXPECT_NE(&BoostAsyncThread::GetInstance(), &BoostAsyncThread::GetInstanceLog());
}

TEST(TaskQueue, WindowPostsNeedAWindow) {
    BoostAsyncThread q;
    EXPECT_FALSE(q.PostWindowsMessage(WM_APP, 1, 2));
    EXPECT_EQ(q.SendWindowsMessage(WM_APP, 1, 2), 0);
    EXPECT_EQ(q.GetHWND(), nullptr);
}

// The drain must not begin while the worker still runs a task it took:
// otherwise two threads would be inside the queue's tasks (for the log
// queue: at the sinks) at once.
TEST(TaskQueue, StopThenDrainWaitsForTheWorkerBeforeRunningTheRest) {
    BoostAsyncThread q;
    q.Start();
    Journal j;
    Gate inFirst, releaseFirst, secondRan;
    DWORD secondThread = 0, thirdThread = 0;
    q.Post([&] {
        j.Enter(1);
        inFirst.Open();
        releaseFirst.WaitOpen();
        j.Leave();
    });
    q.Post([&] {
        j.Enter(2);
        secondThread = GetCurrentThreadId();
        secondRan.Open();
        j.Leave();
    });
    q.Post([&] {
        j.Enter(3);
        thirdThread = GetCurrentThreadId();
        j.Leave();
    });
    ASSERT_TRUE(inFirst.WaitOpen());
    DWORD drainer = 0;
    {
        Thread stopper([&] {
            drainer = GetCurrentThreadId();
            q.StopThenDrain(5000);
        });
        // While the first task runs nothing else may: give a wrong drain the
        // chance to start the second task.
        EXPECT_FALSE(secondRan.WaitOpen(150));
        q.Post([&] { j.Enter(4); j.Leave(); });  // posted during the stop: kept
        releaseFirst.Open();
        ASSERT_TRUE(stopper.Join());
    }
    EXPECT_EQ(j.order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(j.worst, 1);
    EXPECT_EQ(secondThread, drainer);
    EXPECT_EQ(thirdThread, drainer);
    std::shared_ptr<int> token = std::make_shared<int>(0);
    q.Post([token] {});
    EXPECT_EQ(token.use_count(), 1);
}

TEST(TaskQueue, StopThenDrainGivesUpOnATaskThatDoesNotEnd) {
    BoostAsyncThread q;
    q.Start();
    Gate inTask, release, done;
    bool secondRan = false;
    q.Post([&] {
        inTask.Open();
        release.WaitOpen();
        done.Open();
    });
    q.Post([&] { secondRan = true; });
    ASSERT_TRUE(inTask.WaitOpen());
    q.StopThenDrain(40);
    EXPECT_FALSE(secondRan);  // not run beside the busy task
    EXPECT_EQ(q.PostTimeOut([] {}, -1), 0);
    release.Open();
    ASSERT_TRUE(done.WaitOpen());
}

namespace {

struct WindowLog {
    std::vector<UINT> msgs;
    std::vector<WPARAM> wparams;
    DWORD sentOnThread = 0;
};

LRESULT CALLBACK ProbeWndProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    WindowLog* log = reinterpret_cast<WindowLog*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (log && msg >= WM_APP && msg < WM_APP + 10) {
        log->msgs.push_back(msg);
        log->wparams.push_back(wp);
        log->sentOnThread = GetCurrentThreadId();
        return 1000 + lp;
    }
    return DefWindowProcW(hwnd, msg, wp, lp);
}

}  // namespace

TEST(TaskQueue, WindowMessagesReachTheStoredWindow) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = ProbeWndProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"VorelloQueueProbe";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(hwnd, nullptr);
    WindowLog log;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(&log));

    BoostAsyncThread q;
    q.SetHWND(hwnd);
    EXPECT_EQ(q.GetHWND(), hwnd);
    q.Start();
    Gate sent;
    LRESULT answer = 0;
    BOOL posted = FALSE;
    q.Post([&] {
        posted = q.PostWindowsMessage(WM_APP + 1, 7, 0);
        answer = q.SendWindowsMessage(WM_APP + 2, 8, 5);  // blocks until this thread pumps
        sent.Open();
    });
    DWORD start = GetTickCount();
    while (!sent.IsOpen() && GetTickCount() - start < 10000) {
        HANDLE h = sent.Get();
        MsgWaitForMultipleObjects(1, &h, FALSE, 100, QS_ALLINPUT);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    ASSERT_TRUE(sent.IsOpen());
    EXPECT_TRUE(posted);
    EXPECT_EQ(answer, 1005);
    std::sort(log.msgs.begin(), log.msgs.end());
    EXPECT_EQ(log.msgs, (std::vector<UINT>{WM_APP + 1, WM_APP + 2}));
    EXPECT_EQ(log.sentOnThread, GetCurrentThreadId());  // the window's own thread ran it
    q.Stop(3000);
    DestroyWindow(hwnd);
}

TEST(TaskQueue, WaitingPostFromTheQueuesOwnTaskDoesNotWaitForItself) {
    BoostAsyncThread q;
    q.Start();
    int inner = 0, answer = -1;
    EXPECT_EQ(q.PostTimeOut(
                  [&] {
                      answer = q.PostTimeOut([&] { inner = 1; }, -1);  // would wait for ever
                  },
                  10000),
              1);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(q.PostTimeOut([] {}, 10000), 1);  // the inner task ran before this one
    EXPECT_EQ(inner, 1);
    q.Stop(3000);
}

TEST(TaskQueue, EmptyTasksAreHarmless) {
    BoostAsyncThread q;
    q.Start();
    q.Post(boost::function<void()>());
    EXPECT_EQ(q.PostTimeOut(boost::function<void()>(), 10000), 1);
    q.Stop(3000);
}

namespace {

// Collects the library's log lines through the host callback while alive.
class LogCapture {
public:
    LogCapture() {
        s_self = this;
        vorello::InitLog(&LogCapture::OnLine);
    }
    ~LogCapture() {
        vorello::InitLog(static_cast<VorelloLogCallback>(nullptr));
        CZVPAutoLock<CZVPCritSec> l(&m_lock);
        s_self = nullptr;
    }
    int Count(const wchar_t* part) {
        CZVPAutoLock<CZVPCritSec> l(&m_lock);
        int n = 0;
        for (auto& line : m_lines) n += line.find(part) != std::wstring::npos;
        return n;
    }

private:
    static void __cdecl OnLine(unsigned long, const wchar_t* line) {
        LogCapture* self = s_self;
        if (!self || !line) return;
        CZVPAutoLock<CZVPCritSec> l(&self->m_lock);
        self->m_lines.push_back(line);
    }
    static LogCapture* volatile s_self;
    CZVPCritSec m_lock;
    std::vector<std::wstring> m_lines;
};
LogCapture* volatile LogCapture::s_self = nullptr;

}  // namespace

// A queue that lost its worker for good drops posts instead of keeping them
// for ever, and says so once.
TEST(TaskQueue, StoppedQueueLogsItsFirstDroppedPostOnly) {
    LogCapture log;
    BoostAsyncThread q;
    q.Start();
    q.Stop(3000);
    q.Post([] {});
    q.Post([] {});
    EXPECT_EQ(q.PostTimeOut([] {}, -1), 0);
    EXPECT_EQ(log.Count(L"BoostAsyncThread::Post, the queue is stopped, tasks are dropped"), 1);
    EXPECT_EQ(q.GetPendingCount(), 0u);
}

TEST(TaskQueue, QueueWithoutAWorkerDropsPostsWithALine) {
    LogCapture log;
    CZVPThread::m_dwReuseIdleMs = 60000;  // no idle worker: a thread must start
    CZVPThreadBase::m_nFailStarts = 1;
    BoostAsyncThread q;
    q.Start();
    CZVPThreadBase::m_nFailStarts = 0;
    CZVPThread::m_dwReuseIdleMs = 5000;
    EXPECT_EQ(log.Count(L"CZVPThreadBase::BeginThread, err is:"), 1);
    EXPECT_EQ(log.Count(L"BoostAsyncThread::Start, no worker"), 1);
    EXPECT_EQ(q.PostTimeOut([] {}, -1), 0);  // answers at once instead of never
    EXPECT_EQ(q.GetPendingCount(), 0u);
}

// A poster waiting without limit must not wait for ever on a task that a
// stopped queue will never run.
TEST(TaskQueue, StopEndsTheWaitOfAPosterWhoseTaskWillNotRun) {
    BoostAsyncThread q;
    q.Start();
    Gate inTask, release, done;
    q.Post([&] {
        inTask.Open();
        release.WaitOpen();
        done.Open();
    });
    ASSERT_TRUE(inTask.WaitOpen());
    int answer = -1;
    bool laterRan = false;
    {
        Thread poster([&] { answer = q.PostTimeOut([&] { laterRan = true; }, -1); });
        DWORD start = GetTickCount();
        while (q.GetPendingCount() == 0 && GetTickCount() - start < 10000) SwitchToThread();
        ASSERT_EQ(q.GetPendingCount(), 1u);
        q.Stop(20);  // the busy task outlives the stop
        ASSERT_TRUE(poster.Join());
    }
    EXPECT_EQ(answer, 0);
    release.Open();
    ASSERT_TRUE(done.WaitOpen());
    EXPECT_FALSE(laterRan);
}

// A stop that gave up on a busy task must not let the queue be freed under
// the worker, which comes back into it when the task ends.
TEST(TaskQueue, DestructionWaitsForATaskThatOutlivedAnEarlierStop) {
    BoostAsyncThread* q = new BoostAsyncThread;
    q->Start();
    Gate inTask, release, deleted;
    q->Post([&] {
        inTask.Open();
        release.WaitOpen();
    });
    ASSERT_TRUE(inTask.WaitOpen());
    q->Stop(20);  // gives up: the task is still running
    Thread deleter([&] {
        delete q;
        deleted.Open();
    });
    EXPECT_FALSE(deleted.WaitOpen(150));  // still waiting for the task
    release.Open();
    EXPECT_TRUE(deleted.WaitOpen());
}

// Completion events are lent again once a wait is over. A task that ended
// after its poster stopped waiting signalled an event nobody took: no later
// poster may wake on that signal before its own task ran.
TEST(TaskQueue, ASignalThatNoPosterTookNeverEndsALaterWait) {
    BoostAsyncThread q;
    q.Start();
    const int kLate = 12;  // more events than are kept for reuse
    for (int round = 0; round < 2; ++round) {
        Gate busy, release;
        q.Post([&] {
            busy.Open();
            release.WaitOpen();
        });
        ASSERT_TRUE(busy.WaitOpen());
        // Each poster times out behind the busy task while its record keeps
        // the event, so the next poster is lent another one.
        LONG ran = 0;
        for (int i = 0; i < kLate; ++i)
            EXPECT_EQ(q.PostTimeOut([&ran] { InterlockedIncrement(&ran); }, 10), 0) << "round " << round << ", post " << i;
        EXPECT_EQ(ran, 0);
        release.Open();
        // The late tasks run now, each signalling with nobody waiting.
        ASSERT_EQ(q.PostTimeOut([] {}, 10000), 1);
        EXPECT_EQ(ran, kLate);
    }
    q.Stop(3000);
}
