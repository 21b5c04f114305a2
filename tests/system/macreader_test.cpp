// MAC address readers: the steps on captured ipconfig texts, built adapter
// lists and a scripted Netbios; the shared reader and its name.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <nb30.h>
#include <tlhelp32.h>

#include <cstring>
#include <deque>
#include <map>
#include <thread>

#include "handles.h"
#include "macreader.h"
#include "misc.h"
#include "syncpoints.h"

namespace {

// Unused places stay zero, so a six-byte address gets two zero bytes at its end, as in the
// readers' records. There is no bounds check: pass at most eight bytes.
MacRecord Rec(std::initializer_list<unsigned char> bytes) {
    MacRecord r = {};
    size_t i = 0;
    for (unsigned char b : bytes) r[i++] = b;
    return r;
}

// The first call measures and the second converts. With -1 as the length, n includes the
// terminator, so the string gets n - 1 characters and the NUL written by the second call falls on
// the string's own end.
std::string Gbk(const wchar_t* text) {
    int n = WideCharToMultiByte(936, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    WideCharToMultiByte(936, 0, text, -1, &out[0], n, nullptr, nullptr);
    return out;
}

// ---- ipconfig texts -----------------------------------------------------------

const char kEnglishWindows[] =
    "\r\nWindows IP Configuration\r\n\r\n"
    "   Host Name . . . . . . . . . . . . : DESKTOP-AB12CD3\r\n"
    "   Node Type . . . . . . . . . . . . : Hybrid\r\n\r\n"
    "Ethernet adapter Ethernet:\r\n\r\n"
    "   Description . . . . . . . . . . . : Intel(R) Ethernet Connection (7) I219-V\r\n"
    "   Physical Address. . . . . . . . . : 00-1A-2B-3C-4D-5E\r\n"
    "   Link-local IPv6 Address . . . . . : fe80::1c2d:3e4f:5a6b:7c8d%12(Preferred)\r\n"
    "   IPv4 Address. . . . . . . . . . . : 192.168.1.23(Preferred)\r\n"
    "   Lease Obtained. . . . . . . . . . : Saturday, December 26, 2026 9:12:03 AM\r\n"
    "   DHCPv6 IAID . . . . . . . . . . . : 50-60-70-80\r\n"
    "   DHCPv6 Client DUID. . . . . . . . : 00-01-00-01-2A-3B-4C-5D-00-1A-2B-3C-4D-5E\r\n\r\n"
    "Wireless LAN adapter Wi-Fi:\r\n\r\n"
    "   Physical Address. . . . . . . . . : a4-c3-f0-11-22-33\r\n";

// The captions differ from those of Windows, and the loopback adapter reports an address of all
// zeros. The test below expects that zero record to be listed like the others.
const char kWineIpconfig[] =
    "\r\nWindows IP configuration\r\n\r\n"
    "   Host name. . . . . . . . . . . . : builder\r\n\r\n"
    "Ethernet adapter eth0\r\n\r\n"
    "   Description. . . . . . . . . . . : eth0\r\n"
    "   Physical address . . . . . . . . : 02-42-AC-11-00-02\r\n"
    "   DHCP enabled . . . . . . . . . . : No\r\n\r\n"
    "Unknown adapter lo\r\n\r\n"
    "   Physical address . . . . . . . . : 00-00-00-00-00-00\r\n";

TEST(MacIpconfigText, CapturedOutputsGiveTheirAddresses) {
    // The tool writes Chinese text in code page 936, so the sample is converted to those bytes
    // first. The scan has to find the address among double-byte characters and untranslated dots.
    std::string chinese = Gbk(
        L"\r\nWindows IP 配置\r\n\r\n"
        L"以太网适配器 以太网:\r\n\r\n"
        L"   描述. . . . . . . . . . . . . . . : Realtek PCIe GbE Family Controller\r\n"
        L"   物理地址. . . . . . . . . . . . . : 3C-7C-3F-1A-2B-9D\r\n"
        L"   IPv4 地址 . . . . . . . . . . . . : 192.168.0.105(首选)\r\n"
        L"   获得租约的时间  . . . . . . . . . : 2026年12月26日 9:12:03\r\n");
    // Records are expected in text order. In the DUID the first record takes groups 1 to 6 and the
    // next starts again at group 6, which is why 3B appears in both. A third would start at group
    // 11 and has only four groups left, so the address at the DUID's end gives no record of its
    // own. The four-group IAID line gives none either.
    struct Case {
        const char* what;
        std::string text;
        MacRecordList expected;
    } cases[] = {
        {"English Windows", kEnglishWindows,
         // The 14-group DUID gives one record per run of six groups the scan completes.
         {Rec({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}), Rec({0x00, 0x01, 0x00, 0x01, 0x2A, 0x3B}),
          Rec({0x3B, 0x4C, 0x5D, 0x00, 0x1A, 0x2B}), Rec({0xA4, 0xC3, 0xF0, 0x11, 0x22, 0x33})}},
        {"Chinese Windows", chinese, {Rec({0x3C, 0x7C, 0x3F, 0x1A, 0x2B, 0x9D})}},
        {"Wine", kWineIpconfig, {Rec({0x02, 0x42, 0xAC, 0x11, 0x00, 0x02}), Rec({0, 0, 0, 0, 0, 0})}},
        {"one address", "00-1A-2B-3C-4D-5E", {Rec({0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E})}},
        // Dashes three apart around text that is not hexadecimal are no address.
        {"not hex", "ab-cd-ef-gh-ij-kl and 12-34-56-78-9Z-AB and  -12-34-56-78-9A", {}},
        {"cut short", "00-1A-2B-3C-4D-5", {}},
        {"GUID", "{4D36E972-E325-11CE-BFC1-08002BE10318}", {}},
        {"empty", "", {}},
    };
    for (const Case& c : cases) {
        MacRecordList records;
        EXPECT_EQ(vorello::MacRecordsFromIpconfigText(c.text, records), (int)c.expected.size()) << c.what;
        EXPECT_EQ(records, c.expected) << c.what;
    }
}

TEST(MacIpconfigText, RunsTheSystemToolAndReadsItsAddresses) {
    std::string output;
    // The bound is in milliseconds, and 10 seconds leaves the tool time to finish. The output must
    // then be complete, as it is the reference for the reader below.
    ASSERT_TRUE(vorello::RunIpconfigAll(output, 10000));
    EXPECT_NE(output.find("IP"), std::string::npos) << output;
    MacRecordList expected;
    int found = vorello::MacRecordsFromIpconfigText(output, expected);

    IMACReader* reader = GetMACReaderSingleton();
    // Method 3 is the ipconfig method. It runs the tool a second time, so the comparison relies on
    // the adapters staying the same between the two runs.
    EXPECT_EQ(reader->Read(3) != FALSE, found > 0);
    MacRecordList listed;
    unsigned char record[8];
    // Next fills all eight bytes and returns false once at the end of the list, which is what ends
    // this loop.
    while (reader->Next(record)) listed.push_back(Rec({record[0], record[1], record[2], record[3], record[4],
                                                       record[5], record[6], record[7]}));
    EXPECT_EQ(listed, expected);
    // Past the end the walk starts again at the first record.
    if (!expected.empty()) {
        ASSERT_TRUE(reader->Next(record));
        EXPECT_EQ(0, memcmp(record, expected[0].data(), 8));
        // One record has been taken since the walk restarted, so the position is past the first.
        // Without a working Reset, a list of two or more would give its second record next.
        reader->Reset();
        ASSERT_TRUE(reader->Next(record));
        EXPECT_EQ(0, memcmp(record, expected[0].data(), 8));
    }
    reader->Release();
}

// Counts running copies on the whole machine, not only those started by this test.
int IpconfigProcesses() {
    int n = 0;
    vorello::unique_handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    PROCESSENTRY32W e = {};
    // Process32FirstW fails unless dwSize is set beforehand, and the count would then be 0
    // whatever is running.
    e.dwSize = sizeof(e);
    for (BOOL more = Process32FirstW(snap.get(), &e); more; more = Process32NextW(snap.get(), &e))
        if (lstrcmpiW(e.szExeFile, L"ipconfig.exe") == 0) ++n;
    return n;
}

TEST(MacIpconfigText, ToolThatOutlivesTheBoundIsEnded) {
    std::string output;
    DWORD start = GetTickCount();
    // With a bound of 0 the tool has no time to finish, yet the call still returns true. The
    // output is not examined here, only that the call comes back quickly and leaves no process
    // behind.
    ASSERT_TRUE(vorello::RunIpconfigAll(output, 0));
    // Unsigned subtraction gives the right elapsed time even if the tick counter wraps between the
    // two readings.
    EXPECT_LT(GetTickCount() - start, 3000u);
    EXPECT_EQ(IpconfigProcesses(), 0);
}

// ---- adapter lists ------------------------------------------------------------

struct AdapterList {
    // The list is linked through pointers to these elements. A deque does not move its elements
    // when it grows at the end, whereas a vector could and would leave the Next pointers dangling.
    // Copying an AdapterList would likewise leave pointers into the first one.
    std::deque<IP_ADAPTER_INFO> adapters;
    std::deque<IP_ADDR_STRING> extra;

    // Appends one adapter and links it to the one before. length is stored as given and is
    // separate from the number of mac bytes, so a test can choose what the adapter claims to have.
    void Add(const char* name, UINT type, std::initializer_list<unsigned char> mac, UINT length,
             std::initializer_list<const char*> ips) {
        adapters.emplace_back();
        IP_ADAPTER_INFO& a = adapters.back();
        memset(&a, 0, sizeof(a));
        strcpy(a.AdapterName, name);
        a.Type = type;
        a.AddressLength = length;
        memset(a.Address, 0xEE, sizeof(a.Address));  // bytes past the length must not show
        size_t i = 0;
        for (unsigned char b : mac) a.Address[i++] = b;
        // The first address goes into the slot embedded in the adapter. Each further one gets an
        // element of extra, chained behind the slot before it.
        IP_ADDR_STRING* slot = &a.IpAddressList;
        bool first = true;
        for (const char* ip : ips) {
            if (!first) {
                extra.emplace_back();
                memset(&extra.back(), 0, sizeof(IP_ADDR_STRING));
                slot->Next = &extra.back();
                slot = slot->Next;
            }
            strcpy(slot->IpAddress.String, ip);
            first = false;
        }
        // The previous adapter is pointed at the new one. The new one's Next is still null from
        // the memset, so the chain always ends correctly.
        if (adapters.size() > 1) adapters[adapters.size() - 2].Next = &a;
    }
    const IP_ADAPTER_INFO* Head() const { return adapters.empty() ? nullptr : &adapters.front(); }
};

TEST(MacAdapterList, FiltersAreTriedFromStrictToAny) {
    struct Case {
        const char* what;
        std::vector<std::vector<const char*>> ips;  // per adapter
        std::vector<int> picked;                    // adapter indexes
    } cases[] = {
        {"routable first", {{"169.254.3.4"}, {"10.0.0.5"}, {"127.0.0.1"}}, {1}},
        {"link-local next", {{"169.254.3.4"}, {"0.0.0.0"}, {"127.0.0.1"}}, {0}},
        {"loopback next", {{"0.0.0.0"}, {"127.0.0.1"}}, {1}},
        {"any at last", {{"0.0.0.0"}, {"0.0.0.0"}}, {0, 1}},
        {"second address counts", {{"0.0.0.0", "192.168.7.8"}, {"0.0.0.0"}}, {0}},
    };
    for (const Case& c : cases) {
        AdapterList list;
        for (size_t i = 0; i < c.ips.size(); ++i) {
            std::string name = "{A" + std::to_string(i) + "}";
            // The index is the last byte of the MAC, so a record shows which adapter it came from.
            // The empty address is only a placeholder, overwritten on the next line.
            list.Add(name.c_str(), MIB_IF_TYPE_ETHERNET, {0x10, 0x20, 0x30, 0x40, 0x50, (unsigned char)i}, 6, {""});
            strcpy(list.adapters.back().IpAddressList.IpAddress.String, c.ips[i][0]);
            if (c.ips[i].size() > 1) {
                list.extra.emplace_back();
                memset(&list.extra.back(), 0, sizeof(IP_ADDR_STRING));
                strcpy(list.extra.back().IpAddress.String, c.ips[i][1]);
                list.adapters.back().IpAddressList.Next = &list.extra.back();
            }
        }
        MacRecordList records;
        ASSERT_TRUE(vorello::MacRecordsFromAdapterList(list.Head(), records)) << c.what;
        MacRecordList expected;
        for (int i : c.picked) expected.push_back(Rec({0x10, 0x20, 0x30, 0x40, 0x50, (unsigned char)i}));
        EXPECT_EQ(records, expected) << c.what;
    }
    MacRecordList records;
    // An empty list is a failure, unlike a list whose adapters merely have no address.
    EXPECT_FALSE(vorello::MacRecordsFromAdapterList(nullptr, records));
    // An adapter reporting 8 address bytes keeps all 8.
    AdapterList wide;
    wide.Add("{W}", MIB_IF_TYPE_OTHER, {1, 2, 3, 4, 5, 6, 7, 8}, 8, {"10.1.1.1"});
    ASSERT_TRUE(vorello::MacRecordsFromAdapterList(wide.Head(), records));
    EXPECT_EQ(records, MacRecordList{Rec({1, 2, 3, 4, 5, 6, 7, 8})});
}

// Stands in for the registry lookup, so the choice can be tested without real adapters. Lower is
// better, and a name not in the table gets 3, the same rank that GetAdapterRank gives an unknown
// adapter.
int RankByName(const char* name) {
    static const std::map<std::string, int> ranks = {{"{WIFI}", 2}, {"{PCI}", 0}, {"{USB}", 2}, {"{WAN}", 1}};
    auto it = ranks.find(name);
    return it == ranks.end() ? 3 : it->second;
}

TEST(MacAdapterList, BestAdapterPrefersWiredPciListedLater) {
    const UINT kWireless = 71;
    // The first adapter is the starting choice whatever its type. A later one replaces it only
    // with a strictly lower rank and the Ethernet type. {PCI} with 0 beats {WIFI} with 2, {USB}
    // with an equal 2 does not, and {WAN} with 1 loses in the third case because it is a PPP
    // adapter.
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, UINT>> adapters;
        int pickedIndex;
    } cases[] = {
        {"wired PCI after wireless", {{"{WIFI}", kWireless}, {"{PCI}", MIB_IF_TYPE_ETHERNET}}, 1},
        {"equal rank keeps the first", {{"{WIFI}", kWireless}, {"{USB}", MIB_IF_TYPE_ETHERNET}}, 0},
        {"better rank but not Ethernet", {{"{USB}", MIB_IF_TYPE_ETHERNET}, {"{WAN}", MIB_IF_TYPE_PPP}}, 0},
        {"unknown first, then better", {{"{X}", MIB_IF_TYPE_ETHERNET}, {"{WAN}", MIB_IF_TYPE_ETHERNET}}, 1},
    };
    for (const Case& c : cases) {
        AdapterList list;
        unsigned char n = 0;
        // n numbers the adapters through the last MAC byte, so comparing the MAC with pickedIndex
        // shows which one was chosen.
        for (auto& a : c.adapters) list.Add(a.first, a.second, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, n++}, 6, {"10.0.0.1"});
        unsigned char mac[6] = {};
        ASSERT_TRUE(vorello::PickBestAdapterMac(list.Head(), &RankByName, mac)) << c.what;
        unsigned char expected[6] = {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, (unsigned char)c.pickedIndex};
        EXPECT_EQ(0, memcmp(mac, expected, 6)) << c.what;
    }
    unsigned char mac[6] = {};
    EXPECT_FALSE(vorello::PickBestAdapterMac(nullptr, &RankByName, mac));
}

// ---- adapter rank from the registry -------------------------------------------

const char kNetworkKey[] = "System\\CurrentControlSet\\Control\\Network\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

// A null subType or pnp leaves that value out of the key. pnpBytes is stored exactly as given, so
// a caller can write a text without its terminator. Writing under HKEY_LOCAL_MACHINE needs the
// rights for it; if the key cannot be created, the ASSERT ends only this function and the calling
// test goes on.
void WriteConnection(const char* adapter, const DWORD* subType, const void* pnp, DWORD pnpBytes, DWORD pnpType) {
    std::string path = std::string(kNetworkKey) + "\\" + adapter + "\\Connection";
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    if (subType) RegSetValueExA(key, "MediaSubType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(subType), 4);
    if (pnp) RegSetValueExA(key, "PnpInstanceID", 0, pnpType, static_cast<const BYTE*>(pnp), pnpBytes);
    RegCloseKey(key);
}

TEST(MacAdapterRank, ReadFromTheConnectionKey) {
    // A value that fills the 259 bytes read, with no terminator; and one too long to read.
    std::string fullPci = "PCI" + std::string(256, 'x'), longPci = "PCI" + std::string(300, 'x');
    DWORD one = 1, two = 2, five = 5;
    // Subtype 1 is split by the bus prefix: PCI gives 0 and USB gives 2. Subtype 2 gives 1 even
    // with a PCI device. Any other subtype, a missing value or one that cannot be read gives 3.
    // fullPci has 3 + 256 = 259 bytes and still ranks 0, while the 303 bytes of longPci are too
    // many.
    struct Case {
        const char* adapter;
        const DWORD* subType;
        const char* pnp;
        DWORD pnpBytes;
        DWORD pnpType;
        int rank;
    } cases[] = {
        {"{VC-RANK-PCI}", &one, "PCI\\VEN_8086&DEV_15BC", 22, REG_SZ, 0},
        {"{VC-RANK-USB}", &one, "USB\\VID_0BDA&PID_8153", 22, REG_SZ, 2},
        {"{VC-RANK-WIFI}", &two, "PCI\\VEN_8086&DEV_2723", 22, REG_SZ, 1},
        {"{VC-RANK-OTHER}", &five, "ROOT\\NET\\0000", 14, REG_SZ, 3},
        {"{VC-RANK-NOPNP}", &one, nullptr, 0, REG_SZ, 3},
        {"{VC-RANK-NOSUB}", nullptr, "PCI\\VEN_1", 10, REG_SZ, 3},
        {"{VC-RANK-FULL}", &one, fullPci.data(), (DWORD)fullPci.size(), REG_BINARY, 0},
        {"{VC-RANK-LONG}", &one, longPci.data(), (DWORD)longPci.size(), REG_BINARY, 3},
    };
    // The keys are written under the system's real network key, so the names are chosen not to
    // match any adapter and are deleted again at the end.
    for (const Case& c : cases) WriteConnection(c.adapter, c.subType, c.pnp, c.pnpBytes, c.pnpType);
    for (const Case& c : cases) EXPECT_EQ(vorello::GetAdapterRank(c.adapter), c.rank) << c.adapter;
    EXPECT_EQ(vorello::GetAdapterRank("{VC-RANK-ABSENT}"), 3);
    EXPECT_EQ(vorello::GetAdapterRank(nullptr), 3);
    HKEY network = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kNetworkKey, 0, KEY_ALL_ACCESS, &network), ERROR_SUCCESS);
    // Removes each adapter key together with its Connection subkey. The rank checks above are
    // EXPECTs, so this is reached even when one of them fails.
    for (const Case& c : cases) RegDeleteTreeA(network, c.adapter);
    RegCloseKey(network);
}

// ---- NetBIOS through a scripted entry point ----------------------------------

struct NetbiosScript {
    // Adapter numbers that the enumeration reports, in this order.
    std::vector<UCHAR> lanas;
    std::map<UCHAR, std::vector<unsigned char>> status;  // lana -> address
    // Adapter numbers whose reset is answered with an error.
    std::vector<UCHAR> failReset;
    bool enumFails = false;
    // Adapter numbers for which a status was requested, in order. The tests read from it which
    // adapters were visited and in which direction.
    std::vector<UCHAR> asked;
    // Set when a request does not have the expected form. The callback has no access to the test's
    // own variables, so it reports through this global.
    bool malformed = false;
} g_nb;

UCHAR APIENTRY ScriptedNetbios(PNCB ncb) {
    switch (ncb->ncb_command) {
        case NCBENUM: {
            if (ncb->ncb_length != sizeof(LANA_ENUM)) g_nb.malformed = true;
            if (g_nb.enumFails) return NRC_SYSTEM;
            // The caller's buffer is filled as the system would do it: a count, then the numbers.
            // The script must not list more than the lana array holds.
            LANA_ENUM* e = reinterpret_cast<LANA_ENUM*>(ncb->ncb_buffer);
            e->length = (UCHAR)g_nb.lanas.size();
            for (size_t i = 0; i < g_nb.lanas.size(); ++i) e->lana[i] = g_nb.lanas[i];
            return NRC_GOODRET;
        }
        case NCBRESET:
            for (UCHAR f : g_nb.failReset)
                if (f == ncb->ncb_lana_num) return NRC_BRIDGE;
            return NRC_GOODRET;
        case NCBASTAT: {
            // The remaining bytes of the name are zero, and the comparison covers all of them, so
            // the caller has to pass "*" followed by zeros.
            static const UCHAR name[NCBNAMSZ] = {'*'};
            if (ncb->ncb_length != 600 || memcmp(ncb->ncb_callname, name, NCBNAMSZ) != 0) g_nb.malformed = true;
            // Recorded before the lookup, so a request that then fails is counted as asked too.
            g_nb.asked.push_back(ncb->ncb_lana_num);
            auto it = g_nb.status.find(ncb->ncb_lana_num);
            if (it == g_nb.status.end()) return NRC_BRIDGE;
            // The adapter address is the first field of the status block, so these six bytes are
            // all the readers need from it.
            memcpy(ncb->ncb_buffer, it->second.data(), 6);
            return NRC_GOODRET;
        }
    }
    // Reached only by a command other than the three above, which the readers are not expected to
    // send.
    g_nb.malformed = true;
    return NRC_ILLCMD;
}

TEST(MacNetbios, EveryAdapterNumberButTheLastIsAsked) {
    struct Case {
        std::vector<UCHAR> lanas;
        // The last number reported is left out: {3, 7} asks only 3, and a single adapter is not
        // asked at all. That still counts as success with no records, whereas a failed enumeration
        // returns false.
        std::vector<UCHAR> asked;
    } cases[] = {{{}, {}}, {{3}, {}}, {{3, 7}, {3}}, {{3, 7, 9}, {3, 7}}};
    for (const Case& c : cases) {
        // A fresh script clears the requests and flags left by the case before.
        g_nb = NetbiosScript();
        g_nb.lanas = c.lanas;
        for (UCHAR l : c.lanas) g_nb.status[l] = {0, 0, 0, 0, 0, l};
        MacRecordList records;
        EXPECT_TRUE(vorello::MacRecordsFromNetbios(&ScriptedNetbios, records)) << c.lanas.size();
        EXPECT_EQ(g_nb.asked, c.asked) << c.lanas.size();
        EXPECT_EQ(records.size(), c.asked.size());
        EXPECT_FALSE(g_nb.malformed);
    }
    g_nb = NetbiosScript();
    g_nb.enumFails = true;
    MacRecordList records;
    EXPECT_FALSE(vorello::MacRecordsFromNetbios(&ScriptedNetbios, records));
}

TEST(MacNetbios, SingleReaderTakesTheLastNonZeroAddress) {
    g_nb = NetbiosScript();
    // The numbers are walked from the end. 4 fails its reset and is never asked for a status, 3
    // answers with zeros, and 2 gives the first usable address. The walk stops there, so 1 is not
    // asked although it has an address too.
    g_nb.lanas = {1, 2, 3, 4};
    g_nb.status[1] = {0x11, 0, 0, 0, 0, 1};
    g_nb.status[2] = {0x22, 0, 0, 0, 0, 2};
    g_nb.status[3] = {0, 0, 0, 0, 0, 0};
    g_nb.failReset = {4};
    unsigned char mac[6] = {};
    ASSERT_TRUE(vorello::NetbiosMacWith(&ScriptedNetbios, mac));
    const unsigned char expected[6] = {0x22, 0, 0, 0, 0, 2};
    EXPECT_EQ(0, memcmp(mac, expected, 6));
    EXPECT_EQ(g_nb.asked, (std::vector<UCHAR>{3, 2}));

    // Now 3 and 2 have no status and 1 answers with zeros. With every number tried and no usable
    // address, the reader has to return false.
    g_nb.status.clear();
    g_nb.status[1] = {0, 0, 0, 0, 0, 0};
    memset(mac, 0, 6);
    EXPECT_FALSE(vorello::NetbiosMacWith(&ScriptedNetbios, mac));
    g_nb.enumFails = true;
    EXPECT_FALSE(vorello::NetbiosMacWith(&ScriptedNetbios, mac));
}

TEST(MacTransport, FirstNonZeroAddressWins) {
    // Addresses are twelve hex digits without separators. Zero addresses and texts that do not
    // parse, such as "garbage", are passed over; if none is left, the zeroed output stays zero.
    struct Case {
        std::vector<std::wstring> addresses;
        unsigned char mac[6];
    } cases[] = {
        {{L"000000000000", L"001A2B3C4D5E", L"AABBCCDDEEFF"}, {0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}},
        {{L"garbage", L"a0b1c2d3e4f5"}, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}},
        {{L"000000000000"}, {0, 0, 0, 0, 0, 0}},
        {{}, {0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        unsigned char mac[6] = {};
        vorello::TransportMacFromAddresses(c.addresses, mac);
        EXPECT_EQ(0, memcmp(mac, c.mac, 6)) << c.addresses.size();
    }
}

TEST(MacReaders, SystemReadersAgreeWithTheirResults) {
    bool (*readers[])(unsigned char*) = {&vorello::ReadBestAdapterMac, &vorello::ReadNetbiosMac};
    for (auto reader : readers) {
        // The buffer must start as zeros, because the check below takes any non-zero byte as an
        // address written by the reader. It works on machines with or without a suitable adapter:
        // success and a non-zero MAC have to go together.
        unsigned char mac[6] = {};
        bool ok = reader(mac);
        static const unsigned char zero[6] = {};
        EXPECT_EQ(ok, memcmp(mac, zero, 6) != 0);
    }
    unsigned char mac[6] = {};
    vorello::ReadTransportMac(mac);  // may hold zeros on success; must not fail otherwise
}

// ---- the shared reader ---------------------------------------------------------

TEST(MacReaderObject, OneReaderForEveryRequester) {
    IMACReader* seen[4] = {};
    // The gate holds the threads back until all four exist, so their first requests overlap as
    // closely as possible. That is when a second reader could be created by mistake.
    testsync::Gate go;
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] {
            go.WaitOpen(INFINITE);
            // Each thread writes only its own slot, so no lock is needed, and the slots are read
            // after the joins.
            seen[i] = GetMACReaderSingleton();
        });
    go.Open();
    for (auto& t : threads) t.join();
    for (IMACReader* r : seen) EXPECT_EQ(r, seen[0]);
    // Creating by name does not make a new object: the pointer must be the one that the singleton
    // function returned.
    IMACReader* byName = static_cast<IMACReader*>(vorello::CreateInstance("MACReader"));
    EXPECT_EQ(byName, seen[0]);
    IMACReader* shared = static_cast<IMACReader*>(vorello::GetSharedInstance("MACReader"));
    EXPECT_EQ(shared, seen[0]);
    EXPECT_EQ(vorello::IsShareInstanceExit("MACReader"), 1);
    EXPECT_EQ(byName->GetModuleInstance(), GetModuleHandleW(L"VorelloCommon.dll"));

    // Unknown methods fail with an empty list.
    EXPECT_FALSE(byName->Read(4));
    unsigned char record[8];
    EXPECT_FALSE(byName->Next(record));
    // Reset answers 1 even though the failed Read has left nothing to walk.
    EXPECT_EQ(byName->Reset(), 1);

    // Five references are given back from here on, one for CreateInstance and four for the
    // singleton calls. The second result must be exactly one lower than the first, which shows
    // that all these pointers share one count.
    long before = byName->Release();
    EXPECT_EQ(seen[1]->Release(), before - 1);
    for (int i = 2; i < 4; ++i) seen[i]->Release();
    seen[0]->Release();
}

TEST(MacReaderObject, MacTypeMarksVirtualAdapters) {
    IMACReader* reader = GetMACReaderSingleton();
    // The type comes from marker letters in the record. 0x44 0x45 0x53 0x54 is "DEST" and gives 2;
    // 0x52 0x41 0x53 is "RAS" and gives 1, both from byte 1 and from byte 5. A record with none of
    // the markers gives 0, and a null pointer gives -1, so the two can be told apart.
    struct Case {
        unsigned char record[8];
        int type;
    } cases[] = {
        {{0x44, 0x45, 0x53, 0x54, 0, 0}, 2},
        {{0x00, 0x53, 0x45, 0, 0, 0}, 3},
        {{0x20, 0x52, 0x41, 0x53, 0, 0}, 1},
        {{0, 0, 0, 0, 0, 'R', 'A', 'S'}, 1},
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(reader->GetMacType(c.record), c.type) << c.type;
    EXPECT_EQ(reader->GetMacType(nullptr), -1);
    reader->Release();
}

TEST(MacReaderObject, ConcurrentReadsKeepOneList) {
    IMACReader* reader = GetMACReaderSingleton();
    std::vector<std::thread> threads;
    // The threads share one reference, taken before they start and released after the last join.
    // One thread may rebuild the list while another walks it, so the number of records each sees
    // cannot be predicted and none is checked. The test passes if every call returns and every
    // walk comes to an end.
    for (int i = 0; i < 3; ++i)
        threads.emplace_back([reader] {
            for (int k = 0; k < 20; ++k) {
                reader->Read(1);
                unsigned char record[8];
                while (reader->Next(record)) {
                }
            }
        });
    for (auto& t : threads) t.join();
    reader->Release();
}

}  // namespace
