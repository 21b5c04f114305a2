// Runs a program of the test executable's folder as a child process and gives its
// exit code (or a negative value when it could not start or did not end).
#pragma once
#include <windows.h>

#include <string>

namespace vctest {

// -1: the program could not be started; -2: it was still running after
// timeoutMs and has been ended. The time-out only guards against a hang.
// Starts the program; null when it could not be started. The bare name is
// found beside the test executable (under Wine without drive Z: a full path
// of that folder is not one CreateProcess accepts).
inline HANDLE StartChild(const std::wstring& exe, const std::wstring& args) {
    std::wstring cmd = exe + L" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // A folder every child can open (Wine cannot take over this one's).
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, folder, &si, &pi))
        return nullptr;
    CloseHandle(pi.hThread);
    return pi.hProcess;
}

// Waits for a started child and closes its handle.
inline long FinishChild(HANDLE process, DWORD timeoutMs = 60000) {
    if (!process) return -1;
    long rc = -2;
    if (WaitForSingleObject(process, timeoutMs) == WAIT_OBJECT_0) {
        DWORD code = 0;
        GetExitCodeProcess(process, &code);
        rc = static_cast<long>(code);
    } else {
        TerminateProcess(process, 99);
    }
    CloseHandle(process);
    return rc;
}

inline long RunChild(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs = 60000) {
    return FinishChild(StartChild(exe, args), timeoutMs);
}

}  // namespace vctest
