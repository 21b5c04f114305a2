// Local song files: the data host's answer, the path-existence cache, media
// types by extension, the song beside a lyric file and deletion by extension.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "localsong.h"
#include "scratchdir.h"
#include "songitem.h"
#include "vorellointerface_common.h"

namespace {

struct DataHost {
    void(__cdecl* SetPath)(const wchar_t*) = nullptr;
    long(__cdecl* Calls)(int) = nullptr;
    unsigned long long(__cdecl* Arg)(int, int) = nullptr;
    DataHost() {
        HMODULE module = LoadLibraryW(L"Vorello.dll");  // the stand-in the bridge loads too
        SetPath = reinterpret_cast<decltype(SetPath)>(GetProcAddress(module, "StandinSetLocalSongPath"));
        Calls = reinterpret_cast<decltype(Calls)>(GetProcAddress(module, "StandinDataHostCalls"));
        Arg = reinterpret_cast<decltype(Arg)>(GetProcAddress(module, "StandinDataHostArg"));
    }
    bool ok() const { return SetPath && Calls && Arg; }
};

CString Unique(const ScratchDir& dir, const wchar_t* name) { return CString(dir.Path(name).c_str()); }

}  // namespace

TEST(LocalSong, AsksTheDataHostForTheFileOfTheLevel) {
    DataHost host;
    ASSERT_TRUE(host.ok());
    ScratchDir dir;
    CString file = Unique(dir, L"晴天.flac");
    ASSERT_TRUE(ScratchDir::WriteAll(file.GetString(), "x"));
    SongItem song;
    song.m_u64SongId = 0x0123456789ABCDEFULL;
    struct Case {
        int level, kind;
    } cases[] = {{2, 1}, {3, 1}, {13, 1}, {4, 2}, {5, 2}, {6, 3}, {7, 5}, {10, 6}, {12, 7}, {14, 9}, {15, 10}, {16, 10}, {1, 0}, {8, 0}, {99, 0}};
    for (const Case& c : cases) {
        host.SetPath(file);
        EXPECT_EQ(vorello::GetLocalSong(&song, c.level, 77, 0), file) << c.level;
        EXPECT_EQ(host.Calls(9), 1);
        EXPECT_EQ(host.Arg(9, 0), song.m_u64SongId);
        EXPECT_EQ(host.Arg(9, 1), (unsigned long long)c.kind) << c.level;
        EXPECT_EQ(host.Arg(9, 2), 77u);
        EXPECT_EQ(host.Calls(12), 0);
    }
    EXPECT_EQ(vorello::GetLocalSong(nullptr, 2, 0, 1), L"");
    host.SetPath(nullptr);
    EXPECT_EQ(vorello::GetLocalSong(&song, 2, 0, 1), L"");
    EXPECT_EQ(host.Calls(12), 0);
    ReleaseVorelloCore();
}

TEST(LocalSong, AMissingFileIsEmptyAndReportedWhenChecked) {
    DataHost host;
    ASSERT_TRUE(host.ok());
    ScratchDir dir;
    CString gone = Unique(dir, L"gone.mp3");
    SongItem song;
    song.m_u64SongId = 0xFFFFFFFF00000001ULL;
    host.SetPath(gone);
    EXPECT_EQ(vorello::GetLocalSong(&song, 4, 0, 0), L"");
    EXPECT_EQ(host.Calls(12), 0);
    EXPECT_EQ(vorello::GetLocalSongWithoutCacheSong(&song, 4, 0), L"");
    EXPECT_EQ(host.Calls(12), 1);
    EXPECT_EQ(host.Arg(12, 0), song.m_u64SongId);
    // With check 1 the disk is asked again: a file that came back counts.
    ASSERT_TRUE(ScratchDir::WriteAll(gone.GetString(), "x"));
    EXPECT_EQ(vorello::GetLocalSong(&song, 4, 0, 1), gone);
    ReleaseVorelloCore();
}

TEST(PathExist, CachedAnswersChangeOnlyByMode) {
    ScratchDir dir;
    CString path = Unique(dir, L"later.mp3");
    EXPECT_EQ(vorello::GetPathExist(path, 0), 0);
    ASSERT_TRUE(ScratchDir::WriteAll(path.GetString(), "x"));
    EXPECT_EQ(vorello::GetPathExist(path, 0), 0);
    EXPECT_EQ(vorello::GetPathExist(path, 5), 0);
    EXPECT_EQ(vorello::GetPathExist(path, 1), 1);
    DeleteFileW(path);
    EXPECT_EQ(vorello::GetPathExist(path, 0), 1);
    EXPECT_EQ(vorello::GetPathExist(path, 1), 0);
    // -2 turns a cached "no" into "yes" without the disk.
    EXPECT_EQ(vorello::GetPathExist(path, -2), 1);
    EXPECT_EQ(vorello::GetPathExist(path, 0), 1);
    // Exact text: another letter case is another entry.
    CString upper(path);
    upper.MakeUpper();
    EXPECT_EQ(vorello::GetPathExist(upper, 0), 0);
}

TEST(LocalSong, OwnFileOfTheSongRecord) {
    ScratchDir dir;
    CString folder = Unique(dir, L"专辑\\");
    CreateDirectoryW(folder, nullptr);
    CString file = Unique(dir, L"song.ape");
    ASSERT_TRUE(ScratchDir::WriteAll(file.GetString(), "x"));
    struct Case {
        int type;
        CString path;
        int available;
    } cases[] = {
        {0, file, 1},
        {0, Unique(dir, L"absent.ape"), 0},
        {0, CString(), 1},
        {0, Unique(dir, L"pack.zip|inner.mp3"), 0},
        {3, folder, 1},
        {3, Unique(dir, L"missing-folder\\"), 0},
        {1, Unique(dir, L"absent.ape"), 1},
        {2, CString(), 1},
    };
    for (const Case& c : cases) {
        SongItem song;
        song.m_nSongType = c.type;
        song.m_strFilePath = c.path;
        EXPECT_EQ(vorello::IsAvailableLocal2URLType(song, 0), c.available) << c.type << " " << CStringA(c.path).GetString();
    }
    // An archive member is there when its archive is.
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"box.zip"), "x"));
    SongItem member;
    member.m_nSongType = 0;
    member.m_strFilePath = Unique(dir, L"box.zip|inner.mp3");
    EXPECT_EQ(vorello::IsAvailableLocal2URLType(member, 0), 1);
}

TEST(MediaTypes, ExtensionsAgainstTheirLists) {
    struct Case {
        const wchar_t* name;
        int media;
    } media[] = {{L"C:\\a\\song.mp3", 1}, {L"song.FLAC", 1}, {L"clip.mkv", 1}, {L"notes.txt", 0}, {L"noextension", 1}, {L"song.mp", 1}};
    for (const auto& c : media) {
        CString name(c.name);
        EXPECT_EQ(vorello::IsValidMediaFile(name), c.media) << CStringA(c.name).GetString();
    }
    struct Acc {
        const wchar_t* path;
        int accompaniment;
    } acc[] = {{L"x.hkm", 1}, {L"x.HKM", 1}, {L"x.Hkm\\", 1}, {L"x.h", 1}, {L"x.mp3", 0}, {L"x", 0}};
    for (const auto& c : acc) EXPECT_EQ(vorello::IsAccompanimentMedia(CString(c.path)), c.accompaniment) << CStringA(c.path).GetString();

    const CString list(L".APE .FLAC ");
    EXPECT_EQ(vorello::IsSpecialFile(CString(L"d:\\music\\a.flac"), list), 1);
    EXPECT_EQ(vorello::IsSpecialFile(CString(L"a.fla"), list), 0);
    EXPECT_EQ(vorello::IsSpecialFile(CString(L"a.Ape"), list), 1);
    EXPECT_EQ(vorello::IsSpecialFile(CString(L"noextension"), list), 0);
}

TEST(MediaTypes, SongFileBesideALyricFile) {
    ScratchDir dir;
    CString base = Unique(dir, L"");
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"song.mp3"), "x"));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"only.wma"), "x"));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"both.mp3"), "x"));
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"both.flac"), "x"));

    CString path = base + L"Song.LRC";
    EXPECT_EQ(vorello::FindAssociateFile(path), 1);
    CString expected = base + L"song.mp3";
    expected.MakeLower();
    EXPECT_EQ(path, expected);

    path = base + L"only.vlr";
    EXPECT_EQ(vorello::FindAssociateFile(path), 1);
    EXPECT_EQ(path.Right(8), L"only.wma");

    path = base + L"both.lrc";  // first in the order .mp3 .ape .flac .m4a .wma
    EXPECT_EQ(vorello::FindAssociateFile(path), 1);
    EXPECT_EQ(path.Right(8), L"both.mp3");

    path = base + L"none.lrc";
    EXPECT_EQ(vorello::FindAssociateFile(path), 0);
    EXPECT_EQ(path, base + L"none.lrc");

    path = base + L"song.txt";
    EXPECT_EQ(vorello::FindAssociateFile(path), 1);
    EXPECT_EQ(path, base + L"song.txt");

    path = L".lrc";
    EXPECT_EQ(vorello::FindAssociateFile(path), 0);
}

TEST(MediaTypes, DeletesFilesByExtensionInTheFolderOnly) {
    ScratchDir dir;
    for (const wchar_t* name : {L"a.tmp", L"b.TMP", L"c.part", L"keep.mp3", L"sub\\d.tmp"}) {
        if (wcschr(name, L'\\')) CreateDirectoryW(dir.Path(L"sub").c_str(), nullptr);
        ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(name), "x"));
    }
    vorello::DeleteFilesWithExtName(CString(dir.Folder().c_str()), {CString(L".tmp"), CString(L".part")});
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"a.tmp")));
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"c.part")));
    EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"b.TMP")));  // extensions match exactly
    EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"keep.mp3")));
    EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"sub\\d.tmp")));
}

// The cache is shared: threads asking, re-testing and storing at once all get
// the disk's answer for their path.
TEST(PathExist, ConcurrentCallersSeeConsistentAnswers) {
    ScratchDir dir;
    std::vector<CString> present, absent;
    for (int i = 0; i < 16; ++i) {
        present.push_back(Unique(dir, (L"p" + std::to_wstring(i) + L".mp3").c_str()));
        absent.push_back(Unique(dir, (L"a" + std::to_wstring(i) + L".mp3").c_str()));
        ASSERT_TRUE(ScratchDir::WriteAll(present.back().GetString(), "x"));
    }
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 50; ++round) {
                for (int i = 0; i < 16; ++i) {
                    int mode = (round + t) % 3 == 0 ? 1 : 0;
                    if (vorello::GetPathExist(present[i], mode) != 1) ++wrong;
                    if (vorello::GetPathExist(absent[i], mode) != 0) ++wrong;
                }
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(wrong, 0);
}
