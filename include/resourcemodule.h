// Strings, icons, cursors, images and raw data from the client's resource-only
// module "VorelloResource.dll" beside the executable. The module is loaded as
// a data file (none of its code runs) by the first call that needs it, once
// for the process, and freed when the library unloads. Without the module
// every function fails: the system is never asked with a null module (it
// would answer with the executable's or its own resources).
#pragma once
#include "vcexport.h"

#include <atlstr.h>
#include <windows.h>

namespace vorello {

// The module's handle (a data-file handle), or null when it did not load.
VC_API HINSTANCE GetResourceHandle();

// Non-zero (the length) when string id exists; out is then the entry, and
// untouched otherwise.
VC_API int LoadStringW(UINT id, CString& out);
VC_API int LoadAtlString(UINT id, CString& out);
// 1 when string id exists: out is then the entry used as a wide printf
// format (%s takes wide text) with the further arguments; untouched otherwise.
VC_API int FormatString(CString& out, UINT id, ...);
VC_API int FormatAtlString(CString& out, UINT id, ...);
VC_API int LoadIconW(UINT id, HICON& out);
VC_API int LoadCursorW(UINT id, HCURSOR& out);
// out is set to null first; 1 when the system gave the image.
VC_API int LoadImageW(UINT id, UINT type, int cx, int cy, HANDLE& out);
// The resource's bytes (owned by the module, valid while it is loaded), or
// null when it is missing or empty; size, when given, receives the length.
VC_API void* DllGetResData(int id, int* size, const wchar_t* type);

}  // namespace vorello
