// Folder scans: what is reported, what is entered, in which order, and what
// ends a scan.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "importpatch.h"
#include "loglines.h"
#include "scratchdir.h"
#include "zvfilefind.h"

namespace {

struct Entry {
    std::wstring path;  // below the root
    int isFolder;
};

// Records every entry below root; hooks decide answers and side effects.
class Recorder : public CZVFildFindStep {
public:
    explicit Recorder(std::wstring root) : m_root(std::move(root)) {}
    int OnFindStep(const CStringW& path, const CStringW& types, int& isFolder) override {
        std::wstring relative(path.GetString());
        if (relative.compare(0, m_root.size(), m_root) == 0) relative.erase(0, m_root.size());
        entries.push_back({relative, isFolder});
        lastTypes = types.GetString();
        if (onEntry) return onEntry(relative, isFolder);
        return 0;
    }
    bool Has(const std::wstring& relative) const {
        for (const Entry& e : entries)
            if (e.path == relative) return true;
        return false;
    }
    int Count(const std::wstring& relative) const {
        int n = 0;
        for (const Entry& e : entries) n += e.path == relative;
        return n;
    }
    size_t IndexOf(const std::wstring& relative) const {
        for (size_t i = 0; i < entries.size(); ++i)
            if (entries[i].path == relative) return i;
        return entries.size();
    }

    std::vector<Entry> entries;
    std::wstring lastTypes;
    std::function<int(const std::wstring&, int&)> onEntry;

private:
    std::wstring m_root;
};

void MakeFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL) {
    ASSERT_TRUE(ScratchDir::WriteAll(path, "x")) << CStringA(path.c_str()).GetString();
    if (attributes != FILE_ATTRIBUTE_NORMAL) SetFileAttributesW(path.c_str(), attributes);
}

// root\ a.mp3  .dotfile.mp3  hidden.wma (hidden)  歌曲.flac
//       .git\x.mp3  sub1\s1.mp3  sub1\deep\d.mp3  sub2\s2.mp3  专辑\晴天.ape
class ScanTree : public ::testing::Test {
protected:
    void SetUp() override {
        root = dir.Folder() + L"root\\";
        for (const wchar_t* folder : {L"", L".git", L"sub1", L"sub1\\deep", L"sub2", L"专辑"})
            CreateDirectoryW((root + folder).c_str(), nullptr);
        MakeFile(root + L"a.mp3");
        MakeFile(root + L".dotfile.mp3");
        MakeFile(root + L"hidden.wma", FILE_ATTRIBUTE_HIDDEN);
        MakeFile(root + L"歌曲.flac");
        MakeFile(root + L".git\\x.mp3");
        MakeFile(root + L"sub1\\s1.mp3");
        MakeFile(root + L"sub1\\deep\\d.mp3");
        MakeFile(root + L"sub2\\s2.mp3");
        MakeFile(root + L"专辑\\晴天.ape");
    }
    ScratchDir dir;
    std::wstring root;
};

}  // namespace

TEST_F(ScanTree, ReportsEveryEntryAndEntersFoldersDeepestFirst) {
    CZVFileFind find;
    Recorder rec(root);
    EXPECT_EQ(find.FindFilesStepByStep(CStringW(root.c_str()), 1, &rec), 0);
    const std::map<std::wstring, int> expected = {
        {L"a.mp3", 0},       {L".dotfile.mp3", 0},    {L"hidden.wma", 0},        {L"歌曲.flac", 0},
        {L"sub1", 1},        {L"sub1\\s1.mp3", 0},    {L"sub1\\deep", 1},        {L"sub1\\deep\\d.mp3", 0},
        {L"sub2", 1},        {L"sub2\\s2.mp3", 0},    {L"专辑", 1},              {L"专辑\\晴天.ape", 0},
    };
    std::map<std::wstring, int> seen;
    for (const Entry& e : rec.entries) seen[e.path] = e.isFolder;
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(rec.entries.size(), expected.size());
    EXPECT_EQ(rec.lastTypes, std::wstring(find.GetSupportType().GetString()));

    // Folders found later are entered first, and a folder's own sub-folders
    // before its siblings.
    std::vector<std::wstring> rootFolders;
    for (const Entry& e : rec.entries)
        if (e.isFolder && e.path.find(L'\\') == std::wstring::npos) rootFolders.push_back(e.path);
    ASSERT_EQ(rootFolders.size(), 3u);
    std::map<std::wstring, std::wstring> child = {{L"sub1", L"sub1\\s1.mp3"}, {L"sub2", L"sub2\\s2.mp3"}, {L"专辑", L"专辑\\晴天.ape"}};
    EXPECT_LT(rec.IndexOf(child[rootFolders[2]]), rec.IndexOf(child[rootFolders[1]]));
    EXPECT_LT(rec.IndexOf(child[rootFolders[1]]), rec.IndexOf(child[rootFolders[0]]));
    // sub1's own sub-folder comes before the sibling entered after sub1.
    size_t at = std::find(rootFolders.begin(), rootFolders.end(), L"sub1") - rootFolders.begin();
    if (at > 0) {
        EXPECT_LT(rec.IndexOf(L"sub1\\deep\\d.mp3"), rec.IndexOf(child[rootFolders[at - 1]]));
    }
}

TEST_F(ScanTree, HiddenEntriesOnlyWhenAsked) {
    CZVFileFind find;
    find.SetFindHiddenFile(0);
    Recorder rec(root);
    find.FindFilesStepByStep(CStringW(root.c_str()), 1, &rec);
    EXPECT_FALSE(rec.Has(L"hidden.wma"));
    EXPECT_TRUE(rec.Has(L"a.mp3"));
    CZVFileFind copy(find);  // copies the flag and both sets
    Recorder again(root);
    copy.FindFilesStepByStep(CStringW(root.c_str()), 1, &again);
    EXPECT_FALSE(again.Has(L"hidden.wma"));
    EXPECT_EQ(again.entries.size(), rec.entries.size());
}

TEST_F(ScanTree, NotRecursiveReportsTheRootOnly) {
    CZVFileFind find;
    Recorder rec(root);
    EXPECT_EQ(find.FindFilesStepByStep(CStringW(root.c_str()), 0, &rec), 0);
    EXPECT_TRUE(rec.Has(L"sub1"));
    EXPECT_TRUE(rec.Has(L"a.mp3"));
    EXPECT_FALSE(rec.Has(L"sub1\\s1.mp3"));
    EXPECT_EQ(rec.entries.size(), 7u);
}

TEST_F(ScanTree, CallbackStopsTheScanOrKeepsItOutOfAFolder) {
    CZVFileFind find;
    Recorder stop(root);
    stop.onEntry = [](const std::wstring&, int&) { return 1; };
    EXPECT_EQ(find.FindFilesStepByStep(CStringW(root.c_str()), 1, &stop), 1);
    EXPECT_EQ(stop.entries.size(), 1u);

    Recorder bar(root);
    bar.onEntry = [](const std::wstring& path, int& isFolder) {
        if (path == L"sub1") isFolder = 0;
        return 0;
    };
    EXPECT_EQ(find.FindFilesStepByStep(CStringW(root.c_str()), 1, &bar), 0);
    EXPECT_TRUE(bar.Has(L"sub1"));
    EXPECT_FALSE(bar.Has(L"sub1\\s1.mp3"));
    EXPECT_FALSE(bar.Has(L"sub1\\deep"));
    EXPECT_TRUE(bar.Has(L"sub2\\s2.mp3"));
}

TEST_F(ScanTree, ExcludedFoldersAreReportedButNotEntered) {
    CZVFileFind find;
    find.ExludeFolder({CStringW((root + L"sub1").c_str()), CStringW((root + L"SUB2\\").c_str())});
    Recorder rec(root);
    find.FindFilesStepByStep(CStringW(root.c_str()), 1, &rec);
    EXPECT_TRUE(rec.Has(L"sub1"));
    EXPECT_FALSE(rec.Has(L"sub1\\s1.mp3"));
    // Another letter case than on disk: not excluded.
    EXPECT_TRUE(rec.Has(L"sub2\\s2.mp3"));

    // The root itself excluded: nothing at all.
    CZVFileFind all;
    all.ExludeFolder({CStringW(root.c_str())});
    Recorder none(root);
    EXPECT_EQ(all.FindFilesStepByStep(CStringW(root.c_str()), 1, &none), 0);
    EXPECT_TRUE(none.entries.empty());

    LogLines lines;
    all.ExludeFolder({CStringW()});
    EXPECT_TRUE(lines.Has(L"operation:!strFolderPath.IsEmpty()")) << lines.All();
}

TEST_F(ScanTree, MissingRootAndVanishingFolders) {
    CZVFileFind find;
    Recorder missing(root);
    EXPECT_EQ(find.FindFilesStepByStep(CStringW((root + L"nothing-here").c_str()), 1, &missing), 0);
    EXPECT_TRUE(missing.entries.empty());

    // Every folder is removed the moment it is reported: the scan goes on
    // over what is left.
    std::wstring base = root;
    Recorder vanish(root);
    vanish.onEntry = [base](const std::wstring& path, int& isFolder) {
        if (isFolder && path.find(L'\\') == std::wstring::npos && path != L"sub1") {
            std::wstring folder = base + path + L"\\";
            WIN32_FIND_DATAW fd;
            HANDLE h = FindFirstFileW((folder + L"*").c_str(), &fd);
            if (h != INVALID_HANDLE_VALUE) {
                do DeleteFileW((folder + fd.cFileName).c_str());
                while (FindNextFileW(h, &fd));
                FindClose(h);
            }
            RemoveDirectoryW(folder.c_str());
        }
        return 0;
    };
    EXPECT_EQ(find.FindFilesStepByStep(CStringW(root.c_str()), 1, &vanish), 0);
    EXPECT_FALSE(vanish.Has(L"sub2\\s2.mp3"));
    EXPECT_FALSE(vanish.Has(L"专辑\\晴天.ape"));
    EXPECT_TRUE(vanish.Has(L"sub1\\deep\\d.mp3"));
}

// The loop "a\loop -> .." is a reparse point here: reported once, not
// entered; the file link is reported like any file.
TEST(FolderScan, DirectoryLinkLoopIsWalkedOnce) {
    std::wstring root = L"C:\\windows\\temp\\vc-scan-links\\root\\";
    ASSERT_TRUE(ScratchDir::Exists(root + L"a\\loop")) << "made by linktree.sh";
    DWORD attributes = GetFileAttributesW((root + L"a\\loop").c_str());
    EXPECT_EQ(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT),
              static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
    CZVFileFind find;
    Recorder rec(root);
    EXPECT_EQ(find.FindFilesStepByStep(CStringW(root.c_str()), 1, &rec), 0);
    EXPECT_EQ(rec.Count(L"a\\loop"), 1);
    EXPECT_EQ(rec.entries[rec.IndexOf(L"a\\loop")].isFolder, 1);
    EXPECT_EQ(rec.Count(L"a\\song.mp3"), 1);
    EXPECT_EQ(rec.Count(L"link.mp3"), 1);
    EXPECT_EQ(rec.entries.size(), 4u);  // a, a\song.mp3, a\loop, link.mp3
}

// Wine does not hold paths to MAX_PATH: a file 300 characters deep is
// reported like any other (Windows without long-path support would not list
// that folder).
TEST(FolderScan, PathsBeyondMaxPathUnderWine) {
    ScratchDir dir;
    std::wstring path = dir.Folder();
    const std::wstring segment(40, L'd');
    while (path.size() < 300) {
        path += segment + L"\\";
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + path).c_str(), nullptr));
    }
    std::wstring file = path + L"deep.mp3";
    ASSERT_GT(file.size(), static_cast<size_t>(MAX_PATH));
    ASSERT_TRUE(ScratchDir::WriteAll(L"\\\\?\\" + file, "x"));
    CZVFileFind find;
    Recorder rec(dir.Folder());
    EXPECT_EQ(find.FindFilesStepByStep(CStringW(dir.Folder().c_str()), 1, &rec), 0);
    EXPECT_TRUE(rec.Has(file.substr(dir.Folder().size())));
    DeleteFileW((L"\\\\?\\" + file).c_str());
    while (path.size() > dir.Folder().size()) {
        RemoveDirectoryW((L"\\\\?\\" + path).c_str());
        path.resize(path.size() - segment.size() - 1);
    }
}

namespace {
volatile LONG g_pauses = 0;
void WINAPI CountingSleep(DWORD ms) {
    if (ms == 10) InterlockedIncrement(&g_pauses);
}
}  // namespace

TEST(FolderScan, PausesOnceEverySixEntries) {
    ScratchDir dir;
    for (int i = 0; i < 60; ++i) MakeFile(dir.Path((L"f" + std::to_wstring(i) + L".mp3").c_str()));
    ImportPatch patch("Sleep", reinterpret_cast<void*>(&CountingSleep));
    ASSERT_TRUE(patch.patched());
    g_pauses = 0;
    CZVFileFind find;
    Recorder rec(dir.Folder());
    find.FindFilesStepByStep(CStringW(dir.Folder().c_str()), 1, &rec);
    ASSERT_EQ(rec.entries.size(), 60u);
    // The counter runs over every scan of the process, so the first pause may
    // come early.
    EXPECT_GE(g_pauses, 9);
    EXPECT_LE(g_pauses, 11);
}

TEST(FolderScan, SupportedTypesComeFromString1111) {
    CZVFileFind find;
    EXPECT_EQ(find.GetSupportType(), L".AAC .APE .AVI .FLAC .FLV .HKM .M4A .MKV .MP3 .MP4 .OGG .WAV .WMA ");
    find.ExludeType(CStringW(L".mp3"));
    find.ExludeType(CStringW(L".Wma"));
    EXPECT_EQ(find.GetSupportType(), L".AAC .APE .AVI .FLAC .FLV .HKM .M4A .MKV .MP4 .OGG .WAV ");
    LogLines lines;
    find.ExludeType(CStringW(L".xyz"));
    EXPECT_TRUE(lines.Has(L"operation:it != m_wildcard.end()")) << lines.All();
}

TEST(FolderHasFile, MatchesFilesByExtensionInAnyCase) {
    ScratchDir dir;
    MakeFile(dir.Path(L"SONG.MP3"));
    CreateDirectoryW(dir.Path(L"folder.lrc").c_str(), nullptr);
    CreateDirectoryW(dir.Path(L"marked.vlr").c_str(), nullptr);
    SetFileAttributesW(dir.Path(L"marked.vlr").c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
    CStringW folder(dir.Folder().c_str());
    EXPECT_EQ(vorello::FolderHasFile(folder, CStringW(L"*.mp3")), 1);
    EXPECT_EQ(vorello::FolderHasFile(folder, CStringW(L"*.wma")), 0);
    // Folders never count, whatever other attribute bits they carry.
    EXPECT_EQ(vorello::FolderHasFile(folder, CStringW(L"*.lrc")), 0);
    EXPECT_EQ(vorello::FolderHasFile(folder, CStringW(L"*.vlr")), 0);
    EXPECT_EQ(vorello::FolderHasFile(folder + L"missing\\", CStringW(L"*.mp3")), 0);
}
