// The maker's key-value store library "lodestore.dll" as its callers see it:
// one exported C++ class (GCC ABI, members __thiscall) with two statics.
// VorelloCommon binds these exports by name at run time; the names encode
// every argument type, so a caller with a wrong signature finds nothing.
#pragma once
#include <string>

#ifdef LODESTORE_BUILD
#define LODESTORE_API __declspec(dllexport)
#else
#define LODESTORE_API __declspec(dllimport)
#endif

// level: 0 debug, 1 info, 2 warning, 3 error, 4 none.
typedef void (*LodestoreLogFunction)(int level, const char* file, int line, const char* function,
                                     const std::string& message);

class LODESTORE_API Lodestore {
public:
    // Once per process, before any store is opened; messages at or above
    // logLevel go to handler. A second call changes nothing.
    static void initializeLodestore(const std::wstring& rootDir, int logLevel, LodestoreLogFunction handler);
    // The store of id (mode 1 single-process, 2 multi-process) under rootPath,
    // or under the initialised root when rootPath is null. The same id, key
    // and mode give the same object; null before initializeLodestore, for an
    // unknown mode, a key of more than 16 bytes, or a file written with
    // another key (and always while LODESTORE_STANDIN_REFUSE is set).
    static Lodestore* lodestoreWithID(const std::string& id, int mode, std::string* cryptKey,
                                      std::wstring* rootPath);

    bool containsKey(const std::string& key);

    bool set(const std::string& key, const std::string& value);
    bool set(const std::string& key, const char* value);
    bool set(const std::string& key, double value);
    bool set(const std::string& key, float value);
    bool set(const std::string& key, unsigned long long value);
    bool set(const std::string& key, long long value);
    bool set(const std::string& key, unsigned int value);
    bool set(const std::string& key, int value);

    // Numbers read any number stored under the key (bools as non-zero);
    // hasValue, when given, says whether one was.
    bool getBool(const std::string& key, bool defaultValue = false, bool* hasValue = nullptr);
    int getInt32(const std::string& key, int defaultValue = 0, bool* hasValue = nullptr);
    unsigned int getUInt32(const std::string& key, unsigned int defaultValue = 0, bool* hasValue = nullptr);
    long long getInt64(const std::string& key, long long defaultValue = 0, bool* hasValue = nullptr);
    unsigned long long getUInt64(const std::string& key, unsigned long long defaultValue = 0,
                                 bool* hasValue = nullptr);
    float getFloat(const std::string& key, float defaultValue = 0, bool* hasValue = nullptr);
    double getDouble(const std::string& key, double defaultValue = 0, bool* hasValue = nullptr);
    // True with the stored bytes of a text value; result untouched otherwise.
    bool getString(const std::string& key, std::string& result);

    void removeValueForKey(const std::string& key);

private:
    Lodestore() = default;
    struct Impl;
    Impl* m_impl = nullptr;
};

// Test hooks (C calling convention).
extern "C" {
// Sends message to the log handler as an error (level 3).
LODESTORE_API void __cdecl StandinLodestoreLog(const char* utf8Message);
// How often initializeLodestore ran, and the level and root it was given.
LODESTORE_API int __cdecl StandinLodestoreInitCount();
LODESTORE_API int __cdecl StandinLodestoreLogLevel();
LODESTORE_API int __cdecl StandinLodestoreRoot(wchar_t* buffer, int size);
// Key bytes and mode of the last successful open.
LODESTORE_API int __cdecl StandinLodestoreLastKey(char* buffer, int size);
LODESTORE_API int __cdecl StandinLodestoreLastMode();
}
