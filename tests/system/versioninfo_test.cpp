// Version numbers of the build, version resources of files (the library's
// own among them), version comparison and the install flags.
#include <gtest/gtest.h>
#include <windows.h>

#include "childprocess.h"
#include "handles.h"
#include "loglines.h"
#include "vorelloversion.h"

namespace {

// Checks the build's version constants, the version texts that exist only after initialisation,
// the version resources of fixture files, version comparison, and facts read from the machine.
// Reads of files go through a struct whose fields start at a marker value, so a failed read that
// still wrote something is noticed. State that is set once per process shapes two tests: the
// uninitialised version texts are examined in a child process, and the install flags must not have
// been read successfully before their test runs.
const unsigned kUntouched = 0xDEADu;

struct Numbers {
    unsigned a = kUntouched, b = kUntouched, c = kUntouched, d = kUntouched;
};

int Read(const wchar_t* file, Numbers& n) { return GetWholeFileVersion(CString(file), &n.a, &n.b, &n.c, &n.d); }

}  // namespace

TEST(VersionInfo, BuildConstants) {
    EXPECT_EQ(vorello::GetAppVersion(), 1957u);
    // Major times 100 plus minor: 3 and 4 give 304, just as 19 and 57 give 1957.
    EXPECT_EQ(vorello::GetAppVersion(3, 4), 304u);
    EXPECT_EQ(vorello::GetAppMainVersion(), 19u);
    EXPECT_EQ(vorello::GetAppSubVersion(), 57u);
    EXPECT_EQ(vorello::GetAppVersionBuildNo(), 2312u);
    EXPECT_EQ(vorello::GetAppVersionPrivateNo(), 1023u);
}

// The state is empty until initialised: checked in a child where nothing has
// initialised it, which then initialises it.
TEST(VersionInfo, StateIsEmptyUntilInitialised) {
    wchar_t child[8] = {};
    // The test runs itself again. The parent finds the variable unset, sets it and starts the same
    // test in a child, which inherits the variable and goes on to the checks below.
    if (!GetEnvironmentVariableW(L"VC_VERSION_CHILD", child, 8)) {
        SetEnvironmentVariableW(L"VC_VERSION_CHILD", L"1");
        long rc = vctest::RunChild(L"system_tests.exe", L"--gtest_filter=VersionInfo.StateIsEmptyUntilInitialised");
        // Removed again so that a later run in this process starts a child instead of taking
        // itself for one.
        SetEnvironmentVariableW(L"VC_VERSION_CHILD", nullptr);
        EXPECT_EQ(rc, 0);
        return;
    }
    EXPECT_STREQ(vorello::GetAppVersionStr(), L"0.00.0.0000");
    EXPECT_STREQ(vorello::GetShowVersionStr(), L"0.0.0");
    EXPECT_STREQ(vorello::GetCopyright(), L"");
    EXPECT_EQ(vorello::GetAppVersionSubHighNo(), 0u);
    EXPECT_EQ(vorello::GetAppVersion(), 1957u) << "the constants do not wait for it";
    // From here on the child is initialised, so the checks for empty state have to stand above
    // this line.
    EXPECT_EQ(Vorello_InitVersionInfo(nullptr, nullptr), 1) << "a null version pointer still initialises";
    EXPECT_STREQ(vorello::GetAppVersionStr(), L"19.57.2312.1023");
}

TEST(VersionInfo, InitialisedState) {
    unsigned version = 0;
    EXPECT_EQ(Vorello_InitVersionInfo(nullptr, &version), 1);
    EXPECT_EQ(version, 1957u);
    EXPECT_EQ(vorello::InitVersionInfo(nullptr), 1);
    EXPECT_STREQ(vorello::GetAppVersionStr(), L"19.57.2312.1023");
    EXPECT_STREQ(vorello::GetShowVersionStr(), L"19.57");
    // The minor number 57 is split into its decimal digits, 5 and 7.
    EXPECT_EQ(vorello::GetAppVersionSubHighNo(), 5u);
    EXPECT_EQ(vorello::GetAppVersionSubLowNo(), 7u);
    EXPECT_STREQ(vorello::GetCopyright(), L"Copyright (C) Halvern. All rights reserved.");
}

TEST(VersionInfo, FileVersionOfAResource) {
    Numbers n;
    EXPECT_EQ(Read(L"vc-version-good.dll", n), 1);
    EXPECT_EQ(n.a, 19u);
    EXPECT_EQ(n.b, 57u);
    EXPECT_EQ(n.c, 2312u);
    EXPECT_EQ(n.d, 1023u);
    // Null out pointers are skipped.
    unsigned minor = 0;
    EXPECT_EQ(GetWholeFileVersion(CString(L"vc-version-good.dll"), nullptr, &minor, nullptr, nullptr), 1);
    EXPECT_EQ(minor, 57u);
    EXPECT_STREQ(vorello::GetFileVerString(L"vc-version-good.dll"), L"19.57.2312.1023");
    EXPECT_STREQ(vorello::GetFileProductName(L"vc-version-good.dll"), L"Vorello Fixture");
}

TEST(VersionInfo, TheLibraryCarriesItsOwnVersion) {
    wchar_t path[MAX_PATH] = {};
    // GetModuleHandleW finds only modules already loaded, so the library must be in the process by
    // now. The path is then taken from the loaded copy itself.
    ASSERT_TRUE(GetModuleFileNameW(GetModuleHandleW(L"VorelloCommon.dll"), path, MAX_PATH));
    EXPECT_STREQ(vorello::GetFileVerString(path), L"19.57.2312.1023");
    EXPECT_STREQ(vorello::GetFileProductName(path), L"Vorello");
}

// Files without a usable version resource: 0, the numbers as they were,
// "0.0.0.0" and no product name. Under Wine the version query answers
// success on blocks like these, so the fixed part itself is checked.
TEST(VersionInfo, UnusableVersionResourcesReadAsNone) {
    const wchar_t* const files[] = {L"system_tests.exe", L"vc-version-unsigned.dll", L"vc-version-short.dll",
                                    L"vc-version-noise.dll", L"no-such-file.dll"};
    for (const wchar_t* file : files) {
        // Created anew for each file, so a value written for one file cannot hide or cause a
        // failure in the next.
        Numbers n;
        EXPECT_EQ(Read(file, n), 0) << file;
        EXPECT_EQ(n.a, kUntouched) << file;
        EXPECT_EQ(n.b, kUntouched) << file;
        EXPECT_EQ(n.c, kUntouched) << file;
        EXPECT_EQ(n.d, kUntouched) << file;
        EXPECT_STREQ(vorello::GetFileVerString(file), L"0.0.0.0") << file;
        EXPECT_STREQ(vorello::GetFileProductName(file), L"") << file;
    }
}

// A text value is read no further than the length the block gives it.
TEST(VersionInfo, TextValuesAreBoundedByTheirLength) {
    EXPECT_STREQ(vorello::GetFileVerString(L"vc-version-unbounded.dll"), L"1.2.3.4");
    EXPECT_STREQ(vorello::GetFileProductName(L"vc-version-unbounded.dll"), L"Vor");
}

// A host built without the library's headers, which lays out the CString
// header in front of the characters itself, finds both undecorated exports.
TEST(VersionInfo, AForeignHostReadsTheNumbersThroughTheUndecoratedExports) {
    // The host receives the fixture's name as its argument and reports success through exit code
    // 0.
    EXPECT_EQ(vctest::RunChild(L"vc-version-host.exe", L"vc-version-good.dll"), 0);
}

TEST(VersionInfo, CompareVersionStrings) {
    // The result is the difference of the first parts that differ, not just a sign: "2.0" against
    // "10.0" gives 2 - 10 = -8. Parts are compared as numbers, so 1.10 is above 1.9. A missing
    // part counts as 0, which makes "1.2" equal to "1.2.0", and so does a part that is not a
    // number, such as the x in "1.x.5".
    const struct {
        const wchar_t *a, *b;
        int expected;
    } cases[] = {
        {L"2.0", L"10.0", -8},   {L"1.2.3", L"1.2.3", 0}, {L"1.2", L"1.2.1", -1}, {L"1.2.1", L"1.2", 1},
        {L"1.2", L"1.2.0", 0},   {L"1.10", L"1.9", 1},    {L"", L"", 0},          {L"3", L"", 3},
        {L"1.x.5", L"1.0.5", 0}, {L"19.57.2312.1023", L"19.57.2312.1024", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vorello::CompareVersionString(c.a, c.b), c.expected) << c.a << " vs " << c.b;
    // A null text compares like an empty one, whose missing part equals 0.
    EXPECT_EQ(vorello::CompareVersionString(nullptr, L"0"), 0);
}

TEST(VersionInfo, MachineFacts) {
    CString expected;
    expected.Format(L"%d*%d", GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN));
    EXPECT_STREQ(vorello::GetScreenResolution(), expected);
    CString locale = vorello::GetLocale();
    int values[8] = {};
    // swscanf returns how many fields it converted. The test stops unless all eight were read,
    // because the checks below use the first and the last.
    ASSERT_EQ(swscanf(locale, L"%d,%d,%d,%d,%d,%d,%d,%d", &values[0], &values[1], &values[2], &values[3], &values[4],
                      &values[5], &values[6], &values[7]),
              8)
        << locale.GetString();
    EXPECT_EQ(values[0], static_cast<int>(GetACP()));
    EXPECT_EQ(values[7], static_cast<int>(GetUserDefaultLCID()));
    DWORD mhz = 0, size = sizeof(mhz);
    // The processor speed is compared only if the registry has it; the value is not present on
    // every system.
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"~MHz",
                     RRF_RT_REG_DWORD, nullptr, &mhz, &size) == ERROR_SUCCESS) {
        EXPECT_EQ(vorello::GetCpuFrequency(), mhz);
    }
}

TEST(VersionInfo, InstallFlagsAreReadOnceTheKeyIsThere) {
    const wchar_t* kKey = L"SOFTWARE\\Halvern\\Vorello";
    // Clears whatever an earlier run left behind. The results are not checked, since the values
    // and the key may well be absent.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"NetBarsFlag");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"ChannelID");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    // Two different odd values, so the checks after the failed reads show that neither output was
    // written or swapped.
    int netBars = -7, channel = -8;
    EXPECT_EQ(vorello::ReadInstallFlag(netBars, channel), 0);
    // A second failure shows that the missing key was not remembered as a final answer; otherwise
    // the successful read further down could not happen.
    EXPECT_EQ(vorello::ReadInstallFlag(netBars, channel), 0) << "nothing was cached";
    EXPECT_EQ(netBars, -7);
    EXPECT_EQ(channel, -8);

    vorello::unique_hkey key;
    // Creating a key under HKEY_LOCAL_MACHINE normally takes administrator rights; without them
    // the test ends here.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kKey, 0, nullptr, 0, KEY_WRITE, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    const wchar_t three[] = L"3", fortyTwo[] = L"42";
    // The numbers are stored as text. sizeof counts bytes and includes the terminator, as REG_SZ
    // requires: L"3" takes 4 bytes and L"42" takes 6.
    RegSetValueExW(key.get(), L"NetBarsFlag", 0, REG_SZ, reinterpret_cast<const BYTE*>(three), sizeof(three));
    RegSetValueExW(key.get(), L"ChannelID", 0, REG_SZ, reinterpret_cast<const BYTE*>(fortyTwo), sizeof(fortyTwo));
    EXPECT_EQ(vorello::ReadInstallFlag(netBars, channel), 1);
    EXPECT_EQ(netBars, 3);
    EXPECT_EQ(channel, 42);

    // Read once: later changes are not seen.
    RegSetValueExW(key.get(), L"NetBarsFlag", 0, REG_SZ, reinterpret_cast<const BYTE*>(fortyTwo), sizeof(fortyTwo));
    // The handle is closed before the deletion, because a key that is still open is only marked
    // for deletion and stays until its last handle closes.
    key.reset();
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"NetBarsFlag");
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kKey, L"ChannelID");
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey);
    // Reset so that the 3 and 42 below can only come from the call. The registry key is gone by
    // then, which leaves the remembered values as the only source.
    netBars = channel = 0;
    EXPECT_EQ(vorello::ReadInstallFlag(netBars, channel), 1);
    EXPECT_EQ(netBars, 3);
    EXPECT_EQ(channel, 42);
}
