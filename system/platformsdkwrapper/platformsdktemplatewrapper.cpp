// Run-time-bound DLL wrappers: one object per DLL type for the process, one
// process-wide cache of loaded modules, exports looked up on every call.
#include "platformsdktemplatewrapper.h"

#include <atlstr.h>

#include <map>
#include <new>
#include <string>

#include "dllmain.h"
#include "filepath.h"
#include "loger.h"
#include "misc.h"
#include "util.h"
#include "zvplock.h"
#include "zvpshareptr.h"

namespace vorello {

// The result of LoadDll is not looked at here, so an item can exist without a module behind it.
// Resolve tests Module() before every lookup for that reason.
CDllItem::CDllItem(CString path) { LoadDll(path); }
CDllItem::~CDllItem() {}
// Reports success without binding anything: exports are not fetched when the DLL loads but by
// Resolve, at the moment of each call.
int CDllItem::ResolveExports() { return 1; }

namespace {

// The lock guards items and is held just long enough to find, insert or swap entries. Loading a
// DLL and calling into one both happen without it.
struct ModuleCache {
    CZVPCritSec lock;
    std::map<std::wstring, DllItemPtr> items;  // by the name as the wrapper spells it
};

// Made on first use and never destroyed: nothing is freed while the library
// unloads (FreeLibrary under the loader lock would run other DLLs' detach
// code), and the log thread may still reach it then.
ModuleCache& Cache() {
    // A function-local static is initialised once even when several threads arrive together, so
    // they all get the same cache and the same lock.
    static ModuleCache* cache = new ModuleCache;
    return *cache;
}

// Looks the name up, loads on a miss and then stores the item, taking the lock twice rather than
// once. The key is the name alone: path matters just for the call that loads, and a later call
// with the same name but another folder gets the item already there.
DllItemPtr LoadCached(const wchar_t* name, const CString& path) {
    ModuleCache& cache = Cache();
    {
        CZVPAutoLock<CZVPCritSec> hold(&cache.lock);
        // The returned pointer is a copy made while the lock is still held, so the entry cannot be
        // swapped away between finding it and taking a share in it.
        auto it = cache.items.find(name);
        if (it != cache.items.end()) return it->second;
    }
    // Loaded outside the lock: a DLL's attach code may call back in here.
    DllItemPtr loaded(new (std::nothrow) CDllItem(path));
    // Out of memory gives an empty pointer and stores nothing, so the next call tries again.
    // Resolve turns the empty pointer into a null function.
    if (!loaded.Get()) return DllItemPtr();
    CZVPAutoLock<CZVPCritSec> hold(&cache.lock);
    // insert leaves an existing entry alone and returns an iterator to it. If two threads both
    // load Version.dll, the second insert finds the first one's item, and both callers return that
    // same item.
    auto placed = cache.items.insert(std::make_pair(std::wstring(name), loaded));
    // A racing first caller may have put its own item there first; ours goes.
    return placed.first->second;
}

// What the log line needs to know about one call. The function name stays narrow because
// GetProcAddress takes narrow names; LogCallError widens it for the wide format string.
struct PlatformSdkCall {
    BOOL bSuccess;
    CString dll;
    CStringA func;
};

// Null covers three cases alike: no item, an item without a module, and a module without that
// export. Callers need a single test, and the log line does not tell the cases apart. The cast
// through void* turns the generic FARPROC into the wanted function type.
template <class Fn>
Fn Resolve(const DllItemPtr& item, const char* func) {
    HMODULE module = item.Get() ? item.Get()->Module() : nullptr;
    if (!module) return nullptr;
    return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, func)));
}

void LogCallError(const PlatformSdkCall& call, bool own) {
    // Both %s in this wide format expect wide strings, hence GetString() on the DLL name and the
    // CString conversion of the narrow function name.
    WriteLog(1, 4, own ? L"PlatformSdkWrapper OwnCall Error, dll=%s, Func=%s" : L"PlatformSdkWrapper Call Error, dll=%s, Func=%s",
             call.dll.GetString(), CString(call.func).GetString());
}

// A system export of type Fn; failure when it cannot be called.
template <class Fn, class R, class... A>
R SystemCall(const wchar_t* dll, const char* func, R failure, A&&... args) {
    PlatformSdkCall call = {TRUE, dll, func};
    // The local item holds a share in the module until this function returns, so UnInitPltfrmSdk
    // emptying the cache on another thread does not take the module away in the middle of the
    // call.
    DllItemPtr item = LoadSystemDllCached(dll);
    // Fn carries the calling convention and parameter types, and nothing checks them against the
    // real export, so the type spelled in each wrapper has to match the system's declaration
    // exactly. The cast to A&& passes references on as references, which the GUID parameters of
    // IUnknown_QueryService need.
    if (Fn fn = Resolve<Fn>(item, func)) return fn(static_cast<A&&>(args)...);
    call.bSuccess = FALSE;
    LogCallError(call, false);
    // No argument has been touched at this point: output buffers and length variables keep
    // whatever the caller put in them, and the last-error value is not set on purpose either.
    return failure;
}

// Calls fn with count 32-bit arguments and restores the stack pointer from
// its own frame afterwards, so an export of another convention than the
// declared one cannot move the caller's stack. *popped receives the argument
// bytes the callee removed.
extern "C" OwnDllValue __cdecl vc_CallOwnExport(void* fn, const OwnDllValue* args, int count, int* popped);
// 32-bit x86 only. After the prologue fn is at 8(%ebp), args at 12, count at 16 and popped at 20.
// Arguments are pushed from last to first, so with count 2 args[1] goes first and args[0] ends on
// top. EDI keeps the stack pointer from just before the call; the callee must preserve it, and the
// difference afterwards is what it removed. Only ECX and EDX are used after the call, so the
// result in EAX survives. The leal puts ESP back on the two saved registers whatever the callee
// did.
asm(".text\n"
    ".globl _vc_CallOwnExport\n"
    "_vc_CallOwnExport:\n"
    "    pushl %ebp\n"
    "    movl %esp, %ebp\n"
    "    pushl %esi\n"
    "    pushl %edi\n"
    "    movl 16(%ebp), %ecx\n"
    "    movl 12(%ebp), %esi\n"
    "1:  testl %ecx, %ecx\n"
    "    jz 2f\n"
    "    decl %ecx\n"
    "    pushl (%esi,%ecx,4)\n"
    "    jmp 1b\n"
    "2:  movl %esp, %edi\n"
    "    call *8(%ebp)\n"
    "    movl %esp, %ecx\n"
    "    subl %edi, %ecx\n"
    "    movl 20(%ebp), %edx\n"
    "    movl %ecx, (%edx)\n"
    "    leal -8(%ebp), %esp\n"
    "    popl %edi\n"
    "    popl %esi\n"
    "    popl %ebp\n"
    "    ret\n");

// An export of the maker's DLLs; 0 when it cannot be called.
OwnDllValue OwnCallArgs(const wchar_t* dll, const char* func, const OwnDllValue* args, int count) {
    PlatformSdkCall call = {TRUE, dll, func};
    // Loaded from the folder of the executable, not from the system folder that SystemCall uses.
    // As there, the local item keeps the module alive during the call.
    DllItemPtr item = LoadOwnDllCached(dll, GetExeFolder());
    // Taken as a plain void*, since the parameters travel as an array of 32-bit values and no
    // function type is needed.
    void* fn = Resolve<void*>(item, func);
    if (!fn) {
        call.bSuccess = FALSE;
        LogCallError(call, true);
        return 0;
    }
    int popped = 0;
    OwnDllValue result = vc_CallOwnExport(fn, args, count, &popped);
    // A stdcall callee removes its own arguments, a cdecl callee none. With three arguments, as
    // for SetExceptionCatcher, stdcall should give popped = 12 and cdecl 0.
    const int expected = kOwnDllConvention == OwnDll_Stdcall ? count * 4 : 0;
    // A mismatch is logged but the result is still returned: the call has already happened and the
    // stack pointer has been restored. It tells that the convention or the number of arguments
    // declared here differs from the DLL's.
    if (popped != expected)
        WriteLog(1, 4, L"PlatformSdkWrapper OwnCall convention mismatch, dll=%s, Func=%s, popped=%d, expected=%d",
                 call.dll.GetString(), CString(call.func).GetString(), popped, expected);
    return result;
}

// Every argument is converted to one 32-bit OwnDllValue, so wider values such as a 64-bit integer
// cannot be passed through here.
template <class... A>
OwnDllValue OwnCall(const wchar_t* dll, const char* func, A... args) {
    // The extra 0 keeps the array from having zero length when there are no arguments. It is never
    // pushed, because the count passed on is sizeof...(A), which leaves it out.
    const OwnDllValue values[] = {static_cast<OwnDllValue>(args)..., 0};
    return OwnCallArgs(dll, func, values, (int)sizeof...(A));
}

// Exports without a result: whatever they leave in EAX is dropped.
template <class... A>
void OwnCallVoid(const wchar_t* dll, const char* func, A... args) {
    OwnCall(dll, func, args...);
}

// ---- Objects, one per type --------------------------------------------------

const int kTypes = 14;
// One slot per PlatformSdkType value, filled by the first GetObjectOfType for that type and not
// cleared afterwards, not even by Release or UnInitPltfrmSdk.
void* volatile g_objects[kTypes];
// Counts start at 1, not 0, so the first getter sees 2 after its increment. A new type needs its
// own 1 here: an element left out would start at 0, its first getter would see 1 and wait for an
// object that nobody has published yet.
volatile LONG g_typeCounts[kTypes] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};

// Shared base of the wrappers. Type picks the slot and the counter, so it must be the same value
// that CreatePltfrmSdkItfOwn passes to GetObjectOfType for the class.
template <int Type, class Itf>
class CSdkObject : public Itf {
public:
    // Gives back one reference without deleting anything, since the object is static. The return
    // value comes from the library-wide live object count, not from the count of this type.
    long Release() override {
        if (g_objects[Type]) InterlockedDecrement(&g_typeCounts[Type]);
        return DropLiveObject();
    }
    HINSTANCE GetModuleInstance() override { return InstanceModuleHandle(); }
};

// The object lives in static storage (it holds nothing but its virtual
// table), so publishing it cannot fail and the wait below always ends.
template <class T, int Type>
void* GetObjectOfType() {
    static T object;
    // Paired with DropLiveObject in Release, so every pointer handed out must be released once or
    // the live count stays too high.
    AddLiveObject();
    // If two threads come first together, one sees 2 and publishes while the other sees 3 and
    // waits below. Once both have released, the count is back at 1, and the next getter sees 2
    // again but finds the slot already filled.
    LONG seen = InterlockedIncrement(&g_typeCounts[Type]);
    if (seen == 2) {
        // The address stored is that of the IInstancePlatFormSdk base. Callers cast the void
        // pointer straight to their own interface, as FirstModuleIs does with IPsApiDll, so that
        // base must stay at the same address as the interface.
        if (!g_objects[Type])
            InterlockedExchangePointer(const_cast<void**>(&g_objects[Type]),
                                       static_cast<void*>(static_cast<IInstancePlatFormSdk*>(&object)));
        return g_objects[Type];
    }
    while (!g_objects[Type]) Sleep(1);
    return g_objects[Type];
}

// These spellings are also the cache keys, and the map compares them with case. The same DLL
// written differently elsewhere would get a second entry.
const wchar_t kVersion[] = L"Version.dll";
const wchar_t kMsImg32[] = L"msimg32.dll";
const wchar_t kComctl32[] = L"COMCTL32.DLL";
const wchar_t kIpHlpApi[] = L"iphlpapi.dll";
const wchar_t kWinMM[] = L"WINMM.dll";
const wchar_t kWinInet[] = L"WININET.dll";
// This DLL, tarnIOStub.dll and ybImage.dll go through OwnCall and are looked for beside the
// executable; the other names in this list go through SystemCall.
const wchar_t kFaultwell[] = L"Faultwell.dll";
const wchar_t kPsApi[] = L"PSAPI.dll";
const wchar_t kTarnIOStub[] = L"tarnIOStub.dll";
const wchar_t kYbImage[] = L"ybImage.dll";
const wchar_t kSetupApi[] = L"SETUPAPI.dll";
const wchar_t kCfgMgr32[] = L"CFGMGR32.dll";
const wchar_t kShlwapi[] = L"Shlwapi.dll";

}  // namespace

// A full path is built first, so the loader is not left to search its usual folders for a bare DLL
// name.
DllItemPtr LoadSystemDllCached(const wchar_t* name) { return LoadCached(name, GetSystemDllPath(CString(name))); }

DllItemPtr LoadOwnDllCached(const wchar_t* name, const CString& folder) {
    // The two strings are simply joined, so folder has to end with a backslash already.
    return LoadCached(name, folder + name);
}

// ---- The wrappers -------------------------------------------------------------

class CVersionDll : public CSdkObject<PlatformSdk_Version, IVersionDll> {
public:
    DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) override {
        // SystemCall takes its return type from the failure value. A plain 0 would make that int,
        // hence the cast to DWORD here and similar casts in the other wrappers.
        return SystemCall<DWORD(WINAPI*)(LPCWSTR, LPDWORD)>(kVersion, "GetFileVersionInfoSizeW", (DWORD)0, fileName,
                                                            handle);
    }
    BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) override {
        return SystemCall<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPVOID)>(kVersion, "GetFileVersionInfoW", FALSE,
                                                                        fileName, handle, length, data);
    }
    BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) override {
        return SystemCall<BOOL(WINAPI*)(LPCVOID, LPCWSTR, LPVOID*, PUINT)>(kVersion, "VerQueryValueW", FALSE, block,
                                                                           subBlock, buffer, length);
    }
};

class CMSImg32Dll : public CSdkObject<PlatformSdk_MSImg32, IMSImg32Dll> {
public:
    BOOL TransparentBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc,
                        int hSrc, UINT transparent) override {
        return SystemCall<BOOL(WINAPI*)(HDC, int, int, int, int, HDC, int, int, int, int, UINT)>(
            kMsImg32, "TransparentBlt", FALSE, dest, xDest, yDest, wDest, hDest, src, xSrc, ySrc, wSrc, hSrc,
            transparent);
    }
};

class CComctl32Dll : public CSdkObject<PlatformSdk_Comctl32, ICOMCTL32Dll> {
public:
    BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) override {
        return SystemCall<BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*)>(kComctl32, "InitCommonControlsEx", FALSE, init);
    }
};

class CIpHlpApiDll : public CSdkObject<PlatformSdk_IpHlpApi, IIpHlpApiDll> {
public:
    DWORD NotifyAddrChange(PHANDLE handle, LPOVERLAPPED overlapped) override {
        return SystemCall<DWORD(WINAPI*)(PHANDLE, LPOVERLAPPED)>(kIpHlpApi, "NotifyAddrChange", (DWORD)0, handle,
                                                                 overlapped);
    }
};

class CWINMMDll : public CSdkObject<PlatformSdk_WinMM, IWINMMDll> {
public:
    MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, LPWAVEOUTCAPSW caps, UINT size) override {
        return SystemCall<MMRESULT(WINAPI*)(UINT_PTR, LPWAVEOUTCAPSW, UINT)>(kWinMM, "waveOutGetDevCapsW",
                                                                             (MMRESULT)0, deviceId, caps, size);
    }
};

class CWININETDll : public CSdkObject<PlatformSdk_WinInet, IWININETDll> {
public:
    BOOL InternetSetCookieW(LPCWSTR url, LPCWSTR cookieName, LPCWSTR cookieData) override {
        return SystemCall<BOOL(WINAPI*)(LPCWSTR, LPCWSTR, LPCWSTR)>(kWinInet, "InternetSetCookieW", FALSE, url,
                                                                    cookieName, cookieData);
    }
    BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components) override {
        return SystemCall<BOOL(WINAPI*)(LPCWSTR, DWORD, DWORD, LPURL_COMPONENTSW)>(
            kWinInet, "InternetCrackUrlW", FALSE, url, urlLength, flags, components);
    }
    BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD length, DWORD flags) override {
        return SystemCall<BOOL(WINAPI*)(LPCWSTR, LPWSTR, LPDWORD, DWORD)>(kWinInet, "InternetCanonicalizeUrlW", FALSE,
                                                                          url, buffer, length, flags);
    }
    BOOL InternetQueryOptionW(HINTERNET internet, DWORD option, LPVOID buffer, LPDWORD length) override {
        return SystemCall<BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, LPDWORD)>(kWinInet, "InternetQueryOptionW", FALSE,
                                                                            internet, option, buffer, length);
    }
};

class CFaultwellDll : public CSdkObject<PlatformSdk_Faultwell, IFaultwellDll> {
public:
    void SetExceptionCatcher(OwnDllValue a, OwnDllValue b, OwnDllValue c) override {
        OwnCallVoid(kFaultwell, "SetExceptionCatcher", a, b, c);
    }
    void SetUploadDumpNum(OwnDllValue count) override { OwnCallVoid(kFaultwell, "SetUploadDumpNum", count); }
};

class CPsApiDll : public CSdkObject<PlatformSdk_PsApi, IPsApiDll> {
public:
    BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, LPDWORD needed) override {
        return SystemCall<BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, LPDWORD)>(kPsApi, "EnumProcessModules", FALSE,
                                                                           process, modules, size, needed);
    }
    BOOL EnumProcesses(DWORD* ids, DWORD size, LPDWORD needed) override {
        return SystemCall<BOOL(WINAPI*)(DWORD*, DWORD, LPDWORD)>(kPsApi, "EnumProcesses", FALSE, ids, size, needed);
    }
    DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) override {
        return SystemCall<DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD)>(kPsApi, "GetModuleFileNameExW", (DWORD)0,
                                                                          process, module, fileName, size);
    }
    DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) override {
        return SystemCall<DWORD(WINAPI*)(HANDLE, HMODULE, LPWSTR, DWORD)>(kPsApi, "GetModuleBaseNameW", (DWORD)0,
                                                                          process, module, baseName, size);
    }
};

class CTarnIOStubDll : public CSdkObject<PlatformSdk_TarnIOStub, ITarnIOStubDll> {
public:
    // The result is 0 both when the export returned 0 and when it could not be called; only the
    // log tells the two apart.
    OwnDllValue tarnCreateStub(OwnDllValue a, OwnDllValue b) override {
        return OwnCall(kTarnIOStub, "tarnCreateStub", a, b);
    }
    void tarnDeleteStub(OwnDllValue stub) override { OwnCallVoid(kTarnIOStub, "tarnDeleteStub", stub); }
};

class CYbImageDll : public CSdkObject<PlatformSdk_YbImage, IYbImageDll> {
public:
    OwnDllValue ybCreateDecoder(OwnDllValue a) override { return OwnCall(kYbImage, "ybCreateDecoder", a); }
    OwnDllValue ybReadImageInfo(OwnDllValue a) override { return OwnCall(kYbImage, "ybReadImageInfo", a); }
    OwnDllValue ybReadImageFrame(OwnDllValue a, OwnDllValue b) override {
        return OwnCall(kYbImage, "ybReadImageFrame", a, b);
    }
    OwnDllValue ybDestroyDecoder(OwnDllValue a) override { return OwnCall(kYbImage, "ybDestroyDecoder", a); }
    OwnDllValue ybCreateEncoder(OwnDllValue a) override { return OwnCall(kYbImage, "ybCreateEncoder", a); }
    OwnDllValue ybWriteImageFrame(OwnDllValue a) override { return OwnCall(kYbImage, "ybWriteImageFrame", a); }
    void ybDestroyEncoder(OwnDllValue a) override { OwnCallVoid(kYbImage, "ybDestroyEncoder", a); }
};

class CSetupApiDll : public CSdkObject<PlatformSdk_SetupApi, ISetupApiDll> {
public:
    // CCfgMgr32Dll offers the same function from CFGMGR32.dll. The two wrappers have separate
    // objects, counters and cached modules.
    CONFIGRET CM_Get_Device_IDW(DEVINST devInst, PWSTR buffer, ULONG length, ULONG flags) override {
        return SystemCall<CONFIGRET(WINAPI*)(DEVINST, PWSTR, ULONG, ULONG)>(kSetupApi, "CM_Get_Device_IDW",
                                                                            (CONFIGRET)0, devInst, buffer, length,
                                                                            flags);
    }
    CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) override {
        return SystemCall<CONFIGRET(WINAPI*)(PDEVINST, DEVINST, ULONG)>(kSetupApi, "CM_Get_Parent", (CONFIGRET)0,
                                                                        parent, devInst, flags);
    }
    BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) override {
        return SystemCall<BOOL(WINAPI*)(HDEVINFO)>(kSetupApi, "SetupDiDestroyDeviceInfoList", FALSE, set);
    }
    BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceClass, DWORD index,
                                     PSP_DEVICE_INTERFACE_DATA data) override {
        return SystemCall<BOOL(WINAPI*)(HDEVINFO, PSP_DEVINFO_DATA, const GUID*, DWORD, PSP_DEVICE_INTERFACE_DATA)>(
            kSetupApi, "SetupDiEnumDeviceInterfaces", FALSE, set, info, interfaceClass, index, data);
    }
    HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) override {
        return SystemCall<HDEVINFO(WINAPI*)(const GUID*, PCWSTR, HWND, DWORD)>(
            kSetupApi, "SetupDiGetClassDevsW", (HDEVINFO)0, classGuid, enumerator, parent, flags);
    }
    BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                          PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size, PDWORD required,
                                          PSP_DEVINFO_DATA info) override {
        return SystemCall<BOOL(WINAPI*)(HDEVINFO, PSP_DEVICE_INTERFACE_DATA, PSP_DEVICE_INTERFACE_DETAIL_DATA_W, DWORD,
                                        PDWORD, PSP_DEVINFO_DATA)>(kSetupApi, "SetupDiGetDeviceInterfaceDetailW",
                                                                   FALSE, set, data, detail, size, required, info);
    }
};

class CCfgMgr32Dll : public CSdkObject<PlatformSdk_CfgMgr32, ICfgMgr32Dll> {
public:
    CONFIGRET CM_Get_Device_IDW(DEVINST devInst, PWSTR buffer, ULONG length, ULONG flags) override {
        return SystemCall<CONFIGRET(WINAPI*)(DEVINST, PWSTR, ULONG, ULONG)>(kCfgMgr32, "CM_Get_Device_IDW",
                                                                            (CONFIGRET)0, devInst, buffer, length,
                                                                            flags);
    }
};

class CShlwapiDll : public CSdkObject<PlatformSdk_Shlwapi, IShlwapiDll> {
public:
    // The failure value is E_FAIL because zero is S_OK in an HRESULT and would tell the caller
    // that *out had been filled in.
    HRESULT IUnknown_QueryService(IUnknown* site, REFGUID service, REFIID riid, void** out) override {
        return SystemCall<HRESULT(WINAPI*)(IUnknown*, REFGUID, REFIID, void**)>(kShlwapi, "IUnknown_QueryService",
                                                                                 (HRESULT)E_FAIL, site, service, riid,
                                                                                 out);
    }
};

namespace {

// Each case names its type twice, as the label and as the template argument that selects slot and
// counter. The two must agree, or two classes would share one slot and callers would get an object
// with the wrong virtual table.
void* CreatePltfrmSdkItfOwn(PlatformSdkType type) {
    switch (type) {
    case PlatformSdk_Version: return GetObjectOfType<CVersionDll, PlatformSdk_Version>();
    case PlatformSdk_MSImg32: return GetObjectOfType<CMSImg32Dll, PlatformSdk_MSImg32>();
    case PlatformSdk_Comctl32: return GetObjectOfType<CComctl32Dll, PlatformSdk_Comctl32>();
    case PlatformSdk_IpHlpApi: return GetObjectOfType<CIpHlpApiDll, PlatformSdk_IpHlpApi>();
    case PlatformSdk_WinMM: return GetObjectOfType<CWINMMDll, PlatformSdk_WinMM>();
    case PlatformSdk_WinInet: return GetObjectOfType<CWININETDll, PlatformSdk_WinInet>();
    case PlatformSdk_Faultwell: return GetObjectOfType<CFaultwellDll, PlatformSdk_Faultwell>();
    case PlatformSdk_PsApi: return GetObjectOfType<CPsApiDll, PlatformSdk_PsApi>();
    case PlatformSdk_TarnIOStub: return GetObjectOfType<CTarnIOStubDll, PlatformSdk_TarnIOStub>();
    case PlatformSdk_YbImage: return GetObjectOfType<CYbImageDll, PlatformSdk_YbImage>();
    case PlatformSdk_SetupApi: return GetObjectOfType<CSetupApiDll, PlatformSdk_SetupApi>();
    case PlatformSdk_CfgMgr32: return GetObjectOfType<CCfgMgr32Dll, PlatformSdk_CfgMgr32>();
    case PlatformSdk_Shlwapi: return GetObjectOfType<CShlwapiDll, PlatformSdk_Shlwapi>();
    default: break;
    }
    // An unknown type is reported with two log lines and a null pointer, so callers have to test
    // the result before use.
    WriteLog(1, 4, L"CreatePltfrmSdkItfOwn(), error eType = %d", (int)type);
    // The assertion line names the source with its folder, which the common
    // assertion helper would cut off.
    WriteLog(1, 4, L"Assert failed!! File:%s, line:%d, operation:%s", L"platformsdkwrapper\\platformsdktemplatewrapper",
             44, L"0");
    return nullptr;
}

}  // namespace

void* CreatePltfrmSdkItf(PlatformSdkType type) { return CreatePltfrmSdkItfOwn(type); }

void UnInitPltfrmSdk() {
    // While the library detaches the cache is left as it is, because freeing modules then would
    // run under the loader lock.
    if (IsLibraryDetaching()) return;
    // Declared outside the inner block so that it is destroyed after the lock is released. Freeing
    // a DLL runs its detach code, which could call back into LoadCached.
    std::map<std::wstring, DllItemPtr> taken;
    {
        ModuleCache& cache = Cache();
        CZVPAutoLock<CZVPCritSec> hold(&cache.lock);
        // The swap leaves an empty but usable cache. A wrapper called after this point loads its
        // DLL again, and wrapper objects already handed out stay valid.
        taken.swap(cache.items);
    }
    // Freed here, outside the lock; a call still running keeps its own copy.
}

}  // namespace vorello
