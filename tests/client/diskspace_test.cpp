/*
 * Checks the disk helpers against real scratch folders: volume sizes, the write test and the size
 * of the user database. For the database, ImportPatch replaces two imported Windows calls with the
 * fakes here, which share g_appData and g_findCloses with the test. Both globals must therefore be
 * set before the helper is called.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "diskspace.h"
#include "importpatch.h"
#include "loglines.h"
#include "scratchdir.h"

namespace {

TEST(DiskSpace, VolumeSizesInMebibytes) {
    ScratchDir dir;
    unsigned long total = 0, free = 0;
    ASSERT_EQ(1, vorello::GetDiskSpaceInfo(CString(dir.Folder().c_str()), total, free));
    ULARGE_INTEGER caller = {}, all = {}, allFree = {};
    ASSERT_TRUE(GetDiskFreeSpaceExW(dir.Folder().c_str(), &caller, &all, &allFree));
    // Shifting by 20 divides the bytes by 1048576 and drops the remainder.
    EXPECT_EQ(static_cast<unsigned long>(all.QuadPart >> 20), total);
    EXPECT_GT(total, 0ul);
    EXPECT_LE(free, total);

    // No volume has this id, so the query fails, and the caller's 7 and 9 must stay as they were.
    unsigned long keptTotal = 7, keptFree = 9;
    EXPECT_EQ(0, vorello::GetDiskSpaceInfo(CString(L"\\\\?\\Volume{00000000-0000-0000-0000-000000000000}\\"),
                                           keptTotal, keptFree));
    EXPECT_EQ(7ul, keptTotal);
    EXPECT_EQ(9ul, keptFree);
}

TEST(DiskSpace, WriteTestLeavesNoFileBehind) {
    ScratchDir dir;
    EXPECT_EQ(1, vorello::IsCanWriteFile(CString(dir.Folder().c_str())));
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"TestCache.dat")));
    // The write test must not create a missing folder in order to succeed.
    std::wstring missing = dir.Path(L"missing\\");
    EXPECT_EQ(0, vorello::IsCanWriteFile(CString(missing.c_str())));
    EXPECT_FALSE(ScratchDir::Exists(missing));
}

std::wstring g_appData;
int g_findCloses = 0;
// Answers with the scratch folder in place of the user's own; an empty g_appData plays a failed
// lookup.
BOOL WINAPI FakeSpecialFolder(HWND, LPWSTR path, int, BOOL) {
    wcscpy(path, g_appData.c_str());
    return !g_appData.empty();
}
BOOL WINAPI CountingFindClose(HANDLE h) {
    ++g_findCloses;
    return FindClose(h);
}

TEST(DiskSpace, UserDatabaseSizeInKilobytesWithItsFindHandleClosed) {
    ScratchDir dir;
    // The trailing backslash is cut because the real call returns the folder without one.
    g_appData = dir.Folder().substr(0, dir.Folder().size() - 1);
    ImportPatch folder("SHGetSpecialFolderPathW", reinterpret_cast<void*>(&FakeSpecialFolder), L"shell32.dll");
    ImportPatch close("FindClose", reinterpret_cast<void*>(&CountingFindClose));
    ASSERT_TRUE(folder.patched());
    ASSERT_TRUE(close.patched());

    LogLines log;
    g_findCloses = 0;
    // The folders do not exist yet, so the file search fails and gives 0.
    EXPECT_EQ(0, vorello::GetUserDBSize());
    EXPECT_TRUE(log.Has(L"CVorelloDlg::FindFirstFile(), failed, err = ")) << log.All();

    ASSERT_TRUE(CreateDirectoryW(dir.Path(L"Halvern").c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryW(dir.Path(L"Halvern\\Vorello").c_str(), nullptr));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"Halvern\\Vorello\\zvlist64.db"), std::string(5000, 'd')));
    // 5000 / 1024 is 4.88, cut to 4.
    EXPECT_EQ(4, vorello::GetUserDBSize());
    // The earlier failed search had no handle to close, so the one close belongs to this one.
    EXPECT_EQ(1, g_findCloses);

    g_appData.clear();
    EXPECT_EQ(0, vorello::GetUserDBSize());
    EXPECT_TRUE(log.Has(L"CVorelloDlg::GetUserDBSize(), strFileDB is empty")) << log.All();
}

}  // namespace
