// For benchmarks that run each case in a child copy of themselves (so that
// one case's memory or named objects do not touch another's): a scratch
// folder per case and the child's run with what it printed.
#pragma once

#include <windows.h>

#include <string>

#include "include/handles.h"

namespace bench {

// %TEMP%\<bench>-<what>-<process id>, made.
inline std::wstring TempRoot(const wchar_t* benchName, const wchar_t* what) {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring root = std::wstring(temp) + benchName + L"-" + what + L"-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(root.c_str(), nullptr);
    return root;
}

// Runs this program again with the one argument mode, gives its standard
// output in *out; true when it started and ended with exit code 0.
inline bool RunSelf(const wchar_t* mode, std::string* out) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring cmd = std::wstring(L"\"") + exe + L"\" " + mode;
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    vorello::unique_handle readEnd, writeEnd;
    if (!CreatePipe(readEnd.put(), writeEnd.put(), &sa, 0)) return false;
    SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd.get();
    si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION pi = {};
    const BOOL ok = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    writeEnd.reset();  // else the read below never sees the end
    if (!ok) return false;
    vorello::unique_handle process(pi.hProcess), thread(pi.hThread);
    char buf[256];
    DWORD got = 0;
    while (ReadFile(readEnd.get(), buf, sizeof(buf), &got, nullptr) && got) out->append(buf, got);
    WaitForSingleObject(process.get(), INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.get(), &code);
    return code == 0;
}

}  // namespace bench
