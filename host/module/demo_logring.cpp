// Demo step of the memory log ring: its name, a few lines logged into it, and
// the last of them read back by a second process that opens the ring by name.
#include <windows.h>

#include <cstdio>
#include <string>

#include "etwprovider.h"
#include "loger.h"

extern "C" __declspec(dllexport) int __cdecl vorello_demo_logring(int, wchar_t**) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    if (!loger.IsValid()) {
        std::printf("logring: no logger\n");
        return 1;
    }
    CString ring;
    loger->GetLogMemoryName(ring);
    std::printf("logring: this process's ring is \"%ls\" (key letter %lc)\n", ring.GetString(), loger->GetKeyLetter());
    for (int i = 1; i <= 3; ++i) vorello::WriteLog(1, 2, L"demo: ring line %d of 3", i);
    loger->Flush();  // waited: the lines are in the ring now

    // The reader's output comes back through a pipe.
    SECURITY_ATTRIBUTES sa = {sizeof(sa), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &sa, 0)) return 1;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::wstring cmd = L"vorello-ringreader.exe \"" + std::wstring(ring.GetString()) + L"\" 3";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = writeEnd;
    si.hStdError = writeEnd;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi = {};
    BOOL started = CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi);
    CloseHandle(writeEnd);
    if (!started) {
        std::printf("logring: the ring reader did not start (error %lu)\n", GetLastError());
        CloseHandle(readEnd);
        return 1;
    }
    std::string out;
    char buf[4096];
    DWORD got = 0;
    while (ReadFile(readEnd, buf, sizeof(buf), &got, nullptr) && got) out.append(buf, got);
    CloseHandle(readEnd);
    WaitForSingleObject(pi.hProcess, 30000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    std::printf("%s", out.c_str());
    const bool all = out.find("demo: ring line 1 of 3") != std::string::npos &&
                     out.find("demo: ring line 3 of 3") != std::string::npos;
    std::printf("logring: the second process read the last lines back: %s\n", all ? "yes" : "NO");

    // The same lines go to trace sessions while one enables the logger's provider.
    EtwProvider* trace = vorello::GetEtwProvider();
    wchar_t guid[64] = L"?";
    if (trace) StringFromGUID2(trace->ControlGuid(), guid, 64);
    std::printf("logring: trace provider %ls: %s\n", guid,
                !GetEtwApi().ok ? "off, this system lacks some of the trace functions"
                : trace && trace->IsEnabled() ? "a session listens"
                                              : "registered, no session listens");
    return code == 0 && all ? 0 : 1;
}
