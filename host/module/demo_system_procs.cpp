// Demo step of the system area, processes and run-time-bound DLLs: a child
// started with the host's own token into the library's job, found and ended
// by name, and calls through the DLL wrappers.
#include <windows.h>

#include <cstdio>
#include <set>
#include <vector>

#include "dllmain.h"
#include "filepath.h"
#include "platformsdktemplatewrapper.h"
#include "util.h"

namespace {

// Numbers are shown through their text, so one printer serves both.
void Show(const char* what, const CString& value) {
    std::printf("system: %-28s %ls\n", what, value.GetString());
}

void Show(const char* what, long value) {
    CString text;
    text.Format(L"%ld", value);
    Show(what, text);
}

// A stand-in program beside the host, started into the job and ended by name.
int DemoChildInJob() {
    CString probe = vorello::GetExeFolder() + L"vc-procs-probe.exe";
    if (GetFileAttributesW(probe) == INVALID_FILE_ATTRIBUTES) {
        Show("child in job", CString(L"(vc-procs-probe.exe not beside the host)"));
        return 0;
    }
    unsigned long threadId = 0;
    HANDLE child = CUtil::CreateProcessWithCurrentProcessToken(probe, L"sleep", &threadId);
    if (!child) return 1;
    int failures = 0;
    BOOL inJob = FALSE;
    IsProcessInJob(child, vorello::GetLibraryJob(), &inJob);
    Show("child started, in job", (long)inJob);
    if (!inJob) ++failures;
    std::set<CString> names{CString(L"vc-procs-probe.exe")};
    Show("child found by name", (long)CUtil::FindProcessByProcessMap(names));
    CUtil::KillVorelloRunningInternal({CString(L"vc-procs-probe.exe")});
    DWORD waited = WaitForSingleObject(child, 10000);
    Show("child ended by name", (long)(waited == WAIT_OBJECT_0));
    if (waited != WAIT_OBJECT_0) {
        TerminateProcess(child, 1);
        ++failures;
    }
    CloseHandle(child);
    return failures;
}

}  // namespace

int DemoProcesses() {
    int failures = 0;
    CString parent;
    if (CUtil::GetParentProcessName(parent)) Show("parent process", parent);
    Show("host is vorello.exe", (long)CUtil::CurrentProcessIsVorello());
    Show("compatibility layer set", (long)CUtil::IsCurrentProcessRunInCompatibilityMode(0));
    failures += DemoChildInJob();

    vorello::IPsApiDll* psapi =
        static_cast<vorello::IPsApiDll*>(vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_PsApi));
    if (psapi) {
        wchar_t name[MAX_PATH] = {};
        psapi->GetModuleBaseNameW(GetCurrentProcess(), nullptr, name, MAX_PATH);
        Show("own name via PSAPI.dll", CString(name));
        if (!name[0]) ++failures;
        psapi->Release();
    } else {
        ++failures;
    }
    vorello::ITarnIOStubDll* tarn =
        static_cast<vorello::ITarnIOStubDll*>(vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_TarnIOStub));
    if (tarn) {
        // 0 (and an error line) when tarnIOStub.dll is not beside the host.
        Show("tarnCreateStub(1, 2)", (long)tarn->tarnCreateStub(1, 2));
        tarn->Release();
    }
    Show("wrapper of type 12", (long)(vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_None) != nullptr));
    vorello::UnInitPltfrmSdk();
    return failures;
}
