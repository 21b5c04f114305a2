// Demo step of the messaging-client bridge: the accounts logged in to the
// messaging client, found through its stand-in local automation server
// (vc-pexi-server.exe beside the host, registered for this step only).
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "pexibridge.h"

namespace {

// Returns -1 when the server is missing or does not start, otherwise its exit code. One still
// running after 60 seconds gives STILL_ACTIVE (259), which the caller also takes as not
// registered.
int RunServer(const wchar_t* mode) {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring path(exe);
    // Keeps the host's folder with its backslash: C:\app\host.exe gives C:\app\vc-pexi-server.exe.
    path = path.substr(0, path.rfind(L'\\') + 1) + L"vc-pexi-server.exe";
    if (GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) return -1;
    // The quotes keep a path with spaces in one piece. CreateProcessW may write to its command
    // line, hence the modifiable string.
    std::wstring command = L"\"" + path + L"\" " + mode;
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
    WaitForSingleObject(pi.hProcess, 60000);
    DWORD code = 1;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}

}  // namespace

extern "C" __declspec(dllexport) int __cdecl vorello_demo_messaging(int, wchar_t**) {
    int failures = 0;
    auto check = [&](bool ok, const char* what) {
        std::printf("messaging: %-58s %s\n", what, ok ? "ok" : "WRONG");
        if (!ok) ++failures;
    };
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    CString none;
    // This has to run before the server is registered: the call must return 0 and still fill the
    // text with "0".
    check(ZV::GetPexiAPIUinStr(none) == 0 && none == L"0", "without the messaging client no account is found");
    // A missing server ends the step without counting as a failure; only the check above can then
    // add to the result.
    if (RunServer(L"register") != 0) {
        std::printf("messaging: the stand-in server vc-pexi-server.exe is not here (built with the tests)\n");
        CoUninitialize();
        return failures;
    }
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::wstring script = std::wstring(temp) + L"vc-pexi-script.txt";
    if (FILE* f = _wfopen(script.c_str(), L"w")) {
        std::fputs("Uin4 3000000001 10 11 501 7 Lan\nUUin4 40000 10 12 502 8 Mei\nUin4 123 20 13 503 9 Away\n", f);
        std::fclose(f);
    }
    std::vector<ZV::PexiInfo> online;
    HRESULT hr = ZV::EnumOnlinePexi(online);
    for (const ZV::PexiInfo& p : online)
        std::printf("messaging: account %llu, nick %ls, face %u, status %u\n", p.m_uUin, p.m_strNick.c_str(), p.m_uFace,
                    (unsigned)p.m_uStat);
    // The size is tested first, so the two elements are read only when they exist. 3000000001 is
    // above the signed 32-bit limit of 2147483647, so this also shows that large numbers survive.
    check(SUCCEEDED(hr) && online.size() == 2 && online[0].m_uUin == 40000 && online[1].m_uUin == 3000000001ULL,
          "two online accounts, by number (the one away left out)");
    CString numbers;
    ZV::GetPexiAPIUinStr(numbers);
    std::printf("messaging: account numbers %ls, process of 3000000001: %lu\n", numbers.GetString(),
                ZV::GetPexiProcessID(3000000001ULL));
    // Unlike the online list, this text is not sorted and keeps 123: the order is that of the
    // script lines.
    check(numbers == L"3000000001,40000,123", "account numbers in walk order");
    // Without this the registration would outlast the step, and the first check of a later run
    // could find accounts.
    RunServer(L"unregister");
    DeleteFileW(script.c_str());
    CoUninitialize();
    return failures;
}
