// The small common interface of the client's modules: own folder,
// application-data folder, file names, folder creation, the file browser,
// DLL pre-reading, COM objects straight from a DLL file, download-name keys
// and URL cracking.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>
#include <unknwn.h>
#include <wininet.h>

namespace ZV {

// 1 when the major Windows version is above 5 (read once).
VC_API int IsWindowsVista();
// The module's folder with its backslash: vorello::GetModuleFolder.
VC_API CString GetFolder(HINSTANCE module);
// <application data>\Halvern\Vorello\, the same text as vorello::GetAppDataFolder.
VC_API CString GetAppDataFolder();
VC_API CString GetFileNameFormPath(CString path);
// The text before the last '.', untrimmed; "" without a dot.
VC_API CString GetFileNameWithoutExtension(CString name);
// Makes every folder level of the path; the text after the last backslash
// counts as a file name. A file standing where a level must go is moved aside
// under a free name (logged), never deleted.
VC_API int CreateDirectoryW(CString folderPath);
VC_API int OpenFolder(const CString& folder);
// Reads a DLL file into memory once per process before it is loaded.
VC_API void ReadDllFileBeforeLoad(CString path);
// Loads the DLL with CoLoadLibrary and makes the object through its class factory.
VC_API HRESULT CreateObjectFromFile(CString dllPath, IUnknown* outer, const GUID& classId, const GUID& interfaceId,
                                    void** object);
// Reversible encoding of ASCII letters and digits, two characters each.
VC_API CString ConvertToMultiDldKey(CString& name);
// Decodes a key; "" for a key that no name encodes to.
VC_API CString ConvertToMultiDldFileName(CString& key);
// Cracks a url into scheme, host, path and port; outputs untouched on failure.
VC_API int ParseURLW(CString url, INTERNET_SCHEME& scheme, CString& host, CString& urlPath, unsigned short& port);

}  // namespace ZV
