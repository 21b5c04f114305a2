/*
 * Checks shell links, path expansion and program start, mostly against the real system. The link
 * tests hold a COM scope while they create and resolve links, and some pass addresses just past a
 * guarded block, so that the code faults and must answer E_POINTER with the thread and the heap
 * left in order. The path tests replace GetFullPathNameW with a fake whose answers come from
 * globals, which every case has to set anew before its call.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "guardedmemory.h"
#include "importpatch.h"
#include "loglines.h"
#include "scratchdir.h"
#include "shelllink.h"

namespace {

// Declared first in each link test, so it is destroyed last and COM stays open until the other
// locals are gone.
class ComScope {
public:
    ComScope() { CoInitialize(nullptr); }
    ~ComScope() { CoUninitialize(); }
};

TEST(ShellLink, CreatedLinkResolvesToItsTarget) {
    ComScope com;
    ScratchDir dir;
    std::wstring target = dir.Path(L"target.exe");
    ASSERT_TRUE(ScratchDir::WriteAll(target, "MZ"));
    std::wstring link = dir.Path(L"shortcut.lnk");
    ASSERT_EQ(S_OK, vorello::CreateLnkFile(target.c_str(), L"-quiet", nullptr, link.c_str(), nullptr, 0));
    ASSERT_TRUE(ScratchDir::Exists(link));
    // The stale text shows that the call really writes the target; in the next test it shows that
    // a failure empties it.
    CString resolved(L"stale");
    EXPECT_EQ(S_OK, vorello::ResolveLnkFile(link.c_str(), resolved, SLR_NO_UI));
    EXPECT_EQ(0, resolved.CompareNoCase(target.c_str())) << resolved.GetString();
    resolved = L"stale";
    EXPECT_EQ(S_OK, vorello::ResolveLnkFileNoSafe(link.c_str(), resolved, SLR_NO_UI));
    EXPECT_EQ(0, resolved.CompareNoCase(target.c_str()));
}

TEST(ShellLink, MissingLinkFailsWithAnEmptyTarget) {
    ComScope com;
    ScratchDir dir;
    CString resolved(L"stale");
    EXPECT_TRUE(FAILED(vorello::ResolveLnkFile(dir.Path(L"none.lnk").c_str(), resolved, SLR_NO_UI)));
    EXPECT_TRUE(resolved.IsEmpty());
}

TEST(ShellLink, FaultInsideTheResolveGivesEPointer) {
    ComScope com;
    GuardedMemory memory(16);
    ASSERT_TRUE(memory.ok());
    // A target reference into memory the process may not touch: emptying it faults.
    CString& unreachable = *reinterpret_cast<CString*>(memory.data() + memory.size());
    // The thread block begins with this structure, whose ExceptionList is the head of the handler
    // chain on 32-bit x86. An unchanged head after the fault means that no handler frame was left
    // linked.
    NT_TIB* tib = reinterpret_cast<NT_TIB*>(NtCurrentTeb());
    void* chainBefore = tib->ExceptionList;
    LogLines log;
    EXPECT_EQ(E_POINTER, vorello::ResolveLnkFile(L"C:\\none.lnk", unreachable, SLR_NO_UI));
    EXPECT_EQ(chainBefore, tib->ExceptionList);
    EXPECT_TRUE(log.Has(L"exception 0xC0000005")) << log.All();
    // The thread goes on as before, faults included.
    EXPECT_EQ(E_POINTER, vorello::ResolveLnkFile(L"C:\\none.lnk", unreachable, SLR_NO_UI));
    CString resolved;
    EXPECT_TRUE(FAILED(vorello::ResolveLnkFile(L"C:\\none.lnk", resolved, SLR_NO_UI)));
}

// Bytes in use in the process heap, where the shell keeps its objects.
size_t HeapBytesInUse() {
    HANDLE heap = GetProcessHeap();
    size_t used = 0;
    // Keeps other threads from changing the heap during the walk, which starts at the first block
    // because the entry is zeroed.
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) used += entry.cbData;
    HeapUnlock(heap);
    return used;
}

// A fault deep in the shell's own code (it reads a link path it may not
// touch) leaves the objects of the resolve released, however often it happens.
TEST(ShellLink, FaultsInsideTheShellLeakNothing) {
    ComScope com;
    GuardedMemory memory(16);
    ASSERT_TRUE(memory.ok());
    const wchar_t* unreadable = reinterpret_cast<const wchar_t*>(memory.data() + memory.size());
    CString resolved;
    // One fault before the first measurement, so that one-time allocations are not taken for a
    // leak.
    ASSERT_EQ(E_POINTER, vorello::ResolveLnkFile(unreadable, resolved, SLR_NO_UI));
    const size_t before = HeapBytesInUse();
    // The limit allows 16 bytes per fault, 4800 in all; a leak of 100 bytes each time would add
    // 30000.
    const int kFaults = 300;
    for (int i = 0; i < kFaults; ++i) ASSERT_EQ(E_POINTER, vorello::ResolveLnkFile(unreadable, resolved, SLR_NO_UI));
    const size_t after = HeapBytesInUse();
    // Each leaked link object would hold far more than a hundred bytes.
    EXPECT_LT(after, before + kFaults * 16) << before << " -> " << after;
}

TEST(ExpandFullPathName, RelativePathBecomesFull) {
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    std::wstring base(current);
    if (base.back() != L'\\') base += L'\\';
    CString path(L"a\\..\\b.txt");
    EXPECT_EQ(S_OK, vorello::ExpandFullPathName(path));
    EXPECT_EQ(CString((base + L"b.txt").c_str()), path);
}

int g_calls = 0;
DWORD g_firstAnswer = 0, g_secondAnswer = 0;
// Plays both calls of the usual pattern: the first answer is the size needed, the second the
// length written.
DWORD WINAPI FakeGetFullPathNameW(LPCWSTR, DWORD size, LPWSTR buffer, LPWSTR*) {
    ++g_calls;
    if (g_calls == 1) return g_firstAnswer;
    if (buffer && size) buffer[0] = 0;
    return g_secondAnswer;
}

// On success the second answer excludes the terminator, so it must be below the size offered: 20
// for a buffer of 20 already means it did not fit.
TEST(ExpandFullPathName, AnswersThatDoNotFitAreFailures) {
    struct Case {
        DWORD first, second;
        HRESULT expected;
    } cases[] = {
        {20, 40, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},  // the path grew between the calls
        {20, 20, HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER)},
        {32772, 10, E_UNEXPECTED},
        {0, 0, E_FAIL},
    };
    for (const Case& c : cases) {
        g_calls = 0;
        g_firstAnswer = c.first;
        g_secondAnswer = c.second;
        ImportPatch patch("GetFullPathNameW", reinterpret_cast<void*>(&FakeGetFullPathNameW));
        ASSERT_TRUE(patch.patched());
        // Clears any earlier error code, so that the zero answer leads to plain E_FAIL.
        SetLastError(0);
        CString path(L"keep\\me");
        EXPECT_EQ(c.expected, vorello::ExpandFullPathName(path)) << c.first << " " << c.second;
        // A failed expansion must leave the caller's path as it was.
        EXPECT_EQ(CString(L"keep\\me"), path);
    }
}

TEST(RunAppAsAdmain, StartsAProgramAndReportsOneThatDoesNotStart) {
    LogLines log;
    EXPECT_EQ(1, vorello::RunAppAsAdmain(L"cmd.exe", L"/c exit"));
    // The argument string may be null, and a failed start is both returned as 0 and logged.
    EXPECT_EQ(0, vorello::RunAppAsAdmain(L"C:\\no\\such\\program.exe", nullptr));
    EXPECT_TRUE(log.Has(L"CVorelloDlg::RunAppAsAdmain run C:\\no\\such\\program.exe failed. cmd is:")) << log.All();
}

}  // namespace
