// Folder sizes, drives and the registered file of a COM server.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "filepath.h"
#include "importpatch.h"
#include "loglines.h"
#include "scratchdir.h"

namespace {

// Folder sizes are checked against files of known length, with FindFirstFileW and FindNextFileW
// swapped through ImportPatch where a junction or an unreadable folder is needed. The replacements
// forward to the originals held in two globals, so a test must fill these after patching and
// before it calls GetDirSize. The drive tests compare the library's answers with those of Windows.
// The COM tests write a class into the registry, look up its server path and remove the class
// again.
typedef HANDLE(WINAPI* FindFirstFn)(const wchar_t*, WIN32_FIND_DATAW*);
typedef BOOL(WINAPI* FindNextFn)(HANDLE, WIN32_FIND_DATAW*);
// Set from ImportPatch::original() in each test that patches; the replacements call it without a
// null check.
FindFirstFn g_findFirst;
FindNextFn g_findNext;

// Entries named "link" look like junctions.
void MarkLinks(WIN32_FIND_DATAW* data) {
    // The bit is added to the existing attributes, so the entry still counts as a directory and
    // only the reparse flag can keep it from being entered.
    if (!wcscmp(data->cFileName, L"link")) data->dwFileAttributes |= FILE_ATTRIBUTE_REPARSE_POINT;
}
HANDLE WINAPI FindFirstWithLinks(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    HANDLE h = g_findFirst(pattern, data);
    // After a failed call the find data holds no entry to mark.
    if (h != INVALID_HANDLE_VALUE) MarkLinks(data);
    return h;
}
BOOL WINAPI FindNextWithLinks(HANDLE h, WIN32_FIND_DATAW* data) {
    BOOL ok = g_findNext(h, data);
    if (ok) MarkLinks(data);
    return ok;
}

// Folders named "locked" cannot be listed; FindNextFileW in folders named
// "broken" stops with access denied.
HANDLE WINAPI FindFirstRefusingLocked(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    // The backslash after the name limits this to listings inside the folder. The parent's listing
    // still succeeds and shows "locked" as an entry.
    if (wcsstr(pattern, L"\\locked\\")) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    return g_findFirst(pattern, data);
}
// FindNextFileW receives a handle and no path, so the handle opened for "broken" is remembered
// here to recognise it later.
HANDLE g_brokenFind = INVALID_HANDLE_VALUE;
HANDLE WINAPI FindFirstNotingBroken(const wchar_t* pattern, WIN32_FIND_DATAW* data) {
    HANDLE h = g_findFirst(pattern, data);
    if (wcsstr(pattern, L"\\broken\\")) g_brokenFind = h;
    return h;
}
BOOL WINAPI FindNextBreaking(HANDLE h, WIN32_FIND_DATAW* data) {
    if (h == g_brokenFind) {
        // Any code other than ERROR_NO_MORE_FILES tells the caller that the listing broke off
        // rather than ended.
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    return g_findNext(h, data);
}

// A failed ASSERT returns from this helper only; the calling test records the failure and goes on.
void WriteSized(const std::wstring& path, size_t size) { ASSERT_TRUE(ScratchDir::WriteAll(path, std::string(size, 'x'))); }

}  // namespace

TEST(FolderSize, SumsFilesOfAllLevels) {
    ScratchDir dir;
    WriteSized(dir.Path(L"a.bin"), 100);
    CreateDirectoryW(dir.Path(L"sub").c_str(), nullptr);
    WriteSized(dir.Path(L"sub\\b.bin"), 2000);
    CreateDirectoryW(dir.Path(L"sub\\深").c_str(), nullptr);
    WriteSized(dir.Path(L"sub\\深\\c.bin"), 30000);
    WriteSized(dir.Path(L"sub\\深\\empty.bin"), 0);
    CString folder(dir.Folder().c_str());
    // 100 + 2000 + 30000 + 0 = 32100. The sizes differ by powers of ten, so a wrong sum shows
    // which level was left out or counted twice.
    EXPECT_EQ(32100ULL, vorello::GetDirSize(folder));
    EXPECT_EQ(32100ULL, vorello::GetDirSize(folder.Left(folder.GetLength() - 1)));
    EXPECT_EQ(32000ULL, vorello::GetDirSize(CString(dir.Path(L"sub").c_str())));
    // A missing folder and a path that names a file both count as 0, not as the unknown size used
    // for a failed listing.
    EXPECT_EQ(0ULL, vorello::GetDirSize(CString(dir.Path(L"missing").c_str())));
    EXPECT_EQ(0ULL, vorello::GetDirSize(CString(dir.Path(L"a.bin").c_str())));
}

TEST(FolderSize, ReparsePointsAreNotFollowed) {
    ScratchDir dir;
    WriteSized(dir.Path(L"a.bin"), 100);
    CreateDirectoryW(dir.Path(L"link").c_str(), nullptr);
    WriteSized(dir.Path(L"link\\behind.bin"), 5000);
    CreateDirectoryW(dir.Path(L"real").c_str(), nullptr);
    WriteSized(dir.Path(L"real\\in.bin"), 7);
    CString folder(dir.Folder().c_str());
    // 100 + 5000 + 7: without the patches "link" is a plain folder and is counted, which proves
    // that the drop to 107 below comes from the reparse flag alone.
    ASSERT_EQ(5107ULL, vorello::GetDirSize(folder));

    ImportPatch first("FindFirstFileW", reinterpret_cast<void*>(&FindFirstWithLinks));
    ImportPatch next("FindNextFileW", reinterpret_cast<void*>(&FindNextWithLinks));
    ASSERT_TRUE(first.patched() && next.patched());
    g_findFirst = reinterpret_cast<FindFirstFn>(first.original());
    g_findNext = reinterpret_cast<FindNextFn>(next.original());
    EXPECT_EQ(107ULL, vorello::GetDirSize(folder));
}

TEST(FolderSize, AFolderThatCannotBeListedMakesTheWholeSizeUnknown) {
    ScratchDir dir;
    WriteSized(dir.Path(L"a.bin"), 100);
    CreateDirectoryW(dir.Path(L"locked").c_str(), nullptr);
    WriteSized(dir.Path(L"locked\\x.bin"), 10);
    CreateDirectoryW(dir.Path(L"broken").c_str(), nullptr);
    WriteSized(dir.Path(L"broken\\y.bin"), 10);
    CString folder(dir.Folder().c_str());
    CString locked(dir.Path(L"locked").c_str());
    CString broken(dir.Path(L"broken").c_str());
    // All bits set, a value no real sum reaches, so it can't be confused with an empty folder's 0.
    const unsigned long long kUnknown = ~0ULL;
    {
        ImportPatch first("FindFirstFileW", reinterpret_cast<void*>(&FindFirstRefusingLocked));
        ASSERT_TRUE(first.patched());
        g_findFirst = reinterpret_cast<FindFirstFn>(first.original());
        LogLines log;
        EXPECT_EQ(kUnknown, vorello::GetDirSize(locked));
        // The logged path ends with a backslash although the folder was passed without one. The
        // space after \xFF0C also ends the hex escape.
        EXPECT_TRUE(log.Has(L"DeleteDirData(), FindFirstFile failed\xFF0C strDelDirPath = " +
                            std::wstring(locked) + L"\\"))
            << log.All();
        // Not the parent's sum less one: the parent's size is unknown too.
        EXPECT_EQ(kUnknown, vorello::GetDirSize(folder));
        // Only "locked" is refused in this block, so "broken" still lists normally.
        EXPECT_EQ(10ULL, vorello::GetDirSize(broken));
    }
    {
        // Both patches are needed: the first notes the handle of "broken", the second fails on
        // that handle.
        ImportPatch first("FindFirstFileW", reinterpret_cast<void*>(&FindFirstNotingBroken));
        ImportPatch next("FindNextFileW", reinterpret_cast<void*>(&FindNextBreaking));
        ASSERT_TRUE(first.patched() && next.patched());
        g_findFirst = reinterpret_cast<FindFirstFn>(first.original());
        g_findNext = reinterpret_cast<FindNextFn>(next.original());
        LogLines log;
        EXPECT_EQ(kUnknown, vorello::GetDirSize(broken));
        // 5 is ERROR_ACCESS_DENIED, the code set by FindNextBreaking.
        EXPECT_TRUE(log.Has(L"DeleteDirData(), Find file failed, dwError = 5")) << log.All();
    }
    // 100 + 10 + 10, which comes out only if the patches were undone at the end of their blocks.
    EXPECT_EQ(120ULL, vorello::GetDirSize(folder));
}

TEST(Drives, DriveListsHoldRoots) {
    // The list is appended to, so the entry already there must stay first; GetVecDiskPath below
    // replaces what its list held.
    std::vector<CString> drives(1, CString(L"kept"));
    vorello::GetLogicDriveStrings(drives);
    ASSERT_GE(drives.size(), 2u);
    EXPECT_STREQ(L"kept", drives[0]);
    for (size_t i = 1; i < drives.size(); ++i) {
        // Roots have the form "C:\" here, whereas GetVecDiskPath gives "C:" without the backslash.
        EXPECT_EQ(3, drives[i].GetLength());
        EXPECT_STREQ(L":\\", drives[i].Mid(1));
    }

    std::vector<CString> fixed(1, CString(L"replaced"));
    ASSERT_EQ(1, vorello::GetVecDiskPath(fixed, DRIVE_FIXED));
    ASSERT_FALSE(fixed.empty());
    for (const CString& d : fixed) {
        EXPECT_EQ(2, d.GetLength());
        EXPECT_EQ(L':', d[1]);
        // The type is that of the drive, so the file in the path need not exist.
        EXPECT_EQ((UINT)DRIVE_FIXED, vorello::GetFilePathDriveType(d + L"\\music\\a.mp3"));
    }
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    CString root = CString(temp).Left(3);
    EXPECT_EQ(GetDriveTypeW(root), vorello::GetFilePathDriveType(CString(temp)));
    wchar_t label[MAX_PATH] = {};
    // The label is compared only when Windows itself can read the volume.
    if (GetVolumeInformationW(root, label, MAX_PATH, nullptr, nullptr, nullptr, nullptr, 0)) {
        EXPECT_STREQ(label, vorello::GetDriveLabel(root));
    }
    EXPECT_STREQ(L"", vorello::GetDriveLabel(CString(L"no root")));
}

namespace {

// {5E1C2B7A-41D3-4c8e-9A0F-1B2C3D4E5F60}: a class only this test registers.
const GUID kTestClass = {0x5e1c2b7a, 0x41d3, 0x4c8e, {0x9a, 0x0f, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f, 0x60}};
// Must spell the same GUID as kTestClass: the key is written under this text and looked up through
// the GUID.
const wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{5E1C2B7A-41D3-4c8e-9A0F-1B2C3D4E5F60}";

// Registers the test class for the lifetime of the object and deletes its whole key afterwards.
// The value is written as raw bytes with a given size, so a test can store text that is
// unterminated or cut inside a character. Writing under HKEY_LOCAL_MACHINE can be denied, so ok
// has to be checked before the lookup.
struct RegisteredServer {
    explicit RegisteredServer(const BYTE* data, DWORD size) {
        HKEY key = nullptr;
        std::wstring sub = std::wstring(kClassKey) + L"\\InprocServer32";
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, sub.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr);
        ok = key && RegSetValueExW(key, nullptr, 0, REG_SZ, data, size) == ERROR_SUCCESS;
        if (key) RegCloseKey(key);
    }
    ~RegisteredServer() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey); }
    bool ok = false;
};

}  // namespace

TEST(ComServerFile, RegisteredPathIsReadAndAlwaysTerminated) {
    const wchar_t path[] = L"C:\\Program Files\\Vorello\\组件.dll";
    {
        // sizeof counts the terminator, so this is the ordinary, well-formed value.
        RegisteredServer reg(reinterpret_cast<const BYTE*>(path), sizeof(path));
        ASSERT_TRUE(reg.ok);
        CString found(L"old");
        EXPECT_EQ(S_OK, vorello::GetInprocServerFullPath(kTestClass, found));
        EXPECT_STREQ(path, found);
    }
    {
        // A value that fills all 520 bytes without a terminator.
        std::wstring full(260, L'p');
        RegisteredServer reg(reinterpret_cast<const BYTE*>(full.data()), 520);
        ASSERT_TRUE(reg.ok);
        CString found;
        EXPECT_EQ(S_OK, vorello::GetInprocServerFullPath(kTestClass, found));
        // 520 bytes are 260 characters, all of them text, so the terminator must come from the
        // reader and needs room beyond them.
        EXPECT_EQ(260, found.GetLength());
        EXPECT_STREQ(full.c_str(), found);
    }
    {
        std::wstring tooLong(300, L'q');
        // 300 characters take 600 bytes and the 601st is half of the terminator: too long and of
        // odd length. The lookup must fail and leave the output as it was.
        RegisteredServer reg(reinterpret_cast<const BYTE*>(tooLong.c_str()), 601);
        ASSERT_TRUE(reg.ok);
        CString found(L"untouched");
        EXPECT_NE(S_OK, vorello::GetInprocServerFullPath(kTestClass, found));
        EXPECT_STREQ(L"untouched", found);
    }
    CString found(L"untouched");
    // The last registration went with its block, so the key no longer exists and the registry's
    // own error is expected as an HRESULT.
    HRESULT missing = vorello::GetInprocServerFullPath(kTestClass, found);
    EXPECT_TRUE(FAILED(missing));
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), missing);
    EXPECT_STREQ(L"untouched", found);
    EXPECT_TRUE(FAILED(vorello::GetInprocServerFullPath(L"No.Such.ProgId.42", found)));
}
