// Folders under the cache folder and names of temporary files.
#include <gtest/gtest.h>
#include <windows.h>

#include "cachepathmgr.h"
#include "filepath.h"
#include "hashkey.h"
#include "zvca_api.h"

namespace {

bool IsDir(const CString& path) {
    DWORD a = GetFileAttributesW(path);
    // INVALID_FILE_ATTRIBUTES has all its bits set, the directory bit too, so a missing path would
    // pass as a folder without the first test.
    return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Removes the temporary folder afterwards when the test made it.
class TempFolderGuard {
public:
    TempFolderGuard() : m_folder(ZV::GetTempFolder()), m_existed(IsDir(m_folder)) {}
    ~TempFolderGuard() {
        // Files go first because RemoveDirectoryW removes only an empty folder. If anything not
        // handed to Own lies there, the folder stays.
        for (const CString& f : m_files) DeleteFileW(f);
        if (!m_existed) RemoveDirectoryW(m_folder);
    }
    // Call this before any ASSERT on the path: a failed ASSERT returns from the test, and only
    // paths already listed are deleted.
    void Own(const CString& file) { m_files.push_back(file); }
    const CString& folder() const { return m_folder; }

private:
    // Must stay declared before m_existed, since members are initialised in this order and
    // m_existed is computed from the folder.
    CString m_folder;
    bool m_existed;
    std::vector<CString> m_files;
};

}  // namespace

TEST(CacheFolders, TempAndLyricFoldersLieUnderTheCacheFolder) {
    CString cache = CCachePathMgr::Instance().GetCachePath();
    ASSERT_FALSE(cache.IsEmpty());
    EXPECT_STREQ(cache + L"Temp\\", ZV::GetTempFolder());
    EXPECT_STREQ(cache + L"VorelloLyricNew\\", vorello::GetLyrcFolder());
}

TEST(CacheFolders, DownloadPathsOfUrlsAreHexDigestsInTheTempFolder) {
    CString url(L"http://music.example.com/歌曲/晴天.mp3?vkey=1");
    CString path = vorello::GetNormalDownloadPath(url);
    EXPECT_STREQ(ZV::GetTempFolder() + vorello::GetURLHash16Encoded(url), path);
    CString name = path.Mid(ZV::GetTempFolder().GetLength());
    // The 32 digits stand for a 16-byte digest, so the name's length does not depend on the URL,
    // and no character of the URL that is illegal in file names gets through.
    ASSERT_EQ(32, name.GetLength());
    for (int i = 0; i < name.GetLength(); ++i)
        EXPECT_TRUE((name[i] >= L'0' && name[i] <= L'9') || (name[i] >= L'A' && name[i] <= L'F'));
    CString other(L"http://music.example.com/other.mp3");
    EXPECT_STRNE(path, vorello::GetNormalDownloadPath(other));

    // A local path is not hashed or moved to the temporary folder; it comes back unchanged.
    CString plain(L"C:\\local\\song.mp3");
    EXPECT_STREQ(plain, vorello::GetNormalDownloadPath(plain));
}

TEST(TempFiles, GuidNamesWithEveryExtensionForm) {
    TempFolderGuard guard;
    struct {
        const wchar_t* extension;
        const wchar_t* ending;
    } cases[] = {{L"", L"}"}, {L".tmp", L"}.tmp"}, {L"mp3", L"}.mp3"}};
    for (const auto& c : cases) {
        // The second argument decides whether the file is created: with 1 it exists afterwards,
        // with 0 only a name is returned.
        CString path = vorello::CreateTempFilePath(CString(c.extension), 1);
        guard.Own(path);
        ASSERT_EQ(0, wcsncmp(path, guard.folder(), guard.folder().GetLength())) << CStringA(path).GetString();
        CString name = path.Mid(guard.folder().GetLength());
        EXPECT_EQ(L'{', name[0]);
        // A braced GUID has 38 characters. The ending already includes the closing brace, hence
        // the -1: for ".tmp" it is 38 + 5 - 1 = 42. The brace is at index 37.
        EXPECT_EQ(38 + lstrlenW(c.ending) - 1, name.GetLength());
        EXPECT_STREQ(c.ending, name.Mid(37));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path));
    }
    CString unmade = vorello::CreateTempFilePath(CString(L"x"), 0);
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(unmade));
    // Every call makes a new GUID, so even equal arguments give different names.
    EXPECT_STRNE(unmade, vorello::CreateTempFilePath(CString(L"x"), 0));
}

TEST(TempFiles, SystemMadeTempFilesUseTheExtensionAsPrefix) {
    TempFolderGuard guard;
    // Without the second argument the file is always made, and the extension, less any leading
    // dot, becomes the start of the name. Both spellings thus give names beginning with "lrc".
    CString first = vorello::CreateTempFilePath(CString(L".lrc"));
    guard.Own(first);
    CString second = vorello::CreateTempFilePath(CString(L"lrc"));
    guard.Own(second);
    ASSERT_FALSE(first.IsEmpty());
    EXPECT_STRNE(first, second);
    for (const CString& path : {first, second}) {
        EXPECT_EQ(0, wcsncmp(path, guard.folder(), guard.folder().GetLength()));
        EXPECT_EQ(0, wcsncmp(path.Mid(guard.folder().GetLength()), L"lrc", 3));
        EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(path));
    }
    // An empty extension leaves no prefix, and the result is an empty string, not a path.
    EXPECT_STREQ(L"", vorello::CreateTempFilePath(CString()));
}
