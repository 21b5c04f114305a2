// CUtil members that act on processes.
#include "util.h"

#include <malloc.h>
#include <atlcomcli.h>
#include <objbase.h>
#include <strsafe.h>
#include <tlhelp32.h>

#include <atomic>
#include <memory>
#include <new>

#include "dllmain.h"
#include "filepath.h"
#include "handles.h"
#include "loger.h"
#include "osversion.h"
#include "platformsdktemplatewrapper.h"

// Compares just the file name of the running executable, in any case, so the folder it was started
// from does not matter. Gives 1 or 0.
int CUtil::CurrentProcessIsVorello() {
    // -1 until worked out; every thread computes the same answer.
    static std::atomic<int> answer{-1};
    int known = answer.load(std::memory_order_acquire);
    if (known >= 0) return known;
    wchar_t path[MAX_PATH + 1] = {};
    DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    // GetModuleFileNameW returns the buffer size, here MAX_PATH, when the path was cut off; the
    // buffer has one element more, so that index is still inside it. On failure n is 0 and the
    // path becomes empty, which compares as 0 and is remembered like any other answer.
    path[n < MAX_PATH ? n : MAX_PATH] = 0;
    const wchar_t* name = wcsrchr(path, L'\\');
    name = name ? name + 1 : path;
    int result = _wcsicmp(name, L"vorello.exe") == 0 ? 1 : 0;
    answer.store(result, std::memory_order_release);
    return result;
}

namespace {

// Assertion lines of this file name it as "util".
void UtilAssert(int line, const wchar_t* operation) { vorello::ReportAssert("util", line, operation); }

// "\"path\" parameters" in a writable buffer of its own; null after an
// assertion line when it cannot be made.
wchar_t* CopyCommandLine(const wchar_t* appPath, const wchar_t* parameters) {
    CString strCmdLine;
    strCmdLine.Format(L"\"%s\" %s", appPath ? appPath : L"", parameters ? parameters : L"");
    // The count includes the terminator. For a.exe with parameters -x the text is "a.exe" -x, 10
    // characters, so 11 units are allocated.
    size_t units = wcslen(strCmdLine) + 1;
    // CreateProcessAsUserW may write into its command line, so the CString's own buffer is not
    // handed to it. The caller owns the array and must free it with delete[].
    wchar_t* szCmd = new (std::nothrow) wchar_t[units];
    if (!szCmd) {
        UtilAssert(__LINE__, L"szCmd");
        return nullptr;
    }
    if (FAILED(StringCchCopyW(szCmd, units, strCmdLine))) {
        UtilAssert(__LINE__, L"(((HRESULT)(StringCchCopyW(szCmd, wcslen(strCmdLine)+1, strCmdLine))) >= 0)");
        delete[] szCmd;
        return nullptr;
    }
    return szCmd;
}

// Empty when the token cannot be opened. It does no logging itself, so that StartWithOwnToken can
// decide whether to report the error.
vorello::unique_handle OpenOwnToken() {
    vorello::unique_handle token;
    HANDLE raw = nullptr;
    if (OpenProcessToken(GetCurrentProcess(), TOKEN_ALL_ACCESS, &raw)) token.reset(raw);
    return token;
}

// Calls visit(entry) for each process of a fresh snapshot until it returns
// false; false when no snapshot could be taken.
template <class Visit>
bool WalkProcesses(Visit visit) {
    vorello::unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    // CreateToolhelp32Snapshot signals failure with INVALID_HANDLE_VALUE rather than null, so this
    // test relies on unique_handle counting that value as empty.
    if (!snapshot) return false;
    PROCESSENTRY32W entry;
    // Process32FirstW fails unless dwSize holds the size of the structure beforehand.
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry)) {
        if (!visit(entry)) break;
        entry.dwSize = sizeof(entry);
    }
    // True means that a snapshot was taken, also when visit stopped the walk early. Visitors
    // report what they found through captured variables.
    return true;
}

CString Lower(const wchar_t* text) {
    CString s(text ? text : L"");
    s.MakeLower();
    return s;
}

}  // namespace

namespace {

// Starts "\"path\" parameters" with the process's own token: handles not
// inherited, the caller's environment and folder. inJob: the new process
// joins the library's job object before it runs, and failures are logged.
// The process handle (the caller closes it), or null.
HANDLE StartWithOwnToken(const wchar_t* appPath, const wchar_t* parameters, unsigned long* threadId, bool inJob) {
    vorello::unique_handle token = OpenOwnToken();
    // Only the job variant logs here; the other one returns null without a word.
    if (!token) {
        if (inJob)
            vorello::WriteLog(1, 4,
                              L"CUtil::CreateProcessWithCurrentProcessToken(), OpenProcessToken failed, err = %d",
                              (int)GetLastError());
        return nullptr;
    }
    DWORD flags = 0;
    if (inJob) {
        // Always suspended: a process that ran before it joined the job could
        // start others outside it. Before Windows 8 a job cannot be nested, so
        // the new process must also leave any job this one is in.
        flags = CREATE_SUSPENDED;
        if (!vorello::IsWindows8OrLater()) {
            vorello::WriteLog(1, 2,
                              L"CUtil::CreateProcessWithCurrentProcessToken(), IsWindows8OrGreater return FALSE");
            flags |= CREATE_BREAKAWAY_FROM_JOB;
        }
    }
    // Freed on every return below. CopyCommandLine has written its own assertion line if this is
    // null, whichever variant is running.
    std::unique_ptr<wchar_t[]> szCmd(CopyCommandLine(appPath, parameters));
    if (!szCmd) return nullptr;

    STARTUPINFOW si;
    ZeroMemory(&si, sizeof(si));
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi;
    ZeroMemory(&pi, sizeof(pi));
    // The application name is null, so Windows takes the executable from the first part of the
    // command line. The quotes added by CopyCommandLine keep a path with spaces together.
    if (!CreateProcessAsUserW(token.get(), nullptr, szCmd.get(), nullptr, nullptr, FALSE, flags, nullptr, nullptr,
                              &si, &pi)) {
        if (inJob)
            vorello::WriteLog(1, 4,
                              L"CUtil::CreateProcessWithCurrentProcessToken(), CreateProcessAsUser failed, err = %d",
                              (int)GetLastError());
        return nullptr;
    }
    // Both handles are owned from here on, so each return closes them. The thread handle is needed
    // just for ResumeThread and is closed in the success case too.
    vorello::unique_handle process(pi.hProcess);
    vorello::unique_handle thread(pi.hThread);
    if (inJob) {
        HANDLE job = vorello::GetLibraryJob();
        // Without a job object the process is still started and resumed, simply outside any job of
        // the library.
        if (job && !AssignProcessToJobObject(job, process.get())) {
            vorello::WriteLog(
                1, 4, L"CUtil::CreateProcessWithCurrentProcessToken(), AssignProcessToJobObject failed, err = %d",
                (int)GetLastError());
            // The process is still suspended and has run none of its own code. Without this it
            // would stay behind suspended, as nobody would resume it.
            TerminateProcess(process.get(), 0);
            return nullptr;
        }
        ResumeThread(thread.get());
    }
    // Written on success only; after a null result the caller's variable keeps its old value.
    if (threadId) *threadId = pi.dwThreadId;
    // Ownership of the process handle passes to the caller here; returning get() instead would
    // hand out a handle that is closed on the way out.
    return process.release();
}

}  // namespace

// The variant with the job: the process is created suspended, joins the library's job and is then
// resumed.
HANDLE CUtil::CreateProcessWithCurrentProcessToken(const wchar_t* appPath, const wchar_t* parameters,
                                                   unsigned long* threadId) {
    return StartWithOwnToken(appPath, parameters, threadId, true);
}

// The variant without the job: the process runs at once, and a failed token or process creation
// shows only as a null result.
HANDLE CUtil::CreateProcessWithCurrentProcessToken2(const wchar_t* appPath, const wchar_t* parameters,
                                                    unsigned long* threadId) {
    return StartWithOwnToken(appPath, parameters, threadId, false);
}

// The set compares with case and each process name is lowered before the lookup, so the names
// passed in must be lower case: an entry App.exe would never match. 0 can also mean that no
// snapshot could be taken.
int CUtil::FindProcessByProcessMap(const std::set<CString>& names) {
    int found = 0;
    WalkProcesses([&](const PROCESSENTRY32W& entry) {
        if (names.count(Lower(entry.szExeFile))) found = 1;
        // Returning false after the first match ends the walk, as one running process settles the
        // answer.
        return found == 0;
    });
    return found;
}

// Ends every process whose file name, in any case, is on the list; the folder is not compared.
// Returns 1 once the process list could be walked, even if nothing matched or a process could not
// be opened or ended.
int CUtil::KillVorelloRunningInternal(std::vector<CString> names) {
    vorello::WriteLog(1, 2, L"KillVorelloRunningInternal(),  killlist num = %d", (int)names.size());
    bool walked = WalkProcesses([&](const PROCESSENTRY32W& entry) {
        for (const CString& name : names) {
            if (_wcsicmp(name, entry.szExeFile) != 0) continue;
            vorello::unique_handle process(OpenProcess(
                SYNCHRONIZE | PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE, FALSE,
                entry.th32ProcessID));
            if (!process) continue;
            vorello::WriteLog(1, 4, L"KillVorelloRunningInternal, exe name = %s", entry.szExeFile);
            TerminateProcess(process.get(), 0);
        }
        return true;
    });
    if (!walked) {
        vorello::WriteLog(1, 4, L"KillVorelloRunningInternal CreateToolhelp32Snapshot failed with errno %u.",
                          (unsigned)GetLastError());
        return 0;
    }
    return 1;
}

namespace {

// 1 when the process's first module is the path (any case), 0 when not,
// -1 when the process-status wrapper cannot be had.
int FirstModuleIs(HANDLE process, const CString& path) {
    vorello::unique_sdkitf<vorello::IPsApiDll> psapi(
        static_cast<vorello::IPsApiDll*>(vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_PsApi)));
    vorello::IPsApiDll* pIPsApiDll = psapi.get();
    if (!pIPsApiDll) {
        UtilAssert(__LINE__, L"0 != pIPsApiDll");
        return -1;
    }
    HMODULE first = nullptr;
    DWORD needed = 0;
    // The buffer has room for a single handle, so just the first module is returned, which for a
    // normal process is its executable. needed receives the size for the whole list and is not
    // used further.
    BOOL listed = pIPsApiDll->EnumProcessModules(process, &first, sizeof(first), &needed);
    wchar_t modulePath[MAX_PATH] = {};
    // A length of 0 stands for both a failed listing and a failed name query, and either counts as
    // no match, so a process that cannot be identified is left running.
    DWORD length = listed ? pIPsApiDll->GetModuleFileNameExW(process, first, modulePath, MAX_PATH) : 0;
    psapi.reset();
    if (!length) return 0;
    // A path that fills the buffer may come back without a terminator, so the last element is set
    // before comparing.
    modulePath[MAX_PATH - 1] = 0;
    return _wcsicmp(modulePath, path) == 0 ? 1 : 0;
}

// Query and read access are what the module functions in FirstModuleIs need; the terminate right
// is for ending the process afterwards.
const DWORD kEndAccess = PROCESS_QUERY_INFORMATION | PROCESS_VM_READ | PROCESS_TERMINATE;

}  // namespace

int CUtil::TerminalProcessByAppPath(const wchar_t* lpszAppPath) {
    if (!lpszAppPath) {
        UtilAssert(__LINE__, L"lpszAppPath");
        return 0;
    }
    const CString path = Lower(lpszAppPath);
    const DWORD self = GetCurrentProcessId();
    int result = 1;
    bool walked = WalkProcesses([&](const PROCESSENTRY32W& entry) {
        // The calling process may run from the very path it was given, and must not end itself
        // halfway through the walk.
        if (entry.th32ProcessID == self) return true;
        // A cheap filter before opening the process: its file name must occur somewhere in the
        // path. For c:\tools\app.exe this passes app.exe but also pp.exe, so FirstModuleIs still
        // compares the full path.
        if (path.Find(Lower(entry.szExeFile)) < 0) return true;
        vorello::unique_handle process(OpenProcess(kEndAccess, FALSE, entry.th32ProcessID));
        // A process that cannot be opened is passed over and does not change the result.
        if (!process) return true;
        int same = FirstModuleIs(process.get(), path);
        // Without the process-status wrapper no process can be identified, so the walk ends and
        // the method returns 0.
        if (same < 0) {
            result = 0;
            return false;
        }
        if (same) TerminateProcess(process.get(), 0);
        return true;
    });
    // 1 says that the walk was completed, not that a process was found or ended.
    return walked ? result : 0;
}

int CUtil::TerminalProcessByAppPath(std::vector<CString>& vecAppPaths) {
    if (vecAppPaths.empty()) {
        UtilAssert(__LINE__, L"!vecAppPaths.empty()");
        return 0;
    }
    // Lowers the caller's own strings, since the vector is passed by reference. The search below
    // compares them with lowered process names.
    for (CString& path : vecAppPaths) path.MakeLower();
    int result = 1;
    bool walked = WalkProcesses([&](const PROCESSENTRY32W& entry) {
        const CString name = Lower(entry.szExeFile);
        for (const CString& path : vecAppPaths) {
            // The same file name filter as in the single-path overload, applied to each path in
            // turn.
            if (path.Find(name) < 0) continue;
            vorello::unique_handle process(OpenProcess(kEndAccess, FALSE, entry.th32ProcessID));
            if (!process) continue;
            // Only the first path that names the process and opens it is compared.
            int same = FirstModuleIs(process.get(), path);
            if (same < 0) {
                result = 0;
                return false;
            }
            if (same) TerminateProcess(process.get(), 0);
            break;
        }
        return true;
    });
    return walked ? result : 0;
}

// parentId is written only when 1 is returned. The parent may have ended already, in which case
// the id belongs to no process or to a newer one that was given the same number.
int CUtil::GetParentProcessId(unsigned long& parentId) {
    const DWORD self = GetCurrentProcessId();
    int found = 0;
    WalkProcesses([&](const PROCESSENTRY32W& entry) {
        if (entry.th32ProcessID != self) return true;
        parentId = entry.th32ParentProcessID;
        found = 1;
        return false;
    });
    return found;
}

int CUtil::GetParentProcessName(CString& name) {
    const DWORD self = GetCurrentProcessId();
    std::map<DWORD, CString> names;
    DWORD parent = 0;
    WalkProcesses([&](const PROCESSENTRY32W& entry) {
        // Names are gathered for the whole snapshot because the parent may be listed before or
        // after this process, and its id is known only once this process has been reached.
        names[entry.th32ProcessID] = entry.szExeFile;
        if (entry.th32ProcessID == self) parent = entry.th32ParentProcessID;
        return true;
    });
    // Still 0 when the snapshot failed or this process was not in it. When the parent has already
    // ended, its id is missing from the map and the lookup below gives 0 as well.
    if (parent == 0) return 0;
    auto it = names.find(parent);
    if (it == names.end()) return 0;
    name = it->second;
    return 1;
}

// Compatibility settings are stored as a value named after the full path of the executable. Its
// presence is the answer; its contents are read but not examined. With remove set the value is
// deleted as well.
int CUtil::IsCurrentProcessRunInCompatibilityMode(int remove) {
    wchar_t szBuffer[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, szBuffer, MAX_PATH);
    szBuffer[MAX_PATH - 1] = 0;
    if (wcslen(szBuffer) == 0) {
        UtilAssert(__LINE__, L"wcslen(szBuffer) != 0");
        return 0;
    }
    vorello::unique_hkey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers", 0,
                      remove ? 0x20007 : KEY_QUERY_VALUE, key.put()) != ERROR_SUCCESS)
        return 0;
    BYTE value[520];
    DWORD size = sizeof(value);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), szBuffer, nullptr, &type, value, &size) != ERROR_SUCCESS) return 0;
    if (remove && RegDeleteValueW(key.get(), szBuffer) != ERROR_SUCCESS)
        UtilAssert(__LINE__, L"0L == RegDeleteValueW(hKey, szBuffer)");
    // Says that the value was present when the method was called, so it is 1 also when the value
    // has just been deleted or when deleting it failed.
    return 1;
}

void CUtil::FuckDLLHijack() {
    typedef BOOL(WINAPI * SetDllDirectoryFn)(LPCWSTR);
    // Loaded by its full system path. The handle is owned here, so the extra reference is given
    // back at the end; Kernel32 itself stays in the process.
    vorello::unique_hmodule kernel(LoadLibraryW(vorello::GetSystemDllPath(CString(L"Kernel32.dll"))));
    if (!kernel) return;
    SetDllDirectoryFn setDllDirectory =
        reinterpret_cast<SetDllDirectoryFn>(reinterpret_cast<void*>(GetProcAddress(kernel.get(), "SetDllDirectoryW")));
    if (setDllDirectory) setDllDirectory(L"");
}

void CUtil::EnableDEPProtect() {
    typedef BOOL(WINAPI * SetProcessDEPPolicyFn)(DWORD);
    // GetModuleHandleW adds no reference, so unlike in the method above there is nothing to free.
    HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return;
    SetProcessDEPPolicyFn setPolicy = reinterpret_cast<SetProcessDEPPolicyFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "SetProcessDEPPolicy")));
    // The export is looked up at run time, so a system without it keeps its policy and the program
    // still starts. The result is ignored, as the call may be refused, for instance in a 64-bit
    // process.
    if (setPolicy) setPolicy(1 /* PROCESS_DEP_ENABLE */);
}

void CUtil::EnableTerminationOnHeapCorruption() {
    // This option takes no data, hence null and 0. It covers all heaps of the process and cannot
    // be switched off again.
    HeapSetInformation(GetProcessHeap(), HeapEnableTerminationOnCorruption, nullptr, 0);
}

void CUtil::OptimizeMemory() {
    CComPtr<IMalloc> allocator;
    // Gives unused memory of the COM allocator back first, then that of the C runtime heap, so
    // that the working set is trimmed after both have shrunk.
    if (SUCCEEDED(CoGetMalloc(0, &allocator)) && allocator) allocator->HeapMinimize();
    _heapmin();
    // Passing -1 for both sizes asks Windows to remove as many pages as it can from the working
    // set. They return through page faults when next used, so frequent calls would slow the
    // process down.
    SetProcessWorkingSetSize(GetCurrentProcess(), (SIZE_T)-1, (SIZE_T)-1);
}
