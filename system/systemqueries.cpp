// System queries and small utilities of CUtil.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
#include <shlobj.h>
#include <windns.h>
#include <wininet.h>

#include <mutex>
#include <new>

#include "filetimedistance.h"
#include "loger.h"
#include "stringfunc.h"
#include "util.h"

#include "tickdistance.h"

namespace {

// The special folders that are kept once found (create 0 only).
const int kCachedFolders[] = {CSIDL_PERSONAL,       CSIDL_MYMUSIC,        CSIDL_DESKTOPDIRECTORY, CSIDL_APPDATA,
                              CSIDL_INTERNET_CACHE, CSIDL_PROGRAM_FILES, CSIDL_PROGRAM_FILES_COMMON};
const int kCachedFolderCount = sizeof(kCachedFolders) / sizeof(kCachedFolders[0]);

// The paths run parallel to kCachedFolders, and an empty string means not found yet. The lock
// guards all of them.
struct SpecialFolderCache {
    std::mutex lock;
    CString paths[kCachedFolderCount];
};

// A local static is built on first use, so the cache also works for callers that run during static
// initialisation.
SpecialFolderCache& FolderCache() {
    static SpecialFolderCache cache;
    return cache;
}

int CachedFolderIndex(int csidl) {
    for (int i = 0; i < kCachedFolderCount; ++i)
        if (kCachedFolders[i] == csidl) return i;
    return -1;
}

// Returns an empty string on failure, which GetSpecialFolderPath takes as the sign not to cache.
CString AskShell(int csidl, BOOL create) {
    wchar_t path[MAX_PATH + 1] = {};
    if (!SHGetSpecialFolderPathW(nullptr, path, csidl, create)) return CString();
    path[MAX_PATH] = 0;
    return CString(path);
}

template <typename Text>
int IsAddressText(const Text& text) {
    if (text.IsEmpty()) return 0;
    for (int i = 0; i < text.GetLength(); ++i) {
        // A negative narrow character becomes a very large unsigned value here and so fails the
        // digit test.
        unsigned c = static_cast<unsigned>(text[i]);
        if (!((c >= '0' && c <= '9') || c == '.' || c == ' ' || c == '\t')) return 0;
    }
    return 1;
}

}  // namespace

// A call with create set goes past the cache, since the shell must get its chance to make the
// folder. Otherwise the cache is tried first. Two threads may both miss and both ask the shell;
// the later one just stores its answer over the other's.
CString CUtil::GetSpecialFolderPath(int csidl, int create) {
    if (create) return AskShell(csidl, TRUE);
    int index = CachedFolderIndex(csidl);
    if (index < 0) return AskShell(csidl, FALSE);
    SpecialFolderCache& cache = FolderCache();
    {
        std::lock_guard<std::mutex> hold(cache.lock);
        if (!cache.paths[index].IsEmpty()) return cache.paths[index];
    }
    // The shell call can be slow; it runs outside the lock.
    CString path = AskShell(csidl, FALSE);
    // Only a found path is kept, so a failed lookup is tried again next time.
    if (!path.IsEmpty()) {
        std::lock_guard<std::mutex> hold(cache.lock);
        cache.paths[index] = path;
    }
    return path;
}

int CUtil::GetNetConnectedState() {
    DWORD flags = 0;
    return InternetGetConnectedState(&flags, 0) ? 1 : 0;
}

// Appends to the list without clearing it. Returns 0 when the system call fails or memory runs
// out; in the latter case addresses already added stay in the list.
int CUtil::GetDNSAddress(std::vector<CString>& addresses) {
    try {
        std::vector<unsigned char> buffer(sizeof(FIXED_INFO));
        ULONG size = static_cast<ULONG>(buffer.size());
        DWORD rc = GetNetworkParams(reinterpret_cast<FIXED_INFO*>(buffer.data()), &size);
        // On overflow the call puts the needed size in size. It is a loop because the
        // configuration can grow between two calls.
        while (rc == ERROR_BUFFER_OVERFLOW) {
            buffer.resize(size);
            rc = GetNetworkParams(reinterpret_cast<FIXED_INFO*>(buffer.data()), &size);
        }
        if (rc != ERROR_SUCCESS) return 0;
        const FIXED_INFO* info = reinterpret_cast<const FIXED_INFO*>(buffer.data());
        // The first server is embedded in FIXED_INFO and the others are linked through pointers
        // into buffer, so buffer must stay unchanged during the walk.
        for (const IP_ADDR_STRING* server = &info->DnsServerList; server; server = server->Next) {
            // One byte longer than the field, so the text is terminated whatever the field holds.
            char text[sizeof(server->IpAddress.String) + 1] = {};
            memcpy(text, server->IpAddress.String, sizeof(server->IpAddress.String));
            wchar_t wide[sizeof(text)] = {};
            MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide, sizeof(text));
            addresses.push_back(CString(wide));
        }
        return 1;
    } catch (const std::bad_alloc&) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
}

CString CUtil::GetDNSAddressString() {
    std::vector<CString> addresses;
    if (!GetDNSAddress(addresses)) return CString();
    CString joined;
    for (const CString& address : addresses) {
        joined += address;
        joined += L"/";
    }
    if (!joined.IsEmpty()) joined.Delete(joined.GetLength() - 1);
    return joined;
}

// A name that fails is logged and skipped, so the others still get their answers. A name with
// several addresses gets one entry for each.
void CUtil::GetIPAddressByName(std::vector<CString> names, std::multimap<CString, CString>& addresses) {
    for (const CString& name : names) {
        PDNS_RECORD records = nullptr;
        DNS_STATUS status = DnsQuery_W(name, DNS_TYPE_A, DNS_QUERY_STANDARD, nullptr, &records, nullptr);
        if (status != 0) {
            vorello::WriteLog(1, 4, L"DnsQuery for %s failed with errno %u.", (const wchar_t*)name, (unsigned)status);
            continue;
        }
        for (PDNS_RECORD record = records; record; record = record->pNext) {
            // An answer to an A query can also carry other records, such as aliases, whose data is
            // not an address.
            if (record->wType != DNS_TYPE_A) continue;
            in_addr address;
            address.S_un.S_addr = record->Data.A.IpAddress;
            // The returned text lies in a buffer that Winsock reuses on the thread's next call, so
            // it is copied at once.
            const char* dotted = inet_ntoa(address);
            CString text;
            if (dotted) text.Format(L"%hs", dotted);
            if (!text.IsEmpty()) addresses.insert(std::make_pair(name, text));
        }
        if (records) DnsRecordListFree(records, DnsFreeRecordList);
    }
}

// Answers 0 only when Winsock does not start or the provider failed to initialise; a socket
// refused for another reason still gives 1. The error is read before WSACleanup can change it.
int CUtil::CheckWinSockServiceProviderState() {
    WSADATA data;
    int rc = WSAStartup(MAKEWORD(2, 2), &data);
    if (rc != 0) {
        vorello::WriteLog(1, 4, L"初始化WinSock出错,errno = %d.", rc);
        return 0;
    }
    int answer = 1;
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s != INVALID_SOCKET)
        closesocket(s);
    else if (WSAGetLastError() == WSAEPROVIDERFAILEDINIT)
        answer = 0;
    WSACleanup();
    return answer;
}

int CUtil::IsIPAddress(CString& text) { return IsAddressText(text); }

int CUtil::IsIPAddressA(CStringA& text) { return IsAddressText(text); }

unsigned long CUtil::GetTickDistance(unsigned long a, unsigned long b) { return vorello::TickDistance(a, b); }

// Folds the fields back into milliseconds, counting from 1601-01-01. Fields of 1601-01-02
// 00:00:01.500 give 86401500. Each month counts as 30 days and each year as 12 such months, so
// 1601-02-01 gives 30 days.
unsigned long long CUtil::DiffFileTime(const FILETIME& a, const FILETIME& b) {
    SYSTEMTIME t;
    if (!vorello::FileTimeSpanFields(a, b, t)) return 0;
    unsigned long long ms = t.wYear - 1601ULL;
    ms = ms * 12 + (t.wMonth - 1);
    ms = ms * 30 + (t.wDay - 1);
    ms = ms * 24 + t.wHour;
    ms = ms * 60 + t.wMinute;
    ms = ms * 60 + t.wSecond;
    return ms * 1000 + t.wMilliseconds;
}

unsigned long CUtil::DiffFileTimeForProf(const FILETIME& a, const FILETIME& b) {
    return vorello::FileTimeDistanceForProf(a, b);
}

void CUtil::split(const CString& text, std::vector<CString>& pieces, CString separator) {
    // The bridge's split with the empty rest kept; an empty text is no mistake here.
    if (text.IsEmpty()) return;
    vorello::SplitString2(text, pieces, separator);
}
