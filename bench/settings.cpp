// Settings store: SetString/GetString throughput with 10k keys in 100 domains
// from 4 threads, against a std::map behind one std::mutex; and the time of one
// full save (build the document, encipher, write the file) against writing the
// same content as plain JSON with jsoncpp.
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
#include "configinfo.h"
#include "unicodeconv.h"

namespace {

const int kDomains = 100, kKeysPerDomain = 100, kThreads = 4, kPasses = 20;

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

private:
    std::mutex m_mutex;
    std::map<std::wstring, std::map<std::wstring, std::wstring>> m_map;
};

// Runs body(thread, domain, key) over every key, kPasses times, on kThreads
// threads (each thread its own quarter of the domains); operations per second.
template <typename Body>
double Throughput(Body body) {
    std::vector<std::thread> threads;
    auto start = Clock::now();
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int p = 0; p < kPasses; ++p)
                for (int d = t; d < kDomains; d += kThreads)
                    for (int k = 0; k < kKeysPerDomain; ++k) body(p, d, k);
        });
    for (auto& th : threads) th.join();
    double s = Seconds(start, Clock::now());
    return double(kPasses) * kDomains * kKeysPerDomain / s;
}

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

    double setStore = Throughput([&](int p, int d, int k) {
        store->SetString(keys.domains[d].c_str(), keys.keys[k].c_str(), keys.values[(k + p) % kKeysPerDomain].c_str());
    });
    double setPeer = Throughput([&](int p, int d, int k) {
        peer.Set(keys.domains[d], keys.keys[k], keys.values[(k + p) % kKeysPerDomain]);
    });
    volatile long found = 0;
    double getStore = Throughput([&](int, int d, int k) {
        wchar_t* text = nullptr;
        if (store->GetString(keys.domains[d].c_str(), keys.keys[k].c_str(), &text)) {
            store->FreeString(text);
            InterlockedIncrement(&found);
        }
    });
    double getPeer = Throughput([&](int, int d, int k) {
        std::wstring out;
        if (peer.Get(keys.domains[d], keys.keys[k], out)) InterlockedIncrement(&found);
    });

    std::printf("settings store, %d keys in %d domains, %d threads, %d passes\n", kDomains * kKeysPerDomain,
                kDomains, kThreads, kPasses);
    std::printf("  SetString: %10.0f ops/s   std::map+mutex: %10.0f ops/s   ratio %.2f\n", setStore, setPeer,
                setStore / setPeer);
    std::printf("  GetString: %10.0f ops/s   std::map+mutex: %10.0f ops/s   ratio %.2f\n", getStore, getPeer,
                getStore / getPeer);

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
                    Utf16ToUtf8(keys.values[(k + kPasses - 1) % kKeysPerDomain].c_str(), -1);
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
    return found > 0 ? 0 : 1;
}
