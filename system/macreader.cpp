// Network adapter hardware addresses: the shared reader and the three
// single-address readers of the device id.
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <lm.h>
#include <nb30.h>

#include "macreader.h"

#include <algorithm>
#include <cstring>

#include "filepath.h"
#include "handles.h"
#include "loger.h"

namespace {

// Collects network adapter hardware addresses from three sources: the IP helper adapter list,
// NetBIOS, and the text printed by ipconfig /all. CMACReader gathers a whole list into m_records
// with Read, and Next then hands the records out one by one through m_cursor, both under m_lock.
// The free Read functions instead fill one six-byte address, with all zeros meaning none found.
// System access is kept apart from the parsing and choosing steps, which work on a list, a NetBIOS
// function or a text given to them. The shared reader lives from the first GetMACReaderSingleton
// to the matching last Release.
const DWORD kIpconfigTimeoutMs = 10000;
// 16 adapter records of the system's layout (its time fields are 64-bit,
// wider than this toolchain's): the one buffer the best-adapter reader offers.
// The list is walked through its Next links, so the record size never counts.
const DWORD kBestAdapterBuffer = 10368;

typedef DWORD(WINAPI* GetAdaptersInfoFn)(PIP_ADAPTER_INFO, PULONG);

// Loads by the path GetSystemDllPath builds, not by bare name. The returned handle owns the
// module, so a function pointer taken from it is valid only while that handle lives.
vorello::unique_hmodule LoadIpHlpApi() {
    return vorello::unique_hmodule(LoadLibraryW(vorello::GetSystemDllPath(L"iphlpapi.dll").GetString()));
}

GetAdaptersInfoFn FindGetAdaptersInfo(HMODULE module) {
    return module ? reinterpret_cast<GetAdaptersInfoFn>(GetProcAddress(module, "GetAdaptersInfo")) : nullptr;
}

bool AllZero(const unsigned char* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i)
        if (bytes[i]) return false;
    return true;
}

// Pads a short address with zeros and cuts a long one to the record size, so a 6-byte address
// leaves the remaining bytes 0.
MacRecord RecordOf(const unsigned char* address, size_t n) {
    MacRecord record = {};
    memcpy(record.data(), address, std::min<size_t>(n, record.size()));
    return record;
}

// Adapter numbers, or false when the enumeration does not answer.
bool EnumerateLanas(vorello::NetbiosFn netbios, LANA_ENUM& lanas) {
    NCB ncb = {};
    memset(&lanas, 0, sizeof(lanas));
    // No ASYNCH flag is set in the command, so the call returns only when finished and the local
    // NCB stays alive long enough.
    ncb.ncb_command = NCBENUM;
    ncb.ncb_buffer = reinterpret_cast<PUCHAR>(&lanas);
    ncb.ncb_length = sizeof(lanas);
    return netbios(&ncb) == NRC_GOODRET;
}

// Reset, then adapter status; the first 6 status bytes are the address.
bool AdapterStatusMac(vorello::NetbiosFn netbios, UCHAR lana, unsigned char mac[6]) {
    NCB ncb = {};
    // NetBIOS wants an adapter number reset before other commands are issued on it. A failure here
    // or below returns before mac is written.
    ncb.ncb_command = NCBRESET;
    ncb.ncb_lana_num = lana;
    if (netbios(&ncb) != NRC_GOODRET) return false;
    unsigned char status[600] = {};
    memset(&ncb, 0, sizeof(ncb));
    ncb.ncb_command = NCBASTAT;
    ncb.ncb_lana_num = lana;
    // The name '*' asks for the status of the local adapter instead of that of a remote name.
    ncb.ncb_callname[0] = '*';
    ncb.ncb_buffer = status;
    ncb.ncb_length = sizeof(status);
    if (netbios(&ncb) != NRC_GOODRET) return false;
    memcpy(mac, status, 6);
    return true;
}

// The cast matters because isxdigit is undefined for negative char values.
bool IsHexPair(const std::string& text, size_t at) {
    return at + 1 < text.size() && isxdigit(static_cast<unsigned char>(text[at])) &&
           isxdigit(static_cast<unsigned char>(text[at + 1]));
}

// Needs a position that IsHexPair has accepted. Setting bit 0x20 folds capitals to small letters,
// so "3F" gives 3 << 4 | 15 = 63.
unsigned char HexPair(const std::string& text, size_t at) {
    auto digit = [](char c) -> unsigned char {
        if (c >= '0' && c <= '9') return static_cast<unsigned char>(c - '0');
        return static_cast<unsigned char>((c | 0x20) - 'a' + 10);
    };
    return static_cast<unsigned char>(digit(text[at]) << 4 | digit(text[at + 1]));
}

// Guards g_reader and g_readerRefs; the records inside the reader have their own lock, m_lock.
CZVPCritSec g_readerLock;
long g_readerRefs = 0;
CMACReader* g_reader = nullptr;
// Cleared whenever a new reader is made; no reader method sets bits yet.
volatile LONG g_readerStatus = 0;

}  // namespace

// ---- CMACReader -------------------------------------------------------------

CMACReader::CMACReader() : m_hIpHlpApi(nullptr), m_pAdapters(nullptr), m_cursor(0) {}

CMACReader::~CMACReader() {
    free(m_pAdapters);
    if (m_hIpHlpApi) FreeLibrary(m_hIpHlpApi);
}

// Each call counts one live object and one reference, so each needs exactly one Release.
IMACReader* GetMACReaderSingleton() {
    vorello::AddLiveObject();
    // One lock for making and ending the reader, so a release to 0 can never
    // delete a reader that a new first request has just made.
    CZVPAutoLock<CZVPCritSec> guard(&g_readerLock);
    if (++g_readerRefs == 1) {
        g_reader = new CMACReader();
        InterlockedExchange(&g_readerStatus, 0);
    }
    return g_reader;
}

// The last reference detaches the pointer under the lock, and the delete follows once the lock is
// free. No member may be touched after that delete. The returned value comes from DropLiveObject
// and is not the reader's own count.
long CMACReader::Release() {
    CMACReader* ending = nullptr;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_readerLock);
        if (this == g_reader && g_readerRefs > 0 && --g_readerRefs == 0) {
            ending = g_reader;
            g_reader = nullptr;
        }
    }
    delete ending;
    return vorello::DropLiveObject();
}

HINSTANCE CMACReader::GetModuleInstance() { return vorello::InstanceModuleHandle(); }

// Replaces the previous list and rewinds the cursor. Method 0 tries the adapter list, then
// NetBIOS, then ipconfig, stopping at the first that reports success; 1, 2 and 3 use just one of
// them, and other values give FALSE. The lock is held throughout, so Next and Reset on another
// thread wait even while ipconfig runs.
BOOL CMACReader::Read(unsigned long method) {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    m_records.clear();
    m_cursor = 0;
    bool ok = false;
    switch (method) {
        case 0:
            ok = ReadAdapters();
            if (!ok) {
                // The sources append to m_records, so each fallback has to start from an empty
                // list.
                m_records.clear();
                ok = ReadNetbios();
            }
            if (!ok) {
                m_records.clear();
                ok = ReadIpconfig();
            }
            break;
        case 1: ok = ReadAdapters(); break;
        case 2: ok = ReadNetbios(); break;
        case 3: ok = ReadIpconfig(); break;
        default: break;
    }
    if (!ok) m_records.clear();
    return ok ? TRUE : FALSE;
}

int CMACReader::Reset() {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    m_cursor = 0;
    return 1;
}

// The buffer must have room for 8 bytes. Reaching the end returns FALSE and also rewinds: with two
// records the calls give TRUE, TRUE, FALSE, and then the first record again. A null buffer leaves
// the cursor where it is.
BOOL CMACReader::Next(unsigned char* record) {
    CZVPAutoLock<CZVPCritSec> guard(&m_lock);
    if (!record) return FALSE;
    if (m_cursor >= m_records.size()) {
        m_cursor = 0;
        return FALSE;
    }
    memcpy(record, m_records[m_cursor].data(), 8);
    ++m_cursor;
    return TRUE;
}

// Sorts a record by marker bytes that read as text, and needs 8 readable bytes. The order decides
// when several markers fit: a record holding "DESTRAS" gives 2, not 1.
int CMACReader::GetMacType(const unsigned char* record) {
    if (!record) return -1;
    if (memcmp(record, "DEST", 4) == 0) return 2;
    if (record[0] == 0 && record[1] == 'S' && record[2] == 'E') return 3;
    // The bound lets the three-byte marker start at offsets 0 to 5, so the comparison stays inside
    // the 8 bytes.
    for (int i = 0; i + 3 <= 8; ++i)
        if (memcmp(record + i, "RAS", 3) == 0) return 1;
    return 0;
}

bool CMACReader::ReadAdapters() {
    free(m_pAdapters);
    m_pAdapters = nullptr;
    vorello::unique_hmodule module = LoadIpHlpApi();
    m_hIpHlpApi = module.get();
    GetAdaptersInfoFn getAdaptersInfo = FindGetAdaptersInfo(module.get());
    bool ok = false;
    ULONG size = 0;
    // The first call has no buffer and only asks for the size; any answer but
    // ERROR_BUFFER_OVERFLOW counts as failure.
    if (getAdaptersInfo && getAdaptersInfo(nullptr, &size) == ERROR_BUFFER_OVERFLOW && size) {
        m_pAdapters = static_cast<IP_ADAPTER_INFO*>(calloc(1, size));
        // Should the list outgrow the size between the two calls, this one fails and so does the
        // read.
        if (m_pAdapters && getAdaptersInfo(m_pAdapters, &size) == ERROR_SUCCESS)
            ok = vorello::MacRecordsFromAdapterList(m_pAdapters, m_records);
    }
    free(m_pAdapters);
    m_pAdapters = nullptr;
    // The field only borrows the handle that the local module owns. Left set, it would make the
    // destructor free the library a second time.
    m_hIpHlpApi = nullptr;
    return ok;
}

// Succeeds whenever the enumeration answers, even with no record added, whereas ReadIpconfig needs
// at least one address.
bool CMACReader::ReadNetbios() { return vorello::MacRecordsFromNetbios(&Netbios, m_records); }

bool CMACReader::ReadIpconfig() {
    std::string output;
    if (!vorello::RunIpconfigAll(output, kIpconfigTimeoutMs)) return false;
    return vorello::MacRecordsFromIpconfigText(output, m_records) > 0;
}

namespace vorello {

// ---- steps on given data ------------------------------------------------------

bool MacRecordsFromAdapterList(const IP_ADAPTER_INFO* list, MacRecordList& records) {
    if (!list) return false;
    typedef bool (*Filter)(const std::string&);
    // Ordered from strictest to loosest. Each later filter is tried only if the ones before it
    // accepted no adapter at all.
    static const Filter filters[] = {
        [](const std::string& ip) { return ip != "127.0.0.1" && ip != "0.0.0.0" && ip.compare(0, 4, "169.") != 0; },
        [](const std::string& ip) { return ip != "127.0.0.1" && ip != "0.0.0.0"; },
        [](const std::string& ip) { return ip != "0.0.0.0"; },
        [](const std::string&) { return true; },
    };
    for (Filter accepts : filters) {
        size_t before = records.size();
        for (const IP_ADAPTER_INFO* adapter = list; adapter; adapter = adapter->Next) {
            for (const IP_ADDR_STRING* address = &adapter->IpAddressList; address; address = address->Next) {
                const char* dotted = address->IpAddress.String;
                if (accepts(std::string(dotted, strnlen(dotted, sizeof(address->IpAddress.String))))) {
                    records.push_back(RecordOf(adapter->Address, adapter->AddressLength));
                    // One accepted address is enough; going on would record the same adapter once
                    // per address.
                    break;
                }
            }
        }
        if (records.size() > before) return true;
    }
    return false;
}

// The caller passes mac zeroed, since other content counts as an address already chosen. The first
// adapter is then taken whatever its type; later ones must be Ethernet and have a strictly lower
// rank. For Ethernet adapters ranked 2, 1, 1 the second wins.
bool PickBestAdapterMac(const IP_ADAPTER_INFO* list, int (*rank)(const char*), unsigned char mac[6]) {
    int best = 3;
    for (const IP_ADAPTER_INFO* adapter = list; adapter; adapter = adapter->Next) {
        char name[MAX_ADAPTER_NAME_LENGTH + 4] = {};
        memcpy(name, adapter->AdapterName, sizeof(adapter->AdapterName));
        int r = rank(name);
        if (AllZero(mac, 6)) {
            memcpy(mac, adapter->Address, 6);
            best = r;
        } else if (adapter->Type == MIB_IF_TYPE_ETHERNET && r < best) {
            memcpy(mac, adapter->Address, 6);
            best = r;
        }
    }
    return !AllZero(mac, 6);
}

bool MacRecordsFromNetbios(NetbiosFn netbios, MacRecordList& records) {
    LANA_ENUM lanas;
    if (!EnumerateLanas(netbios, lanas)) return false;
    // Signed, so that a count of 0 or 1 asks nothing; the last entry is never asked.
    for (int i = 0; i < static_cast<int>(lanas.length) - 1; ++i) {
        unsigned char mac[6] = {};
        // An adapter that fails to answer is left out and does not change the result.
        if (AdapterStatusMac(netbios, lanas.lana[i], mac)) records.push_back(RecordOf(mac, 6));
    }
    return true;
}

// Goes from the last adapter number to the first and stops at the first address that is not all
// zero.
bool NetbiosMacWith(NetbiosFn netbios, unsigned char mac[6]) {
    LANA_ENUM lanas;
    if (!EnumerateLanas(netbios, lanas)) return false;
    for (int i = static_cast<int>(lanas.length) - 1; i >= 0; --i) {
        if (!AdapterStatusMac(netbios, lanas.lana[i], mac)) continue;
        if (!AllZero(mac, 6)) return true;
    }
    return false;
}

void TransportMacFromAddresses(const std::vector<std::wstring>& addresses, unsigned char mac[6]) {
    for (const std::wstring& text : addresses) {
        unsigned short v[6] = {};
        // Each field takes at most two hex digits, so "001A2B3C4D5E" gives 00 1A 2B 3C 4D 5E. The
        // %hx format writes a short, hence the array of shorts that is narrowed afterwards.
        if (swscanf(text.c_str(), L"%2hx%2hx%2hx%2hx%2hx%2hx", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]) != 6)
            continue;
        for (int i = 0; i < 6; ++i) mac[i] = static_cast<unsigned char>(v[i]);
        if (!AllZero(mac, 6)) return;
    }
}

// Finds six hex pairs joined by dashes, using the first dash as the anchor. For
// "00-1A-2B-3C-4D-5E" dash is 2, the other dashes are at 5, 8, 11 and 14, and the pairs start at
// 0, 3, 6, 9, 12 and 15. Records are appended and their number is returned.
int MacRecordsFromIpconfigText(const std::string& text, MacRecordList& records) {
    int found = 0;
    size_t from = 0;
    for (;;) {
        size_t dash = text.find('-', from);
        if (dash == std::string::npos) break;
        if (dash + 15 > text.size()) break;  // a fifth '-' here would leave fewer than two characters
        bool groups = dash >= 2;
        for (int k = 1; groups && k < 5; ++k) groups = text[dash + 3 * k] == '-';
        for (int k = 0; groups && k < 6; ++k) groups = IsHexPair(text, dash - 2 + 3 * k);
        if (!groups) {
            // Moves on by a single dash, because the next one may be the first of a real address.
            from = dash + 1;
            continue;
        }
        MacRecord record = {};
        for (int k = 0; k < 6; ++k) record[k] = HexPair(text, dash - 2 + 3 * k);
        records.push_back(record);
        ++found;
        from = dash + 12 + 3;
    }
    return found;
}

// Returns true once the tool was started, even if it was ended on timeout; output then holds what
// was read so far.
bool RunIpconfigAll(std::string& output, DWORD timeoutMs) {
    output.clear();
    SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
    unique_handle outRead, outWrite, inRead, inWrite;
    // A roomy pipe, so the tool seldom waits for the reader.
    if (!CreatePipe(outRead.put(), outWrite.put(), &inherit, 64 * 1024)) return false;
    if (!CreatePipe(inRead.put(), inWrite.put(), &inherit, 0)) return false;
    // The tool should inherit only its own pipe ends. With a copy of inWrite it would keep its own
    // standard input open.
    SetHandleInformation(outRead.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(inWrite.get(), HANDLE_FLAG_INHERIT, 0);

    CString exe = GetSystemDllPath(L"ipconfig.exe");
    CString command = L"\"" + exe + L"\" /all";
    STARTUPINFOW si = {};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESHOWWINDOW | STARTF_USESTDHANDLES;
    si.wShowWindow = SW_HIDE;
    si.hStdInput = inRead.get();
    si.hStdOutput = outWrite.get();
    si.hStdError = outWrite.get();
    PROCESS_INFORMATION pi = {};
    // CreateProcessW may write into the command line, so it gets a modifiable copy.
    std::wstring line(command.GetString());
    if (!CreateProcessW(exe.GetString(), &line[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                        &pi)) {
        WriteLog(1, 4, L"RunIpconfigAll, cannot start ipconfig, error %u", GetLastError());
        return false;
    }
    unique_handle thread(pi.hThread);
    unique_handle process(pi.hProcess);  // kept until the tool is known to have ended
    // While this process held its own write end, the pipe would never report that all writers are
    // gone.
    outWrite.reset();
    inRead.reset();

    DWORD start = GetTickCount();
    bool ended = false;
    for (;;) {
        DWORD available = 0;
        // Peeking first keeps ReadFile from blocking on an empty pipe, which would stop the
        // timeout from being checked.
        if (!PeekNamedPipe(outRead.get(), nullptr, 0, nullptr, &available, nullptr)) break;  // every writer gone
        if (available) {
            char piece[1024];
            DWORD got = 0;
            if (!ReadFile(outRead.get(), piece, std::min<DWORD>(available, sizeof(piece)), &got, nullptr) || !got)
                break;
            output.append(piece, got);
            continue;
        }
        if (ended) break;  // ended and drained
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 32 ms.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= timeoutMs) {
            WriteLog(1, 4, L"RunIpconfigAll, ipconfig did not end within %u ms; ended", timeoutMs);
            TerminateProcess(process.get(), 1);
            WaitForSingleObject(process.get(), 1000);  // ended before its handle goes
            break;
        }
        if (WaitForSingleObject(process.get(), std::min<DWORD>(50, timeoutMs - elapsed)) == WAIT_OBJECT_0)
            ended = true;
    }
    return true;
}

// ---- the readers of the device id -------------------------------------------

bool ReadBestAdapterMac(unsigned char mac[6]) {
    unique_hmodule module = LoadIpHlpApi();
    if (!module) return false;
    GetAdaptersInfoFn getAdaptersInfo = FindGetAdaptersInfo(module.get());
    if (getAdaptersInfo) {
        // Elements of 8 bytes give the records the alignment their 64-bit fields need; 10368 / 8
        // makes 1296 of them.
        std::vector<ULONGLONG> buffer(kBestAdapterBuffer / sizeof(ULONGLONG));
        IP_ADAPTER_INFO* list = reinterpret_cast<IP_ADAPTER_INFO*>(buffer.data());
        ULONG size = kBestAdapterBuffer;
        if (getAdaptersInfo(list, &size) == ERROR_SUCCESS) PickBestAdapterMac(list, &GetAdapterRank, mac);
    }
    return !AllZero(mac, 6);
}

// True means that transports were listed, not that an address was found, so the caller has to look
// at mac.
bool ReadTransportMac(unsigned char mac[6]) {
    LPBYTE buffer = nullptr;
    DWORD read = 0, total = 0;
    NET_API_STATUS status = NetWkstaTransportEnum(nullptr, 0, &buffer, MAX_PREFERRED_LENGTH, &read, &total, nullptr);
    if (status != NERR_Success || !buffer || !read) {
        if (buffer) NetApiBufferFree(buffer);
        return false;
    }
    // The strings lie inside the buffer, so they are copied before it is freed.
    std::vector<std::wstring> addresses;
    const WKSTA_TRANSPORT_INFO_0* info = reinterpret_cast<const WKSTA_TRANSPORT_INFO_0*>(buffer);
    for (DWORD i = 0; i < read; ++i)
        addresses.push_back(info[i].wkti0_transport_address ? info[i].wkti0_transport_address : L"");
    NetApiBufferFree(buffer);
    TransportMacFromAddresses(addresses, mac);
    return true;
}

bool ReadNetbiosMac(unsigned char mac[6]) { return NetbiosMacWith(&Netbios, mac); }

// Lower is better: 0 for subtype 1 with an instance id starting with "PCI", 1 for subtype 2, 2 for
// other adapters of subtype 1, and 3 for the rest and for any failed lookup.
int GetAdapterRank(const char* adapterName) {
    if (!adapterName) return 3;
    unique_hkey network;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE,
                      "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}", 0,
                      KEY_READ, network.put()) != ERROR_SUCCESS)
        return 3;
    char sub[260] = {};
    // _snprintf writes no terminator when it truncates; the zeroed last byte supplies it.
    _snprintf(sub, sizeof(sub) - 1, "%s\\Connection", adapterName);
    unique_hkey connection;
    if (RegOpenKeyExA(network.get(), sub, 0, KEY_READ, connection.put()) != ERROR_SUCCESS) return 3;
    DWORD mediaSubType = 0, size = sizeof(mediaSubType), type = 0;
    if (RegQueryValueExA(connection.get(), "MediaSubType", nullptr, &type, reinterpret_cast<BYTE*>(&mediaSubType),
                         &size) != ERROR_SUCCESS)
        return 3;
    char pnp[260] = {};
    // One byte short of the buffer: a value without a terminator still ends.
    size = sizeof(pnp) - 1;
    if (RegQueryValueExA(connection.get(), "PnpInstanceID", nullptr, &type, reinterpret_cast<BYTE*>(pnp), &size) !=
        ERROR_SUCCESS)
        return 3;
    pnp[std::min<DWORD>(size, sizeof(pnp) - 1)] = 0;
    if (mediaSubType == 1) return strncmp(pnp, "PCI", 3) == 0 ? 0 : 2;
    if (mediaSubType == 2) return 1;
    return 3;
}

}  // namespace vorello
