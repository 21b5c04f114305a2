/*
 * Exercises the notification centre through its public calls: AddObserver hands back an owning
 * handle, dropping that handle unsubscribes, and PostNotification runs the callbacks before it
 * returns. Where order matters, a post carries a Calls record as its data, the recorders append
 * their tags to it, and the test compares the resulting sequence. Ids and cell lists are looked up
 * by name and outlive a single call, so each test works on names of its own. The later tests use
 * gates to hold one post inside a callback while another thread changes the list, and the last one
 * runs the same changes freely under load.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "notificationcenter.h"
#include "syncpoints.h"

using testsync::Gate;
using testsync::Thread;
using vorello::AddObserver;
using vorello::Notification;
using vorello::Observer;
using vorello::PostNotification;

namespace {

// The handle is the subscription: a reset, or the end of its scope, removes the observer.
typedef std::unique_ptr<Observer> Sub;

// What one post saw, in call order. A post is delivered on its own thread,
// so only that thread appends.
struct Calls {
    std::vector<int> order;
};

// The callback casts the data without a check, so a name that has a recorder on it must be posted
// with a Calls pointer and not with null.
Sub Recorder(const std::wstring& name, int tag) {
    return AddObserver(name, [tag](Notification& n) { static_cast<Calls*>(n.data)->order.push_back(tag); });
}

// The record lives on this stack frame, which works because delivery is synchronous: no callback
// for this post runs after PostNotification returns.
std::vector<int> Post(const std::wstring& name) {
    Calls calls;
    PostNotification(name, &calls);
    return calls.order;
}

}  // namespace

TEST(NotificationCenter, PostToAnUnknownNameDoesNothingAndMakesNoId) {
    const std::wstring name = L"Test_NeverSubscribed";
    EXPECT_TRUE(Post(name).empty());
    // Asked after the post, so 0 shows that neither posting nor the lookup itself registers a
    // name.
    EXPECT_EQ(vorello::GetNotificationId(name), 0);
}

TEST(NotificationCenter, EmptyCallbackIsRefused) {
    EXPECT_EQ(AddObserver(L"Test_Empty", std::function<void(Notification&)>()), nullptr);
}

TEST(NotificationCenter, DeliversInSubscriptionOrderAndSkipsAGoneObserver) {
    const std::wstring name = L"Test_Order";
    Sub a = Recorder(name, 1), b = Recorder(name, 2), c = Recorder(name, 3);
    EXPECT_EQ(Post(name), (std::vector<int>{1, 2, 3}));
    b.reset();
    EXPECT_EQ(Post(name), (std::vector<int>{1, 3}));
    // Data and name arrive as posted.
    int value = 42;
    Notification seen;
    Sub d = AddObserver(name, [&seen](Notification& n) { seen = n; });
    Notification n(name, &value);
    Calls calls;
    // Observers 1 and 3 are still subscribed and treat the data as Calls, so the pointer to value
    // has to be replaced before the post.
    n.data = &calls;
    PostNotification(n);
    EXPECT_EQ(seen.name, name);
    EXPECT_EQ(seen.data, &calls);
}

TEST(NotificationCenter, ObserverThatRemovesItselfIsNotCalledAgain) {
    const std::wstring name = L"Test_SelfRemove";
    Sub a = Recorder(name, 1);
    // Declared ahead of the subscription so that the callback can capture it and drop its own
    // handle.
    Sub self;
    int selfCalls = 0;
    self = AddObserver(name, [&](Notification& n) {
        ++selfCalls;
        static_cast<Calls*>(n.data)->order.push_back(2);
        // Kept as the last statement, so the callback uses no capture once its own observer has
        // been destroyed.
        self.reset();
    });
    Sub c = Recorder(name, 3);
    EXPECT_EQ(Post(name), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(Post(name), (std::vector<int>{1, 3}));
    EXPECT_EQ(selfCalls, 1);
    // The cells of observers 1 and 3 remain; the one given up in mid-post has been taken out by
    // now.
    EXPECT_EQ(vorello::GetNotificationCellCount(name), 2u);
}

TEST(NotificationCenter, NameKeepsItsIdAfterTheLastObserverLeft) {
    const std::wstring name = L"Test_SameId";
    Sub a = Recorder(name, 1);
    const int id = vorello::GetNotificationId(name);
    EXPECT_GT(id, 0);
    a.reset();
    EXPECT_EQ(vorello::GetNotificationCellCount(name), 0u);
    Sub b = Recorder(name, 2);
    // The list was empty in between, yet the name still maps to the same number, so an id fetched
    // earlier stays valid.
    EXPECT_EQ(vorello::GetNotificationId(name), id);
    EXPECT_NE(vorello::GetNotificationId(L"Test_SameIdOther"), id);
}

TEST(NotificationCenter, ObserverAddedDuringAPostIsReachedInIt) {
    const std::wstring name = L"Test_AddDuring";
    Sub late;
    Sub a = AddObserver(name, [&](Notification& n) {
        static_cast<Calls*>(n.data)->order.push_back(1);
        // The guard limits this to one addition. The new observer joins the end of the list while
        // the walk is still at the first one, so the same post reaches it after 2.
        if (!late) late = Recorder(name, 9);
    });
    Sub b = Recorder(name, 2);
    EXPECT_EQ(Post(name), (std::vector<int>{1, 2, 9}));
    EXPECT_EQ(Post(name), (std::vector<int>{1, 2, 9}));
}

// A cell emptied during a post must not take a later subscriber ahead of
// older ones.
TEST(NotificationCenter, NewObserverGoesLastAfterARemovalDuringAPost) {
    const std::wstring name = L"Test_NoCellReuse";
    // These exist before the first observer because its callback captures b. They are filled
    // afterwards, which puts their cells behind it.
    Sub b, c;
    Sub a = AddObserver(name, [&](Notification& n) {
        static_cast<Calls*>(n.data)->order.push_back(1);
        // Runs before the walk gets to b, so tag 2 is missing even from the first post. On later
        // posts the handle is already null and the reset does nothing.
        b.reset();
    });
    b = Recorder(name, 2);
    c = Recorder(name, 3);
    EXPECT_EQ(Post(name), (std::vector<int>{1, 3}));
    // Were b's old cell used again, the next post would give 1, 4, 3 instead of 1, 3, 4.
    Sub d = Recorder(name, 4);
    EXPECT_EQ(Post(name), (std::vector<int>{1, 3, 4}));
    EXPECT_EQ(vorello::GetNotificationCellCount(name), 3u);
}

// Two posts of one name at once: the one that ends first must not leave
// the other walking a list whose cells are freed under it.
TEST(NotificationCenter, ConcurrentPostsOfOneNameEachReachEveryone) {
    const std::wstring name = L"Test_Concurrent";
    Gate blocked, release;
    // Zero is no thread's id, so x blocks nobody until the first poster stores its own id. The
    // main thread's post then passes straight through x.
    std::atomic<DWORD> blockOn{0};
    std::atomic<int> yCalls{0};
    Sub x = AddObserver(name, [&](Notification&) {
        if (GetCurrentThreadId() == blockOn) {
            blocked.Open();
            release.WaitOpen();
        }
    });
    Sub y = AddObserver(name, [&](Notification&) { ++yCalls; });
    Thread first([&] {
        blockOn = GetCurrentThreadId();
        PostNotification(name, nullptr);
    });
    ASSERT_TRUE(blocked.WaitOpen());
    PostNotification(name, nullptr);  // a whole second post while the first waits in x
    EXPECT_EQ(yCalls, 1);
    // Must return while x's callback is still running on the other thread. If removal waited for
    // running callbacks, this would deadlock, since the gate opens only on the next line.
    x.reset();  // the first post's cursor sits on x's cell
    release.Open();
    ASSERT_TRUE(first.Join());
    // One call from the main thread's post and one from the first post, which found its way from
    // the removed cell on to y.
    EXPECT_EQ(yCalls, 2);
    EXPECT_EQ(vorello::GetNotificationCellCount(name), 1u);
}

TEST(NotificationCenter, ListEmptiedDuringAPostIsKeptForIt) {
    const std::wstring name = L"Test_EmptiedDuring";
    Gate blocked, release;
    std::atomic<int> zCalls{0};
    Sub x = AddObserver(name, [&](Notification&) {
        blocked.Open();
        release.WaitOpen();
    });
    Thread poster([&] { PostNotification(name, nullptr); });
    ASSERT_TRUE(blocked.WaitOpen());
    x.reset();  // the only observer: its list is now empty
    Sub z = AddObserver(name, [&](Notification&) { ++zCalls; });
    release.Open();
    ASSERT_TRUE(poster.Join());
    // Whether the interrupted post still reaches z is left open, so 0 and 1 are both accepted. The
    // post below must then bring the count to at least 1.
    EXPECT_LE(zCalls.load(), 1);
    EXPECT_EQ(vorello::GetNotificationCellCount(name), 1u);
    PostNotification(name, nullptr);
    EXPECT_GE(zCalls.load(), 1);
}

// Subscribers come and go from several threads and from inside callbacks
// while posts run. Every stable subscriber gets each post once, in order;
// a transient one at most once; nothing is left behind.
TEST(NotificationCenter, StressOfSubscribersChangingDuringPosts) {
    const std::wstring name = L"Test_Stress";
    auto token = std::make_shared<int>(0);  // every callback holds a copy
    const int kStable = 5;
    std::vector<Sub> stable;
    std::mutex innerLock;
    std::vector<Sub> inner;  // made inside callbacks, dropped by the next one
    // Transient tags start far above the stable ones, so a poster can tell them apart by comparing
    // with kStable.
    std::atomic<int> nextTag{1000};
    for (int i = 0; i < kStable; ++i) {
        stable.push_back(AddObserver(name, [i, token, &innerLock, &inner, &nextTag, &name](Notification& n) {
            static_cast<Calls*>(n.data)->order.push_back(i);
            // Only the middle subscriber creates observers, so the list changes while the walk has
            // cells on both sides.
            if (i != 2) return;
            int tag = nextTag++;
            Sub made = AddObserver(name, [tag, token](Notification& m) {
                static_cast<Calls*>(m.data)->order.push_back(tag);
            });
            // Declared outside the locked block so that the evicted observer is destroyed after
            // innerLock is released. AddObserver also runs before the lock is taken, so these
            // callbacks never enter the notification centre while holding it.
            Sub old;
            {
                std::lock_guard<std::mutex> hold(innerLock);
                inner.push_back(std::move(made));
                if (inner.size() > 3) {
                    old = std::move(inner.front());
                    inner.erase(inner.begin());
                }
            }
        }));
    }

    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    auto churn = [&] {
        std::vector<Sub> mine;
        for (int k = 0; !stop || !mine.empty(); ++k) {
            if (!stop && mine.size() < 8) {
                int tag = nextTag++;
                mine.push_back(AddObserver(name, [tag, token](Notification& m) {
                    static_cast<Calls*>(m.data)->order.push_back(tag);
                }));
            } else {
                // The position moves with k so removals hit different places: with eight held, k =
                // 8 erases index 0, k = 9 adds one, and k = 10 erases index 2.
                mine.erase(mine.begin() + (k % mine.size()));
            }
        }
    };
    auto poster = [&] {
        for (int p = 0; p < 300; ++p) {
            std::vector<int> order = Post(name);
            std::vector<int> stableSeen;
            std::map<int, int> transient;
            for (int tag : order) {
                if (tag < kStable) stableSeen.push_back(tag);
                else ++transient[tag];
            }
            // An exact comparison, so a stable subscriber that is missed, repeated or out of order
            // counts as a failure.
            if (stableSeen != std::vector<int>{0, 1, 2, 3, 4}) ++failures;
            for (const auto& t : transient)
                if (t.second > 1) ++failures;
        }
    };
    {
        Thread c1(churn), c2(churn);
        {
            // This relies on Thread's destructor waiting: the posters finish at the inner brace,
            // and only then is stop set. Setting it after the outer brace would leave the churn
            // threads running for ever.
            Thread p1(poster), p2(poster), p3(poster);
        }
        stop = true;
    }
    EXPECT_EQ(failures.load(), 0);

    stable.clear();
    inner.clear();
    EXPECT_EQ(vorello::GetNotificationCellCount(name), 0u);
    // Only the test's own copy is left, which proves that every callback holding the token was
    // destroyed, not merely unlinked.
    EXPECT_EQ(token.use_count(), 1);
}
