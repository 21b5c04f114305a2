/*
 * Exercises a reference-counted pointer and its XData record, mostly by watching when destructors
 * run. Counted keeps running totals that are not reset between tests, so a test that needs them
 * takes a snapshot of destroyed first and checks the difference. The earlier tests cover release,
 * detaching, assignment and array delete on one thread; the last one has several threads copy and
 * drop references to one object at once.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <memory>
#include <vector>

#include "syncpoints.h"
#include "zvpshareptr.h"

namespace {

struct Counted {
    // Changed with interlocked calls because the last reference may be dropped on any of the
    // threads.
    static volatile LONG alive;
    static volatile LONG destroyed;
    Counted() { InterlockedIncrement(&alive); }
    virtual ~Counted() {
        InterlockedDecrement(&alive);
        InterlockedIncrement(&destroyed);
    }
};
volatile LONG Counted::alive = 0;
volatile LONG Counted::destroyed = 0;

struct Derived : Counted {
    static int derivedGone;
    // Runs for a delete through a Counted pointer only because the base destructor is virtual.
    ~Derived() override { ++derivedGone; }
};
int Derived::derivedGone = 0;

typedef CZVPSharePtr<Counted, 0, 0> Plain;
typedef CZVPSharePtr<Counted, 0, 1> Shared;

}  // namespace

TEST(SharePtr, ReleaseWithFreeOnEmptyGivesMinusOne) {
    Plain::XData empty;
    EXPECT_EQ(empty.Release(true), -1);
    EXPECT_EQ(empty.m_pObj, nullptr);
}

TEST(SharePtr, LastReleaseFreesThroughTheVirtualDestructor) {
    Derived::derivedGone = 0;
    Plain::XData data(new Derived);
    EXPECT_EQ(data.Release(true), 0);
    EXPECT_EQ(Derived::derivedGone, 1);
    EXPECT_EQ(data.m_pObj, nullptr);
    EXPECT_EQ(data.m_pCount, nullptr);
}

TEST(SharePtr, DetachOnLastReferenceHandsTheObjectOver) {
    LONG before = Counted::destroyed;
    Plain p(new Counted);
    Counted* raw = p.Get();
    Counted* got = p.Release();
    EXPECT_EQ(got, raw);
    EXPECT_FALSE(p.IsValid());
    EXPECT_EQ(Counted::destroyed, before);  // still alive: the caller owns it
    delete got;
    EXPECT_EQ(Counted::destroyed, before + 1);
}

TEST(SharePtr, DetachOnSharedReferenceLeavesTheOthersOwning) {
    LONG before = Counted::destroyed;
    Plain a(new Counted);
    Plain b(a);
    EXPECT_EQ(a.UseCount(), 2);
    // b gives up its share, so the count goes from 2 to 1; a still owns the returned pointer,
    // which must not be deleted here.
    EXPECT_EQ(b.Release(), a.Get());
    EXPECT_FALSE(b.IsValid());
    EXPECT_EQ(a.UseCount(), 1);
    a = Plain();
    EXPECT_EQ(Counted::destroyed, before + 1);
}

TEST(SharePtr, AssigningTheHeldPointerChangesNothing) {
    Plain a(new Counted);
    Plain b(a);
    Counted* raw = a.Get();
    // b shares this object, so starting a new count for raw would leave two groups of owners that
    // each delete it.
    a = raw;
    EXPECT_EQ(a.Get(), raw);
    EXPECT_EQ(a.UseCount(), 2);
    a = b;  // same object
    EXPECT_EQ(a.UseCount(), 2);
    a = a;
    EXPECT_EQ(a.UseCount(), 2);
}

TEST(SharePtr, AssignmentReleasesTheOldObject) {
    LONG before = Counted::destroyed;
    Plain a(new Counted);
    a = new Counted;
    EXPECT_EQ(Counted::destroyed, before + 1);
    a = static_cast<Counted*>(nullptr);
    EXPECT_EQ(Counted::destroyed, before + 2);
    EXPECT_FALSE(a.IsValid());
    EXPECT_EQ(a.UseCount(), 0);
}

TEST(SharePtr, ArrayFlagFreesWithArrayDelete) {
    LONG before = Counted::destroyed;
    { CZVPSharePtr<Counted, 1, 0> arr(new Counted[3]); }
    EXPECT_EQ(Counted::destroyed, before + 3);
}

// Copies made and dropped on many threads free the object exactly once.
TEST(SharePtr, ThreadSafeCopiesFreeTheObjectOnce) {
    LONG before = Counted::destroyed;
    Shared* root = new Shared(new Counted);
    // Four workers plus this thread, so that deleting root overlaps the copying.
    testsync::Barrier start(5);
    std::vector<std::unique_ptr<testsync::Thread>> threads;
    for (int t = 0; t < 4; ++t) {
        // Copied before the thread exists, so the object stays alive however early root is
        // deleted.
        Shared mine(*root);
        threads.emplace_back(new testsync::Thread([&start, mine] {
            start.ArriveAndWait();
            for (int i = 0; i < 5000; ++i) {
                Shared copy(mine);
                Shared other;
                other = copy;
            }
        }));
    }
    start.ArriveAndWait();
    delete root;
    threads.clear();  // joins; each thread's lambda copy goes with it
    EXPECT_EQ(Counted::destroyed, before + 1);
}
