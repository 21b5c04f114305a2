// Questions about paths (1 yes, 0 no). A failed precondition writes an
// assertion line and gives 0.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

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

}  // namespace vorello
