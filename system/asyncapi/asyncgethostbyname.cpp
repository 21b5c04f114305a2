// Host-name resolution for the product's main thread: live cache, per-name
// workers, the refresh worker and the stored entries.
#include "asyncgethostbyname.h"

#include <cstring>
#include <deque>
#include <set>
#include <vector>

#include "asyncapibase.h"
#include "asyncapiinternal.h"
#include "configinfo.h"
#include "krthread.h"
#include "loger.h"
#include "misc.h"
#include "unicodeconv.h"
#include "zvconvert.h"
#include "zvplock.h"

namespace sysapi_gethostbyname {

namespace {

// Answers host-name lookups on the product's main thread without letting a slow query hold that
// thread much longer than a second. GetHostByName clones an entry from the live cache, else starts
// a worker for the name and waits briefly, else uses an entry saved earlier. Workers write their
// answers into the live cache under g_cacheLock, and one refresh worker looks names up again in
// the background. Entries are hostents flattened into a single block, which makes them easy to
// clone and to store as offsets. UnInitHostCache saves first, then waits for the threads, then
// clears the cache.
const wchar_t kDomain[] = L"DOMAIN_GLOBAL";
const wchar_t kStoreKey[] = L"hostent2.dat";
const wchar_t kSwitchKey[] = L"AllowedAsyncGetHostByname";
const DWORD kFirstAnswerWaitMs = 1000;
const DWORD kWorkerStopMs = 1000;
const DWORD kRefreshStopMs = 200;
// Size of the hostent at the head of a flat block: three 4-byte pointers and two shorts, 12 + 4 =
// 16. The layout holds only where pointers are 4 bytes wide.
const size_t kHeader = 16;

// Rounds up to a multiple of 4 so that the pointer lists behind a text stay aligned: 6 gives 9 &
// ~3 = 8, and 8 stays 8.
size_t A4(size_t n) { return (n + 3) & ~static_cast<size_t>(3); }

// Besides matching the family, this proves the length positive, so later conversions to size_t
// cannot turn a negative short into a huge count.
bool LengthFitsFamily(short family, short length) {
    return (family == AF_INET && length == 4) || (family == AF_INET6 && length == 16);
}

size_t ListCount(char** list) {
    size_t n = 0;
    while (list && list[n]) ++n;
    return n;
}

// Null selects the system's gethostbyname.
Resolver g_resolver = nullptr;
hostent* Resolve(const char* name) { return g_resolver ? g_resolver(name) : ::gethostbyname(name); }

class CAsyncGetHostByNameThread;
class CGetHostByNameQueue;

// Guards g_live, g_refresh and g_pending. It is not held together with g_workersLock; where
// m_listLock is needed too, this one is taken first.
CZVPCritSec g_cacheLock;
HostentMap g_live;
CGetHostByNameQueue* g_refresh = nullptr;
std::set<std::string> g_pending;  // names queued for a refresh and not yet taken

// Guards g_workers. A worker leaves the map under this lock before it deletes itself, so a pointer
// found there stays valid while the lock is held.
CZVPCritSec g_workersLock;
std::map<std::string, CAsyncGetHostByNameThread*> g_workers;

// Touched by the product's main thread only.
HostentMap g_stored;
// Last block returned, by thread id. It keeps the caller's raw pointer valid until that thread's
// next successful lookup or UnInitHostCache.
std::map<DWORD, FlatHostentPtr> g_handedOut;
bool g_storedLoaded = false;

// Copies under the lock, because the refresh worker may replace the cached block as soon as the
// lock is free.
FlatHostentPtr CloneLive(const std::string& name) {
    CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
    auto it = g_live.find(name);
    return it == g_live.end() ? FlatHostentPtr() : CloneHostent(it->second.get());
}

// One lookup for one name. Once the thread runs, the object deletes itself, so the starter may
// delete it only when StartThread fails. The pin is a library reference that the thread gives back
// as it ends.
class CAsyncGetHostByNameThread : public CKRThread {
public:
    CAsyncGetHostByNameThread(const std::string& name, HMODULE pin) : m_name(name), m_pin(pin) {}
    unsigned Run() override {
        // Kept on the stack because m_pin is gone after delete this.
        HMODULE pin = m_pin;
        // Runs with no lock held, since a lookup can block for a long time. The clone is needed
        // because gethostbyname returns storage that it owns and reuses.
        FlatHostentPtr clone = CloneHostent(Resolve(m_name.c_str()));
        if (clone && !asyncapi::IsShutDown()) {
            CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
            // Only fills a gap: an answer stored meanwhile by the refresh worker stays.
            if (!g_live.count(m_name)) g_live[m_name] = std::move(clone);
        }
        {
            CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
            auto it = g_workers.find(m_name);
            if (it != g_workers.end() && it->second == this) g_workers.erase(it);
        }
        delete this;
        // Drops the library reference and ends the thread in one call; a separate FreeLibrary
        // could unload the code still being run.
        FreeLibraryAndExitThread(pin, 0);
        return 0;
    }

private:
    std::string m_name;
    HMODULE m_pin;
};

// Background worker that takes names one at a time and ends when its list is empty. g_refresh
// points to the current one, and a later request starts a new one.
class CGetHostByNameQueue : public CKRThread {
public:
    explicit CGetHostByNameQueue(HMODULE pin) : m_pin(pin) {}
    void Append(const std::string& name) {
        CZVPAutoLock<CZVPCritSec> guard(&m_listLock);
        m_names.push_back(name);
    }
    unsigned Run() override {
        HMODULE pin = m_pin;
        for (;;) {
            std::string name;
            bool have = false;
            {
                // Both locks cover the decision to stop. QueueHostRefresh appends under
                // g_cacheLock, so a new name is either seen here or finds g_refresh null. With
                // less locking it could go to a worker about to delete itself.
                CZVPAutoLock<CZVPCritSec> cache(&g_cacheLock);
                CZVPAutoLock<CZVPCritSec> list(&m_listLock);
                if (!m_names.empty() && !asyncapi::IsShutDown()) {
                    name = m_names.front();
                    m_names.pop_front();
                    have = true;
                } else {
                    m_names.clear();
                    g_refresh = nullptr;
                }
            }
            if (!have) break;
            FlatHostentPtr clone = CloneHostent(Resolve(name.c_str()));
            CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
            // Overwrites the old entry, unlike the per-name worker, which is how a changed address
            // gets in. A failed lookup keeps the old answer.
            if (clone && !asyncapi::IsShutDown()) g_live[name] = std::move(clone);
            g_pending.erase(name);  // pending until answered
        }
        delete this;
        FreeLibraryAndExitThread(pin, 0);
        return 0;
    }

private:
    CZVPCritSec m_listLock;
    std::deque<std::string> m_names;
    HMODULE m_pin;
};

void QueueHostRefresh(const std::string& name) {
    CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
    // A name stays in g_pending during its lookup as well, so repeated calls for a slow name add
    // nothing to the list.
    if (asyncapi::IsShutDown() || !g_pending.insert(name).second) return;  // one pending refresh per name
    if (!g_refresh) {
        HMODULE pin = asyncapi::PinLibrary();
        CGetHostByNameQueue* worker = pin ? new CGetHostByNameQueue(pin) : nullptr;
        if (worker) {
            worker->Append(name);
            // The new thread's first step needs g_cacheLock, held here, so it cannot clear
            // g_refresh or delete itself before this function returns.
            g_refresh = worker;
            if (worker->StartThread()) return;
            g_refresh = nullptr;
            delete worker;
        }
        // No worker is running: return the reference it would have released itself, and forget the
        // name so that a later call can queue it again.
        if (pin) FreeLibrary(pin);
        g_pending.erase(name);
        return;
    }
    g_refresh->Append(name);
}

// Starts a worker and waits up to kFirstAnswerWaitMs for it. An empty result means no answer yet
// or none at all. needRefresh becomes false once a worker runs, as that worker already does the
// lookup; at the worker limit it is set to true, leaving the name to the refresh queue.
FlatHostentPtr GetHostByNameByThread(const std::string& name, bool& needRefresh) {
    size_t running = 0;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
        // An earlier call's worker is still busy with this name; waiting again would stall the
        // main thread once per call.
        if (g_workers.count(name)) return FlatHostentPtr();
        running = g_workers.size();
    }
    if (running >= static_cast<size_t>(asyncapi::kMaxWorkers)) {
        needRefresh = true;
        vorello::WriteLog(1, 4, L"<AsyncAPI> GetHostByNameByThread, GetHostByName 这货居然起了50个线程，不能再起了");
        return FlatHostentPtr();
    }
    HMODULE pin = asyncapi::PinLibrary();
    if (!pin) return FlatHostentPtr();
    vorello::unique_handle copy;
    {
        // Held until the handle is copied. Even a fast worker needs this lock to unregister, so it
        // cannot delete itself before it is in the map and its handle is duplicated.
        CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
        CAsyncGetHostByNameThread* worker = new CAsyncGetHostByNameThread(name, pin);
        if (!worker->StartThread()) {
            delete worker;
            FreeLibrary(pin);
            return FlatHostentPtr();
        }
        g_workers[name] = worker;
        copy = asyncapi::CopyThreadHandle(worker->GetHandle());
    }
    needRefresh = false;
    // Without a copied handle there is nothing to wait on, so that counts as a timeout. After a
    // timeout the worker carries on, and its answer can serve a later call.
    DWORD wait = copy ? WaitForSingleObject(copy.get(), kFirstAnswerWaitMs) : WAIT_TIMEOUT;
    copy.reset();
    if (wait != WAIT_OBJECT_0) {
        vorello::WriteLog(1, 2, L"<AsyncAPI> GetHostByNameByThread, 在1s内GetHostByname没有执行完成");
        return FlatHostentPtr();
    }
    // The thread has ended, but a failed lookup stores nothing, so this may still be empty.
    return CloneLive(name);
}

void LoadHostentBlob() {
    if (g_storedLoaded) return;
    // Set before reading, so a missing or damaged value is tried once and not on every miss.
    g_storedLoaded = true;
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    char* data = nullptr;
    int length = 0;
    if (!store || !store->GetBinary(kDomain, kStoreKey, &data, &length) || !data) {
        vorello::WriteLog(1, 2, L"<gethostbyname> no storage of hostent!");
        return;
    }
    bool ok = length >= 0 &&
              ParseHostentBlob(reinterpret_cast<const unsigned char*>(data), static_cast<size_t>(length), g_stored);
    store->FreeBuffer(data);
    if (!ok) {
        g_stored.clear();
        // Removes the damaged value so that the next run does not meet it again.
        store->DeleteKey(kDomain, kStoreKey);
    }
}

// IPv6 bytes are written singly, as in 20:01:0d:b8, not in the usual groups of two. Other lengths
// take the same path, cut at 16 bytes.
std::string AddressText(const char* address, short family, short length) {
    char text[64] = {};
    const unsigned char* b = reinterpret_cast<const unsigned char*>(address);
    if (family == AF_INET && length == 4) {
        snprintf(text, sizeof(text), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
        return text;
    }
    std::string hex;
    for (short i = 0; i < length && i < 16; ++i) {
        snprintf(text, sizeof(text), i ? ":%02x" : "%02x", b[i]);
        hex += text;
    }
    return hex;
}

void LogHostent(const hostent* h) {
    vorello::WriteLog(1, 2, L"h_name:%s, h_addrtype:%d, h_length:%d",
                      ::AnsiToUtf16(h->h_name ? h->h_name : "", 0).GetString(), (int)h->h_addrtype,
                      (int)h->h_length);
    for (int i = 0; h->h_aliases && h->h_aliases[i]; ++i)
        vorello::WriteLog(1, 2, L"h_aliases[%d]: %s", i, ::AnsiToUtf16(h->h_aliases[i], 0).GetString());
    for (int i = 0; h->h_addr_list && h->h_addr_list[i]; ++i)
        vorello::WriteLog(1, 2, L"h_addr_list[%d]: %S", i,
                          AddressText(h->h_addr_list[i], h->h_addrtype, h->h_length).c_str());
}

// A live hit leaves needRefresh true, so the caller gets the cached answer at once while a renewal
// is queued behind it.
hostent* GetHostByNameInternal(const char* name) {
    if (asyncapi::IsShutDown()) return nullptr;
    if (!name || !*name) {
        vorello::WriteLog(1, 4, L"<AsyncAPI> GetHostByNameInternal, 坑爹啊，传进来空的域名要转ip");
        return nullptr;
    }
    std::string key(name);
    bool needRefresh = true;
    FlatHostentPtr result = CloneLive(key);
    if (!result) {
        result = GetHostByNameByThread(key, needRefresh);
        if (!result) {
            LoadHostentBlob();
            auto it = g_stored.find(key);
            if (it != g_stored.end()) result = CloneHostent(it->second.get());
        }
    }
    hostent* handed = nullptr;
    if (result) {
        handed = result.get();
        // Lets go of the block handed to this thread before. The raw pointer is read first because
        // the move empties result.
        g_handedOut[GetCurrentThreadId()] = std::move(result);
    }
    if (needRefresh) QueueHostRefresh(key);
    return handed;
}

// Live entries are chosen first, so they win over stored ones of the same name and are the last to
// fall to the kMaxStoredEntries limit.
void SaveHostCache() {
    LoadHostentBlob();
    std::map<std::string, const hostent*> chosen;
    // chosen holds raw pointers into g_live, so the lock must last until the blob is built.
    CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
    for (auto& e : g_live) {
        if (chosen.size() >= kMaxStoredEntries) break;
        chosen[e.first] = e.second.get();
    }
    for (auto& e : g_stored) {
        if (chosen.size() >= kMaxStoredEntries) break;
        if (!chosen.count(e.first)) chosen[e.first] = e.second.get();
    }
    std::string blob = BuildHostentBlob(chosen);
    if (blob.empty()) {
        vorello::WriteLog(1, 2, L"<gethostbyname> hostent个数为0 或者没有需要保存的hostent！");
        return;
    }
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    if (store)
        store->SetBinary(kDomain, kStoreKey, reinterpret_cast<const unsigned char*>(blob.data()),
                         static_cast<int>(blob.size()));
}

// Needs at <= bytes on entry; otherwise the unsigned subtraction would wrap and pass the test.
bool ReadU32(const unsigned char* data, size_t bytes, size_t& at, unsigned int& out) {
    if (bytes - at < 4) return false;
    memcpy(&out, data + at, 4);
    at += 4;
    return true;
}

}  // namespace

// ---- the flat copy ------------------------------------------------------------

size_t FlatHostentSize(const hostent* h) {
    // Zero means the entry cannot be flattened. The parts counted here must match what
    // CloneHostent writes, or it would run past its block.
    if (!h || !LengthFitsFamily(h->h_addrtype, h->h_length)) return 0;
    size_t size = kHeader + A4(strlen(h->h_name ? h->h_name : "") + 1);
    size_t aliases = ListCount(h->h_aliases), addresses = ListCount(h->h_addr_list);
    size += 4 * (aliases + 1);
    for (size_t i = 0; i < aliases; ++i) size += A4(strlen(h->h_aliases[i]) + 1);
    // For "a.com" with no alias and one IPv4 address: 16 + 8 for the name + 4 for the empty alias
    // list + 8 for the address list + 4 for the address = 40.
    size += 4 * (addresses + 1) + addresses * A4(h->h_length);
    return size;
}

FlatHostentPtr CloneHostent(const hostent* h) {
    size_t size = FlatHostentSize(h);
    if (!size) return FlatHostentPtr();
    // The zeroed memory supplies the null pointer that ends each list; the code below writes only
    // the real entries.
    char* block = static_cast<char*>(calloc(1, size));
    if (!block) return FlatHostentPtr();
    hostent* flat = reinterpret_cast<hostent*>(block);
    flat->h_addrtype = h->h_addrtype;
    flat->h_length = h->h_length;
    char* at = block + kHeader;
    const char* name = h->h_name ? h->h_name : "";
    flat->h_name = at;
    memcpy(at, name, strlen(name) + 1);
    at += A4(strlen(name) + 1);
    size_t aliases = ListCount(h->h_aliases), addresses = ListCount(h->h_addr_list);
    flat->h_aliases = reinterpret_cast<char**>(at);
    at += 4 * (aliases + 1);
    for (size_t i = 0; i < aliases; ++i) {
        size_t n = strlen(h->h_aliases[i]) + 1;
        memcpy(at, h->h_aliases[i], n);
        flat->h_aliases[i] = at;
        at += A4(n);
    }
    flat->h_addr_list = reinterpret_cast<char**>(at);
    at += 4 * (addresses + 1);
    for (size_t i = 0; i < addresses; ++i) {
        memcpy(at, h->h_addr_list[i], h->h_length);
        flat->h_addr_list[i] = at;
        at += A4(h->h_length);
    }
    return FlatHostentPtr(flat);
}

// Replaces pointers by distances from the block's start, after which it is no longer usable as a
// hostent. Offset 0 is the header, so no real entry becomes 0 and zero still ends a list.
void FlatHostentToOffsets(hostent* flat) {
    if (!flat) return;
    char* base = reinterpret_cast<char*>(flat);
    // Entries go first, while h_aliases and h_addr_list are still real pointers.
    for (char** list : {flat->h_aliases, flat->h_addr_list})
        for (size_t i = 0; list && list[i]; ++i) list[i] = reinterpret_cast<char*>(list[i] - base);
    flat->h_name = reinterpret_cast<char*>(flat->h_name - base);
    flat->h_aliases = reinterpret_cast<char**>(reinterpret_cast<char*>(flat->h_aliases) - base);
    flat->h_addr_list = reinterpret_cast<char**>(reinterpret_cast<char*>(flat->h_addr_list) - base);
}

bool FlatHostentFromOffsets(hostent* block, size_t bytes) {
    if (!block || bytes < kHeader) return false;
    const char* base = reinterpret_cast<const char*>(block);
    // Compares by subtraction, since off + need could overflow.
    auto inside = [bytes](size_t off, size_t need) { return off <= bytes && need <= bytes - off; };
    auto textInside = [&](size_t off) { return off < bytes && memchr(base + off, 0, bytes - off) != nullptr; };
    if (!LengthFitsFamily(block->h_addrtype, block->h_length)) return false;
    size_t name = reinterpret_cast<size_t>(block->h_name);
    if (!textInside(name)) return false;
    size_t lists[2] = {reinterpret_cast<size_t>(block->h_aliases), reinterpret_cast<size_t>(block->h_addr_list)};
    // Check everything first: a block is relocated only when all of it is sound.
    for (int which = 0; which < 2; ++which) {
        for (size_t i = 0;; ++i) {
            // Bounds i before 4 * i is computed, and stops the walk through a list that has no
            // zero entry.
            if (lists[which] > bytes || i > (bytes - lists[which]) / 4) return false;
            size_t slot = lists[which] + 4 * i;
            if (!inside(slot, 4)) return false;
            unsigned int entry;
            memcpy(&entry, base + slot, 4);
            if (!entry) break;
            if (which == 0 ? !textInside(entry) : !inside(entry, static_cast<size_t>(block->h_length))) return false;
        }
    }
    char* start = reinterpret_cast<char*>(block);
    block->h_name = start + name;
    block->h_aliases = reinterpret_cast<char**>(start + lists[0]);
    block->h_addr_list = reinterpret_cast<char**>(start + lists[1]);
    for (char** list : {block->h_aliases, block->h_addr_list})
        for (size_t i = 0; list[i]; ++i) list[i] = start + reinterpret_cast<size_t>(list[i]);
    return true;
}

// Layout: a count, then for each entry the name length, name, block length and flat block. One bad
// entry discards the whole result.
bool ParseHostentBlob(const unsigned char* data, size_t bytes, HostentMap& entries) {
    entries.clear();
    size_t at = 0;
    unsigned int count = 0;
    if (!data || !ReadU32(data, bytes, at, count)) {
        vorello::WriteLog(1, 2, L"<gethostbyname> read hostent num FAILED!");
        return false;
    }
    for (unsigned int n = 0; n < count; ++n) {
        unsigned int nameLength = 0, blockLength = 0;
        const wchar_t* failure = nullptr;
        if (!ReadU32(data, bytes, at, nameLength)) failure = L"<gethostbyname> read domain len FAILED!";
        else if (bytes - at < nameLength) failure = L"<gethostbyname> read domain content FAILED!";
        std::string name;
        if (!failure) {
            name.assign(reinterpret_cast<const char*>(data + at), nameLength);
            at += nameLength;
            if (!ReadU32(data, bytes, at, blockLength) || bytes - at < blockLength)
                failure = L"<gethostbyname> read hostent len FAILED!";
        }
        FlatHostentPtr block;
        if (!failure) {
            // Asks for at least one byte, so null can only mean that memory ran out; a length of 0
            // is refused by FlatHostentFromOffsets.
            block.reset(static_cast<hostent*>(calloc(1, blockLength ? blockLength : 1)));
            if (block) memcpy(block.get(), data + at, blockLength);
            at += blockLength;
            if (!block || !FlatHostentFromOffsets(block.get(), blockLength))
                failure = L"<gethostbyname> adjust the hostent pointor FAILED!";
        }
        if (failure) {
            vorello::WriteLog(1, 2, failure);
            entries.clear();
            return false;
        }
        // The first of two entries with the same name wins.
        if (!entries.count(name)) entries[name] = std::move(block);
    }
    return true;
}

std::string BuildHostentBlob(const std::map<std::string, const hostent*>& entries) {
    std::string blob;
    auto put = [&blob](unsigned int v) { blob.append(reinterpret_cast<const char*>(&v), 4); };
    unsigned int written = 0;
    // Room for the count, filled in at the end because entries that cannot be cloned are skipped.
    blob.resize(4);
    for (auto& e : entries) {
        if (written >= kMaxStoredEntries) break;
        FlatHostentPtr clone = CloneHostent(e.second);
        if (!clone) continue;
        // Measured before the conversion, because FlatHostentSize follows the pointers. The
        // 40-byte block for "a.com" makes a blob of 4 + 4 + 5 + 4 + 40 = 57 bytes.
        size_t size = FlatHostentSize(clone.get());
        FlatHostentToOffsets(clone.get());
        put(static_cast<unsigned int>(e.first.size()));
        blob += e.first;
        put(static_cast<unsigned int>(size));
        blob.append(reinterpret_cast<const char*>(clone.get()), size);
        ++written;
    }
    if (!written) return std::string();
    memcpy(&blob[0], &written, 4);
    return blob;
}

void SetResolver(Resolver resolver) { g_resolver = resolver; }

size_t LiveCacheCount() {
    CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
    return g_live.size();
}

int RunningWorkers() {
    int n = 0;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
        n += static_cast<int>(g_workers.size());
    }
    CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
    return n + (g_refresh ? 1 : 0);
}

void UnInitHostCache() {
    if (!asyncapi::IsMainThreadOfProductExe()) return;
    bool anyLive;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
        anyLive = !g_live.empty();
    }
    if (anyLive) SaveHostCache();  // an unchanged run leaves the stored value as it was
    // Handles are duplicated under the lock, but the wait holds no lock: a worker needs both
    // global locks to finish, so holding one would use up the timeout.
    std::vector<vorello::unique_handle> copies;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_workersLock);
        for (auto& w : g_workers)
            if (vorello::unique_handle h = asyncapi::CopyThreadHandle(w.second->GetHandle()))
                copies.push_back(std::move(h));
    }
    asyncapi::WaitForThreadCopies(copies, kWorkerStopMs);
    g_handedOut.clear();
    g_stored.clear();
    {
        // The refresh worker clears g_refresh under this lock before deleting itself, so a
        // non-null pointer is usable here.
        CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
        if (g_refresh)
            if (vorello::unique_handle h = asyncapi::CopyThreadHandle(g_refresh->GetHandle()))
                copies.push_back(std::move(h));
    }
    asyncapi::WaitForThreadCopies(copies, kRefreshStopMs);
    CZVPAutoLock<CZVPCritSec> guard(&g_cacheLock);
    g_live.clear();
}

}  // namespace sysapi_gethostbyname

namespace Util {
namespace SystemAPI {

// A result from the asynchronous path belongs to g_handedOut and must not be freed by the caller.
// Other threads, a switched-off setting and calls after shutdown resolve directly and block.
hostent* GetHostByName(const char* name) {
    using namespace sysapi_gethostbyname;
    BOOL on = TRUE;
    IConfigInfo* store = vorello::GetSharedInstance_ConfigInfo();
    // A missing setting counts as on, whatever the failed call left in the variable.
    if (store && !store->GetBool(kDomain, kSwitchKey, &on)) on = TRUE;
    if (asyncapi::IsMainThreadOfProductExe() && !asyncapi::IsShutDown() && on) {
        hostent* h = GetHostByNameInternal(name);
        if (h) {
            LogHostent(h);
            return h;
        }
        if (name) vorello::WriteLog(1, 4, L"<gethostbyname> %s 获取ip失败", ZV::a2t(std::string(name), 936).GetString());
        return nullptr;
    }
    return Resolve(name);
}

}  // namespace SystemAPI
}  // namespace Util
