#include "machinequeries.h"

#include <winsock2.h>

#include <atomic>

#include <atlcomcli.h>

#include "client/comslot.h"
#include "client/userid.h"
#include "commoninterface.h"
#include "handles.h"
#include "loger.h"
#include "zvconvert.h"
#include "zvplock.h"

namespace {

const int kSkinMgrProxySettings = 509;

// Both halves at once, 0 until worked out.
std::atomic<unsigned long long> g_uid{0};

CZVPCritSec& LocalIpLock() {
    static CZVPCritSec lock;
    return lock;
}

struct CpuTimes {
    bool started = false;
    unsigned long long system = 0, kernel = 0, user = 0;
};

CZVPCritSec& CpuLock() {
    static CZVPCritSec lock;
    return lock;
}

CpuTimes& LastCpuTimes() {
    static CpuTimes times;
    return times;
}

unsigned long long Units(const FILETIME& ft) {
    return static_cast<unsigned long long>(ft.dwHighDateTime) << 32 | ft.dwLowDateTime;
}

HANDLE OpenForQuery(unsigned long processId) {
    return OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
}

std::string ResolveLocalIp() {
    WSADATA data;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) return std::string();
    std::string address;
    char name[256] = {};
    if (gethostname(name, 255) == 0) {
        hostent* host = gethostbyname(name);
        if (host && host->h_addrtype == AF_INET && host->h_addr_list && host->h_addr_list[0]) {
            in_addr first;
            memcpy(&first, host->h_addr_list[0], sizeof(first));
            const char* text = inet_ntoa(first);
            if (text) address = text;
        }
    }
    WSACleanup();
    return address;
}

}  // namespace

namespace vorello {

__int64 GetUID() {
    unsigned long long uid = g_uid.load();
    if (uid) return static_cast<__int64>(uid);
    unsigned char id[16];
    userid::DeviceSequenceId(id);
    unsigned int high = 0, low = 0;
    userid::FromSequenceId(id, high, low);
    bool none = !high && !low;
    if (none) {
        high = 0xFFFFFFFFu;
        low = 0xFFFFFFFEu;
    }
    unsigned long long computed = static_cast<unsigned long long>(high) << 32 | low;
    unsigned long long expected = 0;
    // Racing first calls work out the same value; the first to store it logs.
    if (g_uid.compare_exchange_strong(expected, computed) && none)
        WriteLog(1, 4, L"CProtocol_LocalRoam::GetUID, get guid also 0!!");
    return static_cast<__int64>(g_uid.load());
}

std::string GetLocalIP() {
    static bool compute = true;
    static std::string address;
    CZVPAutoLock<CZVPCritSec> hold(&LocalIpLock());
    if (compute) {
        compute = false;
        address = ResolveLocalIp();
    }
    return address;
}

CString GetHostName() {
    char name[128] = {};
    if (gethostname(name, 127) != 0) return CString();
    return ZV::a2t(name);
}

bool GetBUsedProxy() {
    CComPtr<ISkinMgr> skin;
    if (FAILED(GetISkinMgr(&skin)) || !skin) return false;
    int type = 0, port = 0;
    BSTR server = nullptr, user = nullptr, password = nullptr;
    CallComSlot(skin.p, kSkinMgrProxySettings, &type, &server, &port, &user, &password);
    SysFreeString(server);
    SysFreeString(user);
    SysFreeString(password);
    return type != 0 && type != 5;
}

float CountCpuUsage(unsigned long processId) {
    unique_handle process(OpenForQuery(processId));
    if (!process) return 0.0f;
    FILETIME now, creation, exit, kernel, user;
    GetSystemTimeAsFileTime(&now);
    if (!GetProcessTimes(process.get(), &creation, &exit, &kernel, &user)) return 0.0f;
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    DWORD processors = info.dwNumberOfProcessors ? info.dwNumberOfProcessors : 1;

    CZVPAutoLock<CZVPCritSec> hold(&CpuLock());
    CpuTimes& last = LastCpuTimes();
    if (!last.started) {
        last.started = true;
        last.system = Units(creation);
    }
    unsigned long long nowUnits = Units(now), kernelUnits = Units(kernel), userUnits = Units(user);
    double share = 0.0;
    // No time since the last call: nothing to measure.
    if (nowUnits > last.system) {
        double used = static_cast<double>(userUnits - last.user) + static_cast<double>(kernelUnits - last.kernel);
        share = used * 100.0 / static_cast<double>(nowUnits - last.system) / processors;
    }
    last.system = nowUnits;
    last.kernel = kernelUnits;
    last.user = userUnits;
    return static_cast<float>(share);
}

int CountIOByte(unsigned long processId, unsigned __int64& readBytes, unsigned __int64& writtenBytes) {
    readBytes = writtenBytes = 0;
    unique_handle process(OpenForQuery(processId));
    IO_COUNTERS counters;
    if (process && GetProcessIoCounters(process.get(), &counters)) {
        readBytes = counters.ReadTransferCount;
        writtenBytes = counters.WriteTransferCount;
    }
    return static_cast<int>(static_cast<unsigned int>(readBytes + writtenBytes));
}

int GetHandleNum(unsigned long processId) {
    unique_handle process(OpenForQuery(processId));
    DWORD count = 0;
    if (!process || !GetProcessHandleCount(process.get(), &count)) return 0;
    return static_cast<int>(count);
}

}  // namespace vorello
