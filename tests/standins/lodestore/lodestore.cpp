// Stand-in of "lodestore.dll": one file per store id under the root, holding
// every key and typed value, rewritten whole (temporary file, then one
// replacing move) on every change.
#define LODESTORE_BUILD
#include "lodestore.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>

#include "handles.h"

namespace {

// Bytes holds the raw memory image of a number, or the text without a terminator. A tag of 0 marks
// a slot that was never filled, which Put relies on to recognise a new key.
struct Value {
    char tag = 0;  // 's' text, 'i' int32, 'u' uint32, 'I' int64, 'U' uint64, 'f' float, 'd' double
    std::string bytes;
};

// State shared by the whole process, guarded by lock. The mutex is not recursive and Log takes it
// too, so no code may call Log while holding it.
struct Global {
    std::mutex lock;
    bool initialised = false;
    int initCount = 0;
    int logLevel = 0;
    std::wstring root;
    LodestoreLogFunction handler = nullptr;
    std::map<std::wstring, Lodestore*> stores;
    std::string lastKey;
    int lastMode = 0;
};
Global& G() {
    static Global g;
    return g;
}

// Copies the handler under the lock and calls it after release, so a handler may call back into
// functions that take the same lock. With logLevel 2, messages of level 0 and 1 are dropped.
void Log(int level, const char* function, const std::string& message) {
    LodestoreLogFunction handler;
    {
        std::lock_guard<std::mutex> hold(G().lock);
        handler = G().handler;
        if (level < G().logLevel) return;
    }
    if (handler) handler(level, __FILE__, __LINE__, function, message);
}

// The first call measures and the second fills. The explicit length keeps a terminator out of the
// count, and an empty input skips the second call.
std::wstring Wide(const std::string& utf8) {
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), nullptr, 0);
    std::wstring out(n, L'\0');
    if (n) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), (int)utf8.size(), &out[0], n);
    return out;
}

// 32-bit FNV-1a over the key bytes; the multiplication is meant to wrap. Save writes the result in
// the file header and Load compares it to detect another key.
uint32_t KeyCheck(const std::string& key) {
    uint32_t h = 2166136261u;
    for (unsigned char c : key) h = (h ^ c) * 16777619u;
    return h;
}

// XOR undoes itself, so Save and Load call the same function. The mask depends on the position: at
// index 9 it is 9 * 31 = 279, cut to 23, mixed with a key byte. The key must not be empty because
// its size is the divisor; lodestoreWithID refuses empty keys.
void Scramble(std::string& bytes, const std::string& key) {
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] ^= (char)(key[i % key.size()] ^ (unsigned char)(i * 31));
}

void PutU32(std::string& out, uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
// Moves the cursor only on success. A cursor past the end makes the subtraction wrap to a huge
// number, which the second test catches.
bool GetU32(const std::string& in, size_t& at, uint32_t& v) {
    if (in.size() - at < 4 || at > in.size()) return false;
    memcpy(&v, in.data() + at, 4);
    at += 4;
    return true;
}
// Compares n with the bytes that remain instead of adding it to the cursor, so a huge length from
// a damaged file cannot overflow the check. A length of 0 gives an empty out.
bool GetBytes(const std::string& in, size_t& at, uint32_t n, std::string& out) {
    if (at > in.size() || in.size() - at < n) return false;
    out.assign(in.data() + at, n);
    at += n;
    return true;
}

// The leading test is needed because strchr also finds the terminating null, which would make tag
// 0 count as a number.
bool IsNumber(char tag) { return tag && strchr("iuIUfd", tag) != nullptr; }

}  // namespace

// One opened store. lock guards values; path, key and mode are set before the object is shared and
// stay fixed. Load takes no lock for the same reason, as it runs before another thread can reach
// the object.
struct Lodestore::Impl {
    std::mutex lock;
    std::wstring path;
    std::string key;
    int mode = 1;
    std::map<std::string, Value> values;

    // Reads "LDS1", the key check, then the scrambled body: an entry count and, for each entry,
    // key length, key, tag, value length and value. On false, corrupt tells content that does not
    // parse or match the key from a file that could not be read.
    bool Load(bool& corrupt) {
        corrupt = false;
        vorello::unique_handle h(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // A missing file is a new, empty store and counts as success. Other errors, such as a
        // missing directory or a sharing conflict, fail the open.
        if (!h) return GetLastError() == ERROR_FILE_NOT_FOUND;
        std::string all;
        char buf[65536];
        DWORD got = 0;
        // The loop ends either on a failed read or on a successful read of 0 bytes, the end of the
        // file; ok tells the two apart.
        bool ok = true;
        while ((ok = ReadFile(h.get(), buf, sizeof(buf), &got, nullptr) != FALSE) && got) all.append(buf, got);
        h.reset();
        if (!ok) return false;
        size_t at = 0;
        uint32_t check = 0, count = 0;
        // A file shorter than four bytes, even an empty one, compares unequal here too.
        if (all.compare(0, 4, "LDS1") != 0) return corrupt = true, false;
        at = 4;
        if (!GetU32(all, at, check) || check != KeyCheck(key)) return corrupt = true, false;
        // The body was scrambled on its own, so it is cut out first to make its positions start at
        // 0 again.
        std::string body = all.substr(at);
        Scramble(body, key);
        at = 0;
        if (!GetU32(body, at, count)) return corrupt = true, false;
        // Entries read before a failure stay in values; that does no harm because lodestoreWithID
        // deletes the whole object when Load fails.
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t kn = 0, vn = 0;
            std::string k, tag;
            Value v;
            if (!GetU32(body, at, kn) || !GetBytes(body, at, kn, k) || !GetBytes(body, at, 1, tag) ||
                !GetU32(body, at, vn) || !GetBytes(body, at, vn, v.bytes))
                return corrupt = true, false;
            v.tag = tag[0];
            values[k] = v;
        }
        return true;
    }

    // Writes the layout that Load reads, so the two must change together. The caller must hold
    // lock, since values is walked without taking it.
    bool Save() {
        std::string body;
        PutU32(body, (uint32_t)values.size());
        for (const auto& kv : values) {
            PutU32(body, (uint32_t)kv.first.size());
            body += kv.first;
            body += kv.second.tag;
            PutU32(body, (uint32_t)kv.second.bytes.size());
            body += kv.second.bytes;
        }
        Scramble(body, key);
        std::string all("LDS1");
        PutU32(all, KeyCheck(key));
        all += body;
        // The temporary file lies beside the target, which keeps the move within one directory.
        // CREATE_ALWAYS overwrites one left from an earlier run.
        std::wstring temp = path + L".tmp";
        vorello::unique_handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!h) return false;
        DWORD put = 0;
        bool ok = WriteFile(h.get(), all.data(), (DWORD)all.size(), &put, nullptr) && put == all.size();
        // The flush stands before "&& ok" so that it runs even after a failed write, without
        // hiding that failure.
        ok = FlushFileBuffers(h.get()) && ok;
        // The handle was opened without sharing, so the file must be closed before it can be moved
        // or deleted.
        h.reset();
        if (ok) ok = MoveFileExW(temp.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
        if (!ok) DeleteFileW(temp.c_str());
        return ok;
    }

    // Changes the map first, then saves. If the save fails the old state is put back, so memory
    // keeps matching the file.
    bool Put(const std::string& k, char tag, const void* data, size_t n) {
        std::lock_guard<std::mutex> hold(lock);
        Value& v = values[k];
        Value old = v;
        v.tag = tag;
        v.bytes.assign(static_cast<const char*>(data), n);
        if (Save()) return true;
        // Tag 0 in old means that values[k] created the entry just now, so it is erased instead of
        // restored.
        if (old.tag) v = old; else values.erase(k);
        return false;
    }

    // Reads the value in its stored type and converts it to T, so the caller's type need not match
    // the stored one: a double 2.9 read as an int gives 2.
    template <typename T>
    T Number(const std::string& k, T fallback, bool* hasValue) {
        std::lock_guard<std::mutex> hold(lock);
        auto it = values.find(k);
        // Cleared before the first return, so each fallback path reports that no number was found.
        if (hasValue) *hasValue = false;
        if (it == values.end() || !IsNumber(it->second.tag)) return fallback;
        const Value& v = it->second;
        T out = fallback;
        // The argument only carries the type to read. A stored size that differs from that type,
        // possible with data from a file, gives the fallback.
        auto read = [&](auto sample) {
            decltype(sample) x;
            if (v.bytes.size() != sizeof(x)) return false;
            memcpy(&x, v.bytes.data(), sizeof(x));
            out = static_cast<T>(x);
            return true;
        };
        bool ok = false;
        switch (v.tag) {
        case 'i': ok = read(int32_t()); break;
        case 'u': ok = read(uint32_t()); break;
        case 'I': ok = read(int64_t()); break;
        case 'U': ok = read(uint64_t()); break;
        case 'f': ok = read(float()); break;
        case 'd': ok = read(double()); break;
        }
        if (!ok) return fallback;
        if (hasValue) *hasValue = true;
        return out;
    }
};

// Each call is counted, but only the first sets root, level and handler.
void Lodestore::initializeLodestore(const std::wstring& rootDir, int logLevel, LodestoreLogFunction handler) {
    bool again;
    {
        std::lock_guard<std::mutex> hold(G().lock);
        ++G().initCount;
        again = G().initialised;
        if (!again) {
            G().initialised = true;
            G().root = rootDir;
            if (!G().root.empty() && G().root.back() != L'\\' && G().root.back() != L'/') G().root += L'\\';
            G().logLevel = logLevel;
            G().handler = handler;
        }
    }
    // Logged after the block above has released the lock, because Log takes it again.
    if (again) Log(2, __func__, "already initialised; the new root is ignored");
    CreateDirectoryW(rootDir.c_str(), nullptr);
}

// Checks the arguments, then finds the store by its full path or creates it. Opened stores stay in
// the map and nothing here removes them, so later calls can hand out the same pointer.
Lodestore* Lodestore::lodestoreWithID(const std::string& id, int mode, std::string* cryptKey, std::wstring* rootPath) {
    std::wstring root;
    {
        std::lock_guard<std::mutex> hold(G().lock);
        if (!G().initialised) return nullptr;
        root = rootPath ? *rootPath : G().root;
    }
    // LODESTORE_STANDIN_REFUSE set: every open fails, as for a damaged store.
    bool refuse = GetEnvironmentVariableW(L"LODESTORE_STANDIN_REFUSE", nullptr, 0) > 0;
    // The id becomes a file name right under the root, so path separators and the drive colon are
    // refused.
    if (refuse || id.empty() || id.find_first_of("/\\:") != std::string::npos || (mode != 1 && mode != 2) ||
        !cryptKey || cryptKey->empty() || cryptKey->size() > 16) {
        Log(3, __func__, "refused: id \"" + id + "\", mode " + std::to_string(mode));
        return nullptr;
    }
    if (!root.empty() && root.back() != L'\\') root += L'\\';
    std::wstring path = root + Wide(id);
    // Held across lookup, load and insertion, so two threads opening the same path cannot create
    // two objects that overwrite each other's file.
    std::lock_guard<std::mutex> hold(G().lock);
    auto it = G().stores.find(path);
    if (it != G().stores.end()) {
        Lodestore* known = it->second;
        if (known->m_impl->key != *cryptKey || known->m_impl->mode != mode) return nullptr;
        return known;
    }
    Lodestore* store = new Lodestore();
    store->m_impl = new Impl();
    store->m_impl->path = path;
    store->m_impl->key = *cryptKey;
    store->m_impl->mode = mode;
    bool corrupt = false;
    if (!store->m_impl->Load(corrupt)) {
        delete store->m_impl;
        delete store;
        // Log needs this lock, so it is released for the call and taken again for the guard to
        // release on return. The map is unchanged so far, so other threads may use it in the gap.
        G().lock.unlock();
        Log(3, __func__, corrupt ? "cannot open " + id + ": not written with this key" : "cannot read " + id);
        G().lock.lock();
        return nullptr;
    }
    G().stores[path] = store;
    G().lastKey = *cryptKey;
    G().lastMode = mode;
    return store;
}

bool Lodestore::containsKey(const std::string& key) {
    std::lock_guard<std::mutex> hold(m_impl->lock);
    return m_impl->values.count(key) != 0;
}

bool Lodestore::set(const std::string& key, const std::string& value) { return m_impl->Put(key, 's', value.data(), value.size()); }
bool Lodestore::set(const std::string& key, const char* value) {
    if (!value) return false;
    return m_impl->Put(key, 's', value, strlen(value));
}
bool Lodestore::set(const std::string& key, double value) { return m_impl->Put(key, 'd', &value, sizeof(value)); }
bool Lodestore::set(const std::string& key, float value) { return m_impl->Put(key, 'f', &value, sizeof(value)); }
bool Lodestore::set(const std::string& key, unsigned long long value) { return m_impl->Put(key, 'U', &value, sizeof(value)); }
bool Lodestore::set(const std::string& key, long long value) { return m_impl->Put(key, 'I', &value, sizeof(value)); }
bool Lodestore::set(const std::string& key, unsigned int value) { return m_impl->Put(key, 'u', &value, sizeof(value)); }
// There is no overload for bool: true is promoted to int and stored here with tag 'i', which
// getBool can read.
bool Lodestore::set(const std::string& key, int value) { return m_impl->Put(key, 'i', &value, sizeof(value)); }

// Goes through double so that a stored 0.5 is true; reading it as an int would cut it to 0.
bool Lodestore::getBool(const std::string& key, bool defaultValue, bool* hasValue) {
    return m_impl->Number<double>(key, defaultValue ? 1 : 0, hasValue) != 0;
}
// T follows from the type of defaultValue, so this and the getters below differ only in the type
// they convert to.
int Lodestore::getInt32(const std::string& key, int defaultValue, bool* hasValue) { return m_impl->Number(key, defaultValue, hasValue); }
unsigned int Lodestore::getUInt32(const std::string& key, unsigned int defaultValue, bool* hasValue) { return m_impl->Number(key, defaultValue, hasValue); }
long long Lodestore::getInt64(const std::string& key, long long defaultValue, bool* hasValue) { return m_impl->Number(key, defaultValue, hasValue); }
unsigned long long Lodestore::getUInt64(const std::string& key, unsigned long long defaultValue, bool* hasValue) { return m_impl->Number(key, defaultValue, hasValue); }
float Lodestore::getFloat(const std::string& key, float defaultValue, bool* hasValue) { return m_impl->Number(key, defaultValue, hasValue); }
double Lodestore::getDouble(const std::string& key, double defaultValue, bool* hasValue) { return m_impl->Number(key, defaultValue, hasValue); }

bool Lodestore::getString(const std::string& key, std::string& result) {
    std::lock_guard<std::mutex> hold(m_impl->lock);
    auto it = m_impl->values.find(key);
    if (it == m_impl->values.end() || it->second.tag != 's') return false;
    result = it->second.bytes;
    return true;
}

// Keeps a copy before erasing, to put the entry back if the save fails. An absent key returns
// early and leaves the file unwritten.
void Lodestore::removeValueForKey(const std::string& key) {
    std::lock_guard<std::mutex> hold(m_impl->lock);
    auto it = m_impl->values.find(key);
    if (it == m_impl->values.end()) return;
    Value old = it->second;
    m_impl->values.erase(it);
    if (!m_impl->Save()) m_impl->values[key] = old;
}

extern "C" {
void __cdecl StandinLodestoreLog(const char* utf8Message) { Log(3, __func__, utf8Message ? utf8Message : ""); }
int __cdecl StandinLodestoreInitCount() {
    std::lock_guard<std::mutex> hold(G().lock);
    return G().initCount;
}
int __cdecl StandinLodestoreLogLevel() {
    std::lock_guard<std::mutex> hold(G().lock);
    return G().logLevel;
}
// Returns 0 after copying, otherwise the size needed with the terminator: a root of 5 characters
// needs 6.
int __cdecl StandinLodestoreRoot(wchar_t* buffer, int size) {
    std::lock_guard<std::mutex> hold(G().lock);
    if (!buffer || size <= (int)G().root.size()) return (int)G().root.size() + 1;
    wcscpy(buffer, G().root.c_str());
    return 0;
}
// Returns the key length and copies the key only if it fits whole. No terminator is written, so
// the caller must use the returned length.
int __cdecl StandinLodestoreLastKey(char* buffer, int size) {
    std::lock_guard<std::mutex> hold(G().lock);
    int n = (int)G().lastKey.size();
    if (buffer && size >= n) memcpy(buffer, G().lastKey.data(), n);
    return n;
}
int __cdecl StandinLodestoreLastMode() {
    std::lock_guard<std::mutex> hold(G().lock);
    return G().lastMode;
}
}
