// OS version tests: the decisions on reported numbers, the real answers under
// every Windows version Wine can report (a fresh stand-in process per
// version, racing threads on the first calls), UAC and 32-on-64.
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <string>
#include <vector>

#include "childprocess.h"
#include "importpatch.h"
#include "osversion.h"
#include "scratchdir.h"
#include "system/osversionprobe.h"

using namespace vorello;

namespace {

// What a fake RtlGetVersion reports.
RTL_OSVERSIONINFOEXW g_reported;
// Any value but 0 makes FakeRtlGetVersion fail before it writes to the caller's structure.
LONG g_status = 0;

// The numbers reach the caller only if its size field announces the extended structure, so a probe
// has to set dwOSVersionInfoSize to that size before it calls.
LONG WINAPI FakeRtlGetVersion(RTL_OSVERSIONINFOW* info) {
    if (g_status != 0) return g_status;
    if (info->dwOSVersionInfoSize >= sizeof(RTL_OSVERSIONINFOEXW))
        *reinterpret_cast<RTL_OSVERSIONINFOEXW*>(info) = g_reported;
    return 0;
}

// Replaces the whole structure, so nothing stays from an earlier Report, and the default status
// also ends an earlier simulated failure.
void Report(unsigned long major, unsigned long minor, unsigned long build, LONG status = 0) {
    g_reported = RTL_OSVERSIONINFOEXW();
    g_reported.dwOSVersionInfoSize = sizeof(g_reported);
    g_reported.dwMajorVersion = major;
    g_reported.dwMinorVersion = minor;
    g_reported.dwBuildNumber = build;
    g_status = status;
}

const wchar_t kPolicyKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System";
const wchar_t kProbeAppKey[] = L"Software\\Wine\\AppDefaults\\vorello-osprobe.exe";

// Puts EnableLUA back as it was when the test is over.
class EnableLuaGuard {
public:
    // Keeps the type together with the bytes, because the tests overwrite the value with binary
    // and text data as well as with a DWORD.
    EnableLuaGuard() {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_READ, nullptr, &key, nullptr) == 0) {
            // Goes in as the room in data_ and comes back as the length of the value, which the
            // destructor hands to Set.
            size_ = sizeof(data_);
            had_ = RegQueryValueExW(key, L"EnableLUA", nullptr, &type_, data_, &size_) == 0;
            RegCloseKey(key);
        }
    }
    // With had_ false the value is removed, so a system that had no EnableLUA ends up without one
    // again.
    ~EnableLuaGuard() {
        if (had_)
            Set(type_, data_, size_);
        else
            Delete();
    }
    // Creates the key if it is absent. The result tells whether the value was really written; the
    // tests assert on it, since otherwise they would judge the answer to an older value.
    static bool Set(DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) != 0)
            return false;
        bool ok = RegSetValueExW(key, L"EnableLUA", 0, type, static_cast<const BYTE*>(data), size) == 0;
        RegCloseKey(key);
        return ok;
    }
    static bool SetDword(DWORD v) { return Set(REG_DWORD, &v, sizeof(v)); }
    // Removes only the value and leaves the key. The result is not looked at, so calling it with
    // no value present does no harm.
    static void Delete() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPolicyKey, L"EnableLUA"); }

private:
    bool had_ = false;
    DWORD type_ = 0, size_ = 0;
    BYTE data_[64] = {};
};

// Runs the stand-in with Wine reporting the given version to it; its output lines.
std::vector<std::string> RunProbe(const wchar_t* version) {
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, kProbeAppKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr), 0);
    // The size of a REG_SZ is in bytes and includes the terminator: L"winxp" is (5 + 1) * 2 = 12.
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   (DWORD)((wcslen(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);

    ScratchDir dir;
    std::wstring out = dir.Path(L"answers.txt");
    // Found beside this program: CreateProcess looks in its folder first.
    std::wstring cmd = L"vorello-osprobe.exe \"" + out + L"\"";
    long code = vctest::RunChildIn(cmd, dir.Folder(), 30000);
    // Read at once, because the registry call below may change the thread's last error before the
    // message uses it.
    DWORD error = GetLastError();
    // Comes before the checks, so the setting is removed even after a run that did not start or
    // did not finish.
    RegDeleteKeyW(HKEY_CURRENT_USER, kProbeAppKey);
    EXPECT_NE(code, -1) << "error " << error << " starting " << std::string(cmd.begin(), cmd.end());
    EXPECT_NE(code, -2) << "still running after 30 s";
    EXPECT_EQ(code, 0);
    std::vector<std::string> lines;
    std::istringstream in(ScratchDir::ReadAll(out));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

// The first line with the prefix wins. "<missing>" matches none of the expected texts, so an
// absent line fails its check and says why.
std::string After(const std::vector<std::string>& lines, const std::string& prefix) {
    for (const auto& l : lines)
        if (l.compare(0, prefix.size(), prefix) == 0) return l.substr(prefix.size());
    return "<missing>";
}

}  // namespace

TEST(OsVersionDecision, Windows11IsTenZeroFromBuild22000) {
    // Major 10 counts as 11 only with minor 0 and a build of at least 22000: 10.0.22000 passes,
    // 10.0.21999 and 10.1.30000 do not. A major of 11 passes with build 0, as the build matters
    // only for major 10.
    const struct {
        unsigned long requested, major, minor, build;
        bool expected;
    } cases[] = {
        {11, 10, 0, 22000, true},  {11, 10, 0, 22631, true}, {11, 10, 0, 21999, false}, {11, 10, 0, 19045, false},
        {11, 11, 0, 0, true},      {11, 10, 1, 30000, false}, {11, 6, 3, 9600, false},  {10, 10, 0, 10240, true},
        {10, 10, 0, 22631, true},  {10, 6, 3, 9600, false},   {10, 11, 0, 1, true},     {10, 5, 1, 2600, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(osprobe::MajorOrGreater(c.requested, c.major, c.minor, c.build), c.expected)
            << c.requested << ": " << c.major << "." << c.minor << "." << c.build;
}

TEST(OsVersionDecision, ProbeTakesTheReportedNumbersAndFailsClosed) {
    // Build 22621 is above 22000, so the same report satisfies both 11 and 10; build 19045 below
    // satisfies only 10.
    Report(10, 0, 22621);
    EXPECT_TRUE(osprobe::ProbeMajorOrGreater(11, FakeRtlGetVersion));
    EXPECT_TRUE(osprobe::ProbeMajorOrGreater(10, FakeRtlGetVersion));
    Report(10, 0, 19045);
    EXPECT_FALSE(osprobe::ProbeMajorOrGreater(11, FakeRtlGetVersion));
    EXPECT_TRUE(osprobe::ProbeMajorOrGreater(10, FakeRtlGetVersion));
    // A failing or missing RtlGetVersion answers false, even on a new system.
    Report(10, 0, 22621, (LONG)0xC0000001);
    EXPECT_FALSE(osprobe::ProbeMajorOrGreater(11, FakeRtlGetVersion));
    EXPECT_FALSE(osprobe::ProbeMajorOrGreater(10, FakeRtlGetVersion));
    EXPECT_FALSE(osprobe::ProbeMajorOrGreater(10, nullptr));
}

TEST(OsVersionDecision, ClassOfEachReportedVersion) {
    // Class 0 is shared by the versions that have no number of their own here: 4.0, 5.2 and 6.3.
    // The numbers do not rise with the version, as 5.0 is class 8 and 5.1 is class 1, so they
    // cannot be compared as an order.
    const struct {
        unsigned long major, minor, build;
        unsigned int cls;
    } cases[] = {
        {5, 0, 2195, 8}, {5, 1, 2600, 1}, {5, 2, 3790, 0},  {6, 0, 6002, 2},   {6, 1, 7601, 3},
        {6, 2, 9200, 4}, {6, 3, 9600, 0}, {10, 0, 19045, 5}, {10, 0, 22000, 6}, {4, 0, 1381, 0},
    };
    for (const auto& c : cases) {
        // ClassOf is not given the build, so these two flags carry the difference between builds
        // of 10.0. For 22000 both are true and the class is 6, so the Windows 11 flag has to win;
        // for 19045 only w10 is true and the class is 5.
        bool w11 = osprobe::MajorOrGreater(11, c.major, c.minor, c.build);
        bool w10 = osprobe::MajorOrGreater(10, c.major, c.minor, c.build);
        EXPECT_EQ(osprobe::ClassOf(w11, w10, c.major, c.minor), c.cls) << c.major << "." << c.minor << "." << c.build;
    }
}

TEST(OsVersion, AnswersUnderEveryVersionWineReports) {
    EnableLuaGuard restore;
    ASSERT_TRUE(EnableLuaGuard::SetDword(1));
    // In the win81 and win10 rows the columns differ on purpose: answers says 6.3 and 10.0, while
    // textStart and reported say 6.2. A start such as "5.2." leaves the build open. is8 is 1 for
    // 6.2 and 6.3 alone, unlike w8, which stays 1 on 10.0.
    const struct {
        const wchar_t* wine;
        const char* answers;  // what every racing thread and the final call must say
        const char* font;
        int uac;  // with EnableLUA = 1; before Vista the registry is not asked
        const char* textStart;
        const char* reported;  // GetVersionExW's numbers and the tests that ask them
    } cases[] = {
        {L"win2k", "version=5.0 class=8 win10=0 win11=0 2k=1 xp=0 vista=0 w7=0 w8=0 w10=0 is8=0", "simsun", 0, "5.0.2195-2",
         "reported=1:5.0 ex=1:5.0 zvvista=0 threadcp=3"},
        {L"winxp", "version=5.1 class=1 win10=0 win11=0 2k=1 xp=1 vista=0 w7=0 w8=0 w10=0 is8=0", "simsun", 0, "5.1.2600-2",
         "reported=1:5.1 ex=1:5.1 zvvista=0 threadcp=3"},
        {L"win2003", "version=5.2 class=0 win10=0 win11=0 2k=1 xp=1 vista=0 w7=0 w8=0 w10=0 is8=0", "simsun", 0, "5.2.",
         "reported=1:5.2 ex=1:5.2 zvvista=0 threadcp=3"},
        {L"vista", "version=6.0 class=2 win10=0 win11=0 2k=1 xp=1 vista=1 w7=0 w8=0 w10=0 is8=0", "microsoft yahei", 1, "6.0.",
         "reported=1:6.0 ex=1:6.0 zvvista=1 threadcp=3"},
        {L"win7", "version=6.1 class=3 win10=0 win11=0 2k=1 xp=1 vista=1 w7=1 w8=0 w10=0 is8=0", "microsoft yahei", 1, "6.1.7601-2, ",
         "reported=1:6.1 ex=1:6.1 zvvista=1 threadcp=3"},
        {L"win8", "version=6.2 class=4 win10=0 win11=0 2k=1 xp=1 vista=1 w7=1 w8=1 w10=0 is8=1", "microsoft yahei", 1, "6.2.9200-2",
         "reported=1:6.2 ex=1:6.2 zvvista=1 threadcp=3"},
        {L"win81", "version=6.3 class=0 win10=0 win11=0 2k=1 xp=1 vista=1 w7=1 w8=1 w10=0 is8=1", "microsoft yahei", 1, "6.2.",
         "reported=1:6.2 ex=1:6.2 zvvista=1 threadcp=3"},
        {L"win10", "version=10.0 class=5 win10=1 win11=0 2k=1 xp=1 vista=1 w7=1 w8=1 w10=1 is8=0", "microsoft yahei", 1, "6.2.",
         "reported=1:6.2 ex=1:6.2 zvvista=1 threadcp=3"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines = RunProbe(c.wine);
        // Eight thread lines plus final, font, text and reported make 12. The check has to stop
        // the test, because the loop below indexes lines[0] to lines[7].
        ASSERT_EQ(lines.size(), 12u) << "probe output";
        for (int i = 0; i < 8; ++i) EXPECT_EQ(lines[i], std::string("thread ") + c.answers) << i;
        EXPECT_EQ(After(lines, "final "), c.answers);
        // Ends at "wow64=" and the line is cut to this length, so the value after it, which
        // depends on the host, is not compared.
        std::string facts = std::string(c.font) + " uac=" + std::to_string(c.uac) + " wow64=";
        EXPECT_EQ(After(lines, "font=").substr(0, facts.size()), facts);
        // The report text comes from GetVersionExW, which says at most 6.2
        // to a program without a compatibility manifest.
        EXPECT_EQ(After(lines, "text=").compare(0, strlen(c.textStart), c.textStart), 0) << After(lines, "text=");
        // ZV::IsWindowsVista and GetThreadCodePage ask that same reported version.
        EXPECT_EQ("reported=" + After(lines, "reported="), c.reported);
    }
}

namespace {

// A system that says it is Windows XP, for the calls after the first.
int g_xpVersionCalls = 0;
// The count shows whether the library asked again; the numbers alone could not on a system that
// really is 5.1.
LONG WINAPI XpRtlGetVersion(RTL_OSVERSIONINFOW* info) {
    ++g_xpVersionCalls;
    info->dwMajorVersion = 5;
    info->dwMinorVersion = 1;
    info->dwBuildNumber = 2600;
    return 0;
}

typedef FARPROC(WINAPI* GetProcAddressFn)(HMODULE, LPCSTR);
GetProcAddressFn g_realGetProcAddress = nullptr;
// GetProcAddress also takes an ordinal, passed as a pointer with a zero high word. The HIWORD test
// keeps strcmp from reading such a value as an address. Other names go to the real function, so
// g_realGetProcAddress must be set before the first lookup.
FARPROC WINAPI GetProcAddressWithFakeVersion(HMODULE module, LPCSTR name) {
    if (HIWORD(name) && strcmp(name, "RtlGetVersion") == 0) return reinterpret_cast<FARPROC>(&XpRtlGetVersion);
    return g_realGetProcAddress(module, name);
}

}  // namespace

TEST(OsVersion, RepeatedCallsGiveTheCachedAnswers) {
    unsigned long major = 0, minor = 0;
    // These first calls fill the cache and have to run before the patch below, or the fake answer
    // would be the one that is kept.
    GetOsVersion(major, minor);
    EXPECT_GE(major, 5u);
    const unsigned int cls = GetOsVersionType();
    const bool win10 = IsWindows10OrGreater(), win11 = IsWindows11OrGreater();
    {
        // The system now answers otherwise; the library keeps its first answers.
        ImportPatch lookUp("GetProcAddress", reinterpret_cast<void*>(&GetProcAddressWithFakeVersion));
        ASSERT_TRUE(lookUp.patched());
        g_realGetProcAddress = reinterpret_cast<GetProcAddressFn>(lookUp.original());
        unsigned long major2 = 0, minor2 = 0;
        GetOsVersion(major2, minor2);
        EXPECT_EQ(major2, major);
        EXPECT_EQ(minor2, minor);
        EXPECT_EQ(GetOsVersionType(), cls);
        EXPECT_EQ(IsWindows10OrGreater(), win10);
        EXPECT_EQ(IsWindows11OrGreater(), win11);
    }
    // Shows that the equal answers above came from the cache and not from a fake that happened to
    // agree.
    EXPECT_EQ(g_xpVersionCalls, 0);
}

TEST(OsVersion, ReportTextHasTheVersionFormat) {
    OSVERSIONINFOW info = {};
    // GetVersionExW fails unless the size is set first.
    info.dwOSVersionInfoSize = sizeof(info);
    ASSERT_TRUE(GetVersionExW(&info));
    wchar_t expected[300];
    if (info.szCSDVersion[0])
        _snwprintf(expected, 299, L"%lu.%lu.%lu-%lu, %s", info.dwMajorVersion, info.dwMinorVersion,
                   info.dwBuildNumber, info.dwPlatformId, info.szCSDVersion);
    else
        _snwprintf(expected, 299, L"%lu.%lu.%lu-%lu", info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber,
                   info.dwPlatformId);
    // _snwprintf writes no terminator when the text fills all 299 characters, so the last place is
    // set by hand.
    expected[299] = 0;
    EXPECT_STREQ((const wchar_t*)GetOSVersion(), expected);
}

TEST(OsVersion, UacFollowsEnableLuaOfAnyTypeAndIsNotCached) {
    unsigned long major = 0, minor = 0;
    GetOsVersion(major, minor);
    // Before Vista the answer is 0 whatever the registry holds, so the cases expecting 1 could not
    // pass.
    ASSERT_GE(major, 6u) << "this prefix reports a version before Vista";
    EnableLuaGuard restore;
    const BYTE binaryOne[4] = {1, 0, 0, 0};
    const BYTE binaryOneShort[1] = {1};
    const BYTE tooLong[8] = {1, 0, 0, 0, 0, 0, 0, 0};
    const wchar_t textOne[] = L"1";
    // The bytes decide, not the type. One byte 01 counts as 1, eight bytes are more than a DWORD
    // holds and give 0, and L"1" is the four bytes 31 00 00 00, which is 49 and not 1.
    const struct {
        const char* what;
        DWORD type;
        const void* data;
        DWORD size;
        int expected;
    } cases[] = {
        {"dword 1", REG_DWORD, binaryOne, 4, 1},
        {"binary 01 00 00 00", REG_BINARY, binaryOne, 4, 1},
        {"binary 01", REG_BINARY, binaryOneShort, 1, 1},
        {"eight bytes", REG_BINARY, tooLong, 8, 0},
        {"text 1", REG_SZ, textOne, sizeof(textOne), 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(EnableLuaGuard::Set(c.type, c.data, c.size)) << c.what;
        EXPECT_EQ(IsUACEnabled(), c.expected) << c.what;
    }
    // 2 shows that only exactly 1 means enabled. The list ends with 1, so the Delete below has to
    // turn the answer from 1 to 0, which a cached answer would not do.
    for (DWORD v : {0u, 2u, 1u}) {
        ASSERT_TRUE(EnableLuaGuard::SetDword(v));
        EXPECT_EQ(IsUACEnabled(), v == 1 ? 1 : 0) << v;
    }
    EnableLuaGuard::Delete();
    EXPECT_EQ(IsUACEnabled(), 0);
}

TEST(OsVersion, Wow64MatchesTheNativeArchitecture) {
    SYSTEM_INFO native = {};
    GetNativeSystemInfo(&native);
    // GetNativeSystemInfo names the real processor even to a 32-bit process on a 64-bit system.
    // Any architecture other than 32-bit Intel therefore means this program runs under WOW64.
    const int expected = native.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_INTEL ? 0 : 1;
    EXPECT_EQ(IsWow64(), expected);
}

TEST(OsVersion, DefaultFontFollowsTheMajorVersion) {
    unsigned long major = 0, minor = 0;
    GetOsVersion(major, minor);
    // The limit is the major version alone: 5.2 still gives simsun and 6.0 already gives microsoft
    // yahei, as in the font column of the version table above.
    EXPECT_STREQ((const wchar_t*)GetDefaultFont(), major < 6 ? L"simsun" : L"microsoft yahei");
}
