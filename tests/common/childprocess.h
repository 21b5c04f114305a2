// Runs a program of the test executable's folder as a child process and gives its
// exit code (or a negative value when it could not start or did not end).
#pragma once
#include <windows.h>

#include <string>

#include "handles.h"

namespace vctest {

// Starts a whole command line with folder as the child's current folder (none:
// this process's); null when it could not be started.
inline HANDLE StartChildIn(std::wstring commandLine, const std::wstring& folder) {
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &si, &pi))
        return nullptr;
    vorello::unique_handle thread(pi.hThread);
    return pi.hProcess;
}

// Starts the program; null when it could not be started. The bare name is
// found beside the test executable (under Wine without drive Z: a full path
// of that folder is not one CreateProcess accepts).
inline HANDLE StartChild(const std::wstring& exe, const std::wstring& args) {
    // A folder every child can open (Wine cannot take over this one's).
    wchar_t folder[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, folder);
    return StartChildIn(exe + L" " + args, folder);
}

// Waits for a started child and closes its handle. -1: the program could not
// be started; -2: it was still running after timeoutMs and has been ended.
// The time-out only guards against a hang.
inline long FinishChild(HANDLE process, DWORD timeoutMs = 60000) {
    vorello::unique_handle owned(process);
    if (!owned) return -1;
    if (WaitForSingleObject(process, timeoutMs) != WAIT_OBJECT_0) {
        TerminateProcess(process, 99);
        return -2;
    }
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    return static_cast<long>(code);
}

inline long RunChild(const std::wstring& exe, const std::wstring& args, DWORD timeoutMs = 60000) {
    return FinishChild(StartChild(exe, args), timeoutMs);
}

// Runs a whole command line in folder (the child's current folder).
inline long RunChildIn(const std::wstring& commandLine, const std::wstring& folder, DWORD timeoutMs = 60000) {
    return FinishChild(StartChildIn(commandLine, folder), timeoutMs);
}

}  // namespace vctest
