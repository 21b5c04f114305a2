/*
 * Brings a window to the foreground and finds windows and threads. ShowAndSetForeWnd finds the
 * current foreground thread, joins its input with that of the window's thread, lifts the window,
 * asks for the foreground and then undoes the join. The two searches walk system-wide lists: the
 * top-level windows for a topmost one of this process, and a thread snapshot for the id behind a
 * thread handle.
 */
#include "windowfunc.h"

#include <tlhelp32.h>

#include "filepath.h"
#include "handles.h"
#include "loger.h"

namespace {

HWND FirstVisibleTopLevelOtherThan(HWND hwnd) {
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT))
        if (w != hwnd && IsWindowVisible(w)) return w;
    return nullptr;
}

void AllowForeground(DWORD processId) {
    vorello::unique_hmodule user32(LoadLibraryW(vorello::GetSystemDllPath(L"user32.dll").GetString()));
    if (!user32) return;
    typedef BOOL(WINAPI * AllowFn)(DWORD);
    AllowFn allow = reinterpret_cast<AllowFn>(GetProcAddress(user32.get(), "AllowSetForegroundWindow"));
    if (allow) allow(processId);
}

// 0 would hide the window, and ShowAndSetForeWnd has already dealt with SW_RESTORE and SW_SHOWNA.
void ApplyShow(HWND hwnd, int show) {
    if (show != 0 && show != SW_RESTORE && show != SW_SHOWNA) ShowWindow(hwnd, show);
}

struct TopmostSearch {
    DWORD process;
    HWND found;
};

BOOL CALLBACK FindTopmostOfProcess(HWND hwnd, LPARAM data) {
    TopmostSearch* search = reinterpret_cast<TopmostSearch*>(data);
    DWORD process = 0;
    GetWindowThreadProcessId(hwnd, &process);
    if (process != search->process) return TRUE;
    LONG style = GetWindowLongW(hwnd, GWL_STYLE), exStyle = GetWindowLongW(hwnd, GWL_EXSTYLE);
    if ((style & WS_VISIBLE) && (exStyle & WS_EX_TOPMOST)) {
        search->found = hwnd;
        return FALSE;
    }
    return TRUE;
}

// Whether two handles name the same thread: the system's own comparison where
// it has one, else the thread ids.
bool SameThread(HANDLE a, HANDLE b) {
    typedef BOOL(WINAPI * CompareFn)(HANDLE, HANDLE);
    // Looked up once and kept; where the export is absent, compare stays null and the thread ids
    // decide.
    static CompareFn compare = reinterpret_cast<CompareFn>(
        GetProcAddress(GetModuleHandleW(L"kernelbase.dll"), "CompareObjectHandles"));
    if (compare) return compare(a, b) != FALSE;
    // GetThreadId gives 0 on failure, so two failed lookups must not count as a match.
    DWORD id = GetThreadId(b);
    return id != 0 && GetThreadId(a) == id;
}

}  // namespace

namespace vorello {

int ShowAndSetForeWnd(HWND hwnd, int show) {
    DWORD self = GetCurrentProcessId();
    HWND now = GetForegroundWindow();
    if (!now) now = FirstVisibleTopLevelOtherThan(hwnd);
    WriteLog(1, 2, L"[%d]ShowAndSetForeWnd(): hWndForceNow = %x", self,
             static_cast<unsigned>(reinterpret_cast<UINT_PTR>(now)));
    DWORD nowThread = now ? GetWindowThreadProcessId(now, nullptr) : 0;
    DWORD process = 0;
    DWORD ownThread = GetWindowThreadProcessId(hwnd, &process);
    AllowForeground(process);
    if (IsIconic(hwnd)) ShowWindow(hwnd, SW_RESTORE);

    // A thread cannot attach to its own input, so this case needs no joining.
    if (nowThread == ownThread) {
        BOOL result = SetForegroundWindow(hwnd);
        ShowWindow(hwnd, SW_SHOWNA);
        ApplyShow(hwnd, show);
        return result;
    }
    if (!AttachThreadInput(ownThread, nowThread, TRUE))
        WriteLog(1, 2, L"[%d][TaskBarClick]ShowAndSetForeWnd(): AttachThreadInput true error code %d", self,
                 static_cast<int>(GetLastError()));
    ShowWindow(hwnd, SW_SHOWNA);
    // Going topmost and straight back lifts the window above the other ordinary windows without
    // leaving it always on top. Both calls keep position and size.
    if (!::SetWindowPos(hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))
        WriteLog(1, 2, L"[%d][TaskBarClick]ShowAndSetForeWnd(): SetWindowPos HWND_TOPMOST error code %d", self,
                 static_cast<int>(GetLastError()));
    if (!::SetWindowPos(hwnd, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE))
        WriteLog(1, 2, L"[%d][TaskBarClick]ShowAndSetForeWnd(): SetWindowPos HWND_NOTOPMOST error code %d", self,
                 static_cast<int>(GetLastError()));
    BOOL result = SetForegroundWindow(hwnd);
    WriteLog(1, 2, L"[%d][TaskBarClick]ShowAndSetForeWnd(): SetForegroundWindow-bRet = %d, error code is %d\n", self,
             result, static_cast<int>(GetLastError()));
    // SwitchToThisWindow is the second attempt. SetForegroundWindow is repeated only if no window
    // holds the foreground after it; otherwise the result stays 0, even if the switch brought hwnd
    // forward.
    if (!result) {
        SwitchToThisWindow(hwnd, FALSE);
        if (!GetForegroundWindow()) {
            result = SetForegroundWindow(hwnd);
            WriteLog(1, 2, L"[%d][TaskBarClick]ShowAndSetForeWnd(): SetForegroundWindow-bRet = %d, error code is %d\n",
                     self, result, static_cast<int>(GetLastError()));
        }
    }
    // Comes after the foreground calls, which profit from the shared input state; without it the
    // two threads would stay joined.
    AttachThreadInput(ownThread, nowThread, FALSE);
    ApplyShow(hwnd, show);
    return result;
}

HWND GetProcessTopLevelHwnd() {
    TopmostSearch search = {GetCurrentProcessId(), nullptr};
    // EnumWindows runs the callback before it returns, so search can live on the stack. found
    // stays null when this process has no visible topmost window.
    EnumWindows(&FindTopmostOfProcess, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

DWORD GetThreadID(HANDLE thread) {
    unique_handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    if (!snapshot) {
        ReportAssert("windowfunc", __LINE__, L"hThreadSnap != ((HANDLE)(LONG_PTR)-1)");
        return 0;
    }
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry)) {
        // A thread that cannot be opened is reported and passed over, so a later one can still
        // match.
        unique_handle candidate(OpenThread(THREAD_ALL_ACCESS, FALSE, entry.th32ThreadID));
        if (!candidate) {
            ReportAssert("windowfunc", __LINE__, L"hTempThread");
            continue;
        }
        if (SameThread(candidate.get(), thread)) return entry.th32ThreadID;
    }
    return 0;
}

}  // namespace vorello
