// The registry of objects made by name. The stores made here lie in the user's
// application-data folder, so each is set not to save before it goes: these
// tests read that folder but never write it.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "configinfo.h"
#include "handles.h"
#include "loger.h"
#include "filepath.h"
#include "loglines.h"
#include "misc.h"

namespace {


IConfigInfo* Store(void* p) { return static_cast<IConfigInfo*>(p); }

void DisableAndReleaseShared(const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i)
        if (vorello::IsShareInstanceExit(names[i])) Store(vorello::GetSharedInstance(names[i]))->SetSaveDisabled(1);
    vorello::ReleaseSharedInstance();
}

TEST(SharedInstances, RegisteredFromFirstRequestUntilRelease) {
    const char* names[] = {"ConfigInfo", "configinfo"};
    vorello::ReleaseSharedInstance();
    EXPECT_EQ(vorello::IsShareInstanceExit("ConfigInfo"), 0);
    IConfigInfo* main = vorello::GetSharedInstance_ConfigInfo();
    ASSERT_NE(main, nullptr);
    main->SetSaveDisabled(1);
    EXPECT_EQ(vorello::IsShareInstanceExit("ConfigInfo"), 1);
    EXPECT_EQ(vorello::IsShareInstanceExit("configinfo"), 0);
    EXPECT_EQ(vorello::GetSharedInstance("ConfigInfo"), main);
    // The maker ignores case, the registry does not.
    void* lower = vorello::GetSharedInstance("configinfo");
    ASSERT_NE(lower, nullptr);
    EXPECT_NE(lower, static_cast<void*>(main));
    Store(lower)->SetSaveDisabled(1);
    EXPECT_EQ(main->GetModuleInstance(), GetModuleHandleW(L"VorelloCommon.dll"));
    DisableAndReleaseShared(names, 2);
    EXPECT_EQ(vorello::IsShareInstanceExit("ConfigInfo"), 0);
    EXPECT_EQ(vorello::IsShareInstanceExit("configinfo"), 0);
    vorello::ReleaseSharedInstance();
}

TEST(SharedInstances, CreateInstanceMakesIndependentObjectsForKnownNamesOnly) {
    const char* stores[] = {"ConfigInfo", "CONFIGINFO", "ConfigInfo_WebAssist", "ConfigInfo_ListOSF",
                            "ErrorReport", "SetCookie", "RoamFailSong"};
    for (const char* name : stores) {
        IConfigInfo* a = Store(vorello::CreateInstance(name));
        IConfigInfo* b = Store(vorello::CreateInstance(name));
        ASSERT_NE(a, nullptr) << name;
        ASSERT_NE(b, nullptr) << name;
        EXPECT_NE(a, b);
        a->SetSaveDisabled(1);
        b->SetSaveDisabled(1);
        a->SetString(L"SharedInstancesTest", L"k", L"a");
        EXPECT_FALSE(b->GetString(L"SharedInstancesTest", L"k", nullptr));
        a->Release();
        b->Release();
        EXPECT_EQ(vorello::IsShareInstanceExit(name), 0);
    }
    // The MAC reader is one object per process, whatever the case of its name.
    IInstance* reader = static_cast<IInstance*>(vorello::CreateInstance("MACReader"));
    ASSERT_NE(reader, nullptr);
    IInstance* again = static_cast<IInstance*>(vorello::CreateInstance("macreader"));
    EXPECT_EQ(again, reader);
    again->Release();
    reader->Release();
    // The channel's two ends, whatever the case of their names: a new object
    // each time.
    for (const char* name : {"ProcessCaller", "processcallee"}) {
        IInstance* first = static_cast<IInstance*>(vorello::CreateInstance(name));
        IInstance* second = static_cast<IInstance*>(vorello::CreateInstance(name));
        ASSERT_NE(first, nullptr) << name;
        ASSERT_NE(second, nullptr) << name;
        EXPECT_NE(first, second) << name;
        EXPECT_EQ(first->GetModuleInstance(), second->GetModuleInstance()) << name;
        first->Release();
        second->Release();
    }
    // Names of objects this build does not make, and nonsense.
    const char* unknown[] = {"NoSuchThing", "MACReaderX", ""};
    for (const char* name : unknown) {
        EXPECT_EQ(vorello::CreateInstance(name), nullptr) << name;
        EXPECT_EQ(vorello::GetSharedInstance(name), nullptr) << name;
        EXPECT_EQ(vorello::IsShareInstanceExit(name), 0) << name;
    }
    // An unknown name is reported with the registry's assertion line.
    {
        LogLines lines;
        EXPECT_EQ(vorello::CreateInstance("NotMadeHere"), nullptr);
        EXPECT_TRUE(lines.Has(L"Assert failed!! File:misc, line:844, operation:0")) << lines.All();
    }
    EXPECT_EQ(vorello::CreateInstance(nullptr), nullptr);
    EXPECT_EQ(vorello::GetSharedInstance(nullptr), nullptr);
    EXPECT_EQ(vorello::IsShareInstanceExit(nullptr), 0);

    // A release ends each registered store once: its final save writes its
    // file, and a second release finds nothing left to end.
    const CString file = vorello::GetAppDataFolder() + L"SetCookie.dat";
    IConfigInfo* cookies = Store(vorello::GetSharedInstance("SetCookie"));
    ASSERT_NE(cookies, nullptr);
    cookies->SetString(L"SharedInstancesTest", L"k", L"released once");
    DeleteFileW(file);
    vorello::ReleaseSharedInstance();
    EXPECT_EQ(vorello::IsShareInstanceExit("SetCookie"), 0);
    EXPECT_NE(GetFileAttributesW(file), INVALID_FILE_ATTRIBUTES);  // the final save ran
    ASSERT_TRUE(DeleteFileW(file));
    vorello::ReleaseSharedInstance();
    EXPECT_EQ(GetFileAttributesW(file), INVALID_FILE_ATTRIBUTES);  // and ran only once
}

TEST(SharedInstances, ConcurrentFirstRequestsAllGetTheRegisteredObject) {
    vorello::ReleaseSharedInstance();
    const int kThreads = 6;
    vorello::unique_event go;
    go.create(true, false);
    std::vector<void*> got(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            go.wait(10000);
            got[i] = vorello::GetSharedInstance("SetCookie");
        });
    go.SetEvent();
    for (auto& t : threads) t.join();
    ASSERT_NE(got[0], nullptr);
    for (void* p : got) EXPECT_EQ(p, got[0]);
    EXPECT_EQ(vorello::GetSharedInstance_ErrorReport() != nullptr, true);
    const char* all[] = {"SetCookie", "ErrorReport"};
    DisableAndReleaseShared(all, 2);
}

}  // namespace
