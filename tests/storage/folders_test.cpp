// Product folders, existence tests and folder creation, on fixtures in a
// temporary folder.
#include <gtest/gtest.h>
#include <shlobj.h>
#include <windows.h>

#include <string>

#include "filepath.h"
#include "importpatch.h"
#include "scratchdir.h"
#include "util.h"
#include "zvca_api.h"

namespace {

// A missing path gives INVALID_FILE_ATTRIBUTES, which has every bit set, the directory bit
// included. Without the first comparison a missing path would count as a folder.
bool IsDir(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// This is not the opposite of IsDir: a missing path is neither a folder nor a file, so both
// helpers answer false for it.
bool IsFile(const std::wstring& path) {
    DWORD a = GetFileAttributesW(path.c_str());
    return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

// The empty check comes first because an empty string would otherwise be indexed at -1.
bool EndsWithBackslash(const CString& s) { return !s.IsEmpty() && s[s.GetLength() - 1] == L'\\'; }

// A null module means the running executable. The buffer starts zeroed, so a failed call gives an
// empty string.
CString ModulePath(HMODULE module) {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(module, path, MAX_PATH);
    return CString(path);
}

// Both functions take the path by value and answer 1 for done, 0 for failure. The shared signature
// lets one loop drive the two.
typedef int (*MakeFolders)(CString);

struct Twin {
    const char* name;
    MakeFolders make;
};

// Tests that loop over this table hold both functions to the same expectations. Those that create
// folders make a new ScratchDir for each entry, so what the first function made cannot satisfy the
// checks on the second. The name only labels failures.
const Twin kTwins[] = {{"vorello::CreateDirectoryW", &vorello::CreateDirectoryW},
                       {"ZV::CreateDirectoryW", &ZV::CreateDirectoryW}};

}  // namespace

TEST(ProductFolders, ExecutableAndModuleFoldersEndWithTheirBackslash) {
    CString exe = ModulePath(nullptr);
    CString folder = vorello::GetExeFolder();
    ASSERT_TRUE(EndsWithBackslash(folder)) << CStringA(folder).GetString();
    EXPECT_EQ(0, wcsncmp(exe, folder, folder.GetLength()));
    EXPECT_EQ(-1, exe.Mid(folder.GetLength()).Find(L'\\'));
    EXPECT_STREQ(folder, vorello::GetModuleFolder(nullptr));
    EXPECT_STREQ(folder, ZV::GetFolder(nullptr));

    HMODULE library = GetModuleHandleW(L"VorelloCommon.dll");
    // GetModuleHandleW only finds a library that is already loaded. A null handle must stop the
    // test here, because null stands for the executable and the checks below would then examine
    // the wrong folder.
    ASSERT_NE(nullptr, library);
    CString libraryFolder = vorello::GetModuleFolder(library);
    EXPECT_TRUE(EndsWithBackslash(libraryFolder));
    EXPECT_STREQ(libraryFolder, ZV::GetFolder(library));
    EXPECT_STREQ(libraryFolder + L"Vorello_Network.dll", vorello::GetNetworkModulePath(library));
    EXPECT_STREQ(folder + L"Vorello_Network.dll", vorello::GetNetworkModulePath(nullptr));

    CString root = vorello::GetRoot(library);
    EXPECT_EQ(libraryFolder.Find(L'\\'), root.GetLength());
    EXPECT_EQ(0, wcsncmp(libraryFolder, root, root.GetLength()));
}

TEST(ProductFolders, ApplicationDataFolderIsTheProductsFolderUnderTheShellFolder) {
    CString shell = CUtil::GetSpecialFolderPath(CSIDL_APPDATA, 0);
    ASSERT_FALSE(shell.IsEmpty());
    EXPECT_STREQ(shell + L"\\Halvern\\Vorello\\", vorello::GetAppDataFolder());
    EXPECT_STREQ(vorello::GetAppDataFolder(), ZV::GetAppDataFolder());

    // Drive and first folder of that path, without a backslash at the end.
    CString documents = vorello::GetDocumentsSettingFolder();
    // Four characters are the least that hold a drive letter, a colon, a backslash and one more
    // character, so the indexing and Mid(3) below stay within the string.
    ASSERT_GE(documents.GetLength(), 4);
    EXPECT_EQ(L':', documents[1]);
    EXPECT_EQ(L'\\', documents[2]);
    EXPECT_EQ(-1, documents.Mid(3).Find(L'\\'));
    EXPECT_EQ(0, wcsncmp(shell, documents, documents.GetLength()));
    // This rules out a cut in the middle of a name. With C:\Users\me\AppData\Roaming the result
    // must be C:\Users, 8 characters, and index 8 of the shell path is a backslash; C:\Use would
    // pass the prefix check and fail here.
    EXPECT_EQ(L'\\', shell[documents.GetLength()]);
}

TEST(ProductFolders, SystemFoldersAreWrittenAsTheirRowsSay) {
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    EXPECT_STREQ(CString(system) + L"\\Version.dll", vorello::GetSystemDllPath(CString(L"Version.dll")));

    CString windows = vorello::GetWindowsFolder();
    ASSERT_FALSE(windows.IsEmpty());
    EXPECT_FALSE(EndsWithBackslash(windows));
    EXPECT_TRUE(IsDir(std::wstring(windows)));

    for (CString folder : {vorello::GetProgramFilesFolder(), vorello::GetCurrentUserDesktopFolder(),
                           vorello::GetInternetCacheFolder()}) {
        // An empty answer is passed over, so the loop checks only the form of folders that were
        // found.
        if (folder.IsEmpty()) continue;
        EXPECT_TRUE(EndsWithBackslash(folder)) << CStringA(folder).GetString();
    }
    EXPECT_STREQ(CUtil::GetSpecialFolderPath(CSIDL_PROGRAM_FILES, 0) + L"\\", vorello::GetProgramFilesFolder());
}

TEST(ProductFolders, DefaultDownloadFolderIsTheMusicFolder) {
    CString music = CUtil::GetSpecialFolderPath(CSIDL_MYMUSIC, 0);
    // With no music folder the expected text below would shrink to a lone backslash, so the test
    // is skipped instead.
    if (music.IsEmpty()) GTEST_SKIP() << "no music folder in this profile";
    EXPECT_STREQ(music + L"\\", vorello::GetAppDefDnldFolder());
}

// ---- Folder creation ------------------------------------------------------------

TEST(FolderCreation, TheLastElementCountsAsAFileName) {
    for (const Twin& twin : kTwins) {
        ScratchDir dir;
        const std::wstring& f = dir.Folder();
        EXPECT_EQ(1, twin.make((f + L"a\\b").c_str())) << twin.name;
        EXPECT_TRUE(IsDir(f + L"a")) << twin.name;
        EXPECT_FALSE(ScratchDir::Exists(f + L"a\\b")) << twin.name;

        // The closing backslash makes d a folder to create, whereas b above, without one, was
        // taken as a file name and left out.
        EXPECT_EQ(1, twin.make((f + L"c\\d\\").c_str())) << twin.name;
        EXPECT_TRUE(IsDir(f + L"c\\d")) << twin.name;

        EXPECT_EQ(1, twin.make((f + L"x\\y\\z.txt").c_str())) << twin.name;
        EXPECT_TRUE(IsDir(f + L"x\\y")) << twin.name;
        EXPECT_FALSE(ScratchDir::Exists(f + L"x\\y\\z.txt")) << twin.name;

        // Levels that exist already are fine.
        EXPECT_EQ(1, twin.make((f + L"c\\d\\").c_str())) << twin.name;
    }
}

TEST(FolderCreation, SeparatorsDotSegmentsAndChineseNames) {
    struct {
        const wchar_t* asked;
        const wchar_t* made;     // must be a folder afterwards
        const wchar_t* notMade;  // must not exist afterwards ("" for none)
    } cases[] = {
        {L"fw/slash/deep/", L"fw\\slash\\deep", L""},
        {L"mixed/a\\b/", L"mixed\\a\\b", L""},
        {L"doubled\\\\twice\\\\", L"doubled\\twice", L""},
        {L"p\\q\\..\\r\\", L"p\\r", L"p\\q"},
        {L"s\\.\\t\\", L"s\\t", L""},
        {L"音乐\\周杰伦\\叶惠美\\", L"音乐\\周杰伦\\叶惠美", L""},
        {L"歌曲/专辑/曲目.mp3", L"歌曲\\专辑", L"歌曲\\专辑\\曲目.mp3"},
    };
    for (const Twin& twin : kTwins) {
        // All rows share one scratch folder, which works because each row starts with a different
        // first folder. A new row needs its own first name too, or an earlier row could make it
        // pass.
        ScratchDir dir;
        for (const auto& c : cases) {
            std::wstring asked = dir.Folder() + c.asked;
            EXPECT_EQ(1, twin.make(asked.c_str())) << twin.name << " " << CStringA(c.asked).GetString();
            EXPECT_TRUE(IsDir(dir.Folder() + c.made)) << twin.name << " " << CStringA(c.asked).GetString();
            // A row with nothing to rule out skips this check, since appending nothing would name
            // the scratch folder itself, which exists.
            if (*c.notMade) {
                EXPECT_FALSE(ScratchDir::Exists(dir.Folder() + c.notMade)) << twin.name;
            }
        }
    }
}

TEST(FolderCreation, EmptyAndShareRootedPaths) {
    for (const Twin& twin : kTwins) {
        EXPECT_EQ(0, twin.make(L"")) << twin.name;
        // A path that starts with a backslash is left alone and counts as done.
        EXPECT_EQ(1, twin.make(L"\\\\no-such-server\\share\\x\\")) << twin.name;
    }
}

TEST(FolderCreation, AFileInTheWayIsMovedAsideNotDeleted) {
    for (const Twin& twin : kTwins) {
        ScratchDir dir;
        const std::wstring blocker = dir.Path(L"blocker");
        ASSERT_TRUE(ScratchDir::WriteAll(blocker, "user data 1"));
        // The file stands where the first level has to be a folder. It ends up as blocker.moved-1
        // with its content intact, and blocker becomes a folder that holds inner.
        EXPECT_EQ(1, twin.make((blocker + L"\\inner\\").c_str())) << twin.name;
        EXPECT_TRUE(IsDir(blocker + L"\\inner")) << twin.name;
        ASSERT_TRUE(IsFile(blocker + L".moved-1")) << twin.name;
        EXPECT_EQ("user data 1", ScratchDir::ReadAll(blocker + L".moved-1")) << twin.name;

        // A second file in the way gets the next free name; the first stays.
        const std::wstring second = dir.Path(L"second");
        ASSERT_TRUE(ScratchDir::WriteAll(second, "user data 2"));
        ASSERT_TRUE(ScratchDir::WriteAll(second + L".moved-1", "older"));
        // Here the last level itself is blocked, as the closing backslash makes it a folder. The
        // name second.moved-1 is taken, so the file becomes second.moved-2.
        EXPECT_EQ(1, twin.make((second + L"\\").c_str())) << twin.name;
        EXPECT_TRUE(IsDir(second)) << twin.name;
        EXPECT_EQ("older", ScratchDir::ReadAll(second + L".moved-1")) << twin.name;
        EXPECT_EQ("user data 2", ScratchDir::ReadAll(second + L".moved-2")) << twin.name;
    }
}

TEST(FolderCreation, AFolderThatCannotBeMadeGivesZero) {
    for (const Twin& twin : kTwins) {
        ScratchDir dir;
        // '*' cannot be part of a folder name.
        EXPECT_EQ(0, twin.make((dir.Folder() + L"bad*name\\x\\").c_str())) << twin.name;
    }
}

// ---- Existence tests -------------------------------------------------------------

TEST(PathTests, ExistenceFindsDoubledSeparatorsAndLongPaths) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"f.txt"), "x"));
    // Folder() already ends with a backslash, so this puts two separators before the file name.
    CString doubled = CString(dir.Folder().c_str()) + L"\\f.txt";
    EXPECT_EQ(1, vorello::PathFileExistsW(doubled));
    EXPECT_EQ(1, vorello::PathFileExistsW(CString(dir.Path(L"f.txt").c_str())));
    EXPECT_EQ(0, vorello::PathFileExistsW(CString(dir.Path(L"missing.txt").c_str())));
    EXPECT_EQ(0, vorello::PathFileExistsW(CString()));

    // A path far beyond MAX_PATH, made through the long-path prefix.
    std::wstring path = dir.Folder();
    // Six levels of 60 characters and a backslash add 366 characters, well past MAX_PATH (260),
    // while each single name stays within the file system's limit.
    std::wstring segment(60, L'长');
    for (int i = 0; i < 6; ++i) {
        path += segment + L"\\";
        // CreateDirectoryW makes one level per call, so the tree grows from the outside in.
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    }
    ASSERT_GT(path.size(), 300u);
    ASSERT_TRUE(ScratchDir::WriteAll(L"\\\\?\\" + path + L"song.mp3", "long"));
    CString longFile = CString(path.c_str()) + L"song.mp3";
    EXPECT_EQ(1, vorello::PathFileExistsW(longFile));
    CString longDoubled(longFile);
    // Windows does not normalise a path behind the long-path prefix. The function must therefore
    // tidy doubled separators, forward slashes and dot segments itself; adding the prefix alone
    // would miss the file in these cases.
    longDoubled.Replace(L"\\", L"\\\\");
    EXPECT_EQ(1, vorello::PathFileExistsW(longDoubled));
    // Written with forward slashes and a ".." segment as well.
    CString longSlashed(longFile);
    longSlashed.Replace(L'\\', L'/');
    EXPECT_EQ(1, vorello::PathFileExistsW(longSlashed));
    // The extra segment names a seventh level that was never created. It has to cancel against the
    // dot segment as text, not by a lookup on disk.
    CString longDotted = CString(path.c_str()) + segment.c_str() + L"\\..\\song.mp3";
    EXPECT_EQ(1, vorello::PathFileExistsW(longDotted));
    EXPECT_EQ(0, vorello::PathFileExistsW(CString(path.c_str()) + L"nothing.mp3"));

    // Remove the long tree through the prefix; the fixture's own removal
    // works with short paths only.
    DeleteFileW((L"\\\\?\\" + path + L"song.mp3").c_str());
    // RemoveDirectoryW takes only empty folders, so the file goes first and then the levels from
    // the innermost out. Each resize cuts one segment and its backslash, 61 characters.
    for (int i = 0; i < 6; ++i) {
        RemoveDirectoryW((L"\\\\?\\" + path).c_str());
        path.resize(path.size() - segment.size() - 1);
    }
}

TEST(PathTests, DirectoryTestAndPathEquality) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"a.txt"), "x"));
    EXPECT_EQ(1, vorello::PathIsDirectoryW(dir.Folder().c_str()));
    EXPECT_EQ(0, vorello::PathIsDirectoryW(dir.Path(L"a.txt").c_str()));
    EXPECT_EQ(0, vorello::PathIsDirectoryW(dir.Path(L"none").c_str()));
    EXPECT_EQ(0, vorello::PathIsDirectoryW(nullptr));

    CString folder(dir.Folder().c_str());
    CString bare = folder.Left(folder.GetLength() - 1);
    CString upper(folder);
    upper.MakeUpper();
    // The two spellings differ in letter case and in the closing backslash, and neither difference
    // may count.
    EXPECT_EQ(1, vorello::PathFileEqual(bare, upper));
    EXPECT_EQ(1, vorello::PathFileEqual(CString(dir.Path(L"a.txt").c_str()), CString(dir.Path(L"A.TXT").c_str())));
    // A folder and a file are never equal.
    EXPECT_EQ(0, vorello::PathFileEqual(folder, CString(dir.Path(L"a.txt").c_str())));
}

TEST(PathTests, MakingSureAFolderExistsCreatesEveryMissingLevel) {
    ScratchDir dir;
    CString deep = CString(dir.Folder().c_str()) + L"one/two\\三\\";
    EXPECT_EQ(1, vorello::CheckParentDirectory(deep));
    EXPECT_TRUE(IsDir(dir.Folder() + L"one\\two\\三"));
    EXPECT_EQ(1, vorello::CheckParentDirectory(deep));
    // A bare name without drive or separator gives 0.
    EXPECT_EQ(0, vorello::CheckParentDirectory(CString(L"nofolder")));
}

TEST(PathTests, RootTests) {
    ScratchDir dir;
    CString folder(dir.Folder().c_str());
    // Only the root is judged: neither the folder nor the file named here exists, and the answer
    // is still 1.
    EXPECT_EQ(1, vorello::IsValidRootPath(folder + L"whatever\\x.mp3"));
    EXPECT_EQ(1, vorello::IsValidRootPathForMarbeck(folder));
    EXPECT_EQ(0, vorello::IsValidRootPathForMarbeck(CString(L"C:")));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"f.txt"), "x"));
    EXPECT_EQ(1, vorello::PathFileExistsFirstRoot(CString(dir.Path(L"f.txt").c_str())));
    EXPECT_EQ(0, vorello::PathFileExistsFirstRoot(CString(dir.Path(L"g.txt").c_str())));

    // Find a drive letter that is not mapped: its root stays "missing".
    DWORD drives = GetLogicalDrives();
    int free = -1;
    // Bit d of the mask stands for the letter 'A' + d, so the scan runs from Z (25) down to D (3).
    for (int d = 25; d >= 3; --d)
        if (!(drives & (1u << d))) { free = d; break; }
    ASSERT_GE(free, 0);
    CString missing;
    missing.Format(L"%c:\\music\\a.mp3", L'A' + free);
    EXPECT_EQ(0, vorello::IsValidRootPath(missing));
    EXPECT_EQ(0, vorello::IsValidRootPathForMarbeck(missing));
    EXPECT_EQ(0, vorello::PathFileExistsFirstRoot(missing));
}

TEST(PathTests, CheckValidFolderPathCanonicalisesAnExistingFolder) {
    ScratchDir dir;
    CreateDirectoryW(dir.Path(L"sub").c_str(), nullptr);
    CString asked = CString(dir.Folder().c_str()) + L"sub\\..\\sub";
    // The argument is rewritten in place: sub\..\sub comes back as plain sub, without a closing
    // backslash.
    ASSERT_EQ(1, vorello::CheckValidFolderPath(asked));
    EXPECT_STREQ(CString(dir.Path(L"sub").c_str()), asked);

    CString missing = CString(dir.Folder().c_str()) + L"none";
    EXPECT_EQ(0, vorello::CheckValidFolderPath(missing));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"file"), "x"));
    CString file(dir.Path(L"file").c_str());
    // The path exists, but a file does not pass as a folder.
    EXPECT_EQ(0, vorello::CheckValidFolderPath(file));
}

namespace {

LONG g_rootsAsked = 0;
typedef BOOL(WINAPI* ExistsFn)(const wchar_t*);
// CountingExists forwards each call through this pointer, so the test fills it before asking its
// first question.
ExistsFn g_exists;
// Room for a letter, a colon, a backslash and the terminator.
wchar_t g_countedRoot[4];
// Only questions about the chosen root are counted, whatever their letter case. Every call still
// gets the system's real answer.
BOOL WINAPI CountingExists(const wchar_t* path) {
    if (path && !_wcsicmp(path, g_countedRoot)) InterlockedIncrement(&g_rootsAsked);
    return g_exists(path);
}

}  // namespace

TEST(PathTests, EachRootIsAskedOfTheSystemOnce) {
    ImportPatch patch("PathFileExistsW", reinterpret_cast<void*>(&CountingExists), L"shlwapi.dll");
    ASSERT_TRUE(patch.patched());
    g_exists = reinterpret_cast<ExistsFn>(patch.original());
    // A drive letter nobody else asks about.
    DWORD drives = GetLogicalDrives();
    int letter = -1;
    for (int d = 4; d < 25; ++d)  // from E: up; RootTests takes the highest free one
        if (!(drives & (1u << d))) { letter = d; break; }
    ASSERT_GE(letter, 0);
    CString path;
    path.Format(L"%c:\\music\\a.mp3", L'A' + letter);
    lstrcpynW(g_countedRoot, path.Left(3), 4);
    g_rootsAsked = 0;
    EXPECT_EQ(0, vorello::IsValidRootPathForMarbeck(path));
    EXPECT_EQ(1, g_rootsAsked);

    EXPECT_EQ(0, vorello::IsValidRootPathForMarbeck(path));
    // The count stays at 1 although a different function asks: both share the remembered answer,
    // and a negative answer is remembered as well.
    EXPECT_EQ(0, vorello::PathFileExistsFirstRoot(path.Left(3)));
    EXPECT_EQ(1, g_rootsAsked);
}

TEST(FolderCreation, TheLongPathTwinMakesFoldersBeyondMaxPath) {
    ScratchDir dir;
    std::wstring segment(70, L'深');
    std::wstring deep = dir.Folder();
    // Five levels of 70 characters and a backslash add 355 characters. Only
    // vorello::CreateDirectoryW is tested here, not the table, and it gets the path without the
    // long-path prefix.
    for (int i = 0; i < 5; ++i) deep += segment + L"\\";
    ASSERT_GT(deep.size(), 300u);
    EXPECT_EQ(1, vorello::CreateDirectoryW(deep.c_str()));
    EXPECT_EQ(1, vorello::PathIsDirectoryW((L"\\\\?\\" + deep).c_str()));
    EXPECT_EQ(1, vorello::PathFileExistsW(deep.c_str()));
    for (int i = 0; i < 5; ++i) {
        RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
        deep.resize(deep.size() - segment.size() - 1);
    }
}
