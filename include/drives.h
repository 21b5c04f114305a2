// The machine's drives: their roots, types and labels.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

#include <vector>

namespace vorello {

VC_API void GetLogicDriveStrings(std::vector<CString>& drives);
VC_API int GetVecDiskPath(std::vector<CString>& drives, unsigned int driveType);
VC_API UINT GetFilePathDriveType(const CString& path);
VC_API CString GetDriveLabel(const CString& root);

}  // namespace vorello
