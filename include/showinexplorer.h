// Shows a folder, or a file selected in it, in an Explorer window.
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

VC_API int OpenFileDir(const CString& folder, const CString& file);
VC_API void OpenFileDir2(const CString& path);

}  // namespace vorello
