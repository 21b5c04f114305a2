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

namespace {
bool UnderWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }
}  // namespace

// The job exists only when its limits were accepted. What the limits do is
// checked by the "job" probe below (a child in the job ends at unload).
TEST(LibraryLifetime, JobKillsOnCloseAndOnUnhandledExceptionOnly) {
    HANDLE job = vorello::GetLibraryJob();
    ASSERT_NE(job, nullptr);
    if (UnderWine()) GTEST_SKIP() << "Wine answers the limit query with zeros";
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION info = {};
    DWORD got = 0;
    ASSERT_TRUE(QueryInformationJobObject(job, JobObjectExtendedLimitInformation, &info, sizeof(info), &got));
    EXPECT_EQ(info.BasicLimitInformation.LimitFlags, 0x2400u);
    EXPECT_EQ(info.ProcessMemoryLimit, 0u);
    EXPECT_EQ(info.JobMemoryLimit, 0u);
}

// Each mode of the probe loads the library at run time, uses it, frees it and
// answers 0 when all held (see tests/standins/unloadprobe). The probes run at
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
