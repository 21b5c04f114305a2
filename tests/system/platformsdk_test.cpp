// Run-time-bound DLL wrappers: one object per type, the module cache, soft
// failures of missing DLLs and exports, and calls into stand-ins of the
// maker's DLLs with their calling convention.
#include <gtest/gtest.h>

#include "handlecount.h"
#include <windows.h>

#include <string>
#include <thread>
#include <vector>

#include "childprocess.h"
#include "filepath.h"
#include "loglines.h"
#include "platformsdktemplatewrapper.h"
#include "syncpoints.h"

namespace {

struct StandinCall {
    char name[32];
    unsigned long args[3];
    int count;
    long calls;
};
typedef const StandinCall*(__cdecl* LastCallFn)();

// What the stand-in DLL loaded under the name last received.
const StandinCall* LastCallOf(const wchar_t* dll) {
    HMODULE module = GetModuleHandleW(dll);
    if (!module) return nullptr;
    LastCallFn last = reinterpret_cast<LastCallFn>(reinterpret_cast<void*>(GetProcAddress(module, "StandinLastCall")));
    return last ? last() : nullptr;
}

template <class T>
T* Create(vorello::PlatformSdkType type) {
    return static_cast<T*>(vorello::CreatePltfrmSdkItf(type));
}

std::wstring ExeFolder() { return vorello::GetExeFolder().GetString(); }

// The stack pointer, to see that a call gave back exactly what it took.
inline unsigned long StackPointer() {
    unsigned long sp;
    asm volatile("movl %%esp, %0" : "=r"(sp));
    return sp;
}

}  // namespace

TEST(PlatformSdk, TypesWithoutADllGiveNullAndAnAssertionLine) {
    const int types[] = {12, 14, -1, 1000};
    for (int type : types) {
        SCOPED_TRACE(type);
        LogLines lines;
        EXPECT_EQ(nullptr, vorello::CreatePltfrmSdkItf(static_cast<vorello::PlatformSdkType>(type)));
        EXPECT_TRUE(lines.Has(L"CreatePltfrmSdkItfOwn(), error eType = " + std::to_wstring(type))) << lines.All();
        EXPECT_TRUE(lines.Has(L"Assert failed!! File:platformsdkwrapper\\platformsdktemplatewrapper, line:44, operation:0"))
            << lines.All();
    }
}

TEST(PlatformSdk, OneObjectPerTypeForEveryThreadAndEveryCreate) {
    const int kThreads = 8;
    std::vector<void*> seen(kThreads, nullptr);
    testsync::Gate go;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            go.WaitOpen(5000);
            seen[i] = vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_CfgMgr32);
        });
    go.Open();
    for (auto& t : threads) t.join();
    ASSERT_NE(nullptr, seen[0]);
    for (void* p : seen) EXPECT_EQ(seen[0], p);
    // Release gives the live count after its decrement.
    long last = 0;
    for (int i = 0; i < kThreads; ++i) {
        long now = static_cast<vorello::ICfgMgr32Dll*>(seen[i])->Release();
        if (i) EXPECT_EQ(last - 1, now);
        last = now;
    }
    vorello::ICfgMgr32Dll* again = Create<vorello::ICfgMgr32Dll>(vorello::PlatformSdk_CfgMgr32);
    EXPECT_EQ(seen[0], again);
    EXPECT_EQ(GetModuleHandleW(L"VorelloCommon.dll"), again->GetModuleInstance());
    again->Release();
    // Different types are different objects.
    void* other = vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_SetupApi);
    EXPECT_NE(seen[0], other);
    static_cast<vorello::ISetupApiDll*>(other)->Release();
}

TEST(PlatformSdk, SystemCallsForwardArgumentsAndResults) {
    vorello::IPsApiDll* psapi = Create<vorello::IPsApiDll>(vorello::PlatformSdk_PsApi);
    ASSERT_NE(nullptr, psapi);
    DWORD ids[4096];
    DWORD needed = 0;
    ASSERT_TRUE(psapi->EnumProcesses(ids, sizeof(ids), &needed));
    bool self = false;
    for (DWORD i = 0; i < needed / sizeof(DWORD); ++i) self = self || ids[i] == GetCurrentProcessId();
    EXPECT_TRUE(self);
    wchar_t name[MAX_PATH] = {};
    ASSERT_NE(0u, psapi->GetModuleBaseNameW(GetCurrentProcess(), nullptr, name, MAX_PATH));
    EXPECT_STREQ(L"system_tests.exe", name);
    psapi->Release();

    vorello::IWININETDll* inet = Create<vorello::IWININETDll>(vorello::PlatformSdk_WinInet);
    ASSERT_NE(nullptr, inet);
    wchar_t host[64] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = 64;
    ASSERT_TRUE(inet->InternetCrackUrlW(L"http://music.example:8081/a?b=c", 0, 0, &parts));
    EXPECT_STREQ(L"music.example", host);
    EXPECT_EQ(8081, parts.nPort);
    inet->Release();

    vorello::IVersionDll* version = Create<vorello::IVersionDll>(vorello::PlatformSdk_Version);
    ASSERT_NE(nullptr, version);
    DWORD handle = 0;
    EXPECT_GT(version->GetFileVersionInfoSizeW(vorello::GetSystemDllPath(CString(L"kernel32.dll")), &handle), 0u);
    version->Release();

    // Calls through a cached module hold no handle of their own.
    DWORD before = vctest::HandleCount();
    for (int i = 0; i < 200; ++i) {
        vorello::IPsApiDll* p = Create<vorello::IPsApiDll>(vorello::PlatformSdk_PsApi);
        p->GetModuleBaseNameW(GetCurrentProcess(), nullptr, name, MAX_PATH);
        p->Release();
    }
    EXPECT_EQ(before, vctest::HandleCount());
}

TEST(PlatformSdk, OwnDllCallUsesTheExportsCallingConvention) {
    vorello::ITarnIOStubDll* tarn = Create<vorello::ITarnIOStubDll>(vorello::PlatformSdk_TarnIOStub);
    ASSERT_NE(nullptr, tarn);
    LogLines lines;
    const unsigned long cases[][2] = {{7, 9}, {0, 0}, {0xFFFFFFFFul, 1}, {0x80000000ul, 0x12345678ul}};
    for (const auto& c : cases) {
        unsigned long before = StackPointer();
        unsigned long got = 0;
        // Many calls: a callee and a caller that both pop, or neither, would
        // move the stack by a multiple of this.
        for (int i = 0; i < 1000; ++i) got = tarn->tarnCreateStub(c[0], c[1]);
        EXPECT_EQ(before, StackPointer());
        EXPECT_EQ(c[0] * 31u + (c[1] ^ 0x5A5A5A5Au), got);
        const StandinCall* last = LastCallOf(L"tarnIOStub.dll");
        ASSERT_NE(nullptr, last);
        EXPECT_STREQ("tarnCreateStub", last->name);
        EXPECT_EQ(c[0], last->args[0]);
        EXPECT_EQ(c[1], last->args[1]);
    }
    tarn->tarnDeleteStub(0xCAFE);
    const StandinCall* last = LastCallOf(L"tarnIOStub.dll");
    ASSERT_NE(nullptr, last);
    EXPECT_STREQ("tarnDeleteStub", last->name);
    EXPECT_EQ(0xCAFEu, last->args[0]);
    // The stand-in pops its arguments, as the declared convention says.
    EXPECT_FALSE(lines.Has(L"convention mismatch")) << lines.All();
    tarn->Release();
}

TEST(PlatformSdk, MissingExportFailsSoftlyWithALine) {
    vorello::IFaultwellDll* fault = Create<vorello::IFaultwellDll>(vorello::PlatformSdk_Faultwell);
    ASSERT_NE(nullptr, fault);
    LogLines lines;
    fault->SetExceptionCatcher(1, 2, 3);
    const StandinCall* last = LastCallOf(L"Faultwell.dll");
    ASSERT_NE(nullptr, last);
    EXPECT_STREQ("SetExceptionCatcher", last->name);
    EXPECT_EQ(3u, last->args[2]);
    long calls = last->calls;
    fault->SetUploadDumpNum(5);
    EXPECT_EQ(calls, last->calls);
    EXPECT_TRUE(lines.Has(L"PlatformSdkWrapper OwnCall Error, dll=Faultwell.dll, Func=SetUploadDumpNum")) << lines.All();
    fault->Release();
}

namespace {

// Puts a stand-in beside the tests as "ybImage.dll" (or nothing) and takes it
// away again, emptying the cache around both.
struct YbImageBeside {
    std::wstring path = ExeFolder() + L"ybImage.dll";
    explicit YbImageBeside(const wchar_t* standin) {
        vorello::UnInitPltfrmSdk();
        DeleteFileW(path.c_str());
        if (standin) Put(standin);
    }
    bool Put(const wchar_t* standin) { return CopyFileW((ExeFolder() + standin).c_str(), path.c_str(), FALSE) != 0; }
    ~YbImageBeside() {
        vorello::UnInitPltfrmSdk();
        DeleteFileW(path.c_str());
    }
};

}  // namespace

// The failed load is kept until the cache is emptied.
TEST(PlatformSdk, MissingOwnDllFailsEveryCallAndIsLoadedAfterUnInit) {
    YbImageBeside beside(nullptr);
    vorello::IYbImageDll* yb = Create<vorello::IYbImageDll>(vorello::PlatformSdk_YbImage);
    ASSERT_NE(nullptr, yb);
    {
        LogLines lines;
        EXPECT_EQ(0u, yb->ybCreateDecoder(5));
        EXPECT_TRUE(lines.Has(L"PlatformSdkWrapper OwnCall Error, dll=ybImage.dll, Func=ybCreateDecoder"))
            << lines.All();
    }
    ASSERT_TRUE(beside.Put(L"vc-ybimage-standin.dll"));
    {
        LogLines lines;
        EXPECT_EQ(0u, yb->ybReadImageFrame(10, 3));
        EXPECT_TRUE(lines.Has(L"PlatformSdkWrapper OwnCall Error, dll=ybImage.dll, Func=ybReadImageFrame"))
            << lines.All();
    }
    EXPECT_EQ(nullptr, GetModuleHandleW(beside.path.c_str()));

    vorello::UnInitPltfrmSdk();
    LogLines lines;
    EXPECT_EQ(0x1005u, yb->ybCreateDecoder(5));
    EXPECT_EQ(7u, yb->ybReadImageFrame(10, 3));
    yb->ybDestroyEncoder(42);
    const StandinCall* last = LastCallOf(beside.path.c_str());
    ASSERT_NE(nullptr, last);
    EXPECT_STREQ("ybDestroyEncoder", last->name);
    EXPECT_EQ(42u, last->args[0]);
    EXPECT_FALSE(lines.Has(L"PlatformSdkWrapper")) << lines.All();
    yb->Release();
    // Emptying the cache frees what it loaded.
    vorello::UnInitPltfrmSdk();
    EXPECT_EQ(nullptr, GetModuleHandleW(beside.path.c_str()));
}

// A release of the DLL built with the caller-pops convention: the calls still
// give their results, the caller's stack is where it was, and each is logged.
TEST(PlatformSdk, ExportOfAnotherConventionCannotMoveTheStack) {
    YbImageBeside beside(L"vc-ybimage-cdecl.dll");
    vorello::IYbImageDll* yb = Create<vorello::IYbImageDll>(vorello::PlatformSdk_YbImage);
    ASSERT_NE(nullptr, yb);
    LogLines lines;
    unsigned long before = StackPointer();
    unsigned long got = 0;
    for (int i = 0; i < 1000; ++i) got = yb->ybReadImageFrame(100, 58);
    EXPECT_EQ(before, StackPointer());
    EXPECT_EQ(42u, got);
    EXPECT_EQ(0x1007u, yb->ybCreateDecoder(7));
    EXPECT_TRUE(lines.Has(
        L"PlatformSdkWrapper OwnCall convention mismatch, dll=ybImage.dll, Func=ybReadImageFrame, popped=0, expected=8"))
        << lines.All();
    yb->Release();
}

TEST(PlatformSdk, CacheKeysAreExactNamesAndFirstUseIsShared) {
    vorello::DllItemPtr a = vorello::LoadSystemDllCached(L"Version.dll");
    vorello::DllItemPtr b = vorello::LoadSystemDllCached(L"version.dll");
    vorello::DllItemPtr c = vorello::LoadSystemDllCached(L"Version.dll");
    ASSERT_TRUE(a.Get() && b.Get() && c.Get());
    EXPECT_NE(a.Get(), b.Get());
    EXPECT_EQ(a.Get(), c.Get());
    EXPECT_NE(nullptr, a->Module());
    EXPECT_EQ(a->Module(), b->Module());
    vorello::DllItemPtr missing = vorello::LoadSystemDllCached(L"no-such-library.dll");
    ASSERT_NE(nullptr, missing.Get());
    EXPECT_EQ(nullptr, missing->Module());

    const int kThreads = 8;
    std::vector<vorello::CDllItem*> seen(kThreads, nullptr);
    testsync::Gate go;
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&, i] {
            go.WaitOpen(5000);
            seen[i] = vorello::LoadSystemDllCached(L"msimg32.dll").Get();
        });
    go.Open();
    for (auto& t : threads) t.join();
    for (vorello::CDllItem* item : seen) EXPECT_EQ(seen[0], item);
    // The cache still holds the item the threads saw.
    EXPECT_EQ(seen[0], vorello::LoadSystemDllCached(L"msimg32.dll").Get());
}

TEST(PlatformSdk, UnInitKeepsTheModuleOfACallInFlight) {
    vorello::DllItemPtr held = vorello::LoadOwnDllCached(L"tarnIOStub.dll", vorello::GetExeFolder());
    ASSERT_NE(nullptr, held.Get());
    HMODULE module = held->Module();
    ASSERT_NE(nullptr, module);
    vorello::UnInitPltfrmSdk();
    EXPECT_EQ(module, GetModuleHandleW(L"tarnIOStub.dll"));
    held = vorello::DllItemPtr();
    EXPECT_EQ(nullptr, GetModuleHandleW(L"tarnIOStub.dll"));
}

// A process that loads the library, calls into a maker's DLL and frees the
// library: the DLL stays loaded, since nothing is freed during the unload.
TEST(PlatformSdk, UnloadFreesNoCachedModule) {
    EXPECT_EQ(0, vctest::RunChild(L"vc-procs-probe.exe", L"sdkunload"));
}
