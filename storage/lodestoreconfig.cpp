// The wrapper over the maker's key-value store library. "lodestore.dll" is
// bound at run time by its exported names, so this library still loads (and
// imports only system DLLs) where it is missing; a missing DLL, a missing
// export or a store that does not open all leave the wrapper without a store.
#include "lodestoreconfig.h"

#include <windows.h>

#include <memory>
#include <mutex>

#include "buildsettings.h"
#include "filepath.h"
#include "loger.h"
#include "zvconvert.h"

namespace {

// On 32-bit x86 this passes the first argument in ecx, where GCC's member functions expect their
// object. The void* that leads the types below therefore stands for "this".
#define VC_THISCALL __attribute__((thiscall))

// Itanium names of the exports (GCC ABI, std::string of the C++11 ABI).
#define LS_CLASS "_ZN9Lodestore"
// Closes the member's name and adds a first parameter of const std::string&. The __cxx11 part ties
// it to the newer string layout, so a DLL built with the older one fails in Resolve instead of
// misreading strings.
#define LS_KEY "ERKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEE"
// The number before each name is its length, as in 9Lodestore or 3set, and must change with the
// name.
const char kInitialize[] =
    LS_CLASS "19initializeLodestoreERKNSt7__cxx1112basic_stringIwSt11char_traitsIwESaIwEEEiPFviPKciS9_RKNS1_IcS2_IcESaIcEEEE";
const char kWithId[] = LS_CLASS "15lodestoreWithID" LS_KEY "iPS5_PNS1_IwS2_IwESaIwEEE";
const char kContainsKey[] = LS_CLASS "11containsKey" LS_KEY;
const char kRemove[] = LS_CLASS "17removeValueForKey" LS_KEY;
// S7_ repeats an earlier type, here const std::string&. The setters below differ only in this
// tail: d is double, f float, i int, j unsigned int, x long long and y unsigned long long.
const char kSetString[] = LS_CLASS "3set" LS_KEY "S7_";
const char kSetChars[] = LS_CLASS "3set" LS_KEY "PKc";
const char kSetDouble[] = LS_CLASS "3set" LS_KEY "d";
const char kSetFloat[] = LS_CLASS "3set" LS_KEY "f";
const char kSetInt32[] = LS_CLASS "3set" LS_KEY "i";
const char kSetUInt32[] = LS_CLASS "3set" LS_KEY "j";
const char kSetInt64[] = LS_CLASS "3set" LS_KEY "x";
const char kSetUInt64[] = LS_CLASS "3set" LS_KEY "y";
// The tail is the default value's type followed by Pb, a bool pointer, which matches GetFn.
const char kGetBool[] = LS_CLASS "7getBool" LS_KEY "bPb";
const char kGetFloat[] = LS_CLASS "8getFloat" LS_KEY "fPb";
const char kGetInt32[] = LS_CLASS "8getInt32" LS_KEY "iPb";
const char kGetInt64[] = LS_CLASS "8getInt64" LS_KEY "xPb";
const char kGetDouble[] = LS_CLASS "9getDouble" LS_KEY "dPb";
const char kGetUInt32[] = LS_CLASS "9getUInt32" LS_KEY "jPb";
const char kGetUInt64[] = LS_CLASS "9getUInt64" LS_KEY "yPb";
// RS5_ is a plain std::string&: the text comes back through this argument, and the bool result
// tells whether there was one.
const char kGetString[] = LS_CLASS "9getString" LS_KEY "RS5_";

typedef void (*LogHandler)(int level, const char* file, int line, const char* function, const std::string& message);
// This type and the next have no object argument and use the default calling convention, unlike
// the member calls below them.
typedef void (*InitializeFn)(const std::wstring& root, int level, LogHandler handler);
typedef void* (*WithIdFn)(const std::string& id, int mode, std::string* key, std::wstring* root);
typedef bool(VC_THISCALL* ContainsFn)(void*, const std::string&);
typedef void(VC_THISCALL* RemoveFn)(void*, const std::string&);
// T must be exactly the type in the mangled name. The casts in Resolve hide a mismatch from the
// compiler, and the call would then pass its arguments wrongly.
template <typename T>
using SetFn = bool(VC_THISCALL*)(void*, const std::string&, T);
template <typename T>
using GetFn = T(VC_THISCALL*)(void*, const std::string&, T, bool*);
typedef bool(VC_THISCALL* GetStringFn)(void*, const std::string&, std::string&);

// The resolved exports; all or none.
struct LodestoreExports {
    InitializeFn initialize = nullptr;
    WithIdFn withId = nullptr;
    ContainsFn containsKey = nullptr;
    RemoveFn remove = nullptr;
    SetFn<const std::string&> setString = nullptr;
    SetFn<const char*> setChars = nullptr;
    SetFn<double> setDouble = nullptr;
    SetFn<float> setFloat = nullptr;
    SetFn<int> setInt32 = nullptr;
    SetFn<unsigned int> setUInt32 = nullptr;
    SetFn<long long> setInt64 = nullptr;
    SetFn<unsigned long long> setUInt64 = nullptr;
    GetFn<bool> getBool = nullptr;
    GetFn<float> getFloat = nullptr;
    GetFn<int> getInt32 = nullptr;
    GetFn<long long> getInt64 = nullptr;
    GetFn<double> getDouble = nullptr;
    GetFn<unsigned int> getUInt32 = nullptr;
    GetFn<unsigned long long> getUInt64 = nullptr;
    GetStringFn getString = nullptr;

    // The first missing export's name, or null when every one was found.
    const char* Resolve(HMODULE module) {
        const char* missing = nullptr;
        // Goes on after a miss, so every pointer ends up set or null, but only the first missing
        // name is kept: without kRemove and kSetChars, the answer is kRemove.
        auto find = [&](auto& fn, const char* name) {
            FARPROC proc = GetProcAddress(module, name);
            if (!proc && !missing) missing = name;
            // The target type is taken from the field itself, so one lambda serves all the
            // signatures.
            fn = reinterpret_cast<typename std::remove_reference<decltype(fn)>::type>(reinterpret_cast<void*>(proc));
        };
        find(initialize, kInitialize);
        find(withId, kWithId);
        find(containsKey, kContainsKey);
        find(remove, kRemove);
        find(setString, kSetString);
        find(setChars, kSetChars);
        find(setDouble, kSetDouble);
        find(setFloat, kSetFloat);
        find(setInt32, kSetInt32);
        find(setUInt32, kSetUInt32);
        find(setInt64, kSetInt64);
        find(setUInt64, kSetUInt64);
        find(getBool, kGetBool);
        find(getFloat, kGetFloat);
        find(getInt32, kGetInt32);
        find(getInt64, kGetInt64);
        find(getDouble, kGetDouble);
        find(getUInt32, kGetUInt32);
        find(getUInt64, kGetUInt64);
        find(getString, kGetString);
        return missing;
    }
};

// Runs when the library logs. Its level and source position are dropped, and each message goes to
// the log at one fixed level.
void LodestoreLogHandler(int, const char*, int, const char*, const std::string& message) {
    std::wstring text = ZV::Utf8_2_W(message.c_str());
    vorello::WriteLog(1, 4, L"LODESTORE:%s", text.c_str());
}

// Passes typed calls on to the library's store. Each method tests m_store before it touches m_fn,
// because without a store the exports may be null. Wide text is stored as UTF-8 bytes; the
// overloads end in SetText for writing and in the std::string getString for reading.
class LodestoreConfig : public ILodestoreConfig {
public:
    // A null store: getters answer as for an absent key, setters keep nothing.
    LodestoreConfig(const LodestoreExports* exports, void* store) : m_store(store), m_fn(exports) {}
    virtual ~LodestoreConfig() {}

    bool containsKey(const std::string& key) override { return m_store && m_fn->containsKey(m_store, key); }
    // The key is converted as well, so a wide key and a std::string key holding the same text in
    // UTF-8 reach the same entry.
    void set(const CStringW& key, const CStringW& value) override { SetText(ZV::W_2_Utf8(key), value); }
    void set(const std::string& key, const CStringW& value) override { SetText(key, value); }
    void set(const std::string& key, const std::wstring& value) override { SetText(key, value.c_str()); }
    // The bytes go in unconverted. The wide getters decode them as UTF-8, so text meant for those
    // has to be UTF-8 already.
    bool set(const std::string& key, const std::string& value) override {
        return m_store && m_fn->setString(m_store, key, value);
    }
    bool set(const std::string& key, double value) override { return m_store && m_fn->setDouble(m_store, key, value); }
    bool set(const std::string& key, float value) override { return m_store && m_fn->setFloat(m_store, key, value); }
    bool set(const std::string& key, unsigned long long value) override {
        return m_store && m_fn->setUInt64(m_store, key, value);
    }
    bool set(const std::string& key, long long value) override { return m_store && m_fn->setInt64(m_store, key, value); }
    bool set(const std::string& key, unsigned int value) override {
        return m_store && m_fn->setUInt32(m_store, key, value);
    }
    bool set(const std::string& key, int value) override { return m_store && m_fn->setInt32(m_store, key, value); }
    void set(const std::string& key, const wchar_t* value) override { SetText(key, value); }
    bool set(const std::string& key, const char* value) override {
        return m_store && m_fn->setChars(m_store, key, value);
    }
    // In this and the following getters, value is the default. The null last argument asks for no
    // found flag, so a stored value equal to the default looks like an absent key; containsKey
    // tells them apart.
    bool getBool(const std::string& key, bool value) override {
        return m_store ? m_fn->getBool(m_store, key, value, nullptr) : value;
    }
    int getInt32(const std::string& key, int value) override {
        return m_store ? m_fn->getInt32(m_store, key, value, nullptr) : value;
    }
    unsigned int getUInt32(const std::string& key, unsigned int value) override {
        return m_store ? m_fn->getUInt32(m_store, key, value, nullptr) : value;
    }
    long long getInt64(const std::string& key, long long value) override {
        return m_store ? m_fn->getInt64(m_store, key, value, nullptr) : value;
    }
    unsigned long long getUInt64(const std::string& key, unsigned long long value) override {
        return m_store ? m_fn->getUInt64(m_store, key, value, nullptr) : value;
    }
    float getFloat(const std::string& key, float value) override {
        return m_store ? m_fn->getFloat(m_store, key, value, nullptr) : value;
    }
    double getDouble(const std::string& key, double value) override {
        return m_store ? m_fn->getDouble(m_store, key, value, nullptr) : value;
    }
    void getString(const CStringW& key, CStringW& out) override { getString(ZV::W_2_Utf8(key), out); }
    // Without a value this overload empties out, while the std::wstring one below leaves the
    // caller's text as it was, which can serve as a default.
    void getString(const std::string& key, CStringW& out) override {
        std::string bytes;
        if (getString(key, bytes))
            out = ZV::Utf8_2_W(bytes.c_str()).c_str();
        else
            out.Empty();
    }
    void getString(const std::string& key, std::wstring& out) override {
        std::string bytes;
        if (getString(key, bytes)) out = ZV::Utf8_2_W(bytes.c_str());
    }
    bool getString(const std::string& key, std::string& out) override {
        return m_store && m_fn->getString(m_store, key, out);
    }
    void removeValueForKey(const std::string& key) override {
        if (m_store) m_fn->remove(m_store, key);
    }

private:
    void SetText(const std::string& key, const wchar_t* value) {
        // The library's bool result is dropped, so callers of the wide setters do not learn of a
        // failed write.
        if (m_store) m_fn->setString(m_store, key, ZV::W_2_Utf8(value));
    }

    void* m_store;  // not owned; the library keeps its stores until the process ends
    // Not owned: points at the exports inside DefaultLodestore, which must outlive this object.
    const LodestoreExports* m_fn;
};

struct DefaultLodestore {
    // Declared before wrapper, so it is destroyed after it; the wrapper keeps a pointer to it.
    LodestoreExports exports;
    std::unique_ptr<LodestoreConfig> wrapper;

    // The module stays loaded for the life of the process: its stores do.
    DefaultLodestore() {
        void* store = Open();
        // Made even when Open gives null, so callers get a working object that answers with
        // defaults.
        wrapper.reset(new LodestoreConfig(&exports, store));
    }

    // Each step needs the one before: load the DLL, resolve all exports, initialize the library
    // with its root, then open the store. A failure is logged and ends in null, and no export is
    // called unless all were found.
    void* Open() {
        CString dllPath = vorello::GetExeFolder() + L"lodestore.dll";
        // With a full path this flag makes Windows look for the DLL's own dependencies in the
        // DLL's folder first.
        HMODULE module = LoadLibraryExW(dllPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
        if (!module) {
            vorello::WriteLog(1, 4, L"GetLodestoreConfig: cannot load %s (error %lu); values are not kept",
                              dllPath.GetString(), GetLastError());
            return nullptr;
        }
        if (const char* missing = exports.Resolve(module)) {
            vorello::WriteLog(1, 4, L"GetLodestoreConfig: %s lacks %hs; values are not kept", dllPath.GetString(),
                              missing);
            return nullptr;
        }
        // GetAppDataFolder ends with a backslash: two in a row, which the
        // file system reads as one.
        CString root = vorello::GetAppDataFolder() + L"\\lodestore";
        vorello::CheckParentDirectory(root);
        // The strings cross into the DLL as C++ objects, so both sides must agree on their layout.
        // The handler is a plain function and stays valid for later messages.
        exports.initialize(std::wstring(root.GetString()), 3, &LodestoreLogHandler);
        // The bytes come from a build setting. More than six do not compile; fewer leave zeros at
        // the end.
        static const unsigned char kKey[6] = {VC_LODESTORE_KEY_BYTES};
        // The length is given, so a zero byte inside the key does not cut it short.
        std::string key(reinterpret_cast<const char*>(kKey), sizeof(kKey));
        void* store = exports.withId(std::string("lodestore.default"), 1, &key, nullptr);
        if (!store)
            vorello::WriteLog(1, 4, L"GetLodestoreConfig: the store lodestore.default under %s did not open; values are not kept",
                              root.GetString());
        return store;
    }
};

}  // namespace

ILodestoreConfig* GetLodestoreConfig(unsigned int index) {
    // Made once, on the first call, even when that call has another index; C++ makes other threads
    // wait until it is finished.
    static DefaultLodestore instance;
    // Index 0 gives a non-null pointer even when no store opened; any other index gives null. The
    // object stays owned here, so callers must not delete it.
    return index == 0 ? instance.wrapper.get() : nullptr;
}
