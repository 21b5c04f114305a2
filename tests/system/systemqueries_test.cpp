// System queries and small utilities of CUtil.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <thread>
#include <vector>

#include "importpatch.h"
#include "syncpoints.h"
#include "util.h"

namespace {

// Compares CUtil's answers with tables of expected values or with direct system calls. FromUnits
// splits a 64-bit count of 100-ns units into the two halves of a FILETIME, which lets the time
// tests add spans to one base date. The folder tests depend on a cache that outlives a single
// test, so the one that counts shell calls needs a folder nobody else has looked up. Tests that
// append to a container put a "kept" entry in it first, to show that earlier content survives.
FILETIME FromUnits(unsigned long long units) {
    FILETIME ft;
    ft.dwLowDateTime = static_cast<DWORD>(units);
    ft.dwHighDateTime = static_cast<DWORD>(units >> 32);
    return ft;
}

const unsigned long long kMs = 10000ULL;  // 100-ns units per millisecond
// An hour is 36,000,000,000 units, more than 32 bits can hold, so the product has to be formed in
// unsigned long long.
const unsigned long long kHour = 3600ULL * 1000 * kMs;
const unsigned long long kDay = 24 * kHour;
// Some moment in 2026, so that spans start at a real date.
const unsigned long long kBase = 134100000000000000ULL;

}  // namespace

TEST(SpecialFolders, CreateDoesNotFillTheCacheAndCreateZeroDoes) {
    CString created = CUtil::GetSpecialFolderPath(CSIDL_APPDATA, 1);
    CString plain = CUtil::GetSpecialFolderPath(CSIDL_APPDATA, 0);
    ASSERT_FALSE(plain.IsEmpty());
    EXPECT_STREQ(created, plain);
    EXPECT_STREQ(plain, CUtil::GetSpecialFolderPath(CSIDL_APPDATA, 0));
    // A folder outside the kept set is asked of the system each time.
    wchar_t windows[MAX_PATH] = {};
    // The system's own answer serves as the reference, because the Windows folder differs between
    // machines.
    ASSERT_TRUE(SHGetSpecialFolderPathW(nullptr, windows, CSIDL_WINDOWS, FALSE));
    EXPECT_STREQ(windows, CUtil::GetSpecialFolderPath(CSIDL_WINDOWS, 0));
    // An unknown CSIDL gives an empty text.
    EXPECT_STREQ(L"", CUtil::GetSpecialFolderPath(0x7e, 0));
}

TEST(SpecialFolders, ConcurrentFirstLookupsAgree) {
    const int kThreads = 8;
    // Sized in advance so that each thread writes only its own element and the vector needs no
    // lock.
    std::vector<CString> seen(kThreads);
    testsync::Gate go;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            go.WaitOpen(5000);
            // Even threads ask for one folder and odd threads for the other, so lookups of the
            // same folder and of different folders overlap.
            seen[i] = CUtil::GetSpecialFolderPath(i % 2 ? CSIDL_MYMUSIC : CSIDL_PERSONAL, 0);
        });
    // Opened only after all the threads exist, which brings their lookups close together.
    go.Open();
    for (auto& t : threads) t.join();
    // Each result is compared with the first one of the same parity, for example thread 5 with
    // thread 1.
    for (int i = 2; i < kThreads; ++i) EXPECT_STREQ(seen[i % 2], seen[i]);
    EXPECT_STRNE(L"", seen[0]);
}

TEST(Ticks, TickDistanceSubtractsOneMoreAcrossAWrap) {
    // Without a wrap the result is b - a. Across a wrap it is one less than the 32-bit difference:
    // from 0xFFFFFFF0 to 0x10 is 0x20 ticks, and 0x1F is expected.
    struct {
        unsigned long a, b, expected;
    } cases[] = {
        {5, 10, 5}, {10, 10, 0}, {10, 5, 0xFFFFFFFFul - 5}, {0xFFFFFFF0ul, 0x10, 0x1F}, {0, 0xFFFFFFFFul, 0xFFFFFFFFul}};
    for (const auto& c : cases) EXPECT_EQ(c.expected, CUtil::GetTickDistance(c.a, c.b)) << c.a << " -> " << c.b;
}

TEST(Ticks, FileTimeDistanceCountsMonthsAsThirtyDays) {
    // Spans are in 100-ns units and results in milliseconds. The span is read as a date counted
    // from 1601-01-01: 365 days lands on 1602-01-01, which is twelve months of 30 days, so 360
    // days or 31,104,000,000 ms come out.
    struct {
        unsigned long long span;
        unsigned long long expected;
    } cases[] = {
        {0, 0},
        {1234 * kMs, 1234},
        {5 * kDay + 3 * kHour + 7 * kMs, (5 * 24 + 3) * 3600000ULL + 7},
        {30 * kDay, 30 * 86400000ULL},
        {31 * kDay, 30 * 86400000ULL},  // 1601-02-01 counts one 30-day month
        {365 * kDay, 12 * 30 * 86400000ULL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, CUtil::DiffFileTime(FromUnits(kBase), FromUnits(kBase + c.span))) << c.span;
    // An end before the start gives 0 rather than a huge unsigned number.
    EXPECT_EQ(0ULL, CUtil::DiffFileTime(FromUnits(kBase + kMs), FromUnits(kBase)));
}

TEST(Ticks, ProfilingDistanceStopsAtOneHour) {
    // Both markers lie at the very top of the unsigned range, far above 3599999, the largest
    // distance expected here, so a caller can tell them from a real one.
    const unsigned long kFailed = static_cast<unsigned long>(-1);
    const unsigned long kTooLong = static_cast<unsigned long>(-2);
    FILETIME a = FromUnits(kBase);
    EXPECT_EQ(0ul, CUtil::DiffFileTimeForProf(a, a));
    EXPECT_EQ(3599999ul, CUtil::DiffFileTimeForProf(a, FromUnits(kBase + kHour - kMs)));
    // The limit is exclusive: one millisecond less than an hour is still measured, the full hour
    // is not.
    EXPECT_EQ(kTooLong, CUtil::DiffFileTimeForProf(a, FromUnits(kBase + kHour)));
    EXPECT_EQ(kTooLong, CUtil::DiffFileTimeForProf(a, FromUnits(kBase + 2 * kDay)));
    EXPECT_EQ(kFailed, CUtil::DiffFileTimeForProf(FromUnits(kBase + kMs), a));
}

TEST(TextSplit, SplitKeepsEmptyPieces) {
    // A separator at either end yields an empty piece there, but an empty text yields no piece at
    // all. An empty separator leaves the text whole.
    struct {
        const wchar_t* text;
        const wchar_t* separator;
        std::vector<const wchar_t*> pieces;
    } cases[] = {
        {L"a,b,c", L",", {L"a", L"b", L"c"}},
        {L"a,,b", L",", {L"a", L"", L"b"}},
        {L"a,b,", L",", {L"a", L"b", L""}},
        {L",a", L",", {L"", L"a"}},
        {L"", L",", {}},
        {L"whole", L"", {L"whole"}},
        {L"a<>b<>", L"<>", {L"a", L"b", L""}},
        {L"周杰伦|晴天", L"|", {L"周杰伦", L"晴天"}},
    };
    for (const auto& c : cases) {
        // split appends to the vector, so the pieces start at index 1 behind this entry.
        std::vector<CString> out(1, CString(L"kept"));
        CUtil::split(c.text, out, c.separator);
        ASSERT_EQ(c.pieces.size() + 1, out.size()) << CStringA(c.text).GetString();
        EXPECT_STREQ(L"kept", out[0]);
        for (size_t i = 0; i < c.pieces.size(); ++i) EXPECT_STREQ(c.pieces[i], out[i + 1]);
    }
}

TEST(AddressTexts, IsIPAddressChecksOnlyTheCharacters) {
    struct {
        const char* text;
        int expected;
    } cases[] = {{"192.168.0.1", 1}, {"1..2", 1},  {"300.1.1.1", 1}, {" 10.0.0.1\t", 1},
                 {"10.0.0.a", 0},    {"", 0},      {"::1", 0},       {"1,2", 0}};
    for (const auto& c : cases) {
        CStringA narrow(c.text);
        CString wide(c.text);
        EXPECT_EQ(c.expected, CUtil::IsIPAddressA(narrow)) << c.text;
        EXPECT_EQ(c.expected, CUtil::IsIPAddress(wide)) << c.text;
    }
}

TEST(Network, DnsServersAreJoinedBySlashes) {
    std::vector<CString> servers(1, CString(L"kept"));
    int ok = CUtil::GetDNSAddress(servers);
    CString joined = CUtil::GetDNSAddressString();
    // A machine may have no DNS server to report; the joined text must then be empty, and there is
    // nothing more to compare.
    if (!ok) {
        EXPECT_STREQ(L"", joined);
        return;
    }
    // The entry put in beforehand plus at least one server.
    ASSERT_GE(servers.size(), 2u);
    EXPECT_STREQ(L"kept", servers[0]);
    CString expected;
    // The slash goes in front of every server but the first, so two servers A and B give "A/B"
    // with nothing trailing.
    for (size_t i = 1; i < servers.size(); ++i) expected += (i > 1 ? L"/" : L"") + servers[i];
    EXPECT_STREQ(expected, joined);
    // The emptiness test comes first because an empty text would be indexed at -1.
    EXPECT_NE(L'/', joined.IsEmpty() ? 0 : joined[joined.GetLength() - 1]);
}

TEST(Network, NamesThatDoNotResolveAddNothing) {
    std::multimap<CString, CString> addresses;
    addresses.insert(std::make_pair(CString(L"kept"), CString(L"1.2.3.4")));
    std::vector<CString> names;
    // The .invalid domain is reserved and never registered, so the lookup fails on any properly
    // configured network.
    names.push_back(L"no-such-host.invalid");
    names.push_back(L"");
    CUtil::GetIPAddressByName(names, addresses);
    EXPECT_EQ(1u, addresses.size());
    EXPECT_EQ(0u, addresses.count(CString(L"no-such-host.invalid")));
}

TEST(Network, WinSockStartsAndConnectionStateIsABoolean) {
    EXPECT_EQ(1, CUtil::CheckWinSockServiceProviderState());
    int state = CUtil::GetNetConnectedState();
    EXPECT_TRUE(state == 0 || state == 1);
}

namespace {

// A LONG because InterlockedIncrement needs one; the replaced function can be entered from several
// threads.
LONG g_shellAsked = 0;
// Must match the shell function's signature and calling convention exactly, since calls meant for
// that function arrive through this type.
typedef BOOL(WINAPI* SpecialFolderFn)(HWND, wchar_t*, int, BOOL);
SpecialFolderFn g_specialFolder;
// Only the two folders of the test count: other threads may ask for others.
BOOL WINAPI CountingSpecialFolder(HWND window, wchar_t* path, int csidl, BOOL create) {
    if (csidl == CSIDL_PROGRAM_FILES_COMMON || csidl == CSIDL_FONTS) InterlockedIncrement(&g_shellAsked);
    return g_specialFolder(window, path, csidl, create);
}

}  // namespace

TEST(SpecialFolders, TheShellIsAskedOnceForAKeptFolder) {
    ImportPatch patch("SHGetSpecialFolderPathW", reinterpret_cast<void*>(&CountingSpecialFolder), L"shell32.dll");
    ASSERT_TRUE(patch.patched());
    // The counting function forwards to this pointer, so it has to be set before the first lookup
    // below.
    g_specialFolder = reinterpret_cast<SpecialFolderFn>(patch.original());
    // Common program files: no other test asks for it.
    g_shellAsked = 0;
    CString created = CUtil::GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON, 1);
    EXPECT_EQ(1, g_shellAsked);
    CString first = CUtil::GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON, 0);
    EXPECT_EQ(2, g_shellAsked) << "create 1 must not fill the cache";
    EXPECT_STREQ(created, first);
    EXPECT_STREQ(first, CUtil::GetSpecialFolderPath(CSIDL_PROGRAM_FILES_COMMON, 0));
    EXPECT_EQ(2, g_shellAsked) << "create 0 answers from the cache";
    // Outside the kept set the shell is asked every time.
    CUtil::GetSpecialFolderPath(CSIDL_FONTS, 0);
    CUtil::GetSpecialFolderPath(CSIDL_FONTS, 0);
    // Two more calls on top of the earlier two: neither request for the fonts folder was answered
    // from the cache.
    EXPECT_EQ(4, g_shellAsked);
}
