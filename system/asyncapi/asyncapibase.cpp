// The cache of slow system queries: class maps, per-key workers, the refresh
// worker, the stored form and shut-down.
#include "asyncapibase.h"

#include <tlhelp32.h>

#include <deque>
#include <map>
#include <set>

#include <json/json.h>

#include "asyncapiinternal.h"
#include "configinfo.h"
#include "krthread.h"
#include "loger.h"
#include "misc.h"
#include "unicodeconv.h"
#include "zvplock.h"

namespace asyncapi {

namespace {

const wchar_t kStoreDomain[] = L"ASYNCAPI_FILENAME";
const wchar_t kSwitchDomain[] = L"DOMAIN_GLOBAL";
// Longest wait of a caller whose key has no answer yet. The worker carries on after it, and its
// answer serves later calls.
const DWORD kFirstAnswerWaitMs = 1000;
const DWORD kWorkerStopMs = 1000;
const DWORD kRefreshStopMs = 200;

// Copied into the worker or queue that serves it, so the texts need no outside owner. The api
// pointer is not owned: the object must outlive each worker that holds it.
struct AsyncKeyRequest {
    CAsyncAPIBase* api;
    std::wstring keyText;
    std::wstring className;
    // Written to the log in place of keyText, which may hold private data.
    std::wstring logKey;
};

struct Entry {
    std::wstring value;
    unsigned long long order;  // insertion order, for dropping the oldest
};

struct ResultMap {
    std::map<std::wstring, Entry> entries;
    unsigned long long next = 0;
};

// Guards g_maps. It is not held while a query runs or while another lock of this file is taken.
CZVPCritSec g_mapsLock;
std::map<std::wstring, ResultMap> g_maps;  // a class is present once its stored map was loaded

class CAsyncGetResultByKeyThread;
CZVPCritSec g_workersLock;
// Keyed by the key text without the class name: a text being queried has one worker, and later
// callers with that text go to the refresh queue.
std::map<std::wstring, CAsyncGetResultByKeyThread*> g_workers;

class CGetResultFromKeyThreadQueue;
CZVPCritSec g_refreshLock;
// Null when no refresh worker exists. The worker clears it itself, under g_refreshLock, before it
// leaves.
CGetResultFromKeyThreadQueue* g_refresh = nullptr;
std::set<std::wstring> g_pending;  // class name + '\n' + key text of queued refreshes

volatile LONG g_shutdown = 0;
volatile LONG g_saved = 0;
volatile LONG g_mainThreadId = 0;
volatile LONG g_isProduct = 0;

std::wstring PendingKey(const AsyncKeyRequest& r) { return r.className + L"\n" + r.keyText; }

// Stores an answer that is not empty; false when the class has no map.
bool StoreAnswer(const AsyncKeyRequest& request) {
    std::wstring value;
    // The slow query runs with no lock held, so cache hits on other threads are not held up by it.
    request.api->GetResultFromStrKey(request.keyText, value);
    // Having nothing to store is no error. Shut-down is tested after the query because the maps
    // may have been saved and cleared while it ran.
    if (value.empty() || IsShutDown()) return true;
    CZVPAutoLock<CZVPCritSec> guard(&g_mapsLock);
    auto cls = g_maps.find(request.className);
    if (cls == g_maps.end()) {
        LogLine(4, L"<AsyncAPI> 居然没有找到%s对应的map ERROR!!", request.className);
        return false;
    }
    ResultMap& map = cls->second;
    auto it = map.entries.find(request.keyText);
    if (it == map.entries.end()) {
        LogLine(2, L"<AsyncAPI> classname:%s, key:%s, value:%s", request.className, request.logKey, value);
        if (map.entries.size() >= kMaxEntriesPerClass) {
            // A linear search finds the smallest order number. With orders 3, 4 and 5 in a full
            // map, 3 is dropped and the new entry gets 6.
            auto oldest = map.entries.begin();
            for (auto e = map.entries.begin(); e != map.entries.end(); ++e)
                if (e->second.order < oldest->second.order) oldest = e;
            map.entries.erase(oldest);
        }
        map.entries[request.keyText] = Entry{value, map.next++};
    } else {
        LogLine(2, L"<AsyncAPI> classname:%s, key:%s, old value:%s, new value:%s", request.className, request.logKey,
                it->second.value, value);
        // The order number stays as it was: a refresh does not make an entry younger, so age
        // counts from first insertion and not from last use.
        it->second.value = value;
    }
    return true;
}

// Runs one query on its own thread. The object is made with new and deletes itself at the end of
// Run, so others may touch it only under g_workersLock while it is still listed in g_workers.
class CAsyncGetResultByKeyThread : public CKRThread {
public:
    CAsyncGetResultByKeyThread(const AsyncKeyRequest& request, HMODULE pin) : m_request(request), m_pin(pin) {}
    unsigned Run() override {
        // Copied to the stack because m_pin is gone after "delete this", yet the reference is
        // still needed for the last call.
        HMODULE pin = m_pin;
        // The answer is in the map before the thread ends, so a waiter can read it there once the
        // thread handle is signalled.
        if (!StoreAnswer(m_request)) vorello::ReportAssert("asyncapi\\asyncthreadmgr", 52, L"0");
        {
            CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
            auto it = g_workers.find(m_request.keyText);
            if (it != g_workers.end() && it->second == this) g_workers.erase(it);
        }
        delete this;
        // Drops the library reference and ends the thread in one system call. After a plain
        // FreeLibrary the code to return to might already be unmapped. The return below is not
        // reached.
        FreeLibraryAndExitThread(pin, 0);
        return 0;
    }

private:
    AsyncKeyRequest m_request;
    HMODULE m_pin;
};

// One thread that answers queued refreshes in order, one at a time, and leaves when the list is
// empty. The next QueueRefresh then starts a new one.
class CGetResultFromKeyThreadQueue : public CKRThread {
public:
    explicit CGetResultFromKeyThreadQueue(HMODULE pin) : m_pin(pin) {}
    // Called with g_refreshLock held, which keeps the worker from leaving between the caller's
    // look at g_refresh and this push.
    void Append(const AsyncKeyRequest& request) {
        CZVPAutoLock<CZVPCritSec> guard(&m_listLock);
        m_list.push_back(request);
    }
    unsigned Run() override {
        HMODULE pin = m_pin;
        for (;;) {
            AsyncKeyRequest request;
            bool have = false;
            {
                CZVPAutoLock<CZVPCritSec> refresh(&g_refreshLock);
                // Taken after g_refreshLock, the same order as in QueueRefresh and Append; the
                // reverse order could deadlock.
                CZVPAutoLock<CZVPCritSec> list(&m_listLock);
                // After shut-down the rest of the list is dropped unanswered. Its keys stay in
                // g_pending, which has no effect, since QueueRefresh then returns before it looks
                // there.
                if (!m_list.empty() && !IsShutDown()) {
                    request = m_list.front();
                    m_list.pop_front();
                    have = true;
                } else {
                    // The emptiness test and the end are one step: nothing
                    // is appended to a worker that is leaving.
                    m_list.clear();
                    g_refresh = nullptr;
                }
            }
            if (!have) break;
            StoreAnswer(request);
            // Pending until answered: a hit while the query runs adds nothing.
            CZVPAutoLock<CZVPCritSec> refresh(&g_refreshLock);
            g_pending.erase(PendingKey(request));
        }
        delete this;
        FreeLibraryAndExitThread(pin, 0);
        return 0;
    }

private:
    CZVPCritSec m_listLock;
    std::deque<AsyncKeyRequest> m_list;
    HMODULE m_pin;
};

// Asks for a new answer without waiting for it. The whole function runs under g_refreshLock, so
// starting a worker and publishing it in g_refresh look like one step to other threads.
void QueueRefresh(const AsyncKeyRequest& request) {
    CZVPAutoLock<CZVPCritSec> guard(&g_refreshLock);
    if (IsShutDown()) return;
    // One pending refresh per key: every cache hit would otherwise add one.
    if (!g_pending.insert(PendingKey(request)).second) return;
    if (!g_refresh) {
        HMODULE pin = PinLibrary();
        if (!pin) {
            // Each failure takes the key out again; left in, it would block later refreshes of
            // that key.
            g_pending.erase(PendingKey(request));
            return;
        }
        CGetResultFromKeyThreadQueue* worker = new CGetResultFromKeyThreadQueue(pin);
        // Queued before the start, since a worker that finds its list empty leaves at once.
        worker->Append(request);
        g_refresh = worker;
        // When the thread does not start, Run will not clean up, so the object and the library
        // reference are released here.
        if (!worker->StartThread()) {
            g_refresh = nullptr;
            g_pending.erase(PendingKey(request));
            delete worker;
            FreeLibrary(pin);
        }
        return;
    }
    g_refresh->Append(request);
}

// Empty when no worker was started; `started` tells which.
std::wstring GetValueFromAsyncThread(const AsyncKeyRequest& request, bool& started) {
    started = false;
    size_t running = 0;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
        // The key is already being queried. started stays false and the caller turns to the
        // refresh queue.
        if (g_workers.count(request.keyText)) return std::wstring();
        running = g_workers.size();
    }
    if (running >= static_cast<size_t>(kMaxWorkers)) {
        LogLine(4, L"<AsyncAPI> GetValueFromAsyncThread, GetValueFromAsyncThread 这货居然起了50个线程，不能再起了", L"");
        return std::wstring();
    }
    HMODULE pin = PinLibrary();
    if (!pin) return std::wstring();
    vorello::unique_handle copy;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
        // Tested again because the lock was let go for PinLibrary, and another thread may have
        // started this key since.
        if (g_workers.count(request.keyText)) {
            FreeLibrary(pin);
            return std::wstring();
        }
        CAsyncGetResultByKeyThread* worker = new CAsyncGetResultByKeyThread(request, pin);
        if (!worker->StartThread()) {
            delete worker;
            FreeLibrary(pin);
            return std::wstring();
        }
        // Listed after the start but under the same lock: a fast worker has to wait for the lock
        // before it removes its entry, so it cannot leave a stale one behind.
        g_workers[request.keyText] = worker;
        // The worker deletes itself (and its handle) only after it has taken
        // the lock held here; this copy is the waiter's own.
        copy = CopyThreadHandle(worker->GetHandle());
    }
    started = true;
    // Without a handle copy there is nothing to wait on, which counts as a time-out. The worker
    // runs on in both cases and stores its answer.
    DWORD wait = copy ? WaitForSingleObject(copy.get(), kFirstAnswerWaitMs) : WAIT_TIMEOUT;
    copy.reset();
    if (wait != WAIT_OBJECT_0) {
        LogLine(2, L"<AsyncAPI> GetValueFromAsyncThread, 在1s内API没有执行完成", L"");
        return std::wstring();
    }
    // Read from the map, since the worker object may be deleted by now. A query that gave nothing
    // left no entry, and the value stays empty.
    std::wstring value;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_mapsLock);
        auto cls = g_maps.find(request.className);
        if (cls != g_maps.end()) {
            auto it = cls->second.entries.find(request.keyText);
            if (it != cls->second.entries.end()) value = it->second.value;
        }
    }
    LogLine(2, L"<AsyncAPI> GetValueFromAsyncThread, 子线程立马查回了结果!!", L"");
    return value;
}

// Reads the stored answers of a class on its first use. With no stored text, or a bad one, an
// empty map is still entered, so the store is not read again and StoreAnswer has a place to write.
void LoadResultMap(const std::wstring& className) {
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_mapsLock);
        if (g_maps.count(className)) return;
    }
    ResultMap loaded;
    bool bad = false;
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    wchar_t* text = nullptr;
    if (!store || !store->GetString(kStoreDomain, className.c_str(), &text) || !text) {
        LogLine(2, L"<AsyncAPI> no storage of hostent!", L"");
    } else {
        CStringA ansi = ::Utf16ToAnsi(text, 0);
        Json::Value root;
        Json::Reader reader;
        if (!reader.parse(ansi.GetString(), ansi.GetString() + ansi.GetLength(), root, true)) {
            LogLine(2, L"<AsyncAPI> parse hostent ERROR!!!", L"");
            // Only noted here; the unreadable text is deleted at the end, after it has been freed
            // and outside the lock.
            bad = true;
        } else if (root.isObject() && root.isMember("APIResult") && root["APIResult"].isArray()) {
            const Json::Value& list = root["APIResult"];
            for (Json::ArrayIndex i = 0; i < list.size(); ++i) {
                const Json::Value& item = list[i];
                if (!item.isObject() || !item["key"].isString() || !item["value"].isString()) continue;
                std::wstring key = ::AnsiToUtf16(item["key"].asCString(), 0).GetString();
                std::wstring value = ::AnsiToUtf16(item["value"].asCString(), 0).GetString();
                if (key.empty() || value.empty()) continue;
                auto it = loaded.entries.find(key);
                if (it != loaded.entries.end()) {
                    // For a key stored twice the last value wins, at the place of the first.
                    it->second.value = value;
                    continue;
                }
                // A full map takes no new keys, but the loop goes on because a later item may
                // still update a key already loaded.
                if (loaded.entries.size() >= kMaxEntriesPerClass) continue;
                // Ages start afresh in the order of the stored list. SaveResultMaps writes that
                // list in key order, so after a restart the oldest entry is the first by key.
                loaded.entries[key] = Entry{value, loaded.next++};
            }
        }
        store->FreeString(text);
    }
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_mapsLock);
        // Tested again after the unlocked load: another thread may have entered the map and stored
        // answers in it, which an overwrite would lose.
        if (!g_maps.count(className)) g_maps[className] = loaded;
    }
    if (bad && store) store->DeleteKey(kStoreDomain, className.c_str());
}

// Writes each class as one JSON text, empties the cache and then gives the workers a short time to
// end. g_shutdown must be set before, so that no worker adds answers after the save.
void SaveResultMaps() {
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_mapsLock);
        for (auto& cls : g_maps) {
            Json::Value root;
            for (auto& e : cls.second.entries) {
                if (e.first.empty() || e.second.value.empty()) continue;
                Json::Value item;
                item["key"] = ::Utf16ToAnsi(e.first.c_str(), 0).GetString();
                item["value"] = ::Utf16ToAnsi(e.second.value.c_str(), 0).GetString();
                // The first append makes the array. A class without entries is stored as JSON
                // null, which LoadResultMap reads back as an empty map.
                root["APIResult"].append(item);
            }
            std::wstring text = ::AnsiToUtf16(root.toStyledString().c_str(), 0).GetString();
            if (store && !cls.first.empty() && !text.empty()) store->SetString(kStoreDomain, cls.first.c_str(), text.c_str());
        }
        g_maps.clear();
    }
    std::vector<vorello::unique_handle> copies;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
        for (auto& w : g_workers)
            if (vorello::unique_handle h = CopyThreadHandle(w.second->GetHandle())) copies.push_back(std::move(h));
    }
    // The wait is outside g_workersLock, because each worker needs that lock to finish. Workers
    // still busy at the limit keep running on their own library reference.
    WaitForThreadCopies(copies, kWorkerStopMs);
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_refreshLock);
        if (g_refresh)
            if (vorello::unique_handle h = CopyThreadHandle(g_refresh->GetHandle())) copies.push_back(std::move(h));
    }
    // The vector was emptied by the first wait, so it holds at most the refresh worker, which gets
    // its own, shorter limit.
    WaitForThreadCopies(copies, kRefreshStopMs);
}

}  // namespace

bool IsShutDown() { return g_shutdown != 0; }

HMODULE PinLibrary() {
    HMODULE module = nullptr;
    // Finds the module by an address inside it, so the library's file name does not matter.
    // Without the "unchanged" flag the call adds a reference, which the caller must give back.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&PinLibrary), &module))
        return nullptr;
    return module;
}

vorello::unique_handle CopyThreadHandle(HANDLE thread) {
    HANDLE copy = nullptr;
    // SYNCHRONIZE is enough for waiting, and the copy stays valid after the worker has closed its
    // own handle.
    if (!thread || !DuplicateHandle(GetCurrentProcess(), thread, GetCurrentProcess(), &copy, SYNCHRONIZE, FALSE, 0))
        return vorello::unique_handle();
    return vorello::unique_handle(copy);
}

void WaitForThreadCopies(std::vector<vorello::unique_handle>& copies, DWORD timeoutMs) {
    DWORD start = GetTickCount();
    for (const vorello::unique_handle& h : copies) {
        // Unsigned subtraction stays right when the tick count wraps. With a limit of 1000, a
        // first wait of 700 leaves 300 for the second; once the limit is spent, later handles are
        // only polled.
        DWORD spent = GetTickCount() - start;
        WaitForSingleObject(h.get(), spent < timeoutMs ? timeoutMs - spent : 0);
    }
    copies.clear();
}

void LogLine(unsigned long level, const wchar_t* format, const std::wstring& a, const std::wstring& b,
             const std::wstring& c, const std::wstring& d) {
    vorello::WriteLog(1, level, format, a.c_str(), b.c_str(), c.c_str(), d.c_str());
}

std::wstring MakeClassName(const wchar_t* name) { return std::wstring(L"_asyncapi_classname_") + (name ? name : L""); }

// Takes the thread of this process with the earliest creation time as the main thread. The result
// is kept after the first success; while no thread time could be read the id stays 0 and the next
// call searches again.
bool IsMainThreadOfProductExe() {
    if (g_mainThreadId == 0) {
        vorello::unique_handle snap(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
        if (!snap) {
            vorello::ReportAssert("asyncapi\\asyncapibase", 68, L"hThreadSnap != ((HANDLE)(LONG_PTR)-1)");
            return false;
        }
        DWORD pid = GetCurrentProcessId(), earliestId = 0;
        ULONGLONG earliest = 0;
        THREADENTRY32 entry = {};
        entry.dwSize = sizeof(entry);
        for (BOOL more = Thread32First(snap.get(), &entry); more; more = Thread32Next(snap.get(), &entry)) {
            // A thread snapshot covers the whole system, so threads of other processes are passed
            // over.
            if (entry.th32OwnerProcessID != pid) continue;
            vorello::unique_handle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, entry.th32ThreadID));
            if (!thread) continue;
            FILETIME created, exited, kernel, user;
            if (GetThreadTimes(thread.get(), &created, &exited, &kernel, &user)) {
                // Both halves joined into one 64-bit number, so that times compare with a plain
                // "less than".
                ULONGLONG t = (ULONGLONG)created.dwHighDateTime << 32 | created.dwLowDateTime;
                if (t && (!earliest || t < earliest)) {
                    earliest = t;
                    earliestId = entry.th32ThreadID;
                }
            }
        }
        snap.reset();
        wchar_t path[261] = {};
        GetModuleFileNameW(nullptr, path, 260);
        const wchar_t* slash = wcsrchr(path, L'\\');
        InterlockedExchange(&g_isProduct, slash && lstrcmpiW(slash + 1, L"vorello.exe") == 0 ? 1 : 0);
        // Stored after g_isProduct: a thread that sees an id here does not go on to use a flag not
        // yet set.
        InterlockedExchange(&g_mainThreadId, static_cast<LONG>(earliestId));
    }
    return g_isProduct && static_cast<DWORD>(g_mainThreadId) == GetCurrentThreadId();
}

// Chooses between the cache and a direct query. A missing store or setting counts as switched on.
bool UseCachedRoad(const std::wstring& className) {
    BOOL on = TRUE;
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    if (store && !store->GetBool(kSwitchDomain, className.c_str(), &on)) on = TRUE;
    return IsMainThreadOfProductExe() && !IsShutDown() && on;
}

// A known key is answered at once from the cache, perhaps with an old value, while a refresh is
// queued for the next call. An unknown key waits a limited time for its own worker, and an empty
// result means no answer yet.
std::wstring GetValueFromKey(CAsyncAPIBase* api, const std::wstring& className, const std::wstring& keyText,
                             const std::wstring& logKey) {
    if (IsShutDown()) return std::wstring();
    if (keyText.empty()) {
        LogLine(4, L"<AsyncAPI> GetValueFromKey, 坑爹啊，传进来key是空值", L"");
        return std::wstring();
    }
    LoadResultMap(className);
    AsyncKeyRequest request{api, keyText, className, logKey};
    std::wstring value;
    bool found = false;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_mapsLock);
        auto cls = g_maps.find(className);
        // Can happen when shut-down empties the maps between LoadResultMap and this lock.
        if (cls == g_maps.end()) {
            LogLine(4, L"<AsyncAPI> GetValueFromKey, %s居然空了", className);
        } else {
            auto it = cls->second.entries.find(keyText);
            if (it != cls->second.entries.end()) {
                value = it->second.value;
                found = true;
            }
        }
    }
    if (found) {
        QueueRefresh(request);
        return value;
    }
    bool started = false;
    value = GetValueFromAsyncThread(request, started);
    // No worker was started: the key is being queried, the limit is reached or the start failed.
    // After a time-out started is true and nothing is queued, as the worker will still store its
    // answer.
    if (!started) QueueRefresh(request);
    return value;
}

size_t CachedEntryCount(const std::wstring& className) {
    CZVPAutoLock<CZVPCritSec> guard(&g_mapsLock);
    auto cls = g_maps.find(className);
    return cls == g_maps.end() ? 0 : cls->second.entries.size();
}

// The locks are taken one after the other, so the sum may combine two slightly different moments.
int RunningWorkers() {
    int n = 0;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
        n += static_cast<int>(g_workers.size());
    }
    CZVPAutoLock<CZVPCritSec> guard(&g_refreshLock);
    return n + (g_refresh ? 1 : 0);
}

}  // namespace asyncapi

namespace Util {
namespace SystemAPI {

void UnInit() {
    // Set before the save: from here on StoreAnswer drops its results and QueueRefresh takes no
    // more work.
    InterlockedExchange(&asyncapi::g_shutdown, 1);
    // Only the product's main thread saves and stops, and only once: a stray
    // call from another thread must not use up the save.
    if (asyncapi::IsMainThreadOfProductExe() && InterlockedExchange(&asyncapi::g_saved, 1) == 0) {
        sysapi_gethostbyname::UnInitHostCache();
        asyncapi::SaveResultMaps();
    }
    // Detections may still run (on workers, or direct callers on any thread).
    asyncproxy::ReleaseWinHttpWhenIdle();
}

}  // namespace SystemAPI
}  // namespace Util
