// Typed settings kept in the maker's key-value store library "lodestore.dll"
// (beside the executable, bound at run time), through one process-wide
// wrapper over its default store "lodestore.default" under
// <application data>\lodestore. Wide texts are stored as UTF-8.
//
//   ILodestoreConfig* config = GetLodestoreConfig(0);
//   config->set(std::string("volume"), 70);
//   int volume = config->getInt32("volume", 50);
//
// When the library or its store cannot be opened the wrapper still exists:
// every getter gives its absent-key answer and every setter stores nothing
// (false where a result is given); the failure is logged once.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

#include <string>

// Slots in declaration order; GCC ABI like the rest of the library's classes.
struct ILodestoreConfig {
    virtual bool containsKey(const std::string& key) = 0;
    virtual void set(const CStringW& key, const CStringW& value) = 0;
    virtual void set(const std::string& key, const CStringW& value) = 0;
    virtual void set(const std::string& key, const std::wstring& value) = 0;
    // The bytes as they are.
    virtual bool set(const std::string& key, const std::string& value) = 0;
    virtual bool set(const std::string& key, double value) = 0;
    virtual bool set(const std::string& key, float value) = 0;
    virtual bool set(const std::string& key, unsigned long long value) = 0;
    virtual bool set(const std::string& key, long long value) = 0;
    virtual bool set(const std::string& key, unsigned int value) = 0;
    virtual bool set(const std::string& key, int value) = 0;
    virtual void set(const std::string& key, const wchar_t* value) = 0;
    virtual bool set(const std::string& key, const char* value) = 0;
    virtual bool getBool(const std::string& key, bool defaultValue) = 0;
    virtual int getInt32(const std::string& key, int defaultValue) = 0;
    virtual unsigned int getUInt32(const std::string& key, unsigned int defaultValue) = 0;
    virtual long long getInt64(const std::string& key, long long defaultValue) = 0;
    virtual unsigned long long getUInt64(const std::string& key, unsigned long long defaultValue) = 0;
    virtual float getFloat(const std::string& key, float defaultValue) = 0;
    virtual double getDouble(const std::string& key, double defaultValue) = 0;
    // Absent: out is emptied.
    virtual void getString(const CStringW& key, CStringW& out) = 0;
    virtual void getString(const std::string& key, CStringW& out) = 0;
    // Absent: out keeps what it held.
    virtual void getString(const std::string& key, std::wstring& out) = 0;
    // The stored bytes; false when absent.
    virtual bool getString(const std::string& key, std::string& out) = 0;
    virtual void removeValueForKey(const std::string& key) = 0;

protected:
    ~ILodestoreConfig() {}
};

// Index 0: the default wrapper, made by the first call (any thread; others
// wait) and kept until the library unloads; null for any other index. Not
// freed by the caller.
VC_API ILodestoreConfig* GetLodestoreConfig(unsigned int index);
