// Cached slow queries against the direct calls, from the first thread of a
// program named vorello.exe (the only place the caches answer): this program
// copies itself under that name with the library beside it and runs the copy.
//   proxy: a cached GetAutoDetectIEProxy against the direct detection
//          (WinHTTP reading a fixed proxy written first: no network)
//   names: a cached GetHostByName("localhost") against getaddrinfo
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>
#include <thread>

#include "asyncapibase.h"
#include "asyncdetectieproxy.h"
#include "asyncgethostbyname.h"
#include "benchutil.h"
#include "configinfo.h"
#include "loger.h"
#include "misc.h"
#include "tests/common/proxysettings.h"

namespace {

const int kCalls = 2000;

void __cdecl DropLine(unsigned long, const wchar_t*) {}

int Measure() {
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    if (store) store->SetSaveDisabled(1);
    SetLogCallback(DropLine);  // both sides without log output
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    if (!asyncapi::IsMainThreadOfProductExe() || !testproxy::WriteFixedProxySettings()) {
        std::printf("asyncapi: not the product's main thread, or no proxy settings\n");
        return 1;
    }
    const wchar_t url[] = L"http://music.example.test/a";
    Util::Proxy_Util p;
    Util::SystemAPI::GetAutoDetectIEProxy(url, p);  // fills the cache
    double cached = bench::Best(5, [&] {
        for (int i = 0; i < kCalls; ++i) Util::SystemAPI::GetAutoDetectIEProxy(url, p);
    });
    double direct = 0;
    std::thread([&] {  // any other thread asks directly
        direct = bench::Best(5, [&] {
            for (int i = 0; i < kCalls; ++i) Util::SystemAPI::GetAutoDetectIEProxy(url, p);
        });
    }).join();
    std::printf("asyncapi: proxy  cached %.2f us/call, direct %.2f us/call, direct/cached %.2f\n",
                cached * 1e6 / kCalls, direct * 1e6 / kCalls, direct / cached);

    Util::SystemAPI::GetHostByName("localhost");
    double names = bench::Best(5, [] {
        for (int i = 0; i < kCalls; ++i) Util::SystemAPI::GetHostByName("localhost");
    });
    double peer = bench::Best(5, [] {
        for (int i = 0; i < kCalls; ++i) {
            addrinfo hints = {}, *found = nullptr;
            hints.ai_family = AF_INET;
            if (getaddrinfo("localhost", nullptr, &hints, &found) == 0) freeaddrinfo(found);
        }
    });
    std::printf("asyncapi: names  cached %.2f us/call, getaddrinfo %.2f us/call, getaddrinfo/cached %.2f\n",
                names * 1e6 / kCalls, peer * 1e6 / kCalls, peer / names);
    Util::SystemAPI::UnInit();
    SetLogCallback(nullptr);
    WSACleanup();
    return 0;
}

int RunAsProduct() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring bin(exe);
    bin.erase(bin.rfind(L'\\'));
    std::wstring product = bin + L"\\bench-product";
    CreateDirectoryW(product.c_str(), nullptr);
    if (!CopyFileW(exe, (product + L"\\vorello.exe").c_str(), FALSE) ||
        !CopyFileW((bin + L"\\VorelloCommon.dll").c_str(), (product + L"\\VorelloCommon.dll").c_str(), FALSE)) {
        std::printf("asyncapi: cannot copy the benchmark, error %lu\n", GetLastError());
        return 1;
    }
    std::wstring command = L"\"" + product + L"\\vorello.exe\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    fflush(stdout);
    if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, product.c_str(), &si, &pi)) return 1;
    DWORD code = 1;
    if (WaitForSingleObject(pi.hProcess, 120000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(code);
}

}  // namespace

int main() {
    setvbuf(stdout, nullptr, _IONBF, 0);
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    const wchar_t* slash = wcsrchr(exe, L'\\');
    if (slash && lstrcmpiW(slash + 1, L"vorello.exe") == 0) return Measure();
    return RunAsProduct();
}
