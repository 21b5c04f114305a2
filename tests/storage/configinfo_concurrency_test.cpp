#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "configinfofixture.h"
#include "importpatch.h"
#include "jumptotarget.h"
#include "loglines.h"
#include "markup.h"

namespace {

std::wstring Number(const wchar_t* format, int a, int b = 0) {
    wchar_t buf[64];
    _snwprintf(buf, 63, format, a, b);
    buf[63] = 0;
    return buf;
}

TEST(ConfigConcurrency, ReadersAndWritersOnSeveralThreadsWhileTheSaverRuns) {
    ScratchDir dir;
    StorePtr s(new TestStore(dir.Folder()));
    const int kThreads = 4, kRounds = 1500;
    vorello::unique_event go;
    go.create(true, false);
    std::vector<std::thread> threads;
    volatile LONG badReads = 0;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            go.wait(10000);
            std::wstring domain = Number(L"Domain%d", t);
            for (int i = 0; i < kRounds; ++i) {
                s->SetString(domain.c_str(), Number(L"k%d", i % 50).c_str(), Number(L"v%d-%d", t, i).c_str());
                if (i % 100 == 0) s->Save();
            }
        });
        threads.emplace_back([&, t] {
            go.wait(10000);
            for (int i = 0; i < kRounds; ++i) {
                std::wstring v = s->Get(Number(L"Domain%d", (t + i) % kThreads).c_str(),
                                        Number(L"k%d", i % 50).c_str());
                if (v != L"<missing>" && v.compare(0, 1, L"v") != 0) InterlockedIncrement(&badReads);
                s->GetDomainSize(Number(L"Domain%d", i % kThreads).c_str());
            }
        });
    }
    go.SetEvent();
    for (auto& th : threads) th.join();
    EXPECT_EQ(badReads, 0);
    // The saver writes in the background; on a busy machine its first write
    // may come after the threads are done.
    EXPECT_TRUE(s->WaitForWrite());
    EXPECT_GE(s->Writes(), 1);
    s.reset();

    StorePtr again(new TestStore(dir.Folder()));
    for (int t = 0; t < kThreads; ++t)
        for (int k = 0; k < 50; ++k) {
            int last = kRounds - 50 + k;
            EXPECT_EQ(again->Get(Number(L"Domain%d", t).c_str(), Number(L"k%d", k).c_str()),
                      Number(L"v%d-%d", t, last));
        }
}

TEST(ConfigConcurrency, ReleaseWritesTheLastStateOnceMoreEvenWhenClean) {
    ScratchDir dir;
    {
        StorePtr s(new TestStore(dir.Folder()));
        s->SetString(L"D", L"k", L"kept");
        ASSERT_TRUE(s->Save());
        ASSERT_TRUE(s->WaitForWrite());
        ASSERT_FALSE(s->IsDirty());
        ASSERT_TRUE(DeleteFileW(dir.Path(L"test.dat").c_str()));
    }
    StorePtr again(new TestStore(dir.Folder()));
    EXPECT_EQ(again->Get(L"D", L"k"), L"kept");
}

TEST(ConfigConcurrency, ReleaseRightAfterChangesWhileTheSaverWritesKeepsTheLastValue) {
    ScratchDir dir;
    {
        StorePtr s(new TestStore(dir.Folder()));
        for (int i = 0; i < 300; ++i) {
            s->SetString(L"D", L"k", Number(L"%d", i).c_str());
            s->Save();
        }
    }
    StorePtr again(new TestStore(dir.Folder()));
    EXPECT_EQ(again->Get(L"D", L"k"), L"299");
}

TEST(ConfigConcurrency, WritesOfOneStoreNeverOverlap) {
    ScratchDir dir;
    StorePtr s(new TestStore(dir.Folder()));
    s->HoldNextWrite();
    s->SetString(L"D", L"k", L"saver");
    ASSERT_TRUE(s->Save());
    ASSERT_TRUE(s->WaitForWrite());  // the saver now holds its write turn
    s->SetString(L"D", L"k", L"final");
    std::thread final([&] { s->SaveNow(); });
    // Had the second write not waited, it would have been counted by now.
    Sleep(200);
    EXPECT_EQ(s->Writes(), 1);
    s->LetWriteGo();
    final.join();
    EXPECT_EQ(s->Writes(), 2);
    EXPECT_NE(configtest::ReadDocument(dir.Path(L"test.dat")).find(L"k=\"final\""), std::wstring::npos);
}

// A program that saves in a loop is killed at random moments; every time, the
// file it leaves loads whole: the value of some generation, never a torn or
// older file, and nothing had to be set aside as damaged.
TEST(ConfigConcurrency, StoreKilledWhileSavingAlwaysLoadsWholeContent) {
    ScratchDir dir;
    wchar_t eventName[64];
    _snwprintf(eventName, 63, L"vc-settings-saver-ready-%lu", GetCurrentProcessId());
    eventName[63] = 0;
    vorello::unique_event ready(CreateEventW(nullptr, FALSE, FALSE, eventName));
    ASSERT_TRUE(ready);
    srand(GetTickCount());
    const int kKills = 50;
    unsigned long lastGeneration = 0;
    std::wstring folder = dir.Folder();
    for (int kill = 0; kill < kKills; ++kill) {
        // The folder ends with a backslash: doubled, so it does not escape the quote.
        HANDLE child = vctest::StartChild(L"vc-settings-saver.exe", L"\"" + folder + L"\\\" " + eventName);
        ASSERT_NE(child, nullptr);
        vorello::unique_handle process(child);
        ASSERT_TRUE(ready.wait(30000)) << "kill " << kill;
        Sleep(rand() % 40);
        ASSERT_TRUE(TerminateProcess(process.get(), 9));
        ASSERT_EQ(WaitForSingleObject(process.get(), 30000), WAIT_OBJECT_0);

        ASSERT_FALSE(ScratchDir::Exists(dir.Path(L"kill.dat.bad"))) << "kill " << kill;
        std::wstring doc = configtest::ReadDocument(dir.Path(L"kill.dat"));
        ASSERT_FALSE(doc.empty()) << "kill " << kill;
        StorePtr s(new TestStore(folder, L"kill.dat"));
        s->SetSaveDisabled(1);
        std::wstring payload = s->Get(L"Live", L"payload");
        ASSERT_NE(payload, L"<missing>") << "kill " << kill;
        unsigned long generation = wcstoul(payload.c_str(), nullptr, 10);
        std::wstring head = Number(L"%d:", static_cast<int>(generation));
        EXPECT_EQ(payload, head + std::wstring(4000, static_cast<wchar_t>(L'0' + generation % 10)));
        EXPECT_GE(generation, lastGeneration) << "kill " << kill;
        EXPECT_EQ(s->GetDomainSize(L"Padding"), 300u * (4 + 100)) << "kill " << kill;
        lastGeneration = generation;
    }
    EXPECT_GT(lastGeneration, static_cast<unsigned long>(kKills));
}

}  // namespace

namespace {

HANDLE WINAPI NoMutex(LPSECURITY_ATTRIBUTES, BOOL, LPCWSTR) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
}

// A new pool worker starts slowly, so that a stop made right after the start
// request reaches it before the task does.
typedef HRESULT(WINAPI* CoInitializeExFn)(void*, DWORD);
CoInitializeExFn g_coInitializeEx = nullptr;
HRESULT WINAPI SlowCoInitializeEx(void* reserved, DWORD flags) {
    Sleep(100);
    return g_coInitializeEx(reserved, flags);
}

}  // namespace

// Without its write gate (the mutex could not be made) a store still saves.
TEST(ConfigConcurrency, AStoreWithoutItsWriteGateStillSaves) {
    ScratchDir dir;
    {
        StorePtr s;
        {
            ImportPatch patch("CreateMutexW", reinterpret_cast<void*>(&NoMutex));
            ASSERT_TRUE(patch.patched());
            s.reset(new TestStore(dir.Folder()));
        }
        s->SetString(L"D", L"k", L"saved");
        ASSERT_TRUE(s->Save());
        ASSERT_TRUE(s->WaitForWrite());
        EXPECT_EQ(s->Writes(), 1);
        s->SetString(L"D", L"k", L"at release");
    }
    StorePtr again(new TestStore(dir.Folder()));
    EXPECT_EQ(again->Get(L"D", L"k"), L"at release");
}

// With the pool's start handshake off, a release right after a save may stop
// the worker before it ever ran the saver: the release must not wait for a
// task that will never run.
TEST(ConfigConcurrency, ReleaseDoesNotWaitForASaverThatNeverStarted) {
    ScratchDir dir;
    LogLines lines;
    ImportPatch slowStart("CoInitializeEx", reinterpret_cast<void*>(&SlowCoInitializeEx), L"ole32.dll");
    ASSERT_TRUE(slowStart.patched());
    g_coInitializeEx = reinterpret_cast<CoInitializeExFn>(slowStart.original());
    setZVPThreadNeedWaitStart(0);
    // Idle workers of earlier tests are lent first; the later rounds get new ones.
    for (int i = 0; i < 10; ++i) {
        StorePtr s(new TestStore(dir.Folder()));
        s->SetString(L"D", L"k", std::to_wstring(i).c_str());
        ASSERT_TRUE(s->Save());
        s.reset();
        if (lines.Has(L"did not end")) break;
    }
    // The jump-target store's saver ends the same way.
    for (int i = 0; i < 10 && !lines.Has(L"did not end"); ++i) {
        CJumpToTarget* jump = new CJumpToTarget(dir.Folder().c_str());
        jump->Start();
        jump->Release();
    }
    setZVPThreadNeedWaitStart(1);
    EXPECT_FALSE(lines.Has(L"did not end")) << lines.All();
    StorePtr again(new TestStore(dir.Folder()));
    EXPECT_EQ(again->Get(L"D", L"k"), L"9");
}

namespace {

// The text the writers of the torn-value test store: one character repeated,
// the length and the character chosen by the round.
std::wstring Uniform(int round) {
    return std::wstring(100 + (round % 7) * 50, static_cast<wchar_t>(L'a' + round % 26));
}

}  // namespace

// Readers copy a value out while other threads replace it: every copy is one
// whole value as it was set, never a mix of two nor a buffer already freed.
TEST(ConfigConcurrency, ReadersOfAKeyOthersRewriteSeeOnlyWholeValues) {
    ScratchDir dir;
    StorePtr s(new TestStore(dir.Folder()));
    s->SetSaveDisabled(1);
    s->SetString(L"Shared", L"k", Uniform(0).c_str());
    const int kRounds = 20000;
    vorello::unique_event go;
    go.create(true, false);
    volatile LONG torn = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&, t] {
            go.wait(10000);
            for (int i = t; i < kRounds; i += 2) s->SetString(L"Shared", L"k", Uniform(i).c_str());
        });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([&] {
            go.wait(10000);
            for (int i = 0; i < kRounds; ++i) {
                wchar_t* text = nullptr;
                if (!s->GetString(L"Shared", L"k", &text)) {
                    InterlockedIncrement(&torn);
                    continue;
                }
                std::wstring v = text;
                s->FreeString(text);
                bool whole = v.size() >= 100 && (v.size() - 100) % 50 == 0 && v.size() <= 400 &&
                             v.find_first_not_of(v[0]) == std::wstring::npos;
                if (!whole) InterlockedIncrement(&torn);
            }
        });
    go.SetEvent();
    for (auto& th : threads) th.join();
    EXPECT_EQ(torn, 0);
}

namespace {

// A store whose next write stops after the saver took its copy of the
// content, before the file is written, until the test lets it go on.
class PausingStore : public TestStore {
public:
    explicit PausingStore(const std::wstring& folder) : TestStore(folder) {
        copied.create(true, false);
        goOn.create(true, false);
    }
    void PauseNextWrite() { m_pause = 1; }
    vorello::unique_event copied, goOn;

protected:
    bool EncipherDocument(const unsigned char* plain, int n, std::vector<unsigned char>& cipher) override {
        if (InterlockedExchange(&m_pause, 0)) {
            copied.SetEvent();
            goOn.wait(10000);
        }
        return TestStore::EncipherDocument(plain, n, cipher);
    }

private:
    volatile LONG m_pause = 0;
};

}  // namespace

// A change made after the saver took its copy of the content, while it still
// writes, leaves the store dirty, so the next save writes it too.
TEST(ConfigConcurrency, AChangeMadeWhileTheSaverWritesIsSavedNext) {
    ScratchDir dir;
    PausingStore* pausing = new PausingStore(dir.Folder());
    StorePtr s(pausing);
    s->SetString(L"D", L"k", L"first");
    pausing->PauseNextWrite();
    ASSERT_TRUE(s->Save());
    ASSERT_TRUE(pausing->copied.wait(10000));
    s->SetString(L"D", L"k", L"during");
    pausing->goOn.SetEvent();
    ASSERT_TRUE(s->WaitForWrite());
    EXPECT_NE(configtest::ReadDocument(dir.Path(L"test.dat")).find(L"k=\"first\""), std::wstring::npos);
    EXPECT_TRUE(s->IsDirty());
    ASSERT_TRUE(s->Save());
    ASSERT_TRUE(s->WaitForWrite());
    EXPECT_NE(configtest::ReadDocument(dir.Path(L"test.dat")).find(L"k=\"during\""), std::wstring::npos);
}

// Domains set from several threads, more of them than the store has locks
// for, are all written, in code-unit order of their names.
TEST(ConfigConcurrency, DomainsSetFromSeveralThreadsAreWrittenInNameOrder) {
    ScratchDir dir;
    const int kThreads = 4, kDomains = 300;
    {
        StorePtr s(new TestStore(dir.Folder()));
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                for (int d = kDomains - 1 - t; d >= 0; d -= kThreads)
                    s->SetString(Number(L"Dom%d", d).c_str(), L"k", Number(L"%d", d).c_str());
            });
        for (auto& th : threads) th.join();
        s->SetString(L"\xD7FF", L"k", L"high");
        s->SetString(L"Dom", L"k", L"prefix");
    }
    std::wstring doc = configtest::ReadDocument(dir.Path(L"test.dat"));
    CMarkup xml;
    ASSERT_TRUE(xml.SetDoc(doc.c_str()));
    ASSERT_TRUE(xml.FindElem(L"VorelloOption"));
    ASSERT_TRUE(xml.IntoElem());
    std::vector<std::wstring> names;
    while (xml.FindElem(L"Domain")) names.push_back(xml.GetAttrib(L"DomainName"));
    std::vector<std::wstring> sorted = names;
    std::sort(sorted.begin(), sorted.end(),
              [](const std::wstring& a, const std::wstring& b) { return wcscmp(a.c_str(), b.c_str()) < 0; });
    EXPECT_TRUE(names == sorted);
    StorePtr again(new TestStore(dir.Folder()));
    for (int d = 0; d < kDomains; ++d)
        EXPECT_EQ(again->Get(Number(L"Dom%d", d).c_str(), L"k"), Number(L"%d", d)) << d;
    EXPECT_EQ(again->Get(L"\xD7FF", L"k"), L"high");
    EXPECT_EQ(again->Get(L"Dom", L"k"), L"prefix");
}
