// The logging front end: line formats, the callback path, the switches and
// the sinks' view of the lines. These run in a program of their own: the log
// queue ends for good when the pool stops, as the pool's tests make it do.
// Releasing or closing the logger is for good too, so those cases run in the
// unload probe (tests/foundation/lifetime_test.cpp).
#include <gtest/gtest.h>
#include <windows.h>

#include <cwchar>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "cachepathmgr.h"
#include "childprocess.h"
#include "loger.h"
#include "scratchdir.h"
#include "syncpoints.h"

namespace {

// Lines as one sink saw them, descrambled. Never freed: the logger keeps its
// sinks until the library unloads, after this program's own statics are gone.
struct LineStore {
    // Guards `lines`, which the logging side fills through Add while the test thread reads it
    // through Take and WaitFor.
    CRITICAL_SECTION lock;
    // Auto-reset event, initially unset. Several Adds before one wait collapse into a single
    // wake-up, so a waiter must rescan the whole list and not count signals.
    HANDLE arrived;
    std::vector<std::wstring> lines;
    LineStore() {
        InitializeCriticalSection(&lock);
        arrived = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    }
    void Add(const std::wstring& line) {
        EnterCriticalSection(&lock);
        lines.push_back(line);
        LeaveCriticalSection(&lock);
        // Set after the lock is released, so a woken waiter does not block at once on the section
        // this thread still holds.
        SetEvent(arrived);
    }
    // Swaps the list out under the lock and leaves the store empty. A second Take returns just
    // what came in between, so a test that checks the same lines twice must keep the returned
    // vector.
    std::vector<std::wstring> Take() {
        EnterCriticalSection(&lock);
        std::vector<std::wstring> out;
        out.swap(lines);
        LeaveCriticalSection(&lock);
        return out;
    }
    // Waits until a line holding `marker` arrived (the log worker keeps the
    // posting order, so every earlier line has arrived too). The time-out
    // only guards against a hang.
    bool WaitFor(const std::wstring& marker) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 0x20, that is 32 ms.
        for (DWORD start = GetTickCount(); GetTickCount() - start < 10000;) {
            EnterCriticalSection(&lock);
            bool seen = false;
            // The matching line stays in the store, so the Take that follows a wait still returns
            // it along with the earlier ones.
            for (size_t i = 0; i < lines.size() && !seen; ++i) seen = lines[i].find(marker) != std::wstring::npos;
            LeaveCriticalSection(&lock);
            if (seen) return true;
            // A line added between the scan and this wait leaves the event set, so the wait
            // returns at once. The 100 ms limit brings the loop back to its overall time check
            // when nothing arrives.
            WaitForSingleObject(arrived, 100);
        }
        return false;
    }
};

// Undoes the key layer on each line and hands the plain text to a store. The sink does not own the
// store, which must therefore outlive it.
class RecordingSink : public LogProvider {
public:
    RecordingSink(int type, LineStore* store, unsigned char key) : LogProvider(type), store_(store), key_(key) {}
    int Write(const wchar_t* text, unsigned long length) override {
        std::wstring line(text, length);
        // Going through signed char sign-extends the key: 0x41 becomes 0x0041, but 0x9C becomes
        // 0xFF9C and flips the high byte of each character as well. XOR with the same value
        // restores the text, so the widening here must match the worker's.
        const wchar_t k = static_cast<wchar_t>(static_cast<short>(static_cast<signed char>(key_)));
        for (size_t i = 0; i < line.size(); ++i) line[i] ^= k;
        store_->Add(line);
        // `length` counts wide characters of two bytes each. GetLogFileSizeSumsTheSinks depends on
        // this running total.
        m_nTotalBytes += length * 2;
        return 1;
    }

private:
    LineStore* store_;
    unsigned char key_;
};

LineStore* g_file = nullptr;    // the sink of type 1
LineStore* g_memory = nullptr;  // the sink of type 2

// Lines the callback received.
LineStore* g_callbackLines = nullptr;
// Keeps the level of the latest callback only, so a test should read it after logging a single
// line.
volatile unsigned long g_callbackLevel = 0;
// Runs before the logging call returns, which is why the tests read callback lines without a Sync.
// The text comes unscrambled, so it is stored as it is.
void __cdecl RecordCallback(unsigned long level, const wchar_t* line) {
    g_callbackLevel = level;
    g_callbackLines->Add(line);
}

// Keeps empty parts: "a\t\tb" gives three, a text without the separator gives one, and a trailing
// separator adds an empty last part. Tests count fields with it, so a tab inside a message would
// raise the count.
std::vector<std::wstring> Split(const std::wstring& s, wchar_t sep) {
    std::vector<std::wstring> parts;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        parts.push_back(s.substr(start, at == std::wstring::npos ? std::wstring::npos : at - start));
        if (at == std::wstring::npos) return parts;
        start = at + 1;
    }
}

// Checks the shape alone: 23 characters, a digit at each # and the exact separator elsewhere.
// Ranges are not checked, so a month of 99 would pass.
bool IsTimeText(const std::wstring& t) {
    // "%04d-%02d-%02d %02d:%02d:%02d:%03d"
    const wchar_t* shape = L"####-##-## ##:##:##:###";
    if (t.size() != wcslen(shape)) return false;
    for (size_t i = 0; i < t.size(); ++i) {
        if (shape[i] == L'#' ? !iswdigit(t[i]) : t[i] != shape[i]) return false;
    }
    return true;
}

std::wstring Num(unsigned long n) { return std::to_wstring(n); }

// Lines that hold `part`, in arrival order (other tests' threads may log too).
std::vector<std::wstring> With(const std::vector<std::wstring>& lines, const std::wstring& part) {
    std::vector<std::wstring> out;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find(part) != std::wstring::npos) out.push_back(lines[i]);
    return out;
}

// Callback lines of the calling thread only.
std::vector<std::wstring> OwnCallbackLines() {
    // Take empties the store, so lines of other threads are discarded here and a second call does
    // not see the same lines again.
    std::vector<std::wstring> all = g_callbackLines->Take(), own;
    for (size_t i = 0; i < all.size(); ++i) {
        std::vector<std::wstring> f = Split(all[i], L'\t');
        // A callback line is letter, module, thread, time, message, so the thread id is field 2.
        // In a sink line, which has no module, it is field 1.
        if (f.size() >= 3 && f[2] == Num(GetCurrentThreadId())) own.push_back(all[i]);
    }
    return own;
}

class LogerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // The stores are made once per process. Running the suite again, as with a gtest repeat,
        // must not add a second pair of sinks, or each line would be recorded twice.
        if (g_file) return;
        g_file = new LineStore;
        g_memory = new LineStore;
        g_callbackLines = new LineStore;
        CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
        ASSERT_TRUE(loger.IsValid());
        ASSERT_TRUE(loger->AddProvider(new RecordingSink(1, g_file, loger->GetKeyByte())));
        ASSERT_TRUE(loger->AddProvider(new RecordingSink(2, g_memory, loger->GetKeyByte())));
    }
    // The order matters. The callback goes first, since it would take the sync line away from the
    // sinks; then the switches, which an earlier test may have left off; then Sync, so that late
    // lines of earlier tests have arrived before the Takes throw them away.
    void SetUp() override {
        SetLogCallback(nullptr);
        Loger::Instance(0, 0, CString())->ChangeLogLevel(1, 1);
        Loger::Instance(0, 0, CString())->ChangeLogLevel(2, 1);
        Sync();
        g_file->Take();
        g_memory->Take();
        g_callbackLines->Take();
    }
    // A failed ASSERT returns from the test body before its own reset, so the callback is cleared
    // here too.
    void TearDown() override { SetLogCallback(nullptr); }

    // Every line logged before this has reached both sinks afterwards.
    static void Sync() {
        // A growing number keeps an old marker from ending a new wait: "sync-marker-12" does not
        // occur in any earlier marker.
        static int n = 0;
        std::wstring marker = L"sync-marker-" + Num(++n);
        // File flag 1 sends the marker to both sinks. It needs the callback cleared and at least
        // one switch on; otherwise the waits below run into their time-out.
        vorello::WriteLog(1, 1, L"%s", marker.c_str());
        ASSERT_TRUE(g_file->WaitFor(marker));
        ASSERT_TRUE(g_memory->WaitFor(marker));
    }
    static bool Holds(const std::vector<std::wstring>& lines, const std::wstring& part) {
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].find(part) != std::wstring::npos) return true;
        return false;
    }
};

TEST_F(LogerTest, SinkLineHasLetterThreadTimeAndMessage) {
    vorello::WriteLog(1, 4, L"disk %s is %d%% full", L"C:", 93);
    Sync();
    // Take also returns the sync line, so the test's own line is picked out by its text.
    std::vector<std::wstring> lines = With(g_file->Take(), L"disk C:");
    ASSERT_EQ(lines.size(), 1u);
    const std::wstring& line = lines[0];
    ASSERT_EQ(line.back(), L'\n');
    // The newline is cut off first so that the last field can be compared with the bare message.
    std::vector<std::wstring> f = Split(line.substr(0, line.size() - 1), L'\t');
    ASSERT_EQ(f.size(), 4u) << line;
    EXPECT_EQ(f[0], L"[E]");
    EXPECT_EQ(f[1], Num(GetCurrentThreadId()));
    EXPECT_TRUE(IsTimeText(f[2])) << f[2];
    EXPECT_EQ(f[3], L"disk C: is 93% full");
}

// Levels are matched as whole values, not as bit masks: 3 combines the bits of 1 and 2 and still
// gets [D], the letter for each unlisted value.
TEST_F(LogerTest, LevelLetters) {
    struct Case {
        unsigned long level;
        const wchar_t* prefix;
    } cases[] = {{1, L"[D]\t"}, {2, L"[I]\t"}, {4, L"[E]\t"}, {8, L"[C]\t"},
                 {0, L"[D]\t"}, {3, L"[D]\t"}, {16, L"[D]\t"}, {0xFFFFFFFF, L"[D]\t"}};
    for (const Case& c : cases) vorello::WriteLog(1, c.level, L"level %lu", c.level);
    Sync();
    std::vector<std::wstring> lines = With(g_file->Take(), L"\tlevel ");
    ASSERT_EQ(lines.size(), 8u);
    for (size_t i = 0; i < 8; ++i) {
        EXPECT_EQ(lines[i].substr(0, 4), cases[i].prefix) << cases[i].level;
        // The newline in the searched text keeps "level 1" from matching "level 16".
        EXPECT_NE(lines[i].find(L"level " + Num(cases[i].level) + L"\n"), std::wstring::npos);
    }
    // The callback path chooses the same letters.
    SetLogCallback(RecordCallback);
    for (const Case& c : cases) vorello::WriteLog(1, c.level, L"cb level");
    SetLogCallback(nullptr);
    lines = OwnCallbackLines();
    ASSERT_EQ(lines.size(), 8u);
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(lines[i].substr(0, 4), cases[i].prefix) << cases[i].level;
}

TEST_F(LogerTest, SinksReceiveScrambledText) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    // With a zero key the XOR would change nothing, and the readable line below would prove
    // nothing about scrambling.
    EXPECT_NE(loger->GetKeyByte(), 0);
    EXPECT_GE(loger->GetKeyLetter(), L'A');
    EXPECT_LE(loger->GetKeyLetter(), L'Z');
    // RecordingSink undoes the key layer; a line that reads right proves the
    // worker applied exactly that layer.
    vorello::WriteLog(1, 2, L"plain text");
    Sync();
    EXPECT_TRUE(Holds(g_memory->Take(), L"\tplain text\n"));
}

TEST_F(LogerTest, FileFlagZeroSkipsTheFileSinkOnly) {
    vorello::WriteLog(0, 2, L"ring only");
    vorello::WriteLog(1, 2, L"both sinks");
    Sync();
    // Each store is taken once and kept, because two checks are made on each list.
    std::vector<std::wstring> file = g_file->Take(), memory = g_memory->Take();
    EXPECT_FALSE(Holds(file, L"ring only"));
    EXPECT_TRUE(Holds(file, L"both sinks"));
    EXPECT_TRUE(Holds(memory, L"ring only"));
    EXPECT_TRUE(Holds(memory, L"both sinks"));
}

TEST_F(LogerTest, LongMessageIsCutAt1024000Characters) {
    // Ten characters too long, with a y at the last index that must survive. With a limit of
    // 1024000 that is index 1023999, and the newline follows at 1024000; a cut one character early
    // would lose the y.
    std::wstring big(Loger::kMaxMessage + 10, L'x');
    big[Loger::kMaxMessage - 1] = L'y';
    vorello::WriteLog(1, 1, L"%s", big.c_str());
    Sync();
    std::vector<std::wstring> lines = With(g_file->Take(), L"\txxxxxxxx");
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::wstring> f = Split(lines[0], L'\t');
    ASSERT_EQ(f.size(), 4u);
    ASSERT_EQ(f[3].size(), static_cast<size_t>(Loger::kMaxMessage) + 1);  // with the newline
    EXPECT_EQ(f[3][Loger::kMaxMessage - 1], L'y');
    EXPECT_EQ(f[3][Loger::kMaxMessage], L'\n');
}

TEST_F(LogerTest, WideFormatReadsPercentSAsWideText) {
    vorello::WriteLog(1, 1, L"[%s|%d|%u|%c]", L"wide", -5, 7u, L'z');
    Sync();
    EXPECT_TRUE(Holds(g_file->Take(), L"\t[wide|-5|7|z]\n"));
}

// The assertion line replaces the message and carries [E], although the call asked for level 1.
TEST_F(LogerTest, NullFormatWritesTheAssertionLine) {
    vorello::WriteLog(1, 1, nullptr);
    Sync();
    std::vector<std::wstring> lines = With(g_file->Take(), L"operation:lpszFormat");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 4), L"[E]\t");
    EXPECT_NE(lines[0].find(L"\tAssert failed!! File:loger, line:"), std::wstring::npos) << lines[0];
    EXPECT_NE(lines[0].find(L", operation:lpszFormat\n"), std::wstring::npos) << lines[0];
}

TEST_F(LogerTest, ZvpCheckWritesTheAssertionLineWithThisFile) {
    // The expected number is that of the very next line, so nothing may be inserted between this
    // one and the check.
    int line = __LINE__ + 1;
    EXPECT_FALSE(ZVP_CHECK(1 + 1 == 3));
    Sync();
    EXPECT_TRUE(Holds(g_file->Take(),
                      L"\tAssert failed!! File:loger_test, line:" + Num(line) + L", operation:1 + 1 == 3\n"));
}

TEST_F(LogerTest, StopLogDropsLinesUntilASwitchIsOnAgain) {
    vorello::StopLog();
    vorello::WriteLog(1, 1, L"dropped while stopped");
    // One switch is enough to let lines through to both sinks again. Without this the sync line
    // would be dropped as well and Sync would fail.
    Loger::Instance(0, 0, CString())->ChangeLogLevel(2, 1);
    Sync();
    EXPECT_FALSE(Holds(g_file->Take(), L"dropped while stopped"));
    EXPECT_FALSE(Holds(g_memory->Take(), L"dropped while stopped"));
}

TEST_F(LogerTest, StopLogOfOneTypeKeepsBothSinks) {
    // The switches are only an all-off gate: with the ring's switch on, the
    // file sink still gets every line.
    vorello::StopLog(1);
    vorello::WriteLog(1, 1, L"after stopping type 1");
    Sync();
    EXPECT_TRUE(Holds(g_file->Take(), L"after stopping type 1"));
    EXPECT_TRUE(Holds(g_memory->Take(), L"after stopping type 1"));
}

// Both switches are off when the types above two are tried, so if one of them turned a switch on,
// the line logged next would show up.
TEST_F(LogerTest, ChangeLogLevelIgnoresTypesAboveTwo) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    vorello::StopLog();
    for (unsigned long type : {3ul, 4ul, 100ul}) loger->ChangeLogLevel(type, 1);
    vorello::WriteLog(1, 1, L"must stay dropped");
    // Comes after the line under test: logging has to be on for Sync, but must still be off when
    // that line is posted.
    loger->ChangeLogLevel(1, 1);
    Sync();
    EXPECT_FALSE(Holds(g_file->Take(), L"must stay dropped"));
}

TEST_F(LogerTest, ManyThreadsLoseNothingAndKeepEachThreadsOrder) {
    // Lines with an odd number go to both sinks and even ones skip the file, so the memory store
    // must end up with all 4 x 2000.
    const int kThreads = 4, kLines = 2000;  // far more than the pooled buffers
    std::vector<std::thread> threads;
    testsync::Gate go;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &go] {
            // Holds the threads until all have been created, so that their logging overlaps.
            go.WaitOpen(5000);
            for (int i = 0; i < kLines; ++i) vorello::WriteLog(i & 1, 2, L"mt %d %d", t, i);
        });
    go.Open();
    for (auto& th : threads) th.join();
    Sync();
    std::vector<std::wstring> lines = g_memory->Take();
    int next[kThreads] = {};
    for (const std::wstring& line : lines) {
        size_t at = line.find(L"\tmt ");
        if (at == std::wstring::npos) continue;
        int t = -1, i = -1;
        ASSERT_EQ(swscanf(line.c_str() + at, L"\tmt %d %d", &t, &i), 2);
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(i, next[t]) << "thread " << t;
        // Continues from the number just seen, so one lost line gives one failure in the loop: if
        // 5 is missing, 6 fails against 5 and 7 is then expected.
        next[t] = i + 1;
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kLines) << "thread " << t;
}

// Log bypasses the callback even while one is set. Its first argument does not appear in the
// message, and the line gets the letter [D].
TEST_F(LogerTest, LogGoesToTheLoggerEvenWithACallback) {
    SetLogCallback(RecordCallback);
    vorello::Log(L"ignored", L"detail %d", 42);
    SetLogCallback(nullptr);
    Sync();
    std::vector<std::wstring> lines = With(g_file->Take(), L"\tdetail 42\n");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 4), L"[D]\t");
    EXPECT_TRUE(OwnCallbackLines().empty());
}

TEST_F(LogerTest, CallbackLineNamesTheModuleOfTheFormat) {
    SetLogCallback(RecordCallback);
    vorello::WriteLog(0, 2, L"to the host %d", 7);
    SetLogCallback(nullptr);
    std::vector<std::wstring> lines = OwnCallbackLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(g_callbackLevel, 2u);
    const std::wstring& line = lines[0];
    ASSERT_EQ(line.back(), L'\n');
    std::vector<std::wstring> f = Split(line.substr(0, line.size() - 1), L'\t');
    ASSERT_EQ(f.size(), 5u) << line;
    EXPECT_EQ(f[0], L"[I]");
    // The format literal lives in this test program, so its file name is expected. Renaming the
    // program breaks this check and the log names expected in
    // LogNamesFollowTheCacheFolderAndTheProcess.
    EXPECT_EQ(f[1], L"logging_tests.exe");
    EXPECT_EQ(f[2], Num(GetCurrentThreadId()));
    EXPECT_TRUE(IsTimeText(f[3])) << f[3];
    EXPECT_EQ(f[4], L"to the host 7");
}

TEST_F(LogerTest, WithACallbackNothingReachesTheSinks) {
    SetLogCallback(RecordCallback);
    vorello::WriteLog(1, 4, L"host only");
    DoCommonLogW(L"host only too", 1);
    // Must come before Sync, whose marker would otherwise go to the callback and not reach the
    // sinks.
    SetLogCallback(nullptr);
    Sync();
    EXPECT_EQ(OwnCallbackLines().size(), 2u);
    EXPECT_FALSE(Holds(g_file->Take(), L"host only"));
    EXPECT_FALSE(Holds(g_memory->Take(), L"host only"));
}

TEST_F(LogerTest, CallbackMessageIsCutAt204799Characters) {
    std::wstring big(300000, L'q');
    SetLogCallback(RecordCallback);
    vorello::WriteLog(1, 1, L"%s", big.c_str());
    SetLogCallback(nullptr);
    std::vector<std::wstring> lines = OwnCallbackLines();
    ASSERT_EQ(lines.size(), 1u);
    std::vector<std::wstring> f = Split(lines[0], L'\t');
    ASSERT_EQ(f.size(), 5u);
    // The extra one is the newline, which comes on top of the cut message: 204799 + 1 = 204800
    // characters.
    EXPECT_EQ(f[4].size(), static_cast<size_t>(Loger::kMaxCallbackMessage) + 1);
}

// The percent sequences must come out unchanged; read as a format they would fetch arguments that
// were not passed. An empty text still gives a line, ending in the tab before the message and the
// newline.
TEST_F(LogerTest, CommonLogTextIsTheMessageNotAFormat) {
    SetLogCallback(RecordCallback);
    DoCommonLogW(L"100% %s %d %n", 1);
    DoCommonLog("ansi %s %x", 0);
    DoCommonLogW(L"", 1);
    SetLogCallback(nullptr);
    std::vector<std::wstring> lines = OwnCallbackLines();
    ASSERT_EQ(lines.size(), 3u);
    for (const std::wstring& line : lines) {
        EXPECT_EQ(line.substr(0, 4), L"[I]\t");
        EXPECT_EQ(Split(line, L'\t')[1], L"VorelloCommon.dll");
    }
    EXPECT_NE(lines[0].find(L"\t100% %s %d %n\n"), std::wstring::npos) << lines[0];
    EXPECT_NE(lines[1].find(L"\tansi %s %x\n"), std::wstring::npos) << lines[1];
    EXPECT_EQ(lines[2].substr(lines[2].size() - 2), L"\t\n");
}

TEST_F(LogerTest, BadInputGivesAnAssertionLineAndNoCrash) {
    SetLogCallback(RecordCallback);
    DoCommonLogW(nullptr, 1);
    DoCommonLog(nullptr, 1);
    // Without a callback the same call writes an assertion line to the sinks. Here it adds none,
    // so two lines are expected from three calls.
    vorello::WriteLog(1, 1, nullptr);  // no line on the callback path
    SetLogCallback(nullptr);
    std::vector<std::wstring> lines = OwnCallbackLines();
    ASSERT_EQ(lines.size(), 2u);
    for (const std::wstring& line : lines) {
        EXPECT_EQ(line.substr(0, 4), L"[E]\t");
        EXPECT_NE(line.find(L"\tAssert failed!! File:loger, line:"), std::wstring::npos) << line;
        EXPECT_NE(line.find(L", operation:text != nullptr\n"), std::wstring::npos) << line;
    }
}

TEST_F(LogerTest, InitLogAfterTheFirstLineDoesNotMoveTheLog) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    CString before, after;
    loger->GetLogFilePath(before);
    CString root = Loger::GetLogRoot();

    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // A folder of this name must not exist beforehand, because the test takes its absence as proof
    // that InitLog did not create it.
    CString elsewhere = CString(temp) + L"vc-initlog-elsewhere";
    vorello::InitLog(0, 0, elsewhere);
    loger->GetLogFilePath(after);
    EXPECT_EQ(after, before);
    EXPECT_EQ(Loger::GetLogRoot(), root);
    EXPECT_EQ(GetFileAttributesW(elsewhere), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(vorello::ResetLog(), 1);
}

TEST_F(LogerTest, LogNamesFollowTheCacheFolderAndTheProcess) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    CString root = Loger::GetLogRoot();
    EXPECT_EQ(root, CCachePathMgr::Instance().GetCachePath());
    // 29 is the length of the expected tail, three folder names with their backslashes: 8 + 8 +
    // 13.
    EXPECT_EQ(std::wstring(root.Right(29)), L"Halvern\\Vorello\\VorelloCache\\");
    EXPECT_NE(GetFileAttributesW(root) & FILE_ATTRIBUTE_HIDDEN, 0u);

    CString file, ring;
    loger->GetLogFilePath(file);
    loger->GetLogMemoryName(ring);
    CString prefix = root + L"Log\\logging_tests\\logging_tests(1957.2312)";
    ASSERT_EQ(file.Left(prefix.GetLength()), prefix);
    CString rest = file.Mid(prefix.GetLength());  // yyyymmddhhmmss.log + key letter
    // 14 digits of the time stamp, 4 characters of ".log" and the key letter make 19.
    ASSERT_EQ(rest.GetLength(), 19);
    for (int i = 0; i < 14; ++i) EXPECT_TRUE(iswdigit(rest[i])) << i;
    EXPECT_EQ(rest.Mid(14, 4), CString(L".log"));
    EXPECT_EQ(rest[18], loger->GetKeyLetter());

    CString expectRing;
    expectRing.Format(L"logging_tests%u_MemoryLog", GetCurrentProcessId());
    EXPECT_EQ(ring, expectRing);
}

TEST_F(LogerTest, GetLogFileSizeSumsTheSinks) {
    CZVPSharePtr<Loger, 0, 1> loger = Loger::Instance(0, 0, CString());
    unsigned long long before = loger->GetLogFileSize();
    vorello::WriteLog(1, 1, L"0123456789");
    // The bytes are counted when a sink's Write runs, so the lines must have arrived before the
    // size is read again.
    Sync();
    // Two sinks, each the line plus the sync line, two bytes a unit.
    EXPECT_GT(loger->GetLogFileSize(), before + 2 * 2 * 10);
}

// Logging must leave the thread's last error alone, so that a caller can log a failure first and
// read the code afterwards. Both the queue path and the callback path are checked.
TEST_F(LogerTest, LoggingKeepsTheCallersLastError) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    vorello::WriteLog(1, 4, L"open failed");
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    SetLogCallback(RecordCallback);
    SetLastError(ERROR_ACCESS_DENIED);
    DoCommonLogW(L"through the callback", 1);
    // Runs between the logging call and the check, so clearing the callback must keep the last
    // error too.
    SetLogCallback(nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// Folder of the host's own, given before the first line (a child process:
// here the logger is made already). The probe checks the folder was made,
// hidden and taken as the root, and that a later folder changes nothing.
TEST(InitLogFolder, FirstCallMakesTheFolderHiddenAndTakesItAsTheRoot) {
    ScratchDir dir;
    std::wstring folder = dir.Path(L"host-logs");  // does not exist yet
    // The quotes keep a path with spaces together as one argument. The child has a logger of its
    // own, and exit code 0 means its checks passed.
    EXPECT_EQ(vctest::RunChild(L"vc-initlog-probe.exe", L"\"" + folder + L"\""), 0);
    EXPECT_TRUE(ScratchDir::Exists(folder + L"\\Log\\vc-initlog-probe"));
    EXPECT_FALSE(ScratchDir::Exists(folder + L"-later"));
}

TEST(LogTimeStamp, FormatsLocalTime) {
    struct tm local = {};
    // The fields of tm are offsets: years count from 1900 and months from 0, so month 2 is March
    // and prints as 03.
    local.tm_year = 2024 - 1900;
    local.tm_mon = 2;
    local.tm_mday = 5;
    local.tm_hour = 6;
    local.tm_min = 7;
    local.tm_sec = 8;
    // A negative value lets the runtime work out whether daylight saving applies on that date; a
    // wrong fixed flag could shift the hour.
    local.tm_isdst = -1;
    __time64_t t = _mktime64(&local);
    ASSERT_NE(t, -1);
    // The time was built from local fields and is formatted as local time, so the result does not
    // depend on the machine's time zone. Single digits are padded: 5 gives 05.
    EXPECT_EQ(vorello::FormatLogTimeStamp(t), CString(L"20240305060708"));
}

}  // namespace
