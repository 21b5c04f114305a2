// Product folders and paths: where the product's files live, and the small
// path and file-name work shared by the library and the client's modules.
// Folder texts end with a backslash unless noted. Nothing here throws; a
// failed precondition writes an assertion line and gives "" or 0.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <vector>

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

// ---- File names and extensions -------------------------------------------------
VC_API CString GetFileNameFormPath(CString path);
VC_API CString GetFileExt(CString name);
VC_API CString FindExtension(const CString& name);
VC_API CString GetFileExtension(const CString& fileName, int keepDot);
VC_API CString GetFileNameWithoutExtension(CString name);
VC_API CString GetWholeFileName(CString path);
VC_API CString GetDeepestSubdirectory(const CString& path);
VC_API CString GetParentFolder(CString path);
// Replaces each character not allowed in a file name (and '.') by '_' unless
// it occurs in keep.
VC_API void RevisePathName(CString& name, const CString& keep);

// ---- Tests and comparisons (1 yes, 0 no) ----------------------------------------
// Also finds long paths and paths written with doubled backslashes.
VC_API int PathFileExistsW(CString path);
VC_API int PathIsDirectoryW(const wchar_t* path);
VC_API int PathFileEqual(CString first, CString second);
VC_API int IsLocalFile(CString path);
VC_API int IsValidRootPath(const CString& path);
// Whether the drive root of the path exists; the system is asked once per root.
VC_API int IsValidRootPathForMarbeck(const CString& path);
VC_API int PathFileExistsFirstRoot(CString path);
VC_API int CheckParentDirectory(const CString& path);
// Replaces the folder by its canonical form when it is a usable folder.
VC_API int CheckValidFolderPath(CString& folder);
VC_API int IsArchiveFileName(const wchar_t* path);
// "<archive>.zip|<inner>" (also .rar and .7z), both parts lower-cased.
VC_API int SplitArchiveFileName(const wchar_t* path, CString& archive, CString& inner);
VC_API CString GetArchiveName(const wchar_t* path);
VC_API CString GetArchiveFileName(const wchar_t* path);
VC_API int IsCueFileName(const wchar_t* path);
VC_API CString GetCueRawFileName(const wchar_t* path);

// ---- File-system actions ---------------------------------------------------------
VC_API int CopyFileW(CString source, CString target, int failIfExists);
// Makes every folder level of the path, long paths included; the text after
// the last backslash counts as a file name. A file standing where a level
// must go is moved aside.
VC_API int CreateDirectoryW(CString path);
// A new GUID-named path in the temporary folder; with create the empty file is made.
VC_API CString CreateTempFilePath(CString extension, int create);
// A unique file made by the system in the temporary folder.
VC_API CString CreateTempFilePath(CString extension);
// Changes the name to a free "name(n).ext" in the folder when it is taken.
VC_API int CheckAutoRenameFileName(CString folder, CString& fileName);
VC_API int OpenFileDir(const CString& folder, const CString& file);
VC_API void OpenFileDir2(const CString& path);
// Total size of the files below the folder; all bits set when it cannot be
// listed. Reparse points (junctions, links) are not followed.
VC_API unsigned long long GetDirSize(const CString& folder);
VC_API void GetLogicDriveStrings(std::vector<CString>& drives);
VC_API int GetVecDiskPath(std::vector<CString>& drives, unsigned int driveType);
VC_API UINT GetFilePathDriveType(const CString& path);
VC_API CString GetDriveLabel(const CString& root);
VC_API HRESULT GetInprocServerFullPath(GUID classId, CString& path);
VC_API HRESULT GetInprocServerFullPath(const wchar_t* progId, CString& path);

}  // namespace vorello

namespace ZV {
// <cache folder>Temp\.
VC_API CString GetTempFolder();
}  // namespace ZV
