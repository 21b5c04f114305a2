// A queue's stop and drain against tasks that are still running: a waiting
// poster stays until its own task ended, and a drain never runs a task beside
// the worker's.
#include <gtest/gtest.h>
#include <windows.h>

#include <vector>

#include "boostasyncthread.h"
#include "syncpoints.h"

using testsync::Gate;
using testsync::Thread;

// A task that captured the poster's locals must not outlive the poster's
// wait: Stop ends the wait of a poster whose task is running only once it
// ran.
TEST(TaskQueueStop, PosterOfARunningTaskWaitsForItThroughAStop) {
    BoostAsyncThread q;
    q.Start();
    Gate inTask, gate, returned;
    int answer = -1;
    Thread poster([&] {
        answer = q.PostTimeOut([&] {
            inTask.Open();
            gate.WaitOpen();
        }, -1);
        returned.Open();
    });
    ASSERT_TRUE(inTask.WaitOpen());
    Thread stopper([&] { q.Stop(20); });  // gives up on the busy task after 20 ms
    ASSERT_TRUE(stopper.Join());
    EXPECT_FALSE(returned.WaitOpen(150));
    gate.Open();
    ASSERT_TRUE(poster.Join());
    EXPECT_EQ(answer, 1);
}

// The same for a poster whose task waits in the worker's batch behind a busy
// one: the stopped queue never runs it, and the poster learns so once the
// worker left.
TEST(TaskQueueStop, PosterOfATaskTheStoppedQueueDropsGetsZero) {
    BoostAsyncThread q;
    q.Start();
    Gate inTask, gate;
    q.Post([&] {
        inTask.Open();
        gate.WaitOpen();
    });
    ASSERT_TRUE(inTask.WaitOpen());
    bool ran = false;
    int answer = -1;
    Thread poster([&] { answer = q.PostTimeOut([&] { ran = true; }, -1); });
    DWORD start = GetTickCount();
    while (q.GetPendingCount() == 0 && GetTickCount() - start < 10000) SwitchToThread();
    q.Stop(20);
    gate.Open();
    ASSERT_TRUE(poster.Join());
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(ran);
}

// Draining a running queue: the worker's task ends first, then the rest runs
// on the caller, in posting order and never two at once.
TEST(TaskQueueStop, DrainOfARunningQueueWaitsForTheWorkersTask) {
    BoostAsyncThread q;
    q.Start();
    CZVPCritSec lock;
    std::vector<int> order;
    volatile LONG inside = 0, worst = 0;
    auto task = [&](int id, Gate* hold) {
        return [&, id, hold] {
            LONG now = InterlockedIncrement(&inside);
            if (now > worst) worst = now;
            {
                CZVPAutoLock<CZVPCritSec> l(&lock);
                order.push_back(id);
            }
            if (hold) hold->WaitOpen();
            Sleep(1);
            InterlockedDecrement(&inside);
        };
    };
    Gate inFirst, holdFirst;
    q.Post([&] { inFirst.Open(); });
    q.Post(task(1, &holdFirst));
    ASSERT_TRUE(inFirst.WaitOpen());
    q.Post(task(2, nullptr));
    q.Post(task(3, nullptr));
    Gate drained;
    Thread drainer([&] {
        q.WaitAllHandleComplete();
        drained.Open();
    });
    EXPECT_FALSE(drained.WaitOpen(100));
    holdFirst.Open();
    ASSERT_TRUE(drainer.Join());
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(worst, 1);
    EXPECT_EQ(q.GetPendingCount(), 0u);
}
