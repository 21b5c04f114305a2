// Settings store: SetString/GetString throughput with 10k keys in 100 domains
// from 4 threads, against a std::map behind one std::mutex; and the time of one
// full save (build the document, encipher, write the file) against writing the
// same content as plain JSON with jsoncpp. Store and peer take turns in short
// rounds and the best round of each counts: on a busy machine the rounds
// that were not disturbed are the ones worth comparing.
#include <objbase.h>
#include <windows.h>

#include <json/json.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "atomicfile.h"
#include "benchutil.h"
#include "configinfo.h"
#include "handles.h"
#include "unicodeconv.h"

namespace {

const int kDomains = 100, kKeysPerDomain = 100, kThreads = 4, kPasses = 4, kRounds = 7;

typedef std::chrono::steady_clock Clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

std::wstring Name(const wchar_t* prefix, int i) {
    wchar_t buf[32];
    _snwprintf(buf, 31, L"%s%03d", prefix, i);
    buf[31] = 0;
    return buf;
}

struct Keys {
    std::vector<std::wstring> domains, keys, values;
    Keys() {
        for (int d = 0; d < kDomains; ++d) domains.push_back(Name(L"domain", d));
        for (int k = 0; k < kKeysPerDomain; ++k) keys.push_back(Name(L"key", k));
        for (int v = 0; v < kKeysPerDomain; ++v) values.push_back(Name(L"value text number ", v));
    }
};

class BenchStore : public CConfigInfo {
public:
    explicit BenchStore(const wchar_t* folder) : CConfigInfo(L"bench.dat", folder) {}
    using CConfigInfo::WriteConfigXml;
};

// Peer: the same two-level map behind one mutex.
class MutexMap {
public:
    void Set(const std::wstring& d, const std::wstring& k, const std::wstring& v) {
        std::lock_guard<std::mutex> g(m_mutex);
        m_map[d][k] = v;
    }
    bool Get(const std::wstring& d, const std::wstring& k, std::wstring& out) {
        std::lock_guard<std::mutex> g(m_mutex);
        auto di = m_map.find(d);
        if (di == m_map.end()) return false;
        auto ki = di->second.find(k);
        if (ki == di->second.end()) return false;
        out = ki->second;
        return true;
    }
    bool Has(const std::wstring& d, const std::wstring& k) {
        std::lock_guard<std::mutex> g(m_mutex);
        auto di = m_map.find(d);
        return di != m_map.end() && di->second.count(k) != 0;
    }

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> m_map;
};

volatile LONG g_misses = 0;  // reads that found nothing (there should be none)

// Runs body(pass, domain, key) over every key, kPasses times, on kThreads
// threads (each thread its own quarter of the domains), passes numbered from
// firstPass; operations per second. A body answers false for a read that
// found nothing; misses are counted per thread, so that the count adds no
// shared write to the calls measured.
template <typename Body>
double Throughput(int firstPass, Body body) {
    std::vector<std::thread> threads;
    vorello::unique_event go;
    go.create(true, false);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            go.wait(INFINITE);
            LONG misses = 0;
            for (int p = firstPass; p < firstPass + kPasses; ++p)
                for (int d = t; d < kDomains; d += kThreads)
                    for (int k = 0; k < kKeysPerDomain; ++k) misses += body(p, d, k) ? 0 : 1;
            InterlockedExchangeAdd(&g_misses, misses);
        });
    auto start = Clock::now();
    go.SetEvent();
    for (auto& th : threads) th.join();
    double s = Seconds(start, Clock::now());
    return double(kPasses) * kDomains * kKeysPerDomain / s;
}

// The best of the rounds of each side.
struct Best {
    double store = 0, peer = 0;
    void Add(double s, double p) {
        store = std::max(store, s);
        peer = std::max(peer, p);
    }
};

std::wstring TempFolder() {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    std::wstring folder = std::wstring(temp) + L"vc-bench-settings\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder;
}

}  // namespace

int main() {
    Keys keys;
    std::wstring folder = TempFolder();
    BenchStore* store = new BenchStore(folder.c_str());
    store->SetSaveDisabled(1);  // only the explicit writes below
    MutexMap peer;

    // Every key is there before the rounds: each set of a round changes a value.
    for (int d = 0; d < kDomains; ++d)
        for (int k = 0; k < kKeysPerDomain; ++k) {
            store->SetString(keys.domains[d].c_str(), keys.keys[k].c_str(), keys.values[k].c_str());
            peer.Set(keys.domains[d], keys.keys[k], keys.values[k]);
        }
    Best set, get, has;
    double heap = 0;
    for (int round = 0; round < kRounds; ++round) {
        const int first = 1 + round * kPasses;
        double s = Throughput(first, [&](int p, int d, int k) {
            store->SetString(keys.domains[d].c_str(), keys.keys[k].c_str(),
                             keys.values[(k + p) % kKeysPerDomain].c_str());
            return true;
        });
        double q = Throughput(first, [&](int p, int d, int k) {
            peer.Set(keys.domains[d], keys.keys[k], keys.values[(k + p) % kKeysPerDomain]);
            return true;
        });
        set.Add(s, q);
        s = Throughput(first, [&](int, int d, int k) {
            wchar_t* text = nullptr;
            if (!store->GetString(keys.domains[d].c_str(), keys.keys[k].c_str(), &text)) return false;
            store->FreeString(text);
            return true;
        });
        q = Throughput(first, [&](int, int d, int k) {
            std::wstring out;
            return peer.Get(keys.domains[d], keys.keys[k], out);
        });
        get.Add(s, q);
        // The lookup alone, and the allocator's own pace: every read of
        // either side makes one allocation and one free, on Wine's heaps.
        s = Throughput(first, [&](int, int d, int k) {
            return store->GetString(keys.domains[d].c_str(), keys.keys[k].c_str(), nullptr) != FALSE;
        });
        q = Throughput(first, [&](int, int d, int k) { return peer.Has(keys.domains[d], keys.keys[k]); });
        has.Add(s, q);
        heap = std::max(heap, Throughput(first, [&](int, int, int k) {
            void* p = CoTaskMemAlloc((keys.values[k].size() + 1) * sizeof(wchar_t));
            CoTaskMemFree(p);
            return p != nullptr;
        }));
    }

    std::printf("settings store, %d keys in %d domains, %d threads, best of %d rounds of %d passes\n",
                kDomains * kKeysPerDomain, kDomains, kThreads, kRounds, kPasses);
    std::printf("  SetString: %10.0f ops/s   std::map+mutex: %10.0f ops/s   ratio %.2f\n", set.store, set.peer,
                set.store / set.peer);
    std::printf("  GetString: %10.0f ops/s   std::map+mutex: %10.0f ops/s   ratio %.2f\n", get.store, get.peer,
                get.store / get.peer);
    std::printf("  key test:  %10.0f ops/s   std::map+mutex: %10.0f ops/s   ratio %.2f   (GetString without a copy)\n",
                has.store, has.peer, has.store / has.peer);
    std::printf("  CoTaskMemAlloc + CoTaskMemFree of a value alone: %.0f pairs/s\n", heap);
    // One set and one get per key: operations over the time both take.
    const double both = 2 / (1 / set.store + 1 / get.store), bothPeer = 2 / (1 / set.peer + 1 / get.peer);
    bench::SummaryRow("settings store GetString and SetString, 4 threads, ops/s / std::map + mutex",
                      bench::Figure(both, "ops/s").c_str(), bench::Figure(bothPeer, "ops/s").c_str(), both / bothPeer,
                      ">= 1.0", both / bothPeer >= 1.0);

    // One full save: document, cipher, file (best of several).
    store->SetSaveDisabled(0);
    double bestSave = 1e9, bestJson = 1e9;
    std::wstring jsonPath = folder + L"bench.json";
    for (int round = 0; round < 7; ++round) {
        auto a = Clock::now();
        store->WriteConfigXml();
        auto b = Clock::now();
        bestSave = std::min(bestSave, Seconds(a, b));

        a = Clock::now();
        Json::Value root(Json::objectValue);
        for (int d = 0; d < kDomains; ++d) {
            Json::Value& domain = root[Utf16ToUtf8(keys.domains[d].c_str(), -1)];
            for (int k = 0; k < kKeysPerDomain; ++k)
                domain[Utf16ToUtf8(keys.keys[k].c_str(), -1)] =
                    Utf16ToUtf8(keys.values[(k + kRounds * kPasses) % kKeysPerDomain].c_str(), -1);
        }
        std::string text = Json::FastWriter().write(root);
        vorello::WriteFileAtomic(jsonPath.c_str(), text.data(), static_cast<unsigned long>(text.size()));
        b = Clock::now();
        bestJson = std::min(bestJson, Seconds(a, b));
    }
    WIN32_FILE_ATTRIBUTE_DATA xmlInfo = {}, jsonInfo = {};
    GetFileAttributesExW(store->GetPath(), GetFileExInfoStandard, &xmlInfo);
    GetFileAttributesExW(jsonPath.c_str(), GetFileExInfoStandard, &jsonInfo);
    std::printf("  full save (XML document, cipher, file): %.2f ms, %lu bytes\n", bestSave * 1000,
                xmlInfo.nFileSizeLow);
    std::printf("  jsoncpp plain JSON (build, write, file): %.2f ms, %lu bytes   ratio %.2f\n", bestJson * 1000,
                jsonInfo.nFileSizeLow, bestSave / bestJson);

    store->SetSaveDisabled(1);
    store->Release();
    DeleteFileW(jsonPath.c_str());
    DeleteFileW((folder + L"bench.dat").c_str());
    DeleteFileW((folder + L"_bench.dat").c_str());
    RemoveDirectoryW(folder.c_str());
    if (g_misses) std::printf("  %ld reads found nothing\n", static_cast<long>(g_misses));
    return g_misses == 0 ? 0 : 1;
}
