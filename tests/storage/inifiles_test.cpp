// The ini helpers and the marker-file feature switch.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "childprocess.h"
#include "dllmain.h"
#include "filepath.h"
#include "functionalmodule.h"
#include "scratchdir.h"
#include "windowsinimfc.h"

namespace {

// The folder ends with a backslash, so callers append a file name directly.
std::wstring LibraryFolder() {
    return std::wstring(vorello::GetModuleFolder(vorello::GetLibraryInstance()).GetString());
}

}  // namespace

TEST(IniHelpers, EmptyValueGivesTheDefaultAndLettersGiveZero) {
    ScratchDir dir;
    std::wstring file = dir.Path(L"switches.ini");
    // With a default of 7, the empty value and the absent key give 7, abc gives 0 because the key
    // has text but no number, and 12x gives 12 from its leading digits.
    ASSERT_TRUE(ScratchDir::WriteAll(file, "[a]\r\nempty=\r\nletters=abc\r\nnumber=12x\r\nreal=2.5\r\ntext=hello\r\n"));
    EXPECT_EQ(WindowsIniMFC::GetIniInt(L"a", L"empty", 7, file.c_str(), true), 7);
    EXPECT_EQ(WindowsIniMFC::GetIniInt(L"a", L"letters", 7, file.c_str(), true), 0);
    EXPECT_EQ(WindowsIniMFC::GetIniInt(L"a", L"number", 7, file.c_str(), true), 12);
    EXPECT_EQ(WindowsIniMFC::GetIniInt(L"a", L"absent", 7, file.c_str(), true), 7);
    EXPECT_EQ(WindowsIniMFC::GetIniFloat(L"a", L"real", 1.0f, file.c_str(), true), 2.5f);
    EXPECT_EQ(WindowsIniMFC::GetIniFloat(L"a", L"empty", 1.5f, file.c_str(), true), 1.5f);
    EXPECT_EQ(WindowsIniMFC::GetIniString(L"a", L"text", L"d", file.c_str(), true), L"hello");
    EXPECT_EQ(WindowsIniMFC::GetIniString(L"a", L"empty", L"d", file.c_str(), true), L"d");
    EXPECT_EQ(WindowsIniMFC::GetIniString(L"a", L"empty", nullptr, file.c_str(), true), L"");
    // A null file reads as the default and writes nothing.
    EXPECT_EQ(WindowsIniMFC::GetIniInt(L"a", L"number", 5, nullptr, true), 5);
    WindowsIniMFC::SetIniInt(L"a", L"number", 5, nullptr, true);

    WindowsIniMFC::SetIniFloat(L"a", L"real", 0.25f, file.c_str(), true);
    WindowsIniMFC::SetIniString(L"b", L"name", L"sunny day", file.c_str(), true);
    wchar_t value[32] = {};
    // Reading through the Windows call rather than the helper shows the text really stored: a
    // float is written with six decimals, so 0.25 becomes 0.250000.
    GetPrivateProfileStringW(L"a", L"real", L"", value, 32, file.c_str());
    EXPECT_STREQ(value, L"0.250000");
    EXPECT_EQ(WindowsIniMFC::GetIniString(L"b", L"name", nullptr, file.c_str(), true), L"sunny day");
}

TEST(IniHelpers, RelativeFilesLiveBesideTheLibraryAndAreNeverCreated) {
    wchar_t name[64];
    _snwprintf(name, 63, L"vc-ini-test-%lu.ini", GetCurrentProcessId());
    // _snwprintf leaves out the terminator when the text fills the count, so the last element is
    // set by hand.
    name[63] = 0;
    std::wstring beside = LibraryFolder() + name;
    // A leftover file would let the first write succeed and spoil the check that a missing file is
    // not created.
    DeleteFileW(beside.c_str());
    WindowsIniMFC::SetIniInt(L"s", L"k", 3, name, false);
    EXPECT_FALSE(ScratchDir::Exists(beside));
    EXPECT_EQ(WindowsIniMFC::GetIniInt(L"s", L"k", 9, name, false), 9);

    // Once the file exists, even with a bare section header, the same write goes through.
    ASSERT_TRUE(ScratchDir::WriteAll(beside, "[s]\r\n"));
    WindowsIniMFC::SetIniInt(L"s", L"k", 3, name, false);
    // The default of -1 differs from the written 3, so a lost write would show.
    EXPECT_EQ(GetPrivateProfileIntW(L"s", L"k", -1, beside.c_str()), 3);
    EXPECT_EQ(WindowsIniMFC::GetIniInt(L"s", L"k", 9, name, false), 3);
    DeleteFileW(beside.c_str());
}

// The marker is looked at once per process: a run that started without it
// keeps answering 0, a new run sees it.
TEST(FeatureSwitches, MarkerFileCountsFromTheNextRun) {
    std::wstring marker = std::wstring(vorello::GetExeFolder().GetString()) + L"loadlocalvlr.ini";
    // The marker must be gone before the first question, because that answer then holds for the
    // whole process.
    DeleteFileW(marker.c_str());
    EXPECT_EQ(FunctionalModule::IsDirectLoadLocalVlrFile(), 0);
    ASSERT_TRUE(ScratchDir::WriteAll(marker, ""));
    EXPECT_EQ(FunctionalModule::IsDirectLoadLocalVlrFile(), 0);
    // The probe runs as a new process and looks for the marker afresh, while this process still
    // answers 0.
    EXPECT_EQ(vctest::RunChild(L"vc-feature-probe.exe", L""), 1);
    DeleteFileW(marker.c_str());
    EXPECT_EQ(vctest::RunChild(L"vc-feature-probe.exe", L""), 0);
}
