// Where an in-process COM server is registered.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

VC_API HRESULT GetInprocServerFullPath(GUID classId, CString& path);
VC_API HRESULT GetInprocServerFullPath(const wchar_t* progId, CString& path);

}  // namespace vorello
