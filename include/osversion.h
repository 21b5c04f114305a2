// Which Windows version the process runs on, asked of the system once per
// process and answered from caches afterwards.
#pragma once
#include "vcexport.h"

#include <atlstr.h>

namespace vorello {

VC_API void GetOsVersion(unsigned long& major, unsigned long& minor);
VC_API int IsWindows2KOrLater();
VC_API int IsWindowsXPOrLater();
VC_API int IsWindowsVistaOrLater();
VC_API int IsWindows7OrLater();
VC_API int IsWindows8OrLater();
VC_API int IsWindows10OrLater();
// 6.2 and 6.3 alike.
VC_API int IsWindows8();
VC_API bool IsWindows10OrGreater();
// 10.0 with build 22000 or later, or a major above 10.
VC_API bool IsWindows11OrGreater();
// 0 other, 1 XP, 2 Vista, 3 7, 4 8, 5 10, 6 11, 8 2000.
VC_API unsigned int GetOsVersionType();
// "major.minor.build-platform[, service pack]", or "" when the system refuses.
VC_API CString GetOSVersion();
// 1 for a 32-bit process on a 64-bit system.
VC_API int IsWow64();
// 1 when user account control is switched on; not cached.
VC_API int IsUACEnabled();
VC_API CString GetDefaultFont();
// What GetVersionExW reports, for the record size the caller set in
// info->dwOSVersionInfoSize (basic or extended). Not cached. Unlike
// GetOsVersion (RtlGetVersion) it tells a program without a compatibility
// manifest 6.2 on any later Windows. FALSE when the system refuses.
VC_API BOOL GetReportedOsVersion(OSVERSIONINFOW* info);

}  // namespace vorello
