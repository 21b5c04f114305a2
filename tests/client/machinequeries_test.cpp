// The user id, the local address and host name, the proxy switch of the
// client's settings, and a process's processor share, I/O and handle counts.
#include <gtest/gtest.h>
#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <thread>
#include <vector>

#include "client/userid.h"
#include "importpatch.h"
#include "loglines.h"
#include "seqidgenerator.h"
#include "machinequeries.h"
#include "standinmodule.h"
#include "vorellointerface_common.h"
#include "zvconvert.h"

namespace {

struct Id {
    unsigned char b[16];
};

// Counts the calls that go through the patched import. Nothing resets it, so a test can rely on
// the total only while it is the one that installs the hook.
std::atomic<long> g_resolves{0};
// Installed through a void* cast, so the compiler does not check that the signature and calling
// convention match the real function's; keep both identical.
hostent* WSAAPI CountingGetHostByName(const char* name) {
    ++g_resolves;
    return gethostbyname(name);
}

FILETIME g_frozenNow;
void WINAPI FrozenSystemTime(FILETIME* now) { *now = g_frozenNow; }

// An unused process id: ids are multiples of 4, so this is never one.
const unsigned long kNoProcess = 0xFFFFFFF1u;

struct ProxyStandin : vctest::StandinModule {
    void(__cdecl* reset)() = nullptr;
    void(__cdecl* setType)(int) = nullptr;
    void(__cdecl* setResult)(int, HRESULT) = nullptr;
    long(__cdecl* liveObjects)() = nullptr;
    // ASSERT_TRUE returns from Load only, not from the calling test, and the pointers then stay
    // null, so the caller has to check them before the first use.
    void Load() {
        ASSERT_TRUE(Open());
        Bind(reset, "StandinReset");
        Bind(setType, "StandinSetProxyType");
        Bind(setResult, "StandinSetResult");
        Bind(liveObjects, "StandinLiveObjects");
    }
};

}  // namespace

TEST(UserId, HalvesFromTheSequenceId) {
    // The rows pin down the arithmetic. The high half is bytes 0-3 as a little-endian number, plus
    // twice the word at 4, plus three times the word at 6, with bit 31 cleared: 0x34 0x12 0x78
    // 0x56 gives 0x2468 + 0x10368 = 0x127D0. The low half sums bytes 8-15 weighted 1 to 8, so
    // eight ones give 36.
    const struct {
        Id id;
        unsigned high, low;
    } cases[] = {
        {{{0xFF, 0xFF, 0xFF, 0xFF}}, 0x7FFFFFFFu, 0},
        {{{1, 0, 0, 0, 1, 0, 1, 0}}, 1 + 2 + 3, 0},
        // The sum wraps at 2^32 before the top bit is cleared.
        {{{0xFF, 0xFF, 0xFF, 0xFF, 1, 0}}, (0xFFFFFFFFu + 2u) & 0x7FFFFFFFu, 0},
        {{{0, 0, 0, 0, 0x34, 0x12, 0x78, 0x56}}, 2 * 0x1234 + 3 * 0x5678, 0},
        {{{0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1}}, 0, 36},
        {{{0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF}}, 0, 255 + 8 * 255},
    };
    for (const auto& c : cases) {
        // Starting from 1 makes a half that was left unwritten fail in the rows that expect 0.
        unsigned high = 1, low = 1;
        vorello::userid::FromSequenceId(c.id.b, high, low);
        EXPECT_EQ(high, c.high);
        EXPECT_EQ(low, c.low);
    }
}

// The user id follows from this machine's device sequence id; an all-zero
// device id gives -2, logged once. Either way the first answer is kept.
TEST(UserId, FollowsTheDeviceIdAndIsComputedOnce) {
    unsigned char id[16];
    CSeqIDGenerator::GetSequenceID(id);
    unsigned int high = 0, low = 0;
    vorello::userid::FromSequenceId(id, high, low);
    const bool none = !high && !low;
    // With bit 31 of the high half cleared the joined value cannot be negative, so -2 never
    // collides with a real id.
    const __int64 expected = none ? -2 : static_cast<__int64>(static_cast<unsigned long long>(high) << 32 | low);
    LogLines log;
    std::vector<__int64> seen(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = vorello::GetUID(); });
    for (auto& t : threads) t.join();
    for (__int64 uid : seen) EXPECT_EQ(uid, expected);
    EXPECT_EQ(vorello::GetUID(), expected);
    std::string all = log.All();
    const std::string line = "CProtocol_LocalRoam::GetUID, get guid also 0!!";
    size_t first = all.find(line);
    if (none) {
        ASSERT_NE(first, std::string::npos) << all;
        EXPECT_EQ(all.find(line, first + line.size()), std::string::npos) << "logged once";
    } else {
        EXPECT_EQ(first, std::string::npos) << all;
    }
}

TEST(MachineQueries, LocalAddressIsResolvedOnce) {
    ImportPatch patch("gethostbyname", reinterpret_cast<void*>(&CountingGetHostByName), L"ws2_32.dll");
    ASSERT_TRUE(patch.patched());
    std::string first = vorello::GetLocalIP();
    std::string second = vorello::GetLocalIP();
    EXPECT_EQ(first, second);
    // One resolve for two calls means the second answer came from the first. An earlier GetLocalIP
    // in the process, before the patch, would have left the count at 0.
    EXPECT_EQ(g_resolves.load(), 1);
    if (!first.empty()) {
        unsigned a, b, c, d;
        EXPECT_EQ(sscanf(first.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d), 4) << first;
    }
}

TEST(MachineQueries, HostNameIsTheSystemsOwn) {
    WSADATA data;
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    char name[128] = {};
    ASSERT_EQ(gethostname(name, 127), 0);
    EXPECT_STREQ(vorello::GetHostName(), ZV::a2t(name));
    EXPECT_STRNE(vorello::GetHostName(), L"");
    WSACleanup();
}

TEST(MachineQueries, ProxyTypesZeroAndFiveMeanNoProxy) {
    ProxyStandin s;
    s.Load();
    ASSERT_TRUE(s.reset && s.setType && s.setResult && s.liveObjects);
    s.reset();
    for (int type = 0; type <= 7; ++type) {
        s.setType(type);
        EXPECT_EQ(vorello::GetBUsedProxy(), type != 0 && type != 5) << type;
    }
    // The baseline is taken after the loop, so objects made once by the first queries do not
    // count; one more query must add none.
    long live = s.liveObjects();
    s.setType(3);
    EXPECT_TRUE(vorello::GetBUsedProxy());
    EXPECT_EQ(s.liveObjects(), live) << "the skin manager is released";
    // The type is still 3, which gave true just above, so the false here comes from the failure
    // and not from the type.
    s.setResult(4, E_FAIL);
    EXPECT_FALSE(vorello::GetBUsedProxy()) << "no skin manager";
    s.reset();
}

TEST(MachineQueries, ProcessorShareOfABusyThread) {
    DWORD self = GetCurrentProcessId();
    float sinceStart = vorello::CountCpuUsage(self);
    EXPECT_GE(sinceStart, 0.0f);
    volatile unsigned long spin = 0;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is 0x20
    // ms. The volatile counter keeps the loop from being optimised away.
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 300;) ++spin;
    float busy = vorello::CountCpuUsage(self);
    SYSTEM_INFO info;
    // The share is of all processors together. With 4 of them one busy thread is about 25, and the
    // limit 25 / 4 = 6.25 leaves room for a loaded machine.
    GetSystemInfo(&info);
    // One thread spun the whole interval: about one processor's share.
    EXPECT_GT(busy, 25.0f / info.dwNumberOfProcessors) << busy;
    EXPECT_LE(busy, 101.0f) << busy;
    // A process that cannot be opened gives 0.
    EXPECT_EQ(vorello::CountCpuUsage(kNoProcess), 0.0f);
}

// No time between two calls: nothing to measure, 0 (not a division by zero).
TEST(MachineQueries, ProcessorShareOverNoTimeIsZero) {
    GetSystemTimeAsFileTime(&g_frozenNow);
    ImportPatch patch("GetSystemTimeAsFileTime", reinterpret_cast<void*>(&FrozenSystemTime));
    ASSERT_TRUE(patch.patched());
    vorello::CountCpuUsage(GetCurrentProcessId());
    // Burns processor time while the patched clock stands still, so the time used grows over an
    // interval of zero. GetTickCount is not patched, which lets the loop end.
    volatile unsigned long spin = 0;
    for (DWORD t0 = GetTickCount(); GetTickCount() - t0 < 50;) ++spin;
    EXPECT_EQ(vorello::CountCpuUsage(GetCurrentProcessId()), 0.0f);
}

TEST(MachineQueries, InputOutputCountsAndHandles) {
    // Non-zero start values show that a failed call clears both outputs.
    unsigned __int64 readBytes = 5, writtenBytes = 6;
    EXPECT_EQ(vorello::CountIOByte(kNoProcess, readBytes, writtenBytes), 0);
    EXPECT_EQ(readBytes, 0u);
    EXPECT_EQ(writtenBytes, 0u);
    IO_COUNTERS io;
    ASSERT_TRUE(GetProcessIoCounters(GetCurrentProcess(), &io));
    int sum = vorello::CountIOByte(GetCurrentProcessId(), readBytes, writtenBytes);
    EXPECT_GE(readBytes, io.ReadTransferCount);
    EXPECT_GE(writtenBytes, io.WriteTransferCount);
    // The sum is cut to 32 bits and read as signed: 3 GiB in total comes out as -1073741824.
    EXPECT_EQ(sum, static_cast<int>(static_cast<unsigned>(readBytes + writtenBytes)));

    EXPECT_EQ(vorello::GetHandleNum(kNoProcess), 0);
    // Wine answers the handle count with 0; it is passed on as the system gives it.
    DWORD count = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &count) && count) {
        EXPECT_GT(vorello::GetHandleNum(GetCurrentProcessId()), 0);
    } else {
        EXPECT_EQ(vorello::GetHandleNum(GetCurrentProcessId()), 0);
    }
}
