// Launch profiling: records under report keys, and the report file in the
// cache folder's "ProfResult" folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "launchprof.h"
#include "loglines.h"
#include "scratchdir.h"

namespace {

// The report files of a key (by its file-name form), newest last.
std::vector<std::wstring> Reports(const CString& key) {
    std::vector<std::wstring> found;
    CString folder = vorello::GetProfResultFolder();
    WIN32_FIND_DATAW data;
    // The underscore after the key is part of the pattern, so the reports of "vc-prof-main" are
    // not mixed with those of a key such as "vc-prof-main2".
    HANDLE h = FindFirstFileW((folder + vorello::ProfReportFileKey(key) + L"_*.txt").GetString(), &data);
    // No match and a missing folder both end here, so callers see an empty list instead of an
    // error.
    if (h == INVALID_HANDLE_VALUE) return found;
    // The search yields bare file names, so the folder goes in front; it has to end in a
    // backslash, as nothing is put between the two.
    do found.push_back(std::wstring(folder.GetString()) + data.cFileName);
    while (FindNextFileW(h, &data));
    FindClose(h);
    return found;
}

// Takes the bytes as UTF-16, two per character. No byte order mark is skipped, so one would show
// up as the first character and break the checks for text at position 0.
std::wstring ReadReport(const std::wstring& path) {
    std::string bytes = ScratchDir::ReadAll(path);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

// Run before a test as well as after it: a report left by an aborted run would break the checks
// for exactly one file.
void RemoveReports(const CString& key) {
    for (const std::wstring& f : Reports(key)) DeleteFileW(f.c_str());
}

}  // namespace

// Numbers without a tag give an empty string, which lets a tag be put before a record's name
// unconditionally.
TEST(LaunchProfiling, TagsOfModulesAndLevels) {
    EXPECT_STREQ(L"[StartUp]", vorello::GetProfModuleTag(0));
    EXPECT_STREQ(L"[Login]", vorello::GetProfModuleTag(1));
    EXPECT_STREQ(L"[Osprey]", vorello::GetProfModuleTag(2));
    EXPECT_STREQ(L"", vorello::GetProfModuleTag(5));
    EXPECT_STREQ(L"[Level3]", vorello::GetProfLevelTag(3));
    EXPECT_STREQ(L"", vorello::GetProfLevelTag(0));
    EXPECT_STREQ(L"", vorello::GetProfLevelTag(-2));
}

TEST(LaunchProfiling, ARecordTimesItsNameAndTheReportListsThemByName) {
    const CString key = L"vc-prof-main";
    RemoveReports(key);
    vorello::set_prof_open(1);
    vorello::prof_set_load_dll_time(11, 22, 33, 44);
    vorello::prof_check_data_begin(key, 0, L"load", "file.cpp", "Load", 10, 1);
    Sleep(100);
    vorello::prof_check_data_begin(key, 0, L"load", "file.cpp", "Load", 10, 1);  // not restarted
    vorello::prof_check_data_end(key, 0, L"load", "file.cpp", "Load", 12, 1);
    vorello::prof_check_data_end(key, 0, L"load", "file.cpp", "Load", 12, 1);  // nothing more
    // Takes the duration as given, 250, without any begin or end. Module 5 and level 0 have no
    // tag, so the name stands bare in the report.
    vorello::prof_time_check_join_obj(key, 5, L"joined", 250, "b.cpp", "Joined", 99, 0);
    vorello::prof_check_data_begin(key, 1, L"open", "c.cpp", "Open", 7, 0);  // never ended
    vorello::prof_check_finished(key);
    std::vector<std::wstring> files = Reports(key);
    ASSERT_EQ(1u, files.size());
    std::wstring text = ReadReport(files[0]);
    unsigned long a, b, c, d;
    vorello::prof_get_load_dll_time(a, b, c, d);
    EXPECT_EQ(44u, d);
    // The header, the module load lines, then the records in name order.
    size_t first = text.find(L'\n');
    ASSERT_NE(std::wstring::npos, first);
    EXPECT_EQ(0u, text.find(L"version=1957, time=")) << text.c_str();
    std::wstring rest = text.substr(first + 1);
    std::wstring modules =
        L"Talvo.dll加载__11____0\nZVFlashWrapper.dll加载__22____0\nVorello.dll加载__33____0\nprefetch耗时__44____0\n";
    ASSERT_EQ(0u, rest.find(modules)) << rest.c_str();
    rest = rest.substr(modules.size());
    size_t l1 = rest.find(L'\n'), l2 = rest.find(L'\n', l1 + 1), l3 = rest.find(L'\n', l2 + 1);
    ASSERT_NE(std::wstring::npos, l3) << rest.c_str();
    // Sorting goes by the tagged name: "[Login]open", "[StartUp][Level1]load", "joined", since '['
    // sorts before 'j'. By bare name, joined would come first. The record that was never ended is
    // still listed, with duration 0.
    EXPECT_EQ(L"[Login]open__0__Open__7", rest.substr(0, l1));
    std::wstring load = rest.substr(l1 + 1, l2 - l1 - 1);
    EXPECT_EQ(0u, load.find(L"[StartUp][Level1]load__")) << load.c_str();
    // _wtoi stops at the underscore that follows the digits.
    int duration = _wtoi(load.c_str() + wcslen(L"[StartUp][Level1]load__"));
    // The sleep lies between the two begins, so a restarted clock would give a duration near 0.
    // The bound is below 100 to allow for timer granularity.
    EXPECT_GE(duration, 90);
    EXPECT_LT(duration, 5000);
    // The line number is the one passed to begin, 10, not the 12 passed to end.
    EXPECT_NE(std::wstring::npos, load.find(L"__Load__10"));
    EXPECT_EQ(L"joined__250__Joined__99", rest.substr(l2 + 1, l3 - l2 - 1));
    // The third record closes the text, so the repeated begin and end added no line of their own.
    EXPECT_EQ(l3 + 1, rest.size());
    RemoveReports(key);
    vorello::set_prof_open(0);
}

TEST(LaunchProfiling, TheTwoHundredAndFirstNameIsNotRecorded) {
    const CString key = L"vc-prof-full";
    RemoveReports(key);
    vorello::set_prof_open(1);
    // Names run from n000 to n200. The first 200 are kept, so n199 is the last in the report, and
    // its duration equals its index.
    for (int i = 0; i < 201; ++i) {
        CString name;
        name.Format(L"n%03d", i);
        vorello::prof_time_check_join_obj(key, 5, name, i, "", "", 0, 0);
    }
    vorello::prof_check_finished(key);
    std::vector<std::wstring> files = Reports(key);
    ASSERT_EQ(1u, files.size());
    std::wstring text = ReadReport(files[0]);
    EXPECT_NE(std::wstring::npos, text.find(L"n199__199"));
    EXPECT_EQ(std::wstring::npos, text.find(L"n200"));
    RemoveReports(key);
    vorello::set_prof_open(0);
}

TEST(LaunchProfiling, SwitchedOffNothingIsRecordedAndAnUnknownKeyWritesNoFile) {
    LogLines log;
    const CString key = L"vc-prof-off";
    RemoveReports(key);
    vorello::set_prof_open(0);
    vorello::prof_check_data_begin(key, 0, L"x", "", "", 0, 0);
    vorello::prof_check_data_end(key, 0, L"x", "", "", 0, 0);
    vorello::prof_time_check_join_obj(key, 0, L"y", 5, "", "", 0, 0);
    vorello::prof_check_finished(key);
    EXPECT_TRUE(Reports(key).empty());

    vorello::set_prof_open(1);
    vorello::prof_check_data_end(L"vc-prof-never", 0, L"x", "", "", 0, 0);
    EXPECT_TRUE(log.Has(L"[Prof] vc-prof-never 文件不存在，请确认")) << log.All();
    vorello::set_prof_open(0);
}

// Each separator, wildcard or other character barred from file names becomes one underscore, while
// dots stay. Without a backslash beside it, ".." is plain text within a name and no step up.
TEST(LaunchProfiling, AKeyCannotClimbOutOfTheReportFolder) {
    EXPECT_STREQ(L".._.._a___b__c__", vorello::ProfReportFileKey(L"..\\..\\a/:*b?\"c<>"));
    // The escape ends before 'y', which is no hex digit, so the middle character is the control
    // character 1.
    EXPECT_STREQ(L"x_y", vorello::ProfReportFileKey(L"x\x01y"));
    const CString key = L"..\\..\\vc-prof-escape";
    vorello::set_prof_open(1);
    vorello::prof_time_check_join_obj(key, 5, L"z", 1, "", "", 0, 0);
    vorello::prof_check_finished(key);
    std::vector<std::wstring> files = Reports(key);
    ASSERT_EQ(1u, files.size());
    EXPECT_NE(std::wstring::npos, files[0].find(L"ProfResult\\.._.._vc-prof-escape_"));
    RemoveReports(key);
    vorello::set_prof_open(0);
}

TEST(LaunchProfiling, StartUpTimes) {
    LogLines log;
    unsigned long perceived = 123, code = 456;
    FILETIME creation = {1, 2};
    // Holds only while nothing in this process has called prof_launch_ready yet, as the times are
    // process-wide state.
    vorello::prof_get_startup_time(perceived, code, creation);  // before ready: unchanged
    EXPECT_EQ(123u, perceived);
    EXPECT_EQ(456u, code);
    EXPECT_TRUE(log.Has(L"operation:perceptiveMillisec != 0 && codeMillisec != 0")) << log.All();
    EXPECT_EQ(0, vorello::prof_get_code_start_time());

    vorello::prof_launch_start();
    Sleep(30);
    vorello::prof_launch_ready();
    // Less than the 30 ms slept, to leave room for a coarse clock.
    EXPECT_GE(vorello::prof_get_code_start_time(), 20);
    EXPECT_TRUE(log.Has(L"prof_launch_ready, 改后用户感知的时间 is:")) << log.All();
    vorello::prof_get_startup_time(perceived, code, creation);
    EXPECT_GE(code, 20u);
    EXPECT_GE(perceived, code);
    CString created, ready;
    vorello::prof_get_startup_time_info(created, ready);
    // The text is the low 32 bits of the creation time in decimal; the high half is not part of
    // it.
    EXPECT_EQ(std::to_wstring(creation.dwLowDateTime), created.GetString());
    EXPECT_FALSE(ready.IsEmpty());
}
