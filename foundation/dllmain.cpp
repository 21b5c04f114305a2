// Entry point of VorelloCommon.dll. Nothing starts at load: the logger, the
// pool and the queues are made on first use and end in reverse order of
// creation after the detach below.
#include "dllmain.h"

#include "handles.h"

namespace {

// Written only under the loader lock (attach and detach), read afterwards.
DWORD g_mainThreadId = 0;
HINSTANCE g_instance = nullptr;
vorello::unique_handle g_job;
volatile LONG g_detaching = 0;
volatile LONG g_processExiting = 0;

static_assert(sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION) == 112, "the 32-bit extended limit structure");

// Children started into the job end with the host, and one that crashes dies
// without the system's error dialog.
HANDLE MakeJob() {
    vorello::unique_handle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits;
    ZeroMemory(&limits, sizeof(limits));
    limits.BasicLimitInformation.LimitFlags =
        JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE | JOB_OBJECT_LIMIT_DIE_ON_UNHANDLED_EXCEPTION;
    if (!SetInformationJobObject(job.get(), JobObjectExtendedLimitInformation, &limits, sizeof(limits)))
        return nullptr;
    return job.release();
}

}  // namespace

namespace vorello {

DWORD GetLibraryMainThreadId() { return g_mainThreadId; }
HINSTANCE GetLibraryInstance() { return g_instance; }
HANDLE GetLibraryJob() { return g_job.get(); }
bool IsLibraryDetaching() { return InterlockedCompareExchange(&g_detaching, 0, 0) != 0; }
bool IsProcessExiting() { return InterlockedCompareExchange(&g_processExiting, 0, 0) != 0; }

}  // namespace vorello

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        g_mainThreadId = GetCurrentThreadId();
        g_instance = instance;
        if (!g_job) g_job.reset(MakeJob());
        DisableThreadLibraryCalls(instance);
        break;
    case DLL_PROCESS_DETACH:
        // Set before the run time destroys the singletons, which look at it.
        InterlockedExchange(&g_processExiting, reserved != nullptr ? 1 : 0);
        InterlockedExchange(&g_detaching, 1);
        g_job.reset();
        break;
    default:
        break;
    }
    return TRUE;
}
