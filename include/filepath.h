// Product folders and paths: where the product's files live. Folder texts end
// with a backslash unless noted. Nothing here throws; a failed precondition
// writes an assertion line and gives "" or 0. Brings in the rest of the path
// family, each in a header of its own: file-name text, path questions, file
// actions, Explorer windows, drives, in-process server look-ups.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include "drives.h"
#include "fileactions.h"
#include "filenames.h"
#include "inprocserver.h"
#include "pathchecks.h"
#include "showinexplorer.h"

namespace vorello {

// ---- Folders ------------------------------------------------------------------
// Module path cut after its last backslash; null module = the executable (kept).
VC_API CString GetModuleFolder(HINSTANCE module);
VC_API CString GetExeFolder();
// The module folder up to its first backslash ("C:").
VC_API CString GetRoot(HINSTANCE module);
// <application data>\Halvern\Vorello\, not created here.
VC_API CString GetAppDataFolder();
// Drive and first folder of the application-data path ("C:\Users"), no backslash.
VC_API CString GetDocumentsSettingFolder();
// No trailing backslash.
VC_API CString GetWindowsFolder();
// <system folder>\<name>.
VC_API CString GetSystemDllPath(const CString& fileName);
VC_API CString GetProgramFilesFolder();
VC_API CString GetInternetCacheFolder();
VC_API CString GetCurrentUserDesktopFolder();
VC_API CString GetLyrcFolder();
// <module folder>Vorello_Network.dll; null module = the executable's (kept).
VC_API CString GetNetworkModulePath(HINSTANCE module);
VC_API CString GetAppDefDnldFolder();
// The url itself when it holds no '/'; else <temp folder><MD5 of the url>.
VC_API CString GetNormalDownloadPath(CString& url);
// Revises first and second in place, then <folder><first>_<second>_<n>.jpg.
VC_API CString GetDownloadPicPath(CString& folder, CString& first, CString& second, int number);

}  // namespace vorello

namespace ZV {
// <cache folder>Temp\.
VC_API CString GetTempFolder();
}  // namespace ZV
