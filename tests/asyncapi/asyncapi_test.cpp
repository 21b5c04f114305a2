// The cached road of slow system queries, run as the client runs it: this
// program is built as vorello.exe and gtest calls from its first thread. The
// same program under another name checks that every call goes direct.
// Tests run in the order written; UnInit comes last.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include <atomic>
#include <mutex>
#include <vector>
#include <cstring>
#include <string>
#include <thread>

#include "asyncapibase.h"
#include "asyncdetectieproxy.h"
#include "loger.h"
#include "proxysettings.h"
#include "asyncgethostbyname.h"
#include "configinfo.h"
#include "misc.h"

namespace {

// Works out from the program's own file name which of the two builds is running, independently of
// the code under test. Tests branch on it, since cached answers are expected only under the
// product's name.
bool Product() {
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const wchar_t* slash = wcsrchr(path, L'\\');
    return slash && lstrcmpiW(slash + 1, L"vorello.exe") == 0;
}

IConfigInfo* Store() { return vorello::GetSharedInstance_ConfigInfo(); }

// An event that stays open unless a test closes it for a while.
HANDLE g_gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);

// A query whose answer names the key and the number of the call. Keys that
// begin with "slow" wait for the gate.
class CountingQuery : public CAsyncAPIBaseImpl<std::wstring, std::wstring> {
public:
    explicit CountingQuery(const wchar_t* name) : m_name(asyncapi::MakeClassName(name)) {}
    std::wstring GetAPIClassName() override { return m_name; }
    // The comma expression assigns first and then yields true, so these four conversions copy the
    // text and never fail.
    bool ParseWStringToValue(const std::wstring& t, std::wstring& v) override { return v = t, true; }
    bool ParseValueToWString(const std::wstring& v, std::wstring& t) override { return t = v, true; }
    bool ParseWStringToKey(const std::wstring& t, std::wstring& k) override { return k = t, true; }
    bool ParseKeyToWString(const std::wstring& k, std::wstring& t) override { return t = k, true; }
    bool GetResultFromAPI(const std::wstring& key, std::wstring& value) override {
        // Counted before the wait, so a query still held at the gate already shows in calls, and
        // its answer carries the number it got on entry.
        int n = ++calls;
        lastThread = GetCurrentThreadId();
        // The wait is bounded: if a test leaves the gate closed, the query answers after ten
        // seconds instead of hanging the run.
        if (key.compare(0, 4, L"slow") == 0) WaitForSingleObject(g_gate, 10000);
        value = L"answer:" + key + L":" + std::to_wstring(n);
        return true;
    }
    // Atomic because workers write these while the test thread reads them. lastThread is how tests
    // tell a direct call from one made on a worker.
    std::atomic<int> calls{0};
    std::atomic<DWORD> lastThread{0};

private:
    std::wstring m_name;
};

// Separate queries keep call numbers and entry counts of one test out of another. g_query is
// shared by several tests on purpose: the k1 it caches early is looked for in the saved text at
// the end.
CountingQuery g_query(L"VcTestQuery");
CountingQuery g_stored(L"VcTestStored");
CountingQuery g_bound(L"VcTestBound");

// Waits (bounded) until every worker of the cache has ended.
bool WorkersEnd() {
    // 500 rounds of 10 ms, so about five seconds at most. A cache hit starts a refresh in the
    // background, so tests wait here before they read call counts, and again before they end, or a
    // late refresh would change the next test's numbers.
    for (int i = 0; i < 500; ++i) {
        if (asyncapi::RunningWorkers() == 0 && sysapi_gethostbyname::RunningWorkers() == 0) return true;
        Sleep(10);
    }
    return false;
}

// ---- host names through the resolver seam --------------------------------------

struct FakeHost {
    // The pointers inside h lead to the arrays below it, so the whole struct has to live as long
    // as the answer is in use.
    hostent h;
    char* aliases[2];
    char* addresses[2];
    char address[4];
    char name[64];
};
std::atomic<int> g_resolves{0};
std::atomic<DWORD> g_resolveThread{0};

hostent* WSAAPI FakeResolver(const char* name) {
    // One answer per thread, as WinSock itself does it: the result is valid until the same thread
    // asks again, and workers cannot overwrite each other's.
    static thread_local FakeHost host;
    ++g_resolves;
    g_resolveThread = GetCurrentThreadId();
    // Failing names come after the counter, so tests can see that a failed lookup was really
    // tried.
    if (!name || strstr(name, ".invalid")) return nullptr;
    if (strncmp(name, "slow", 4) == 0) WaitForSingleObject(g_gate, 10000);
    if (strcmp(name, "localhost") == 0) return ::gethostbyname(name);
    // Clearing also supplies the null entries that end the alias and address lists, and the
    // terminator of a name cut to 63 characters.
    memset(&host, 0, sizeof(host));
    strncpy(host.name, name, sizeof(host.name) - 1);
    host.h.h_name = host.name;
    host.aliases[0] = const_cast<char*>("alias.test");
    host.h.h_aliases = host.aliases;
    host.h.h_addrtype = AF_INET;
    host.h.h_length = 4;
    // The address is 10.9.length.1, so "seam.test" with its 9 characters gives 10.9.9.1. The last
    // byte 1 marks a live answer, as opposed to a stored one.
    host.address[0] = 10, host.address[1] = 9, host.address[2] = (char)strlen(name), host.address[3] = 1;
    host.addresses[0] = host.address;
    host.h.h_addr_list = host.addresses;
    return &host.h;
}

class AsyncApi : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        WSADATA data;
        // WinSock must be started before "localhost" goes to the real resolver.
        WSAStartup(MAKEWORD(2, 2), &data);
        Store()->SetSaveDisabled(1);
        // Installed before the first test runs, so that no lookup gets past the counter.
        sysapi_gethostbyname::SetResolver(&FakeResolver);
    }
};

TEST_F(AsyncApi, MainThreadIsTheFirstThreadOfTheProductOnly) {
    EXPECT_EQ(asyncapi::IsMainThreadOfProductExe(), Product());
    // Starts as true so that the check below fails if the thread never writes its answer.
    bool elsewhere = true;
    std::thread([&] { elsewhere = asyncapi::IsMainThreadOfProductExe(); }).join();
    EXPECT_FALSE(elsewhere);
}

// The exact numbers hold only if nothing has used g_query before, so this test must stay ahead of
// the others that share it. Under the product's name the first ask waits for a worker's answer,
// the second returns that same answer and starts call 2, and the third shows the result of call 2
// while starting a refresh of its own.
TEST_F(AsyncApi, FirstAnswerIsCachedAndAHitQueuesOneRefresh) {
    std::wstring value;
    ASSERT_TRUE(g_query.GetResult(L"k1", value));
    EXPECT_EQ(value, L"answer:k1:1");
    if (!Product()) {
        // Direct: every call runs the query here.
        EXPECT_EQ(g_query.lastThread.load(), GetCurrentThreadId());
        ASSERT_TRUE(g_query.GetResult(L"k1", value));
        EXPECT_EQ(value, L"answer:k1:2");
        return;
    }
    EXPECT_NE(g_query.lastThread.load(), GetCurrentThreadId());
    ASSERT_TRUE(g_query.GetResult(L"k1", value));
    EXPECT_EQ(value, L"answer:k1:1");  // the cached answer, at once
    ASSERT_TRUE(WorkersEnd());
    EXPECT_EQ(g_query.calls.load(), 2);  // the one refresh
    ASSERT_TRUE(g_query.GetResult(L"k1", value));
    EXPECT_EQ(value, L"answer:k1:2");
    ASSERT_TRUE(WorkersEnd());
}

TEST_F(AsyncApi, SlowFirstAnswerComesLaterAndRefreshesAreNotRepeated) {
    if (!Product()) GTEST_SKIP() << "cached road only";
    int before = g_query.calls;
    // With the gate closed, the worker cannot finish in the time GetResult is ready to wait, which
    // forces the late case.
    ResetEvent(g_gate);
    std::wstring value = L"untouched";
    EXPECT_FALSE(g_query.GetResult(L"slow1", value));  // the worker took more than a second
    EXPECT_EQ(value, L"untouched");
    // Asked again while the worker runs: no second worker, one refresh queued,
    // and a third ask queues nothing more.
    EXPECT_FALSE(g_query.GetResult(L"slow1", value));
    EXPECT_FALSE(g_query.GetResult(L"slow1", value));
    SetEvent(g_gate);
    ASSERT_TRUE(WorkersEnd());
    // Three asks make two calls: the held query and the single refresh queued behind it.
    EXPECT_EQ(g_query.calls - before, 2);
    ASSERT_TRUE(g_query.GetResult(L"slow1", value));
    // Only the 13 characters of "answer:slow1:" are compared, since the call number depends on the
    // tests that ran before.
    EXPECT_EQ(value.compare(0, 13, L"answer:slow1:"), 0) << value;
    ASSERT_TRUE(WorkersEnd());
}

TEST_F(AsyncApi, SwitchOffOrAnotherThreadAsksDirectly) {
    std::wstring name = g_query.GetAPIClassName(), value;
    // A false value under the class name switches the cache off for that class. k1 is already
    // cached here, so a call on this very thread proves that the cache was passed over.
    Store()->SetBool(L"DOMAIN_GLOBAL", name.c_str(), FALSE);
    int before = g_query.calls;
    ASSERT_TRUE(g_query.GetResult(L"k1", value));
    EXPECT_EQ(g_query.lastThread.load(), GetCurrentThreadId());
    EXPECT_EQ(g_query.calls - before, 1);
    // The switch has to go again: the tests that follow need g_query cached, and it lets the next
    // step show that another thread alone is enough for a direct call.
    Store()->DeleteKey(L"DOMAIN_GLOBAL", name.c_str());
    DWORD worker = 0;
    std::thread([&] {
        g_query.GetResult(L"k1", value);
        worker = GetCurrentThreadId();
    }).join();
    EXPECT_EQ(g_query.lastThread.load(), worker);
    ASSERT_TRUE(WorkersEnd());
}

TEST_F(AsyncApi, StoredAnswersLoadAndBadTextIsDropped) {
    if (!Product()) GTEST_SKIP() << "cached road only";
    std::wstring name = g_stored.GetAPIClassName();
    // Must be in place before the first ask of g_stored, which is when the stored text is loaded.
    // One entry is good and one has an empty key, so a count of 1 shows that the second was
    // dropped.
    Store()->SetString(L"ASYNCAPI_FILENAME", name.c_str(),
                       L"{\n   \"APIResult\" : [\n      {\n         \"key\" : \"old\",\n"
                       L"         \"value\" : \"from the last run\"\n      },\n      {\n         \"key\" : \"\",\n"
                       L"         \"value\" : \"no key\"\n      }\n   ]\n}\n");
    std::wstring value;
    ASSERT_TRUE(g_stored.GetResult(L"old", value));
    // The stored answer comes back without waiting for a query. The refresh it starts is the first
    // call of this object, hence number 1 below.
    EXPECT_EQ(value, L"from the last run");
    EXPECT_EQ(asyncapi::CachedEntryCount(name), 1u);
    ASSERT_TRUE(WorkersEnd());
    ASSERT_TRUE(g_stored.GetResult(L"old", value));
    EXPECT_EQ(value, L"answer:old:1");  // refreshed in the background

    // A text that does not parse is deleted and the class starts empty; "null"
    // (an empty map's text) loads as empty.
    CountingQuery broken(L"VcTestBroken"), empty(L"VcTestNull");
    Store()->SetString(L"ASYNCAPI_FILENAME", broken.GetAPIClassName().c_str(), L"{{{ not json");
    Store()->SetString(L"ASYNCAPI_FILENAME", empty.GetAPIClassName().c_str(), L"null\n");
    ASSERT_TRUE(broken.GetResult(L"a", value));
    EXPECT_EQ(value, L"answer:a:1");
    wchar_t* text = nullptr;
    // GetString finds nothing, so there is no text to free here.
    EXPECT_FALSE(Store()->GetString(L"ASYNCAPI_FILENAME", broken.GetAPIClassName().c_str(), &text));
    ASSERT_TRUE(empty.GetResult(L"a", value));
    EXPECT_EQ(value, L"answer:a:1");
    // Also needed for lifetime: broken and empty are locals, and their workers must end before
    // they go out of scope.
    ASSERT_TRUE(WorkersEnd());
}

TEST_F(AsyncApi, CacheKeepsAtMostItsBoundDroppingTheOldest) {
    if (!Product()) GTEST_SKIP() << "cached road only";
    std::wstring value;
    // Keys run from url1000 to url1119, each one new, so the last gets call number 120. The
    // padding by 1000 keeps them the same length.
    for (int i = 0; i < 120; ++i) ASSERT_TRUE(g_bound.GetResult(L"url" + std::to_wstring(1000 + i), value)) << i;
    ASSERT_TRUE(WorkersEnd());
    EXPECT_EQ(asyncapi::CachedEntryCount(g_bound.GetAPIClassName()), asyncapi::kMaxEntriesPerClass);
    int before = g_bound.calls;
    ASSERT_TRUE(g_bound.GetResult(L"url1119", value));  // newest: still cached
    EXPECT_EQ(value, L"answer:url1119:120");
    // The hit above starts a refresh, call 121. Waiting for it here keeps it apart from the next
    // ask.
    ASSERT_TRUE(WorkersEnd());
    ASSERT_TRUE(g_bound.GetResult(L"url1000", value));  // oldest: dropped, asked again
    EXPECT_EQ(value.compare(0, 15, L"answer:url1000:"), 0);
    EXPECT_NE(value, L"answer:url1000:1");
    ASSERT_TRUE(WorkersEnd());
    // One call is the refresh of url1119, the other the new query for url1000, whose first answer
    // had been dropped.
    EXPECT_EQ(g_bound.calls - before, 2);
}

// ---- host names ---------------------------------------------------------------

TEST_F(AsyncApi, HostNamesResolveAndAreCached) {
    // Only "localhost" is resolved for real; everything else goes through the seam.
    hostent* h = Util::SystemAPI::GetHostByName("localhost");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addrtype, AF_INET);
    ASSERT_EQ(h->h_length, 4);
    ASSERT_NE(h->h_addr_list[0], nullptr);
    EXPECT_EQ((unsigned char)h->h_addr_list[0][0], 127);
    if (!Product()) {
        // Here the lookup runs on the calling thread, once per ask.
        int before = g_resolves;
        ASSERT_NE(Util::SystemAPI::GetHostByName("seam.test"), nullptr);
        EXPECT_EQ(g_resolves - before, 1);
        EXPECT_EQ(g_resolveThread.load(), GetCurrentThreadId());
        return;
    }
    ASSERT_TRUE(WorkersEnd());
    int before = g_resolves;
    // A copy is needed because the next lookup on this thread frees h; comparing through the old
    // pointer would read freed memory.
    std::string firstName = h->h_name;  // h is freed by this thread's next answer
    hostent* again = Util::SystemAPI::GetHostByName("localhost");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(firstName, again->h_name);
    ASSERT_TRUE(WorkersEnd());
    EXPECT_EQ(g_resolves - before, 1);  // the refresh, on its worker

    // A new name has to be resolved on a worker, so this also shows that names, aliases and the
    // null that ends the address list survive the way back to the asking thread.
    hostent* seam = Util::SystemAPI::GetHostByName("seam.test");
    ASSERT_NE(seam, nullptr);
    EXPECT_STREQ(seam->h_name, "seam.test");
    EXPECT_STREQ(seam->h_aliases[0], "alias.test");
    EXPECT_EQ(seam->h_addr_list[1], nullptr);
    EXPECT_NE(g_resolveThread.load(), GetCurrentThreadId());
    ASSERT_TRUE(WorkersEnd());
}

TEST_F(AsyncApi, SlowNameFallsBackToTheStoredEntry) {
    if (!Product()) GTEST_SKIP() << "cached road only";
    // The stored entries are read at the first miss that needs them: this one.
    hostent stored = {};
    char address[4] = {10, 0, 0, 7};
    char* addresses[] = {address, nullptr};
    char* aliases[] = {nullptr};
    stored.h_name = const_cast<char*>("slow.test");
    stored.h_aliases = aliases;
    stored.h_addrtype = AF_INET;
    stored.h_length = 4;
    stored.h_addr_list = addresses;
    std::string blob = sysapi_gethostbyname::BuildHostentBlob({{"slow.test", &stored}});
    // Written before the lookup, because this first late name is what makes the cache read the
    // stored entries.
    Store()->SetBinary(L"DOMAIN_GLOBAL", L"hostent2.dat", (const unsigned char*)blob.data(), (int)blob.size());
    ResetEvent(g_gate);
    hostent* h = Util::SystemAPI::GetHostByName("slow.test");
    // Opened before the assertion, so that a failure there does not leave the gate closed for
    // later tests.
    SetEvent(g_gate);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addr_list[0][3], 7);
    ASSERT_TRUE(WorkersEnd());
    // The held lookup has finished by now and its answer has replaced the stored one.
    h = Util::SystemAPI::GetHostByName("slow.test");  // the live answer now
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->h_addr_list[0][3], 1);
    ASSERT_TRUE(WorkersEnd());
}

// A failure is not cached: two asks reach the resolver twice, on both roads. The null name comes
// after the count is checked, so it cannot disturb it.
TEST_F(AsyncApi, FailingNameGivesNullAndANewWorkerNextTime) {
    int before = g_resolves;
    EXPECT_EQ(Util::SystemAPI::GetHostByName("nothing.invalid"), nullptr);
    ASSERT_TRUE(WorkersEnd());
    EXPECT_EQ(Util::SystemAPI::GetHostByName("nothing.invalid"), nullptr);
    ASSERT_TRUE(WorkersEnd());
    EXPECT_EQ(g_resolves - before, 2);
    EXPECT_EQ(Util::SystemAPI::GetHostByName(nullptr), nullptr);
    if (Product()) EXPECT_EQ(Util::SystemAPI::GetHostByName(""), nullptr);  // WinSock answers "" itself
}

// ---- proxy detection on the cached road --------------------------------------------

std::mutex g_linesLock;
std::vector<std::wstring> g_lines;
void __cdecl CollectLine(unsigned long, const wchar_t* line) {
    // Log lines can arrive from workers as well as from the test thread.
    std::lock_guard<std::mutex> g(g_linesLock);
    // Building a string from a null pointer is undefined, so a null line is kept as an empty one.
    g_lines.push_back(line ? line : L"");
}

TEST_F(AsyncApi, ProxyAnswersAreCachedAndLogLinesShowOnlySchemeAndHost) {
    ASSERT_TRUE(testproxy::WriteFixedProxySettings());  // never discovery: no network
    SetLogCallback(CollectLine);
    Util::Proxy_Util r;
    // The query part stands in for private data, which must not show up in any log line.
    const wchar_t url[] = L"http://music.test/api?token=s3cret&uin=42";
    ASSERT_TRUE(Util::SystemAPI::GetAutoDetectIEProxy(url, r));
    EXPECT_EQ(r.type, 3);
    EXPECT_STREQ(r.server.GetString(), L"10.0.0.2");
    EXPECT_EQ(r.port, 808);
    Util::Proxy_Util again;
    ASSERT_TRUE(Util::SystemAPI::GetAutoDetectIEProxy(url, again));
    EXPECT_EQ(again.port, 808);
    ASSERT_TRUE(WorkersEnd());
    // Taken off once the workers have ended and before the lines are searched, so the refresh's
    // lines are included and later tests add none.
    SetLogCallback(nullptr);
    std::wstring className = asyncapi::MakeClassName(L"CAsyncAutoDetectIEProxy");
    // Two asks for the same address share one entry.
    if (Product()) EXPECT_EQ(asyncapi::CachedEntryCount(className), 1u);
    bool host = false;
    std::lock_guard<std::mutex> g(g_linesLock);
    for (const std::wstring& line : g_lines) {
        EXPECT_EQ(line.find(L"s3cret"), std::wstring::npos) << line;
        EXPECT_EQ(line.find(L"uin=42"), std::wstring::npos) << line;
        // The comma straight after the host shows that path and query were cut off, not just the
        // private values.
        host = host || line.find(L"key:http://music.test,") != std::wstring::npos;
    }
    if (Product()) EXPECT_TRUE(host);
}

// ---- shut-down, last ------------------------------------------------------------

TEST_F(AsyncApi, UnInitSavesOnTheMainThreadOnceAndLetsWorkersEnd) {
    // More names than the store keeps. Three digits make the order by name the same as the order
    // by number, so h099 sorts before h100.
    for (int i = 0; i < 150; ++i) {
        char name[32];
        snprintf(name, sizeof(name), "h%03d.test", i);
        Util::SystemAPI::GetHostByName(name);
    }
    ASSERT_TRUE(WorkersEnd());
    // A worker still inside a slow query when UnInit comes.
    ResetEvent(g_gate);
    std::wstring value;
    int before = g_query.calls;
    // Left out in the other build, where the call would run on this thread and sit at the closed
    // gate for its full ten seconds.
    if (Product()) g_query.GetResult(L"slow-at-exit", value);
    // A stray call off the main thread saves nothing and does not use up the save.
    std::thread([] { Util::SystemAPI::UnInit(); }).join();
    wchar_t* text = nullptr;
    EXPECT_FALSE(Store()->GetString(L"ASYNCAPI_FILENAME", g_query.GetAPIClassName().c_str(), &text));
    DWORD start = GetTickCount();
    Util::SystemAPI::UnInit();
    DWORD spent = GetTickCount() - start;
    // The worker may wait at the gate for up to ten seconds, so a return within five shows that
    // UnInit does not wait for its query to finish.
    EXPECT_LT(spent, 5000u);
    SetEvent(g_gate);
    ASSERT_TRUE(WorkersEnd());
    // The worker was left to finish its query, not ended by force.
    EXPECT_EQ(g_query.calls - before, Product() ? 1 : 0);
    // Without the cached road there is nothing to save, even when UnInit comes from the first
    // thread.
    if (!Product()) {
        EXPECT_FALSE(Store()->GetString(L"ASYNCAPI_FILENAME", g_query.GetAPIClassName().c_str(), &text));
        return;
    }
    ASSERT_TRUE(Store()->GetString(L"ASYNCAPI_FILENAME", g_query.GetAPIClassName().c_str(), &text));
    // Copied so that the store's buffer can be given back before the checks, whatever their
    // outcome.
    std::wstring saved(text);
    Store()->FreeString(text);
    EXPECT_NE(saved.find(L"\"APIResult\""), std::wstring::npos) << saved;
    // k1 was cached by the earlier tests, so this depends on them having run in the same process.
    EXPECT_NE(saved.find(L"\"key\" : \"k1\""), std::wstring::npos) << saved;

    char* data = nullptr;
    int length = 0;
    ASSERT_TRUE(Store()->GetBinary(L"DOMAIN_GLOBAL", L"hostent2.dat", &data, &length));
    sysapi_gethostbyname::HostentMap entries;
    ASSERT_TRUE(sysapi_gethostbyname::ParseHostentBlob((const unsigned char*)data, length, entries));
    Store()->FreeBuffer(data);
    // Of the 150 names the stored map is expected to hold the first 100 in name order, h000 to
    // h099. "localhost", "seam.test" and "slow.test" from earlier tests sort behind them and fall
    // outside.
    ASSERT_EQ(entries.size(), 100u);
    EXPECT_EQ(entries.begin()->first, "h000.test");
    EXPECT_EQ(entries.rbegin()->first, "h099.test");

    EXPECT_FALSE(asyncproxy::WinHttpBound());  // freed, no detection was inside it
    ASSERT_TRUE(Store()->GetString(L"ASYNCAPI_FILENAME", asyncapi::MakeClassName(L"CAsyncAutoDetectIEProxy").c_str(), &text));
    EXPECT_NE(std::wstring(text).find(L"10.0.0.2"), std::wstring::npos) << text;
    Store()->FreeString(text);

    // A second UnInit does nothing; calls still answer, directly.
    Store()->SetString(L"ASYNCAPI_FILENAME", g_query.GetAPIClassName().c_str(), L"kept");
    Util::SystemAPI::UnInit();
    ASSERT_TRUE(Store()->GetString(L"ASYNCAPI_FILENAME", g_query.GetAPIClassName().c_str(), &text));
    EXPECT_STREQ(text, L"kept");
    Store()->FreeString(text);
    ASSERT_TRUE(g_query.GetResult(L"k1", value));
    // k1 was cached before, yet after UnInit the query runs on the calling thread even under the
    // product's name.
    EXPECT_EQ(g_query.lastThread.load(), GetCurrentThreadId());
}

}  // namespace
