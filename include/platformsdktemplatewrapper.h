// Run-time-bound wrappers of system DLLs and of the maker's own DLLs.
//
//   vorello::IPsApiDll* psapi = (vorello::IPsApiDll*)vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_PsApi);
//   if (psapi) { psapi->EnumProcesses(ids, sizeof(ids), &got); psapi->Release(); }
//
// A call loads its DLL on first use (one process-wide cache), looks the export
// up by name and forwards the arguments. A DLL that does not load or lacks the
// export gives 0 (E_FAIL for IUnknown_QueryService) and an error line, never a
// failure of the caller. Cached modules are freed only by
// vorello::UnInitPltfrmSdk, never while the library unloads.
#pragma once
#include "vcexport.h"

#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <objbase.h>
#include <wininet.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include <atlstr.h>

#include "util.h"
#include "zvpshareptr.h"

// Calling convention of the exports of the maker's DLLs ("Faultwell.dll",
// "tarnIOStub.dll", "ybImage.dll"), declared here only: __stdcall, every
// argument and result one 32-bit value, the callee removes its arguments.
// The wrappers call through a guard that gives the stack back as it was
// whatever the export did, and logs an export that did otherwise.
namespace vorello {
enum OwnDllConvention { OwnDll_Stdcall, OwnDll_Cdecl };
const OwnDllConvention kOwnDllConvention = OwnDll_Stdcall;
}  // namespace vorello
typedef unsigned long OwnDllValue;
static_assert(sizeof(OwnDllValue) == 4 && sizeof(void*) == 4, "the maker's DLLs pass 32-bit values");

namespace vorello {

enum PlatformSdkType {
    PlatformSdk_Version = 0,
    PlatformSdk_MSImg32 = 1,
    PlatformSdk_Comctl32 = 2,
    PlatformSdk_IpHlpApi = 3,
    PlatformSdk_WinMM = 4,
    PlatformSdk_WinInet = 5,
    PlatformSdk_Faultwell = 6,
    PlatformSdk_PsApi = 7,
    PlatformSdk_TarnIOStub = 8,
    PlatformSdk_YbImage = 9,
    PlatformSdk_SetupApi = 10,
    PlatformSdk_CfgMgr32 = 11,
    PlatformSdk_None = 12,  // no DLL
    PlatformSdk_Shlwapi = 13,
};

// Base of every wrapper. The objects live as long as the process.
struct IInstancePlatFormSdk {
    // The module-wide live-object count after this release.
    virtual long Release() = 0;
    // This library's module handle.
    virtual HINSTANCE GetModuleInstance() = 0;

protected:
    ~IInstancePlatFormSdk() {}
};

struct IVersionDll : IInstancePlatFormSdk {
    virtual DWORD GetFileVersionInfoSizeW(LPCWSTR fileName, LPDWORD handle) = 0;
    virtual BOOL GetFileVersionInfoW(LPCWSTR fileName, DWORD handle, DWORD length, LPVOID data) = 0;
    virtual BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, PUINT length) = 0;
};

struct IMSImg32Dll : IInstancePlatFormSdk {
    virtual BOOL TransparentBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc,
                                int wSrc, int hSrc, UINT transparent) = 0;
};

struct ICOMCTL32Dll : IInstancePlatFormSdk {
    virtual BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) = 0;
};

struct IIpHlpApiDll : IInstancePlatFormSdk {
    virtual DWORD NotifyAddrChange(PHANDLE handle, LPOVERLAPPED overlapped) = 0;
};

struct IWINMMDll : IInstancePlatFormSdk {
    virtual MMRESULT waveOutGetDevCapsW(UINT_PTR deviceId, LPWAVEOUTCAPSW caps, UINT size) = 0;
};

struct IWININETDll : IInstancePlatFormSdk {
    virtual BOOL InternetSetCookieW(LPCWSTR url, LPCWSTR cookieName, LPCWSTR cookieData) = 0;
    virtual BOOL InternetCrackUrlW(LPCWSTR url, DWORD urlLength, DWORD flags, LPURL_COMPONENTSW components) = 0;
    virtual BOOL InternetCanonicalizeUrlW(LPCWSTR url, LPWSTR buffer, LPDWORD length, DWORD flags) = 0;
    virtual BOOL InternetQueryOptionW(HINTERNET internet, DWORD option, LPVOID buffer, LPDWORD length) = 0;
};

struct IFaultwellDll : IInstancePlatFormSdk {
    virtual void SetExceptionCatcher(OwnDllValue a, OwnDllValue b, OwnDllValue c) = 0;
    virtual void SetUploadDumpNum(OwnDllValue count) = 0;
};

// <psapi.h> (PSAPI_VERSION 2) turns these names into K32... macros; a file
// that includes it should do so before this header, so both spellings agree.
struct IPsApiDll : IInstancePlatFormSdk {
    virtual BOOL EnumProcessModules(HANDLE process, HMODULE* modules, DWORD size, LPDWORD needed) = 0;
    virtual BOOL EnumProcesses(DWORD* ids, DWORD size, LPDWORD needed) = 0;
    virtual DWORD GetModuleFileNameExW(HANDLE process, HMODULE module, LPWSTR fileName, DWORD size) = 0;
    virtual DWORD GetModuleBaseNameW(HANDLE process, HMODULE module, LPWSTR baseName, DWORD size) = 0;
};

struct ITarnIOStubDll : IInstancePlatFormSdk {
    virtual OwnDllValue tarnCreateStub(OwnDllValue a, OwnDllValue b) = 0;
    virtual void tarnDeleteStub(OwnDllValue stub) = 0;
};

struct IYbImageDll : IInstancePlatFormSdk {
    virtual OwnDllValue ybCreateDecoder(OwnDllValue a) = 0;
    virtual OwnDllValue ybReadImageInfo(OwnDllValue a) = 0;
    virtual OwnDllValue ybReadImageFrame(OwnDllValue a, OwnDllValue b) = 0;
    virtual OwnDllValue ybDestroyDecoder(OwnDllValue a) = 0;
    virtual OwnDllValue ybCreateEncoder(OwnDllValue a) = 0;
    virtual OwnDllValue ybWriteImageFrame(OwnDllValue a) = 0;
    virtual void ybDestroyEncoder(OwnDllValue a) = 0;
};

struct ISetupApiDll : IInstancePlatFormSdk {
    virtual CONFIGRET CM_Get_Device_IDW(DEVINST devInst, PWSTR buffer, ULONG length, ULONG flags) = 0;
    virtual CONFIGRET CM_Get_Parent(PDEVINST parent, DEVINST devInst, ULONG flags) = 0;
    virtual BOOL SetupDiDestroyDeviceInfoList(HDEVINFO set) = 0;
    virtual BOOL SetupDiEnumDeviceInterfaces(HDEVINFO set, PSP_DEVINFO_DATA info, const GUID* interfaceClass,
                                             DWORD index, PSP_DEVICE_INTERFACE_DATA data) = 0;
    virtual HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, PCWSTR enumerator, HWND parent, DWORD flags) = 0;
    virtual BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO set, PSP_DEVICE_INTERFACE_DATA data,
                                                  PSP_DEVICE_INTERFACE_DETAIL_DATA_W detail, DWORD size,
                                                  PDWORD required, PSP_DEVINFO_DATA info) = 0;
};

struct ICfgMgr32Dll : IInstancePlatFormSdk {
    virtual CONFIGRET CM_Get_Device_IDW(DEVINST devInst, PWSTR buffer, ULONG length, ULONG flags) = 0;
};

struct IShlwapiDll : IInstancePlatFormSdk {
    virtual HRESULT IUnknown_QueryService(IUnknown* site, REFGUID service, REFIID riid, void** out) = 0;
};

// One module of the cache; a null module stands for a load that failed and is
// not tried again until the cache is emptied.
class VC_API CDllItem : public CDllLoadWrapper {
public:
    explicit CDllItem(CString path);
    ~CDllItem() override;
    HMODULE Module() const { return m_module; }

protected:
    // Exports are looked up on every call, never kept.
    int ResolveExports() override;
};

// Counted atomically: copies are dropped by calls on any thread.
typedef CZVPSharePtr<CDllItem, 0, 1> DllItemPtr;

// The cached item of a system DLL, loaded from the system folder on first use.
// Names are compared exactly: two spellings are two entries.
VC_API DllItemPtr LoadSystemDllCached(const wchar_t* name);
// The same for one of the maker's DLLs, loaded from folder + name.
VC_API DllItemPtr LoadOwnDllCached(const wchar_t* name, const CString& folder);

// The wrapper of the type, one object per type for the process; null (and an
// error line) for PlatformSdk_None and values outside the enumeration. The
// caller releases it with Release.
VC_API void* CreatePltfrmSdkItf(PlatformSdkType type);

// Frees every cached module and empties the cache; a later call loads its DLL
// again. For the host's shut-down, before it frees the library; does nothing
// while the library is being unloaded (the loader lock is held then).
VC_API void UnInitPltfrmSdk();

}  // namespace vorello
