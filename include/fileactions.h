// Actions on files and folders: copies, folder creation, temporary and free
// file names, folder sizes.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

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
// Total size of the files below the folder; all bits set when it cannot be
// listed. Reparse points (junctions, links) are not followed.
VC_API unsigned long long GetDirSize(const CString& folder);

}  // namespace vorello
