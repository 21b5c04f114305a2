// Demo step of the cached system queries, the MAC readers and the device id.
// The cached road exists only on the first thread of a process named
// vorello.exe: the step runs a copy of the host under that name for it.
#include <winsock2.h>
#include <windows.h>
#include <ws2tcpip.h>

#include <cstdio>
#include <string>
#include <thread>

#include "../../tests/common/proxysettings.h"
#include "asyncapibase.h"
#include "asyncdetectieproxy.h"
#include "asyncgethostbyname.h"
#include "configinfo.h"
#include "macreader.h"
#include "misc.h"
#include "seqidgenerator.h"

namespace {

// The frequency is in ticks per second: at 10,000,000, a difference of 25,000 ticks gives 2.5 ms.
// The factor 1000.0 makes the division floating-point, which keeps the fraction.
double Ms(LARGE_INTEGER a, LARGE_INTEGER b) {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return (b.QuadPart - a.QuadPart) * 1000.0 / f.QuadPart;
}

// Runs f once and returns its duration in milliseconds; f's own result has to leave through a
// captured variable.
template <class F>
double Timed(F f) {
    LARGE_INTEGER a, b;
    QueryPerformanceCounter(&a);
    f();
    QueryPerformanceCounter(&b);
    return Ms(a, b);
}

void PrintMac(const char* what, bool ok, const unsigned char* mac, int n) {
    std::printf("asyncapi: %-30s %s", what, ok ? "" : "none");
    // The first byte goes without a dash, so 0, 26, 43 prints as 00-1A-2B. When ok is false the
    // loop is skipped and only "none" shows.
    for (int i = 0; ok && i < n; ++i) std::printf(i ? "-%02X" : "%02X", mac[i]);
    std::printf("\n");
}

void ShowMacsAndDeviceId() {
    unsigned char mac[6] = {};
    bool ok = vorello::ReadBestAdapterMac(mac);
    PrintMac("best adapter (IP Helper)", ok, mac, 6);
    // Cleared before the next reader, so bytes of the previous one cannot appear under its label.
    memset(mac, 0, 6);
    ok = vorello::ReadTransportMac(mac);
    PrintMac("workstation transport", ok, mac, 6);
    memset(mac, 0, 6);
    ok = vorello::ReadNetbiosMac(mac);
    PrintMac("NetBIOS adapter", ok, mac, 6);
    IMACReader* reader = static_cast<IMACReader*>(vorello::CreateInstance("MACReader"));
    // The index is the number handed to Read. The loop starts at 1, so "all" is not run.
    const char* methods[] = {"all", "adapter list", "NetBIOS", "ipconfig /all"};
    for (unsigned long m = 1; reader && m <= 3; ++m) {
        BOOL read = reader->Read(m);
        std::printf("asyncapi: MACReader %-20s %s\n", methods[m], read ? "" : "failed");
        // The first six bytes are printed as the address; the whole record goes back to GetMacType
        // for its type.
        unsigned char record[8];
        while (reader->Next(record))
            std::printf("asyncapi:     %02X-%02X-%02X-%02X-%02X-%02X (type %d)\n", record[0], record[1], record[2],
                        record[3], record[4], record[5], reader->GetMacType(record));
    }
    if (reader) reader->Release();
    unsigned char id[16];
    // Fills all 16 bytes, printed below as 32 hex digits.
    CSeqIDGenerator::GetSequenceID(id);
    std::printf("asyncapi: %-30s ", "device sequence id");
    for (unsigned char b : id) std::printf("%02x", b);
    std::printf("\n");
}

// In the vorello.exe copy, on its first thread.
int ProductRoad() {
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    if (store) store->SetSaveDisabled(1);  // the demo leaves no cached answers behind
    WSADATA wsa;
    WSAStartup(MAKEWORD(2, 2), &wsa);
    std::printf("asyncapi: product main thread: %s\n", asyncapi::IsMainThreadOfProductExe() ? "yes" : "no");
    // Written before the first query, so that the answers can be compared with the known proxy and
    // bypass list printed next.
    if (!testproxy::WriteFixedProxySettings()) {
        std::printf("asyncapi: cannot write DefaultConnectionSettings\n");
        return 1;
    }
    std::printf("asyncapi: DefaultConnectionSettings: fixed proxy \"%s\", bypass \"%s\"\n", testproxy::kProxy,
                testproxy::kBypass);
    const wchar_t* urls[] = {L"http://music.example.test/song?id=1", L"http://cdn.bypass.test/x"};
    for (const wchar_t* url : urls) {
        Util::Proxy_Util p;
        bool ok = false;
        // The lambda captures by reference, so ok and p hold the answer once Timed returns.
        double first = Timed([&] { ok = Util::SystemAPI::GetAutoDetectIEProxy(url, p); });
        std::printf("asyncapi: proxy for %ls: %s type %d %ls:%u (first call %.3f ms, on a worker)\n", url,
                    ok ? "ok" : "failed", p.type, p.server.GetString(), p.port, first);
        // Same address on the same thread, so this call can be answered from the cache the first
        // one filled.
        double cached = Timed([&] { ok = Util::SystemAPI::GetAutoDetectIEProxy(url, p); });
        double direct = 0;
        // A new thread is not the process's first, so it gets no cached answer. It fills its own q
        // and leaves p alone; join makes direct ready to read.
        std::thread([&] { direct = Timed([&] { Util::Proxy_Util q; Util::SystemAPI::GetAutoDetectIEProxy(url, q); }); }).join();
        std::printf("asyncapi:   cached call %.3f ms, uncached call on another thread %.3f ms\n", cached, direct);
    }
    hostent* h = nullptr;
    double first = Timed([&] { h = Util::SystemAPI::GetHostByName("localhost"); });
    double cached = Timed([&] { h = Util::SystemAPI::GetHostByName("localhost"); });
    double direct = 0;
    // The result is dropped here, so h still holds the answer of the second call.
    std::thread([&] { direct = Timed([] { Util::SystemAPI::GetHostByName("localhost"); }); }).join();
    std::printf("asyncapi: localhost -> %s: first %.3f ms, cached %.3f ms, uncached on another thread %.3f ms\n",
                h && h->h_addr_list[0] ? inet_ntoa(*reinterpret_cast<in_addr*>(h->h_addr_list[0])) : "none", first,
                cached, direct);
    // Comes before the worker count, which shows what is left after it, and before WSACleanup,
    // while Winsock is still up.
    Util::SystemAPI::UnInit();
    std::printf("asyncapi: UnInit done; workers still running: %d\n", asyncapi::RunningWorkers());
    WSACleanup();
    return 0;
}

// Builds a "product" folder beside the host, fills it with renamed copies and runs the host from
// there, waiting for it to end.
int RunProductCopy() {
    wchar_t exe[MAX_PATH] = {}, folder[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    wcscpy(folder, exe);
    // Cuts the file name off: C:\demo\vorello-host.exe leaves C:\demo, and the copies go to
    // C:\demo\product.
    wchar_t* slash = wcsrchr(folder, L'\\');
    if (!slash) return 1;
    *slash = 0;
    std::wstring bin = folder, product = bin + L"\\product";
    // The result is not checked because the folder may remain from an earlier run; if it is really
    // missing, the copying below fails and reports it.
    CreateDirectoryW(product.c_str(), nullptr);
    // Source and target names. Only the host is renamed; the libraries keep the names it loads
    // them by and sit beside it, where the loader looks.
    const wchar_t* files[][2] = {{L"vorello-host.exe", L"vorello.exe"},
                                 {L"VorelloCommon.dll", L"VorelloCommon.dll"},
                                 {L"vorello-demo-module.dll", L"vorello-demo-module.dll"}};
    for (auto& f : files)
        if (!CopyFileW((bin + L"\\" + f[0]).c_str(), (product + L"\\" + f[1]).c_str(), FALSE)) {
            std::printf("asyncapi: cannot copy %ls, error %lu\n", f[0], GetLastError());
            return 1;
        }
    // The child inherits this environment and so runs this step alone. The variable is removed
    // after the start, so it does not reach processes started later.
    SetEnvironmentVariableW(L"VORELLO_DEMO_STEP", L"vorello_demo_asyncapi");
    // Quoted because the folder's path may contain spaces.
    std::wstring command = L"\"" + product + L"\\vorello.exe\"";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    PROCESS_INFORMATION pi = {};
    // Pushes out our buffered lines before the child writes to the same output.
    fflush(stdout);
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    BOOL started = CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, product.c_str(), &si, &pi);
    SetEnvironmentVariableW(L"VORELLO_DEMO_STEP", nullptr);
    if (!started) {
        std::printf("asyncapi: cannot start the vorello.exe copy, error %lu\n", GetLastError());
        return 1;
    }
    // Stays 1 when the wait does not succeed within 60 seconds, and is then what gets printed.
    DWORD code = 1;
    if (WaitForSingleObject(pi.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    std::printf("asyncapi: the vorello.exe copy ended with %lu\n", code);
    return 0;
}

}  // namespace

// Runs in both processes: the plain host shows the addresses and starts the copy, while the copy
// takes the first branch and so starts no further one.
extern "C" __declspec(dllexport) int __cdecl vorello_demo_asyncapi(int, wchar_t**) {
    if (asyncapi::IsMainThreadOfProductExe()) return ProductRoad();
    ShowMacsAndDeviceId();
    return RunProductCopy();
}
