// The running product's version, the version resource of any file, and a few
// machine facts for reports.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

// The build's numbers, constant: 19, 57, 2312, 1023 and main * 100 + sub.
VC_API unsigned int GetAppVersion();
VC_API unsigned int GetAppVersion(unsigned int main, unsigned int sub);
VC_API unsigned int GetAppMainVersion();
VC_API unsigned int GetAppSubVersion();
VC_API unsigned int GetAppVersionBuildNo();
VC_API unsigned int GetAppVersionPrivateNo();
// From the state InitVersionInfo sets (0 or "" before it has run).
VC_API unsigned int GetAppVersionSubHighNo();
VC_API unsigned int GetAppVersionSubLowNo();
// "19.57.2312.1023".
VC_API CString GetAppVersionStr();
// "19.57", or main.sub/10.sub%10 when there is no show version.
VC_API CString GetShowVersionStr();
VC_API CString GetCopyright();
// Fills the state; 1. Meant for the start of the process.
VC_API int InitVersionInfo(HINSTANCE instance);

// The four numbers of a file's version resource as "%d.%d.%d.%d"
// ("0.0.0.0" without one).
VC_API CString GetFileVerString(const CString& path);
// The ProductName of the file's first language; "" when there is none.
VC_API CString GetFileProductName(const CString& path);
// 0 when equal, else the difference of the first unequal numbers; missing
// trailing parts count as 0.
VC_API int CompareVersionString(const wchar_t* a, const wchar_t* b);
// "<width>*<height>" of the primary screen.
VC_API CString GetScreenResolution();
// MHz of the first processor; 0 when unknown.
VC_API unsigned long GetCpuFrequency();
// ACP, OEMCP, system and user language ids, UI languages and LCIDs.
VC_API CString GetLocale();
// The installer's NetBarsFlag and ChannelID; 1 when read (then cached), 0
// when the product's key cannot be opened (nothing cached).
VC_API int ReadInstallFlag(int& netBarsFlag, int& channelId);

}  // namespace vorello

// Undecorated exports. GetWholeFileVersion is __stdcall and exported under its
// bare name (the import library keeps the decorated one): 1 when the file's
// fixed version information was read; null out pointers are skipped.
#ifdef VORELLOCOMMON_BUILD
extern "C" int __stdcall GetWholeFileVersion(const CString& path, unsigned int* major, unsigned int* minor,
                                             unsigned int* third, unsigned int* fourth);
#else
extern "C" __declspec(dllimport) int __stdcall GetWholeFileVersion(const CString& path, unsigned int* major,
                                                                   unsigned int* minor, unsigned int* third,
                                                                   unsigned int* fourth);
#endif
// Initialises the version state and writes 1957 through version (may be null).
VC_CAPI int __cdecl Vorello_InitVersionInfo(HINSTANCE instance, unsigned int* version);
