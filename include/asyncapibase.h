// Slow system queries answered on the product's main thread from a cache.
//
// On the earliest thread of a process whose executable is "vorello.exe" a
// question is answered from the class's cache of earlier answers (and a
// refresh is queued), or, for a question never seen, by a worker thread that
// is waited for at most one second. Anywhere else, after
// Util::SystemAPI::UnInit, or with the class's switch
// ("DOMAIN_GLOBAL"/<class name>) off, the query runs on the caller's thread.
// The caches live in the settings store ("ASYNCAPI_FILENAME"/<class name>)
// between runs; each class keeps at most kMaxEntriesPerClass answers, the
// oldest dropped first.
#pragma once
#include "vcexport.h"

#include <windows.h>

#include <string>

namespace Util {
namespace SystemAPI {
// Once, on the product's main thread, at shut-down: saves the caches and
// lets their workers end. On another thread it saves and stops nothing.
VC_API void UnInit();
}  // namespace SystemAPI
}  // namespace Util

class CAsyncAPIBase {
public:
    // The query for a key text, its answer as value text (runs on workers).
    virtual bool GetResultFromStrKey(const std::wstring& keyText, std::wstring& valueText) = 0;
    virtual std::wstring GetAPIClassName() = 0;

protected:
    ~CAsyncAPIBase() {}
};

namespace asyncapi {

const size_t kMaxEntriesPerClass = 100;
const int kMaxWorkers = 50;

// The earliest thread of a "vorello.exe" process, asked from that thread.
VC_API bool IsMainThreadOfProductExe();
// "_asyncapi_classname_" + name.
VC_API std::wstring MakeClassName(const wchar_t* name);
// The cached road is open: main thread of the product, not shut down, switch on.
VC_API bool UseCachedRoad(const std::wstring& className);
// The cached value text of a key ("" when none yet); starts or queues the
// query. logKey is what log lines show of the key.
VC_API std::wstring GetValueFromKey(CAsyncAPIBase* api, const std::wstring& className, const std::wstring& keyText,
                                    const std::wstring& logKey);
VC_API void LogLine(unsigned long level, const wchar_t* format, const std::wstring& a, const std::wstring& b = L"",
                    const std::wstring& c = L"", const std::wstring& d = L"");
// Number of answers the class holds now (tests and the demo).
VC_API size_t CachedEntryCount(const std::wstring& className);
// Workers of the cache now running (per-key and refresh).
VC_API int RunningWorkers();

}  // namespace asyncapi

template <class K, class V>
class CAsyncAPIBaseImpl : public CAsyncAPIBase {
public:
    bool GetResultFromStrKey(const std::wstring& keyText, std::wstring& valueText) override {
        std::wstring name = GetAPIClassName();
        K key;
        if (!ParseWStringToKey(keyText, key)) {
            asyncapi::LogLine(4, L"<AsyncAPI>:%s ParseWStringToKey Error!", name);
            return false;
        }
        asyncapi::LogLine(2, L"<AsyncAPI>:%s GetResultFromAPI!", name);
        V value = V();
        GetResultFromAPI(key, value);
        std::wstring text;
        if (!ParseValueToWString(value, text)) {
            asyncapi::LogLine(4, L"<AsyncAPI>:%s ParseValueToWString Error!", name);
            return false;
        }
        valueText = text;
        asyncapi::LogLine(2, L"<AsyncAPI>:%s GetResultFromStrKey Success!, key:%s, value:%s", name,
                          KeyTextForLog(keyText), text);
        return true;
    }

    virtual bool GetResult(const K& key, V& value) {
        if (!asyncapi::UseCachedRoad(GetAPIClassName())) return GetResultFromAPI(key, value);
        return GetResultInternal(key, value);
    }
    virtual bool ParseWStringToValue(const std::wstring&, V&) { return false; }
    virtual bool ParseValueToWString(const V&, std::wstring&) { return false; }
    virtual bool ParseWStringToKey(const std::wstring&, K&) { return false; }
    virtual bool ParseKeyToWString(const K&, std::wstring&) { return false; }
    virtual bool GetResultFromAPI(const K&, V&) { return false; }
    // What log lines show of a key text: all of it unless a class says less.
    virtual std::wstring KeyTextForLog(const std::wstring& keyText) { return keyText; }

protected:
    bool GetResultInternal(const K& key, V& value) {
        std::wstring name = GetAPIClassName();
        asyncapi::LogLine(2, L"<AsyncAPI>:%s GetResultInternal!", name);
        std::wstring keyText;
        if (!ParseKeyToWString(key, keyText)) {
            asyncapi::LogLine(4, L"<AsyncAPI>:%s ParseKeyToWString Error!", name);
            return false;
        }
        if (keyText.empty()) {
            asyncapi::LogLine(4, L"<AsyncAPI>:%s GetResultInternal, key is empty!", name);
            return false;
        }
        std::wstring logKey = KeyTextForLog(keyText);
        std::wstring valueText = asyncapi::GetValueFromKey(this, name, keyText, logKey);
        if (valueText.empty()) {
            asyncapi::LogLine(4, L"<AsyncAPI>:%s GetResultInternal, key is %s, value is empty!", name, logKey);
            return false;
        }
        V fresh = V();
        if (!ParseWStringToValue(valueText, fresh)) {
            asyncapi::LogLine(4, L"<AsyncAPI>:%s ParseWStringToValue Error!", name);
            return false;
        }
        value = fresh;
        asyncapi::LogLine(2, L"<AsyncAPI>:%s GetResultInternal Success!, key:%s, value:%s", name, logKey, valueText);
        return true;
    }
};
