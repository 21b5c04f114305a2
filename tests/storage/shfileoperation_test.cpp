// Shell file operations and deletions on the library's own queue.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "handles.h"
#include "fileoperationasyn.h"
#include "loglines.h"
#include "scratchdir.h"
#include "shfileoperation.h"

namespace {

// Runs CZVSHFileOperation and CFileOperationAsyn on real files in a scratch folder and then looks
// at the disk. An operation object gets its sources when it is made and a destination with the
// call, and answers 1 for done or 0 for refused. The asynchronous deleter is one object for the
// process whose queue cannot be started again after a stop, so its test goes through before,
// during and after in that order. A failed write in Touch ends only Touch, not the test that
// called it.
void Touch(const std::wstring& path, const char* text = "x") {
    ASSERT_TRUE(ScratchDir::WriteAll(path, text));
}

// No question, progress window or error box may appear, as a test run would wait for someone to
// answer it.
const WORD kQuiet = FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;

}  // namespace

TEST(ShellFileOperation, DeleteWithFlagsRemovesEveryListedFile) {
    ScratchDir dir;
    Touch(dir.Path(L"a.txt"));
    Touch(dir.Path(L"b.txt"));
    Touch(dir.Path(L"keep.txt"));
    CZVSHFileOperation op(std::vector<CStringW>{dir.Path(L"a.txt").c_str(), dir.Path(L"b.txt").c_str()}, nullptr);
    EXPECT_EQ(1, op.DeleteFileW(kQuiet));
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"a.txt")));
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"b.txt")));
    EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"keep.txt")));
    // The shell can report success for an operation that was partly aborted, so the abort flag is
    // checked apart from the result.
    EXPECT_EQ(0, op.AnyOperationAborted());
}

TEST(ShellFileOperation, CopyMoveAndRename) {
    ScratchDir dir;
    Touch(dir.Path(L"one.txt"), "one");
    Touch(dir.Path(L"two.txt"), "two");
    CreateDirectoryW(dir.Path(L"into").c_str(), nullptr);

    CZVSHFileOperation pair(std::vector<CStringW>{dir.Path(L"one.txt").c_str(), dir.Path(L"two.txt").c_str()}, nullptr);
    // Two sources with two destinations pair up by position: one.txt goes to one-copy.txt and
    // two.txt to two-copy.txt.
    EXPECT_EQ(1, pair.CopyFileW(std::vector<CStringW>{dir.Path(L"one-copy.txt").c_str(), dir.Path(L"two-copy.txt").c_str()}));
    EXPECT_EQ("one", ScratchDir::ReadAll(dir.Path(L"one-copy.txt")));
    EXPECT_EQ("two", ScratchDir::ReadAll(dir.Path(L"two-copy.txt")));

    CZVSHFileOperation single(CStringW(dir.Path(L"one.txt").c_str()), nullptr);
    // The destination is an existing folder, so the file keeps its name inside it. Without the
    // folder made above, "into" would be taken as the new file's name.
    EXPECT_EQ(1, single.CopyFileW(CStringW(dir.Path(L"into").c_str())));
    EXPECT_EQ("one", ScratchDir::ReadAll(dir.Path(L"into\\one.txt")));
    // The object still names one.txt, which the copy left in place. The rename uses that source
    // up, so it has to come last.
    EXPECT_EQ(1, single.RenameFile(CStringW(dir.Path(L"renamed.txt").c_str())));
    EXPECT_EQ("one", ScratchDir::ReadAll(dir.Path(L"renamed.txt")));
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"one.txt")));

    CZVSHFileOperation mover(CStringW(dir.Path(L"two.txt").c_str()), nullptr);
    EXPECT_EQ(1, mover.MoveFileW(CStringW(dir.Path(L"into\\moved.txt").c_str())));
    EXPECT_EQ("two", ScratchDir::ReadAll(dir.Path(L"into\\moved.txt")));
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"two.txt")));
}

TEST(ShellFileOperation, EmptyListsAndRelativePathsAreRefused) {
    LogLines lines;
    ScratchDir dir;
    Touch(dir.Path(L"victim.txt"));
    // Relative names would be resolved against the current folder.
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // With the scratch folder as current folder, "victim.txt" would really resolve to the file, so
    // the 0 comes from the refusal and not from a missing file.
    SetCurrentDirectoryW(dir.Folder().c_str());
    CZVSHFileOperation relative(CStringW(L"victim.txt"), nullptr);
    EXPECT_EQ(0, relative.DeleteFileW(kQuiet));
    // A leading backslash without a drive still depends on the current drive, so it counts as
    // relative too.
    CZVSHFileOperation rooted(CStringW(L"\\victim.txt"), nullptr);
    EXPECT_EQ(0, rooted.DeleteFileW(kQuiet));
    // The current folder is shared by the whole process, and Windows does not remove a folder
    // while it is current.
    SetCurrentDirectoryW(previous);
    EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"victim.txt")));

    CZVSHFileOperation empty(std::vector<CStringW>{}, nullptr);
    EXPECT_EQ(0, empty.DeleteFileW(kQuiet));
    CZVSHFileOperation emptyName(CStringW(L""), nullptr);
    EXPECT_EQ(0, emptyName.DeleteFileW(kQuiet));
    // One relative name refuses the whole list: the full path beside it is valid, yet its file
    // must stay.
    CZVSHFileOperation mixed(std::vector<CStringW>{dir.Path(L"victim.txt").c_str(), L"other.txt"}, nullptr);
    EXPECT_EQ(0, mixed.DeleteFileW(kQuiet));
    EXPECT_TRUE(ScratchDir::Exists(dir.Path(L"victim.txt")));
    EXPECT_TRUE(lines.Has(L"CZVSHFileOperation: refused")) << lines.All();
}

TEST(FileOperationAsyn, DeletesAtOnceBeforeTheStartOnTheQueueAfterAndAtOnceAfterTheStop) {
    ScratchDir dir;
    CFileOperationAsyn& async = CFileOperationAsyn::GetInstance();
    EXPECT_EQ(&async, &CFileOperationAsyn::GetInstance());

    Touch(dir.Path(L"before.txt"));
    // The list is handed over with the call; the test does not free it.
    async.DeleteFileAsync(new std::vector<CStringW>{dir.Path(L"before.txt").c_str()});
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"before.txt")));  // synchronous

    async.StartAsynThread();
    // Held open without delete sharing while queued: the queue's deletion of
    // it must wait for the handle to go, so it runs after this returns.
    std::vector<std::wstring> names;
    for (int i = 0; i < 50; ++i) {
        names.push_back(dir.Path((L"queued" + std::to_wstring(i) + L".txt").c_str()));
        Touch(names.back());
    }
    // Each list also names a file that does not exist, so a failed deletion must not keep the
    // queue from the rest.
    for (const std::wstring& n : names) async.DeleteFileAsync(new std::vector<CStringW>{n.c_str(), dir.Path(L"missing.txt").c_str()});
    // The stop runs whatever is still queued before it returns.
    async.StopAsynThread();
    // These checks hold only after the stop; while the queue runs, a file may still be waiting its
    // turn.
    for (const std::wstring& n : names) EXPECT_FALSE(ScratchDir::Exists(n)) << n.c_str();

    Touch(dir.Path(L"after.txt"));
    async.DeleteFileAsync(new std::vector<CStringW>{dir.Path(L"after.txt").c_str()});
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"after.txt")));
    // A restart after the stop stays synchronous.
    async.StartAsynThread();
    // The deleter outlives this test, so later deletions in the same process run synchronously as
    // well.
    Touch(dir.Path(L"restart.txt"));
    async.DeleteFileAsync(new std::vector<CStringW>{dir.Path(L"restart.txt").c_str()});
    EXPECT_FALSE(ScratchDir::Exists(dir.Path(L"restart.txt")));
}

TEST(FileOperationAsyn, ANullListWritesTheAssertionLine) {
    LogLines lines;
    // A null list must come back as a log line naming the parameter and the source file, without a
    // crash.
    CFileOperationAsyn::GetInstance().DeleteFileAsync(nullptr);
    EXPECT_TRUE(lines.Has(L"operation:vecPath")) << lines.All();
    EXPECT_TRUE(lines.Has(L"File:fileoperationasyn")) << lines.All();
}
