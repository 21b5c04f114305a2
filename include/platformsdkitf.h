// The interfaces of the run-time-bound wrappers of system DLLs and of the
// maker's own DLLs (see platformsdktemplatewrapper.h for how they are had),
// and an owner that releases one. Declarations only.
#pragma once
#include <windows.h>
#include <commctrl.h>
#include <mmsystem.h>
#include <objbase.h>
#include <wininet.h>
#include <setupapi.h>
#include <cfgmgr32.h>

#include "handles.h"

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

namespace handle_traits {
template <typename T>
struct PlatformSdkItf {
    static T* Empty() { return nullptr; }
    static bool IsValid(T* p) { return p != nullptr; }
    static void Close(T* p) { p->Release(); }
};
}  // namespace handle_traits

// A wrapper interface released when it goes:
//   vorello::unique_sdkitf<vorello::IPsApiDll> psapi(
//       static_cast<vorello::IPsApiDll*>(vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_PsApi)));
template <typename T>
using unique_sdkitf = unique_any<T*, handle_traits::PlatformSdkItf<T>>;

}  // namespace vorello
