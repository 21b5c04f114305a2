// Embedded-signature checks on copies of a small program that the fixture
// script signed during this run (its test root is trusted by the prefix while
// these tests run: vc-test-root), and the memory figures of a process.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "buildsettings.h"
#include "handles.h"
#include "loglines.h"
#include "signature.h"

namespace {

std::wstring FixtureFolder() {
    wchar_t exe[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring folder(exe);
    folder.erase(folder.rfind(L'\\'));                // build\bin
    return folder.substr(0, folder.rfind(L'\\')) + L"\\sigfixtures\\";
}

std::wstring Fixture(const wchar_t* name) { return FixtureFolder() + name; }

}  // namespace

TEST(SignatureCheck, EachFixtureGivesItsAnswers) {
    struct Case {
        const wchar_t* file;
        int verified;
        int maker;
    };
    const Case cases[] = {
        {L"unsigned.exe", 0, 0},
        {L"valid.exe", 1, 1},
        {L"multi.exe", 1, 1},       // other publisher's and root certificates in the bag too
        {L"upper.exe", 1, 1},       // the maker's name in capitals
        {L"tampered.exe", 0, 0},    // one code byte changed after signing
        {L"other.exe", 1, 0},       // valid, another publisher
        {L"selfsigned.exe", 0, 0},  // the maker's name on a certificate nobody issued
        {L"bagged.exe", 1, 0},      // another publisher signed; a maker certificate only rides along
        {L"missing.exe", 0, 0},
    };
    for (const Case& c : cases) {
        const std::wstring path = Fixture(c.file);
        EXPECT_EQ(c.verified, vorello::VerifyEmbeddedSignature(path.c_str())) << CStringA(c.file).GetString();
        EXPECT_EQ(c.maker, vorello::IsFileSignedByHalvern(path.c_str())) << CStringA(c.file).GetString();
    }
}

TEST(SignatureCheck, FailuresWriteTheirLines) {
    LogLines log;
    EXPECT_EQ(0, vorello::IsFileSignedByHalvern(nullptr));
    EXPECT_TRUE(log.Has(L"IsFileSignedByHalvern() failed, pwszSourceFile == NULL")) << log.All();
    EXPECT_FALSE(log.Has(L"\x5B89\x88C5\x6587\x4EF6\x672A\x7B7E\x540D"));  // the null case has its own line only

    EXPECT_EQ(0, vorello::IsFileSignedByHalvern(Fixture(L"unsigned.exe").c_str()));
    // "安装文件未签名" with the error of the failed step
    EXPECT_TRUE(log.Has(L"IsFileSignedByHalvern() failed, \x5B89\x88C5\x6587\x4EF6\x672A\x7B7E\x540D\xFF0C" L"err = "))
        << log.All();
    EXPECT_EQ(0, vorello::VerifyEmbeddedSignature(nullptr));
}

TEST(SignatureCheck, SignerNameIsTheBuildSetting) {
    // The fixtures were made with the same setting, so a valid maker file
    // matches only because the library compares with exactly this name.
    EXPECT_STREQ(L"Halvern Technology Co., Ltd.", VC_SIGNER_NAME);
}

TEST(SignatureCheck, AFileOpenForWritingElsewhereIsNotTrusted) {
    // The check reads through one handle that shares only reading, so the
    // file cannot change between verifying it and reading its signer; a file
    // that another holds open for writing cannot be checked at all.
    const std::wstring path = Fixture(L"valid.exe");
    vorello::unique_handle reader(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(reader);
    EXPECT_EQ(1, vorello::IsFileSignedByHalvern(path.c_str()));  // other readers are fine
    reader.reset();
    vorello::unique_handle writer(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(writer);
    EXPECT_EQ(0, vorello::IsFileSignedByHalvern(path.c_str()));
    EXPECT_EQ(0, vorello::VerifyEmbeddedSignature(path.c_str()));
    writer.reset();
    EXPECT_EQ(1, vorello::IsFileSignedByHalvern(path.c_str()));
}

TEST(ProcessMemory, OwnProcessHasAWorkingSet) {
    LogLines log;
    _PROCESS_MEMORY_INFO info = {1, 1, 1};
    vorello::GetVorelloMemInfo(GetCurrentProcessId(), &info);
    EXPECT_GT(info.WorkingSetSize, 0u);
    EXPECT_GE(info.PeakWorkingSetSize, info.WorkingSetSize);
    wchar_t line[64];
    _snwprintf(line, 64, L"GetVorelloMemInfo(), Process ID: %u", (unsigned)GetCurrentProcessId());
    EXPECT_TRUE(log.Has(line)) << log.All();
    vorello::GetVorelloMemInfo(GetCurrentProcessId(), nullptr);  // nothing happens
}

TEST(ProcessMemory, MissingProcessLeavesZerosAndOnlyTheFirstLine) {
    LogLines log;
    _PROCESS_MEMORY_INFO info = {5, 5, 5};
    vorello::GetVorelloMemInfo(0xFFFFFFF0u, &info);
    EXPECT_EQ(0u, info.PageFaultCount);
    EXPECT_EQ(0u, info.PeakWorkingSetSize);
    EXPECT_EQ(0u, info.WorkingSetSize);
    EXPECT_TRUE(log.Has(L"GetVorelloMemInfo(), Process ID: 4294967280")) << log.All();
    EXPECT_FALSE(log.Has(L"GetProcessMemoryInfo failed")) << log.All();
}
