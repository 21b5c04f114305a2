#include <gtest/gtest.h>
#include <windows.h>

#include "childprocess.h"
#include "dllmain.h"

TEST(LibraryLifetime, RecordsTheLoadingThreadAndModule) {
    // The test program links the library, so the loader attached it on the
    // main thread, which also runs the tests.
    EXPECT_EQ(vorello::GetLibraryMainThreadId(), GetCurrentThreadId());
    EXPECT_EQ(vorello::GetLibraryInstance(), GetModuleHandleW(L"VorelloCommon.dll"));
    EXPECT_FALSE(vorello::IsLibraryDetaching());
    EXPECT_FALSE(vorello::IsProcessExiting());
}

// The limits the library sets on its job, as the system is asked for them
// (Wine neither reports job limits back nor acts on an unhandled exception
// in a job, so they are taken where the library hands them over). That the
// job ends its processes when it closes is shown by the "job" probe below.
TEST(LibraryLifetime, JobKillsOnCloseAndOnUnhandledExceptionOnly) {
    ASSERT_NE(vorello::GetLibraryJob(), nullptr);
    EXPECT_EQ(vctest::RunChild(L"vc-unload-probe.exe", L"jobflags"), 0);
}

// Each mode of the probe loads the library at run time, uses it, frees it and
// answers 0 when all held (see tests/probes/unloadprobe). The probes run at
// the same time to keep the suite fast; the time-out only catches a hang.
TEST(LibraryLifetime, UnloadProbesEndCleanly) {
    const wchar_t* const modes[] = {L"log", L"log-exit", L"closelog", L"release", L"job"};
    const int n = sizeof(modes) / sizeof(modes[0]);
    HANDLE children[n];
    for (int i = 0; i < n; ++i) children[i] = vctest::StartChild(L"vc-unload-probe.exe", modes[i]);
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(vctest::FinishChild(children[i]), 0) << "mode " << modes[i];
    // Alone: these count the log files of the probe, which the others write.
    EXPECT_EQ(vctest::RunChild(L"vc-unload-probe.exe", L"idle"), 0);
    EXPECT_EQ(vctest::RunChild(L"vc-unload-probe.exe", L"pool-detach"), 0);
}
