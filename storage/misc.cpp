// Objects made by name and the registry of shared instances.
#include "misc.h"

#include <map>
#include <string>
#include <vector>

#include "configinfo.h"
#include "dllmain.h"
#include "jumptotarget.h"
#include "loger.h"
#include "zvplock.h"

namespace vorello {

namespace {

IInstance* MakeMainConfig() { return CreateConfigInfoForFile(nullptr); }
IInstance* MakeWebAssist() { return CreateConfigInfoForFile(L"WebAssist.dat"); }
IInstance* MakeListOSF() { return CreateConfigInfoForFile(L"listOSF.dat"); }
IInstance* MakeErrorReport() { return CreateConfigInfoForFile(L"ErrorMsg.dat"); }
IInstance* MakeSetCookie() { return CreateConfigInfoForFile(L"SetCookie.dat"); }
IInstance* MakeRoamFailSong() { return CreateConfigInfoForFile(L"RoamFailSong.dat"); }
IInstance* MakeJumpToTarget() { return new CJumpToTarget(); }

struct Maker {
    const char* name;
    InstanceMaker make;
    bool isStore;  // a settings store: a discarded duplicate must not write its file
};

// The names storage makes itself; the layers above add theirs.
const Maker kMakers[] = {
    {"ConfigInfo", MakeMainConfig, true},
    {"ConfigInfo_WebAssist", MakeWebAssist, true},
    {"ConfigInfo_ListOSF", MakeListOSF, true},
    {"ErrorReport", MakeErrorReport, true},
    {"SetCookie", MakeSetCookie, true},
    {"RoamFailSong", MakeRoamFailSong, true},
    {"JumpToTarget", MakeJumpToTarget, false},
};

// Filled while the library's static objects are made, before any export
// runs, and only read afterwards; a function's static so that it exists
// whatever order the registering files are initialised in.
std::vector<Maker>& RegisteredMakers() {
    static std::vector<Maker> makers;
    return makers;
}

const Maker* FindMaker(const char* name) {
    if (!name) return nullptr;
    for (const Maker& m : kMakers)
        if (lstrcmpiA(m.name, name) == 0) return &m;
    for (const Maker& m : RegisteredMakers())
        if (lstrcmpiA(m.name, name) == 0) return &m;
    return nullptr;
}

struct Registry {
    CZVPCritSec lock;
    std::map<std::string, IInstance*> instances;
};

// Made during the library's static initialisation, before any export runs.
Registry g_registry;

}  // namespace

HINSTANCE InstanceModuleHandle() { return GetLibraryInstance(); }

bool RegisterInstanceMaker(const char* name, InstanceMaker make) {
    // No log line here: the logger's own static objects may not be made yet.
    if (!name || !make || FindMaker(name)) return false;
    RegisteredMakers().push_back({name, make, false});
    return true;
}

namespace {
volatile LONG g_liveObjects = 0;
}
LONG AddLiveObject() { return InterlockedIncrement(&g_liveObjects); }
LONG DropLiveObject() { return InterlockedDecrement(&g_liveObjects); }

void* CreateInstance(const char* name) {
    const Maker* maker = FindMaker(name);
    if (!maker) {
        ReportAssert("misc", 844, L"0");
        return nullptr;
    }
    try {
        return maker->make();
    } catch (...) {
        WriteLog(1, 4, L"CreateInstance, %S could not be made", maker->name);
        return nullptr;
    }
}

void* GetSharedInstance(const char* name) {
    if (!name) return CreateInstance(name);
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_registry.lock);
        auto it = g_registry.instances.find(name);
        if (it != g_registry.instances.end()) return it->second;
    }
    // Made outside the lock: making a store reads files and logs, and the
    // logger may itself ask for "ConfigInfo".
    IInstance* made = static_cast<IInstance*>(CreateInstance(name));
    if (!made) return nullptr;
    IInstance* winner = nullptr;
    {
        CZVPAutoLock<CZVPCritSec> guard(&g_registry.lock);
        auto result = g_registry.instances.insert(std::make_pair(std::string(name), made));
        winner = result.first->second;
    }
    if (winner != made) {
        // Another thread registered the name first; ours goes without a trace.
        const Maker* maker = FindMaker(name);
        if (maker && maker->isStore) static_cast<IConfigInfo*>(made)->SetSaveDisabled(1);
        made->Release();
    }
    return winner;
}

void ReleaseSharedInstance() {
    CZVPAutoLock<CZVPCritSec> guard(&g_registry.lock);
    // Taken out of the map first, so that nothing reached from a Release
    // (a log line asking for "ConfigInfo") is handed an object on its way out.
    std::map<std::string, IInstance*> releasing;
    releasing.swap(g_registry.instances);
    for (auto& entry : releasing) {
        try {
            entry.second->Release();
        } catch (...) {
            WriteLog(1, 4, L"ReleaseSharedInstance, release of %S failed", entry.first.c_str());
        }
    }
}

int IsShareInstanceExit(const char* name) {
    if (!name) return 0;
    CZVPAutoLock<CZVPCritSec> guard(&g_registry.lock);
    return g_registry.instances.count(name) ? 1 : 0;
}

void* FindSharedInstance(const char* name) {
    if (!name) return nullptr;
    CZVPAutoLock<CZVPCritSec> guard(&g_registry.lock);
    auto it = g_registry.instances.find(name);
    return it == g_registry.instances.end() ? nullptr : it->second;
}

IConfigInfo* GetSharedInstance_ConfigInfo() { return static_cast<IConfigInfo*>(GetSharedInstance("ConfigInfo")); }

IConfigInfo* GetSharedInstance_ErrorReport() { return static_cast<IConfigInfo*>(GetSharedInstance("ErrorReport")); }

}  // namespace vorello
