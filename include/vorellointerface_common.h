// The bridge into the client's main module ("Vorello.dll" beside the
// executable): its three root objects and the exports that forward one call
// to one operation of its core.
#pragma once
#include "vcexport.h"
#include "vorellocoreitf.h"

#include <windows.h>
#include <oaidl.h>

// Root objects. The pointers handed out carry no added reference.
VC_API HRESULT GetVorelloUpgrade();
VC_API HRESULT ReleaseVorelloUpgrade();
VC_API HRESULT GetIUpgradeHostNew(IUpgradeHostNew** ppHost);
VC_API HRESULT GetVorelloCore();
VC_API HRESULT GetVorelloCoreOnly(IVorelloCore** ppCore);
VC_API HRESULT GetSystemHangUpMonitorOnly(ISystemHangUpMonitor** ppMonitor);
// Releases the library's own reference to the core (and the host interfaces
// the library keeps); the next use loads the core again.
VC_API HRESULT ReleaseVorelloCore();

// Core forwarders.
VC_API HRESULT CommonMethod(const wchar_t* command, VARIANT argument, VARIANT* pResult);
VC_API void DoAction(const wchar_t* command);
VC_API HRESULT GetGlobalInterface(void** ppv);
VC_API HRESULT SetWebFormWndAndGetID(unsigned int* pId);
VC_API HRESULT IsILikeSong(unsigned long songId, int* pLike, int* pState);
VC_API HRESULT DoILikeOperation(int operation, unsigned long songId, int flag);
VC_API HRESULT ClearILikeCache();
VC_API HRESULT GetILikeStatus(int* pStatus);
VC_API void VorelloCoreGetPersonalRuleID(long* pId);
VC_API int VorelloCoreCheckSync(long value);
VC_API HRESULT GetWeakPexiUin(unsigned long long* pUin);
VC_API HWND GetMainHWnd();
VC_API int GetLyricCgiFail();
VC_API HRESULT GetUrlByPos(const wchar_t* position, CStringW* pUrl);
VC_API HRESULT ShowYVMessageBox(const wchar_t*& title, const wchar_t*& text, const wchar_t*& buttons);

namespace vorello {
namespace bridge {
// The core, loaded when needed; null (after the assertion line) when it cannot
// be had. For the getters of this library.
IVorelloCore* EnsureCore(HRESULT* result);
void ReportFailed(const char* file, int line);
// Releases the host interfaces the library keeps (the report interface).
void ReleaseHostInterfaces();
}  // namespace bridge
}  // namespace vorello
