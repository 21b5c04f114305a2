// Path checks with a time-out, over a PathFileExistsW the test can make hang
// (the library's import from shlwapi is patched while a test needs it).
#include <gtest/gtest.h>
#include <windows.h>
#include <tlhelp32.h>

#include <atomic>
#include <thread>
#include <vector>

#include "filepathtimeout.h"
#include "handlecount.h"
#include "handles.h"
#include "importpatch.h"
#include "scratchdir.h"

namespace {

HANDLE g_release = nullptr;  // the blocked checks go on once it is set
std::atomic<long> g_entered{0};
std::atomic<long> g_left{0};

BOOL WINAPI BlockingExists(LPCWSTR path) {
    ++g_entered;
    WaitForSingleObject(g_release, INFINITE);
    ++g_left;
    return GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES;
}

class BlockedFileSystem {
public:
    BlockedFileSystem() : m_patch("PathFileExistsW", reinterpret_cast<void*>(&BlockingExists), L"shlwapi.dll") {
        g_release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        g_entered = 0;
        g_left = 0;
    }
    ~BlockedFileSystem() {
        Release();
        // The checks still inside the blocking function must leave it before
        // it can go.
        for (int i = 0; i < 2000 && g_left < g_entered; ++i) Sleep(5);
    }
    void Release() { SetEvent(g_release); }
    bool patched() const { return m_patch.patched(); }

private:
    ImportPatch m_patch;
};

DWORD ThreadCount() {
    vorello::unique_handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 e = {};
    e.dwSize = sizeof(e);
    DWORD n = 0;
    for (BOOL ok = Thread32First(snap.get(), &e); ok; ok = Thread32Next(snap.get(), &e))
        if (e.th32OwnerProcessID == GetCurrentProcessId()) ++n;
    return n;
}

}  // namespace

TEST(PathFileExistsTimeOut, AnsWersForExistingAndMissingPathsInTime) {
    ScratchDir dir;
    int timedOut = -1;
    EXPECT_EQ(1, vorello::PathFileExistsTimeOut(timedOut, dir.Folder().c_str(), 1000));
    EXPECT_EQ(0, timedOut);
    timedOut = -1;
    EXPECT_EQ(0, vorello::PathFileExistsTimeOut(timedOut, dir.Path(L"missing").c_str(), 1000));
    EXPECT_EQ(0, timedOut);
}

TEST(PathFileExistsTimeOut, AHangingCheckReturnsAtItsTimeOutAndIsAbandoned) {
    ScratchDir dir;
    BlockedFileSystem blocked;
    ASSERT_TRUE(blocked.patched());
    int timedOut = -1;
    DWORD start = GetTickCount();
    EXPECT_EQ(0, vorello::PathFileExistsTimeOut(timedOut, dir.Folder().c_str(), 100));
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(1, timedOut);
    EXPECT_LT(took, 3000u);  // a hang guard, not a timing assertion
    // A second call while the first still hangs takes another sink.
    timedOut = -1;
    EXPECT_EQ(0, vorello::PathFileExistsTimeOut(timedOut, dir.Folder().c_str(), 0));
    EXPECT_EQ(1, timedOut);
    for (int i = 0; i < 2000 && g_entered < 2; ++i) Sleep(5);
    EXPECT_EQ(2, g_entered.load());
    blocked.Release();
    // Once released, the abandoned checks finish on their own.
    for (int i = 0; i < 2000 && g_left < 2; ++i) Sleep(5);
    EXPECT_EQ(2, g_left.load());
}

TEST(PathFileExistsTimeOut, ConcurrentCallersEachWaitOnlyTheirOwnTimeOut) {
    ScratchDir dir;
    BlockedFileSystem blocked;
    ASSERT_TRUE(blocked.patched());
    const int kCallers = 6;
    std::vector<std::thread> callers;
    std::atomic<int> timeouts{0};
    DWORD start = GetTickCount();
    for (int i = 0; i < kCallers; ++i)
        callers.emplace_back([&] {
            int t = 0;
            vorello::PathFileExistsTimeOut(t, dir.Folder().c_str(), 300);
            timeouts += t;
        });
    for (std::thread& c : callers) c.join();
    DWORD took = GetTickCount() - start;
    EXPECT_EQ(kCallers, timeouts.load());
    // Waiting inside the pool's lock would take kCallers * 300 ms.
    EXPECT_LT(took, static_cast<DWORD>(kCallers * 300 - 300));
}

TEST(PathFileExistsTimeOut, ThreadsAndHandlesReturnToTheirBaseline) {
    ScratchDir dir;
    // Warm up: the pools and their first sinks.
    int t = 0;
    vorello::PathFileExistsTimeOut(t, dir.Folder().c_str(), 1000);
    DWORD handles = vctest::HandleCount();
    DWORD threads = ThreadCount();
    {
        BlockedFileSystem blocked;
        ASSERT_TRUE(blocked.patched());
        for (int i = 0; i < 20; ++i) vorello::PathFileExistsTimeOut(t, dir.Folder().c_str(), 0);
        EXPECT_GE(ThreadCount(), threads + 10);
    }
    for (int i = 0; i < 1000; ++i) {
        int timedOut = 0;
        ASSERT_EQ(1, vorello::PathFileExistsTimeOut(timedOut, dir.Folder().c_str(), 5000));
        ASSERT_EQ(0, timedOut);
    }
    for (int i = 0; i < 200 && ThreadCount() > threads; ++i) Sleep(10);
    EXPECT_LE(ThreadCount(), threads);
    EXPECT_LE(vctest::HandleCount(), handles + 2);
}
