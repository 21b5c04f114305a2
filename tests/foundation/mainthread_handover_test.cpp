// Hand-over to the library's main thread (the thread that loaded the
// library: this executable's main thread) and from the user-interface thread
// to a thread of its own.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <vector>

#include "changetomainthread.h"
#include "dllmain.h"
#include "importpatch.h"
#include "loglines.h"
#include "syncpoints.h"

using testsync::Gate;
using testsync::Thread;

namespace {

// Pumps the calling (main) thread's messages, handing each to the library as
// the client's loop does, until the event is set.
void PumpUntil(HANDLE done) {
    // The 10 seconds start anew with each wake-up, so they limit the silence between messages and
    // not the whole wait. A failed ASSERT_EQ leaves only this function; the calling test goes on
    // to its own checks.
    for (;;) {
        DWORD woken = MsgWaitForMultipleObjects(1, &done, FALSE, 10000, QS_ALLINPUT);
        if (woken == WAIT_OBJECT_0 || woken == WAIT_TIMEOUT || woken == WAIT_FAILED) {
            ASSERT_EQ(woken, WAIT_OBJECT_0) << "main thread pump gave up";
            return;
        }
        MSG msg;
        // The queue is emptied completely before the next wait, because MsgWaitForMultipleObjects
        // does not wake for messages that were already there when the queue was last looked at.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // Requests from RunOnMainThread are posted to the thread and have no window, so
            // DispatchMessageW would drop them. The library has to see each message first.
            vorello::ProcessMsgOnMainThread(msg);
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
}

// The caller fills in value before the hand-over; RecordThread notes the thread it ran on and
// returns twice the value, so each caller can recognise its own answer.
struct Call {
    DWORD ranOn = 0;
    unsigned long value = 0;
};

DWORD WINAPI RecordThread(void* p) {
    Call* call = static_cast<Call*>(p);
    call->ranOn = GetCurrentThreadId();
    return call->value * 2;
}

// Drains what is left in the calling thread's queue (a WM_QUIT included).
void DrainQueue() {
    // PeekMessageW hands out WM_QUIT like any other message, so the loop ends only when the queue
    // is empty.
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
}

}  // namespace

TEST(RunOnMainThread, ManyCallersGetTheirOwnResultFromTheMainThread) {
    const DWORD mainId = GetCurrentThreadId();
    ASSERT_EQ(vorello::GetLibraryMainThreadId(), mainId);
    MSG queue;
    PeekMessageW(&queue, nullptr, 0, 0, PM_NOREMOVE);  // the client's loop has its queue
    const int kThreads = 6, kEach = 25;
    // Sized in advance so that each thread works on slots of its own without a lock. Call 3 of
    // thread 2 uses slot 2 * 25 + 3 = 53 with value 2003 and expects 4006.
    std::vector<Call> calls(kThreads * kEach);
    std::atomic<int> wrong(0);
    testsync::Latch finished(kThreads);
    Gate allDone;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(new Thread([&, t] {
            for (int i = 0; i < kEach; ++i) {
                Call& c = calls[t * kEach + i];
                c.value = 1000 * t + i;
                if (vorello::RunOnMainThread(RecordThread, &c) != c.value * 2) ++wrong;
            }
            finished.Arrive();
            // Wait(0) only asks whether all the threads have arrived. The last one to arrive finds
            // that they have and opens the gate that ends the pump on the main thread.
            if (finished.Wait(0)) allDone.Open();
        }));
    }
    PumpUntil(allDone.Get());
    threads.clear();
    EXPECT_EQ(wrong.load(), 0);
    for (const Call& c : calls) EXPECT_EQ(c.ranOn, mainId);
}

TEST(RunOnMainThread, OnTheMainThreadRunsDirectly) {
    // Nobody pumps messages during this call, so a request posted to the queue instead of run in
    // place would never be answered.
    Call c;
    c.value = 21;
    EXPECT_EQ(vorello::RunOnMainThread(RecordThread, &c), 42u);
    EXPECT_EQ(c.ranOn, GetCurrentThreadId());
}

namespace {

struct QuitDuringCall {
    DWORD caller;
};

DWORD WINAPI PostQuitToCaller(void* p) {
    // The host quits its loop while the request is being served.
    PostThreadMessageW(static_cast<QuitDuringCall*>(p)->caller, WM_QUIT, 7, 0);
    return 5;
}

}  // namespace

TEST(RunOnMainThread, TheHostsQuitIsPostedAgainAfterTheReply) {
    Gate done;
    unsigned long result = 0;
    bool quitAfter = false;
    WPARAM quitCode = 0;
    Thread caller([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);  // a queue of its own
        QuitDuringCall q = {GetCurrentThreadId()};
        result = vorello::RunOnMainThread(PostQuitToCaller, &q);
        // The caller met the quit while it was waiting for the reply. It must be back in the queue
        // after the call, with its exit code 7, or the host's loop would never end.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                quitAfter = true;
                quitCode = msg.wParam;
            }
        }
        done.Open();
    });
    PumpUntil(done.Get());
    caller.Join();
    EXPECT_EQ(result, 5u);
    EXPECT_TRUE(quitAfter);
    EXPECT_EQ(quitCode, 7u);
}

namespace {

LONG g_forgedRuns = 0;
DWORD WINAPI ForgedRequest(void*) {
    InterlockedIncrement(&g_forgedRuns);
    return 0;
}

}  // namespace

TEST(ProcessMsgOnMainThread, ServesOnlyRequestsOfTheLibrary) {
    // A block shaped like a request, but never posted by RunOnMainThread.
    struct {
        LPTHREAD_START_ROUTINE fn;
        void* arg;
        DWORD caller;
        DWORD a, b;
    } forged = {ForgedRequest, nullptr, GetCurrentThreadId(), 0, 0};
    const DWORD mainId = vorello::GetLibraryMainThreadId();
    struct Case {
        HWND hwnd;
        UINT message;
        LPARAM lParam;
    };
    const Case cases[] = {
        {nullptr, WM_USER, static_cast<LPARAM>(mainId)},      // not one of ours
        {nullptr, WM_USER, static_cast<LPARAM>(mainId + 1)},  // not for the main thread
        {nullptr, WM_USER + 1, static_cast<LPARAM>(mainId)},  // another message
        {HWND_MESSAGE, WM_USER, static_cast<LPARAM>(mainId)}, // a window's message
    };
    // All four messages carry the same block, so a single wrongly accepted one would run
    // ForgedRequest and raise the counter.
    for (const Case& c : cases) {
        MSG msg = {};
        msg.hwnd = c.hwnd;
        msg.message = c.message;
        msg.wParam = reinterpret_cast<WPARAM>(&forged);
        msg.lParam = c.lParam;
        vorello::ProcessMsgOnMainThread(msg);
    }
    EXPECT_EQ(g_forgedRuns, 0);
    DrainQueue();
}

namespace {

BOOL WINAPI FailingPostThreadMessage(DWORD, UINT, WPARAM, LPARAM) {
    // This error code is 1816, the number the test looks for in the log line.
    SetLastError(ERROR_NOT_ENOUGH_QUOTA);
    return FALSE;
}

LONG g_unservedRuns = 0;
DWORD WINAPI CountRun(void*) {
    InterlockedIncrement(&g_unservedRuns);
    return 1;
}

}  // namespace

TEST(RunOnMainThread, AFailedPostReturnsAtOnce) {
    LogLines log;
    unsigned long result = 0;
    {
        ImportPatch patch("PostThreadMessageW", reinterpret_cast<void*>(&FailingPostThreadMessage), L"user32.dll");
        ASSERT_TRUE(patch.patched());
        // The call has to come from another thread, because on the main thread the function would
        // run directly and nothing would be posted.
        Thread caller([&] { result = vorello::RunOnMainThread(CountRun, nullptr); });
        // Nobody pumps here: a caller that waited for a reply would hang.
        ASSERT_TRUE(caller.Join(10000));
    }
    EXPECT_EQ(result, vorello::kHandOverFailed);
    EXPECT_EQ(g_unservedRuns, 0);
    EXPECT_TRUE(log.Has(L"vorello::RunOnMainThread, PostThreadMessage failed, err = 1816")) << log.All();
}

// ---------------------------------------------------------------- RunOnOtherThread

namespace {

const UINT kPing = WM_APP + 5;

// Shared by the thread that owns the window and the worker. The window procedure opens pinged on
// the first; NeedsTheUiThread fills in ranOn and functionFinished on the second.
struct UiThread {
    HWND window = nullptr;
    Gate pinged;
    volatile LONG functionFinished = 0;
    DWORD uiThreadId = 0;
    DWORD ranOn = 0;
};

LRESULT CALLBACK UiProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // The pointer is stored only after CreateWindowExW returns, so messages sent during creation
    // must not use it. They take the default path, and only kPing reads it.
    if (message == kPing) {
        reinterpret_cast<UiThread*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA))->pinged.Open();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

HWND MakeMessageWindow(UiThread* ui) {
    WNDCLASSW wc = {};
    wc.lpfnWndProc = UiProc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"vc-test-handover-ui";
    RegisterClassW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(ui));
    return hwnd;
}

DWORD WINAPI NeedsTheUiThread(void* p) {
    UiThread* ui = static_cast<UiThread*>(p);
    ui->ranOn = GetCurrentThreadId();
    // A stray WM_USER like the worker's own must not end the caller's wait,
    PostThreadMessageW(ui->uiThreadId, WM_USER, 0, 0);
    // the host's quit is kept for later,
    PostThreadMessageW(ui->uiThreadId, WM_QUIT, 3, 0);
    // and the caller keeps serving its windows while we run.
    PostMessageW(ui->window, kPing, 0, 0);
    // The gate opens only if the waiting caller dispatches the ping. If it does not, the function
    // gives up after 10 seconds and returns 0, so the test fails without hanging.
    if (!ui->pinged.WaitOpen(10000)) return 0;
    InterlockedExchange(&ui->functionFinished, 1);
    return 42;
}

}  // namespace

TEST(RunOnOtherThread, CallerKeepsPumpingAndRepostsTheQuit) {
    UiThread ui;
    ui.uiThreadId = GetCurrentThreadId();
    ui.window = MakeMessageWindow(&ui);
    ASSERT_NE(ui.window, nullptr);
    // Removes older messages, so that what is counted after the call can only come from the call
    // itself.
    DrainQueue();
    unsigned long result = vorello::RunOnOtherThread(NeedsTheUiThread, &ui);
    EXPECT_EQ(result, 42u);
    EXPECT_EQ(ui.functionFinished, 1);
    EXPECT_NE(ui.ranOn, ui.uiThreadId);
    // The worker's own message was taken; the quit is back, with exit code 0.
    int quits = 0, workerMessages = 0;
    // 99 is neither the posted exit code 3 nor the expected 0, so a 0 at the end must have been
    // read from a message.
    WPARAM code = 99;
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) ++quits, code = msg.wParam;
        // Thread messages have no window, which tells them from window messages with the same
        // number. The count covers the stray WM_USER posted by the function too, so both must have
        // been taken during the wait.
        if (msg.message == WM_USER && msg.hwnd == nullptr) ++workerMessages;
    }
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(code, 0u);
    EXPECT_EQ(workerMessages, 0);
    DestroyWindow(ui.window);
}

namespace {

DWORD WINAPI Quick(void* p) { return *static_cast<DWORD*>(p) + 1; }

}  // namespace

TEST(RunOnOtherThread, ReturnsTheResultOfEveryRunWithoutLeftovers) {
    DrainQueue();
    // The worker reads i through a pointer, so each call must wait for it before the loop moves
    // on. Fifty rounds would also leave many messages behind if any round kept one in the queue.
    for (DWORD i = 0; i < 50; ++i) EXPECT_EQ(vorello::RunOnOtherThread(Quick, &i), i + 1);
    MSG msg;
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "left message " << msg.message;
}

TEST(RunOnOtherThread, AWorkerWhoseMessageIsLostStillReleasesTheCaller) {
    DrainQueue();
    ImportPatch patch("PostThreadMessageW", reinterpret_cast<void*>(&FailingPostThreadMessage), L"user32.dll");
    ASSERT_TRUE(patch.patched());
    DWORD arg = 9;
    // The worker's closing message cannot be posted here, yet the result still has to come back:
    // the caller must also notice the end of the thread itself.
    EXPECT_EQ(vorello::RunOnOtherThread(Quick, &arg), 10u);
}

namespace {

uintptr_t __cdecl FailingBeginThread(void*, unsigned, unsigned(__stdcall*)(void*), void*, unsigned, unsigned*) {
    // Reports failure as the real _beginthreadex does, with a return value of 0 and the reason in
    // errno.
    errno = EAGAIN;
    return 0;
}

}  // namespace

TEST(RunOnOtherThread, AThreadThatCannotStartFailsAtOnce) {
    LogLines log;
    ImportPatch patch("_beginthreadex", reinterpret_cast<void*>(&FailingBeginThread), L"msvcrt.dll");
    ASSERT_TRUE(patch.patched());
    DWORD arg = 1;
    EXPECT_EQ(vorello::RunOnOtherThread(Quick, &arg), vorello::kHandOverFailed);
    EXPECT_TRUE(log.Has(L"vorello::RunOnOtherThread, _beginthreadex failed")) << log.All();
}

// ---------------------------------------------------------------- CChangeToMainThread

namespace {

// The control exports of the stand-in main module beside this executable.
struct MainModule {
    HMODULE module = LoadLibraryW(L"Vorello.dll");
    template <class F>
    F Get(const char* name) {
        return module ? reinterpret_cast<F>(GetProcAddress(module, name)) : nullptr;
    }
    void SetMainThreadId(DWORD id) { Get<void(__cdecl*)(DWORD)>("StandinSetMainThreadId")(id); }
    void SetWindow(const wchar_t* name, HWND window) {
        Get<void(__cdecl*)(const wchar_t*, HWND)>("StandinSetWindow")(name, window);
    }
};

MainModule& Module() {
    // Loaded at the first use and not at program start; the handle is kept until the process ends.
    static MainModule m;
    return m;
}

// Made on this (main) thread while the main module answers 0, which names no
// thread: the creating thread is taken.
CChangeToMainThread& Misc() {
    // The lambda runs once, so the answer 0 is in place before the instance is made. Later calls,
    // from whichever thread, get the same pointer.
    static CChangeToMainThread* misc = [] {
        EXPECT_NE(Module().module, nullptr);
        Module().SetMainThreadId(0);
        return &CChangeToMainThread::GetInstanceMisc();
    }();
    return *misc;
}

// The client's main window: answers 8042 by running one task of Misc.
struct MainWindow {
    HWND hwnd = nullptr;
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == CChangeToMainThread::kRunTaskMessage) {
            Misc().RunOtherThreadTask();
            return 0;
        }
        return DefWindowProcW(hwnd, message, wParam, lParam);
    }
    MainWindow() {
        WNDCLASSW wc = {};
        wc.lpfnWndProc = Proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"vc-test-main-wnd";
        // A later object registers the same class again. That registration fails, but the class is
        // still there and the window can be created from it.
        RegisterClassW(&wc);
        hwnd = CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
        Module().SetWindow(L"MainWnd", hwnd);
    }
    ~MainWindow() {
        // The name is withdrawn before the window goes, so that a lookup cannot return a handle
        // being destroyed. A test may have destroyed the window already, hence the IsWindow check.
        Module().SetWindow(L"MainWnd", nullptr);
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    }
};

// Waits (bounded) until a message is posted to this thread's queue.
bool WaitForPostedMessage() {
    MSG msg;
    // Up to 100 rounds of 100 ms, about 10 seconds. PM_NOREMOVE leaves the message in the queue,
    // so the caller can still decide what happens to it.
    for (int i = 0; i < 100; ++i) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE)) return true;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_POSTMESSAGE);
    }
    return false;
}

}  // namespace

TEST(ChangeToMainThread, OnItsMainThreadATaskRunsBeforeThePostReturns) {
    CChangeToMainThread& misc = Misc();
    ASSERT_EQ(misc.GetMainThreadId(), GetCurrentThreadId());
    for (bool wait : {false, true}) {
        int ran = 0;
        EXPECT_EQ(misc.PostMainThreadExe([&ran] { ++ran; }, wait), 1);
        EXPECT_EQ(ran, 1);
    }
    EXPECT_EQ(misc.GetPendingCount(), 0u);
}

TEST(ChangeToMainThread, TheMainModulesThreadIsTakenAlsoWhenMadeElsewhere) {
    ASSERT_NE(Module().module, nullptr);
    const DWORD mainId = GetCurrentThreadId();
    // Set before the threads start, so whichever of them makes the instance finds this thread
    // named as the main one and does not take itself.
    Module().SetMainThreadId(mainId);
    std::vector<CChangeToMainThread*> seen(8, nullptr);
    // Releases all eight threads together, so that their first calls to GetInstanceTimer overlap
    // as far as possible.
    testsync::Barrier start(8);
    {
        std::vector<std::unique_ptr<Thread>> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back(new Thread([&, i] {
                start.ArriveAndWait();
                seen[i] = &CChangeToMainThread::GetInstanceTimer();
            }));
    }
    Module().SetMainThreadId(0);
    for (CChangeToMainThread* p : seen) EXPECT_EQ(p, seen[0]);
    EXPECT_NE(seen[0], &Misc());
    EXPECT_EQ(seen[0]->GetMainThreadId(), mainId);
    int ran = 0;
    EXPECT_EQ(seen[0]->PostMainThreadExe([&ran] { ++ran; }, false), 1);
    EXPECT_EQ(ran, 1);
}

TEST(ChangeToMainThread, WithoutMainWndNothingIsQueuedAndThePostFails) {
    LogLines log;
    CChangeToMainThread& misc = Misc();
    for (bool wait : {false, true}) {
        LONG ran = 0;
        int result = -1;
        Thread poster([&] { result = misc.PostMainThreadExe([&ran] { InterlockedIncrement(&ran); }, wait); });
        ASSERT_TRUE(poster.Join(10000)) << "a poster waited for a window that does not exist";
        EXPECT_EQ(result, 0);
        // Running a task by hand would show one that was queued in spite of the failure; ran
        // staying 0 proves that there was none.
        misc.RunOtherThreadTask();
        EXPECT_EQ(ran, 0);
        EXPECT_EQ(misc.GetPendingCount(), 0u);
    }
    EXPECT_TRUE(log.Has(L"CChangeToMainThread::PostMainThreadExe, no MainWnd, task not posted")) << log.All();
}

TEST(ChangeToMainThread, WaitedPostsFromManyThreadsRunOnceInEachPostersOrder) {
    MainWindow window;
    ASSERT_NE(window.hwnd, nullptr);
    const DWORD mainId = GetCurrentThreadId();
    const int kThreads = 6, kEach = 40;
    std::vector<std::vector<int>> ran(kThreads);  // touched on the main thread only
    std::atomic<int> offThread(0), failed(0);
    testsync::Latch finished(kThreads);
    Gate allDone;
    std::vector<std::unique_ptr<Thread>> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(new Thread([&, t] {
            for (int i = 0; i < kEach; ++i) {
                bool wait = (i % 4) != 3;  // some posters do not wait
                // t and i are copied into the task, because a post that does not wait may run only
                // after the loop has moved on.
                int r = Misc().PostMainThreadExe(
                    [&, t, i] {
                        if (GetCurrentThreadId() != mainId) ++offThread;
                        ran[t].push_back(i);
                    },
                    wait);
                if (r != 1) ++failed;
            }
            // The last post waits, so everything of this poster ran.
            Misc().PostMainThreadExe([] {}, true);
            finished.Arrive();
            if (finished.Wait(0)) allDone.Open();
        }));
    }
    PumpUntil(allDone.Get());
    threads.clear();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(offThread.load(), 0);
    std::vector<int> expected;
    for (int i = 0; i < kEach; ++i) expected.push_back(i);
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(ran[t], expected) << "poster " << t;
    EXPECT_EQ(Misc().GetPendingCount(), 0u);
}

TEST(ChangeToMainThread, AWaitingPosterIsReleasedWhenTheWindowIsDestroyed) {
    MainWindow window;
    MSG msg;
    // An old message would satisfy WaitForPostedMessage below before the poster has queued
    // anything.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    LONG ran = 0;
    int result = -1;
    Thread poster([&] { result = Misc().PostMainThreadExe([&ran] { InterlockedIncrement(&ran); }, true); });
    // The message is in the window's queue; the client shuts down without
    // taking it.
    ASSERT_TRUE(WaitForPostedMessage());
    // The queued message disappears with the window. The poster must then return 0, and its task
    // must be taken out of the queue as well, since it refers to variables of this test.
    DestroyWindow(window.hwnd);
    ASSERT_TRUE(poster.Join(10000)) << "the poster still waits for a window that is gone";
    EXPECT_EQ(result, 0);
    Misc().RunOtherThreadTask();
    EXPECT_EQ(ran, 0);
    EXPECT_EQ(Misc().GetPendingCount(), 0u);
}

TEST(ChangeToMainThread, ACopyOwnsNoneOfTheQueuedTasks) {
    MainWindow window;
    LONG ran = 0;
    Thread poster([&] { EXPECT_EQ(Misc().PostMainThreadExe([&ran] { InterlockedIncrement(&ran); }, false), 1); });
    ASSERT_TRUE(poster.Join());
    ASSERT_EQ(Misc().GetPendingCount(), 1u);
    {
        // The copy takes over the main thread's id but starts with an empty queue, so running a
        // task on it does nothing. The task stays with the original and runs once the window's
        // message is dispatched below.
        CChangeToMainThread copy(Misc());
        EXPECT_EQ(copy.GetPendingCount(), 0u);
        EXPECT_EQ(copy.GetMainThreadId(), Misc().GetMainThreadId());
        copy.RunOtherThreadTask();
    }
    EXPECT_EQ(ran, 0);
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(Misc().GetPendingCount(), 0u);
}
