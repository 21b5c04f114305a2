// The channel to the external process, against the stand-in
// VorelloExternal.exe beside this executable, and its message format and
// callee end on local pipes.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "childprocess.h"
#include "filepath.h"
#include "handles.h"
#include "importpatch.h"
#include "loglines.h"
#include "misc.h"
#include "processcallee.h"
#include "processcaller.h"
#include "handlecount.h"
#include "syncpoints.h"

using testsync::Gate;
using testsync::Thread;
using vorello::unique_handle;

namespace {

using vctest::HandleCount;

std::wstring ExternalPath() { return std::wstring(vorello::GetExeFolder().GetString()) + L"VorelloExternal.exe"; }

// Handles that WaitForInputIdle itself keeps per wait: none on Windows, one
// under Wine (it never closes the idle event it opens). The caller waits once
// per process it starts.
DWORD IdleWaitLeak() {
    static DWORD leak = [] {
        HANDLE process = vctest::StartChildIn(L"\"" + ExternalPath() + L"\"", L"");
        if (!process) return 0UL;
        DWORD before = HandleCount();
        WaitForInputIdle(process, 10000);
        DWORD after = HandleCount();
        TerminateProcess(process, 0);
        vctest::FinishChild(process, 10000);
        return after - before;
    }();
    return leak;
}

struct CallerReleaser {
    void operator()(IProcessCaller* c) const { c->Release(); }
};
typedef std::unique_ptr<IProcessCaller, CallerReleaser> CallerPtr;

CallerPtr MakeCaller(const wchar_t* file = L"channel-test", IProcessCallback* callback = nullptr,
                     int* id = nullptr) {
    CallerPtr caller(static_cast<IProcessCaller*>(vorello::CreateInstance("ProcessCaller")));
    if (caller) caller->Init(file, callback, id);
    return caller;
}

// One call; "<failed>" when it fails (the reply must then be null).
std::string Ask(IProcessCaller* caller, const std::string& request) {
    char* reply = reinterpret_cast<char*>(1);
    if (!caller->Call(request.c_str(), &reply)) {
        return reply ? "<failed with a reply>" : "<failed>";
    }
    if (!reply) return "<no reply>";
    std::string text = reply;
    CoTaskMemFree(reply);
    return text;
}

DWORD AskPid(IProcessCaller* caller) { return strtoul(Ask(caller, "pid").c_str(), nullptr, 10); }

// Writes bytes into a pipe from a thread of its own (the pipe buffer is
// small), then closes the write end when asked.
struct LocalPipe {
    unique_handle read, write;
    LocalPipe() {
        HANDLE r = nullptr, w = nullptr;
        CreatePipe(&r, &w, nullptr, 4096);
        read.reset(r);
        write.reset(w);
    }
};

std::string Message(const std::string& text) {
    uint32_t n = static_cast<uint32_t>(text.size() + 1);
    std::string m(reinterpret_cast<const char*>(&n), 4);
    return m + text + std::string(1, '\0');
}

std::string Prefix(uint32_t n) { return std::string(reinterpret_cast<const char*>(&n), 4); }

}  // namespace

// ---------------------------------------------------------------- message format

TEST(PipeMessage, ReadsWhatWasWrittenAndTheEmptyTextIsOneByte) {
    const std::string texts[] = {"", "a", "{\"file\": \"x\"}\n", std::string(1 << 20, 'q')};
    for (const std::string& text : texts) {
        LocalPipe pipe;
        bool written = false;
        Thread writer([&] { written = vorello::WritePipeMessage(pipe.write.get(), text.c_str()); });
        char* got = nullptr;
        ASSERT_TRUE(vorello::ReadPipeMessage(pipe.read.get(), &got));
        writer.Join();
        EXPECT_TRUE(written);
        EXPECT_EQ(std::string(got), text);
        CoTaskMemFree(got);
    }
    // The empty text travels as a length of 1 and its NUL.
    LocalPipe pipe;
    ASSERT_TRUE(vorello::WritePipeMessage(pipe.write.get(), ""));
    char raw[5] = {};
    DWORD n = 0;
    ASSERT_TRUE(ReadFile(pipe.read.get(), raw, 5, &n, nullptr));
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(std::string(raw, 5), Prefix(1) + std::string(1, '\0'));
}

TEST(PipeMessage, HostileInputFailsWithoutATextAndWithoutWaitingForMore) {
    struct Case {
        const char* name;
        std::string bytes;  // then the writer closes its end
        const wchar_t* line;
    };
    const Case cases[] = {
        {"length 0", Prefix(0), L"ReadPipeMessage, refused a message length of 0"},
        {"absurd length", Prefix(0xFFFFFFF0u) + "{}", L"ReadPipeMessage, refused a message length of 4294967280"},
        {"just above the cap", Prefix(vorello::kMaxPipeMessage + 1), L"refused a message length of 67108865"},
        {"longer than the data", Prefix(100) + "short", nullptr},
        {"cut in the length", std::string("\x05\x00", 2), nullptr},
        {"no NUL at the end", Prefix(5) + "hello", L"ReadPipeMessage, message of 5 bytes does not end with NUL"},
        {"nothing", "", nullptr},
    };
    for (const Case& c : cases) {
        LogLines log;
        LocalPipe pipe;
        DWORD put = 0;
        if (!c.bytes.empty())
            ASSERT_TRUE(WriteFile(pipe.write.get(), c.bytes.data(), static_cast<DWORD>(c.bytes.size()), &put, nullptr));
        pipe.write.reset();
        char* got = reinterpret_cast<char*>(1);
        EXPECT_FALSE(vorello::ReadPipeMessage(pipe.read.get(), &got)) << c.name;
        EXPECT_EQ(got, nullptr) << c.name;
        if (c.line) EXPECT_TRUE(log.Has(c.line)) << c.name << ": " << log.All();
    }
    // The reader that reads ahead fails alike, also when the broken bytes
    // came in the same read as a good message before them.
    for (const Case& c : cases) {
        LogLines log;
        LocalPipe pipe;
        std::string bytes = Message("first") + c.bytes;
        DWORD put = 0;
        ASSERT_TRUE(WriteFile(pipe.write.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr));
        pipe.write.reset();
        vorello::PipeMessageReader reader(pipe.read.get());
        char* got = nullptr;
        ASSERT_TRUE(reader.Read(&got)) << c.name;
        EXPECT_STREQ(got, "first") << c.name;
        CoTaskMemFree(got);
        got = reinterpret_cast<char*>(1);
        EXPECT_FALSE(reader.Read(&got)) << c.name;
        EXPECT_EQ(got, nullptr) << c.name;
        if (c.line) EXPECT_TRUE(log.Has(c.line)) << c.name << ": " << log.All();
    }
    // A message right at the cap is refused by the writer already.
    EXPECT_FALSE(vorello::WritePipeMessage(LocalPipe().write.get(), std::string(vorello::kMaxPipeMessage, 'z').c_str()));
}

// Gathered writes put out the bytes of one message after the other, and the
// reader that reads ahead gives back each text, across the sizes where
// writes are split and buffers grow.
TEST(PipeMessage, GatheredWritesAndReadAheadKeepEveryMessageApart) {
    const size_t sizes[] = {0, 1, 3, 1024, 65526, 65531, 65532, 65536, 70000, 200000, 0, 5};
    std::vector<std::string> texts;
    std::string expected;
    for (size_t i = 0; i < sizeof(sizes) / sizeof(sizes[0]); ++i) {
        texts.push_back(std::string(sizes[i], static_cast<char>('a' + i)));
        expected += Message(texts.back());
    }
    std::vector<const char*> pointers;
    for (const std::string& t : texts) pointers.push_back(t.c_str());

    LocalPipe pipe;
    bool written = false;
    Thread writer([&] {
        written = vorello::WritePipeMessages(pipe.write.get(), pointers.data(), pointers.size());
        pipe.write.reset();
    });
    std::string bytes;
    char chunk[65536];
    DWORD got = 0;
    while (ReadFile(pipe.read.get(), chunk, sizeof(chunk), &got, nullptr) && got) bytes.append(chunk, got);
    ASSERT_TRUE(writer.Join());
    EXPECT_TRUE(written);
    ASSERT_EQ(bytes.size(), expected.size());
    EXPECT_TRUE(bytes == expected);

    LocalPipe again;
    Thread feeder([&] {
        DWORD put = 0;
        WriteFile(again.write.get(), expected.data(), static_cast<DWORD>(expected.size()), &put, nullptr);
        again.write.reset();
    });
    vorello::PipeMessageReader reader(again.read.get());
    for (const std::string& t : texts) {
        char* text = nullptr;
        ASSERT_TRUE(reader.Read(&text)) << t.size();
        vorello::unique_cotaskmem owned(text);
        EXPECT_TRUE(t == text) << t.size();
    }
    char* none = reinterpret_cast<char*>(1);
    EXPECT_FALSE(reader.Read(&none));
    EXPECT_EQ(none, nullptr);
    ASSERT_TRUE(feeder.Join());

    // A text that cannot go stops the writes after the ones before it.
    LocalPipe stops;
    const char* withNull[] = {"one", nullptr, "three"};
    EXPECT_FALSE(vorello::WritePipeMessages(stops.write.get(), withNull, 3));
    stops.write.reset();
    bytes.clear();
    while (ReadFile(stops.read.get(), chunk, sizeof(chunk), &got, nullptr) && got) bytes.append(chunk, got);
    EXPECT_EQ(bytes, Message("one"));
}

// ---------------------------------------------------------------- callee end

TEST(ProcessCallee, TakesOnlyPipesAndQuitEndsTheWait) {
    IProcessCallee* callee = static_cast<IProcessCallee*>(vorello::CreateInstance("ProcessCallee"));
    ASSERT_NE(callee, nullptr);
    LocalPipe in, out;
    vorello::unique_event notAPipe;
    ASSERT_TRUE(notAPipe.create());
    Gate waiting;
    DWORD waiterId = 0;
    bool got = false;
    IProcessReader* reader = nullptr;
    IProcessWriter* writer = nullptr;
    Thread waiter([&] {
        waiterId = GetCurrentThreadId();
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        waiting.Open();
        got = callee->WaitForChannel(&reader, &writer);
    });
    ASSERT_TRUE(waiting.WaitOpen());
    // A hand-over of handles that are not pipes is refused, and they stay ours.
    ASSERT_TRUE(PostThreadMessageW(waiterId, WM_USER, reinterpret_cast<WPARAM>(notAPipe.get()),
                                   reinterpret_cast<LPARAM>(out.write.get())));
    ASSERT_TRUE(PostThreadMessageW(waiterId, WM_USER, 0x1234, 0x5678));
    // Then the real one.
    ASSERT_TRUE(PostThreadMessageW(waiterId, WM_USER, reinterpret_cast<WPARAM>(in.read.get()),
                                   reinterpret_cast<LPARAM>(out.write.get())));
    ASSERT_TRUE(waiter.Join());
    ASSERT_TRUE(got);
    ASSERT_NE(reader, nullptr);
    ASSERT_NE(writer, nullptr);
    in.read.release();  // now the reader's
    out.write.release();
    EXPECT_TRUE(SetEvent(notAPipe.get())) << "a refused handle was closed";
    ASSERT_TRUE(vorello::WritePipeMessage(in.write.get(), "request"));
    char* text = nullptr;
    ASSERT_TRUE(reader->Read(&text));
    EXPECT_STREQ(text, "request");
    CoTaskMemFree(text);
    ASSERT_TRUE(writer->Write("answer"));
    ASSERT_TRUE(vorello::ReadPipeMessage(out.read.get(), &text));
    EXPECT_STREQ(text, "answer");
    CoTaskMemFree(text);
    reader->Release();
    writer->Release();

    callee->Release();

    // Quit from another thread before any hand-over. A new callee: the one
    // above still names the ended waiter's thread, whose id may meanwhile be
    // another thread's (of any process), which would get the quit.
    callee = static_cast<IProcessCallee*>(vorello::CreateInstance("ProcessCallee"));
    ASSERT_NE(callee, nullptr);
    Gate waitingAgain;
    bool gotAgain = true;
    Thread second([&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        waitingAgain.Open();
        gotAgain = callee->WaitForChannel(&reader, &writer);
    });
    ASSERT_TRUE(waitingAgain.WaitOpen());
    // The callee records its thread as it starts waiting; Quit may come first.
    while (!callee->Quit()) Sleep(1);
    ASSERT_TRUE(second.Join());
    EXPECT_FALSE(gotAgain);
    EXPECT_EQ(reader, nullptr);
    EXPECT_EQ(writer, nullptr);
    callee->Release();
}

// The callee's reader takes messages written back to back apart, and a new
// handle never sees what was read ahead from the old one.
TEST(ProcessCallee, TheReaderKeepsEachPipesMessagesToItself) {
    IProcessCallee* callee = static_cast<IProcessCallee*>(vorello::CreateInstance("ProcessCallee"));
    ASSERT_NE(callee, nullptr);
    LocalPipe first, second, unused;
    IProcessReader* reader = nullptr;
    IProcessWriter* writer = nullptr;
    callee->CreateChannel(&reader, &writer, first.read.get(), unused.write.get());
    ASSERT_NE(reader, nullptr);
    first.read.release();  // now the reader's
    unused.write.release();
    const char* both[] = {"header", "request"};
    ASSERT_TRUE(vorello::WritePipeMessages(first.write.get(), both, 2));
    ASSERT_TRUE(vorello::WritePipeMessage(second.write.get(), "other pipe"));
    char* text = nullptr;
    ASSERT_TRUE(reader->Read(&text));
    EXPECT_STREQ(text, "header");
    CoTaskMemFree(text);
    reader->SetHandle(second.read.release());
    ASSERT_TRUE(reader->Read(&text));
    EXPECT_STREQ(text, "other pipe");
    CoTaskMemFree(text);
    reader->Release();
    writer->Release();
    callee->Release();
}

// ---------------------------------------------------------------- caller end

TEST(ProcessCaller, IdsOnlyGrowSoANewCallerNeverJoinsAnotherId) {
    int first = 0;
    CallerPtr a = MakeCaller(L"ids", nullptr, &first);
    ASSERT_TRUE(a);
    EXPECT_GT(first, 0);
    int shared = first;
    CallerPtr b = MakeCaller(L"ids", nullptr, &shared);
    EXPECT_EQ(shared, first);
    int second = 0;
    CallerPtr c = MakeCaller(L"ids", nullptr, &second);
    EXPECT_GT(second, first);
    c.reset();  // its entry goes
    int third = 0;
    CallerPtr d = MakeCaller(L"ids", nullptr, &third);
    EXPECT_GT(third, second);
    // Callers of one id share one process; another id has its own.
    DWORD pa = AskPid(a.get()), pb = AskPid(b.get()), pd = AskPid(d.get());
    EXPECT_NE(pa, 0u);
    EXPECT_EQ(pa, pb);
    EXPECT_NE(pa, pd);
}

TEST(ProcessCaller, BeforeInitNothingIsCalled) {
    CallerPtr caller(static_cast<IProcessCaller*>(vorello::CreateInstance("ProcessCaller")));
    ASSERT_TRUE(caller);
    EXPECT_EQ(Ask(caller.get(), "pid"), "<failed>");
    caller->Init(L"", nullptr, nullptr);
    EXPECT_EQ(Ask(caller.get(), "pid"), "<failed>");
}

TEST(ProcessCaller, RequestsAndRepliesOfEverySize) {
    CallerPtr caller = MakeCaller();
    EXPECT_EQ(Ask(caller.get(), "echo:hello"), "hello");
    EXPECT_EQ(Ask(caller.get(), "echo:"), "");
    EXPECT_EQ(Ask(caller.get(), "slow:200:late"), "late");
    EXPECT_EQ(Ask(caller.get(), "big:3000000").size(), 3000000u);
    std::string large = "size" + std::string(1 << 20, '.');
    EXPECT_EQ(Ask(caller.get(), large), std::to_string(large.size()));
    // Without a reply pointer the call ends once the request is out.
    EXPECT_TRUE(caller->Call("echo:unheard", nullptr));
    EXPECT_EQ(Ask(caller.get(), "echo:after"), "after");
}

TEST(ProcessCaller, CallersOfOneIdCallAtTheSameTime) {
    int id = 0;
    CallerPtr a = MakeCaller(L"together", nullptr, &id);
    CallerPtr b = MakeCaller(L"together", nullptr, &id);
    std::string ra, rb;
    testsync::Barrier start(2);
    {
        Thread ta([&] {
            start.ArriveAndWait();
            ra = Ask(a.get(), "slow:300:a");
        });
        Thread tb([&] {
            start.ArriveAndWait();
            rb = Ask(b.get(), "slow:300:b");
        });
    }
    EXPECT_EQ(ra, "a");
    EXPECT_EQ(rb, "b");
}

TEST(ProcessCaller, TwoHundredCallsLeaveNoHandleBehind) {
    // The first caller of a run makes what lives for the process (log queue, pool).
    {
        CallerPtr warm = MakeCaller();
        ASSERT_NE(AskPid(warm.get()), 0u);
    }
    DWORD leak = IdleWaitLeak();
    DWORD before = HandleCount();
    ASSERT_NE(before, 0u);
    {
        CallerPtr caller = MakeCaller();  // a new id: one process start
        for (int i = 0; i < 200; ++i) {
            std::string text = "n" + std::to_string(i);
            ASSERT_EQ(Ask(caller.get(), "echo:" + text), text) << "call " << i;
        }
    }
    EXPECT_EQ(HandleCount(), before + leak);
}

// Threads sharing one caller each get their own exchange and their own answer.
TEST(ProcessCaller, ThreadsSharingOneCallerGetTheirOwnReplies) {
    CallerPtr caller = MakeCaller();
    ASSERT_EQ(Ask(caller.get(), "echo:first"), "first");
    const int kThreads = 4, kCalls = 20;
    std::atomic<int> wrong{0};
    testsync::Barrier start(kThreads);
    {
        std::vector<std::unique_ptr<Thread>> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back(new Thread([&, t] {
                start.ArriveAndWait();
                for (int i = 0; i < kCalls; ++i) {
                    std::string text = std::to_string(t) + "/" + std::to_string(i) + std::string(t * 300, '.');
                    if (Ask(caller.get(), "echo:" + text) != text) ++wrong;
                }
            }));
        }
    }
    EXPECT_EQ(wrong.load(), 0);
}

// A process that ended while no monitor watched it (its starter closed) is
// replaced within the next call, which then succeeds.
TEST(ProcessCaller, AProcessThatEndedUnnoticedIsReplacedWithinTheCall) {
    int id = 0;
    CallerPtr starter = MakeCaller(L"unnoticed", nullptr, &id);
    CallerPtr stays = MakeCaller(L"unnoticed", nullptr, &id);
    DWORD first = AskPid(starter.get());
    ASSERT_NE(first, 0u);
    starter.reset();  // its exit monitor goes with it; the entry stays for the other caller
    {
        unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first));
        ASSERT_TRUE(process);
        ASSERT_TRUE(TerminateProcess(process.get(), 1));
        ASSERT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    }
    DWORD second = AskPid(stays.get());
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(Ask(stays.get(), "echo:on"), "on");
}

// A hand-over goes to the external process's main thread only. Once that
// thread has ended, the system may give its id to a new thread of any
// process (here one of ours, with a message queue): pipes posted there are
// never served, and the call would wait for its answer for ever.
TEST(ProcessCaller, AHandOverNeverReachesAThreadThatTookTheMainThreadsId) {
    CallerPtr caller = MakeCaller(L"main leaves");
    DWORD pid = AskPid(caller.get());
    ASSERT_NE(pid, 0u);
    unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, pid));
    ASSERT_TRUE(process);
    DWORD mainId = strtoul(Ask(caller.get(), "main-leaves").c_str(), nullptr, 10);
    ASSERT_NE(mainId, 0u);

    Gate ready, handedOver, stop;
    auto stranger = [&] {
        MSG msg;
        PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
        ready.Open();
        while (!stop.IsOpen()) {
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) Sleep(5);
            else if (msg.message == WM_USER) handedOver.Open();
        }
    };
    // Ids of ended threads come back after a few hundred others ended.
    std::unique_ptr<Thread> holder;
    for (int i = 0; i < 2000 && !holder; ++i) {
        std::unique_ptr<Thread> t(new Thread([&] {
            if (GetCurrentThreadId() == mainId) stranger();
        }));
        if (t->Id() == mainId) holder = std::move(t);
        else ASSERT_TRUE(t->Join());
    }
    if (holder) ASSERT_TRUE(ready.WaitOpen());

    std::string during;
    {
        Thread asker([&] { during = Ask(caller.get(), "echo:during"); });
        // A lost hand-over holds the call until the process ends.
        for (int waited = 0; !asker.Join(20) && waited < 10000; waited += 20)
            if (handedOver.IsOpen()) TerminateProcess(process.get(), 1);
    }
    stop.Open();
    if (holder) ASSERT_TRUE(holder->Join());
    EXPECT_FALSE(handedOver.IsOpen()) << "the hand-over went to a thread of this process";
    EXPECT_EQ(during, "<failed>");
    // The failed call closed the caller: a new process serves it.
    EXPECT_EQ(Ask(caller.get(), "echo:after"), "after");
    TerminateProcess(process.get(), 1);
}

TEST(ProcessCaller, EveryBrokenAnswerFailsTheCallAndTheNextCallWorks) {
    const char* kinds[] = {"short-close", "short-exit", "absurd", "zero",   "nonul",  "reply-nonul",
                           "notjson",     "array",      "noresult", "string", "number", "empty"};
    {
        // The first broken answer of a run writes the process's first log
        // line, which makes the log's own handles: not the caller's.
        CallerPtr warm = MakeCaller();
        ASSERT_EQ(Ask(warm.get(), "raw:absurd"), "<failed>");
        ASSERT_EQ(Ask(warm.get(), "echo:start"), "start");
    }
    DWORD leak = IdleWaitLeak();
    DWORD before = HandleCount();
    CallerPtr caller = MakeCaller();
    DWORD starts = 1;
    for (const char* kind : kinds) {
        EXPECT_EQ(Ask(caller.get(), std::string("raw:") + kind), "<failed>") << kind;
        // The failure closed the caller (its id's last): a new process serves it.
        EXPECT_EQ(Ask(caller.get(), "echo:again"), "again") << "after " << kind;
        ++starts;
    }
    EXPECT_EQ(Ask(caller.get(), "fail"), "<failed>");
    EXPECT_EQ(Ask(caller.get(), "echo:after a false result"), "after a false result");
    ++starts;
    caller.reset();
    EXPECT_EQ(HandleCount(), before + starts * leak);
}

TEST(ProcessCaller, ACrashMidCallFailsItAndTheNextCallStartsANewProcess) {
    CallerPtr caller = MakeCaller();
    DWORD first = AskPid(caller.get());
    ASSERT_NE(first, 0u);
    unique_handle process(OpenProcess(SYNCHRONIZE, FALSE, first));
    ASSERT_TRUE(process);
    EXPECT_EQ(Ask(caller.get(), "crash"), "<failed>");
    EXPECT_EQ(WaitForSingleObject(process.get(), 10000), WAIT_OBJECT_0);
    DWORD second = AskPid(caller.get());
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
}

namespace {

// Answers the external process's requests and counts the final "quit".
struct Callback : IProcessCallback {
    std::atomic<int> quits{0};
    std::atomic<int> requests{0};
    std::atomic<int> nullReplyPointers{0};
    Gate quit;
    void HandleRequest(const char* request, char** reply) override {
        if (strcmp(request, "quit") == 0) {
            if (reply) ++nullReplyPointers;  // must be null for the quit
            ++quits;
            quit.Open();
            return;
        }
        ++requests;
        if (!reply) return;
        std::string text = std::string("R:") + request;
        *reply = static_cast<char*>(CoTaskMemAlloc(text.size() + 1));
        memcpy(*reply, text.c_str(), text.size() + 1);
    }
};

LONG g_terminateThreadCalls = 0;
BOOL WINAPI CountTerminateThread(HANDLE, DWORD) {
    InterlockedIncrement(&g_terminateThreadCalls);
    return FALSE;
}

}  // namespace

TEST(ProcessCaller, CallbacksTravelOnTwoOneWayPipes) {
    Callback callback;
    CallerPtr caller = MakeCaller(L"callbacks", &callback);
    for (int i = 0; i < 5; ++i) {
        std::string text = "ping" + std::to_string(i);
        EXPECT_EQ(Ask(caller.get(), "callback:" + text), "cb:R:" + text);
    }
    EXPECT_EQ(callback.requests.load(), 5);
}

TEST(ProcessCaller, CloseCancelsTheCallbackThreadsReadWithoutKillingIt) {
    LogLines log;
    ImportPatch patch("TerminateThread", reinterpret_cast<void*>(&CountTerminateThread));
    Callback callback;
    IdleWaitLeak();
    DWORD before = 0;
    {
        CallerPtr warm = MakeCaller(L"close", &callback);
        ASSERT_EQ(Ask(warm.get(), "callback:x"), "cb:R:x");
    }
    before = HandleCount();
    {
        CallerPtr caller = MakeCaller(L"close", &callback);
        // Now its callback thread waits in a read on a pipe the live
        // external process holds open.
        ASSERT_EQ(Ask(caller.get(), "callback:y"), "cb:R:y");
    }
    EXPECT_EQ(g_terminateThreadCalls, 0);
    EXPECT_FALSE(log.Has(L"left to end")) << log.All();
    EXPECT_EQ(HandleCount(), before + IdleWaitLeak());
    // The external process lived on; each caller's close ended its channel
    // with one quit, as the process ending would have.
    EXPECT_EQ(callback.quits.load(), 2);
    EXPECT_EQ(callback.nullReplyPointers.load(), 0);
}

TEST(ProcessCaller, TheProcessEndingGivesOneQuitAndTheNextCallANewProcess) {
    Callback callback;
    int id = 0;
    CallerPtr caller = MakeCaller(L"quit", &callback, &id);
    CallerPtr other = MakeCaller(L"quit", nullptr, &id);
    DWORD first = AskPid(caller.get());
    ASSERT_NE(first, 0u);
    ASSERT_EQ(Ask(caller.get(), "callback:hi"), "cb:R:hi");
    {
        unique_handle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, first));
        ASSERT_TRUE(process);
        ASSERT_TRUE(TerminateProcess(process.get(), 1));
    }
    ASSERT_TRUE(callback.quit.WaitOpen());
    // The other caller of the id finds the process gone and starts a new one.
    DWORD second = AskPid(other.get());
    EXPECT_NE(second, 0u);
    EXPECT_NE(second, first);
    EXPECT_EQ(AskPid(caller.get()), second);
    EXPECT_EQ(Ask(caller.get(), "callback:again"), "cb:R:again");
    // The second process was started (and is watched) by the other caller,
    // which has no callback: closing this one adds no quit.
    caller.reset();
    EXPECT_EQ(callback.quits.load(), 1);
    EXPECT_EQ(callback.nullReplyPointers.load(), 0);
}

// A second caller of the id must not hand its pipes to a process that has no
// message queue yet: it waits until the first caller's start is done.
TEST(ProcessCaller, ASecondCallerWaitsUntilTheStartedProcessIsInputIdle) {
    unique_handle started(CreateEventW(nullptr, TRUE, FALSE, L"VcExternalSlowStart"));
    ASSERT_TRUE(started);
    SetEnvironmentVariableW(L"VC_EXTERNAL_SLOW_START", L"1500");
    int id = 0;
    CallerPtr first = MakeCaller(L"slow start", nullptr, &id);
    CallerPtr second = MakeCaller(L"slow start", nullptr, &id);
    std::string firstPid;
    Thread starter([&] { firstPid = Ask(first.get(), "pid"); });
    bool seen = WaitForSingleObject(started.get(), 10000) == WAIT_OBJECT_0;
    SetEnvironmentVariableW(L"VC_EXTERNAL_SLOW_START", nullptr);
    ASSERT_TRUE(seen);
    std::string secondPid = Ask(second.get(), "pid");
    ASSERT_TRUE(starter.Join());
    EXPECT_NE(secondPid, "<failed>");
    EXPECT_EQ(secondPid, firstPid);
}

TEST(ProcessCaller, EachClosingCallerSendsTheQuitHeader) {
    int id = 0;
    CallerPtr stays = MakeCaller(L"quits", nullptr, &id);
    int before = atoi(Ask(stays.get(), "quits:0").c_str());
    {
        CallerPtr goes = MakeCaller(L"quits", nullptr, &id);
        ASSERT_EQ(Ask(goes.get(), "echo:x"), "x");
    }
    // The header is served on a thread of the external process of its own:
    // the stand-in answers once it counted it.
    int after = atoi(Ask(stays.get(), "quits:" + std::to_string(before + 1)).c_str());
    EXPECT_EQ(after, before + 1);
}

TEST(ProcessCaller, AMissingExternalProcessFailsAndALaterOneIsStarted) {
    std::wstring exe = ExternalPath();
    std::wstring away = exe + L".away";
    LogLines log;
    CallerPtr caller = MakeCaller();
    ASSERT_TRUE(MoveFileExW(exe.c_str(), away.c_str(), MOVEFILE_REPLACE_EXISTING));
    std::string missing = Ask(caller.get(), "echo:x");
    ASSERT_TRUE(MoveFileExW(away.c_str(), exe.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(missing, "<failed>");
    EXPECT_TRUE(log.Has(L"VorelloExternal.exe did not start")) << log.All();
    EXPECT_EQ(Ask(caller.get(), "echo:back"), "back");
}

TEST(ProcessCaller, UnloadingTheLibraryEndsTheExternalProcess) {
    EXPECT_EQ(vctest::RunChild(L"vc-external-unload-probe.exe", L""), 0);
}
