// Run-time-bound wrappers of system DLLs and of the maker's own DLLs.
//
//   vorello::unique_sdkitf<vorello::IPsApiDll> psapi(
//       static_cast<vorello::IPsApiDll*>(vorello::CreatePltfrmSdkItf(vorello::PlatformSdk_PsApi)));
//   if (psapi) psapi.get()->EnumProcesses(ids, sizeof(ids), &got);
//
// The interfaces themselves are declared in platformsdkitf.h.
//
// A call loads its DLL on first use (one process-wide cache), looks the export
// up by name and forwards the arguments. A DLL that does not load or lacks the
// export gives 0 (E_FAIL for IUnknown_QueryService) and an error line, never a
// failure of the caller. Cached modules are freed only by
// vorello::UnInitPltfrmSdk, never while the library unloads.
#pragma once
#include "vcexport.h"

#include <windows.h>

#include <atlstr.h>

#include "dllloadwrapper.h"
#include "platformsdkitf.h"
#include "zvpshareptr.h"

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
