// Process utilities of CUtil: starting with the own token into the library's
// job, finding and ending processes by name and path, the parent process and
// the compatibility-layer entry. The peer is vc-procs-probe.exe.
#include <gtest/gtest.h>
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include "childprocess.h"
#include "dllmain.h"
#include "filepath.h"
#include "handles.h"
#include "handlecount.h"
#include "importpatch.h"
#include "loglines.h"
#include "scratchdir.h"
#include "util.h"

namespace {

// Kept in lower case because FindProcessByProcessMap looks up a lower-cased process name, and the
// tests hand this text to it unchanged.
const wchar_t kProbe[] = L"vc-procs-probe.exe";

std::wstring ProbePath() { return std::wstring(vorello::GetExeFolder().GetString()) + kProbe; }

using vctest::HandleCount;

// A time-out and a failed wait both give false, so callers assert that the handle is not null
// before they rely on the answer.
bool Ends(HANDLE process, DWORD ms = 20000) { return WaitForSingleObject(process, ms) == WAIT_OBJECT_0; }

// Takes the bytes as UTF-16 with no conversion. The division drops an odd last byte, so 5 bytes
// give 2 characters, and an empty file gives an empty string, which the pid loop below reads as
// not yet written.
std::wstring ReadWide(const std::wstring& path) {
    std::string bytes = ScratchDir::ReadAll(path);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t));
}

// Sleepers started directly by the test; ended and closed when it goes.
struct Sleepers {
    std::vector<vorello::unique_handle> handles;
    explicit Sleepers(int n) {
        // A failed start stays in the list as a null handle, so AllStarted can report it and the
        // destructor has to skip it.
        for (int i = 0; i < n; ++i) handles.emplace_back(vctest::StartChild(kProbe, L"sleep"));
    }
    ~Sleepers() {
        // TerminateProcess only begins the ending, so the wait keeps a dying sleeper from being
        // found by name in a later test. For a sleeper that has already ended the wait returns at
        // once. The handles are closed after this body, when the vector goes.
        for (const vorello::unique_handle& h : handles) {
            if (!h) continue;
            TerminateProcess(h.get(), 99);
            WaitForSingleObject(h.get(), 5000);
        }
    }
    bool AllStarted() const {
        for (const vorello::unique_handle& h : handles)
            if (!h) return false;
        return true;
    }
};

}  // namespace

TEST(Processes, StartedWithOwnTokenJoinsTheJobAndGetsAQuotedPath) {
    ScratchDir dir;
    // A folder with a blank: the quotes must keep the path in one piece.
    std::wstring folder = dir.Path(L"with blank\\");
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    std::wstring exe = folder + kProbe;
    ASSERT_TRUE(CopyFileW(ProbePath().c_str(), exe.c_str(), FALSE));
    std::wstring out = dir.Path(L"cmdline.txt");
    // The output path has quotes of its own, so the command line holds two quoted parts and shows
    // that the parameters are passed on unchanged.
    std::wstring params = L"cmdline \"" + out + L"\"";

    // Counted after the files are prepared, so that only the start of the process can change the
    // number compared at the end.
    DWORD before = HandleCount();
    unsigned long threadId = 0;
    vorello::unique_handle process(
        CUtil::CreateProcessWithCurrentProcessToken(exe.c_str(), params.c_str(), &threadId));
    ASSERT_TRUE(process);
    EXPECT_NE(0u, threadId);
    BOOL inJob = FALSE;
    // The job must not be null: IsProcessInJob with a null job asks whether the process is in any
    // job at all, which would not prove that it is in this one.
    ASSERT_NE(nullptr, vorello::GetLibraryJob());
    ASSERT_TRUE(IsProcessInJob(process.get(), vorello::GetLibraryJob(), &inJob));
    EXPECT_TRUE(inJob);
    ASSERT_TRUE(Ends(process.get()));
    // 99 is a value the probe is not expected to return, so a failed GetExitCodeProcess cannot
    // pass for exit code 0.
    DWORD code = 99;
    GetExitCodeProcess(process.get(), &code);
    EXPECT_EQ(0u, code);
    // The test owns the returned process handle and must close it before counting. Any difference
    // left is then a handle kept by the call, such as that of the first thread.
    process.reset();
    EXPECT_EQ(before, HandleCount());
    // The whole command line is the program path in quotes, one blank, then the parameters as
    // given.
    EXPECT_EQ(L"\"" + exe + L"\" " + params, ReadWide(out));
}

TEST(Processes, SecondFormStartsOutsideTheJob) {
    ScratchDir dir;
    std::wstring out = dir.Path(L"cmdline.txt");
    std::wstring params = L"cmdline " + out;
    DWORD before = HandleCount();
    unsigned long threadId = 0;
    vorello::unique_handle process(
        CUtil::CreateProcessWithCurrentProcessToken2(ProbePath().c_str(), params.c_str(), &threadId));
    ASSERT_TRUE(process);
    EXPECT_NE(0u, threadId);
    // Starts as TRUE, the opposite of the expected answer, so the check passes only if the call
    // really writes FALSE.
    BOOL inJob = TRUE;
    ASSERT_TRUE(IsProcessInJob(process.get(), vorello::GetLibraryJob(), &inJob));
    EXPECT_FALSE(inJob);
    ASSERT_TRUE(Ends(process.get()));
    process.reset();
    EXPECT_EQ(before, HandleCount());
    EXPECT_EQ(L"\"" + ProbePath() + L"\" " + params, ReadWide(out));
}

TEST(Processes, MissingProgramFailsWithALogLine) {
    LogLines lines;
    DWORD before = HandleCount();
    // 7 is a marker: a failed start must leave the caller's thread id as it was, not set it to 0.
    unsigned long threadId = 7;
    EXPECT_EQ(nullptr, CUtil::CreateProcessWithCurrentProcessToken(L"C:\\no such folder\\none.exe", L"", &threadId));
    EXPECT_EQ(7u, threadId);
    // Only the fixed start of the line is compared, since the error number follows it.
    const wchar_t kFailed[] = L"CUtil::CreateProcessWithCurrentProcessToken(), CreateProcessAsUser failed, err = ";
    EXPECT_EQ(1, lines.Count(kFailed)) << lines.All();
    // The second form fails without a word.
    EXPECT_EQ(nullptr, CUtil::CreateProcessWithCurrentProcessToken2(L"C:\\no such folder\\none.exe", L"", nullptr));
    EXPECT_EQ(1, lines.Count(kFailed)) << lines.All();
    EXPECT_EQ(before, HandleCount());
}

// A child of a child: the probe starts a sleeper into its library's job; the
// sleeper must end when that job closes, by unload or by the probe's exit.
TEST(Processes, ChildInTheJobEndsWhenTheJobCloses) {
    const wchar_t* hows[] = {L"free", L"exit"};
    for (const wchar_t* how : hows) {
        SCOPED_TRACE(testing::Message() << (how[0] == L'f' ? "free" : "exit"));
        ScratchDir dir;
        std::wstring pidFile = dir.Path(L"pid.txt");
        wchar_t goName[64];
        // The process id and tick count keep the event name apart from those of other runs.
        // _snwprintf writes no terminator when the text fills the limit, hence 63 characters and
        // the explicit zero in the last place.
        _snwprintf(goName, 63, L"vc-procs-go-%lu-%lu", GetCurrentProcessId(), GetTickCount());
        goName[63] = 0;
        vorello::unique_event go;
        // The event is created before the probe starts, so the name on the probe's command line
        // already exists.
        ASSERT_TRUE(go.create(true, false, goName));
        HANDLE parent = vctest::StartChild(kProbe, L"jobparent \"" + pidFile + L"\" " + goName + L" " + how);
        ASSERT_NE(nullptr, parent);
        // The pid file appears once the sleeper is started and in the job.
        std::wstring pid;
        // The wait on the parent doubles as the pause between reads: 2000 rounds of 10 ms make
        // about 20 seconds. If the parent ends early the loop stops with an empty pid, and the
        // assertion below reports it.
        for (int i = 0; i < 2000 && pid.empty(); ++i) {
            if (WaitForSingleObject(parent, 10) == WAIT_OBJECT_0) break;
            pid = ReadWide(pidFile);
        }
        ASSERT_FALSE(pid.empty()) << "the parent ended first";
        // Opened while the parent still holds back, so the pid cannot yet have passed to another
        // process. SYNCHRONIZE is all that a wait needs.
        vorello::unique_handle child(OpenProcess(SYNCHRONIZE, FALSE, wcstoul(pid.c_str(), nullptr, 10)));
        ASSERT_TRUE(child);
        // A wait of 0 ms only asks for the state now. The sleeper must still run here, or its end
        // further down would prove nothing about the job.
        EXPECT_FALSE(Ends(child.get(), 0));
        go.SetEvent();
        EXPECT_EQ(0, vctest::FinishChild(parent));
        EXPECT_TRUE(Ends(child.get()));
    }
}

TEST(Processes, FindAndKillByExecutableName) {
    Sleepers sleepers(2);
    ASSERT_TRUE(sleepers.AllStarted());
    LogLines lines;
    // Two sleepers run but the result is 1, so it says that some name matched and is not a count.
    // The name that matches nothing does not spoil the search.
    EXPECT_EQ(1, CUtil::FindProcessByProcessMap(std::set<CString>{CString(L"nothing.exe"), CString(kProbe)}));
    // The set holds lower-case names; the process's name is lower-cased first.
    EXPECT_EQ(0, CUtil::FindProcessByProcessMap(std::set<CString>{CString(L"VC-PROCS-PROBE.EXE")}));
    // The whole file name is compared, so a name without its extension finds nothing.
    EXPECT_EQ(0, CUtil::FindProcessByProcessMap(std::set<CString>{CString(L"vc-procs-probe")}));

    DWORD before = HandleCount();
    // Unlike the search above, this call accepts names in mixed case. One call ends both sleepers,
    // and the result is again 1, not their number.
    EXPECT_EQ(1, CUtil::KillVorelloRunningInternal({CString(L"unknown.exe"), CString(L"VC-Procs-Probe.EXE")}));
    EXPECT_EQ(before, HandleCount());
    for (const vorello::unique_handle& h : sleepers.handles) {
        ASSERT_TRUE(Ends(h.get()));
        DWORD code = 99;
        GetExitCodeProcess(h.get(), &code);
        // Exit code 0 shows that the call ended the sleeper, since the Sleepers destructor would
        // have left 99.
        EXPECT_EQ(0u, code);
    }
    EXPECT_TRUE(lines.Has(L"KillVorelloRunningInternal(),  killlist num = 2")) << lines.All();
    EXPECT_TRUE(lines.Has(L"KillVorelloRunningInternal, exe name = vc-procs-probe.exe")) << lines.All();
    EXPECT_EQ(0, CUtil::FindProcessByProcessMap(std::set<CString>{CString(kProbe)}));
}

TEST(Processes, ParentOfAChildIsThisProcess) {
    ScratchDir dir;
    std::wstring out = dir.Path(L"parent.txt");
    // The child must have finished before its file is read. It writes the pid and the file name of
    // its parent, which is this test program.
    EXPECT_EQ(0, vctest::RunChild(L"vc-procs-parent.exe", L"\"" + out + L"\""));
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    const wchar_t* name = wcsrchr(self, L'\\');
    wchar_t expected[400];
    // The name starts one place after the last backslash; without a backslash the whole text is
    // used. For pid 1234 and C:\t\x.exe the result is "1234 x.exe".
    _snwprintf(expected, 399, L"%lu %ls", GetCurrentProcessId(), name ? name + 1 : self);
    expected[399] = 0;
    EXPECT_EQ(std::wstring(expected), ReadWide(out));
}

TEST(Processes, CompatibilityLayerEntryIsFoundAndRemoved) {
    const wchar_t kLayers[] = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    vorello::unique_hkey key;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, kLayers, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                             key.put(), nullptr));
    // Removes an entry left by an earlier run, so the first query starts from none. The result is
    // ignored because the value is usually absent.
    RegDeleteValueW(key.get(), self);
    EXPECT_EQ(0, CUtil::IsCurrentProcessRunInCompatibilityMode(0));

    const wchar_t layer[] = L"~ WIN7RTM";
    // The value name is the full path of the program. sizeof counts the terminator, as REG_SZ data
    // should: 9 characters and the zero make 20 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), self, 0, REG_SZ, reinterpret_cast<const BYTE*>(layer),
                                            sizeof(layer)));
    // With argument 0 the call only asks, so asking twice gives 1 twice. With argument 1 it still
    // reports the entry it found but removes it, and the next query gives 0.
    EXPECT_EQ(1, CUtil::IsCurrentProcessRunInCompatibilityMode(0));
    EXPECT_EQ(1, CUtil::IsCurrentProcessRunInCompatibilityMode(0));
    EXPECT_EQ(1, CUtil::IsCurrentProcessRunInCompatibilityMode(1));
    EXPECT_EQ(0, CUtil::IsCurrentProcessRunInCompatibilityMode(0));

    // An entry larger than 520 bytes counts as absent.
    std::wstring big(300, L'x');
    // 300 characters and the terminator take 602 bytes, which is above the limit of 520.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.get(), self, 0, REG_SZ, reinterpret_cast<const BYTE*>(big.c_str()),
                                            (DWORD)((big.size() + 1) * sizeof(wchar_t))));
    EXPECT_EQ(0, CUtil::IsCurrentProcessRunInCompatibilityMode(0));
    RegDeleteValueW(key.get(), self);
}

TEST(Processes, DllHijackGuardTakesTheCurrentFolderOut) {
    // A folder is set first so that there is something to replace. An empty DLL directory takes
    // the current folder out of the DLL search order.
    ASSERT_TRUE(SetDllDirectoryW(L"C:\\windows"));
    wchar_t dir[MAX_PATH] = L"unset";
    CUtil::FuckDLLHijack();
    EXPECT_EQ(0u, GetDllDirectoryW(MAX_PATH, dir));
    // The buffer held "unset" before, so an empty text shows that GetDllDirectoryW wrote to it.
    EXPECT_STREQ(L"", dir);
    // Null brings back the default search order for the tests that follow in this process.
    SetDllDirectoryW(nullptr);
}

namespace {

// Written by the recording functions and read by the hardening test. heapClass starts as a class
// other than the expected one, so a call that never came cannot look right.
struct HardeningCalls {
    HANDLE heap = nullptr;
    HEAP_INFORMATION_CLASS heapClass = HeapCompatibilityInformation;
    int heapCalls = 0;
    SIZE_T workingSetMin = 0, workingSetMax = 0;
    int workingSetCalls = 0;
} g_hardening;

// Stands in for the system function and only notes its arguments. The real setting could not be
// undone for the rest of the test process.
BOOL WINAPI RecordHeapSetInformation(HANDLE heap, HEAP_INFORMATION_CLASS cls, PVOID, SIZE_T) {
    g_hardening.heap = heap;
    g_hardening.heapClass = cls;
    ++g_hardening.heapCalls;
    return TRUE;
}

BOOL WINAPI RecordSetProcessWorkingSetSize(HANDLE, SIZE_T minimum, SIZE_T maximum) {
    g_hardening.workingSetMin = minimum;
    g_hardening.workingSetMax = maximum;
    ++g_hardening.workingSetCalls;
    return TRUE;
}

int g_depCalls = 0;
DWORD g_depFlags = 0;
BOOL WINAPI RecordSetProcessDEPPolicy(DWORD flags) {
    ++g_depCalls;
    g_depFlags = flags;
    return TRUE;
}

typedef FARPROC(WINAPI* GetProcAddressFn)(HMODULE, LPCSTR);
GetProcAddressFn g_getProcAddress = nullptr;
FARPROC WINAPI LookUpRecordingDep(HMODULE module, LPCSTR name) {
    // GetProcAddress also takes an ordinal, a small number in place of a text pointer. The HIWORD
    // check keeps strcmp from reading such a number as an address. Other lookups go on to the real
    // function.
    if (HIWORD(name) && strcmp(name, "SetProcessDEPPolicy") == 0)
        return reinterpret_cast<FARPROC>(&RecordSetProcessDEPPolicy);
    return g_getProcAddress(module, name);
}

}  // namespace

// Each hardening call asks the system for what it promises.
TEST(Processes, HardeningAndMemoryCallsAskTheSystemForTheirSetting) {
    DWORD before = HandleCount();
    {
        // The inner block limits the life of the patches to the two calls under test.
        ImportPatch heap("HeapSetInformation", reinterpret_cast<void*>(&RecordHeapSetInformation));
        ImportPatch workingSet("SetProcessWorkingSetSize", reinterpret_cast<void*>(&RecordSetProcessWorkingSetSize));
        // Without both patches the real functions would run and change this process, so the test
        // stops here.
        ASSERT_TRUE(heap.patched() && workingSet.patched());
        CUtil::EnableTerminationOnHeapCorruption();
        CUtil::OptimizeMemory();
    }
    EXPECT_EQ(g_hardening.heapCalls, 1);
    EXPECT_EQ(g_hardening.heap, GetProcessHeap());
    EXPECT_EQ(g_hardening.heapClass, HeapEnableTerminationOnCorruption);
    EXPECT_EQ(g_hardening.workingSetCalls, 1);
    EXPECT_EQ(g_hardening.workingSetMin, (SIZE_T)-1);  // both -1: trim the working set
    EXPECT_EQ(g_hardening.workingSetMax, (SIZE_T)-1);

    {
        ImportPatch lookUp("GetProcAddress", reinterpret_cast<void*>(&LookUpRecordingDep));
        ASSERT_TRUE(lookUp.patched());
        // Must be set before EnableDEPProtect runs, because the replacement passes other names on
        // through this pointer. SetProcessDEPPolicy is caught here because the code looks it up by
        // name at run time.
        g_getProcAddress = reinterpret_cast<GetProcAddressFn>(lookUp.original());
        CUtil::EnableDEPProtect();
    }
    EXPECT_EQ(g_depCalls, 1);
    EXPECT_EQ(g_depFlags, static_cast<DWORD>(PROCESS_DEP_ENABLE));
    EXPECT_EQ(before, HandleCount());
}

namespace {

// Copies of the probe in two folders: the same executable name, two paths.
struct TwoCopies {
    // Declared first and so destroyed last: the sleepers are ended and their handles closed before
    // the folder with their programs goes.
    ScratchDir dir;
    std::wstring a, b;
    std::vector<vorello::unique_handle> started;
    TwoCopies() {
        CreateDirectoryW(dir.Path(L"a").c_str(), nullptr);
        CreateDirectoryW(dir.Path(L"b").c_str(), nullptr);
        a = dir.Path(L"a\\") + kProbe;
        b = dir.Path(L"b\\") + kProbe;
        CopyFileW(ProbePath().c_str(), a.c_str(), FALSE);
        CopyFileW(ProbePath().c_str(), b.c_str(), FALSE);
    }
    // Returns once the sleeper runs, so its modules can be read.
    HANDLE Start(const std::wstring& exe) {
        wchar_t name[64];
        // The number of sleepers started so far makes the event name unique within the run: 0 for
        // the first, 1 for the second.
        _snwprintf(name, 63, L"vc-procs-ready-%lu-%u", GetCurrentProcessId(), (unsigned)started.size());
        name[63] = 0;
        vorello::unique_event ready;
        if (!ready.create(true, false, name)) return nullptr;
        HANDLE h = CUtil::CreateProcessWithCurrentProcessToken2(exe.c_str(), (std::wstring(L"sleep ") + name).c_str(),
                                                                nullptr);
        if (!h) return nullptr;
        // Stored before the wait, so the destructor also ends a sleeper that never becomes ready.
        // The list owns the handle and callers only borrow it.
        started.emplace_back(h);
        HANDLE both[] = {ready.get(), h};
        // Index 0 is the ready event. If the process ends first the result is WAIT_OBJECT_0 + 1,
        // which gives null just as a time-out does.
        return WaitForMultipleObjects(2, both, FALSE, 20000) == WAIT_OBJECT_0 ? h : nullptr;
    }
    ~TwoCopies() {
        for (const vorello::unique_handle& h : started) {
            TerminateProcess(h.get(), 99);
            WaitForSingleObject(h.get(), 5000);
        }
    }
};

// Gives a path whose case differs from the real one, so the tests also show that case is ignored
// when paths are compared.
CString Upper(const std::wstring& s) {
    CString u(s.c_str());
    u.MakeUpper();
    return u;
}

}  // namespace

TEST(Processes, EndByPathComparesTheFirstModuleNotJustTheName) {
    TwoCopies copies;
    HANDLE a = copies.Start(copies.a);
    HANDLE b = copies.Start(copies.b);
    ASSERT_TRUE(a && b);
    DWORD before = HandleCount();
    EXPECT_EQ(1, CUtil::TerminalProcessByAppPath(Upper(copies.b)));
    EXPECT_TRUE(Ends(b));
    // Waits 200 ms rather than 0, so that a copy ended by mistake has time to show it.
    EXPECT_FALSE(Ends(a, 200));
    EXPECT_EQ(before, HandleCount());

    // Never this process, even by its own path.
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The result is 1 although nothing was ended, so 1 does not mean that a process was found and
    // ended.
    EXPECT_EQ(1, CUtil::TerminalProcessByAppPath(self));

    LogLines lines;
    // The cast selects the form that takes one path, as there is another for a list. Null is
    // logged and answered with 0.
    EXPECT_EQ(0, CUtil::TerminalProcessByAppPath(static_cast<const wchar_t*>(nullptr)));
    EXPECT_TRUE(lines.Has(L"Assert failed!! File:util, line:")) << lines.All();
    EXPECT_TRUE(lines.Has(L"operation:lpszAppPath")) << lines.All();
}

TEST(Processes, EndByPathListTriesOnlyTheFirstPathNamingTheProcess) {
    TwoCopies copies;
    HANDLE a = copies.Start(copies.a);
    ASSERT_NE(nullptr, a);
    // b's path names the same executable, so it alone is compared for a.
    std::vector<CString> bFirst = {Upper(copies.b), Upper(copies.a)};
    EXPECT_EQ(1, CUtil::TerminalProcessByAppPath(bFirst));
    // The call lower-cases the caller's own list in place, so both entries have changed even
    // though no process was ended.
    EXPECT_STREQ(CString(copies.b.c_str()).MakeLower(), bFirst[0]);
    EXPECT_STREQ(CString(copies.a.c_str()).MakeLower(), bFirst[1]);
    EXPECT_FALSE(Ends(a, 200));

    // other.exe names a different program and is passed over. The first entry that names the probe
    // is now a's own path, so a is ended.
    std::vector<CString> aFirst = {CString(L"c:\\elsewhere\\other.exe"), Upper(copies.a), Upper(copies.b)};
    EXPECT_EQ(1, CUtil::TerminalProcessByAppPath(aFirst));
    EXPECT_TRUE(Ends(a));

    LogLines lines;
    std::vector<CString> none;
    EXPECT_EQ(0, CUtil::TerminalProcessByAppPath(none));
    EXPECT_TRUE(lines.Has(L"operation:!vecAppPaths.empty()")) << lines.All();
}
