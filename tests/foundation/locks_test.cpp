#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "handles.h"
#include "syncpoints.h"
#include "zvplock.h"

using testsync::Barrier;
using testsync::Gate;
using testsync::Thread;

namespace {

std::wstring UniqueName(const wchar_t* stem) {
    static LONG counter = 0;
    wchar_t buf[128];
    _snwprintf(buf, 127, L"vorello-test-%s-%lu-%ld", stem, GetCurrentProcessId(), InterlockedIncrement(&counter));
    buf[127] = 0;
    return buf;
}

// Calls the wait-any overload with n further handles.
DWORD WaitN(CZVPEvent& e, const std::vector<HANDLE>& h, DWORD timeout) {
    switch (h.size()) {
        case 1: return e.Wait(h[0], timeout);
        case 2: return e.Wait(h[0], h[1], timeout);
        case 3: return e.Wait(h[0], h[1], h[2], timeout);
        case 4: return e.Wait(h[0], h[1], h[2], h[3], timeout);
        default: return e.Wait(h[0], h[1], h[2], h[3], h[4], timeout);
    }
}

}  // namespace

TEST(CritSec, AutoLockSerialisesAndNullLocksNothing) {
    CZVPCritSec cs;
    { CZVPAutoLock<CZVPCritSec> none(nullptr); }
    volatile long inside = 0;
    long worst = 0;
    Barrier start(4);
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back(new Thread([&] {
            start.ArriveAndWait();
            for (int i = 0; i < 2000; ++i) {
                CZVPAutoLock<CZVPCritSec> lock(&cs);
                long now = ++inside;
                if (now > worst) worst = now;
                --inside;
            }
        }));
    }
    for (auto& t : threads) ASSERT_TRUE(t->Join());
    EXPECT_EQ(worst, 1);
}

// Missing handles answer as if signalled, without waiting: a null own handle
// gives 0, the first null further handle hk gives k.
TEST(EventWait, FirstMissingFurtherHandleAnswersItsIndexWithoutWaiting) {
    Gate a, b, c, d, e;
    HANDLE live[] = {a.Get(), b.Get(), c.Get(), d.Get(), e.Get()};
    for (size_t n = 1; n <= 5; ++n) {
        for (size_t missing = 0; missing < n; ++missing) {
            CZVPEvent own;
            std::vector<HANDLE> h(live, live + n);
            h[missing] = nullptr;
            if (missing + 1 < n) h[n - 1] = nullptr;  // only the first missing one counts
            EXPECT_EQ(WaitN(own, h, INFINITE), missing + 1) << "n=" << n << " missing=" << missing;
        }
    }
}

TEST(EventWait, NullOwnHandleGivesZeroBeforeLookingAtOthers) {
    // Same name as an existing semaphore: the event cannot be made.
    std::wstring name = UniqueName(L"clash");
    vorello::unique_handle sem(CreateSemaphoreW(nullptr, 0, 1, name.c_str()));
    ASSERT_TRUE(sem);
    {
        CZVPEvent broken(0, 0, name.c_str());
        ASSERT_EQ(broken.Get(), nullptr);
        EXPECT_EQ(broken.Wait(INFINITE), 0u);
        EXPECT_EQ(broken.Wait(nullptr, nullptr, INFINITE), 0u);
        Gate a;
        EXPECT_EQ(broken.Wait(a.Get(), nullptr, INFINITE), 0u);
        EXPECT_FALSE(broken.Set());
        EXPECT_FALSE(broken.Reset());
    }
}

TEST(EventWait, ReportsWhichHandleFiredOrTimeOut) {
    Gate a, b, c;
    CZVPEvent own;
    EXPECT_EQ(own.Wait(a.Get(), b.Get(), c.Get(), 0), (DWORD)WAIT_TIMEOUT);
    c.Open();
    EXPECT_EQ(own.Wait(a.Get(), b.Get(), c.Get(), 0), 3u);
    own.Set();
    EXPECT_EQ(own.Wait(a.Get(), b.Get(), c.Get(), 0), 0u);  // auto-reset: consumed
    EXPECT_EQ(own.Wait(0), (DWORD)WAIT_TIMEOUT);
    CZVPEvent manual(1, 1);
    EXPECT_EQ(manual.Wait(0), 0u);
    EXPECT_EQ(manual.Wait(0), 0u);
    EXPECT_EQ(manual.Wait(0xFFFFFFFEu), 0u);  // a huge time-out on a set event returns at once
}

TEST(Semaphore, CountsAndWaitsWithAnEvent) {
    CZVPSemaphore sem(2, 0);
    EXPECT_EQ(sem.Wait(0), (DWORD)WAIT_TIMEOUT);
    EXPECT_TRUE(sem.Inc(2));
    EXPECT_FALSE(sem.Inc(1));  // above the maximum
    EXPECT_EQ(sem.Wait(0), 0u);
    CZVPEvent ev;
    EXPECT_EQ(sem.Wait(ev, 0), 0u);
    EXPECT_EQ(sem.Wait(ev, 0), (DWORD)WAIT_TIMEOUT);
    ev.Set();
    EXPECT_EQ(sem.Wait(ev, 0), 1u);

    CZVPSemaphore broken(1, 5);  // initial count above the maximum: not made
    EXPECT_EQ(broken.Get(), nullptr);
    EXPECT_FALSE(broken.Inc(1));
    EXPECT_EQ(broken.Wait(INFINITE), 0u);
    EXPECT_EQ(broken.Wait(ev, INFINITE), 0u);
}

TEST(Mutex, LockExcludesAnotherThreadUntilUnlock) {
    CZVPMutex m;
    m.Lock(1000);
    bool other = true;
    {
        Thread t([&] { other = WaitForSingleObject(m.Get(), 0) != WAIT_TIMEOUT; });
        ASSERT_TRUE(t.Join());
    }
    EXPECT_FALSE(other);
    m.Unlock();
    {
        Thread t([&] {
            other = WaitForSingleObject(m.Get(), 0) == WAIT_OBJECT_0;
            if (other) ReleaseMutex(m.Get());
        });
        ASSERT_TRUE(t.Join());
    }
    EXPECT_TRUE(other);
}

TEST(MutexRun, NameIsHeldByOneGuardAtATime) {
    std::wstring name = UniqueName(L"guard");
    std::unique_ptr<CZVPMutexRun> first(new CZVPMutexRun);
    EXPECT_TRUE(first->HasRun());  // nothing held before SetRunName
    EXPECT_FALSE(first->SetRunName(nullptr));
    EXPECT_FALSE(first->SetRunName(L""));
    EXPECT_TRUE(first->HasRun());
    ASSERT_TRUE(first->SetRunName(name.c_str()));
    EXPECT_FALSE(first->HasRun());
    EXPECT_FALSE(first->SetRunName(name.c_str()));  // already holds one

    // Guards of other instances run on other threads (mutexes are recursive
    // on their owner thread).
    bool set = false, hasRun = false;
    {
        Thread t([&] {
            CZVPMutexRun second;
            set = second.SetRunName(name.c_str());
            hasRun = second.HasRun();
        });
        ASSERT_TRUE(t.Join());
    }
    EXPECT_TRUE(set);
    EXPECT_TRUE(hasRun);

    first.reset();
    {
        Thread t([&] {
            CZVPMutexRun third;
            set = third.SetRunName(name.c_str());
            hasRun = third.HasRun();
        });
        ASSERT_TRUE(t.Join());
    }
    EXPECT_TRUE(set);
    EXPECT_FALSE(hasRun);
}

// Two instances starting together: when both miss the open and both create,
// the one whose create found the mutex existing must not think it holds it.
TEST(MutexRun, RacingGuardsNeverBothHoldTheName) {
    for (int round = 0; round < 60; ++round) {
        std::wstring name = UniqueName(L"race");
        Barrier start(2), decided(2);
        bool holds[2] = {false, false};
        std::unique_ptr<Thread> t[2];
        for (int i = 0; i < 2; ++i) {
            t[i].reset(new Thread([&, i] {
                CZVPMutexRun guard;
                start.ArriveAndWait();
                guard.SetRunName(name.c_str());
                holds[i] = !guard.HasRun();
                decided.ArriveAndWait();  // keep the guard until both decided
            }));
        }
        for (auto& th : t) ASSERT_TRUE(th->Join());
        ASSERT_EQ((int)holds[0] + (int)holds[1], 1) << "round " << round;
    }
}
