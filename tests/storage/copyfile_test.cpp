// Copies through the long-path form, and the file browser's early refusals.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "filepath.h"
#include "scratchdir.h"

// Tests that touch the disk build their files in a scratch folder, call a helper in vorello, and
// check both its result (1 done, 0 refused) and what is on disk afterwards.
// CheckAutoRenameFileName also rewrites the name passed to it, so the name is compared after the
// call.
TEST(FileCopy, CopiesPathsWrittenInEveryAcceptedForm) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"源.mp3"), "song bytes"));
    CString folder(dir.Folder().c_str());
    CString slashed = folder + L"源.mp3";
    slashed.Replace(L'\\', L'/');
    struct {
        CString source;
        CString target;
    } cases[] = {
        {folder + L"源.mp3", folder + L"a.mp3"},
        {slashed, folder + L"b.mp3"},
        {folder + L"\\源.mp3", folder + L"\\\\c.mp3"},
        {folder + L"x\\..\\源.mp3", folder + L"d.mp3"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(1, vorello::CopyFileW(c.source, c.target, 1)) << CStringA(c.source).GetString();
    }
    for (const wchar_t* name : {L"a.mp3", L"b.mp3", L"c.mp3", L"d.mp3"})
        EXPECT_EQ("song bytes", ScratchDir::ReadAll(dir.Path(name))) << CStringA(name).GetString();

    // fail-if-exists keeps the target; 0 overwrites it.
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"kept.mp3"), "other"));
    EXPECT_EQ(0, vorello::CopyFileW(folder + L"源.mp3", folder + L"kept.mp3", 1));
    EXPECT_EQ("other", ScratchDir::ReadAll(dir.Path(L"kept.mp3")));
    EXPECT_EQ(1, vorello::CopyFileW(folder + L"源.mp3", folder + L"kept.mp3", 0));
    EXPECT_EQ("song bytes", ScratchDir::ReadAll(dir.Path(L"kept.mp3")));
    // Permission to overwrite does not help when the source is missing.
    EXPECT_EQ(0, vorello::CopyFileW(folder + L"missing.mp3", folder + L"e.mp3", 0));
}

TEST(FileCopy, CopiesIntoAFolderBeyondMaxPath) {
    ScratchDir dir;
    ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(L"s.bin"), "long copy"));
    std::wstring deep = dir.Folder();
    std::wstring segment(100, L'd');
    // CreateDirectoryW makes only the last folder of a path, so the levels are made one by one.
    // Three levels add 3 * 101 = 303 characters, past MAX_PATH (260) whatever the scratch folder's
    // length.
    for (int i = 0; i < 3; ++i) {
        deep += segment + L"\\";
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + deep).c_str(), nullptr));
    }
    CString target = CString(deep.c_str()) + L"t.bin";
    ASSERT_GT(target.GetLength(), MAX_PATH);
    EXPECT_EQ(1, vorello::CopyFileW(CString(dir.Path(L"s.bin").c_str()), target, 1));
    EXPECT_EQ(1, vorello::PathFileExistsW(target));
    EXPECT_EQ("long copy", ScratchDir::ReadAll(L"\\\\?\\" + deep + L"t.bin"));
    DeleteFileW((L"\\\\?\\" + deep + L"t.bin").c_str());
    // Deepest first, because RemoveDirectoryW takes only empty folders; each resize cuts one
    // segment and its backslash.
    for (int i = 0; i < 3; ++i) {
        RemoveDirectoryW((L"\\\\?\\" + deep).c_str());
        deep.resize(deep.size() - segment.size() - 1);
    }
}

TEST(FileBrowser, AMissingFolderIsRefusedBeforeTheShellIsAsked) {
    ScratchDir dir;
    EXPECT_EQ(0, vorello::OpenFileDir(CString(dir.Path(L"none").c_str()), CString(L"a.mp3")));
}

TEST(FreeFileName, TakenNamesGetTheFirstFreeNumber) {
    ScratchDir dir;
    for (const wchar_t* name : {L"x.mp3", L"x(3).mp3", L"readme", L"y.mp3", L"y(1).mp3", L"z(a).mp3", L"w().mp3",
                                L"晴天.flac"})
        ASSERT_TRUE(ScratchDir::WriteAll(dir.Path(name), "x"));
    CString folder(dir.Folder().c_str());
    CString bare = folder.Left(folder.GetLength() - 1);
    // A number in brackets at the end is dropped and counting starts at 1: x(3).mp3 gives
    // x(1).mp3, while y.mp3 passes the taken y(1).mp3 and gets y(2).mp3. Brackets without digits
    // stay part of the name, and a free name is returned unchanged.
    struct {
        const wchar_t* asked;
        const wchar_t* given;
    } cases[] = {
        {L"x.mp3", L"x(1).mp3"},       {L"x(3).mp3", L"x(1).mp3"}, {L"readme", L"(1)."},
        {L"y.mp3", L"y(2).mp3"},       {L"z(a).mp3", L"z(a)(1).mp3"}, {L"w().mp3", L"w()(1).mp3"},
        {L"晴天.flac", L"晴天(1).flac"}, {L"free.mp3", L"free.mp3"},
    };
    for (const auto& c : cases) {
        // Both spellings of the folder must give the same answer. This also shows that the call
        // only picks a name: a file created in the first pass would push the second to a higher
        // number.
        for (const CString& f : {folder, bare}) {
            CString name(c.asked);
            EXPECT_EQ(1, vorello::CheckAutoRenameFileName(f, name)) << CStringA(c.asked).GetString();
            EXPECT_STREQ(c.given, name);
        }
    }
}

TEST(FreeFileName, BadInputIsRefused) {
    CString name(L"a.mp3");
    EXPECT_EQ(0, vorello::CheckAutoRenameFileName(CString(), name));
    CString empty;
    EXPECT_EQ(0, vorello::CheckAutoRenameFileName(CString(L"C:\\"), empty));
    // 270 + 4 = 274 characters, more than MAX_PATH.
    CString longName = CString(L'n', 270) + L".mp3";
    EXPECT_EQ(0, vorello::CheckAutoRenameFileName(CString(L"C:\\"), longName));
}
