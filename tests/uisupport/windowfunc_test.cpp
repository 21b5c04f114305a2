// Foreground hand-over, the process's topmost window and thread ids.
#include <gtest/gtest.h>
#include <windows.h>

#include <thread>

#include "display.h"
#include "handles.h"
#include "windowfunc.h"

using uitest::TestWindow;

namespace {
// The wait is limited to ten seconds, so the thread still ends if a failed check leaves the test
// before the event is set.
DWORD WINAPI WaitFor(void* event) { return WaitForSingleObject(static_cast<HANDLE>(event), 10000); }
}  // namespace

TEST(WindowFunc, ThreadIdOfAHandle) {
    vorello::unique_event go;
    ASSERT_TRUE(go.create());
    DWORD id = 0;
    // The thread stays blocked on the event while its id is looked up, so the handle names a
    // running thread.
    vorello::unique_handle thread(CreateThread(nullptr, 0, &WaitFor, go.get(), 0, &id));
    ASSERT_TRUE(thread);
    EXPECT_EQ(vorello::GetThreadID(thread.get()), id);
    // Another handle to the same thread names it too.
    HANDLE copy = nullptr;
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), thread.get(), GetCurrentProcess(), &copy, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    // The duplicate is a handle of its own and has to be closed separately.
    vorello::unique_handle own(copy);
    EXPECT_EQ(vorello::GetThreadID(own.get()), id);
    go.SetEvent();
    // The thread must finish with the event before the event's handle is closed at the end of the
    // test.
    WaitForSingleObject(thread.get(), 10000);
    // Not a thread at all.
    vorello::unique_event notThread;
    ASSERT_TRUE(notThread.create());
    EXPECT_EQ(vorello::GetThreadID(notThread.get()), 0u);
}

TEST(WindowFunc, TopmostVisibleWindowOfTheProcess) {
    EXPECT_EQ(vorello::GetProcessTopLevelHwnd(), nullptr);
    // Each of the first two windows lacks one condition: this one is topmost but hidden, the next
    // visible but not topmost. Only the third has both.
    TestWindow hidden(RECT{10, 10, 100, 100}, false, WS_EX_TOPMOST);
    TestWindow plain(RECT{10, 10, 100, 100}, true);
    EXPECT_EQ(vorello::GetProcessTopLevelHwnd(), nullptr);
    TestWindow top(RECT{20, 20, 120, 120}, true, WS_EX_TOPMOST);
    EXPECT_EQ(vorello::GetProcessTopLevelHwnd(), top.get());
}

TEST(WindowFunc, ShowAndSetForeWndRestoresAndActivates) {
    TestWindow first(RECT{10, 10, 200, 200}, true);
    TestWindow second(RECT{300, 10, 500, 200}, true);
    SetForegroundWindow(first.get());
    uitest::Pump();
    // SW_SHOW by itself leaves a minimised window minimised, so the call has to restore it as
    // well.
    ShowWindow(second.get(), SW_MINIMIZE);
    uitest::Pump();
    ASSERT_TRUE(IsIconic(second.get()));
    EXPECT_NE(vorello::ShowAndSetForeWnd(second.get(), SW_SHOW), 0);
    uitest::Pump();
    EXPECT_FALSE(IsIconic(second.get()));
    EXPECT_TRUE(IsWindowVisible(second.get()));
    EXPECT_EQ(GetForegroundWindow(), second.get());

    // From another thread, which does not own the foreground; this thread
    // keeps answering its windows' messages meanwhile.
    int result = 0;
    vorello::unique_event done;
    ASSERT_TRUE(done.create());
    // The result is a plain int written by the other thread; it is read only after join, which
    // orders the two accesses.
    std::thread other([&] {
        result = vorello::ShowAndSetForeWnd(first.get(), 0);
        done.SetEvent();
    });
    HANDLE handle = done.get();
    // Joining at once could deadlock: this thread owns both windows, and messages sent to them
    // from the other thread wait until it pumps. The unsigned subtraction stays right when the
    // tick count wraps.
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 20000;) {
        if (MsgWaitForMultipleObjects(1, &handle, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) break;
        uitest::Pump();
    }
    other.join();
    uitest::Pump();
    EXPECT_NE(result, 0);
    EXPECT_EQ(GetForegroundWindow(), first.get());
}
